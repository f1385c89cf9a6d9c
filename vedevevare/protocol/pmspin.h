// A short look for input before a process goes to sleep on its descriptors.
//
// Going to sleep and being woken again costs a task switch on each side, and
// a routed message passes through three processes: when the answer to what
// was just sent comes within microseconds, looking for it again and again
// (non-blocking) finds it without that cost.  Each look gives the processor
// to any other runnable task first, so a look never keeps the process it
// waits for from running.
//
// The time spent looking adapts to what the waits have found: it is the full
// span after a wait whose input came within the span, and halves after each
// wait whose input came later, down to nothing; a process that goes idle
// looks once (at most the span) and then sleeps, and one whose input comes
// rarely does not look at all until input comes quickly again.
#pragma once
#include <chrono>
#include <cstdint>
#include <thread>

class pmSpinWait {
 public:
  // The longest look, in microseconds: a little more than a message takes
  // from one process through the router to another and back while the
  // processes are awake.
  static constexpr std::int64_t kSpanUs = 60;
  // A look shorter than this is not worth making.
  static constexpr std::int64_t kShortestUs = 4;

  // Looks for input with `ready` (a non-blocking check, true when there is
  // input) for as long as the waits have earned; true when it came.  The wait
  // begins here; finished() ends it.
  template <class Ready>
  bool look(Ready ready) {
    begun_ = Clock::now();
    if (budgetUs_ < kShortestUs) return false;
    const Clock::time_point end = begun_ + std::chrono::microseconds(budgetUs_);
    for (;;) {
      if (ready()) return true;
      if (Clock::now() >= end) return false;
      std::this_thread::yield();
    }
  }

  // The wait begun by look() has ended, by the look or after sleeping.
  void finished() {
    adapt(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begun_).count());
  }

  // Sets the next look from how long the last wait took.
  void adapt(std::int64_t tookUs) {
    if (tookUs <= kSpanUs) budgetUs_ = kSpanUs;
    else budgetUs_ /= 2;
  }

  // How long the next look may last, in microseconds (below kShortestUs:
  // none is made).
  std::int64_t budgetUs() const { return budgetUs_; }

 private:
  using Clock = std::chrono::steady_clock;
  std::int64_t budgetUs_ = kSpanUs;
  Clock::time_point begun_{};
};
