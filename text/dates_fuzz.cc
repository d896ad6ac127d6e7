// Feeds arbitrary date texts to convertDateTime.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/dates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view date(reinterpret_cast<const char*>(data), size);
  int64_t time = dodura::convertDateTime("fuzz", date);
  // Every accepted date lies after 2000-01-01 minus a zone offset.
  if (time < 0) __builtin_trap();
  return 0;
}
