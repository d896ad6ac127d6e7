/*
 * Tests PageText and PageEdits against hand-worked strings and against each other. Single edits
 * are checked for clamping and for keeping the lowered copy in step. A table of PageEdits batches
 * checks results, refusals and that applyTo leaves the batch empty. A seeded random run compares a
 * batch applied in one sweep with the same edits made one by one from the back.
 */
#include "proxy/page_text.h"

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "gtest/gtest.h"

namespace dodura {
namespace {

TEST(PageTextTest, SingleEditsKeepTheLoweredCopyInStep) {
  // Only A-Z are lowered, so "<A HREF=X>" becomes "<a href=x>" and the '<', '=' and '>' are
  // unchanged.
  PageText page("<A HREF=X>Text</A>");
  EXPECT_EQ("<a href=x>text</a>", page.lowered());
  // Offset 9 is the '>' after "X", so the attribute lands inside the tag; in the lowered copy it
  // reads "target".
  page.insert(9, " Target=\"_blank\"");
  EXPECT_EQ("<A HREF=X Target=\"_blank\">Text</A>", page.body());
  EXPECT_EQ("<a href=x target=\"_blank\">text</a>", page.lowered());
  // Offset 8 is the "X". Erasing offset 0 then drops the leading '<' and shifts the rest one place
  // left.
  page.replace(8, 1, "Y");
  page.erase(0, 1);
  EXPECT_EQ("A HREF=Y Target=\"_blank\">Text</A>", page.body());
  EXPECT_EQ(page.body().size(), page.lowered().size());
  page.erase(100, 5);  // clamped: nothing happens
  // An offset of -5 is clamped to 0, so the '<' erased above comes back.
  page.insert(-5, "<");
  EXPECT_EQ("<A HREF=Y Target=\"_blank\">Text</A>", page.body());
}

// The caller's lowered copy is taken only at the body's length. The empty one and the one with two
// trailing blanks are rebuilt from the body, so all three give the same text.
TEST(PageTextTest, LoweredCopyOfTheCallerIsTakenOnlyAtTheBodysLength) {
  EXPECT_EQ("<p>x</p>", PageText("<P>X</P>", "<p>x</p>").lowered());
  EXPECT_EQ("<p>x</p>", PageText("<P>X</P>", "").lowered());
  EXPECT_EQ("<p>x</p>", PageText("<P>X</P>", "<p>x</p>  ").lowered());
}

TEST(PageTextTest, EditsApplyInOneSweep) {
  struct Case {
    const char* body;
    std::vector<std::tuple<int, int, std::string>> edits;
    const char* expected;  // nullptr: refused, page unchanged
  };
  // Offsets refer to the original body. In "abc" the insert at 0 ends where the replace of 'a'
  // starts, which is allowed. The pair {2,1},{1,1} goes backwards and is refused.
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
    for (const auto& [at, count, text] : c.edits)
      edits.replace(at, count, text);
    bool applied = edits.applyTo(page);
    EXPECT_EQ(c.expected != nullptr, applied);
    EXPECT_EQ(c.expected ? c.expected : c.body, page.body());
    // The expected lowered copy is built with the same A-Z rule written out here, not with
    // lowerCopy.
    std::string lowered = page.body();
    for (char& ch : lowered)
      ch = (ch >= 'A' && ch <= 'Z') ? ch - 'A' + 'a' : ch;
    EXPECT_EQ(lowered, page.lowered());
    // The batch is empty afterwards in the refused cases as well as the applied ones.
    EXPECT_TRUE(edits.empty());
  }
}

// Rounds of random edits on one page, growing, shrinking and mixed, so that
// they are applied both inside the page's own buffers and by a sweep into
// fresh ones; each round must read as the edits made one by one from the
// back.
TEST(PageTextTest, EditsInOneSweepReadAsSingleEdits) {
  // The fixed seed gives every run the same pages and edits.
  std::mt19937 random(7);
  const std::string letters = "aB<>/ Zq";
  for (int round = 0; round < 2000; ++round) {
    std::string body;
    for (int i = static_cast<int>(random() % 40); i > 0; --i) {
      body += letters[random() % letters.size()];
    }
    PageText fast(body);
    PageText plain(body);
    for (int sweep = 0; sweep < 4; ++sweep) {
      SCOPED_TRACE("page " + plain.body());
      PageEdits edits;
      std::vector<std::tuple<int32_t, int32_t, std::string>> made;
      int32_t at = 0;
      // Each edit starts 0 to 4 bytes past the previous edit's end, so edits stay in order and
      // never overlap. A gap of 0 puts an edit right at the previous one's end.
      while (at <= plain.size() && random() % 6 != 0) {
        at += static_cast<int32_t>(random() % 5);
        if (at > plain.size()) break;
        // The count is clipped so that at + count never passes the end of the page.
        int32_t count = std::min<int32_t>(static_cast<int32_t>(random() % 4),
                                          plain.size() - at);
        std::string text;
        for (int i = static_cast<int>(random() % 5); i > 0; --i) {
          text += letters[random() % letters.size()];
        }
        edits.replace(at, count, text);
        made.emplace_back(at, count, text);
        at += count;
      }
      ASSERT_TRUE(edits.applyTo(fast));
      // Going from the last edit to the first keeps the offsets of the earlier ones valid, so
      // plain reaches the text that one sweep should give.
      for (auto edit = made.rbegin(); edit != made.rend(); ++edit) {
        plain.replace(std::get<0>(*edit), std::get<1>(*edit),
                      std::get<2>(*edit));
      }
      ASSERT_EQ(plain.body(), fast.body());
      ASSERT_EQ(plain.lowered(), fast.lowered());
    }
  }
}

}  // namespace
}  // namespace dodura
