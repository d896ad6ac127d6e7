#include "text/charset.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

#include "config/logs.h"
#include "config/settings.h"
#include "platform/iconv.h"
#include "text/scanners.h"
#include "text/strings.h"

namespace dodura {
namespace {

// Debug lines print a text as %.*s with this length, which stops at the
// first zero byte as the C string of the same text would.
int printLength(std::string_view text) {
  return static_cast<int>(std::min<size_t>(text.size(), INT_MAX));
}

const char* printData(std::string_view text) {
  return text.data() == nullptr ? "" : text.data();
}

// `factor` * n + `extra` bytes, or nothing when that cannot be a buffer size.
std::optional<size_t> bufferSize(size_t n, size_t factor, size_t extra) {
  const size_t limit = std::string().max_size();
  if (n > (limit - extra) / factor) return std::nullopt;
  return n * factor + extra;
}

// Reserves `capacity` bytes in `buffer`; otherwise writes `message` (the
// routine's "not allocated" line) to the error log and returns false.
bool reserveBuffer(std::string& buffer, std::optional<size_t> capacity,
                   std::string_view message) {
  if (capacity) {
    try {
      buffer.reserve(*capacity);
      return true;
    } catch (const std::bad_alloc&) {
    }
  }
  logError(message);
  return false;
}

// The byte at `i`, with the byte after the last (and any beyond) read as 0.
unsigned char byteAt(std::string_view text, size_t i) {
  return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
}

bool isShiftJisName(std::string_view name) {
  return name == "shift_jis" || name == "shift-jis" || name == "x-sjis" ||
         name == "none";
}

bool isEucName(std::string_view name) {
  return name == "euc-jp" || name == "x-euc-jp";
}

// The ISO-2022-JP scan shared by jisSjis and jisUtf8: `out` receives the
// Shift_JIS form of `text`. `out` must have room for text.size() bytes.
void scanJis(std::string_view text, std::string& out) {
  bool kanji = false;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0x1B) {
      unsigned char a = byteAt(text, i + 1);
      unsigned char b = byteAt(text, i + 2);
      if (a == '$' && (b == 'B' || b == '@')) {
        kanji = true;
      } else if (a == '(' && (b == 'B' || b == 'J')) {
        kanji = false;
      }
      // An escape cut off by the end drops only what is there.
      i = std::min(i + 3, n);
      continue;
    }
    // A pair never takes an ESC as its second byte: in an odd run (a JIS X
    // 0212 text read as JIS X 0208) that would swallow the escape that ends
    // kanji mode and garble the rest of the document.
    if (kanji && i + 1 < n && text[i + 1] != '\x1B') {
      unsigned char j1 = c;
      unsigned char j2 = static_cast<unsigned char>(text[i + 1]);
      jisPairToSjis(j1, j2);
      out += static_cast<char>(j1);
      out += static_cast<char>(j2);
      i += 2;
    } else {
      // Outside kanji mode, and a lone byte inside it, stay as they are.
      out += static_cast<char>(c);
      ++i;
    }
  }
}

// Shift_JIS -> EUC-JP in the byte arithmetic of the JIS arrangement; `out`
// must have room for sjis.size() bytes.
void sjisToEuc(std::string_view sjis, std::string& out) {
  const size_t n = sjis.size();
  size_t i = 0;
  while (i < n) {
    unsigned char s1 = static_cast<unsigned char>(sjis[i]);
    if (s1 < 0x80) {
      out += static_cast<char>(s1);
      ++i;
      continue;
    }
    if (s1 >= 0xA1 && s1 <= 0xDF) {
      // A half-width katakana stands alone in code page 932; read as the first
      // byte of a pair it would swallow the next character.
      out += '\x8E';
      out += static_cast<char>(s1);
      ++i;
      continue;
    }
    if (i + 1 >= n) {
      // A lead byte without its trail byte has no EUC-JP form.
      out += '?';
      break;
    }
    unsigned char s2 = static_cast<unsigned char>(sjis[i + 1]);
    unsigned char t = static_cast<unsigned char>(2 * s1);
    if (t < 0x40) t = static_cast<unsigned char>(t + 0x80);
    unsigned char e1, e2;
    if (s2 > 0x9E) {
      e1 = static_cast<unsigned char>(t + 0x20);
      e2 = static_cast<unsigned char>(s2 + 2);
    } else {
      e1 = static_cast<unsigned char>(t + 0x1F);
      e2 = static_cast<unsigned char>(s2 + 0x60 + (s2 < 0x7F ? 1 : 0));
    }
    out += static_cast<char>(e1);
    out += static_cast<char>(e2);
    i += 2;
  }
}

// UTF-8 -> code page 932 for utf8Sjis and utf8Euc, which report a failure
// with `not_allocated`.
bool utf8ToCp932(std::string_view text, std::string& out,
                 std::string_view not_allocated) {
  std::u16string wide;
  if (!utf8ToUtf16(text, wide) || !w2m(wide, out)) {
    logError(not_allocated);
    return false;
  }
  return true;
}

// Shift_JIS evidence: a pair that EUC-JP cannot hold. A lead byte of 0x8E
// (EUC-JP's half-width katakana prefix) before a high byte is not counted.
bool isShiftJisPair(unsigned char lead, unsigned char trail) {
  if (lead < 0x81) return false;
  if (lead <= 0xA0 && trail >= 0x40 && trail <= 0x7E) return true;
  if (trail < 0x80 || trail > 0xFC) return false;
  return lead <= 0x8D || (lead >= 0x8F && lead <= 0x9F);
}

bool isEucPair(unsigned char lead, unsigned char trail) {
  return lead >= 0xA1 && lead <= 0xEE && trail >= 0xA1 && trail <= 0xFE;
}

// How many bytes of `input` from `offset` a sequence code page 932 rejects
// stands for: a lead byte takes a non-ASCII trail byte with it, anything
// else goes alone (so an ASCII byte after a lead byte survives).
size_t rejectedCp932Sequence(std::string_view input, size_t offset) {
  unsigned char lead = static_cast<unsigned char>(input[offset]);
  bool is_lead =
      (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
  if (is_lead && offset + 1 < input.size()) {
    unsigned char trail = static_cast<unsigned char>(input[offset + 1]);
    if (trail >= 0x80 && trail <= 0xFC) return 2;
  }
  return 1;
}

// Shift_JIS -> UTF-8 as m2w(sjis, out, capacity) gives it, for a capacity of
// at least 3 * sjis.size() + 1 (which m2w never reaches), in one iconv
// conversion. `out` must be empty; it is left empty on failure, after
// m2w's "not allocated" line. Writes m2w's debug lines.
bool cp932ToUtf8(std::string_view sjis, std::string& out, size_t capacity) {
  debugPrint("m2w: start %zu|%.*s\n", capacity, printLength(sjis),
             printData(sjis));
  IconvHandle handle("CP932", "UTF-8");
  if (!handle.convert(sjis, "\xEF\xBF\xBD", rejectedCp932Sequence, out)) {
    out.clear();
    logError("m2w: not allocated\n");
    return false;
  }
  if (isDebugWriting()) {
    // m2w prints the length of the UTF-16 text: one unit per character.
    size_t characters = 0;
    for (char byte : out) {
      if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++characters;
    }
    debugPrint("%zu %zu\n", sjis.size(), characters);
    debugPrint("m2w: end %zu|%.*s\n", out.size(), printLength(out), out.data());
  }
  return true;
}

// Offset of the first byte at or after `i` that is 0x80 or above, or the
// text's size; eight bytes at a time, as most pages are mostly ASCII.
size_t nextHighByte(std::string_view text, size_t i) {
  const size_t n = text.size();
  while (i + 8 <= n) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if (word & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < n && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

}  // namespace

void jisPairToSjis(unsigned char& j1, unsigned char& j2) {
  int r = static_cast<int>(j1) - 0x21;
  int s1 = r / 2 + (r < 62 ? 0x81 : 0xC1);
  int s2;
  if (j1 & 1) {
    s2 = j2 + 0x1F;
    if (s2 < 0x40 || s2 > 0x7E) s2 = j2 + 0x20;
  } else {
    s2 = j2 + 0x7E;
  }
  j1 = static_cast<unsigned char>(s1);
  j2 = static_cast<unsigned char>(s2);
}

bool m2w(std::string_view sjis, std::string& out, size_t capacity) {
  debugPrint("m2w: start %zu|%.*s\n", capacity, printLength(sjis),
             printData(sjis));
  std::u16string wide;
  if (!cp932ToUtf16(sjis, wide)) {
    logError("m2w: not allocated\n");
    return false;
  }
  debugPrint("%zu %zu\n", sjis.size(), wide.size());
  try {
    // Reserved before `out` is touched, so a failure leaves it as it was and
    // the appends below never reallocate.
    out.reserve(std::min(capacity, 3 * wide.size() + 1));
  } catch (const std::bad_alloc&) {
    logError("m2w: not allocated\n");
    return false;
  }
  out.clear();
  for (char16_t unit : wide) {
    // Code page 932 decodes to the BMP only; a surrogate could only be a
    // fault upstream and is written as U+FFFD rather than as a broken form.
    char32_t c = (unit >= 0xD800 && unit <= 0xDFFF) ? 0xFFFD : unit;
    size_t length = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    if (out.size() + length + 1 > capacity) {
      logError("m2w: overflow\n");
      break;
    }
    if (length == 1) {
      out += static_cast<char>(c);
    } else if (length == 2) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  debugPrint("m2w: end %zu|%.*s\n", out.size(), printLength(out), out.data());
  return true;
}

bool w2m(std::u16string_view wide, std::string& out) {
  return utf16ToCp932(wide, out);
}

void latinUtf8(std::string& text) {
  debugPrint("latinUtf8: %.*s\n", printLength(text), text.data());
  std::string out;
  if (!reserveBuffer(out, bufferSize(text.size(), 2, 1),
                     "latinUtf8: not allocated\n")) {
    return;
  }
  for (char byte : text) {
    unsigned char b = static_cast<unsigned char>(byte);
    if (b < 0x80) {
      out += byte;
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  text = std::move(out);
  debugPrint("latinUtf8: end\n");
}

void sjisUtf8(std::string& text) {
  debugPrint("sjisUtf8: %.*s\n", printLength(text), text.data());
  std::string out;
  std::optional<size_t> size = bufferSize(text.size(), 3, 2);
  if (!reserveBuffer(out, size, "sjisUtf8: not allocated\n")) return;
  // Straight into UTF-8, without the UTF-16 text m2w goes through: every
  // Shift_JIS byte gives at most three UTF-8 bytes, so m2w's capacity never
  // cuts this text short and the result is the same.
  if (!cp932ToUtf8(text, out, *size - 1)) return;
  text = std::move(out);
  debugPrint("sjisUtf8: end\n");
}

void eucUtf8(std::string& text) {
  debugPrint("eucUtf8: %.*s\n", printLength(text), text.data());
  const size_t n = text.size();
  std::string sjis;
  std::string out;
  std::optional<size_t> size = bufferSize(n, 3, 1);
  if (!reserveBuffer(sjis, bufferSize(n, 1, 1), "eucUtf8: not allocated\n") ||
      !reserveBuffer(out, size, "eucUtf8: not allocated\n")) {
    return;
  }
  sjis = text;
  size_t i = 0;
  while (i < n) {
    unsigned char a = byteAt(sjis, i);
    unsigned char b = byteAt(sjis, i + 1);
    if (a < 0x80) {
      ++i;
    } else if (a >= 0xA1 && a <= 0xFE && b >= 0xA1 && b <= 0xFE) {
      unsigned char j1 = a & 0x7F;
      unsigned char j2 = b & 0x7F;
      jisPairToSjis(j1, j2);
      sjis[i] = static_cast<char>(j1);
      sjis[i + 1] = static_cast<char>(j2);
      i += 2;
    } else if (a < 0x8E) {
      sjis[i] = ' ';
      ++i;
    } else if (b >= 0xA0 && b <= 0xDF) {
      sjis[i] = ' ';
      sjis[i + 1] = ' ';
      i += 2;
    } else {
      sjis[i] = ' ';
      ++i;
    }
  }
  if (m2w(sjis, out, *size - 1)) text = std::move(out);
  debugPrint("eucUtf8: end\n");
}

void jisSjis(std::string& text) {
  std::string out;
  if (!reserveBuffer(out, bufferSize(text.size(), 1, 1),
                     "jisUtf8: not allocated\n")) {
    return;
  }
  scanJis(text, out);
  text = std::move(out);
}

void jisUtf8(std::string& text) {
  debugPrint("jisUtf8: %.*s\n", printLength(text), text.data());
  std::string sjis;
  if (!reserveBuffer(sjis, bufferSize(text.size(), 1, 1),
                     "jisUtf8: not allocated\n")) {
    return;
  }
  scanJis(text, sjis);
  std::string out;
  std::optional<size_t> size = bufferSize(sjis.size(), 3, 1);
  if (!reserveBuffer(out, size, "jisUtf8: not allocated\n")) return;
  if (m2w(sjis, out, *size - 1)) text = std::move(out);
  debugPrint("jisUtf8: end %.*s\n", printLength(text), text.data());
}

void utf8Sjis(std::string& text) {
  debugPrint("utf8Sjis: %.*s\n", printLength(text), text.data());
  std::string out;
  if (!utf8ToCp932(text, out, "utf8Sjis: not allocated\n")) return;
  text = std::move(out);
  debugPrint("utf8Sjis: exit %.*s\n", printLength(text), text.data());
}

void utf8Euc(std::string& text) {
  debugPrint("utf8Euc: %.*s\n", printLength(text), text.data());
  std::string sjis;
  if (!utf8ToCp932(text, sjis, "utf8Euc: not allocated\n")) return;
  std::string out;
  // Code page 932 text is never longer than its UTF-8 form, and each
  // half-width katakana (three UTF-8 bytes) grows only to two EUC-JP bytes.
  if (!reserveBuffer(out, bufferSize(text.size(), 1, 1),
                     "utf8Euc: not allocated\n")) {
    return;
  }
  sjisToEuc(sjis, out);
  text = std::move(out);
  debugPrint("utf8Euc: exit %.*s\n", printLength(text), text.data());
}

void detectCharset(std::string_view text, std::string& charset) {
  const size_t n = text.size();
  // Three independent scans that try every byte as the first of a pair, so
  // the second byte of a character is also tried as the first of the next.
  // Both kinds of pair start with a byte of 0x80 or above, so ASCII runs are
  // skipped whole.
  bool sjis = false;
  for (size_t i = nextHighByte(text, 0); i < n && !sjis;
       i = nextHighByte(text, i + 1)) {
    sjis = isShiftJisPair(byteAt(text, i), byteAt(text, i + 1));
  }
  bool euc = false;
  for (size_t i = nextHighByte(text, 0); i < n && !euc;
       i = nextHighByte(text, i + 1)) {
    euc = isEucPair(byteAt(text, i), byteAt(text, i + 1));
  }
  bool jis = false;
  for (size_t i = text.find('\x1B'); i != std::string_view::npos;
       i = text.find('\x1B', i + 1)) {
    unsigned char a = byteAt(text, i + 1);
    unsigned char b = byteAt(text, i + 2);
    if ((a == '(' && (b == 'B' || b == 'J')) ||
        (a == '$' && (b == '@' || b == 'B'))) {
      jis = true;
      break;
    }
  }
  if (jis) {
    charset = "ISO-2022-JP";
  } else if (sjis) {
    charset = "Shift_JIS";
  } else if (euc) {
    charset = "EUC-JP";
  }
  debugPrint("detectCharset: %s|%d|%d|%d\n",
             jis || sjis || euc ? charset.c_str() : "", jis ? 1 : 0,
             sjis ? 1 : 0, euc ? 1 : 0);
}

void charsetParse1(std::string& document, std::string& lowered,
                   std::string& charset) {
  int offset = 0;
  while (charset.empty()) {
    std::optional<TextSpan> tag = tagParse1(lowered, "meta", offset);
    if (!tag) break;
    std::optional<TextSpan> equiv = tagParse3(lowered, "http-equiv=", *tag);
    if (equiv &&
        std::string_view(lowered).substr(
            equiv->start, equiv->end - equiv->start) == "content-type") {
      std::optional<TextSpan> value = tagParse3(lowered, "charset=", *tag);
      if (value && static_cast<size_t>(value->end) <= document.size()) {
        std::string_view name = std::string_view(lowered).substr(
            value->start, value->end - value->start);
        if (name == "iso-2022-jp") {
          charset = "Shift_JIS";
          document.replace(value->start, value->end - value->start,
                           "shift_jis");
          jisSjis(document);
          stringLower(document, lowered);
          logEvent("charsetParse1: convert from iso-2022-jp to sjis\n");
        } else {
          charset = std::string(name);
        }
      }
    }
    offset = tag->end;
  }
  debugPrint("charsetParse1: %s\n", charset.c_str());
  if (!charset.empty()) return;
  if (settings().language() == "ja") {
    std::string detected;
    detectCharset(document, detected);
    charset = detected.empty() ? "Shift_JIS" : detected;
    if (charset == "ISO-2022-JP") {
      charset = "Shift_JIS";
      jisSjis(document);
      stringLower(document, lowered);
      logEvent("detectCharset: convert from iso-2022-jp to sjis\n");
    }
  } else {
    charset = "ISO-8859-1";
  }
}

void charsetParse2(std::string_view text, std::string_view lowered,
                   std::string& charset) {
  int offset = 0;
  for (;;) {
    std::optional<TextSpan> tag = tagParse1(lowered, "?xml", offset);
    if (!tag) break;
    std::optional<TextSpan> value = tagParse3(lowered, "encoding=", *tag);
    if (value && static_cast<size_t>(value->end) <= text.size()) {
      charset =
          std::string(text.substr(value->start, value->end - value->start));
    }
    offset = tag->end;
  }
  debugPrint("charsetParse2: %s\n", charset.c_str());
}

void convertTextCode(std::string_view charset, std::string& text) {
  debugPrint("convertTextCode: %.*s|%.*s\n", printLength(charset),
             printData(charset), printLength(text), text.data());
  if (charset.empty() || text.empty()) return;
  if (settings().language() != "ja") {
    if (charset == "utf-8" || charset == "iso-8859-1") return;
    latinUtf8(text);
    return;
  }
  if (isShiftJisName(charset)) {
    sjisUtf8(text);
  } else if (isEucName(charset)) {
    eucUtf8(text);
  } else if (charset == "iso-2022-jp") {
    jisUtf8(text);
  }
}

void revertTextCode(std::string_view charset, std::string& text) {
  if (charset.empty() || text.empty()) return;
  if (settings().language() != "ja") return;
  if (isShiftJisName(charset)) {
    utf8Sjis(text);
  } else if (isEucName(charset)) {
    utf8Euc(text);
  }
}

}  // namespace dodura
