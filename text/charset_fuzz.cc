// Runs every charset conversion and detector over arbitrary bytes and checks
// what each promises: valid UTF-8 out of the decoders, no growth where the
// buffers are sized from the input, m2w within its capacity, and a lowered
// copy that keeps up with the document.
//
// The first input byte picks the language (bit 0), the charset name handed to
// convertTextCode and revertTextCode (bits 1-4) and m2w's capacity (bits
// 5-7); the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "text/charset.h"
#include "text/strings.h"

namespace {

bool isValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = text[i];
    size_t length;
    char32_t value;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2, value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3, value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4, value = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      unsigned char t = text[i + k];
      if ((t & 0xC0) != 0x80) return false;
      value = (value << 6) | (t & 0x3F);
    }
    if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) ||
        (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
      return false;
    }
    i += length;
  }
  return true;
}

void check(bool condition) {
  if (!condition) std::abort();
}

const char* const kNames[16] = {
    "shift_jis", "shift-jis",   "x-sjis", "none",          "euc-jp",
    "x-euc-jp",  "iso-2022-jp", "utf-8",  "iso-8859-1",    "windows-1252",
    "",          "Shift_JIS",   "EUC-JP", "iso-2022-jp-2", "x-unknown",
    "utf-16"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool japanese = (control & 1) != 0;
  dodura::settings().setLanguage(japanese ? "ja" : "en");
  const std::string name = kNames[(control >> 1) & 15];

  for (void (*decode)(std::string&) : {dodura::latinUtf8, dodura::sjisUtf8,
                                       dodura::eucUtf8, dodura::jisUtf8}) {
    std::string text = input;
    decode(text);
    check(isValidUtf8(text));
  }
  for (void (*shrink)(std::string&) :
       {dodura::jisSjis, dodura::utf8Sjis, dodura::utf8Euc}) {
    std::string text = input;
    shrink(text);
    check(text.size() <= input.size());
  }

  const size_t capacity = static_cast<size_t>(control >> 5) * 3;
  std::string out;
  check(dodura::m2w(input, out, capacity));
  check(isValidUtf8(out));
  check(out.empty() || out.size() < capacity);

  std::u16string wide(input.size() / 2, u'\0');
  if (!wide.empty()) std::memcpy(wide.data(), input.data(), wide.size() * 2);
  std::string narrow;
  check(dodura::w2m(wide, narrow));

  std::string charset;
  dodura::detectCharset(input, charset);

  std::string document = input;
  std::string lowered = dodura::lowerCopy(document);
  charset.clear();
  dodura::charsetParse1(document, lowered, charset);
  check(!charset.empty());
  check(lowered == dodura::lowerCopy(document));

  charset.clear();
  dodura::charsetParse2(input, dodura::lowerCopy(input), charset);

  std::string converted = input;
  dodura::convertTextCode(name, converted);
  std::string reverted = input;
  dodura::revertTextCode(name, reverted);

  if (input.size() >= 2) {
    unsigned char j1 = input[0], j2 = input[1];
    dodura::jisPairToSjis(j1, j2);
  }
  return 0;
}
