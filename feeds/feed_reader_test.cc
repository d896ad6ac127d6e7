/*
 * Checks the feed readers against small hand-written feeds and pages: link choice and returned
 * type in parseRssURL, each field of parseRssTag and parseAtomTag, title conversion, feedCharset's
 * value and offset, and the order and stopping of visitFeedItems. The fixture loads the installed
 * message table in English so untitled items read "Untitled", and clears the settings afterwards
 * so one test's language does not leak into the next. Table tests run each case under SCOPED_TRACE
 * with its name and input, so a failure names its case.
 */
#include "feeds/feed_reader.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "config/messages.h"
#include "config/settings.h"
#include "gtest/gtest.h"
#include "platform/scoped_temp_dir.h"
#include "text/strings.h"

namespace dodura {
namespace {

// Loads the installed message table (message 17 names untitled items).
class FeedReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The installed table is copied to message.properties in the working directory before
    // setMessageTable loads it; the assertion stops the test early, since many expected items
    // spell out "Untitled".
    std::filesystem::copy_file(
        std::string(DODURA_SOURCE_DIR) + "/install/message.properties",
        "message.properties");
    settings().clear();
    settings().setLanguage("en");
    setMessageTable();
    ASSERT_EQ("Untitled", message(17));
  }
  void TearDown() override { settings().clear(); }

  ScopedTempDir dir_;
};

// One page fragment with the media type passed in and the URL and type expected back; want_type
// equals type whenever no link is accepted.
struct LinkCase {
  std::string name;
  std::string page;
  std::string type;  // media type on entry
  std::string want_url;
  std::string want_type;  // type text on return
};

TEST_F(FeedReaderTest, ParseRssUrlChoosesTheBestAlternateLink) {
  // Relative hrefs resolve against this: "/r2.xml" goes to the host root, "d.rdf" into dir/.
  const std::string kUrl = "http://site.example/dir/page.html";
  // Traced through levelOf: in the first case Atom takes kAtom, then each RSS link gets kRss, so
  // r2 stays; in the fourth the second RDF link meets best kRdf, above kXml, and is refused.
  const std::vector<LinkCase> cases = {
      {"rss beats atom, last rss wins",
       "<link rel=\"alternate\" type=\"application/atom+xml\" href=\"/a.xml\">"
       "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/r1.xml\">"
       "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/r2.xml\">",
       "text/html", "http://site.example/r2.xml", "application/rss+xml"},
      {"rdf beats a text/xml link before it",
       "<link rel=\"alternate\" type=\"text/xml\" href=\"x.xml\">"
       "<link rel=\"alternate\" type=\"application/rdf+xml\" href=\"d.rdf\">",
       "text/html", "http://site.example/dir/d.rdf", "application/rdf+xml"},
      {"rdf beats a text/xml link after it",
       "<link rel=\"alternate\" type=\"application/rdf+xml\" href=\"d.rdf\">"
       "<link rel=\"alternate\" type=\"text/xml\" href=\"x.xml\">",
       "text/html", "http://site.example/dir/d.rdf", "application/rdf+xml"},
      {"the first rdf link stays",
       "<link rel=\"alternate\" type=\"application/rdf+xml\" href=\"1.rdf\">"
       "<link rel=\"alternate\" type=\"application/rdf+xml\" href=\"2.rdf\">",
       "text/html", "http://site.example/dir/1.rdf", "application/rdf+xml"},
      {"rss replaces rdf",
       "<link rel=\"alternate\" type=\"application/rdf+xml\" href=\"1.rdf\">"
       "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"r.xml\">",
       "text/html", "http://site.example/dir/r.xml", "application/rss+xml"},
      {"atom first keeps out a later text/xml",
       "<link rel=\"alternate\" type=\"application/atom+xml\" href=\"a.xml\">"
       "<link rel=\"alternate\" type=\"text/xml\" href=\"x.xml\">",
       "text/html", "http://site.example/dir/a.xml", "application/atom+xml"},
      {"xhtml media type is not searched",
       "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/r.xml\">",
       "application/xhtml+xml", "", "application/xhtml+xml"},
      {"media type with parameters still counts as html",
       "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/r.xml\">",
       "text/html; charset=utf-8", "http://site.example/r.xml",
       "application/rss+xml"},
      {"names and values in any case, href keeps its own",
       "<LINK REL=\"Alternate\" TYPE=\"Application/RSS+XML\" "
       "HREF=\"/Feeds/Index.RSS\">",
       "text/html", "http://site.example/Feeds/Index.RSS",
       "application/rss+xml"},
      {"other rel, missing type or href, unknown type: nothing",
       "<link rel=\"stylesheet\" type=\"application/rss+xml\" href=\"/s\">"
       "<link rel=\"alternate stylesheet\" type=\"text/xml\" href=\"/t\">"
       "<link rel=\"alternate\" href=\"/no-type\">"
       "<link rel=\"alternate\" type=\"application/rss+xml\">"
       "<link rel=\"alternate\" type=\"text/plain\" href=\"/plain\">",
       "text/html", "", "text/html"},
      {"absolute href stays",
       "<link rel='alternate' type='application/rss+xml' "
       "href='http://other.example/feed?a=1&b=2'>",
       "text/html", "http://other.example/feed?a=1&b=2", "application/rss+xml"},
      {"a tag named linkx is not a link",
       "<linkx rel=\"alternate\" type=\"application/rss+xml\" href=\"/r\">",
       "text/html", "", "text/html"},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.page);
    // A fresh copy per case, because parseRssURL rewrites type.
    std::string type = c.type;
    // Each fragment sits inside a head, as on a real page.
    std::string page = "<html><head>" + c.page + "</head><body></body></html>";
    EXPECT_EQ(c.want_url, parseRssURL(page, lowerCopy(page), kUrl, type));
    EXPECT_EQ(c.want_type, type);
  }
}

// want is brace-initialised in FeedItem's declaration order: link, title, date, rssurl, filter.
struct ItemCase {
  std::string name;
  std::string item;  // the content of one <item>
  FeedItem want;
};

// Reads the first item (or entry) of `feed` the way the pages do.
FeedItem readFirst(const std::string& feed, std::string_view charset = "") {
  // The readers search this lowered copy and cut values from feed at the same offsets.
  std::string lowered = lowerCopy(feed);
  FeedItem item;
  visitFeedItems(lowered, 0, [&](TextSpan span, bool is_atom) {
    if (is_atom) {
      parseAtomTag(span, feed, lowered, charset, item);
    } else {
      parseRssTag(span, feed, lowered, charset, item);
    }
    // Returning false stops after the first element, so only it is read; with none found, item
    // stays default-constructed.
    return false;
  });
  return item;
}

void expectItem(const FeedItem& want, const FeedItem& got) {
  EXPECT_EQ(want.link, got.link);
  EXPECT_EQ(want.title, got.title);
  EXPECT_EQ(want.date, got.date);
  EXPECT_EQ(want.rssurl, got.rssurl);
  EXPECT_EQ(want.filter, got.filter);
}

TEST_F(FeedReaderTest, ParseRssTagReadsEachField) {
  // In the doubly escaped case one decoding pass leaves markup in the title, which is why the
  // readers' texts must be escaped before a page shows them.
  const std::vector<ItemCase> cases = {
      {"plain rss 2.0 item",
       "<title>Hello</title><link>http://h/1</link>"
       "<pubDate>Fri, 29 Aug 2008 10:05:00 GMT</pubDate>",
       {"http://h/1", "Hello", "Fri, 29 Aug 2008 10:05:00 GMT", "", ""}},
      {"cdata around an entity",
       "<title><![CDATA[A &amp; B]]></title><link>l</link>",
       {"l", "A & B", "", "", ""}},
      {"doubly escaped entity ends as markup text",
       "<title>&amp;lt;img src=x onerror=alert(1)&amp;gt;</title>",
       {"", "<img src=x onerror=alert(1)>", "", "", ""}},
      {"guid with isPermaLink false is no link",
       "<title>t</title><guid isPermaLink=\"false\">http://h/g</guid>",
       {"", "t", "", "", ""}},
      {"guid without the attribute is the link",
       "<title>t</title><guid>http://h/g</guid>",
       {"http://h/g", "t", "", "", ""}},
      {"guid with isPermaLink True is the link",
       "<title>t</title><guid isPermaLink=\"True\">http://h/g</guid>",
       {"http://h/g", "t", "", "", ""}},
      {"link wins over guid",
       "<title>t</title><guid>http://h/g</guid><link>http://h/l</link>",
       {"http://h/l", "t", "", "", ""}},
      {"empty title falls back to message 17",
       "<title></title><link>x</link>",
       {"x", "Untitled", "", "", ""}},
      {"missing title falls back to message 17",
       "<link>x</link>",
       {"x", "Untitled", "", "", ""}},
      {"pubDate before dc:date",
       "<dc:date>2008-08-29T10:05:00Z</dc:date><PUBDATE>p</PUBDATE>",
       {"", "Untitled", "p", "", ""}},
      {"dc:date alone",
       "<dc:date>2008-08-29T10:05:00Z</dc:date>",
       {"", "Untitled", "2008-08-29T10:05:00Z", "", ""}},
      {"source url without closing parentheses",
       "<source url=\"http://s/feed.xml)\">S</source><rssurl>r</rssurl>",
       {"", "Untitled", "", "http://s/feed.xml", ""}},
      {"source without url hides rssurl",
       "<source>S</source><rssurl>http://r/</rssurl>",
       {"", "Untitled", "", "", ""}},
      {"rssurl and filter of a book item",
       "<link>http://p/</link><rssurl>http://p/&amp;rss</rssurl>"
       "<title>Page</title><filter>off</filter>",
       {"http://p/", "Page", "", "http://p/&rss", "off"}},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.item);
    // The channel's own title lies outside the item span and must not be taken for the item's.
    expectItem(c.want, readFirst("<rss><channel><title>feed</title><item>" +
                                 c.item + "</item></channel></rss>"));
  }
}

// The first element has no title or link of its own; "Two" or "2" in the result would mean a
// search ran past the span's end.
TEST_F(FeedReaderTest, ItemReadersStayInsideTheirItem) {
  // The second item's title and link must not be lent to the first.
  expectItem({"", "Untitled", "", "", ""},
             readFirst("<item><description>d</description></item>"
                       "<item><title>Two</title><link>2</link></item>"));
  expectItem({"", "Untitled", "", "", ""},
             readFirst("<entry><id>1</id></entry>"
                       "<entry><title>Two</title><link href=\"2\"/>"
                       "<created>c</created></entry>"));
}

TEST_F(FeedReaderTest, ParseAtomTagChoosesLinkAndDate) {
  // In the first case the related link fails the rel test, so the earlier alternate link stays; in
  // the second the bare link qualifies by having neither attribute and, coming later, replaces it.
  const std::vector<ItemCase> cases = {
      {"alternate html kept against a later related link",
       "<title>T</title>"
       "<link rel=\"alternate\" type=\"text/html\" href=\"http://h/a\"/>"
       "<link rel=\"related\" type=\"text/html\" href=\"http://h/r\"/>",
       {"http://h/a", "T", "", "", ""}},
      {"a later link without rel and type wins",
       "<link rel=\"alternate\" type=\"text/html\" href=\"http://h/a\"/>"
       "<link href=\"http://h/plain\"/>",
       {"http://h/plain", "Untitled", "", "", ""}},
      {"alternate without type does not qualify",
       "<link rel=\"alternate\" href=\"http://h/a\"/>"
       "<link rel=\"self\" type=\"application/atom+xml\" href=\"http://h/s\"/>",
       {"", "Untitled", "", "", ""}},
      {"href entities decoded",
       "<link href=\"http://h/?a=1&amp;b=2\"/>",
       {"http://h/?a=1&b=2", "Untitled", "", "", ""}},
      {"created first",
       "<modified>m</modified><created>c</created>",
       {"", "Untitled", "c", "", ""}},
      {"issued before modified",
       "<modified>m</modified><issued>i</issued>",
       {"", "Untitled", "i", "", ""}},
      {"modified alone",
       "<modified>m</modified>",
       {"", "Untitled", "m", "", ""}},
      {"atom 1.0 updated and published give no date",
       "<updated>2008-08-29T10:05:00Z</updated>"
       "<published>2008-08-29T10:05:00Z</published>",
       {"", "Untitled", "", "", ""}},
      {"source and rssurl are not read",
       "<source url=\"http://s/\"/><rssurl>r</rssurl><filter>off</filter>",
       {"", "Untitled", "", "", ""}},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.item);
    expectItem(c.want, readFirst("<feed><title>f</title><entry>" + c.item +
                                 "</entry></feed>"));
  }
}

TEST_F(FeedReaderTest, TitlesConvertFromTheFeedCharset) {
  // Both encodings must give the same UTF-8 bytes followed by the unchanged "x".
  settings().setLanguage("ja");
  // "あ" in Shift_JIS and in EUC-JP.
  EXPECT_EQ(
      "\xE3\x81\x82x",
      readFirst("<item><title>\x82\xA0x</title></item>", "shift_jis").title);
  EXPECT_EQ("\xE3\x81\x82x",
            readFirst("<item><title>\xA4\xA2x</title></item>", "euc-jp").title);
  // No declared charset leaves the bytes alone.
  EXPECT_EQ("\x82\xA0x",
            readFirst("<item><title>\x82\xA0x</title></item>", "").title);
}

TEST_F(FeedReaderTest, FeedCharsetIsTheFirstXmlDeclarations) {
  struct Case {
    std::string text;
    std::string charset;
    int after;
  };
  // after is one past the declaration's "?>": the first declaration is 42 characters long, the
  // upper-case one 39, the bare one 21. <?xml-stylesheet is not taken as a declaration, giving ""
  // and 0.
  const std::vector<Case> cases = {
      {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><rss>", "shift_jis", 42},
      {"<?XML VERSION='1.0' ENCODING='EUC-JP'?>", "euc-jp", 39},
      {"<?xml version=\"1.0\"?><rss>", "", 21},
      {"<?xml-stylesheet href=\"s.xsl\"?><rss>", "", 0},
      {"<rss version=\"2.0\">", "", 0},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts at -1 so that a call that never writes after cannot pass.
    int after = -1;
    EXPECT_EQ(c.charset, feedCharset(lowerCopy(c.text), &after));
    EXPECT_EQ(c.after, after);
  }
}

// The element names and kinds visitFeedItems hands out, in order.
std::vector<std::string> visited(const std::string& feed, int limit = 100) {
  std::string lowered = lowerCopy(feed);
  std::vector<std::string> seen;
  visitFeedItems(lowered, 0, [&](TextSpan span, bool is_atom) {
    // Spans cover content only, so the recorded text is what lies between the tags.
    seen.push_back((is_atom ? "entry:" : "item:") +
                   feed.substr(span.start, span.end - span.start));
    // Returning false once limit elements are seen lets limit 1 show that the walk stops at once.
    return static_cast<int>(seen.size()) < limit;
  });
  return seen;
}

TEST_F(FeedReaderTest, VisitingOrderSkipsTheRss10TableOfContents) {
  using V = std::vector<std::string>;
  // The rdf:li references sit inside items and are skipped with it; the upper-case ITEM is still
  // found through the lowered copy.
  EXPECT_EQ(V({"item:1", "item:2"}),
            visited("<rdf:RDF><channel><items><rdf:Seq>"
                    "<rdf:li resource=\"http://h/1\"/>"
                    "<rdf:li resource=\"http://h/2\"/>"
                    "</rdf:Seq></items></channel>"
                    "<item rdf:about=\"http://h/1\">1</item>"
                    "<ITEM rdf:about=\"http://h/2\">2</ITEM></rdf:RDF>"));
  // Entries first, then the items after the last entry.
  EXPECT_EQ(V({"entry:e1", "entry:e2", "item:i2"}),
            visited("<entry>e1</entry><item>i1</item><entry>e2</entry>"
                    "<item>i2</item>"));
  // Only the first items element is skipped, from where the entries ended.
  EXPECT_EQ(V({"item:a", "item:b"}),
            visited("<items><item>x</item></items><item>a</item>"
                    "<items>y</items><item>b</item>"));
  // The walk stops as soon as the visitor says so.
  EXPECT_EQ(V({"entry:e1"}), visited("<entry>e1</entry><item>i</item>", 1));
  // Without closing tags neither items nor item is found, so nothing is visited.
  EXPECT_EQ(V({}), visited("<items><item>unclosed"));
}

TEST_F(FeedReaderTest, VisitFeedItemsStartsAtTheGivenOffset) {
  std::string feed = "<item>a</item><item>b</item>";
  std::string lowered = lowerCopy(feed);
  std::vector<std::string> seen;
  // Starting at offset 1 puts the search past the first "<item", so only the second item is
  // visited.
  int end = visitFeedItems(lowered, 1, [&](TextSpan span, bool) {
    seen.push_back(feed.substr(span.start, span.end - span.start));
    return true;
  });
  EXPECT_EQ(std::vector<std::string>({"b"}), seen);
  // 21 is where b's content ends: the first item takes 14 characters, the second's opening tag 6
  // more, and b one; its closing tag is not counted.
  EXPECT_EQ(21, end);
}

}  // namespace
}  // namespace dodura
