#include "shell/startup.h"

#include <string>

#include "gtest/gtest.h"
#include "server/http_types.h"
#include "server/web_server.h"

namespace dodura {
namespace {

// Whether the program's table keeps `path` (as the router maps and routes it)
// to the program's own pages.
bool keptToOwnPages(const ServletTable& table, const std::string& path) {
  std::string_view servlet = chooseServlet(path);
  auto route = table.servlets.find(servlet);
  EXPECT_NE(route, table.servlets.end()) << path;
  if (route == table.servlets.end()) return false;
  EXPECT_TRUE(route->second.handler) << path;
  const RequestPredicate& predicate = route->second.own_pages_only;
  return predicate && predicate(HttpRequest{path, "", "cross-site"});
}

TEST(ServletTableTest, RequestsThatChangeStateOrReadBooksAreKept) {
  const ServletTable table = makeServletTable();
  ASSERT_EQ(table.servlets.size(), 5u);
  struct Case {
    const char* path;
    bool kept;
  };
  const Case kCases[] = {
      // The book edits write the bookmark and book files.
      {"/BookServlet?mode=new&folder=0&title=T", true},
      {"/BookServlet?mode=add&book=dodura001.rdf", true},
      {"/BookServlet?mode=move&book1=dodura001.rdf&book2=dodura002.rdf", true},
      {"/BookServlet?mode=delete&book=dodura001.rdf", true},
      {"/BookServlet?url=x&mode=new", true},
      // The entry page is opened from the page being read; the preview only
      // fetches.
      {"/BookServlet?mode=entry&url=http://x/", false},
      {"/BookServlet?mode=history&url=http://x/", false},
      {"/BookServlet", false},
      {"/FileServlet?name=stop", true},
      {"/FileServlet?name=locale&locale=jp", true},
      {"/FileServlet?name=digger&digger=on", true},
      {"/FileServlet?name=script", true},
      {"/FileServlet?name=index&engine=yahoo", false},
      {"/FileServlet?name=frameset&url=http://x/", false},
      {"/FileServlet?name=error1&ext=pdf", false},
      // The settings file is written when highlight or zigzag change; the
      // entry form's unticked boxes mean "off".
      {"/SearchServlet?engine=yahoo&key=a&highlight=on", true},
      {"/SearchServlet?engine=yahoo&key=a&zigzag=off", true},
      {"/SearchServlet?engine=yahoo&key=a&from=fileservlet", true},
      {"/SearchServlet?engine=yahoo&key=a&lang=ja", true},
      {"/SearchServlet?engine=yahoo&key=a&lang=xx", false},
      // A book search marks the book read in the bookmark file.
      {"/SearchServlet?engine=book&key=dodura001.rdf", true},
      {"/SearchServlet?engine=yahoo&key=a&page=2", false},
      {"/SearchServlet?engine=rss&key=http://x/feed", false},
      {"/SetupServlet", true},
      {"/SetupServlet?mode=google", true},
      {"/ProxyServlet?engine=yahoo&url=http://x/", false},
      // The servlet that runs is the one whose predicate counts.
      {"/BookServlet?x=FileServlet&name=stop", true},
      {"/BookServlet?x=FileServlet&mode=new", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(keptToOwnPages(table, c.path), c.kept);
  }
}

TEST(ServletTableTest, StaticFileRule) {
  const ServletTable table = makeServletTable();
  ASSERT_TRUE(table.static_files);
  struct Case {
    const char* name;
    StaticAccess access;
  };
  const Case kCases[] = {
      {"dodura", StaticAccess::kHidden},
      {"DODURA", StaticAccess::kHidden},
      {"dodura.properties", StaticAccess::kHidden},
      {"Dodura.Properties", StaticAccess::kHidden},
      {"dodura.properties.tmpAb12Cd", StaticAccess::kHidden},
      {"qorb.properties", StaticAccess::kHidden},
      {"dodura.lock", StaticAccess::kHidden},
      {"errorLog", StaticAccess::kHidden},
      {"errorlog.1", StaticAccess::kHidden},
      {"eventLog", StaticAccess::kHidden},
      {"eventLog.1", StaticAccess::kHidden},
      {"accessLog", StaticAccess::kHidden},
      {"accessLog.1", StaticAccess::kHidden},
      {"scriptLog", StaticAccess::kHidden},
      {"xml", StaticAccess::kOwnPagesOnly},
      {"xml/dodura.xml", StaticAccess::kOwnPagesOnly},
      {"XML/dodura001.rdf", StaticAccess::kOwnPagesOnly},
      // What the pages load stays open.
      {"dodura.js", StaticAccess::kOpen},
      {"image/clock.gif", StaticAccess::kOpen},
      {"books.html", StaticAccess::kOpen},
      {"message.properties", StaticAccess::kOpen},
      {"errorLogbook.html", StaticAccess::kOpen},
      {"xmlfile.html", StaticAccess::kOpen},
      {"image/errorLog", StaticAccess::kOpen},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(table.static_files(c.name), c.access);
  }
}

}  // namespace
}  // namespace dodura
