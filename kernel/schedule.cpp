#include "kernel/schedule.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kernel/hooks.h"
#include "kernel/output.h"
#include "kernel/procedure.h"
#include "kernel/system.h"

// ---------------------------------------------------------------------------
// Instance lists
// ---------------------------------------------------------------------------

void xInstanceListInit(xProcessInstance *head) {
  head->prev = head;
  head->next = head;
}

bool xInstanceListEmpty(const xProcessInstance *head) { return head->next == head; }

void xUnlinkInstance(xProcessInstance *instance) {
  if (!instance->prev) return;
  instance->prev->next = instance->next;
  instance->next->prev = instance->prev;
  instance->prev = nullptr;
  instance->next = nullptr;
}

namespace {
void insertAfter(xProcessInstance *where, xProcessInstance *instance) {
  instance->prev = where;
  instance->next = where->next;
  where->next->prev = instance;
  where->next = instance;
}
}  // namespace

void xInsertReady(xProcessInstance *instance, std::int32_t behindFirst) {
  xProcessInstance *head = &xSysD.readyQueue;
  xUnlinkInstance(instance);
  const std::int32_t p = instance->process->priority;
  xProcessInstance *entry = head->prev;
  while (entry != head && p < entry->process->priority) entry = entry->prev;
  if (behindFirst && entry == head && head->next != head) entry = head->next;
  insertAfter(entry, instance);
}

void xInsertContinuousWait(xProcessInstance *instance) {
  xUnlinkInstance(instance);
  insertAfter(&xSysD.contWaitList, instance);
}

std::int32_t xCurrentStateNumber(xProcessInstance *instance) {
  if (xServiceInstance *srv = instance->ActiveSrv)
    return srv->activeProcedure ? srv->activeProcedure->state : srv->state;
  return instance->activeProcedure ? instance->activeProcedure->state : instance->State;
}

void xReevaluateContinuousWaitList() {
  const xQuietKernelAction quiet;
  xProcessInstance *head = &xSysD.contWaitList;
  for (xProcessInstance *p = head->next; p != head;) {
    xProcessInstance *following = p->next;
    xNextstate(p, xCurrentStateNumber(p));
    p = following;
  }
}

// ---------------------------------------------------------------------------
// Timer queue
//
// The queue itself is the circular list of the kernel's discipline (earliest
// first, equal times in the order set).  Beside it the kernel keeps an index
// so that SET, RESET and expiry need no walk of the list: the queue order by
// (time, sequence of setting), and the timers of each owner and timer node.
// All changes of the timer queue go through the functions of this file.
// ---------------------------------------------------------------------------

namespace {

struct TimerKey {
  std::int64_t time;
  std::uint64_t seq;
  xTimerInstance *timer;
  bool operator<(const TimerKey &o) const {
    return time != o.time ? time < o.time : seq < o.seq;
  }
};

using OwnerNode = std::pair<xProcessInstance *, xSignalNode *>;

struct TimerIndex {
  std::set<TimerKey> byTime;
  std::map<OwnerNode, std::set<TimerKey>> byOwner;
  std::unordered_map<xSignalInstance *, TimerKey> keyOf;
  std::uint64_t nextSeq = 0;
};

TimerIndex &timerIndex() {
  static TimerIndex *index = new TimerIndex;  // lives for the whole run
  return *index;
}

std::int64_t timeKey(xTime t) { return static_cast<std::int64_t>(t.s) * 1000000000 + t.ns; }

xProcessInstance *ownerOf(const xSignalInstance *timer) { return xPIdInstance(timer->receiver); }

void indexInsert(xTimerInstance *timer) {
  TimerIndex &ix = timerIndex();
  TimerKey key{timeKey(timer->expiry), ix.nextSeq++, timer};
  ix.byTime.insert(key);
  ix.byOwner[{ownerOf(timer), timer->signal}].insert(key);
  ix.keyOf[timer] = key;
}

void indexErase(xSignalInstance *timer) {
  TimerIndex &ix = timerIndex();
  auto it = ix.keyOf.find(timer);
  if (it == ix.keyOf.end()) return;
  const TimerKey key = it->second;
  ix.keyOf.erase(it);
  ix.byTime.erase(key);
  auto owner = ix.byOwner.find({ownerOf(timer), timer->signal});
  if (owner != ix.byOwner.end()) {
    owner->second.erase(key);
    if (owner->second.empty()) ix.byOwner.erase(owner);
  }
}

bool sameParameters(xSignalInstance *a, xSignalInstance *b) {
  return !a->signal->paramEqualFn || a->signal->paramEqualFn(a, b);
}

// First timer in the queue with the template's owner, node and parameters.
xTimerInstance *findQueued(xSignalInstance *templ) {
  TimerIndex &ix = timerIndex();
  auto owner = ix.byOwner.find({ownerOf(templ), templ->signal});
  if (owner == ix.byOwner.end()) return nullptr;
  for (const TimerKey &k : owner->second)
    if (sameParameters(k.timer, templ)) return k.timer;
  return nullptr;
}

void unlinkTimer(xSignalInstance *timer) {
  indexErase(timer);
  xListUnlink(timer);
}

// First signal of the template's timer (equal parameters) in the owner's port.
xSignalInstance *findInPort(xSignalInstance *templ) {
  xProcessInstance *owner = ownerOf(templ);
  if (!owner) return nullptr;
  xSignalInstance *head = &owner->InputPort;
  for (xSignalInstance *s = head->next; s != head; s = s->next)
    if (s->signal == templ->signal && sameParameters(s, templ)) return s;
  return nullptr;
}

// Removes a timer's signal from its owner's port (RESET, or SET with
// implicit 1).  When it was the selected signal the owner's next transition
// is chosen again.
void removeFromPort(xSignalInstance *s, std::int32_t implicit) {
  xProcessInstance *owner = ownerOf(s);
  xHooks.mscTimerRemoved(s, implicit);
  xSignalUnlink(s);
  if (owner && owner->SignalEntry == s) {
    if (s->signal->freeParamsFn) s->signal->freeParamsFn(s);
    xNextstate(owner, xCurrentStateNumber(owner));
  } else {
    xReleaseSignal(&s);
  }
}

// Takes a timer out of the queue and releases it; `reason` is what the MSC
// log is told: -1 nothing (the owner stops), else the implicit flag.
void releaseQueued(xTimerInstance *t, std::int32_t reason) {
  unlinkTimer(t);
  if (reason >= 0) xHooks.mscTimerRemoved(t, reason);
  xSignalInstance *s = t;
  xReleaseSignal(&s);
}

}  // namespace

void xTimerIndexReset() {
  TimerIndex &ix = timerIndex();
  ix.byTime.clear();
  ix.byOwner.clear();
  ix.keyOf.clear();
}

xTimerInstance *xFirstTimer() {
  xSignalInstance *head = &xSysD.timerQueue;
  return head->next == head ? nullptr : static_cast<xTimerInstance *>(head->next);
}

std::int32_t xTimerCount() { return static_cast<std::int32_t>(timerIndex().keyOf.size()); }

void xSetTimer(xTime time, xSignalInstance *timerSignal) {
  auto *timer = static_cast<xTimerInstance *>(timerSignal);
  xHooks.traceSet(time, timer);
  if (xTimeLT(time, xSysD.Now)) time = xSysD.Now;

  if (xTimerInstance *old = findQueued(timer)) {
    releaseQueued(old, 1);
    xHooks.traceResetResult(timer, xSetResetFromQueue);
  } else if (xSignalInstance *waiting = findInPort(timer)) {
    removeFromPort(waiting, 1);
    xHooks.traceResetResult(timer, xSetResetFromPort);
  }
  xHooks.mscSet(time, timer);

  timer->expiry = time;
  indexInsert(timer);
  TimerIndex &ix = timerIndex();
  auto after = ix.byTime.upper_bound(ix.keyOf[timer]);
  xSignalInstance *before = after == ix.byTime.end() ? &xSysD.timerQueue : after->timer;
  xListInsertBefore(before, timer);
}

void xResetTimer(xSignalInstance *templ) {
  xHooks.traceReset(templ);
  xTimerResetResult result = xResetNotActive;
  if (xTimerInstance *queued = findQueued(templ)) {
    releaseQueued(queued, 0);
    result = xResetFromQueue;
  } else if (xSignalInstance *waiting = findInPort(templ)) {
    removeFromPort(waiting, 0);
    result = xResetFromPort;
  }
  xHooks.traceResetResult(templ, result);
  xReleaseSignal(&templ);
}

void xResetTimerOf(xProcessInstance *owner, xSignalNode *timer) {
  xResetTimer(xAllocSignal(timer, owner->Self, owner->Self));
}

std::int32_t xTimerActive(xSignalNode *timer, xProcessInstance *owner) {
  TimerIndex &ix = timerIndex();
  if (ix.byOwner.count({owner, timer})) return 1;
  xSignalInstance *head = &owner->InputPort;
  for (xSignalInstance *s = head->next; s != head; s = s->next)
    if (s->signal == timer) return 1;
  return 0;
}

void xRemoveTimersOf(xProcessInstance *instance) {
  TimerIndex &ix = timerIndex();
  std::vector<TimerKey> keys;
  for (auto it = ix.byOwner.lower_bound({instance, nullptr});
       it != ix.byOwner.end() && it->first.first == instance; ++it)
    keys.insert(keys.end(), it->second.begin(), it->second.end());
  std::sort(keys.begin(), keys.end());
  for (const TimerKey &k : keys) {
    xHooks.traceTimerRemoved(k.timer);
    releaseQueued(k.timer, -1);
  }
}

void xFireTimer(xSignalInstance *timer) {
  unlinkTimer(timer);
  xHooks.traceTimerOutput(timer);
  xHooks.mscTimerOutput(timer);
  xProcessInstance *owner = ownerOf(timer);
  xSignalInstance *self = timer;
  {
    const xQuietKernelAction quiet;
    timer->prev = timer->next = nullptr;
    xOutput(timer, nullptr);
  }
  // Discarded on arrival: the record went back to a free list (the MSC
  // log was told by xOutput before the release).
  const bool kept = owner && xSignalLinked(self) && self->signal;
  if (!kept) xHooks.traceImmediateNull(self);
}

// ---------------------------------------------------------------------------
// Transition dispatch
// ---------------------------------------------------------------------------

namespace {

// The procedure node whose body function is the one that runs.
xEntityNode *runningProcedure(xProcedureInstance *proc) {
  for (xProcedureNode *p = proc->procedure; p; p = p->superProcedure)
    if (p->bodyFn == proc->RestartPRD) return p;
  return proc->procedure;
}

std::map<xEntityNode *, std::vector<const char *>> &referenceTables() {
  static auto *tables = new std::map<xEntityNode *, std::vector<const char *>>;  // for the whole run
  return *tables;
}

// The tables found last, so that moving between a few units (a process
// and the procedures it calls) needs no search.  Emptied whenever a table
// is made or the tables are forgotten.
struct RecentTable {
  xEntityNode *unit = nullptr;
  std::int32_t highest = -1;
  const char *const *refs = nullptr;
};
constexpr std::size_t kRecentTables = 4;
RecentTable gRecentTables[kRecentTables];
std::size_t gNextRecent = 0;

void forgetRecentTables() {
  for (RecentTable &r : gRecentTables) r = RecentTable{};
  gNextRecent = 0;
}

const char *const *referenceTable(xEntityNode *unit, xSymbolRefFn fn, std::int32_t highest) {
  for (const RecentTable &r : gRecentTables)
    if (r.unit == unit && r.highest == highest) return r.refs;
  auto *tables = &referenceTables();
  auto it = tables->find(unit);
  if (it == tables->end() || static_cast<std::int32_t>(it->second.size()) != highest + 1) {
    std::vector<const char *> refs(static_cast<std::size_t>(highest + 1 > 0 ? highest + 1 : 0));
    for (std::int32_t i = 0; i <= highest; ++i) {
      std::int32_t kind = xsNoSuchSymbolKind;
      refs[static_cast<std::size_t>(i)] = fn ? fn(i, &kind) : "";
    }
    forgetRecentTables();
    it = tables->insert_or_assign(unit, std::move(refs)).first;
  }
  gRecentTables[gNextRecent] = RecentTable{unit, highest, it->second.data()};
  gNextRecent = (gNextRecent + 1) % kRecentTables;
  return it->second.data();
}

xUnitSymbols symbolsOf(xEntityNode *unit) {
  xSymbolRefFn fn = nullptr;
  std::int32_t *counters = nullptr;
  std::int32_t highest = -1;
  if (xIsProcessKind(unit)) {
    auto *p = static_cast<xProcessNode *>(unit);
    fn = p->symbolRefFn, counters = p->symbolCounters, highest = p->highestSymbol;
  } else if (xIsProcedureKind(unit)) {
    auto *p = static_cast<xProcedureNode *>(unit);
    fn = p->symbolRefFn, counters = p->symbolCounters, highest = p->highestSymbol;
  } else if (xIsServiceKind(unit)) {
    auto *p = static_cast<xServiceNode *>(unit);
    fn = p->symbolRefFn, counters = p->symbolCounters, highest = p->highestSymbol;
  } else {
    return {};
  }
  if (!counters && highest >= 0) {
    // A unit without coverage counters counts into a table of its own that
    // nobody reads, so that the symbol step needs no test.
    static auto *unread = new std::map<xEntityNode *, std::vector<std::int32_t>>;  // for the whole run
    std::vector<std::int32_t> &table = (*unread)[unit];
    if (table.size() < static_cast<std::size_t>(highest) + 1) table.resize(static_cast<std::size_t>(highest) + 1);
    counters = table.data();
  }
  return {referenceTable(unit, fn, highest), counters, highest};
}

}  // namespace

// Walks the type chain from a unit to the node whose function is the one
// that runs (RestartPAD or RestartPRD).
xEntityNode *xExecutingUnit(xProcessInstance *instance) {
  if (xServiceInstance *srv = instance->ActiveSrv) {
    if (srv->activeProcedure) return runningProcedure(srv->activeProcedure);
    for (xServiceNode *s = srv->service; s; s = s->typeLink)
      if (s->transitionFn == srv->RestartPAD) return s;
    return srv->service;
  }
  if (instance->activeProcedure) return runningProcedure(instance->activeProcedure);
  for (xProcessNode *p = instance->process; p; p = p->typeLink)
    if (p->transitionFn == instance->RestartPAD) return p;
  return instance->process;
}

xSymbolUnitCache xUnitCache;

namespace {

// The units' records, one per unit until the caches are reset.  Records of
// an earlier start are kept (not freed): a body's unit slot may still
// point at one until the body starts again.
std::map<xEntityNode *, xUnitSymbols *> &unitRecords() {
  static auto *records = new std::map<xEntityNode *, xUnitSymbols *>;  // for the whole run
  return *records;
}
std::vector<xUnitSymbols *> &retiredUnitRecords() {
  static auto *retired = new std::vector<xUnitSymbols *>;  // for the whole run
  return *retired;
}

// The symbol stops of a unit: a flag per symbol number and how many are
// set.  A unit's flags are made once, at its first stop, and live for the
// whole run, so that a unit record may point at them while they change.
struct SymbolStops {
  std::vector<std::uint8_t> flags;
  std::int32_t set = 0;
};
std::map<xEntityNode *, SymbolStops *> &symbolStops() {
  static auto *stops = new std::map<xEntityNode *, SymbolStops *>;  // for the whole run
  return *stops;
}

std::vector<SymbolStops *> &retiredStops() {
  static auto *retired = new std::vector<SymbolStops *>;  // for the whole run
  return *retired;
}

const std::uint8_t *stopsOf(xEntityNode *unit) {
  auto it = symbolStops().find(unit);
  return it != symbolStops().end() && it->second->set > 0 ? it->second->flags.data() : nullptr;
}

// Points the unit's record (when it has one) at its stops.
void updateRecordStops(xEntityNode *unit) {
  auto it = unitRecords().find(unit);
  if (it != unitRecords().end()) it->second->stops = stopsOf(unit);
}

// The text of a symbol number in a unit, as a site of that unit gives it.
const char *unitText(const xUnitSymbols *unit, std::int32_t number) {
  if (!unit || number < 0 || number > unit->highest) return "";
  return unit->refs[number];
}

// The current symbol becomes `number` of `unit` (the place stays).
void markCurrent(const xUnitSymbols *unit, std::int32_t number) {
  xCurrentSite = xMakeTextSite(number, unitText(unit, number));
  if (unit) xCountSymbol(*unit, number);
}

}  // namespace

const xUnitSymbols *xRunningUnitMiss(xProcessInstance *instance, const void *function, const void *record) {
  xEntityNode *unit = xExecutingUnit(instance);
  xUnitSymbols *&symbols = unitRecords()[unit];
  if (!symbols) {
    symbols = new xUnitSymbols(symbolsOf(unit));
    symbols->stops = stopsOf(unit);
  }
  xSymbolUnitCache::Entry &e = xUnitCache.entries[xUnitCache.next];
  xUnitCache.next = (xUnitCache.next + 1) % xSymbolUnitCache::kEntries;
  e = {function, record, symbols};
  return symbols;
}

void xBindUnitSlot(const xUnitSymbols *&slot, const xUnitSymbols *unit) {
  for (const xSymbolSite **site : {&xCurrentSite, &xPreviousSite}) {
    if ((*site)->unit != &slot) continue;
    xSymbolSite copy = **site;
    copy.text = xSiteText(*site);
    copy.unit = nullptr;
    *site = xMakeSite(copy);
  }
  slot = unit;
}

xTransitionWatch xWatchOfTransition;

xBodyContext xAskBodyContext(xProcessInstance *instance, const xUnitSymbols *unit) {
  xBodyContext body;
  body.unit = *unit;
  body.stops = xHooks.checkStop != xHookNeverStop;
  body.charges = xHooks.chargeSymbolDelay != xHookNoInt;
  body.graphical = instance->grTraceLevel == 2;
  body.watched = body.stops || body.charges || body.graphical;
  body.probes = body.stops && xWatched.any();
  body.countdownOnly = body.stops && !body.charges && !body.graphical && !body.probes;
  const bool textual = (xHooks.traceAssign != xHookNoValueText || xHooks.traceDecision != xHookNoValue) &&
                       (!xHooks.traceActionsWanted || xHooks.traceActionsWanted(instance));
  body.actionTraces = textual || xHooks.mscAssign != xHookNoValueText || xHooks.mscDecision != xHookNoValue;
  xBetweenTransitions = 0;
  xWatchOfTransition.instance = instance;
  xWatchOfTransition.watch = body;
  body.stopsOnly = body.countdownOnly && unit->stops;
  body.countdownOnly = body.countdownOnly && !unit->stops;
  return body;
}

std::int32_t xStepsToStopCheck = 1;

std::int32_t xStopAtSymbol(xProcessInstance *instance, std::int32_t number, std::int32_t newSymbol) {
  xStepsToStopCheck = 1;
  const bool stop = xHooks.checkStop(newSymbol) != 0;
  if (instance->grTraceLevel == 2) xHooks.showSymbol(xCurrentSymbolRef());
  if (!stop) return 0;
  xForgetTransitionWatch();

  if (xServiceInstance *srv = instance->ActiveSrv) {
    srv->InTransition = 1;
    if (srv->activeProcedure) srv->activeProcedure->RestartAddress = number;
    else srv->RestartAddress = number;
  } else {
    instance->InTransition = 1;
    if (instance->activeProcedure) instance->activeProcedure->RestartAddress = number;
    else instance->RestartAddress = number;
  }
  return 1;
}

std::int32_t xBetweenSymbols(xProcessInstance *instance, const char *file, std::int32_t line,
                             std::int32_t number, std::int32_t newSymbol) {
  const xUnitSymbols *unit = xRunningUnit(instance);
  const xBodyContext body = xBodyContextFor(instance, unit);
  const xSymbolSite *site = xMakeSite({nullptr, number, {file, line}, unitText(unit, number)});
  xPreviousSite = xCurrentSite;
  xCurrentSite = site;
  xCountSymbol(body.unit, number);
  return xWatchSymbol(instance, body, number, newSymbol);
}

void xClearSymbolStops() {
  for (auto &[unit, stops] : symbolStops()) {
    if (stops->set == 0) continue;
    std::fill(stops->flags.begin(), stops->flags.end(), 0);
    stops->set = 0;
    updateRecordStops(unit);
  }
}

void xAddSymbolStop(xEntityNode *unit, std::int32_t number) {
  SymbolStops *&stops = symbolStops()[unit];
  if (!stops) {
    stops = new SymbolStops;
    const std::int32_t highest = symbolsOf(unit).highest;
    stops->flags.assign(static_cast<std::size_t>(highest + 1 > 0 ? highest + 1 : 0), 0);
  }
  if (number < 0 || static_cast<std::size_t>(number) >= stops->flags.size()) return;
  std::uint8_t &flag = stops->flags[static_cast<std::size_t>(number)];
  if (flag) return;
  flag = 1;
  ++stops->set;
  updateRecordStops(unit);
}

std::int32_t xStepsLeftAtCheck = 0;
xWatchedValues xWatched;
bool xAssignmentsAnnounced = false;

namespace {
std::uint64_t watchedRangeBit(std::size_t i) { return i < 63 ? std::uint64_t{1} << i : xAllWatchedRanges; }
}  // namespace

void xSetWatchedRanges(const std::vector<xWatchedRange> &ranges) {
  xWatched.ranges = ranges;
  xWatched.low = xWatched.high = 0;
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const xWatchedRange &r = ranges[i];
    if (r.begin >= r.end) continue;
    order.push_back(i);
    if (!xWatched.high || r.begin < xWatched.low) xWatched.low = r.begin;
    if (!xWatched.high || r.end > xWatched.high) xWatched.high = r.end;
  }
  std::sort(order.begin(), order.end(), [&ranges](std::size_t a, std::size_t b) { return ranges[a].begin < ranges[b].begin; });
  xWatched.sorted.clear();
  xWatched.sortedBits.clear();
  xWatched.disjoint = true;
  for (std::size_t i : order) {
    if (!xWatched.sorted.empty() && xWatched.sorted.back().end > ranges[i].begin) xWatched.disjoint = false;
    xWatched.sorted.push_back(ranges[i]);
    xWatched.sortedBits.push_back(watchedRangeBit(i));
  }
}

bool xWatchedStorageOverlaps(const void *at, std::size_t size) {
  const std::uintptr_t begin = xAddressOf(at);
  const std::uintptr_t end = begin + size;
  for (const xWatchedRange &r : xWatched.ranges)
    if (begin < r.end && r.begin < end) return true;
  return false;
}

void xAskCheckForWatchedWrites() {
  if (!xWatched.written) return;
  // The next step asks the check; the check counts the steps that ran.
  if (xStepsToStopCheck > 1) {
    xStepsLeftAtCheck = xStepsToStopCheck - 1;
    xStepsToStopCheck = 1;
  }
}

void xWatchedValuesMayHaveChanged() {
  if (!xWatched.announced()) return;
  xWatched.written |= xAllWatchedRanges;
  xAskCheckForWatchedWrites();
}

void xWatchedStorageWritten(const void *at, std::size_t size) {
  const std::uintptr_t begin = xAddressOf(at);
  const std::uintptr_t end = begin + size;
  const xWatchedRange *sorted = xWatched.sorted.data();
  const std::size_t count = xWatched.sorted.size();
  std::uint64_t bits = 0;
  if (xWatched.disjoint) {
    // Address order is also the order of the ends: the first range that
    // ends after the write's start, and the ones after it that start
    // before the write's end.
    std::size_t lo = 0, hi = count;
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      if (sorted[mid].end <= begin) lo = mid + 1;
      else hi = mid;
    }
    for (std::size_t i = lo; i < count && sorted[i].begin < end; ++i) bits |= xWatched.sortedBits[i];
  } else {
    for (std::size_t i = 0; i < count; ++i)
      if (begin < sorted[i].end && sorted[i].begin < end) bits |= xWatched.sortedBits[i];
  }
  // A write that left the values as they were (a text replaced by one
  // with the same characters) needs no check.
  if (!bits || (xWatched.unchanged && xWatched.unchanged(bits))) return;
  xWatched.written |= bits;
  xAskCheckForWatchedWrites();
}

namespace {
bool watchedValuesMoved() {
  if (xWatched.everyStep) return true;
  if (xWatched.counter && *xWatched.counter != xWatched.count) return true;
  for (const xWatchedWord &w : xWatched.words) {
    const void *now;
    std::memcpy(&now, w.slot, sizeof now);
    if (now != w.value) return true;
  }
  return false;
}
}  // namespace

std::int32_t xWatchSymbolFully(xProcessInstance *instance, const xBodyContext &body, std::int32_t number,
                               std::int32_t newSymbol) {
  if (body.charges) xHooks.chargeSymbolDelay(number);
  if (body.graphical) return xStopAtSymbol(instance, number, newSymbol);
  if (!body.stops) return 0;
  if (--xStepsToStopCheck > 0) {
    const bool stopHere =
        body.unit.stops && number >= 0 && number <= body.unit.highest && body.unit.stops[number] != 0;
    if (!stopHere && !(body.probes && watchedValuesMoved())) return 0;
    xStepsLeftAtCheck = xStepsToStopCheck;
  }
  return xStopAtSymbol(instance, number, newSymbol);
}

void xResetSymbolCaches() {
  // The flags are cleared, not freed: a body may still hold a copy of a
  // record that points at them.  A unit of the new table gets new ones.
  for (auto &[unit, stops] : symbolStops()) {
    std::fill(stops->flags.begin(), stops->flags.end(), 0);
    stops->set = 0;
    retiredStops().push_back(stops);
  }
  symbolStops().clear();
  referenceTables().clear();
  forgetRecentTables();
  for (auto &[unit, record] : unitRecords()) retiredUnitRecords().push_back(record);
  unitRecords().clear();
  xUnitCache = xSymbolUnitCache{};
}

void xSetCurrentSymbol(xProcessInstance *instance, std::int32_t number) {
  markCurrent(xRunningUnit(instance), number);
}

void xMarkUnitSymbol(xProcessInstance *instance, const xUnitSymbols *unit, std::int32_t number) {
  xPreviousSite = xCurrentSite;
  markCurrent(unit, number);
  xHooks.mscInput(instance, instance->SignalEntry);
}

namespace {

// The counter of the state transition that the instance has selected: the
// first state of the chain (the state, then the states it redefines) whose
// input of the signal leads to the restart address now in force.
std::int32_t *findStateInputCounter(xStateNode *state, xSignalNode *signal, std::int32_t restart) {
  for (xStateNode *q = state; q; q = q->superState) {
    const std::int32_t size = xUnitSignalSetSize(q->parent);
    if (signal == &xContSignalNode) {
      if (q->stateFlags & xStateHasContSignals) return q->symbolCounters ? &q->symbolCounters[size] : nullptr;
      continue;
    }
    const std::int32_t i = xSignalIndex(xUnitSignalSet(q->parent), signal);
    if (i >= size || !q->actionTable || !q->restartTable) continue;
    const std::int32_t action = q->actionTable[i];
    if ((action == xInput || action == xPrioInput || action == xEnablCond) && q->restartTable[i] == restart)
      return q->symbolCounters ? &q->symbolCounters[i] : nullptr;
  }
  return nullptr;
}

std::int32_t *stateInputCounter(xEntityNode *unit, std::int32_t stateNumber, xSignalNode *signal,
                                std::int32_t restart) {
  // The tables do not change once registered, so the counter found for a
  // state of a unit, a signal and a restart address serves the next
  // transition started the same way: a queue of one signal is counted
  // without a search.
  struct Found {
    std::uint64_t version = 0;  // xPathGraphVersion + 1; 0: none kept
    const xEntityNode *unit = nullptr;
    std::int32_t stateNumber = 0;
    const xSignalNode *signal = nullptr;
    std::int32_t restart = 0;
    std::int32_t *counter = nullptr;
  };
  static Found last;
  if (last.unit == unit && last.stateNumber == stateNumber && last.signal == signal && last.restart == restart &&
      last.version == xPathGraphVersion + 1)
    return last.counter;
  std::int32_t *counter = findStateInputCounter(xStateNodeOf(unit, stateNumber), signal, restart);
  last = {xPathGraphVersion + 1, unit, stateNumber, signal, restart, counter};
  return counter;
}

}  // namespace

void xCountTransitionStart(xProcessInstance *instance) {
  xSignalInstance *entry = instance->SignalEntry;
  if (!entry) return;
  xServiceInstance *srv = instance->ActiveSrv;
  // The reply of a remote procedure call resumes a transition; it starts none.
  if (srv ? srv->pREPLY_Waited_For : instance->pREPLY_Waited_For) return;
  xProcedureInstance *proc = srv ? srv->activeProcedure : instance->activeProcedure;
  const std::int32_t state = proc ? proc->state : srv ? srv->state : instance->State;

  if (state == 0 && entry->signal->kind == xEntityKind::StartupSignal && !proc) {
    if (srv) {
      xServiceNode *node = srv->service->typeLink ? srv->service->typeLink : srv->service;
      ++node->startCount;
    } else {
      xProcessNode *node = instance->process->typeLink ? instance->process->typeLink : instance->process;
      ++node->startCount;
    }
    return;
  }
  if (state <= 0) return;
  xEntityNode *unit = proc ? static_cast<xEntityNode *>(proc->procedure)
                      : srv ? static_cast<xEntityNode *>(srv->service)
                            : static_cast<xEntityNode *>(instance->process);
  const std::int32_t restart = proc ? proc->RestartAddress : srv ? srv->RestartAddress : instance->RestartAddress;
  if (std::int32_t *counter = stateInputCounter(unit, state, entry->signal, restart)) ++*counter;
}

void xMarkSymbol(std::int32_t number) {
  xPreviousSite = xCurrentSite;
  if (number >= 0) {
    xProcessInstance *running = xRunningInstance();
    if (!running) return;
    markCurrent(xRunningUnit(running), number);
    xHooks.mscInput(running, running->SignalEntry);
  } else {
    xCurrentSite = xMakeTextSite(xCurrentSite->number, " ");
    xBetweenTransitions = 1;
    xForgetTransitionWatch();
  }
}
