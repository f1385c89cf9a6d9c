// Runs of symbol steps that generated code takes in one go.
//
// A loop of generated code passes the same few symbols once per round.
// When nothing watches the steps or the actions of a body (no stepping or
// breakpoint can stop before the run is over, no delay is charged, no
// graphical or action trace shows them), the rounds may be done as plain
// work and the steps accounted for afterwards: every symbol counted once
// per round in the coverage counters and the stop countdown taken down by
// the number of steps, so that the run leaves the kernel as the single
// steps would have left it.  The current and the previous site are those
// of the last two steps of a round, so a run starts right after a round's
// last step, whose site is then current.
#pragma once
#include <cstdint>

#include "kernel/schedule.h"

// Whether `steps` symbol steps of the body, over the symbols numbered in
// `numbers` (`count` of them), may be taken as one run: none of them would
// stop the transition or show anything.  A symbol stop elsewhere in the
// unit does not hold the run back; one on a symbol of the run does.  The
// code that takes the run also makes sure that none of its writes is
// watched (xWritesWatched).
inline bool xStepsRunUnwatched(const xBodyContext &body, std::int64_t steps, const std::int32_t *numbers,
                               std::int32_t count) {
  if (body.actionTraces) return false;
  if (body.countdownOnly) return xStepsToStopCheck > steps;
  if (!body.stopsOnly) return !body.watched;
  if (xStepsToStopCheck <= steps) return false;
  for (std::int32_t i = 0; i < count; ++i)
    if (numbers[i] >= 0 && numbers[i] <= body.unit.highest && body.unit.stops[numbers[i]]) return false;
  return true;
}

// Accounts for `rounds` rounds over the symbols numbered in `numbers`
// (`count` steps a round), taken as one run that xStepsRunUnwatched allowed.
inline void xTakeUnwatchedRounds(const xBodyContext &body, const std::int32_t *numbers, std::int32_t count,
                                 std::int32_t rounds) {
  for (std::int32_t i = 0; i < count; ++i)
    if (numbers[i] >= 0 && numbers[i] <= body.unit.highest) body.unit.counters[numbers[i]] += rounds;
  if (body.countdownOnly || body.stopsOnly) xStepsToStopCheck -= count * rounds;
}
