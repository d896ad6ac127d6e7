/*
 * Holds the two constant pass tables, HTML and stylesheet, and runs them in order on one page.
 * Most rows wrap a pass that needs only the page and the shared context, through withContext. Link
 * targets and highlighting read more of PassInputs and have their own functions. runPasses checks
 * each row with passApplies, runs it, and writes a progress line when debug writing is on.
 */
#include "proxy/pass_list.h"

#include <array>
#include <ctime>

#include "config/logs.h"
#include "proxy/base_url_pass.h"
#include "proxy/css_property_pass.h"
#include "proxy/form_target_pass.h"
#include "proxy/frame_source_pass.h"
#include "proxy/layout_pass.h"
#include "proxy/link_target_pass.h"
#include "proxy/meta_refresh_pass.h"
#include "proxy/noscript_pass.h"
#include "proxy/plugin_pass.h"
#include "proxy/script_keyword_pass.h"
#include "proxy/script_removal_pass.h"
#include "proxy/style_reference_pass.h"
#include "proxy/stylesheet_link_pass.h"
#include "text/highlight.h"
#include "text/strings.h"

namespace dodura {
namespace {

// A rewriting pass that reads only the shared context.
template <void (*Pass)(PageText&, ProxyContext&)>
void withContext(PageText& page, PassInputs& inputs) {
  // Each instantiation is a separate plain function, so its address fits the run field of a
  // constexpr row.
  Pass(page, inputs.context);
}

void rewriteLinkTargets(PageText& page, PassInputs& inputs) {
  // The choice is made per page at run time, so one row serves digger pages and all others.
  if (inputs.context.diggerPage) {
    modifyLinkTargets2(page, inputs.context);
  } else {
    modifyLinkTargets(page, inputs.context);
  }
}

void highlightSearchWords(PageText& page, PassInputs& inputs) {
  // insertHighlight gets the charset name lowered, whatever case the charset step left it in.
  const std::string charset = lowerCopy(inputs.charset);
  // insertHighlight keeps the page's lowered copy in step, so the page is
  // neither lowered again nor copied out and back.
  page.editInStep([&](std::string& body, std::string& lowered) {
    insertHighlight(inputs.highlightKey, body, lowered, charset,
                    inputs.context.url);
  });
}

// The array order is the run order, and the progress lines rise by one per row. pass_list_test
// checks names, lines and conditions row by row, so a change here must be matched there.
constexpr std::array<ProxyPass, 14> kHtmlPasses = {{
    {"script element removal", 12, PassCondition::kAlways,
     &withContext<removeScriptElements>},
    {"script keyword commenting", 13, PassCondition::kAlways,
     &withContext<commentScriptKeywords>},
    {"base URL", 14, PassCondition::kAlways, &withContext<insertBaseUrl>},
    {"meta refresh", 15, PassCondition::kAlways,
     &withContext<rewriteMetaRefresh>},
    {"style element references", 16, PassCondition::kAlways,
     &withContext<rewriteStyleReferences>},
    {"frame sources", 17, PassCondition::kAlways,
     &withContext<rewriteFrameSources>},
    {"link targets", 18, PassCondition::kAlways, &rewriteLinkTargets},
    {"plug-in objects", 19, PassCondition::kAlways,
     &withContext<coverPluginObjects>},
    {"noscript", 20, PassCondition::kAlways, &withContext<showNoscriptContent>},
    {"form targets", 21, PassCondition::kAlways, &withContext<retargetForms>},
    {"highlighting", 22, PassCondition::kHighlight, &highlightSearchWords},
    {"widths and margins", 23, PassCondition::kZigzag,
     &withContext<narrowLayout>},
    {"style element properties", 24, PassCondition::kZigzag,
     &withContext<narrowStyleElements>},
    {"stylesheet links", 25, PassCondition::kZigzag,
     &withContext<routeStylesheetLinks>},
}};

constexpr std::array<ProxyPass, 2> kStylesheetPasses = {{
    {"stylesheet references", 31, PassCondition::kAlways,
     &withContext<rewriteStylesheetReferences>},
    {"stylesheet properties", 32, PassCondition::kAlways,
     &withContext<narrowStylesheet>},
}};

}  // namespace

std::span<const ProxyPass> htmlPasses() { return kHtmlPasses; }

std::span<const ProxyPass> stylesheetPasses() { return kStylesheetPasses; }

// Comparisons are exact: "On" or "ON" does not count as "on". kHighlight needs both the setting
// and engineHighlights.
bool passApplies(const ProxyPass& pass, const PassInputs& inputs) {
  switch (pass.condition) {
    case PassCondition::kAlways:
      return true;
    case PassCondition::kHighlight:
      return inputs.highlight == "on" && inputs.engineHighlights;
    case PassCondition::kZigzag:
      return inputs.context.zigzag == "on";
  }
  // Reached only for a condition value outside the enum, and such a pass does not run.
  return false;
}

void runPasses(std::span<const ProxyPass> passes, PageText& page,
               PassInputs& inputs) {
  for (const ProxyPass& pass : passes) {
    if (!passApplies(pass, inputs)) continue;
    // All passes edit the same page, so each sees the changes of those before it.
    pass.run(page, inputs);
    // The clock is read only when the line is written.
    if (isDebugWriting()) {
      debugPrint("%d: %d|%d\n", pass.progressLine, inputs.context.requestId,
                 processorClock());
    }
  }
}

// std::clock gives the processor time used by the program in CLOCKS_PER_SEC units. The cast suits
// the %d of the progress line.
int processorClock() { return static_cast<int>(std::clock()); }

}  // namespace dodura
