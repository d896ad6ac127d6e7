/*
 * Tests the Google SOAP search. googleSoapRequest is checked against a table of settings, and
 * readGoogleSoapReply against a reply held in memory. The GoogleApiTest fixture runs each test in
 * a temporary folder with the real message file. It points DODURA_GOOGLE_SOAP_URL at a SoapFixture
 * whose mode picks a normal, hostile, faulting or silent answer, and its run helper calls
 * parseGoogleApi with short time-outs. The tests read back the parts the fixture received, the
 * rows, the failure page, standard error and the eventLog and errorLog files.
 */
#include "search/google_api.h"

#include <climits>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config/logs.h"
#include "config/messages.h"
#include "config/settings.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/files.h"
#include "platform/scoped_temp_dir.h"
#include "server/http_types.h"
#include "tests/fixtures/scoped_state.h"
#include "tests/fixtures/site_fixture.h"
#include "tests/fixtures/soap_fixture.h"

namespace dodura {
namespace {

using fixtures::SoapFixture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Reads a log file that the calls wrote into the test's current folder.
std::string readFile(const std::string& name) {
  std::string text;
  readWholeFile(name, &text);
  return text;
}

TEST(GoogleSoapRequestTest, PartsFromTheSettings) {
  ScopedSettings restored;
  struct Case {
    const char* key;
    int page;
    const char* web;
    int perpage;
    const char* language;
    const char* locale;
    const char* q;
    int start;
    int max_results;
    const char* lr;
    const char* restrict;
  };
  // Each case can be traced by hand. "a+b", page 3 and perpage 10 give q "a b" and start
  // 10*(3-1)=20. A language or locale outside the six lists, such as "ko" or "uk", restricts
  // nothing. "lang" never sets restrict, whatever the locale. Page INT_MIN gives a start far below
  // 0, which is clamped to 0.
  const Case cases[] = {
      {"a+b", 3, "all", 10, "en", "us", "a b", 20, 10, "", ""},
      {"a", 1, "lang", 10, "en", "jp", "a", 0, 10, "lang_en", ""},
      {"a", 1, "lang", 10, "ja", "jp", "a", 0, 10, "lang_ja", ""},
      {"a", 1, "lang", 10, "ko", "jp", "a", 0, 10, "", ""},
      {"a", 1, "locale", 10, "en", "jp", "a", 0, 10, "", "countryJP"},
      {"a", 1, "locale", 10, "en", "it", "a", 0, 10, "", "countryIT"},
      {"a", 1, "locale", 10, "en", "uk", "a", 0, 10, "", ""},
      // Below 1, perpage counts as 6.
      {"a", 2, "all", 0, "en", "us", "a", 6, 6, "", ""},
      {"%E3%81%82+%22x%22", 1, "all", 6, "en", "us", "\xE3\x81\x82 \"x\"", 0, 6,
       "", ""},
      // The start is an int on the wire: a huge page sends the largest one,
      // page 0 (no page given) the first result.
      {"a", INT_MAX, "all", 100, "en", "us", "a", INT_MAX, 100, "", ""},
      {"a", 0, "all", 10, "en", "us", "a", 0, 10, "", ""},
      {"a", INT_MIN, "all", 10, "en", "us", "a", 0, 10, "", ""},
  };
  // SCOPED_TRACE names a failing case by its inputs.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " page " + std::to_string(c.page) +
                 " web " + c.web + " perpage " + std::to_string(c.perpage) +
                 " " + c.language + "/" + c.locale);
    // All four settings are set for every case, so no case depends on the one before it.
    settings().setGoogle("gkey");
    settings().setPerpage(c.perpage);
    settings().setLanguage(c.language);
    settings().setLocale(c.locale);
    GoogleSoapRequest request = googleSoapRequest(c.key, c.page, c.web);
    EXPECT_EQ(request.key, "gkey");
    EXPECT_EQ(request.q, c.q);
    EXPECT_EQ(request.start, c.start);
    EXPECT_EQ(request.maxResults, c.max_results);
    EXPECT_EQ(request.lr, c.lr);
    EXPECT_EQ(request.restrict, c.restrict);
  }
}

// The reply as the service sent it, read from memory: the same rows as over
// the socket, and a fault the same failure page.
TEST(ReadGoogleSoapReplyTest, ReadsAReplyHeldInMemory) {
  ScopedSettings restored;
  // Perpage 10 matches the ten rows, so the number of elements sent is the only cap.
  settings().setPerpage(10);
  // One element with an empty summary, so the snippet "s" is used. The title's references decode
  // to "<b>Alpha</b> & <i>", and only the bold tags survive escaping.
  const std::string envelope =
      "<?xml version='1.0' encoding='UTF-8'?>\n"
      "<SOAP-ENV:Envelope "
      "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsi=\"http://www.w3.org/1999/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/1999/XMLSchema\"><SOAP-ENV:Body>"
      "<ns1:doGoogleSearchResponse xmlns:ns1=\"urn:GoogleSearch\">"
      "<return xsi:type=\"ns1:GoogleSearchResult\">"
      "<estimatedTotalResultsCount xsi:type=\"xsd:int\">42"
      "</estimatedTotalResultsCount>"
      "<resultElements "
      "xmlns:ns3=\"http://schemas.xmlsoap.org/soap/encoding/\" "
      "xsi:type=\"ns3:Array\" ns3:arrayType=\"ns1:ResultElement[1]\">"
      "<item xsi:type=\"ns1:ResultElement\">"
      "<URL xsi:type=\"xsd:string\">http://alpha.example/</URL>"
      "<snippet xsi:type=\"xsd:string\">s</snippet>"
      "<summary xsi:type=\"xsd:string\"></summary>"
      "<title xsi:type=\"xsd:string\">&lt;b&gt;Alpha&lt;/b&gt; &amp; "
      "&lt;i&gt;</title></item></resultElements></return>"
      "</ns1:doGoogleSearchResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>\n";
  // The same envelope with and without the HTTP status line and headers; both must read alike.
  for (const std::string& reply :
       {"HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n"
        "Content-Length: " +
            std::to_string(envelope.size()) + "\r\n\r\n" + envelope,
        envelope}) {
    SearchResults results;
    results.rows.resize(10);
    ASSERT_TRUE(readGoogleSoapReply(reply, results, "a+b", 1, "all", "off"));
    EXPECT_EQ(results.totalCount, 42);
    EXPECT_TRUE(results.rows[0].used);
    EXPECT_EQ(results.rows[0].url, "http://alpha.example/");
    EXPECT_EQ(results.rows[0].title, "<b>Alpha</b> &amp; &lt;i&gt;");
    EXPECT_EQ(results.rows[0].summary, "s");
    // Only one element came, so the second row stays unused.
    EXPECT_FALSE(results.rows[1].used);
  }

  // A 500 reply carrying a SOAP fault: the fault string's "<key>" comes back escaped on the page.
  SearchResults results;
  results.rows.resize(10);
  EXPECT_FALSE(readGoogleSoapReply(
      "HTTP/1.1 500 Internal Server Error\r\n\r\n<SOAP-ENV:Envelope "
      "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode>"
      "<faultstring>Invalid &lt;key&gt;</faultstring></SOAP-ENV:Fault>"
      "</SOAP-ENV:Body></SOAP-ENV:Envelope>",
      results, "a", 1, "all", "off"));
  EXPECT_THAT(results.failurePage,
              HasSubstr("[SOAP-ENV:Server | Invalid &lt;key&gt;]"));
}

// Every test runs in a temporary program folder (logs on, the real message
// file) with the SOAP endpoint at the fixture.
class GoogleApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(soap_.ok());
    // The installed message file goes into the temporary folder, so message(24) below is the real
    // text.
    std::filesystem::copy_file(
        std::string(DODURA_SOURCE_DIR) + "/install/message.properties",
        "message.properties");
    // These settings give the expected parts: start 20 on page 3, lang_en for "lang" and countryJP
    // for "locale".
    settings().setGoogle("gkey");
    settings().setPerpage(10);
    settings().setLanguage("en");
    settings().setLocale("jp");
    setMessageTable();
    setDebugSwitchesForTest(true, false);
  }

  // Undoes SetUp so later tests see neither the switches nor the copied message file. The table is
  // reloaded after the file is removed.
  void TearDown() override {
    setDebugSwitchesForTest(false, false);
    std::filesystem::remove("message.properties");
    setMessageTable();
  }

  // One call with rows sized as the servlet sizes them; short limits so that
  // a silent service ends a test quickly.
  bool run(SearchResults& results, const char* key = "a+b", int page = 1,
           const char* web = "all", const char* highlight = "off") {
    // Rows are sized to the effective perpage, as the servlet sizes them.
    results.rows.resize(settings().effectivePerpage());
    // A silent service then ends a call after about 2+2+1 seconds, and never after more than 2+3.
    GoogleSoapLimits limits;
    limits.connectSeconds = 2;
    limits.sendSeconds = 2;
    limits.receiveSeconds = 1;
    limits.transferSeconds = 3;
    return parseGoogleApi(results, key, page, web, "Mozilla/5.0", highlight,
                          limits);
  }

  // Members are built in this order because endpoint_ needs soap_ to exist for its URL. endpoint_
  // is destroyed first, restoring the variable before the fixture stops.
  ScopedTempDir dir_;
  ScopedSettings settings_;
  SoapFixture soap_;
  ScopedEnvVar endpoint_{"DODURA_GOOGLE_SOAP_URL", soap_.url().c_str()};
};

TEST_F(GoogleApiTest, SendsOneRpcEncodedCallWithTheParts) {
  SearchResults results;
  // Percent-escaped "café <b>", page 3 and web "lang" give start 10*(3-1)=20 and lr lang_en.
  ASSERT_TRUE(run(results, "caf%C3%A9+%3Cb%3E", 3, "lang"));
  ASSERT_EQ(soap_.requests().size(), 1u);
  const fixtures::SoapRequest request = soap_.lastRequest();
  // The SOAPAction header arrives quoted.
  EXPECT_EQ(request.soap_action, "\"urn:GoogleSearchAction\"");
  EXPECT_THAT(request.content_type, HasSubstr("text/xml"));
  EXPECT_THAT(request.body, HasSubstr("\"urn:GoogleSearch\""));
  EXPECT_THAT(request.body, HasSubstr(":doGoogleSearch"));
  // The parts come in the order the generated call sends them.
  EXPECT_THAT(request.fieldNames(),
              ElementsAre("key", "q", "start", "maxResults", "filter",
                          "restrict", "safeSearch", "lr", "ie", "oe"));
  struct Part {
    const char* name;
    const char* value;
    const char* type;
  };
  // Value and xsi type for each part; filter and safeSearch are the call's fixed booleans.
  const Part parts[] = {
      {"key", "gkey", "xsd:string"},
      {"q", "caf\xC3\xA9 <b>", "xsd:string"},
      {"start", "20", "xsd:int"},
      {"maxResults", "10", "xsd:int"},
      {"filter", "true", "xsd:boolean"},
      {"restrict", "", "xsd:string"},
      {"safeSearch", "false", "xsd:boolean"},
      {"lr", "lang_en", "xsd:string"},
      {"ie", "UTF-8", "xsd:string"},
      {"oe", "UTF-8", "xsd:string"},
  };
  for (const Part& part : parts) {
    SCOPED_TRACE(part.name);
    EXPECT_EQ(request.field(part.name), part.value);
    EXPECT_EQ(request.fieldType(part.name), part.type);
  }
  // UTF-8 goes out as it is, not as character references, and the values
  // stand in place: a plain tree without multi-reference ids.
  EXPECT_THAT(request.body, HasSubstr("caf\xC3\xA9 &lt;b&gt;"));
  // No href or id attributes means the request was sent as a plain tree.
  EXPECT_THAT(request.body, Not(HasSubstr("href=")));
  EXPECT_THAT(request.body, Not(HasSubstr(" id=")));
  // The event log line holds the start, the two encodings, lr and an empty restrict.
  EXPECT_THAT(readFile("eventLog"),
              HasSubstr(": parseGoogleApi: 20|UTF-8|UTF-8|lang_en|\n"));

  // With web "locale", only restrict is set, from locale jp.
  ASSERT_TRUE(run(results, "a", 1, "locale"));
  EXPECT_EQ(soap_.lastRequest().field("restrict"), "countryJP");
  EXPECT_EQ(soap_.lastRequest().field("lr"), "");
}

TEST_F(GoogleApiTest, ReadsTheCountAndTheRows) {
  SearchResults results;
  results.rows.resize(10);
  results.rows[5].used = true;  // left over: cleared by the call
  ASSERT_TRUE(run(results, "a", 1));
  // The fixture's estimate in its normal mode.
  EXPECT_EQ(results.totalCount, 2930000);
  EXPECT_EQ(results.failurePage, "");
  struct Row {
    const char* url;
    const char* title;
    const char* summary;
  };
  const Row expected[] = {
      {"http://alpha.example/", "<b>Alpha</b> result", "Alpha summary"},
      // An empty summary shows the snippet.
      {"http://beta.example/page?x=1&y=2", "Beta", "<b>Beta</b> snippet"},
      // A character reference and UTF-8 bytes both arrive as UTF-8.
      {"http://japan.example/", "\xE6\x97\xA5\xE6\x9C\xAC Japan",
       "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE8\xA6\x81\xE7\xB4"
       "\x84"},
  };
  // Rows past the three the fixture sends stay unused. No row gets a permalink, date or feed URL,
  // because this search never sets them.
  ASSERT_EQ(results.rows.size(), 10u);
  for (size_t i = 0; i < results.rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const ResultRow& row = results.rows[i];
    if (i >= std::size(expected)) {
      EXPECT_FALSE(row.used);
      continue;
    }
    EXPECT_TRUE(row.used);
    EXPECT_EQ(row.url, expected[i].url);
    EXPECT_EQ(row.title, expected[i].title);
    EXPECT_EQ(row.summary, expected[i].summary);
    EXPECT_EQ(row.permalink, "");
    EXPECT_EQ(row.date, "");
    EXPECT_EQ(row.feedUrl, "");
  }
  // Page 1 shows the pager from 1 to 10.
  EXPECT_THAT(results.pageNumbers, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10));

  // No more rows than perpage, whatever the service sends.
  settings().setPerpage(2);
  SearchResults two;
  ASSERT_TRUE(run(two, "a", 8));
  ASSERT_EQ(two.rows.size(), 2u);
  EXPECT_TRUE(two.rows[1].used);
  EXPECT_EQ(two.rows[1].url, "http://beta.example/page?x=1&y=2");
  EXPECT_THAT(two.pageNumbers, ElementsAre(4, 5, 6, 7, 8, 9, 10, 11, 12, 13));
}

TEST_F(GoogleApiTest, HighlightMarksTheWordsInTitlesAndSummaries) {
  SearchResults results;
  ASSERT_TRUE(run(results, "alpha", 1, "all", "on"));
  // The matched word is wrapped in a span inside the service's own bold tags. "Beta" holds no
  // search word and stays as it was.
  EXPECT_THAT(results.rows[0].title, HasSubstr("\">Alpha</span></b> result"));
  EXPECT_THAT(results.rows[0].summary, HasSubstr("\">Alpha</span> summary"));
  EXPECT_EQ(results.rows[1].title, "Beta");
}

TEST_F(GoogleApiTest, HostileTextsStayText) {
  // kHostile sends script, tags and quotes in titles, summaries and URLs.
  soap_.setMode(SoapFixture::Mode::kHostile);
  SearchResults results;
  ASSERT_TRUE(run(results));
  ASSERT_TRUE(results.rows[2].used);
  // Everything but <b> and </b> is escaped, while quotes stay as they are in element text.
  EXPECT_EQ(results.rows[0].title,
            "&lt;script&gt;document.title='PWNED'&lt;/script&gt;<b>Bold</b>");
  EXPECT_EQ(results.rows[0].summary,
            "\"quoted\" 'single' &lt;img src=x "
            "onerror=\"document.title='PWNED'\"&gt;");
  EXPECT_EQ(results.rows[1].summary,
            "&lt;/textarea&gt;<b>kept</b>&lt;i&gt;not&lt;/i&gt;");
  EXPECT_EQ(results.rows[2].title, "it's &amp; \"it\"");
  EXPECT_EQ(results.rows[2].summary, "");
  // URLs are kept as sent; the result page decides how to place them.
  EXPECT_EQ(results.rows[0].url,
            "http://evil.example/a\"onmouseover=\"document.title='PWNED'");
  EXPECT_EQ(results.rows[1].url, "javascript:document.title='PWNED'");
}

TEST_F(GoogleApiTest, FaultGivesTheErrorPageAndTheLogLines) {
  soap_.setMode(SoapFixture::Mode::kFault);
  SearchResults results;
  ::testing::internal::CaptureStderr();
  // Page 2 shows up in the error log line as "|2|".
  EXPECT_FALSE(run(results, "a+b", 2));
  const std::string printed = ::testing::internal::GetCapturedStderr();
  // The page gets the code and the escaped string in brackets, then message 24.
  EXPECT_EQ(results.failurePage,
            makeErrorPage("500",
                          "<br>[SOAP-ENV:Server | Exception from service "
                          "object: &lt;script&gt;alert(&quot;x&quot;)&lt;/"
                          "script&gt; &amp; more]<br>" +
                              message(24)));
  EXPECT_THAT(message(24), HasSubstr("Google API key"));
  // The count is reset at the start of the call and never set on a fault.
  EXPECT_EQ(results.totalCount, 0);
  // gSOAP's own report, then the two lines of the error log.
  EXPECT_THAT(printed, HasSubstr("<script>alert(\"x\")</script> & more"));
  const std::string errors = readFile("errorLog");
  EXPECT_THAT(errors,
              HasSubstr(": parseGoogleApi: doGoogleSearch a+b|2|SOAP-ENV:"
                        "Server|Exception from service object: <script>alert("
                        "\"x\")</script> & more\n"));
  EXPECT_THAT(errors, HasSubstr("GoogleSearchFault: Daily limit exceeded"));
}

TEST_F(GoogleApiTest, EmptyKeyIsSentAndTheServiceRefusesIt) {
  // An empty key is not checked before the call, so the service's fault fills the page.
  settings().setGoogle("");
  SearchResults results;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(run(results));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(soap_.lastRequest().field("key"), "");
  EXPECT_THAT(results.failurePage,
              HasSubstr("<h2>500 Internal Server Error<br>[SOAP-ENV:Server | "
                        "Exception from service object: Invalid authorization "
                        "key: ]<br>" +
                        message(24) + "</h2>"));
}

// A detail longer than a log line is cut to 999 characters.
TEST_F(GoogleApiTest, LongFaultDetailIsCut) {
  // A raw site answers the endpoint path with a 500 and a fault whose detail is 5000 characters
  // long.
  fixtures::SiteFixture site;
  ASSERT_TRUE(site.ok());
  const std::string detail(5000, 'd');
  const std::string fault =
      "<?xml version='1.0' encoding='UTF-8'?>\n<SOAP-ENV:Envelope "
      "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode>"
      "<faultstring>bad</faultstring><detail>" +
      detail + "</detail></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  site.answerRaw("/search/beta2",
                 {"HTTP/1.1 500 Internal Server Error\r\nContent-Type: "
                  "text/xml\r\nContent-Length: " +
                  std::to_string(fault.size()) + "\r\n\r\n" + fault});
  // This inner variable points the endpoint at the site for this test and restores the fixture's
  // URL when it goes out of scope.
  ScopedEnvVar endpoint("DODURA_GOOGLE_SOAP_URL", site.rawUrl("").c_str());
  SearchResults results;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(run(results));
  ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(results.failurePage, HasSubstr("[SOAP-ENV:Client | bad]"));
  const std::string errors = readFile("errorLog");
  // Exactly 999 of the characters reach the log, followed by the line's end.
  EXPECT_THAT(errors, HasSubstr(std::string(999, 'd') + "\n"));
  EXPECT_THAT(errors, Not(HasSubstr(std::string(1000, 'd'))));
}

// Whatever keeps the answer from coming is a fault with the error page: a
// service that never answers (within the time-outs), a refused connection,
// an answer that is not SOAP.
TEST_F(GoogleApiTest, NoAnswerIsAFault) {
  fixtures::SiteFixture site;
  ASSERT_TRUE(site.ok());
  // A 200 answer that is HTML, not an envelope.
  site.answerRaw("/search/beta2",
                 {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                  "Content-Length: 21\r\n\r\n<html>not soap</html>"});
  // A port nobody listens on, giving a refused connection.
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(fixtures::closedPort());
  struct Case {
    const char* name;
    std::string endpoint;
  };
  // kHang makes the SOAP fixture take the request but never answer.
  soap_.setMode(SoapFixture::Mode::kHang);
  const Case cases[] = {
      {"silent", soap_.url()},
      {"refused", refused},
      {"html", site.rawUrl("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnvVar endpoint("DODURA_GOOGLE_SOAP_URL", c.endpoint.c_str());
    SearchResults results;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(run(results));
    // Each failure also leaves gSOAP's report on standard error.
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
    EXPECT_THAT(results.failurePage,
                HasSubstr("<h2>500 Internal Server Error<br>["));
    EXPECT_THAT(results.failurePage, HasSubstr("]<br>" + message(24)));
    EXPECT_THAT(readFile("errorLog"),
                HasSubstr(": parseGoogleApi: doGoogleSearch a+b|1|"));
  }
  // Only the silent case reaches the SOAP fixture, so it has recorded one request.
  EXPECT_EQ(soap_.requests().size(), 1u);
}

// Each call has its own SOAP context and rows (run under TSan too).
TEST_F(GoogleApiTest, ConcurrentSearchesKeepToThemselves) {
  std::vector<SearchResults> results(4);
  std::vector<int> found(results.size());  // not vector<bool>: one word each
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    // Each thread gets its own i by value and writes only its own slots of results and found.
    threads.emplace_back([&, i] { found[i] = run(results[i], "a", 1); });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(found[i]);
    EXPECT_EQ(results[i].totalCount, 2930000);
    EXPECT_EQ(results[i].rows[2].url, "http://japan.example/");
  }
  // Four separate calls arrived, one per thread.
  EXPECT_EQ(soap_.requests().size(), results.size());
}

TEST_F(GoogleApiTest, HugePageSendsTheLargestStart) {
  SearchResults results;
  // Perpage 10 and page INT_MAX send the clamped start, INT_MAX.
  ASSERT_TRUE(run(results, "a", INT_MAX));
  EXPECT_EQ(soap_.lastRequest().field("start"), std::to_string(INT_MAX));
  // The pager is expected to begin four pages below the requested one.
  EXPECT_EQ(results.pageNumbers[0], INT_MAX - 4);
}

}  // namespace
}  // namespace dodura
