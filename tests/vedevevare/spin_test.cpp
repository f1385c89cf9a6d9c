// The look before sleeping: how long it lasts after the waits before it,
// that it stops at the first input, and that it pauses when it loses the
// processor.  The clock is the test's own: no time is measured here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "vedevevare/protocol/pmspin.h"

namespace {

constexpr std::int64_t kSpan = pmSpinWait::kSpanUs;

std::int64_t gNow = 1000000;  // microseconds
std::int64_t fakeClock() { return gNow; }

// A check that finds nothing and takes `cost` microseconds; counts itself.
struct Check {
  int calls = 0;
  std::int64_t cost = 1;
  int foundAt = 0;  // the call that finds input (0: none)
  bool operator()() {
    gNow += cost;
    return ++calls == foundAt;
  }
};

TEST(SpinWait, TheLookFollowsHowLongTheWaitsTook) {
  struct Case {
    const char *what;
    std::vector<std::int64_t> took;  // the waits before, in microseconds
    std::int64_t budget;             // the next look
  };
  std::vector<std::int64_t> idleThenQuick(16, 1000000);
  idleThenQuick.push_back(kSpan);
  const Case cases[] = {
      {"a new process looks the full span", {}, kSpan},
      {"input within the span keeps it", {1, kSpan, 0}, kSpan},
      {"a late input halves it", {kSpan + 1}, kSpan / 2},
      {"each late input halves it again", {kSpan + 1, 1000000}, kSpan / 4},
      {"one quick input restores it", {kSpan + 1, 1000000, 5000, 3}, kSpan},
      {"an idle process stops looking", std::vector<std::int64_t>(16, 1000000), 0},
      {"and looks again once input comes quickly", idleThenQuick, kSpan},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    pmSpinWait spin(fakeClock);
    for (std::int64_t took : c.took) spin.adapt(took);
    EXPECT_EQ(spin.budgetUs(), c.budget);
  }
  // finished() takes the time since the look began.
  pmSpinWait spin(fakeClock);
  spin.look([] { return true; });
  gNow += kSpan + 1;
  spin.finished();
  EXPECT_EQ(spin.budgetUs(), kSpan / 2);
  spin.look([] { return true; });
  gNow += kSpan;
  spin.finished();
  EXPECT_EQ(spin.budgetUs(), kSpan);
}

TEST(SpinWait, ALookEndsAtTheFirstInputOrWithItsBudget) {
  pmSpinWait spin(fakeClock);
  Check third{.foundAt = 3};
  EXPECT_TRUE(spin.look(std::ref(third)));
  EXPECT_EQ(third.calls, 3);

  // Nothing comes: the look gives up when its budget is spent.
  Check never;
  EXPECT_FALSE(spin.look(std::ref(never)));
  EXPECT_EQ(never.calls, kSpan);
  EXPECT_FALSE(spin.paused(gNow));

  // After waits that all came late, no look is made at all.
  while (spin.budgetUs() >= pmSpinWait::kShortestUs) spin.adapt(kSpan + 1);
  Check unearned{.foundAt = 1};
  EXPECT_FALSE(spin.look(std::ref(unearned)));
  EXPECT_EQ(unearned.calls, 0);
}

TEST(SpinWait, ALookThatLosesTheProcessorPausesTheLooks) {
  pmSpinWait spin(fakeClock);
  // The second check comes back long after the first: other work had the
  // processor.  The look ends, and looks pause for the first pause.
  struct Lost {
    int calls = 0;
    bool operator()() {
      gNow += ++calls == 2 ? pmSpinWait::kLostUs + 1 : 1;
      return false;
    }
  };
  Lost lost;
  EXPECT_FALSE(spin.look(std::ref(lost)));
  EXPECT_EQ(lost.calls, 2);
  const std::int64_t lostAt = gNow;
  EXPECT_TRUE(spin.paused(gNow));
  Check during{.foundAt = 1};
  EXPECT_FALSE(spin.look(std::ref(during)));
  EXPECT_EQ(during.calls, 0);

  // Losing it again on the first look after the pause doubles the pause,
  // up to the longest one; input found after the loss is still reported.
  std::int64_t pause = pmSpinWait::kFirstPauseUs;
  gNow = lostAt + pause;
  for (int round = 0; round < 8; ++round) {
    pause = std::min(2 * pause, pmSpinWait::kLongestPauseUs);
    Check slow{.cost = pmSpinWait::kLostUs + 1, .foundAt = 1};
    EXPECT_TRUE(spin.look(std::ref(slow))) << round;
    EXPECT_EQ(slow.calls, 1) << round;
    EXPECT_TRUE(spin.paused(gNow + pause - 1)) << round;
    EXPECT_FALSE(spin.paused(gNow + pause)) << round;
    gNow += pause;
  }

  // A clean look brings the pause after the next loss back to the first.
  Check clean{.foundAt = 2};
  EXPECT_TRUE(spin.look(std::ref(clean)));
  EXPECT_FALSE(spin.paused(gNow));
  Check slow{.cost = pmSpinWait::kLostUs + 1};
  EXPECT_FALSE(spin.look(std::ref(slow)));
  EXPECT_TRUE(spin.paused(gNow + pmSpinWait::kFirstPauseUs - 1));
  EXPECT_FALSE(spin.paused(gNow + pmSpinWait::kFirstPauseUs));
}

}  // namespace
