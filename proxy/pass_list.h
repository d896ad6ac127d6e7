// The rewriting passes of a proxied page in the one order they run, with the
// progress line each writes and the condition under which it runs. The
// servlet and the benchmark both run a page through these lists, so the order
// lives here and nowhere else.
//
// Thread safety: the lists are constant; running them works on the caller's
// page and inputs only (the passes write debug and log lines, which are
// thread-safe).
#ifndef DODURA_PROXY_PASS_LIST_H_
#define DODURA_PROXY_PASS_LIST_H_

#include <span>
#include <string>
#include <string_view>

#include "proxy/page_text.h"
#include "proxy/proxy_context.h"

namespace dodura {

// What the passes of one page read besides the page: the context that the
// rewriting passes share and what the highlighting pass needs.
struct PassInputs {
  ProxyContext context;
  // The `highlight` setting at the start of the request.
  std::string highlight;
  // The engine's pages get their search words highlighted: every engine but
  // the feeds and books.
  bool engineHighlights = true;
  // The search words: the `key` parameter with every "+" made a blank, then
  // through convertKeyStr.
  std::string highlightKey;
  // The page's charset name as the charset step left it (any case).
  std::string charset;
};

// When a pass runs.
enum class PassCondition {
  kAlways,
  // The highlight setting is "on" and engineHighlights is set.
  kHighlight,
  // context.zigzag is "on" (two-column mode).
  kZigzag,
};

struct ProxyPass {
  // What the pass does, for benchmarks and failure messages.
  std::string_view name;
  // Written after the pass as "<progressLine>: <requestId>|<clock>\n" to the
  // debug console.
  int progressLine;
  PassCondition condition;
  void (*run)(PageText& page, PassInputs& inputs);
};

// The fourteen passes of an HTML page (progress lines 12 to 25): script
// element removal, script keyword commenting, base URL, meta refresh, style
// element references, frame sources, link targets (modifyLinkTargets2 for a
// digger page, modifyLinkTargets otherwise), plug-in objects, noscript,
// form targets, highlighting, widths and margins, style element properties,
// stylesheet links.
std::span<const ProxyPass> htmlPasses();

// The two passes of a stylesheet fetched with type=css (progress lines 31
// and 32): its references, then its properties, over the whole text.
std::span<const ProxyPass> stylesheetPasses();

// Whether `pass` runs for these inputs.
bool passApplies(const ProxyPass& pass, const PassInputs& inputs);

// Runs every pass of `passes` that applies, in order, each followed by its
// progress line with inputs.context.requestId and the processor clock.
// A pass that finds nothing to do leaves the page as it was.
void runPasses(std::span<const ProxyPass> passes, PageText& page,
               PassInputs& inputs);

// The processor clock as the progress and end lines print it.
int processorClock();

}  // namespace dodura

#endif  // DODURA_PROXY_PASS_LIST_H_
