// Character code conversion through glibc iconv, and the three conversions
// the charset code is built on. Code page 932 is glibc's "CP932" (Windows-31J:
// JIS X 0208 in the Shift_JIS arrangement plus the NEC and IBM extensions).
// No process-wide locale is read or changed.
//
// Thread safety: an IconvHandle belongs to one thread at a time (iconv_t
// carries conversion state). The free functions open a handle of their own on
// every call and may run on any thread at once.
#ifndef DODURA_PLATFORM_ICONV_H_
#define DODURA_PLATFORM_ICONV_H_

#include <iconv.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace dodura {

class IconvHandle {
 public:
  // Tells how many bytes of `input`, from `offset`, a rejected sequence
  // covers. The handle clamps the answer to at least 1 and at most the bytes
  // that remain.
  using SkipRule = size_t (*)(std::string_view input, size_t offset);

  // Opens a descriptor that converts from `from_code` to `to_code` (glibc
  // names such as "CP932", "UTF-8", "UTF-16LE"). ok() tells whether it opened:
  // an unknown name or lack of memory leaves it closed.
  IconvHandle(const char* from_code, const char* to_code);
  ~IconvHandle();
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  bool ok() const;

  // Converts all of `input` and appends the result to `out`. Where the
  // descriptor rejects the input at some offset (a sequence that is not valid
  // in the source code, a character the target code cannot hold, or a
  // sequence cut off by the end of the input), `replacement`, already in the
  // target code, is appended and `skip` decides how many input bytes it
  // stands for; the rest is converted as usual, so a bad byte never costs the
  // text around it. Returns false when the handle is not open or memory runs
  // out; `out` then holds its old bytes plus an unspecified part of the result.
  bool convert(std::string_view input, std::string_view replacement,
               SkipRule skip, std::string& out);

 private:
  iconv_t cd_;
};

// Code page 932 -> UTF-16 in the machine's byte order: "\x82\xA0" -> u"\u3042".
// Every sequence code page 932 rejects becomes one U+FFFD: a lead byte with a
// non-ASCII trail byte counts as one sequence; a lead byte before an ASCII
// byte, a byte that is no lead byte, and a lead byte at the very end count
// alone (so the ASCII byte survives). The result holds only BMP characters.
// Replaces `wide`; returns false, leaving `wide` unchanged, when the
// conversion cannot be opened or memory runs out.
bool cp932ToUtf16(std::string_view cp932, std::u16string& wide);

// UTF-16 in the machine's byte order -> code page 932: u"\u3042" -> "\x82\xA0".
// A character code page 932 cannot hold (a surrogate pair counts as one) and a
// lone surrogate each become "?". Never longer than the UTF-8 form of the same
// text. Replaces `cp932`; returns false, leaving it unchanged, when the
// conversion cannot be opened or memory runs out.
bool utf16ToCp932(std::u16string_view wide, std::string& cp932);

// UTF-8 -> UTF-16 in the machine's byte order: "\xE3\x81\x82" -> u"\u3042".
// Every byte that does not belong to a well-formed sequence (overlong forms,
// surrogates and values past U+10FFFF included) becomes one U+FFFD.
// Replaces `wide`; returns false, leaving it unchanged, when the conversion
// cannot be opened or memory runs out.
bool utf8ToUtf16(std::string_view utf8, std::u16string& wide);

}  // namespace dodura

#endif  // DODURA_PLATFORM_ICONV_H_
