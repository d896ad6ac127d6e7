// A stand-in for the toolbar library that the install actions register.
// Each entry appends its name and a line break to the file named by
// ZUDOVOZA_STUB_LOG (when set) and answers the number in
// ZUDOVOZA_STUB_RESULT (0 when unset). Built a second time with
// ZUDOVOZA_STUB_WITHOUT_ENTRIES, it exports neither entry.
#include <cstdio>
#include <cstdlib>

namespace {

[[maybe_unused]] int record(const char* entry) {
  if (const char* log = std::getenv("ZUDOVOZA_STUB_LOG")) {
    if (std::FILE* out = std::fopen(log, "a")) {
      std::fprintf(out, "%s\n", entry);
      std::fclose(out);
    }
  }
  const char* result = std::getenv("ZUDOVOZA_STUB_RESULT");
  return result != nullptr ? std::atoi(result) : 0;
}

}  // namespace

#ifndef ZUDOVOZA_STUB_WITHOUT_ENTRIES
extern "C" __attribute__((visibility("default"))) int DllRegisterServer() {
  return record("DllRegisterServer");
}

extern "C" __attribute__((visibility("default"))) int DllUnregisterServer() {
  return record("DllUnregisterServer");
}
#else
extern "C" __attribute__((visibility("default"))) int zudovozaStubVersion() {
  return 1;
}
#endif
