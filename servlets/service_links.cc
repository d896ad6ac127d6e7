/*
 * Builds the row of links to each engine's entry page: a fixed table gives every engine's name,
 * title and label, a null label is replaced by the label of that engine's row, and the book link
 * follows last with its title and label taken from messages.
 */
#include "servlets/service_links.h"

#include "config/messages.h"
#include "search/engine.h"
#include "servlets/engine_table.h"

namespace dodura {
namespace {

struct ServiceLink {
  const char* engine;
  const char* title;
  const char* label;  // nullptr: the engine row's label
};

// The book link's title and label are messages, so it is written apart.
constexpr ServiceLink kServiceLinks[] = {
    {"yahoo", "Yahoo Search", "Yahoo"},
    {"google", "Google Search", "Google"},
    {"technorati", "Technorati Blog Search", "Technorati"},
    {"icerocket", "IceRocket Blog Search", "IceRocket"},
    {"opensearch", "OpenSearch", nullptr},
    {"rss", "RSS Reader", "RSS"},
};

// The text after the engine closes a quoted attribute and ends with </a>, so link_prefix has to
// supply the opening anchor and the start of its href.
void appendLink(std::string_view link_prefix, std::string_view engine,
                std::string_view title, std::string_view label,
                std::string& out) {
  out += link_prefix;
  out += "/FileServlet?name=index&engine=";
  out += engine;
  out += "\" title=\"";
  out += title;
  out += "\"><font size=\"-1\">";
  out += label;
  out += "</font></a>&nbsp;";
}

}  // namespace

std::string serviceLinks(std::string_view link_prefix) {
  std::string out;
  for (const ServiceLink& link : kServiceLinks) {
    const std::string label = link.label != nullptr
                                  ? std::string(link.label)
                                  : labelOf(findEngine(link.engine));
    appendLink(link_prefix, link.engine, link.title, label, out);
  }
  // Written after the table loop, so the book link is always the last one in the row.
  appendLink(link_prefix, "book", message(57), message(62), out);
  return out;
}

}  // namespace dodura
