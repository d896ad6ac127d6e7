#include "proxy/plugin_pass.h"

#include <optional>
#include <vector>

#include "config/logs.h"
#include "proxy/pass_search.h"
#include "text/html_escape.h"
#include "text/scanners.h"

namespace dodura {
namespace {

struct PluginKind {
  std::string_view open;
  std::string_view close;
  std::string_view label;  // empty: read from the object's classid
  bool labelled_by_class;
};

constexpr PluginKind kKinds[] = {
    {"<applet", "</applet", "Applet", false},
    {"<object", "</object", "", true},
    {"<embed", "</embed", "Embed", false},
};

constexpr std::string_view kFlashClass = "d27cdb6e-ae6d-11cf-96b8-444553540000";
constexpr std::string_view kShockwaveClass =
    "166b1bca-3f9c-11cf-8075-444553540000";

struct Edit {
  int32_t at;
  int32_t count;
  std::string text;
};

// The local server the proxied links point at, which serves the picture.
std::string localBaseOf(const std::string& proxy_link_prefix) {
  size_t at = proxy_link_prefix.find("/ProxyServlet?");
  if (at == std::string::npos || at == 0) return "http://localhost";
  return proxy_link_prefix.substr(0, at);
}

std::string objectLabel(std::string_view lowered, TextSpan element) {
  std::optional<TextSpan> value = tagParse3(lowered, "classid=", element);
  if (!value) return "";
  std::string_view id = lowered.substr(value->start, value->end - value->start);
  id = id.size() > 6 ? id.substr(6) : std::string_view();
  if (id == kFlashClass) return "Flash";
  if (id == kShockwaveClass) return "Shockwave";
  // The class number came from inside an attribute; as the label it is page
  // text and must not become markup.
  std::string label(id);
  htmlEscape(label);
  return label;
}

std::string snippet(std::string_view body, int32_t at, int32_t length) {
  return std::string(body.substr(at, length));
}

void coverKind(PageText& page, const PluginKind& kind,
               const std::string& local_base, const ProxyContext& context) {
  std::string_view body = page.body();
  std::string_view lowered = page.lowered();
  const int32_t close_length = static_cast<int32_t>(kind.close.size());
  const std::string open_text(kind.open);

  // Most pages hold no element of a kind; those are not indexed.
  int32_t pos = findFrom(lowered, kind.open, 0);
  if (pos < 0) return;
  ClosingTexts closings(lowered, kind.close);
  const GreaterSigns greater_signs(lowered);

  // The edits at each occurrence come in increasing order, and so do the
  // "//" of closing texts, which can lie ahead of later occurrences: the two
  // lists are merged at the end.
  std::vector<Edit> edits;
  std::vector<int32_t> closing_inserts;
  auto cover = [&](int32_t at, int32_t gt, const char* line) {
    TextSpan element{at, gt + 1};
    std::string label = kind.labelled_by_class ? objectLabel(lowered, element)
                                               : std::string(kind.label);
    if (isDebugWriting()) {
      debugPrint(line, open_text.c_str(), context.requestId,
                 context.url.c_str(), snippet(body, at, gt + 1 - at).c_str());
    }
    edits.push_back({at, gt + 1 - at, pluginNotice(local_base, label)});
  };
  auto comment = [&](int32_t at, const char* line) {
    edits.push_back({at + 1, 0, "//"});
    if (isDebugWriting()) {
      debugPrint(line, open_text.c_str(), context.requestId,
                 context.url.c_str(), snippet(body, at, 50).c_str());
    }
  };

  for (;;) {
    int32_t at = findFrom(lowered, kind.open, pos);
    if (at < 0) break;
    int32_t close = closings.firstFrom(at);
    if (close >= 0) {
      closings.take();
      if (greater_signs.anyFrom(close)) {
        int32_t gt = findFrom(lowered, ">", close);
        cover(at, gt, "%s3: %d|%s|%s\n");
        pos = gt + 1;
      } else {
        comment(at, "%s4: %d|%s|%s\n");
        // Right after the closing text's own "<", so that it stops being a
        // tag too; its offset from before the first "//" would now fall two
        // bytes short, inside the page's text.
        closing_inserts.push_back(close + 1);
        // Offsets are those of the unchanged text, which does not hold the
        // two bytes just put in after `at`.
        pos = at + close_length;
      }
    } else if (greater_signs.anyFrom(at)) {
      int32_t gt = findFrom(lowered, ">", at);
      cover(at, gt, "%s5: %d|%s|%s\n");
      pos = gt + 1;
    } else {
      comment(at, "%s6: %d|%s|%s\n");
      pos = at + close_length;
    }
  }
  if (edits.empty()) return;
  PageEdits sweep;
  size_t next_insert = 0;
  for (Edit& edit : edits) {
    for (; next_insert < closing_inserts.size() &&
           closing_inserts[next_insert] < edit.at;
         ++next_insert) {
      sweep.insert(closing_inserts[next_insert], "//");
    }
    sweep.replace(edit.at, edit.count, std::move(edit.text));
  }
  for (; next_insert < closing_inserts.size(); ++next_insert) {
    sweep.insert(closing_inserts[next_insert], "//");
  }
  if (!sweep.applyTo(page)) {
    logError("coverPluginObjects: overlapping edits " + context.url + "\n");
  }
}

}  // namespace

std::string pluginNotice(std::string_view local_base, std::string_view label) {
  std::string notice =
      "<div align='left' style='opacity: 0.6 !important;margin-top:0px "
      "!important;margin-left:0px !important;border:solid 1px blue "
      "!important;background:white !important;color:black !important;'><img "
      "src='";
  notice += local_base;
  notice += "/image/forbid32.gif' style='filter: alpha(opacity=60);'>";
  notice += label;
  notice += "</div>";
  return notice;
}

void coverPluginObjects(PageText& page, ProxyContext& context) {
  const std::string local_base = localBaseOf(context.proxyLinkPrefix);
  // Each kind searches the text the kinds before it left.
  for (const PluginKind& kind : kKinds) {
    coverKind(page, kind, local_base, context);
  }
}

}  // namespace dodura
