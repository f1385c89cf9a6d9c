// Ready queue, continuous wait list, timer queue and the transition-dispatch
// protocol between the kernel and generated transition functions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/hooks.h"
#include "kernel/instance.h"
#include "kernel/procedure.h"
#include "kernel/signal.h"
#include "kernel/system.h"
#include "kernel/time.h"

// --- instance lists (ready queue, continuous wait list) ---
void xInstanceListInit(xProcessInstance *head);
bool xInstanceListEmpty(const xProcessInstance *head);
// Removes an instance from whichever list it is in (no-op when in none).
void xUnlinkInstance(xProcessInstance *instance);
// Inserts by priority: smaller numbers first, equal priorities in arrival
// order; with behindFirst the instance never goes before the first entry.
void xInsertReady(xProcessInstance *instance, std::int32_t behindFirst);
// Puts an instance at the front of the continuous wait list.
void xInsertContinuousWait(xProcessInstance *instance);
// Re-evaluates every instance of the continuous wait list with xNextstate.
void xReevaluateContinuousWaitList();
// The state number that the instance waits in now (innermost procedure,
// active service, or the instance).
std::int32_t xCurrentStateNumber(xProcessInstance *instance);

// --- timers ---
void xSetTimer(xTime time, xSignalInstance *timer);
// RESET with a template naming the timer and its parameters; releases it.
void xResetTimer(xSignalInstance *timerTemplate);
// RESET of a timer without parameters.
void xResetTimerOf(xProcessInstance *owner, xSignalNode *timer);
std::int32_t xTimerActive(xSignalNode *timer, xProcessInstance *owner);
void xFireTimer(xSignalInstance *timer);
// Removes every timer of the instance from the timer queue (STOP).
void xRemoveTimersOf(xProcessInstance *instance);
// First timer of the queue, or null when the queue is empty.
xTimerInstance *xFirstTimer();
// Number of active timers.
std::int32_t xTimerCount();
// Clears the timer queue index (start-up; tests).
void xTimerIndexReset();

// --- transition dispatch ---
// The unit whose code runs (or runs next) for the instance: its innermost
// procedure activation, else its active service, else the process, each
// at the level of its type chain that owns the running function.
xEntityNode *xExecutingUnit(xProcessInstance *instance);
// Forgets what the symbol steps keep of the units (a new symbol table).
void xResetSymbolCaches();
// The symbols at which a symbol step asks the stop check whatever its
// countdown says (the monitor's symbol breakpoints), indexed by unit and
// symbol number: a step in a unit without any needs no test of its own.
// Numbers outside the unit's symbols are ignored.  Forgotten with the
// caches.
void xClearSymbolStops();
void xAddSymbolStop(xEntityNode *unit, std::int32_t number);
void xMarkSymbol(std::int32_t symbolNumber);
// Counts the transition that the instance is about to start in the
// coverage counters: a start transition in the start count of its process
// or service (an instance of a type counts on the type), an input in the
// counter of the state and signal that selected it, a continuous signal in
// the state's last counter.  Called once per transition, when it starts.
void xCountTransitionStart(xProcessInstance *instance);
// Makes a symbol the current one without a stop check (a symbol that
// shares its place with the one before it, such as a call inside a
// decision).
void xSetCurrentSymbol(xProcessInstance *instance, std::int32_t symbolNumber);

// The unit that runs is identified by the function that runs and the
// record it runs on; the same pair always means the same unit, so the last
// few found are kept (a transition moves between a process and the
// procedures it calls).  The kernel keeps one xUnitSymbols per unit, asked
// once from the unit's reference function (generated code gives constant
// texts), until xResetSymbolCaches.
struct xSymbolUnitCache {
  static constexpr int kEntries = 4;
  struct Entry {
    const void *function = nullptr;
    const void *record = nullptr;
    const xUnitSymbols *symbols = nullptr;
  };
  Entry entries[kEntries];
  int next = 0;
};
extern xSymbolUnitCache xUnitCache;
const xUnitSymbols *xRunningUnitMiss(xProcessInstance *instance, const void *function, const void *record);

// The unit that the instance runs now.  A body of generated code asks this
// once when it starts (or resumes) and hands it to its symbol steps: while
// the body runs, the unit cannot change under it.
inline const xUnitSymbols *xRunningUnit(xProcessInstance *instance) {
  const void *function;
  const void *record;
  if (xServiceInstance *srv = instance->ActiveSrv) {
    xProcedureInstance *proc = srv->activeProcedure;
    function = proc ? reinterpret_cast<const void *>(proc->RestartPRD) : reinterpret_cast<const void *>(srv->RestartPAD);
    record = proc ? static_cast<const void *>(proc->procedure) : static_cast<const void *>(srv->service);
  } else {
    xProcedureInstance *proc = instance->activeProcedure;
    function = proc ? reinterpret_cast<const void *>(proc->RestartPRD) : reinterpret_cast<const void *>(instance->RestartPAD);
    record = proc ? static_cast<const void *>(proc->procedure) : static_cast<const void *>(instance->process);
  }
  for (const xSymbolUnitCache::Entry &e : xUnitCache.entries)
    if (e.function == function && e.record == record) return e.symbols;
  return xRunningUnitMiss(instance, function, record);
}

// Counts a symbol in its unit's coverage counters (a unit with symbols
// always has counters: see xRunningUnitMiss).
inline void xCountSymbol(const xUnitSymbols &unit, std::int32_t number) {
  if (number >= 0 && number <= unit.highest) ++unit.counters[number];
}

// The stop check and the graphical trace of a symbol step; 1 when the
// transition stops there (its restart address is then the symbol).
std::int32_t xStopAtSymbol(xProcessInstance *instance, std::int32_t symbolNumber, std::int32_t newSymbol);

// Symbol steps left until the stop check is asked again: 1 asks it at the
// next step.  Before each check it is set to 1; the check may then put it
// further off when nothing can stop the simulation before then (no
// stepping, no breakpoint, nothing pending).  A run-time report sets it to 1
// so that the check sees the report's stop request at the next step.
extern std::int32_t xStepsToStopCheck;
inline void xStopCheckAtNextStep() { xStepsToStopCheck = 1; }

// What a body of generated code learns when it starts or resumes, and
// keeps while it runs: its unit, and whether anything watches its symbol
// steps or its actions at all.  None of that changes while a body runs:
// the hooks are installed before the system starts, and trace settings
// change only while the simulation is stopped, after which a body is
// entered anew.  A running body is inside a transition, so the
// between-transitions flag is cleared here once instead of at every step
// (only the NEXTSTATE or STOP that ends the transition sets it again).
struct xBodyContext {
  xUnitSymbols unit;
  bool watched = false;       // a stop check, delay charging or the graphical trace
  bool stops = false;         // a stop check
  bool charges = false;       // delay charging
  bool graphical = false;     // the graphical trace
  bool actionTraces = false;  // assignment or decision traces (text or MSC)
  bool probes = false;        // watched values, looked at by every step
  // A stop check and nothing else, in a unit without symbol stops: a step
  // only counts down.
  bool countdownOnly = false;
  // A stop check and nothing else, in a unit with symbol stops.
  bool stopsOnly = false;
};

// What the first body of a transition learnt about its watchers (every
// field of xBodyContext but the unit), kept for the bodies of the procedures
// that the transition calls: within one run of a transition nothing of it
// can change.  It is forgotten when the transition ends or stops at a
// symbol (the monitor may then change trace settings before a body is
// entered anew) and before the main loop runs a transition.
struct xTransitionWatch {
  const xProcessInstance *instance = nullptr;  // null: nothing kept
  xBodyContext watch;
};
extern xTransitionWatch xWatchOfTransition;
inline void xForgetTransitionWatch() { xWatchOfTransition.instance = nullptr; }
// Asks the hooks and the trace settings, and keeps the answer for the
// transition.
xBodyContext xAskBodyContext(xProcessInstance *instance, const xUnitSymbols *unit);

inline xBodyContext xBodyContextFor(xProcessInstance *instance, const xUnitSymbols *unit) {
  if (xWatchOfTransition.instance != instance) [[unlikely]]
    return xAskBodyContext(instance, unit);
  xBodyContext body = xWatchOfTransition.watch;
  body.unit = *unit;
  body.stopsOnly = body.countdownOnly && unit->stops;
  body.countdownOnly = body.countdownOnly && !unit->stops;
  xBetweenTransitions = 0;
  return body;
}

// Points a body's unit slot at another unit.  The current and previous
// sites that name their unit through the slot keep their texts.
void xBindUnitSlot(const xUnitSymbols *&slot, const xUnitSymbols *unit);

// The start of a body of generated code, with the slot through which its
// sites name the unit.
inline xBodyContext xBodyStart(xProcessInstance *instance, const xUnitSymbols *&slot) {
  const xUnitSymbols *unit = xRunningUnit(instance);
  if (slot != unit) [[unlikely]]
    xBindUnitSlot(slot, unit);
  return xBodyContextFor(instance, unit);
}

// xMarkSymbol in a body of generated code, which has its unit at hand (the
// unit that its start bound to its slot): a symbol of the running instance
// is marked without looking the unit up again.
void xMarkUnitSymbol(xProcessInstance *instance, const xUnitSymbols *unit, std::int32_t number);
inline void xMarkSymbol(xProcessInstance *instance, const xUnitSymbols *unit, std::int32_t number) {
  if (number >= 0 && instance == xRunningInstance()) [[likely]]
    xMarkUnitSymbol(instance, unit, number);
  else
    xMarkSymbol(number);
}

// The values that the monitor watches (variable breakpoints), as words
// that a symbol step compares with the values they held when last looked
// at: each slot must still hold its value, and the counter its count.
// When one differs, or when some watched value cannot be compared word by
// word (everyStep), the step asks the stop check, which looks at the
// values themselves.  Set only while no body of generated code runs.
struct xWatchedWord {
  const void *slot;   // where a pointer is kept
  const void *value;  // the pointer it held
};
//
// Where the model's code announces every write of a variable (xAssigned),
// the values need no step of their own: the storage that holds them is
// kept as ranges, and a write announced into one of them marks the range
// written and makes the next symbol step ask the stop check, as a word
// that differs would.  A step then costs what it costs with no watched
// values at all.
// Addresses as integers: the ranges lie in unrelated records.
struct xWatchedRange {
  std::uintptr_t begin;
  std::uintptr_t end;  // one past the last byte
};
inline std::uintptr_t xAddressOf(const void *at) { return reinterpret_cast<std::uintptr_t>(at); }
// The bit of xWatchedValues::written that stands for every range: the
// ranges from 63 on, and writes whose reach is not known.
constexpr std::uint64_t xAllWatchedRanges = std::uint64_t{1} << 63;
struct xWatchedValues {
  bool everyStep = false;
  std::vector<xWatchedWord> words;
  const std::uint32_t *counter = nullptr;
  std::uint32_t count = 0;
  // Announced writes: the ranges (set with xSetWatchedRanges), the bounds
  // of all of them (0 when there are none, so that an announcement costs
  // one test), and which ranges were written since the stop check
  // last looked: bit i for range i, xAllWatchedRanges for the rest.  The
  // check clears the bits when it looks.
  std::vector<xWatchedRange> ranges;
  // The ranges in address order with their bits, and whether no two of
  // them overlap (then a write finds the ones it reaches by a search).
  std::vector<xWatchedRange> sorted;
  std::vector<std::uint64_t> sortedBits;
  bool disjoint = true;
  std::uintptr_t low = 0;
  std::uintptr_t high = 0;
  std::uint64_t written = 0;
  // The watcher's test of the values whose ranges a write reached (their
  // bits): true when each still holds the value that the stop check saw
  // last, so that the write needs no check.  Null: every such write asks.
  bool (*unchanged)(std::uint64_t bits) = nullptr;
  bool announced() const { return high != 0; }
  // Whether a step must compare anything itself.
  bool any() const { return everyStep || !words.empty() || counter; }
};
extern xWatchedValues xWatched;

// Set by a model whose code announces every write of a variable with
// xAssigned (its transitions and procedures, the input of signal
// parameters, procedure results written through a pointer, external
// calls that fill a variable); cleared when the system starts, before the
// model registers.  The kernel announces what it writes itself: an
// instance's identity when it stops, a procedure's record when it returns.
extern bool xAssignmentsAnnounced;

// Sets the ranges of announced writes (none: announcements are ignored).
// The written bits are kept: they stand for the values, not the ranges.
void xSetWatchedRanges(const std::vector<xWatchedRange> &ranges);

// The out-of-line part of xAssigned: a write into a watched range marks it
// written and asks the stop check at the next step.
void xWatchedStorageWritten(const void *at, std::size_t size);
// Marks every watched value written whatever wrote it (the monitor's own
// commands), so that the next step asks the stop check.
void xWatchedValuesMayHaveChanged();
// Makes the next step ask the stop check when a watched range was written
// and not yet looked at (after the countdown was planned anew).
void xAskCheckForWatchedWrites();

// The announcement of a write of `size` bytes at `at`: one test when no
// range is watched, two when the write is outside all of them.
inline void xAssigned(const void *at, std::size_t size) {
  const std::uintptr_t begin = xAddressOf(at);
  if (begin < xWatched.high && xWatched.low < begin + size) [[unlikely]]
    xWatchedStorageWritten(at, size);
}

// Whether a write of `size` bytes at `at` would be a write into a watched
// range (a run of steps taken in one go must then go step by step).
bool xWatchedStorageOverlaps(const void *at, std::size_t size);
inline bool xWritesWatched(const void *at, std::size_t size) {
  const std::uintptr_t begin = xAddressOf(at);
  return begin < xWatched.high && xWatched.low < begin + size && xWatchedStorageOverlaps(at, size);
}

// Steps of the countdown that had not run when a symbol stop or a watched
// value made a step ask the stop check early (0 when the countdown ran
// out): the check counts only the steps that ran.  The check sets it back
// to 0.
extern std::int32_t xStepsLeftAtCheck;

// A symbol step with anything more than the countdown to do: delays, the
// graphical trace, symbol stops of its unit, watched values.
std::int32_t xWatchSymbolFully(xProcessInstance *instance, const xBodyContext &body, std::int32_t number,
                               std::int32_t newSymbol);

// The rest of a symbol step once the site is recorded and counted.
inline std::int32_t xWatchSymbol(xProcessInstance *instance, const xBodyContext &body, std::int32_t number,
                                 std::int32_t newSymbol) {
  // A run with the monitor installed, no delays or graphical trace, and
  // neither symbol stops in the unit nor watched values: the common case,
  // kept to one test and the countdown.
  if (body.countdownOnly) [[likely]]
    return --xStepsToStopCheck > 0 ? 0 : xStopAtSymbol(instance, number, newSymbol);
  if (!body.watched) return 0;
  // A unit with symbol stops: the countdown and the symbol's flag.
  if (body.stopsOnly) {
    if (--xStepsToStopCheck > 0) {
      if (static_cast<std::uint32_t>(number) > static_cast<std::uint32_t>(body.unit.highest) ||
          !body.unit.stops[number]) [[likely]]
        return 0;
      xStepsLeftAtCheck = xStepsToStopCheck;
    }
    return xStopAtSymbol(instance, number, newSymbol);
  }
  return xWatchSymbolFully(instance, body, number, newSymbol);
}

// The step before a symbol of generated code, at one of the body's sites:
// 1 when the transition stops.
inline std::int32_t xBetweenSymbols(xProcessInstance *instance, const xBodyContext &body, const xSymbolSite *site,
                                    std::int32_t newSymbol) {
  xPreviousSite = xCurrentSite;
  xCurrentSite = site;
  xCountSymbol(body.unit, site->number);
  return xWatchSymbol(instance, body, site->number, newSymbol);
}

// The same step where nothing is known beforehand: the unit is looked up
// and the place and text are copied into a site of the kernel's own.
std::int32_t xBetweenSymbols(xProcessInstance *instance, const char *file, std::int32_t line,
                             std::int32_t number, std::int32_t newSymbol);
