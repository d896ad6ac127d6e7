#include "text/url_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace dodura {
namespace {

TEST(UrlRulesTest, HasWebScheme) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"http://h/", true},
      {"https://h/a.html", true},
      {"ftp://h/file", false},
      // Exact and case-sensitive.
      {"HTTP://h/", false},
      {"file:///etc/passwd", false},
      {"javascript://%0Aalert(1)", false},
      // No "://" at all counts as a web address.
      {"www.example.com/page", true},
      {"javascript:alert(1)", true},
      {"", true},
  };
  for (const auto& [url, expected] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(hasWebScheme(url), expected);
  }
}

TEST(UrlRulesTest, ExtensionRules) {
  struct Case {
    std::string url;
    int blocked;
    bool image;
  };
  const std::vector<Case> cases = {
      {"http://h/doc/report.PDF", 0, false},
      {"http://h/a.pdf?x=1.2", 0, false},
      {"http://h/music.Mp3", 16, false},
      {"http://h/archive.tar.bz2", 37, false},
      {"http://h/pic.bmp", 4, true},  // in both tables
      {"http://h/pic.JPEG", -1, true},
      {"http://h/a.gif?size=2", -1, true},
      {"http://h/page.html", -1, false},
      {"http://h/", -1, false},
      // The dot must follow the path's "/": a host name is no extension.
      {"http://example.pdf", -1, false},
      {"http://h.pdf/page", -1, false},
      {"http://h/dir.zip/page", -1, false},
      // Without "://" there is no path to read.
      {"report.pdf", -1, false},
      // Up to the last "?": the extension here is "pdf?x".
      {"http://h/a.pdf?x?y", -1, false},
      {"http://h/a.?x", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(blockedExtensionIndex(c.url), c.blocked);
    EXPECT_EQ(isImageUrl(c.url), c.image);
  }
  EXPECT_EQ(kBlockedExtensions[0], "pdf");
  EXPECT_EQ(kBlockedExtensions[37], "bz2");
}

TEST(UrlRulesTest, IsWebLink) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"http://h/", true},
      {"HTTPS://h/", true},
      {"hTTp://h", true},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {" http://h/", false},
      {"data:text/html,x", false},
      {"/FileServlet?name=stop", false},
      {"http:/h", false},
      {"", false},
  };
  for (const auto& [url, expected] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(isWebLink(url), expected);
  }
}

TEST(UrlRulesTest, EscapeSingleQuotes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"it's", "it\\'s"},
      {"''", "\\'\\'"},
      // A title ending in a backslash, or holding one before a quote, must
      // not end the script string it stands in.
      {"a\\", "a\\\\"},
      {"\\');alert(1);//", "\\\\\\');alert(1);//"},
      {"line\nbreak\r", "line\\nbreak\\r"},
      {"plain &lt;b&gt;", "plain &lt;b&gt;"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(escapeSingleQuotes(text), expected);
  }
}

TEST(UrlRulesTest, AttributeSafeUrl) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://h/a\"onmouseover=\"x", "http://h/a%22onmouseover=%22x"},
      {"http://h/it's", "http://h/it%27s"},
      {"http://h/<script>", "http://h/%3Cscript%3E"},
      {"http://h/a\\b", "http://h/a%5Cb"},
      {"http://h/a\nb\tc\x7f", "http://h/a%0Ab%09c%7F"},
      // Everything else stays, escapes and high bytes included.
      {"http://h/?a=1&b=%22&c=\xE3\x81\x82",
       "http://h/?a=1&b=%22&c=\xE3\x81\x82"},
  };
  for (const auto& [url, expected] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(attributeSafeUrl(url), expected);
  }
}

}  // namespace
}  // namespace dodura
