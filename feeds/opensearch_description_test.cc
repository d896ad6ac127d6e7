/*
 * Checks how OpenSearch descriptions are parsed, how a page's link to one is found, how one is
 * read over HTTP from a loopback fixture site, and how the engine of the `opensearch` setting is
 * kept. The base fixture sets the language to "en" before each test and clears the engine
 * afterwards, so an engine loaded by one test cannot be seen by the next. OpenSearchReadingTest
 * adds a SiteFixture routed with the fixture engine's pages, and the tests count its requests to
 * prove what was fetched and how often.
 */
#include "feeds/opensearch_description.h"

#include <memory>
#include <string>

#include "config/settings.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/fixtures/opensearch_fixture.h"
#include "tests/fixtures/scoped_state.h"
#include "tests/fixtures/site_fixture.h"

namespace dodura {
namespace {

using fixtures::SiteAnswer;
using fixtures::SiteFixture;
using ::testing::HasSubstr;

// The base the fixture descriptions are built on, so expected templates can be derived from it.
constexpr char kBase[] = "http://engine.example";

class OpenSearchDescriptionTest : public ::testing::Test {
 protected:
  void SetUp() override { settings().setLanguage("en"); }
  // Clears the engine that a load may have stored, so the next test starts with none loaded.
  void TearDown() override { setOpenSearchEngine(nullptr); }

  ScopedSettings settings_;
};

TEST_F(OpenSearchDescriptionTest, ReadsTheOneOneNamespace) {
  OpenSearchDescription read;
  std::string refusal;
  bool is_description = false;
  ASSERT_TRUE(parseOpenSearchDescription(
      fixtures::openSearchDescription11(kBase), read, refusal, &is_description))
      << refusal;
  EXPECT_TRUE(is_description);
  // The "&" arrives decoded here; openSearchLabel later gives the same name escaped as "&amp;".
  EXPECT_EQ("Fixture & Search", read.shortName);
  EXPECT_EQ("Pages of the loopback fixture", read.description);
  EXPECT_EQ("http://engine.example/icon.png", read.image);
  EXPECT_EQ("UTF-8", read.inputEncoding);
  // The fixture has four Urls; index 2 is the Atom one, and its offsets are checked here.
  ASSERT_EQ(4u, read.urls.size());
  EXPECT_EQ("text/html", read.urls[0].type);
  EXPECT_EQ("application/atom+xml", read.urls[2].type);
  EXPECT_EQ(0, read.urls[2].indexOffset);
  EXPECT_EQ(1, read.urls[2].pageOffset);
  // RSS wins over the Atom Url before it; its template's own "type=" is
  // not taken for the Url's type.
  EXPECT_EQ("application/rss+xml", read.results.type);
  EXPECT_EQ(fixtures::openSearchRssTemplate(kBase),
            read.results.resultTemplate);
  EXPECT_EQ(1, read.results.pageOffset);
}

TEST_F(OpenSearchDescriptionTest, ReadsTheOneZeroNamespaceUnderAPrefix) {
  // The description's Shift_JIS text is converted as the feeds are.
  settings().setLanguage("ja");
  OpenSearchDescription read;
  std::string refusal;
  ASSERT_TRUE(parseOpenSearchDescription(
      fixtures::openSearchDescription10(kBase), read, refusal))
      << refusal;
  EXPECT_EQ("Atom Fixture", read.shortName);
  EXPECT_EQ("日本語の説明", read.description);
  EXPECT_EQ("Shift_JIS", read.inputEncoding);
  EXPECT_EQ("application/atom+xml", read.results.type);
  EXPECT_EQ(0, read.results.indexOffset);
  // A prefixed optional parameter such as {os:sort?} is kept in the template as written; it is
  // only dropped when a request URL is built.
  EXPECT_EQ(
      "http://engine.example/atom?q={searchTerms}&start={startIndex}&n={count}"
      "&sort={os:sort?}",
      read.results.resultTemplate);

  // The first 1.0 form: the template is the Url's text, its Format says
  // what it answers; without a ShortName the host names the engine.
  ASSERT_TRUE(parseOpenSearchDescription(
      "<OpenSearchDescription "
      "xmlns=\"http://a9.com/-/spec/opensearchdescription/1.0/\">"
      "<Url>\n http://old.example:8080/find?q={searchTerms}&amp;"
      "start={startIndex}\n</Url>"
      "<Format>http://a9.com/-/spec/opensearchrss/1.0/</Format>"
      "</OpenSearchDescription>",
      read, refusal))
      << refusal;
  // With no ShortName, the host and its port name the engine.
  EXPECT_EQ("old.example:8080", read.shortName);
  EXPECT_EQ("application/rss+xml", read.results.type);
  // The blanks and newlines around the Url text are trimmed, and "&amp;" is decoded to "&".
  EXPECT_EQ("http://old.example:8080/find?q={searchTerms}&start={startIndex}",
            read.results.resultTemplate);
  // InputEncoding defaults to UTF-8 when the description names none.
  EXPECT_EQ("UTF-8", read.inputEncoding);
}

// Every case must be refused. is_description starts as the opposite of the expected value, to
// prove that the parser writes it. shortName starts as "kept", to prove that a refusal leaves the
// output description alone.
TEST_F(OpenSearchDescriptionTest, RefusesWhatCannotBeSearched) {
  struct Case {
    const char* name;
    std::string text;
    bool is_description;
  };
  const std::string head =
      "<OpenSearchDescription xmlns=\"http://a9.com/-/spec/opensearch/1.1/\">"
      "<ShortName>S</ShortName>";
  // is_description is true only for a namespaced OpenSearchDescription root that cannot be used.
  // It is false for other documents, for a root without the namespace, and for text cut off
  // mid-tag.
  const Case cases[] = {
      {"html page", "<html><head><title>x</title></head></html>", false},
      {"a feed", "<rss version=\"2.0\"><channel></channel></rss>", false},
      {"no namespace",
       "<OpenSearchDescription><Url type=\"application/rss+xml\" "
       "template=\"http://h/?q={searchTerms}\"/></OpenSearchDescription>",
       false},
      {"html results only",
       head + "<Url type=\"text/html\" template=\"http://h/?q={searchTerms}\"/>"
              "</OpenSearchDescription>",
       true},
      {"script template",
       head + "<Url type=\"application/rss+xml\" "
              "template=\"javascript:alert('{searchTerms}')\"/>"
              "</OpenSearchDescription>",
       true},
      {"no search terms",
       head + "<Url type=\"application/atom+xml\" template=\"http://h/all\"/>"
              "</OpenSearchDescription>",
       true},
      {"not for results",
       head +
           "<Url type=\"application/rss+xml\" rel=\"self\" "
           "template=\"http://h/?q={searchTerms}\"/></OpenSearchDescription>",
       true},
      {"cut short", head + "<Url type=\"application/rss+xml\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenSearchDescription read;
    read.shortName = "kept";
    std::string refusal;
    bool is_description = !c.is_description;
    EXPECT_FALSE(
        parseOpenSearchDescription(c.text, read, refusal, &is_description));
    EXPECT_EQ(c.is_description, is_description);
    EXPECT_FALSE(refusal.empty());
    EXPECT_EQ("kept", read.shortName);
  }
}

TEST_F(OpenSearchDescriptionTest, PagesLinkToTheirDescription) {
  struct Case {
    std::string page;
    const char* link;
  };
  // The second case shows three things: a rel that lists "search" among other words is accepted, a
  // type with a charset parameter is accepted, and "&amp;" in the href is decoded.
  const Case cases[] = {
      {fixtures::openSearchLinkingPage("../os/d.xml"), "http://h/os/d.xml"},
      {"<link rel=\"alternate search\" href=\"/os.xml?a=1&amp;b=2\" "
       "type=\"application/opensearchdescription+xml; charset=utf-8\">",
       "http://h/os.xml?a=1&b=2"},
      {"<link rel=\"search\" type=\"application/opensearchdescription+xml\" "
       "href=\"https://other.example/d.xml\">",
       "https://other.example/d.xml"},
      // The type must say description, the rel search; a search link
      // without an href is passed over.
      {"<link rel=\"search\" type=\"text/html\" href=\"/a\">"
       "<link rel=\"searches\" type=\"application/opensearchdescription+xml\" "
       "href=\"/b\"><link rel=\"search\" "
       "type=\"application/opensearchdescription+xml\">",
       ""},
      {"<p>no links</p>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(c.link,
              openSearchDescriptionLink(c.page, "http://h/pages/engine.html"));
  }
}

class OpenSearchReadingTest : public OpenSearchDescriptionTest {
 protected:
  // An ASSERT in SetUp ends the test before any fixture route is used on a site that failed to
  // start.
  void SetUp() override {
    OpenSearchDescriptionTest::SetUp();
    ASSERT_TRUE(site_.ok());
    fixtures::routeOpenSearchEngine(site_);
  }

  SiteFixture site_;
};

TEST_F(OpenSearchReadingTest, FollowsAPageToItsDescription) {
  OpenSearchDescription read;
  // Redirected to /pages/engine.html, whose link is relative to it.
  OpenSearchRead outcome =
      readOpenSearchDescription(site_.url("/engine"), "TestAgent", read);
  ASSERT_TRUE(outcome.ok) << outcome.refusal;
  // address keeps what the caller gave; descriptionUrl is where the description was actually
  // found.
  EXPECT_EQ(site_.url("/engine"), read.address);
  EXPECT_EQ(site_.url("/os/description.xml"), read.descriptionUrl);
  EXPECT_EQ("Fixture & Search", read.shortName);
  EXPECT_EQ(fixtures::openSearchRssTemplate(site_.url("")),
            read.results.resultTemplate);
  // Exactly one fetch of the description, and it carries the given User-Agent.
  ASSERT_EQ(1u, site_.requestsFor("/os/description.xml").size());
  EXPECT_EQ("TestAgent",
            site_.requestsFor("/os/description.xml")[0].header("User-Agent"));

  // A description named directly is read as it is.
  outcome = readOpenSearchDescription(site_.url("/os/description10.xml"),
                                      "TestAgent", read);
  ASSERT_TRUE(outcome.ok) << outcome.refusal;
  EXPECT_EQ("Atom Fixture", read.shortName);
}

// An address that holds {searchTerms} is taken as the result template itself. It is named after
// its host and port, and no request is made.
TEST_F(OpenSearchReadingTest, TakesATemplateWithoutAFetch) {
  const std::string address =
      "http://searx.example:8888/search?q={searchTerms}&format=rss"
      "&pageno={startPage}";
  OpenSearchDescription read;
  OpenSearchRead outcome = readOpenSearchDescription(address, "A", read);
  ASSERT_TRUE(outcome.ok);
  EXPECT_EQ(address, read.address);
  EXPECT_EQ("searx.example:8888", read.shortName);
  EXPECT_EQ(address, read.results.resultTemplate);
  EXPECT_EQ(1, read.results.pageOffset);
  EXPECT_EQ("UTF-8", read.inputEncoding);
  EXPECT_TRUE(site_.requests().empty());
}

// Each case gives a text the refusal must contain and the status the error page must contain. The
// error page always ends that status with "<br>opensearch not available</h2>". A 502 is used where
// nothing answered with a status of its own.
TEST_F(OpenSearchReadingTest, RefusesWithAReason) {
  site_.answer("/nolink.html",
               {200, {{"Content-Type", "text/html"}}, "<p>nothing</p>"});
  site_.answer("/broken.html",
               {200,
                {{"Content-Type", "text/html"}},
                fixtures::openSearchLinkingPage("/missing.xml")});
  site_.answer("/htmlonly.xml",
               {200,
                {},
                "<OpenSearchDescription "
                "xmlns=\"http://a9.com/-/spec/opensearch/1.1/\"><Url "
                "type=\"text/html\" template=\"http://h/?q={searchTerms}\"/>"
                "</OpenSearchDescription>"});
  struct Case {
    std::string address;
    const char* refusal;     // in the refusal
    const char* error_page;  // in the search's error page
  };
  const Case cases[] = {
      {"ftp://h/os.xml", "http or https", "502 Bad Gateway ="},
      {"", "http or https", "502 Bad Gateway ="},
      {site_.url("/missing.xml"), "(404 Not Found)", "404 Not Found"},
      {site_.url("/nolink.html"), "No OpenSearch description was found",
       "502 Bad Gateway ="},
      {site_.url("/broken.html"), "/missing.xml, which could not be read",
       "404 Not Found"},
      {site_.url("/htmlonly.xml"), "no RSS or Atom results",
       "502 Bad Gateway ="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    OpenSearchDescription read;
    read.shortName = "kept";
    OpenSearchRead outcome = readOpenSearchDescription(c.address, "A", read);
    EXPECT_FALSE(outcome.ok);
    EXPECT_THAT(outcome.refusal, HasSubstr(c.refusal));
    EXPECT_THAT(outcome.errorPage,
                HasSubstr(std::string(c.error_page) +
                          "<br>opensearch not available</h2>"));
    // A failed read leaves the caller's description untouched.
    EXPECT_EQ("kept", read.shortName);
  }
}

// The engine is read once for its setting, again when the setting changes,
// and tried again after a refusal.
TEST_F(OpenSearchReadingTest, KeepsTheEngineOfTheSetting) {
  OpenSearchRead outcome;
  // With no engine set, nothing is loaded and no error page is made; the label falls back to
  // "OpenSearch".
  EXPECT_EQ(nullptr, loadOpenSearchEngine("A", &outcome));
  EXPECT_TRUE(outcome.errorPage.empty());  // none set
  EXPECT_EQ("OpenSearch", openSearchLabel());

  settings().setOpenSearch(site_.url("/os/description.xml"));
  std::shared_ptr<const OpenSearchDescription> engine =
      loadOpenSearchEngine("A", &outcome);
  ASSERT_NE(nullptr, engine);
  // The second load returns the same shared object without fetching again, as the request count of
  // 1 shows.
  EXPECT_EQ(engine, loadOpenSearchEngine("A", &outcome));
  EXPECT_EQ(engine, openSearchEngine());
  EXPECT_EQ(1u, site_.requestsFor("/os/description.xml").size());
  EXPECT_EQ("Fixture &amp; Search", openSearchLabel());

  settings().setOpenSearch(site_.url("/os/description10.xml"));
  // Changing the setting drops the loaded engine at once, before any new load.
  EXPECT_EQ(nullptr, openSearchEngine());
  EXPECT_EQ("OpenSearch", openSearchLabel());
  ASSERT_NE(nullptr, loadOpenSearchEngine("A", &outcome));
  EXPECT_EQ("Atom Fixture", openSearchLabel());

  settings().setOpenSearch(site_.url("/later.xml"));
  // A refusal is not kept: once the path answers, the next load succeeds.
  EXPECT_EQ(nullptr, loadOpenSearchEngine("A", &outcome));
  EXPECT_THAT(outcome.errorPage, HasSubstr("404 Not Found"));
  site_.answer("/later.xml",
               {200, {}, fixtures::openSearchDescription11(site_.url(""))});
  EXPECT_NE(nullptr, loadOpenSearchEngine("A", &outcome));
}

}  // namespace
}  // namespace dodura
