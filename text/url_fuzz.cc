// Drives the URL, escaping and entity helpers with texts taken from the input
// and checks the properties callers rely on.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/html_escape.h"
#include "text/strings.h"
#include "text/url.h"

namespace {

// Aborting turns any broken property into a crash, which the fuzzer reports together with the
// input that caused it.
void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::string name = input.ConsumeRandomLengthString(8);
  std::string base = input.ConsumeRandomLengthString(200);
  // The ranges reach below zero and past the end of the text, so the index-taking helpers below
  // also get positions outside it.
  int begin = input.ConsumeIntegralInRange<int>(-8, 300);
  int end = input.ConsumeIntegralInRange<int>(-8, 300);
  std::string text = input.ConsumeRemainingBytesAsString();

  for (int mode : {1, 2}) {
    std::string value = dodura::getParameter(text, name, mode);
    // getParameter returns a raw slice of the query, so any non-empty value has to appear in the
    // text.
    check(value.empty() || text.find(value) != std::string::npos);
  }

  std::string decoded = text;
  dodura::urlDecode(decoded);
  // A decode turns three bytes into one and never adds bytes, so the text cannot grow.
  check(decoded.size() <= text.size());

  // The link escaping undoes itself unless the text already held one of its
  // escapes.
  std::string escaped = dodura::escapeLinkCopy(text);
  check(escaped.find('&') == std::string::npos);
  // A text that already holds "%123" or the escaped "url=" would have those turned into "&" or
  // "url=" by unescapeLink, so the round trip is only checked without them.
  if (text.find("%123") == std::string::npos &&
      text.find("%75%72%6C%3D") == std::string::npos) {
    std::string restored = escaped;
    dodura::unescapeLink(restored);
    check(restored == text);
  }

  std::string absolute = dodura::absolutePath(text, base);
  (void)absolute;
  std::string host = dodura::hostOf(text);
  check(host.empty() || text.find(host) != std::string::npos);
  std::string file = dodura::fileOf(text);
  // fileOf runs to the end of the URL, so its result is always a suffix.
  check(file.empty() || std::string_view(text).ends_with(file));

  std::string html = text;
  dodura::htmlEscape(html);
  check(html.find_first_of("<>\"'") == std::string::npos);
  std::string tags = text;
  dodura::htmlEscapeTags(tags);
  check(tags.find_first_of("<>") == std::string::npos);
  std::string plain = text;
  dodura::htmlUnescape(plain);
  check(plain.size() <= text.size());
  // These results go unused: the calls only have to run without crashing, even with begin and end
  // outside the text.
  dodura::elementText(text, dodura::TextSpan{begin, end});

  check(dodura::lowerCopy(text).size() == text.size());
  std::string range = dodura::substringRange(text, begin, end);
  check(range.size() <= text.size());
  dodura::substringFrom(text, begin);
  dodura::isDigitsOrBlanks(text, begin);

  // Each non-overlapping occurrence, counted left to right, is replaced once.
  std::string replaced = text;
  dodura::replaceAll(replaced, name, base);
  size_t count = 0;
  if (!name.empty()) {
    // Stepping past each match counts non-overlapping occurrences only: "aa" is found once in
    // "aaa".
    for (size_t at = text.find(name); at != std::string::npos;
         at = text.find(name, at + name.size())) {
      ++count;
    }
  }
  // Each replacement changes the size by base minus name; adding on both sides keeps the unsigned
  // sums from going negative. Text "aXa", name "a", base "bcd": count 2 and result size 7, so 7 +
  // 2 = 3 + 6.
  check(replaced.size() + count * name.size() ==
        text.size() + count * base.size());
  return 0;
}
