// Feeds arbitrary keys and pages to insertHighlight and convertKeyStr. The
// input is the key, a zero byte and the page.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "text/highlight.h"
#include "text/strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\0');
  std::string_view key = input.substr(0, split);
  std::string body(split == std::string_view::npos ? std::string_view()
                                                   : input.substr(split + 1));
  // The first byte of the page picks the language, so the Japanese
  // conversions get their share.
  static bool japanese = false;
  bool want = !body.empty() && (static_cast<unsigned char>(body[0]) & 1);
  if (want != japanese) {
    dodura::settings().setLanguage(want ? "ja" : "en");
    japanese = want;
  }
  std::string lowered = dodura::lowerCopy(body);
  size_t before = body.size();
  dodura::insertHighlight(key, body, lowered, want ? "shift_jis" : "utf-8",
                          "fuzz");
  if (lowered != dodura::lowerCopy(body) || body.size() < before) {
    __builtin_trap();
  }

  std::string text(key);
  dodura::convertKeyStr(text);
  if (text.size() > key.size()) __builtin_trap();
  dodura::insertWordBreaks(input);
  return 0;
}
