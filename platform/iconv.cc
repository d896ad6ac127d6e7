#include "platform/iconv.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>

namespace dodura {
namespace {

const iconv_t kClosed = reinterpret_cast<iconv_t>(-1);

// Room kept free in the output before each iconv call: more than the longest
// character or replacement any conversion here writes.
constexpr size_t kMinRoom = 16;

// The input a conversion is given at once after a rejected sequence: a few
// characters of any code here.
constexpr size_t kFirstWindow = 32;

const char* utf16Name() {
  return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
}

bool isCp932Lead(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

size_t skipCp932(std::string_view input, size_t offset) {
  unsigned char lead = static_cast<unsigned char>(input[offset]);
  if (isCp932Lead(lead) && offset + 1 < input.size()) {
    unsigned char trail = static_cast<unsigned char>(input[offset + 1]);
    // An unmapped pair is one character; an ASCII byte after a lead byte is
    // the start of the next one and must not be swallowed.
    if (trail >= 0x80 && trail <= 0xFC) return 2;
  }
  return 1;
}

char16_t unitAt(std::string_view bytes, size_t offset) {
  char16_t unit;
  std::memcpy(&unit, bytes.data() + offset, sizeof unit);
  return unit;
}

size_t skipUtf16(std::string_view input, size_t offset) {
  if (offset + 2 > input.size()) return 1;
  char16_t unit = unitAt(input, offset);
  if (unit >= 0xD800 && unit <= 0xDBFF && offset + 4 <= input.size()) {
    char16_t next = unitAt(input, offset + 2);
    if (next >= 0xDC00 && next <= 0xDFFF) return 4;
  }
  return 2;
}

size_t skipOneByte(std::string_view, size_t) { return 1; }

std::string_view asBytes(std::u16string_view wide) {
  return std::string_view(reinterpret_cast<const char*>(wide.data()),
                          wide.size() * sizeof(char16_t));
}

bool bytesToWide(const std::string& bytes, std::u16string& wide) {
  try {
    std::u16string result(bytes.size() / sizeof(char16_t), u'\0');
    if (!result.empty()) {
      std::memcpy(result.data(), bytes.data(),
                  result.size() * sizeof(char16_t));
    }
    wide = std::move(result);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

IconvHandle::IconvHandle(const char* from_code, const char* to_code)
    : cd_(iconv_open(to_code, from_code)) {}

IconvHandle::~IconvHandle() {
  if (ok()) iconv_close(cd_);
}

bool IconvHandle::ok() const { return cd_ != kClosed; }

bool IconvHandle::convert(std::string_view input, std::string_view replacement,
                          SkipRule skip, std::string& out) {
  if (!ok()) return false;
  try {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    size_t used = out.size();
    auto makeRoom = [&](size_t need) {
      if (out.size() - used < need) {
        out.resize(std::max(out.size() * 2, used + need));
      }
    };
    makeRoom(input.size() + kMinRoom + replacement.size());
    size_t offset = 0;
    // glibc converts between some codes in two steps and, when the second
    // rejects a character, converts the input it was given again up to that
    // point: each rejection costs time in proportion to the input handed
    // over. So after a rejection the input goes in small windows, which
    // double with every call that passes, and text full of unmappable
    // characters stays linear.
    size_t window = input.size();
    auto widen = [&] {
      window = std::min(std::max(window, kFirstWindow) * 2, input.size());
    };
    while (offset < input.size()) {
      makeRoom(kMinRoom + replacement.size());
      // glibc declares the input pointer non-const but never writes through it.
      char* src = const_cast<char*>(input.data() + offset);
      const size_t given = std::min(window, input.size() - offset);
      size_t left = given;
      char* dst = out.data() + used;
      size_t room = out.size() - used;
      size_t result = iconv(cd_, &src, &left, &dst, &room);
      int error = errno;
      offset += given - left;
      used = out.size() - room;
      const bool windowed = offset + left < input.size();
      if (result != static_cast<size_t>(-1)) {
        widen();
        continue;
      }
      if (error == E2BIG) {
        makeRoom(out.size() - used + kMinRoom);  // doubles the buffer
        continue;
      }
      // A sequence cut by the window's end, not by the input's.
      if (error == EINVAL && windowed) {
        widen();
        continue;
      }
      if (error != EILSEQ && error != EINVAL) return false;
      window = kFirstWindow;
      size_t span = skip(input, offset);
      span = std::max<size_t>(1, std::min(span, input.size() - offset));
      makeRoom(replacement.size());
      std::memcpy(out.data() + used, replacement.data(), replacement.size());
      used += replacement.size();
      offset += span;
    }
    // Emits any closing shift sequence of a stateful target code.
    for (;;) {
      makeRoom(kMinRoom);
      char* dst = out.data() + used;
      size_t room = out.size() - used;
      size_t result = iconv(cd_, nullptr, nullptr, &dst, &room);
      int error = errno;
      used = out.size() - room;
      if (result != static_cast<size_t>(-1)) break;
      if (error != E2BIG) return false;
      makeRoom(out.size() - used + kMinRoom);
    }
    out.resize(used);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool cp932ToUtf16(std::string_view cp932, std::u16string& wide) {
  IconvHandle handle("CP932", utf16Name());
  const char16_t replacement = u'\uFFFD';
  std::string bytes;
  if (!handle.convert(cp932, asBytes(std::u16string_view(&replacement, 1)),
                      skipCp932, bytes)) {
    return false;
  }
  return bytesToWide(bytes, wide);
}

bool utf16ToCp932(std::u16string_view wide, std::string& cp932) {
  IconvHandle handle(utf16Name(), "CP932");
  std::string result;
  if (!handle.convert(asBytes(wide), "?", skipUtf16, result)) return false;
  cp932 = std::move(result);
  return true;
}

bool utf8ToUtf16(std::string_view utf8, std::u16string& wide) {
  IconvHandle handle("UTF-8", utf16Name());
  const char16_t replacement = u'\uFFFD';
  std::string bytes;
  if (!handle.convert(utf8, asBytes(std::u16string_view(&replacement, 1)),
                      skipOneByte, bytes)) {
    return false;
  }
  return bytesToWide(bytes, wide);
}

}  // namespace dodura
