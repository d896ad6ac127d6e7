#include "proxy/pass_search.h"

#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "text/scanners.h"

namespace dodura {
namespace {

// ClosingTexts answers as findFrom over the text with every taken
// occurrence spoilt: the model below spoils a copy and asks findFrom.
class ClosingModel {
 public:
  ClosingModel(std::string text, std::string closing)
      : text_(std::move(text)), closing_(std::move(closing)) {}
  int32_t firstFrom(int32_t at) {
    last_ = findFrom(text_, closing_, at);
    return last_;
  }
  void take() {
    if (last_ >= 0) text_[last_] = '#';
  }

 private:
  std::string text_;
  std::string closing_;
  int32_t last_ = -1;
};

struct Step {
  int32_t at;
  bool take;
};

void expectSameAnswers(const std::string& text, const std::string& closing,
                       const std::vector<Step>& steps) {
  ClosingTexts closings(text, closing);
  ClosingModel model(text, closing);
  for (size_t i = 0; i < steps.size(); ++i) {
    int32_t want = model.firstFrom(steps[i].at);
    int32_t got = closings.firstFrom(steps[i].at);
    ASSERT_EQ(got, want) << "step " << i << " at " << steps[i].at << " in \""
                         << text << "\"";
    if (steps[i].take && want >= 0) {
      model.take();
      closings.take();
    }
  }
}

TEST(ClosingTextsTest, AnswersAsFindFromOverTheTakenText) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"", {{0, true}}},
      {"</x>", {{0, true}, {0, true}, {4, false}}},
      {"a</x>b</x>c</x>", {{0, true}, {1, true}, {2, true}, {3, true}}},
      // Asked again without taking: the same answer.
      {"a</x>b</x>", {{0, false}, {0, false}, {1, true}, {1, true}}},
      // `at` leaps past occurrences not taken.
      {"</x></x></x></x>", {{0, false}, {9, true}, {9, true}, {13, true}}},
      // A zero byte stops the search from before it, not from after it.
      {"a\0</x>b</x>"s, {{0, true}, {1, true}, {2, true}, {2, true}}},
      {"</x>\0</x>\0</x>"s,
       {{0, true}, {0, true}, {4, true}, {5, true}, {6, true}, {10, true}}},
      {"ab\0\0</x>"s, {{0, false}, {2, false}, {3, false}, {4, true}}},
      // The zero byte found for one question still counts for the next.
      {"</x>a\0b</x>c</x>"s, {{1, false}, {2, false}, {6, true}, {7, true}}},
      {"no closing here\0</x>"s, {{0, true}, {15, true}, {16, true}}},
  };
  for (const Case& c : cases) {
    expectSameAnswers(c.text, "</x", c.steps);
  }
}

TEST(ClosingTextsTest, EmptyOrZeroHoldingClosingIsNeverFound) {
  using namespace std::string_literals;
  for (const std::string& closing : {""s, "</\0x"s}) {
    ClosingTexts closings("</x>"s + closing + "</\0x"s, closing);
    EXPECT_EQ(closings.firstFrom(0), -1);
    EXPECT_EQ(closings.firstFrom(-1), -1);
  }
}

TEST(ClosingTextsTest, RandomTextsAndQuestions) {
  std::mt19937 random(17);
  const char alphabet[] = {'<', '/', 'x', '>', 'a', '\0'};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) text += alphabet[random() % 6];
    std::vector<Step> steps;
    int32_t at = 0;
    for (int i = 0; i < 8; ++i) {
      at += static_cast<int32_t>(random() % 6);
      steps.push_back({at, random() % 3 != 0});
    }
    expectSameAnswers(text, "</x", steps);
  }
}

}  // namespace
}  // namespace dodura
