// Runs the two script passes over arbitrary pages, and scriptParse from an
// opening tag anywhere in them, checking what callers rely on: the lowered
// copy stays in step, removal only takes bytes away, the keyword pass only
// adds "//" marks, and closing spans lie behind their opening tag.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "proxy/page_text.h"
#include "proxy/proxy_context.h"
#include "proxy/script_keyword_pass.h"
#include "proxy/script_removal_pass.h"
#include "text/scanners.h"
#include "text/strings.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// True when `shorter` is `longer` with "//" taken out in places.
bool onlyMarksAdded(std::string_view shorter, std::string_view longer) {
  size_t i = 0;
  size_t j = 0;
  while (j < longer.size()) {
    if (i < shorter.size() && shorter[i] == longer[j]) {
      ++i;
      ++j;
    } else if (longer.substr(j, 2) == "//") {
      j += 2;
    } else {
      return false;
    }
  }
  return i == shorter.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  dodura::ProxyContext context;
  context.url = "fuzz";

  dodura::PageText page(input);
  dodura::removeScriptElements(page, context);
  check(page.lowered() == dodura::lowerCopy(page.body()));
  check(page.body().size() <= input.size());
  std::string stripped = page.body();

  dodura::commentScriptKeywords(page, context);
  check(page.lowered() == dodura::lowerCopy(page.body()));
  check((page.body().size() - stripped.size()) % 2 == 0);
  // Greedy matching can take a "/" of the page for part of a mark, so check
  // only pages without one.
  if (stripped.find('/') == std::string::npos) {
    check(onlyMarksAdded(stripped, page.body()));
  }

  // scriptParse from the first opening tag at or after an offset that the
  // first two bytes pick.
  std::string lowered = dodura::lowerCopy(input);
  int offset = size >= 2 ? ((data[0] << 8) | data[1]) % (size + 1) : 0;
  std::optional<dodura::TextSpan> tag =
      dodura::tagParse1(lowered, "script", offset);
  if (tag) {
    std::optional<dodura::TextSpan> close =
        dodura::scriptParse(lowered, *tag, context.url);
    if (close) {
      check(close->start >= tag->end && close->start < close->end);
      check(static_cast<size_t>(close->end) <= lowered.size());
    }
  }
  for (int kind : {dodura::kScriptOpeningTag, dodura::kScriptClosingTag}) {
    check(dodura::normalizeScriptTag(input, kind).size() <= 8);
  }
  return 0;
}
