/*
 * Wraps a setup section's content in the setup frame: a header row of service links, a left menu
 * of links that pass each group to SetupServlet as mode, and the content in the right cell. The
 * link prefix and the language are read once at the start and used for every link, and the whole
 * page is built in a local string before it replaces the body.
 */
#include "servlets/setup_page.h"

#include <utility>

#include "config/messages.h"
#include "config/settings.h"
#include "servlets/service_links.h"

namespace dodura {
namespace {

struct MenuEntry {
  const char* group;
  int label_message;  // -1: the label is `label`
  const char* label;
};

// Entries with a message number take their label from the message table in the current language;
// those with -1 show the fixed text.
constexpr MenuEntry kMenu[] = {
    {"frame", 49, nullptr},           {"link", 68, nullptr},
    {"items", 70, nullptr},           {"port", 50, nullptr},
    {"startup", 22, nullptr},         {"primary", 51, nullptr},
    {"google", -1, "Google"},         {"technorati", -1, "Technorati"},
    {"opensearch", -1, "OpenSearch"}, {"book", 57, nullptr},
};

}  // namespace

void setupPage(std::string_view content, std::string& body) {
  // One read of each setting, so a page never mixes two ports or languages.
  const std::string link_prefix = localLinkPrefix();
  const bool japanese = settings().language() == "ja";

  std::string page;
  page.reserve(4096 + content.size());
  page += "<html><head><title>";
  page += message(15);
  page += " - Vovediroz</title>";
  page +=
      "<meta http-equiv=\"Content-Type\" "
      "content=\"text/html;charset=UTF-8\"></head><body>";
  page += "<table width=\"100%\">";
  page += "<tr><td align=\"right\" colspan=\"2\" style=\"line-height:0.9\">";
  page += serviceLinks(link_prefix);
  page += "</td></tr>";
  page += "<tr><td valign=\"top\">";
  page += "<table width=\"100\" cellspacing=\"5\" bgcolor=\"#FFFF77\">";
  for (const MenuEntry& entry : kMenu) {
    page +=
        "<tr><td width=\"100\" height=\"30\" bgcolor=\"#808080\" "
        "align=\"center\">";
    page += link_prefix;
    page += "/SetupServlet?mode=";
    page += entry.group;
    page += "\"><font color=\"#FFFFFF\"";
    // Only the Japanese labels get the smaller font.
    if (japanese) page += " size=\"-1\"";
    page += "><strong>";
    page += entry.label_message >= 0 ? message(entry.label_message)
                                     : std::string(entry.label);
    page += "</strong></font></a></td></tr>";
  }
  page += "</table></td><td align=\"left\" valign=\"top\">";
  page += content;
  page += "</td></tr></table></body></html>";
  // The body is replaced only once the page is complete, so it never holds a half-built page.
  body = std::move(page);
}

}  // namespace dodura
