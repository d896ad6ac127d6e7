/*
 * Tests parseChildRss against a local site fixture that serves generated RSS and Atom feeds, HTML
 * pages and redirects. Feed items are given by age in days. The helpers turn each age into a feed
 * date one hour older, so expectations about the window, the last view and the list page's ages
 * can be reasoned in whole days. Each run gathers the return value and the three outputs in an
 * Outcome. The list page is read back through a pattern matching its rows. The debug switches are
 * set off before and after every test and switched on where notes or event-log lines are expected.
 */
#include "feeds/child_feed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "config/logs.h"
#include "platform/files.h"
#include "platform/scoped_temp_dir.h"
#include "tests/fixtures/site_fixture.h"
#include "text/url.h"

namespace dodura {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr int64_t kDay = 86400;

// The RFC 822 form in GMT that the RSS feeds use for pubDate.
std::string rfc822(std::time_t when) {
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return text;
}

// The UTC form the Atom feeds use for modified.
std::string w3c(std::time_t when) {
  std::tm parts{};
  gmtime_r(&when, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Local time in the form the list page's date column is expected to show.
std::string localText(std::time_t when) {
  std::tm parts{};
  localtime_r(&when, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// One feed item: its age in days (nothing for an undated item; an hour is
// added so that no item sits on a window's edge) and its link.
struct Item {
  std::optional<double> days;
  std::string link;
};

std::time_t whenOf(const Item& item, std::time_t now) {
  // For example, days 1 gives now - 86400 - 3600 = now - 90000, so an item of N days is never
  // exactly on the edge of an N-day window.
  return now - static_cast<std::time_t>(*item.days * kDay) - 3600;
}

// The channel link is the site link expected when the newest item lacks one; an item without a
// link or an age omits that element.
std::string rssFeed(const std::vector<Item>& items, std::time_t now) {
  std::string feed =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\">"
      "<channel><title>Site</title><link>http://site.example/</link>";
  for (size_t i = 0; i < items.size(); ++i) {
    feed += "<item><title>item" + std::to_string(i) + "</title>";
    if (!items[i].link.empty()) feed += "<link>" + items[i].link + "</link>";
    if (items[i].days) {
      feed += "<pubDate>" + rfc822(whenOf(items[i], now)) + "</pubDate>";
    }
    feed += "</item>";
  }
  return feed + "</channel></rss>";
}

std::string atomFeed(const std::vector<Item>& items, std::time_t now) {
  std::string feed =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
      "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Site</title>"
      "<link rel=\"self\" type=\"application/atom+xml\" href=\"/atom.xml\"/>"
      "<link rel=\"alternate\" type=\"text/html\" href=\"/home.html\"/>";
  for (size_t i = 0; i < items.size(); ++i) {
    feed += "<entry><title>item" + std::to_string(i) + "</title>";
    if (!items[i].link.empty()) {
      feed += "<link rel=\"alternate\" type=\"text/html\" href=\"" +
              items[i].link + "\"/>";
    }
    if (items[i].days) {
      feed += "<modified>" + w3c(whenOf(items[i], now)) + "</modified>";
    }
    feed += "</entry>";
  }
  return feed + "</feed>";
}

// The list page's rows as "title|date text|age".
std::vector<std::string> listRows(const std::string& page) {
  // Captures title, date text and age. The anchor is optional because items whose link is not http
  // or https are listed without one.
  static const std::regex row(
      "<tr bgcolor=\"#FFFFFF\"><td>(?:<a href=\"[^\"]*\" target=\"_blank\">)?"
      "<font size=\"-1\">([^<]*)</font>(?:</a>)?</td><td nowrap><font "
      "size=\"-1\">([^<]*)</font></td><td align=\"right\"><font size=\"-1\">"
      "(-?[0-9]+)</font></td></tr>");
  std::vector<std::string> rows;
  for (std::sregex_iterator it(page.begin(), page.end(), row), end; it != end;
       ++it) {
    rows.push_back((*it)[1].str() + "|" + (*it)[2].str() + "|" +
                   (*it)[3].str());
  }
  return rows;
}

struct Outcome {
  // True means the proxy goes on with page_url; false means body is the whole reply.
  bool handled_by_proxy = false;  // the return value
  std::string page_url;
  std::string body;
  std::string note;
};

class ChildFeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site_.ok());
    setDebugSwitchesForTest(false, false);
  }
  void TearDown() override { setDebugSwitchesForTest(false, false); }

  void serve(const std::string& path, const std::string& body,
             const std::string& type = "application/rss+xml") {
    // Each call replaces what the path returns: status 200 with this content type.
    site_.answer(path, {200, {{"Content-Type", type}}, body});
  }

  Outcome run(const std::string& url, const std::string& intval,
              const std::string& lastview, const std::string& child = "rss") {
    Outcome out;
    out.handled_by_proxy = parseChildRss(url, intval, lastview, child, "agent",
                                         out.page_url, out.body, out.note);
    return out;
  }

  // The event log's text, checked only in the debug-switch test.
  std::string eventLog() const {
    std::string text;
    readWholeFile("eventLog", &text);
    return text;
  }

  ScopedTempDir dir_;
  fixtures::SiteFixture site_;
};

TEST_F(ChildFeedTest, WindowAndLastViewDecide) {
  struct Case {
    const char* name;
    std::string intval;
    std::optional<int> lastview_days_ago;  // nothing: an empty lastview
    std::vector<Item> items;
    // The item whose page opens, or -1 for the list page.
    int opens;
  };
  // Case 1: a 10-day window and a last view 2 days ago give since = now - 10d; the newest item, at
  // 1d+1h, is newer and opens as index 1. Case 4: a last view 20 days ago moves since back to now
  // - 20d, so the item at 15d opens. With a future last view, min keeps now - 1d, so the item at
  // 2d is old.
  const std::vector<Case> cases = {
      {"one day old, window 10, viewed 2 days ago",
       "10",
       2,
       {{5, "http://a/5"}, {1, "http://a/1"}},
       1},
      {"three days old is still within ten days",
       "10",
       2,
       {{3, "http://a/3"}, {4, "http://a/4"}},
       0},
      {"eleven days old, viewed 2 days ago: nothing new",
       "10",
       2,
       {{11, "http://a/11"}, {12, "http://a/12"}},
       -1},
      {"an older last view reaches past the window",
       "10",
       20,
       {{15, "http://a/15"}},
       0},
      {"empty lastview: the window alone, new",
       "3",
       std::nullopt,
       {{2, "http://a/2"}},
       0},
      {"empty lastview: the window alone, old",
       "3",
       std::nullopt,
       {{4, "http://a/4"}},
       -1},
      {"empty intval is one day", "", std::nullopt, {{0.5, "http://a/h"}}, 0},
      {"empty intval is one day, old",
       "",
       std::nullopt,
       {{2, "http://a/2"}},
       -1},
      {"leading decimal of intval", "10days", 1, {{9, "http://a/9"}}, 0},
      {"a lastview in the future changes nothing",
       "1",
       -5,
       {{2, "http://a/2"}},
       -1},
  };
  const std::time_t now = std::time(nullptr);
  for (const Case& c : cases) {
    for (bool atom : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (atom ? " (atom)" : " (rss)"));
      // Every case is served both as RSS and as Atom.
      serve("/feed.xml", atom ? atomFeed(c.items, now) : rssFeed(c.items, now));
      std::string lastview;
      if (c.lastview_days_ago) {
        lastview = std::to_string(now - *c.lastview_days_ago * kDay);
      }
      Outcome out = run(site_.url("/feed.xml"), c.intval, lastview);
      if (c.opens >= 0) {
        EXPECT_TRUE(out.handled_by_proxy);
        EXPECT_EQ(out.page_url, c.items[c.opens].link);
        EXPECT_EQ(out.body, "");
      } else {
        EXPECT_FALSE(out.handled_by_proxy);
        EXPECT_EQ(out.page_url, "");
        // Nothing is new, so the list page shows every item (all fewer than kChildFeedRows).
        EXPECT_EQ(listRows(out.body).size(), c.items.size()) << out.body;
      }
      // The debug switches are off, so no note is set on any path.
      EXPECT_EQ(out.note, "");
    }
  }
}

TEST_F(ChildFeedTest, ListPageLayoutOrderAndAges) {
  const std::time_t now = std::time(nullptr);
  // Ages in windows of ten days: 25 days is 2, 11 days is 1.
  const std::vector<Item> items = {
      {11, "http://a/11"}, {25, "http://a/25"}, {19.5, "http://a/19"}};
  serve("/feed.xml", rssFeed(items, now));
  // A 10-day window with an empty last view gives since = now - 10d, so items of 11 days and more
  // are all old.
  Outcome out = run(site_.url("/feed.xml"), "10", "");
  ASSERT_FALSE(out.handled_by_proxy);
  EXPECT_THAT(
      out.body,
      ::testing::StartsWith(
          "<html><head><meta http-equiv=\"Content-Type\" content=\"text/"
          "html;charset=UTF-8\"></head><body><table bgcolor=\"#808080\" "
          "cellspacing=\"1\" cellpadding=\"1\"><tr bgcolor=\"#FFFFFF\"><td>"
          "<a href=\"http://a/11\" target=\"_blank\"><font size=\"-1\">"
          "item0</font></a>"));
  EXPECT_THAT(out.body, ::testing::EndsWith("</table></body></html>"));
  // Newest first: item0 at 11d, item2 at 19.5d, item1 at 25d. Ages are 11d+1h / 10d = 1, 19.5d+1h
  // / 10d = 1 and 25d+1h / 10d = 2.
  EXPECT_EQ(listRows(out.body),
            (std::vector<std::string>{
                "item0|" + localText(whenOf(items[0], now)) + "|1",
                "item2|" + localText(whenOf(items[2], now)) + "|1",
                "item1|" + localText(whenOf(items[1], now)) + "|2"}));
}

TEST_F(ChildFeedTest, OnlyTheFirstTenItemsAreRead) {
  const std::time_t now = std::time(nullptr);
  std::vector<Item> items;
  for (int i = 0; i < 11; ++i) {
    // Items 0 to 9 are 30 down to 21 days old.
    items.push_back({30.0 - i, "http://a/" + std::to_string(i)});
  }
  items.back().days = 0.1;  // new, but the eleventh
  serve("/feed.xml", rssFeed(items, now));
  // With a 1-day window the ten items read are all old; the new eleventh item is never read, so
  // the list page comes back.
  Outcome out = run(site_.url("/feed.xml"), "1", "");
  ASSERT_FALSE(out.handled_by_proxy);
  std::vector<std::string> rows = listRows(out.body);
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_THAT(rows.front(), ::testing::StartsWith("item9|"));
  EXPECT_THAT(rows.back(), ::testing::StartsWith("item0|"));
  EXPECT_THAT(out.body, Not(HasSubstr("item10")));
}

TEST_F(ChildFeedTest, FeedsWithoutADecidingItem) {
  struct Case {
    const char* name;
    bool atom;
    std::vector<Item> items;
    std::string page_url;
    std::string note;  // while debug writing is on
    std::string log;
  };
  const std::string feed_url = site_.url("/feed.xml");
  const std::vector<Case> cases = {
      {"rss without items: the channel's link",
       false,
       {},
       "http://site.example/",
       "<font size=\"+1\"><b>NO Data</b></font>",
       "parseChildRSS: no data " + feed_url + "\n"},
      {"atom without entries has no feed-level link to find",
       true,
       {},
       "",
       "<font size=\"+1\"><b>NO Data</b></font>",
       "parseChildRSS: no data " + feed_url + "\n"},
      {"newest without a link: the channel's link",
       false,
       {{1, ""}, {3, "http://a/3"}},
       "http://site.example/",
       "<font size=\"+1\"><b>NO Link</b></font>",
       "parseChildRSS: no link " + feed_url + "\n"},
      {"newest without a link: the feed-level alternate link",
       true,
       {{1, ""}, {3, "http://a/3"}},
       site_.url("/home.html"),
       "<font size=\"+1\"><b>NO Link</b></font>",
       "parseChildRSS: no link " + feed_url + "\n"},
      {"an undated item sorts first and opens",
       false,
       {{0.5, "http://a/new"}, {std::nullopt, "http://a/undated"}},
       "http://a/undated",
       "<font size=\"+1\"><b>NO Time</b></font>",
       "parseChildRSS: no timestamp " + feed_url + "\n"},
      {"an undated entry sorts first and opens",
       true,
       {{0.5, "http://a/new"}, {std::nullopt, "http://a/undated"}},
       "http://a/undated",
       "<font size=\"+1\"><b>NO Time</b></font>",
       "parseChildRSS: no timestamp " + feed_url + "\n"},
      {"a new item logs its link",
       false,
       {{0.5, "http://a/new"}},
       "http://a/new",
       "",
       "parseChildRSS: childurl " + feed_url + " http://a/new\n"},
  };
  const std::time_t now = std::time(nullptr);
  for (const Case& c : cases) {
    for (bool debug : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (debug ? " (debug)" : ""));
      setDebugSwitchesForTest(debug, false);
      // Each run starts without an event log, so the checks see only that run's lines.
      std::remove("eventLog");
      serve("/feed.xml",
            c.atom ? atomFeed(c.items, now) : rssFeed(c.items, now));
      Outcome out = run(feed_url, "1", "");
      EXPECT_TRUE(out.handled_by_proxy);
      EXPECT_EQ(out.page_url, c.page_url);
      EXPECT_EQ(out.note, debug ? c.note : "");
      EXPECT_EQ(out.body, "");
      if (debug) {
        // With debug on, both the entry line and the decision line are logged; with debug off the
        // log stays empty.
        EXPECT_THAT(eventLog(),
                    HasSubstr("parseChildRss: " + feed_url + "|1|rss\n"));
        EXPECT_THAT(eventLog(), HasSubstr(": " + c.log));
      } else {
        EXPECT_EQ(eventLog(), "");
      }
    }
  }
}

TEST_F(ChildFeedTest, UnreadableDateCountsAsUndated) {
  serve("/feed.xml",
        "<rss><channel><link>http://site/</link><item><title>t</title>"
        "<link>http://a/x</link><pubDate>someday</pubDate></item>"
        "</channel></rss>");
  // "someday" cannot be read as a date, so the item counts as undated and the note reads NO Time.
  setDebugSwitchesForTest(true, false);
  Outcome out = run(site_.url("/feed.xml"), "1", "");
  EXPECT_TRUE(out.handled_by_proxy);
  EXPECT_EQ(out.page_url, "http://a/x");
  EXPECT_EQ(out.note, "<font size=\"+1\"><b>NO Time</b></font>");
}

TEST_F(ChildFeedTest, AnHtmlPageReadAsAFeed) {
  setDebugSwitchesForTest(true, false);
  serve("/page.html",
        "<html><head><link rel=\"stylesheet\" href=\"/s.css\"><title>P"
        "</title></head><body><a href=\"/x\">x</a></body></html>",
        "text/html");
  // child defaults to "rss", so the HTML page itself is read as a feed, and it has no items.
  Outcome out = run(site_.url("/page.html"), "10", "");
  EXPECT_TRUE(out.handled_by_proxy);
  // No site link: the proxy shows the requested page.
  EXPECT_EQ(out.page_url, "");
  EXPECT_EQ(out.note, "<font size=\"+1\"><b>NO Data</b></font>");
}

TEST_F(ChildFeedTest, APageLeadsToItsFeed) {
  const std::time_t now = std::time(nullptr);
  serve("/page.html",
        "<html><head><link rel=\"alternate\" type=\"application/rss+xml\" "
        "href=\"/feed.xml\"></head></html>",
        "text/html");
  serve("/plain.html", "<html><body>no feed</body></html>", "text/html");
  serve("/feed.xml", rssFeed({{1, "http://a/1"}}, now));

  // Because child is not "rss", the page is fetched and its feed link followed, with one request
  // for the feed.
  Outcome out = run(site_.url("/page.html"), "10", "", "");
  EXPECT_TRUE(out.handled_by_proxy);
  EXPECT_EQ(out.page_url, "http://a/1");
  EXPECT_EQ(site_.requestsFor("/feed.xml").size(), 1u);

  // The note is set whatever the debug switch; the proxy shows it only in
  // debug mode.
  out = run(site_.url("/plain.html"), "10", "", "page");
  EXPECT_TRUE(out.handled_by_proxy);
  EXPECT_EQ(out.page_url, "");
  EXPECT_EQ(out.note, "<h3>NO RSS</h3>");

  // A relative feed link belongs to the page a redirect led to.
  site_.redirect("/a", 302, "/dir/page.html");
  serve("/dir/page.html",
        "<link rel=\"alternate\" type=\"application/rss+xml\" "
        "href=\"feed.xml\">",
        "text/html");
  serve("/dir/feed.xml", rssFeed({{1, "http://a/moved"}}, now));
  // The relative "feed.xml" is resolved against /dir/page.html, where the redirect led, not
  // against /a.
  out = run(site_.url("/a"), "10", "", "");
  EXPECT_EQ(out.page_url, "http://a/moved");

  // The URL arrives as the proxy received it, escaped for a query.
  std::string escaped = site_.url("/page.html?a=1&b=2");
  escapeLink(escaped);
  site_.clearRequests();
  out = run(escaped, "10", "", "");
  EXPECT_EQ(out.page_url, "http://a/1");
  ASSERT_EQ(site_.requestsFor("/page.html").size(), 1u);
  EXPECT_EQ(site_.requestsFor("/page.html")[0].target, "/page.html?a=1&b=2");
}

TEST_F(ChildFeedTest, FetchFailuresAnswerWithTheErrorPage) {
  // A failed fetch answers with the fetcher's error page on both routes, direct feed and page
  // first.
  for (const char* child : {"rss", ""}) {
    SCOPED_TRACE(child);
    Outcome out = run(site_.url("/missing.xml"), "10", "", child);
    EXPECT_FALSE(out.handled_by_proxy);
    EXPECT_THAT(out.body, HasSubstr("404"));
    EXPECT_EQ(out.page_url, "");
  }
  // The page is found but its feed is not.
  serve("/page.html",
        "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/gone\">",
        "text/html");
  // The page is found but the feed's fetch fails, so body is the second fetch's error page.
  Outcome out = run(site_.url("/page.html"), "10", "", "");
  EXPECT_FALSE(out.handled_by_proxy);
  EXPECT_THAT(out.body, HasSubstr("404"));
}

TEST_F(ChildFeedTest, HostileTitlesAndLinksStayText) {
  // Forty days old against a 1-day window, so both items land on the list page.
  const std::time_t old = std::time(nullptr) - 40 * kDay;
  const std::string date = "<pubDate>" + rfc822(old) + "</pubDate>";
  serve("/feed.xml",
        "<rss><channel><item><title>&lt;img src=x onerror=alert(1)&gt; &amp;"
        "amp;</title><link>javascript:alert(2)</link>" +
            date +
            "</item><item><title>q</title><link>http://h/\"onmouseover=\"x"
            "</link>" +
            date + "</item></channel></rss>");
  Outcome out = run(site_.url("/feed.xml"), "1", "");
  ASSERT_FALSE(out.handled_by_proxy);
  EXPECT_THAT(out.body, Not(HasSubstr("<img")));
  EXPECT_THAT(out.body, Not(HasSubstr("javascript:")));
  EXPECT_THAT(out.body, HasSubstr("<td><font size=\"-1\">&lt;img src=x "
                                  "onerror=alert(1)&gt; &amp;amp;</font>"));
  // The quote inside the link is percent-encoded, so it cannot end the href attribute.
  EXPECT_THAT(out.body, HasSubstr("<a href=\"http://h/%22onmouseover=%22x\" "));
}

TEST_F(ChildFeedTest, OddWindowsDoNotBreakTheAges) {
  const std::time_t now = std::time(nullptr);
  const std::vector<Item> items = {{3, "http://a/3"}};
  serve("/feed.xml", rssFeed(items, now));
  struct Case {
    std::string intval;
    std::string age;  // empty: the item is new and opens
  };
  // Windows of no days (or less) count ages in days; a huge one does not
  // overflow.
  for (const Case& c : std::vector<Case>{{"0", "3"},
                                         {"abc", "3"},
                                         {"-2", "3"},
                                         {"99999999999999999999999", ""}}) {
    SCOPED_TRACE(c.intval);
    Outcome out =
        run(site_.url("/feed.xml"), c.intval, std::to_string(now - kDay));
    if (c.age.empty()) {
      EXPECT_TRUE(out.handled_by_proxy);
      EXPECT_EQ(out.page_url, "http://a/3");
    } else {
      ASSERT_FALSE(out.handled_by_proxy);
      EXPECT_EQ(listRows(out.body),
                std::vector<std::string>{
                    "item0|" + localText(whenOf(items[0], now)) + "|" + c.age});
    }
  }
}

}  // namespace
}  // namespace dodura
