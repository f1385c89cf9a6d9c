// The look before sleeping: how long it may last after the waits before it,
// and that it stops at the first input.  No time is measured here: the
// waits' lengths are given.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vedevevare/protocol/pmspin.h"

namespace {

constexpr std::int64_t kSpan = pmSpinWait::kSpanUs;

TEST(SpinWait, TheLookFollowsHowLongTheWaitsTook) {
  struct Case {
    const char *what;
    std::vector<std::int64_t> took;  // the waits before, in microseconds
    std::int64_t budget;             // the next look
  };
  const Case cases[] = {
      {"a new process looks the full span", {}, kSpan},
      {"input within the span keeps it", {1, kSpan, 0}, kSpan},
      {"a late input halves it", {kSpan + 1}, kSpan / 2},
      {"each late input halves it again", {kSpan + 1, 1000000}, kSpan / 4},
      {"one quick input restores it", {kSpan + 1, 1000000, 5000, 3}, kSpan},
      {"an idle process stops looking", std::vector<std::int64_t>(16, 1000000), 0},
      {"and looks again once input comes quickly",
       [] {
         std::vector<std::int64_t> w(16, 1000000);
         w.push_back(kSpan);
         return w;
       }(),
       kSpan},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    pmSpinWait spin;
    for (std::int64_t took : c.took) spin.adapt(took);
    EXPECT_EQ(spin.budgetUs(), c.budget);
  }
}

TEST(SpinWait, ALookEndsAtTheFirstInputAndIsNotMadeWhenUnearned) {
  pmSpinWait spin;
  int checks = 0;
  EXPECT_TRUE(spin.look([&] { return ++checks == 3; }));
  EXPECT_EQ(checks, 3);

  // Nothing comes: the look gives up (after its span) and says so.
  checks = 0;
  EXPECT_FALSE(spin.look([&] { return ++checks < 0; }));
  EXPECT_GE(checks, 1);

  // After waits that all came late, the next look is not made at all.
  while (spin.budgetUs() >= pmSpinWait::kShortestUs) spin.adapt(kSpan + 1);
  checks = 0;
  EXPECT_FALSE(spin.look([&] { return ++checks > 0; }));
  EXPECT_EQ(checks, 0);
}

}  // namespace
