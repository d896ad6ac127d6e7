/*
 * Table tests for tagAttribute and namespacePrefixes, with each case named in the failure trace by
 * its input text.
 */
#include "feeds/xml_names.h"

#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace dodura {
namespace {

TEST(XmlNamesTest, TagAttributeReadsWholeAttributes) {
  struct Case {
    const char* tag;
    const char* name;
    std::optional<std::string> value;
  };
  // An unquoted value ends at a blank or >, so REL=search HREF=/os.xml reads as two attributes;
  // matching ignores the name's case.
  const Case cases[] = {
      // A name inside another attribute's value is not that attribute.
      {"<Url template=\"h?type=all&amp;x=1\" type=\"application/rss+xml\">",
       "type", "application/rss+xml"},
      {"<Url template=\"h?type=all&amp;x=1\" type=\"a\">", "template",
       "h?type=all&x=1"},
      // Nor is a longer name that ends with it.
      {"<link mimetype=\"x\" type='y'>", "type", "y"},
      {"<LINK REL=search HREF=/os.xml>", "href", "/os.xml"},
      {"<link rel = \"search\"/>", "rel", "search"},
      {"<Url indexOffset=0 pageOffset=\"2\"/>", "pageoffset", "2"},
      {"<input checked type=x>", "checked", ""},
      {"<a href=\"never closed>", "href", "never closed>"},
      {"<Url type=\"x\">", "template", std::nullopt},
      {"<Url>", "type", std::nullopt},
      {"", "type", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(c.value, tagAttribute(c.tag, c.name));
  }
}

// In the fourth case xmlns:b follows a quote, not a blank, so it is not taken as a declaration.
TEST(XmlNamesTest, NamespacePrefixesOfTheKnownUris) {
  const std::string_view kUri = "http://a9.com/-/spec/opensearch/1.1/";
  struct Case {
    const char* lowered;
    std::vector<std::string> prefixes;
  };
  // A default namespace gives "", a URI without its final slash still matches, and two prefixes
  // come back in document order.
  const Case cases[] = {
      {"<opensearchdescription xmlns=\"http://a9.com/-/spec/opensearch/1.1/\">",
       {""}},
      {"<rss xmlns:os='http://a9.com/-/spec/opensearch/1.1'>", {"os:"}},
      {"<feed xmlns=\"http://www.w3.org/2005/atom\" "
       "xmlns:opensearch=\"http://a9.com/-/spec/opensearch/1.1/\" "
       "xmlns:os=\"http://a9.com/-/spec/opensearch/1.1/\">",
       {"opensearch:", "os:"}},
      // Other namespaces, and the name written inside a value, do not count.
      {"<rss xmlns:a=\"http://example/\" title=\"xmlns:b="
       "'http://a9.com/-/spec/opensearch/1.1/'\">",
       {}},
      {"<rss>", {}},
  };
  // Every case asks for the 1.1 URI alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lowered);
    EXPECT_EQ(c.prefixes, namespacePrefixes(c.lowered, {kUri}));
  }
}

}  // namespace
}  // namespace dodura
