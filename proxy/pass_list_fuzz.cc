// Runs a page through the whole pass sequence of the proxy, HTML passes and
// stylesheet passes, under the conditions the first input bytes pick (engine,
// digger page, pop-up links, two-column mode, width, highlighting, search
// words, charset); the rest is the page. Checks that the lowered copy stays
// in step with the body through every pass.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/settings.h"
#include "proxy/page_text.h"
#include "proxy/pass_list.h"
#include "text/strings.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

const char* const kEngines[] = {"yahoo",      "google",    "googleapi",
                                "technorati", "icerocket", "rss",
                                "book",       "digger",    "opensearch"};
const char* const kCharsets[] = {"UTF-8",     "utf-8",      "shift_jis",
                                 "Shift_JIS", "euc-jp",     "iso-2022-jp",
                                 "none",      "iso-8859-1", ""};
const char* const kWidths[] = {"800", "0", "", "-1", "99999999999", "1024px"};
const char* const kKeys[] = {"",    "a",    "news page",        "script",
                             "div", "日本", "\x93\xfa\x96\x7b", "<b>"};

template <size_t N>
const char* pick(FuzzedDataProvider& input, const char* const (&names)[N]) {
  return names[input.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  dodura::PassInputs inputs;
  dodura::ProxyContext& context = inputs.context;
  context.requestId = 1;
  context.engine = pick(input, kEngines);
  context.diggerPage = input.ConsumeBool();
  context.url = input.ConsumeBool() ? "http://www.example.com/news/page.html"
                                    : "https://h/";
  context.proxyLinkPrefix =
      "http://localhost/ProxyServlet?engine=" + context.engine + "&key=k&url=";
  context.cssLinkPrefix =
      "http://localhost/ProxyServlet?engine=" + context.engine +
      "&type=css&url=";
  context.popup = input.ConsumeBool() ? "on" : "off";
  context.zigzag = input.ConsumeBool() ? "on" : "off";
  context.width = pick(input, kWidths);
  inputs.highlight = input.ConsumeBool() ? "on" : "off";
  inputs.engineHighlights = input.ConsumeBool();
  inputs.highlightKey = pick(input, kKeys);
  inputs.charset = pick(input, kCharsets);
  const bool japanese = input.ConsumeBool();
  const bool stylesheet = input.ConsumeIntegralInRange<int>(0, 7) == 0;
  static bool language_set = false;
  static bool japanese_now = false;
  if (!language_set || japanese != japanese_now) {
    dodura::settings().setLanguage(japanese ? "ja" : "en");
    language_set = true;
    japanese_now = japanese;
  }

  dodura::PageText page(input.ConsumeRemainingBytesAsString());
  dodura::runPasses(
      stylesheet ? dodura::stylesheetPasses() : dodura::htmlPasses(), page,
      inputs);
  check(page.lowered() == dodura::lowerCopy(page.body()));
  return 0;
}
