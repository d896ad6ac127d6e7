/*
 * Checks retargetForms on fixed cases, that the popup setting has no effect, and the debug line it
 * writes. It also checks that retargetForms matches plainRetargetForms, which edits in place, on
 * the corpus and on random pages.
 */
#include "proxy/form_target_pass.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "proxy/narrowing_test_support.h"
#include "tests/fixtures/corpus.h"
#include "text/scanners.h"

namespace dodura {
namespace {

using narrowing_testing::runPass;
using narrowing_testing::testContext;

TEST(RetargetFormsTest, Cases) {
  struct Case {
    std::string page;
    std::string expected;
  };
  // Matching ignores case, keeps the quotes around a replaced value, and handles each form on the
  // page. "<formula" is not a form tag, and a tag without ">" is left untouched.
  const std::vector<Case> cases = {
      {"<form action=\"/s\" target=\"_self\">",
       "<form action=\"/s\" target=\"_blank\">"},
      {"<FORM ACTION=/s>", "<FORM ACTION=/s target=\"_blank\">"},
      {"<form target=_top method=get>", "<form target=_blank method=get>"},
      {"<form>a</form><form name=b>",
       "<form target=\"_blank\">a</form><form name=b target=\"_blank\">"},
      // An empty target value is still a target.
      {"<form target=''>", "<form target='_blank'>"},
      // Not form tags, or no ">".
      {"<formula x><form action=a", "<formula x><form action=a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(runPass(retargetForms, c.page), c.expected);
  }
}

TEST(RetargetFormsTest, PopupSettingDoesNotApply) {
  ProxyContext context = testContext();
  context.popup = "off";
  EXPECT_EQ(runPass(retargetForms, "<form>", context),
            "<form target=\"_blank\">");
}

TEST(RetargetFormsTest, DebugLines) {
  // The line shows the tag as changed, followed by the text after it, here the rest of the page.
  EXPECT_EQ(narrowing_testing::debugLinesOf(retargetForms,
                                            "<form target=x>in</form>"),
            "form: 7|http://example.com/dir/page.html|"
            "<form target=_blank>in</form>\n");
}

void plainRetargetForms(PageText& page, ProxyContext&) {
  int pos = 0;
  while (std::optional<TextSpan> tag = tagParse1(page.lowered(), "form", pos)) {
    std::optional<TextSpan> target = tagParse3(page.lowered(), "target=", *tag);
    int end = tag->end;
    if (target) {
      page.replace(target->start, target->end - target->start, "_blank");
      // end moves by the length change so the next search starts after the edited tag: target=_top
      // gives 6 - 4 = 2 more bytes.
      end += 6 - (target->end - target->start);
    } else {
      page.insert(tag->end - 1, " target=\"_blank\"");
      // 16 is the length of ' target="_blank"'.
      end += 16;
    }
    pos = end;
  }
}

TEST(RetargetFormsTest, SameAsPlainVersion) {
  SKIP_WITHOUT_CORPUS();
  for (const auto& [name, page] : narrowing_testing::corpusPages()) {
    narrowing_testing::expectSame(retargetForms, plainRetargetForms, page,
                                  testContext(), name);
  }
  // The pieces include an escaped-quote target and forms with no ">", so unusual values and
  // unclosed tags are compared too.
  const std::vector<std::string> pieces = {
      "<form", "<FORM ", " target=", "\"_self\"",       "'",
      "\"",    "_top",   ">",        "<form>",          " action=x",
      "<",     "x",      " ",        "target=\\\"a\\\""};
  for (const std::string& page :
       narrowing_testing::randomPages(pieces, 4000, 20, 13)) {
    narrowing_testing::expectSame(retargetForms, plainRetargetForms, page);
  }
}

}  // namespace
}  // namespace dodura
