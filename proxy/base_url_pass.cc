#include "proxy/base_url_pass.h"

#include <new>
#include <string>

#include "config/logs.h"
#include "proxy/rewritten_url.h"
#include "text/scanners.h"

namespace dodura {
namespace {

// "http://h/dir/page" -> "http://h/": the URL up to and including the first
// "/" after its host.
std::string siteRoot(const std::string& url) {
  size_t scheme = url.find("://");
  size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (slash == std::string::npos) return url + "/";
  return url.substr(0, slash + 1);
}

int firstNonBlank(const std::string& body) {
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != ' ' && body[i] != '\n') return static_cast<int>(i);
  }
  return -1;
}

void insertBase(PageText& page, ProxyContext& context) {
  context.pageBase = context.url;
  const std::string& body = page.body();
  const std::string& lowered = page.lowered();
  int offset = 0;
  while (std::optional<TextSpan> tag = tagParse1(lowered, "base", offset)) {
    if (std::optional<TextSpan> href = tagParse3(lowered, "href=", *tag)) {
      context.pageBase = body.substr(href->start, href->end - href->start);
      debugPrint("base: %d|%s\n", context.requestId, context.url.c_str());
      logEvent("ProxyServlet: <base> " + std::to_string(context.requestId) +
               "|" + context.url + "\n");
      return;
    }
    offset = tag->end;
  }
  if (context.url == kSiteRootBasedPageUrl) {
    context.pageBase = siteRoot(context.url);
  }

  // Where a page may legitimately begin; anything else before the first of
  // these (text, a comment) gets a base tag of its own at the start.
  const int starts[] = {
      findFrom(lowered, "<html", 0), findFrom(lowered, "<head", 0),
      findFrom(lowered, "<!doctype", 0), findFrom(lowered, "<?xml", 0)};
  const int first = firstNonBlank(body);
  bool starts_known = false;
  for (int start : starts) starts_known = starts_known || start == first;

  std::string quoted = context.pageBase;
  protectValue(quoted, '"');
  const std::string base_tag = "<base href=\"" + quoted + "\">";

  PageEdits edits;
  const char* label = "base3";
  int at = 0;
  if (std::optional<TextSpan> html = tagParse1(lowered, "html", 0)) {
    label = "base1";
    at = html->end;
  } else if (std::optional<TextSpan> head = tagParse1(lowered, "head", 0)) {
    label = "base2";
    at = head->end;
  }
  // The second copy goes in front of everything, the first one included when
  // both land at the start.
  if (!starts_known) edits.insert(0, base_tag);
  edits.insert(at, base_tag);
  edits.applyTo(page);
  debugPrint("%s: %d|%s\n", label, context.requestId, context.pageBase.c_str());
  if (!starts_known) {
    debugPrint("base4: %d|%s\n", context.requestId, context.pageBase.c_str());
  }
}

}  // namespace

void insertBaseUrl(PageText& page, ProxyContext& context) {
  try {
    insertBase(page, context);
  } catch (const std::bad_alloc&) {
    logError("insertBaseUrl: not allocated\n");
  }
}

}  // namespace dodura
