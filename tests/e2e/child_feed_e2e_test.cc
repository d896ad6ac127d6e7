// The child feed page end to end: a book's entry opened through the proxy
// view with its window and last view shows the newest item's page when it is
// new, and the list of the feed's items when nothing is.
#include <ctime>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/e2e/harness.h"
#include "tests/fixtures/site_fixture.h"
#include "text/url.h"

namespace dodura::e2e {
namespace {

using fixtures::SiteFixture;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Seconds in a day.
constexpr long kDay = 86400;

std::string rfc822(std::time_t when) {
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return text;
}

// An RSS feed of items {link, age in days}; a negative age leaves the item
// undated.
std::string feedOf(const std::vector<std::pair<std::string, double>>& items) {
  const std::time_t now = std::time(nullptr);
  std::string feed =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\">"
      "<channel><title>Site</title><link>http://site.example/</link>";
  for (const auto& [link, days] : items) {
    // Each item's title is "About" and its link's last segment, for example "About first".
    feed += "<item><title>About " + link.substr(link.rfind('/') + 1) +
            "</title><link>" + link + "</link>";
    // A negative age leaves out pubDate.
    if (days >= 0) {
      // An hour past the given days: 5 days gives now - 435600.
      feed += "<pubDate>" +
              rfc822(now - static_cast<std::time_t>(days * kDay) - 3600) +
              "</pubDate>";
    }
    feed += "</item>";
  }
  return feed + "</channel></rss>";
}

class ChildFeedE2eTest : public ::testing::Test {
 protected:
  void start(bool debug) {
    ASSERT_TRUE(site_.ok());
    ProgramOptions options;
    options.settings = {{"language", "en"},
                        {"highlight", "off"},
                        {"zigzag", "off"},
                        {"popup", "off"}};
    // Turns on the notes the debug test expects in pages and the event log.
    if (debug) options.switches = "debug.writer=on\n";
    ASSERT_TRUE(program_.start(options)) << program_.error();
    // The posts are answered after the program starts; the site serves them on request.
    for (const char* name : {"first", "second"}) {
      site_.answer(std::string("/post/") + name,
                   {200,
                    {{"Content-Type", "text/html; charset=utf-8"}},
                    std::string("<html><head><title>Post</title></head>"
                                "<body class=\"post\"><p>The ") +
                        name + " post</p></body></html>"});
    }
  }

  void TearDown() override {
    // The program must still run and its standard error must hold no sanitizer report.
    EXPECT_FALSE(program_.hasEnded()) << program_.standardError();
    EXPECT_THAT(program_.standardError(), Not(HasSubstr("Sanitizer")));
  }

  // The response to a book entry's link, as the book result page makes it.
  std::string open(const std::string& feed_path, const std::string& intval,
                   const std::string& lastview, bool child_rss = true) {
    std::string target =
        "/ProxyServlet?engine=book&key=dodura001.rdf&intval=" + intval;
    // With no lastview the parameter is left out.
    if (!lastview.empty()) target += "&lastview=" + lastview;
    if (child_rss) target += "&child=rss";
    // The url goes last, passed through escapeLinkCopy.
    target += "&url=" + escapeLinkCopy(site_.url(feed_path));
    return exchange(program_.port(),
                    "GET " + target +
                        " HTTP/1.1\r\nHost: localhost\r\nUser-Agent: e2e\r\n"
                        "\r\n",
                    30000);
  }

  std::string daysAgo(int days) const {
    // Unix seconds that many days back: 2 gives now - 172800.
    return std::to_string(std::time(nullptr) - days * kDay);
  }

  SiteFixture site_;
  Program program_;
};

TEST_F(ChildFeedE2eTest, NewItemOpensAndOldFeedShowsTheList) {
  start(false);
  const std::string first = site_.url("/post/first");
  const std::string second = site_.url("/post/second");
  // Window of ten days, last read two days ago.
  site_.answer("/new.xml", {200,
                            {{"Content-Type", "application/rss+xml"}},
                            feedOf({{second, 5}, {first, 1}})});
  site_.answer("/old.xml", {200,
                            {{"Content-Type", "application/rss+xml"}},
                            feedOf({{first, 11}, {second, 25}})});

  // The newest item, one day old, is newer than the last view two days ago, so its page is fetched
  // and shown.
  std::string response = open("/new.xml", "10", daysAgo(2));
  EXPECT_THAT(response, StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(bodyOf(response), HasSubstr("<p>The first post</p>"));
  EXPECT_EQ(site_.requestsFor("/post/first").size(), 1u);

  // Cleared so the checks below see only the second request.
  site_.clearRequests();
  // The newest item here is eleven days old, older than the last view, so the list is shown.
  response = open("/old.xml", "10", daysAgo(2));
  EXPECT_THAT(response, HasSubstr("\r\nContent-Type: text/html\r\n"));
  const std::string list = bodyOf(response);
  EXPECT_THAT(list, StartsWith("<html><head><meta http-equiv=\"Content-Type\" "
                               "content=\"text/html;charset=UTF-8\"></head>"
                               "<body><table bgcolor=\"#808080\""));
  // Newest first, ages in windows of ten days.
  const size_t first_row = list.find("<a href=\"" + first + "\" target=");
  const size_t second_row = list.find("<a href=\"" + second + "\" target=");
  ASSERT_NE(first_row, std::string::npos) << list;
  ASSERT_NE(second_row, std::string::npos) << list;
  EXPECT_LT(first_row, second_row);
  EXPECT_THAT(list, HasSubstr("About first</font></a></td><td nowrap>"));
  // Ages count whole ten-day windows: 11 days shows 1, 25 days shows 2.
  EXPECT_THAT(list.substr(first_row, second_row - first_row),
              HasSubstr("<td align=\"right\"><font size=\"-1\">1</font>"));
  EXPECT_THAT(list.substr(second_row),
              HasSubstr("<td align=\"right\"><font size=\"-1\">2</font>"));
  // The list is made without fetching any post.
  EXPECT_TRUE(site_.requestsFor("/post/first").empty());
  EXPECT_TRUE(site_.requestsFor("/post/second").empty());
}

TEST_F(ChildFeedE2eTest, DebugNotesFollowTheBodyTag) {
  start(true);
  const std::string first = site_.url("/post/first");
  site_.answer("/undated.xml",
               {200,
                {{"Content-Type", "application/rss+xml"}},
                feedOf({{site_.url("/post/second"), 3}, {first, -1}})});
  // With the first item undated and no last view, the first post is shown, its "NO Time" note
  // right after its body tag.
  std::string body = bodyOf(open("/undated.xml", "10", ""));
  EXPECT_THAT(body, HasSubstr("<body class=\"post\"><font size=\"+1\"><b>"
                              "NO Time</b></font><p>The first post</p>"));

  // A page without a feed is shown as it is, under the note.
  body = bodyOf(open("/post/second", "10", daysAgo(1), false));
  EXPECT_THAT(body, HasSubstr("<body class=\"post\"><h3>NO RSS</h3><p>The "
                              "second post</p>"));
  // The undated feed is written to the event log.
  EXPECT_THAT(program_.programFile("eventLog"),
              HasSubstr("parseChildRSS: no timestamp " +
                        site_.url("/undated.xml") + "\n"));
}

}  // namespace
}  // namespace dodura::e2e
