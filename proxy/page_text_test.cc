#include "proxy/page_text.h"

#include "gtest/gtest.h"

namespace dodura {
namespace {

TEST(PageTextTest, SingleEditsKeepTheLoweredCopyInStep) {
  PageText page("<A HREF=X>Text</A>");
  EXPECT_EQ("<a href=x>text</a>", page.lowered());
  page.insert(9, " Target=\"_blank\"");
  EXPECT_EQ("<A HREF=X Target=\"_blank\">Text</A>", page.body());
  EXPECT_EQ("<a href=x target=\"_blank\">text</a>", page.lowered());
  page.replace(8, 1, "Y");
  page.erase(0, 1);
  EXPECT_EQ("A HREF=Y Target=\"_blank\">Text</A>", page.body());
  EXPECT_EQ(page.body().size(), page.lowered().size());
  page.erase(100, 5);  // clamped: nothing happens
  page.insert(-5, "<");
  EXPECT_EQ("<A HREF=Y Target=\"_blank\">Text</A>", page.body());
}

TEST(PageTextTest, EditsApplyInOneSweep) {
  struct Case {
    const char* body;
    std::vector<std::tuple<int, int, std::string>> edits;
    const char* expected;  // nullptr: refused, page unchanged
  };
  const Case cases[] = {
      {"<a><B>", {{1, 0, "//"}, {4, 0, "//"}}, "<//a><//B>"},
      {"<a><B>", {{0, 3, ""}, {3, 3, "<I>"}}, "<I>"},
      {"abc", {{3, 0, "D"}}, "abcD"},
      {"abc", {{0, 0, "X"}, {0, 1, "Y"}}, "XYbc"},
      {"abc", {{2, 1, ""}, {1, 1, ""}}, nullptr},  // out of order
      {"abc", {{2, 5, ""}}, nullptr},              // out of range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    PageText page(c.body);
    PageEdits edits;
    for (const auto& [at, count, text] : c.edits) edits.replace(at, count, text);
    bool applied = edits.applyTo(page);
    EXPECT_EQ(c.expected != nullptr, applied);
    EXPECT_EQ(c.expected ? c.expected : c.body, page.body());
    std::string lowered = page.body();
    for (char& ch : lowered) ch = (ch >= 'A' && ch <= 'Z') ? ch - 'A' + 'a' : ch;
    EXPECT_EQ(lowered, page.lowered());
    EXPECT_TRUE(edits.empty());
  }
}

}  // namespace
}  // namespace dodura
