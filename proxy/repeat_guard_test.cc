/*
 * Checks that admit() gives the documented sequence of answers and counts. It also checks that
 * reset() forgets the last URL, that concurrent callers still see one sequence, and that
 * proxyRepeatGuard returns one shared object.
 */
#include "proxy/repeat_guard.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace dodura {
namespace {

struct Step {
  const char* url;
  bool admitted;
  int32_t count_after;
};

TEST(RepeatGuardTest, Sequences) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // Each step gives the expected answer and the count right after it. A repeat raises the count 1,
  // 2, 3, and the fourth repeat in a row is refused with the count back at 0.
  const Case kCases[] = {
      {"fifth request in a row is refused and resets",
       {{"a", true, 0},
        {"a", true, 1},
        {"a", true, 2},
        {"a", true, 3},
        {"a", false, 0},
        {"a", true, 1}}},
      {"other urls in between do not reset the count",
       {{"a", true, 0},
        {"a", true, 1},
        {"b", true, 1},
        {"b", true, 2},
        {"c", true, 2},
        {"a", true, 2},
        {"a", true, 3},
        {"a", false, 0}}},
      {"alternating urls never count",
       {{"a", true, 0},
        {"b", true, 0},
        {"a", true, 0},
        {"b", true, 0},
        {"a", true, 0},
        {"b", true, 0}}},
      {"after a refusal the same url counts again from zero",
       {{"x", true, 0},
        {"x", true, 1},
        {"x", true, 2},
        {"x", true, 3},
        {"x", false, 0},
        {"x", true, 1},
        {"x", true, 2},
        {"x", true, 3},
        {"x", false, 0}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RepeatGuard guard;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i) + " url \"" + step.url + "\"");
      EXPECT_EQ(guard.admit(step.url), step.admitted);
      EXPECT_EQ(guard.repeatCount(), step.count_after);
    }
  }
}

// After four admits of "a", the count is 3. Once reset() runs, the next "a" counts as a new URL,
// so four more are served before one is refused.
TEST(RepeatGuardTest, ResetForgetsTheLastUrl) {
  RepeatGuard guard;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(guard.admit("a"));
  guard.reset();
  EXPECT_EQ(guard.repeatCount(), 0);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(guard.admit("a")) << i;
  EXPECT_FALSE(guard.admit("a"));
}

// Every admit() is one step of the same sequence whatever the interleaving:
// one URL asked 1 + 4 * n times gives exactly n refusals.
TEST(RepeatGuardTest, ConcurrentRequestsKeepTheSequence) {
  RepeatGuard guard;
  constexpr int kThreads = 8;
  constexpr int kRounds = 100;  // 4 * kThreads * kRounds / 4 refusals
  // The first request sets the URL without counting. The 8 × 400 = 3200 repeats then split into
  // 800 groups of 3 served and 1 refused. Since 3200 is a multiple of 4, the last repeat is a
  // refusal and the count ends at 0.
  ASSERT_TRUE(guard.admit("same"));
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 4 * kRounds; ++i) {
        if (!guard.admit("same")) refused.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(refused.load(), kThreads * kRounds);
  EXPECT_EQ(guard.repeatCount(), 0);
}

TEST(RepeatGuardTest, ProcessWideGuardIsOneObject) {
  EXPECT_EQ(&proxyRepeatGuard(), &proxyRepeatGuard());
}

}  // namespace
}  // namespace dodura
