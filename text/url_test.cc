/*
 * Table tests for the URL helpers: each case runs one function, or a round trip through several,
 * and compares the result with the expected string. The tables double as worked examples of edge
 * cases: escapes decoded in a fixed order, searches that ignore parameter boundaries, URLs
 * returned unchanged when they cannot be combined. The last test turns debug writing on, captures
 * stdout and switches it off again before checking that nothing more is written.
 */
#include "text/url.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <tuple>
#include <vector>

#include "config/logs.h"

namespace dodura {
namespace {

// Blanks are escaped in the path, the query and the fragment alike, since curl would turn one in a
// query into "+" and leave one in a fragment raw.
TEST(EscapeBlanksAndHighBytesTest, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://h/a b?q=c d#e f", "http://h/a%20b?q=c%20d#e%20f"},
      {"http://h/\xE3\x81\x82", "http://h/%E3%81%82"},
      // Everything else stays, escapes and reserved bytes included.
      {"http://h/a%20b?x=\"<>'", "http://h/a%20b?x=\"<>'"},
      {"", ""},
  };
  for (const auto& [url, escaped] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(escapeBlanksAndHighBytes(url), escaped);
  }
}

// A name only matches right after "?" or "&", so "ey" finds nothing inside "key=", and "Key" fails
// because the search is case-sensitive.
TEST(GetParameterTest, Table) {
  // query, name, mode, value
  const std::vector<std::tuple<std::string, std::string, int, std::string>>
      cases = {
          {"?q=a&url=http%3A%2F%2Fh%2F%3Fa%3D1", "url", 1,
           "http%3A%2F%2Fh%2F%3Fa%3D1"},
          {"/SearchServlet?key=abc&engine=yahoo", "key", 1, "abc"},
          {"/SearchServlet?key=abc&engine=yahoo", "engine", 1, "yahoo"},
          {"/SearchServlet?key=abc&engine=yahoo", "ey", 1, ""},
          {"/SearchServlet?key=abc&engine=yahoo", "Key", 1, ""},
          {"/SearchServlet", "key", 1, ""},
          {"?key=&engine=yahoo", "key", 1, ""},
          // Mode 2 runs to the end, further parameters included.
          {"?engine=google&url=http://h/?a=1&b=2", "url", 2,
           "http://h/?a=1&b=2"},
          {"?engine=google&url=http://h/?a=1&b=2", "url", 1, "http://h/?a=1"},
          // The "?" form wins wherever it stands.
          {"/S?x=1&key=first?key=second", "key", 1, "second"},
          // No respect for parameter boundaries: a name inside another value
          // is found there.
          {"/P?engine=g&url=http://h/?x=1&page=3", "page", 1, "3"},
          {"/P?engine=g&url=http://h/?x=1%123page=3", "page", 1, ""},
      };
  for (const auto& [query, name, mode, value] : cases) {
    SCOPED_TRACE(testing::Message() << "query=\"" << query << "\" name=" << name
                                    << " mode=" << mode);
    EXPECT_EQ(getParameter(query, name, mode), value);
  }
}

// The order of the decodes matters. In "%2521", "%21" is decoded before "%25", so the "%21" that
// appears later stays. In "%252F", "%2F" is decoded after "%25" and so becomes "/". A lone "%" or
// a cut-off "%2" is no escape.
TEST(UrlDecodeTest, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http%3A%2F%2Fh%2F%3Fa%3D1", "http://h/?a=1"},
      {"%41%e3%81%82+%20", "%41%e3%81%82+ "},
      // "%25" goes sixth: an escaped escape of a later character is decoded
      // twice, one of an earlier character once.
      {"%252F", "/"},
      {"%252f", "/"},
      {"%2521", "%21"},
      {"%2525", "%25"},
      {"%%2F", "%/"},
      {"%2", "%2"},
      {"%30%7a%0A%7F%80%FF", "%30%7a%0A%7F%80%FF"},
      {"a+b", "a+b"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    std::string value = text;
    urlDecode(value);
    EXPECT_EQ(value, expected);
  }
}

// Covers every printable ASCII byte from 0x20 to 0x7E, in upper- and lower-case hex: exactly the
// bytes that are neither digits nor letters must decode to themselves.
TEST(UrlDecodeTest, EveryPrintableNonAlphanumericInBothCases) {
  for (int c = 0x20; c < 0x7F; ++c) {
    char upper[4];
    char lower[4];
    // "%%" prints a literal percent sign, so each buffer holds three characters and the
    // terminating null byte.
    std::snprintf(upper, sizeof upper, "%%%02X", c);
    std::snprintf(lower, sizeof lower, "%%%02x", c);
    SCOPED_TRACE(upper);
    const bool decoded = !std::isalnum(c);
    std::string a = upper;
    urlDecode(a);
    EXPECT_EQ(a, decoded ? std::string(1, static_cast<char>(c)) : upper);
    std::string b = lower;
    urlDecode(b);
    EXPECT_EQ(b, decoded ? std::string(1, static_cast<char>(c)) : lower);
  }
}

// In the first case both "&" are escaped before the first "url=" is replaced. unescapeLink undoes
// the two steps in the opposite order, so each case must come back unchanged.
TEST(EscapeLinkTest, RoundTripTable) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://h/?url=1&url=2", "http://h/?%75%72%6C%3D1%123url=2"},
      {"http://h/?a=1&b=2&c=3", "http://h/?a=1%123b=2%123c=3"},
      {"http://h/", "http://h/"},
      {"", ""},
  };
  for (const auto& [url, escaped] : cases) {
    SCOPED_TRACE(url);
    std::string value = url;
    escapeLink(value);
    EXPECT_EQ(value, escaped);
    EXPECT_EQ(escapeLinkCopy(url), escaped);
    unescapeLink(value);
    EXPECT_EQ(value, url);
  }
}

// The inner "&page=2" becomes "%123page=2", so only the outer "&page=1" is found. The inner "url="
// is escaped too, so the first "&url=" is the outer one, and mode 2 takes all of the escaped inner
// URL.
TEST(EscapeLinkTest, EscapedUrlKeepsItsParametersToItself) {
  // Only "&" and the first "url=" are escaped: a "?page=" inside would still
  // be found.
  const std::string inner = "http://h/x?a=9&page=2&url=x";
  const std::string query =
      "/ProxyServlet?engine=g&page=1&url=" + escapeLinkCopy(inner);
  EXPECT_EQ(getParameter(query, "page", 1), "1");
  std::string url = getParameter(query, "url", 2);
  unescapeLink(url);
  EXPECT_EQ(url, inner);
}

TEST(AbsolutePathTest, Table) {
  // A 300-byte directory shows there is no length limit: the expected result drops "a.html", six
  // bytes, and appends "b.html".
  const std::string deep = "http://h/" + std::string(300, 'd') + "/a.html";
  // url, base, result
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"../b.html", "http://h/dir/a.html", "http://h/b.html"},
      {"img.gif", "http://h", "http://h/img.gif"},
      {"img.gif", "http://h/dir/", "http://h/dir/img.gif"},
      {"/p?q=1", "http://h/dir/a.html", "http://h/p?q=1"},
      {"./../../x", "http://h/dir/a.html", "http://h/x"},
      {"?a=1", "http://h/dir/a.html?z", "http://h/dir/a.html?a=1"},
      {"#top", "http://h/dir/a.html#x", "http://h/dir/a.html#top"},
      {"//cdn.example/x.js", "https://h/", "https://cdn.example/x.js"},
      {"b.html", "http://h?x", "http://h/b.html"},
      {"b.html", "http://H:8080/Dir/a", "http://H:8080/Dir/b.html"},
      {"b.html", "feed://h/d/a.xml", "feed://h/d/b.html"},
      // Escapes stay as they are; blanks and high bytes come back escaped.
      {"b%20c%2F.html", "http://h/d/", "http://h/d/b%20c%2F.html"},
      {"a b.html", "http://h/d/", "http://h/d/a%20b.html"},
      {"\xE3\x81\x82.html", "http://h/d/", "http://h/d/%E3%81%82.html"},
      {"b.html?q=a b#c d", "http://h/d/", "http://h/d/b.html?q=a%20b#c%20d"},
      {"#\xE3", "http://h/a b/\xE3.html", "http://h/a%20b/%E3.html#%E3"},
      {"#%E3x%2F", "http://h/a.html#old", "http://h/a.html#%E3x%2F"},
      {"#", "http://h/a.html#old", "http://h/a.html#"},
      {"c.html", "http://h/a b/x.html", "http://h/a%20b/c.html"},
      // No length limit on the result.
      {"b.html", deep, deep.substr(0, deep.size() - 6) + "b.html"},
      // Returned as given.
      {"http://x/y", "http://h/", "http://x/y"},
      {"go?to=http://x/", "http://h/", "go?to=http://x/"},
      {"", "http://h/", ""},
      {"javascript:void(0)", "http://h/", "javascript:void(0)"},
      {"mailto:a@b", "http://h/", "mailto:a@b"},
      {"C:/x", "http://h/", "C:/x"},
      {"a\tb", "http://h/", "a\tb"},
      {"#a\nb", "http://h/", "#a\nb"},
      {std::string("b\0c", 3), "http://h/", std::string("b\0c", 3)},
      {"b.html", std::string("http://h/\0x", 11), "b.html"},
      {"b.html", "not a url", "b.html"},
      {"b.html", "", "b.html"},
  };
  for (const auto& [url, base, expected] : cases) {
    SCOPED_TRACE(testing::Message()
                 << "url=\"" << url << "\" base=\"" << base << "\"");
    EXPECT_EQ(absolutePath(url, base), expected);
  }
}

// The host runs from "://" to the next "/", so a "?" before any slash ends up in the host
// ("h?x="), and an empty scheme still counts.
TEST(HostAndFileTest, Table) {
  // url, host, file
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"http://h:8080/p", "h:8080", "/p"},
      {"https://h/a/b?c=/d", "h", "/a/b?c=/d"},
      {"http://h", "h", ""},
      {"http://h/", "h", "/"},
      {"h/p", "", ""},
      {"", "", ""},
      {"://x/y", "x", "/y"},
      {"http://h?x=/y", "h?x=", "/y"},
  };
  for (const auto& [url, host, file] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(hostOf(url), host);
    EXPECT_EQ(fileOf(url), file);
  }
}

TEST(UrlDebugLinesTest, WrittenWhileDebugWritingIsOn) {
  setDebugSwitchesForTest(true, false);
  testing::internal::CaptureStdout();
  getParameter("?engine=yahoo", "engine", 1);
  getParameter("?engine=yahoo", "key", 1);
  absolutePath("b.html", "http://h/a/");
  hostOf("http://h/p");
  fileOf("http://h/p");
  const std::string output = testing::internal::GetCapturedStdout();
  setDebugSwitchesForTest(false, false);
  // Only a parameter that was found writes an "arg:" line: the search for "key" writes nothing,
  // and each other call writes a single line.
  EXPECT_EQ(output,
            "arg: engine|yahoo\n"
            "absolutePath: b.html|http://h/a/|http://h/a/b.html\n"
            "host: h\n"
            "file: /p\n");

  testing::internal::CaptureStdout();
  hostOf("http://h/p");
  // With debug writing off again, the same call writes nothing.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace dodura
