// A short look for input before a process goes to sleep on its descriptors.
//
// Going to sleep and being woken again costs a task switch on each side, and
// a routed message passes through three processes: when the answer to what
// was just sent comes within microseconds, looking for it again and again
// (non-blocking) finds it without that cost.  Between two checks a look
// gives the processor to any other runnable task, so it does not keep the
// process it waits for from running.
//
// How long a process looks adapts to what the waits have found: the full
// span after a wait whose input came within the span; half as long after
// each wait whose input came later, down to nothing.  A process that goes
// idle looks once (at most the span) and then sleeps, and one whose input
// comes rarely does not look at all until input comes quickly again.
//
// Looking pays only while the processors have room.  When other work keeps
// them busy, a process that gives the processor away between its looks gets
// it back late (a woken sleeper is served sooner), so a look that lost the
// processor for long stops, and no look is made for a while (longer each
// time this happens again without a clean look in between).
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

class pmSpinWait {
 public:
  // Microseconds of a monotonic clock.
  using Clock = std::int64_t (*)();
  static std::int64_t steadyMicroseconds();

  // The longest look, in microseconds: a little more than a message takes
  // from one process through the router to another and back while the
  // processes are awake.
  static constexpr std::int64_t kSpanUs = 60;
  // A look shorter than this is not worth making.
  static constexpr std::int64_t kShortestUs = 4;
  // A gap this long between two checks of one look: the processor went to
  // other work meanwhile (the peers' own turns take far less).
  static constexpr std::int64_t kLostUs = 250;
  // No look for this long after a look lost the processor; doubled while it
  // happens again, up to the longest pause.
  static constexpr std::int64_t kFirstPauseUs = 100000;
  static constexpr std::int64_t kLongestPauseUs = 3200000;

  explicit pmSpinWait(Clock clock = steadyMicroseconds) : clock_(clock) {}

  // Looks for input with `ready` (a non-blocking check, true when there is
  // input) for as long as the waits have earned; true when it came.  The wait
  // begins here; finished() ends it.
  template <class Ready>
  bool look(Ready ready) {
    begun_ = clock_();
    if (budgetUs_ < kShortestUs || begun_ < pausedUntil_) return false;
    for (std::int64_t last = begun_;;) {
      const bool found = ready();
      const std::int64_t now = clock_();
      if (now - last > kLostUs) {
        pausedUntil_ = now + pauseUs_;
        pauseUs_ = std::min(2 * pauseUs_, kLongestPauseUs);
        return found;
      }
      if (found || now - begun_ >= budgetUs_) {
        pauseUs_ = kFirstPauseUs;  // a clean look
        return found;
      }
      last = now;
      std::this_thread::yield();
    }
  }

  // The wait begun by look() has ended, by the look or after sleeping.
  void finished() { adapt(clock_() - begun_); }

  // Sets the next look from how long the last wait took.
  void adapt(std::int64_t tookUs) {
    if (tookUs <= kSpanUs) budgetUs_ = kSpanUs;
    else budgetUs_ /= 2;
  }

  // How long the next look may last, in microseconds (below kShortestUs:
  // none is made).
  std::int64_t budgetUs() const { return budgetUs_; }
  // Whether looks are paused (the processor was lost during one) at time now.
  bool paused(std::int64_t now) const { return now < pausedUntil_; }

 private:
  Clock clock_;
  std::int64_t budgetUs_ = kSpanUs;
  std::int64_t begun_ = 0;
  std::int64_t pausedUntil_ = 0;
  std::int64_t pauseUs_ = kFirstPauseUs;
};

inline std::int64_t pmSpinWait::steadyMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
