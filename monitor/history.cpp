// The history: points, snapshots, the replay that finds the state of a
// point again, and the commands Back, Redo, Back-Point, List-History and
// Set-History.
#include "monitor/history.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kernel/alloc.h"
#include "kernel/hooks.h"
#include "kernel/instance.h"
#include "kernel/procedure.h"
#include "kernel/schedule.h"
#include "kernel/system.h"
#include "monitor/console.h"
#include "monitor/coverage.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/prompts.h"
#include "monitor/scope.h"
#include "monitor/statefile.h"
#include "platform/platform.h"
#include "predefined/predefined.h"

void (*xHistoryMscNote)(const char *text) = nullptr;
void (*xHistoryEnvironmentReplay)(const char *text, bool fromTestTool) = nullptr;

namespace {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// Points
// ---------------------------------------------------------------------------

enum Kind : std::uint32_t {
  kStart = 0,        // where the history begins (always has a snapshot)
  kTransition = 1,   // a transition ran to its end
  kStopped = 2,      // a transition ran to a stop inside it (has a snapshot)
  kTimer = 3,        // a timer fired
  kCommand = 4,      // a command that changes the system
  kRestore = 5,      // Restore-State (has a snapshot)
  kEnvironment = 6,  // a signal from another tool
  kTime = 7,         // time moved on with nothing else happening
};

// One point in 16 bytes: a million transitions fit in 16 MB.
struct Point {
  std::int64_t now;       // the time at which it ran (kTime: the new time)
  std::uint32_t detail;   // instance number; for commands the number of the record
  std::uint32_t kind : 4;
  std::uint32_t process : 12;  // the node tables below; 0 none
  std::uint32_t signal : 16;
};
static_assert(sizeof(Point) == 16);

// A command that changes the system: the text it read (kept in the
// history's text store) and the scope it ran in (instance by process and
// number, service, procedure frames outwards from the innermost; -1 at
// process level).
struct CommandRecord {
  std::uint64_t at = 0;  // where the text begins in the store
  std::uint32_t length = 0;
  xProcessNode *process = nullptr;
  std::int32_t number = 0;
  xServiceNode *service = nullptr;
  std::int32_t depth = -1;
};

// The texts of the commands one after the other, each ended by a NUL: one
// store rather than an allocation per command.  It grows by realloc, which
// moves a large block by remapping its pages rather than copying them.
class TextStore {
 public:
  TextStore() = default;
  TextStore(const TextStore &) = delete;
  TextStore &operator=(const TextStore &) = delete;
  ~TextStore() { std::free(data_); }

  const char *data() const { return data_; }
  std::size_t size() const { return size_; }
  void append(char c) { append(&c, 1); }
  void append(const char *text, std::size_t n) {
    if (size_ + n > capacity_) grow(size_ + n);
    if (n > 0) std::memcpy(data_ + size_, text, n);
    size_ += n;
  }
  void resize(std::size_t n) { size_ = std::min(n, size_); }
  void clear() { size_ = 0; }
  // Drops the first n characters.
  void dropFront(std::size_t n) {
    std::memmove(data_, data_ + n, size_ - n);
    size_ -= n;
  }

 private:
  void grow(std::size_t wanted) {
    std::size_t capacity = std::max<std::size_t>(capacity_ * 2, 4096);
    while (capacity < wanted) capacity *= 2;
    char *grown = static_cast<char *>(std::realloc(data_, capacity));
    if (!grown) xOutOfMemory();
    data_ = grown;
    capacity_ = capacity;
  }
  char *data_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
};

struct Snapshot {
  std::int64_t point;
  bool pinned;  // a point that cannot be run again: never thinned out
  std::string text;
};

constexpr std::size_t kDefaultBoundMB = 64;
constexpr std::int64_t kSnapshotFloorNs = 2'000'000;  // at most one snapshot every 2 ms of work
constexpr std::int64_t kWorkPerSnapshotCost = 40;     // and only after 40 times its own cost
constexpr double kDearSnapshotWait = 2.5;             // a dear one waits for 100 times its cost of the run
constexpr std::size_t kKeptDense = 16;                // the newest snapshots are never thinned
constexpr std::int64_t kClockReadingNs = 20'000;      // the clock is read about every 20 us of steps
constexpr std::int32_t kMostStepsPerReading = 256;    // and at least every 256 steps

struct History {
  bool on = true;
  std::size_t boundBytes = kDefaultBoundMB << 20;
  std::deque<Point> points;  // points[0] is point number `first`
  std::int64_t first = 0;
  std::int64_t current = 0;
  std::int64_t nowAfter = 0;  // Now at the current point
  std::deque<CommandRecord> commands;
  // The texts of the commands.  storeBase is the place of its first
  // character; the texts of commands dropped from the front stay until
  // they are half the store, and then go at once.
  TextStore store;
  std::uint64_t storeBase = 0;
  std::uint32_t firstCommand = 0;  // number of commands[0]
  std::uint32_t nextCommand = 0;
  std::size_t commandBytes = 0;
  std::vector<Snapshot> snapshots;
  std::size_t snapshotBytes = 0;
  std::int64_t workNs = 0;
  std::int64_t runWorkNs = 0;  // of it, since the simulation last went on
  double costPerUnitNs = 0;  // of the last snapshot, per unit of systemSize()
  std::vector<xProcessNode *> processes;
  Clock::time_point lastClock = Clock::now();
  bool replaying = false;
  // Node tables of the points (index 0: none) and the last ones found.
  std::vector<const xEntityNode *> nodes{nullptr};
  std::unordered_map<const xEntityNode *, std::uint32_t> nodeIndex;
  std::pair<const xEntityNode *, std::uint32_t> recentNodes[4] = {};
  std::size_t nextRecent = 0;
  // The last process and the last signal of a step with their indexes
  // (limited as the point stores them).
  std::pair<const xEntityNode *, std::uint32_t> lastProcess = {}, lastSignal = {};
  // The steps between two readings of the clock (countWorkAndSnapshot),
  // and those left until the next one.
  std::int32_t stepsPerReading = 1;
  std::int32_t stepsToReading = 1;
  std::int64_t snapshotNs = 0;  // all snapshots taken so far
  // The number each instance has in the MSC log, by process and instance
  // number: an instance rebuilt by a move keeps the head it was drawn with.
  std::map<std::pair<const xProcessNode *, std::int32_t>, std::int32_t> mscNumbers;
};
History *gHistory = nullptr;  // made at the first use, lives for the whole run
[[gnu::noinline, gnu::cold]] History &makeHistory() {
  gHistory = new History;
  return *gHistory;
}
inline History &h() { return gHistory ? *gHistory : makeHistory(); }

std::int64_t last() { return h().first + static_cast<std::int64_t>(h().points.size()) - 1; }
Point &pointAt(std::int64_t n) { return h().points[static_cast<std::size_t>(n - h().first)]; }

std::int64_t timeKey(xTime t) { return static_cast<std::int64_t>(t.s) * 1000000000 + t.ns; }
xTime timeOf(std::int64_t key) {
  return xTimeMake(static_cast<std::int32_t>(key / 1000000000), static_cast<std::int32_t>(key % 1000000000));
}

std::uint32_t indexOf(const xEntityNode *node, std::uint32_t limit) {
  if (!node) return 0;
  History &x = h();
  // Runs repeat the same few processes and signals: the last ones found
  // are asked first.
  for (const auto &[known, index] : x.recentNodes)
    if (known == node) return index < limit ? index : 0;
  auto it = x.nodeIndex.find(node);
  std::uint32_t i = 0;
  if (it != x.nodeIndex.end()) {
    i = it->second;
  } else {
    i = static_cast<std::uint32_t>(x.nodes.size());
    x.nodes.push_back(node);
    x.nodeIndex.emplace(node, i);
  }
  x.recentNodes[x.nextRecent] = {node, i};
  x.nextRecent = (x.nextRecent + 1) % 4;
  return i < limit ? i : 0;
}
// indexOf for one field of a step, which mostly names the same node as the
// step before.
std::uint32_t indexOf(const xEntityNode *node, std::uint32_t limit,
                      std::pair<const xEntityNode *, std::uint32_t> &last) {
  if (node == last.first && node) return last.second;
  const std::uint32_t i = indexOf(node, limit);
  last = {node, i};
  return i;
}
const xEntityNode *nodeAt(std::uint32_t i) { return i < h().nodes.size() ? h().nodes[i] : nullptr; }

std::size_t commandSize(const CommandRecord &c) { return sizeof(CommandRecord) + c.length + 1; }

// The text of a command, ended by a NUL in the store.
const char *textOf(const CommandRecord &c) { return h().store.data() + (c.at - h().storeBase); }
std::string_view textViewOf(const CommandRecord &c) { return {textOf(c), c.length}; }

// The oldest command goes: its text stays in the store until the texts of
// such commands are half of it.
void dropFirstCommand() {
  History &x = h();
  x.commandBytes -= commandSize(x.commands.front());
  x.commands.pop_front();
  ++x.firstCommand;
  const std::uint64_t dead = x.commands.empty() ? x.store.size() : x.commands.front().at - x.storeBase;
  if (dead > 0 && dead >= x.store.size() / 2) {
    x.store.dropFront(dead);
    x.storeBase += dead;
  }
}

// The newest command goes, and its text with it.
void dropLastCommand() {
  History &x = h();
  x.commandBytes -= commandSize(x.commands.back());
  x.store.resize(x.commands.back().at - x.storeBase);
  x.commands.pop_back();
  --x.nextCommand;
}
std::size_t snapshotSize(const Snapshot &s) { return sizeof(Snapshot) + s.text.capacity() + 1; }

std::size_t bytesHeld() {
  const History &x = h();
  return x.points.size() * sizeof(Point) + x.commandBytes + x.snapshotBytes + x.nodes.size() * 24;
}

// ---------------------------------------------------------------------------
// Snapshots
// ---------------------------------------------------------------------------

// Thins the snapshots out when they hold more than half the bound: every
// second one of the older ones goes (the first, the pinned ones and the
// newest stay), so that the spacing doubles with age.  When the history
// still holds more than its bound, its oldest part goes.
void keepWithinBound() {
  History &x = h();
  if (x.snapshotBytes > x.boundBytes / 2 && x.snapshots.size() > kKeptDense + 1) {
    std::vector<Snapshot> kept;
    kept.reserve(x.snapshots.size());
    const std::size_t dense = x.snapshots.size() - kKeptDense;
    bool drop = false;
    for (std::size_t i = 0; i < x.snapshots.size(); ++i) {
      Snapshot &s = x.snapshots[i];
      if (i == 0 || i >= dense || s.pinned || !(drop = !drop)) {
        kept.push_back(std::move(s));
      } else {
        x.snapshotBytes -= snapshotSize(s);
      }
    }
    x.snapshots.swap(kept);
  }
  while (bytesHeld() > x.boundBytes && x.snapshots.size() > 1) {
    // The points before the second snapshot go with the first one.
    const std::int64_t newFirst = x.snapshots[1].point;
    while (x.first < newFirst) {
      const Point &p = x.points.front();
      if (p.kind == kCommand || p.kind == kEnvironment) dropFirstCommand();
      x.points.pop_front();
      ++x.first;
    }
    x.snapshotBytes -= snapshotSize(x.snapshots.front());
    x.snapshots.erase(x.snapshots.begin());
  }
}

void collectProcesses(xEntityNode *node, std::vector<xProcessNode *> &out) {
  for (xEntityNode *c = node->firstChild; c; c = c->nextSibling) {
    if (c->kind == xEntityKind::Process) out.push_back(static_cast<xProcessNode *>(c));
    if (c->kind != xEntityKind::Command) collectProcesses(c, out);
  }
}

// What a snapshot has to write, roughly: the instances, the signals in
// their ports and the timers.  Known without a walk of any port.
std::size_t systemSize() {
  std::size_t n = 1 + static_cast<std::size_t>(xTimerCount());
  for (xProcessNode *process : h().processes)
    for (xProcessInstance *p = process->activeList; p; p = p->nextInProcess)
      n += 1 + static_cast<std::size_t>(xPortLength(&p->InputPort));
  return n;
}

// A snapshot is due when the work since the last one is large against
// what the snapshot would cost now (the cost of the last one, scaled by
// the size of the system then and now: a queue that grew by a hundred
// thousand signals makes the next snapshot dear), and at least the floor.
//
// A dear snapshot also waits until the run that goes on now has done that
// much work: work done before (the commands that filled a queue) does not
// make it due in the middle of a run that is emptying the queue, where a
// little later it is cheaper.
bool snapshotDue() {
  const History &x = h();
  if (x.workNs < kSnapshotFloorNs) return false;
  const double due = kWorkPerSnapshotCost * x.costPerUnitNs * static_cast<double>(systemSize());
  if (static_cast<double>(x.workNs) < due) return false;
  return due <= kSnapshotFloorNs || static_cast<double>(x.runWorkNs) >= kDearSnapshotWait * due;
}

void takeSnapshot(bool pinned) {
  History &x = h();
  const std::size_t size = systemSize();
  const Clock::time_point start = Clock::now();
  const std::string &text = xStateText();
  Snapshot s{x.current, pinned, std::string(text.data(), text.size())};
  if (!x.snapshots.empty() && x.snapshots.back().point == x.current) {
    x.snapshots.back().pinned = x.snapshots.back().pinned || pinned;
  } else {
    x.snapshotBytes += snapshotSize(s);
    x.snapshots.push_back(std::move(s));
  }
  const Clock::time_point end = Clock::now();
  const auto cost = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
  // A snapshot that the machine slowed down (another process ran) would
  // put the next ones far off: a dearer measure is taken in by a quarter.
  const double perUnit = static_cast<double>(cost) / static_cast<double>(size);
  x.costPerUnitNs = x.costPerUnitNs <= 0 || perUnit < x.costPerUnitNs ? perUnit
                                                                      : 0.75 * x.costPerUnitNs + 0.25 * perUnit;
  x.snapshotNs += cost;
  x.workNs = x.runWorkNs = 0;
  x.lastClock = end;
  keepWithinBound();
}

// The newest snapshot at or before the point.
const Snapshot *snapshotFor(std::int64_t point) {
  const std::vector<Snapshot> &all = h().snapshots;
  auto it = std::upper_bound(all.begin(), all.end(), point,
                             [](std::int64_t p, const Snapshot &s) { return p < s.point; });
  return it == all.begin() ? nullptr : &*(it - 1);
}

// ---------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------

bool recording() { return h().on && !h().replaying && !xRestoreInProgress; }

// Drops the points after `point` (a change after a step back: the way
// forward is gone, as in an editor's undo).
void dropAfter(std::int64_t point) {
  History &x = h();
  while (last() > point) {
    const Point &p = x.points.back();
    if (p.kind == kCommand || p.kind == kEnvironment) dropLastCommand();
    x.points.pop_back();
  }
  while (!x.snapshots.empty() && x.snapshots.back().point > point) {
    x.snapshotBytes -= snapshotSize(x.snapshots.back());
    x.snapshots.pop_back();
  }
}

void add(const Point &p) {
  History &x = h();
  if (x.current < last()) dropAfter(x.current);
  x.points.push_back(p);
  x.current = last();
  x.nowAfter = timeKey(xSysD.Now);
}

// Time moved on since the current point with no point made (Proceed-Until
// with nothing to run, Proceed-To-Timer): that is a point of its own.
void noteTime() {
  History &x = h();
  const std::int64_t now = timeKey(xSysD.Now);
  if (now == x.nowAfter) return;
  Point p{};
  p.now = now;
  p.kind = kTime;
  add(p);
}

// A command with its text: the mark (when not NUL) and then the text.
std::uint32_t addCommand(CommandRecord record, char mark, std::string_view text) {
  History &x = h();
  if (x.current < last()) dropAfter(x.current);
  record.at = x.storeBase + x.store.size();
  if (mark) x.store.append(mark);
  x.store.append(text.data(), text.size());
  x.store.append('\0');
  record.length = static_cast<std::uint32_t>(x.storeBase + x.store.size() - 1 - record.at);
  x.commandBytes += commandSize(record);
  x.commands.push_back(record);
  return x.nextCommand++;
}

bool inStoppedTransition(const xProcessInstance *p) {
  return p && (p->InTransition || (p->ActiveSrv && p->ActiveSrv->InTransition));
}

// The next step reads the clock (the work before it was counted, or is not
// to be counted).
void readClockAtNextStep() {
  History &x = h();
  x.stepsPerReading = 1;
  x.stepsToReading = 1;
}

// The run's work since the last note counts toward the next snapshot, which
// is taken once it is due.  Reading the clock costs as much as a small
// transition, so a run of small steps reads it only every few steps: as
// many as took about kClockReadingNs between the last two readings, at most
// twice as many as then.  A snapshot is then taken that many steps late at
// most, and a run that stops loses the work of the steps since its last
// reading, no more than about kClockReadingNs (the next run reads the clock
// at its first step).
void countWorkAndSnapshot() {
  History &x = h();
  if (--x.stepsToReading > 0) return;
  const Clock::time_point now = Clock::now();
  const std::int64_t work = std::chrono::duration_cast<std::chrono::nanoseconds>(now - x.lastClock).count();
  x.workNs += work;
  x.runWorkNs += work;
  x.lastClock = now;
  const std::int64_t perStep = std::max<std::int64_t>(1, work / x.stepsPerReading);
  x.stepsPerReading = static_cast<std::int32_t>(std::clamp<std::int64_t>(
      kClockReadingNs / perStep, 1, std::min<std::int64_t>(2 * x.stepsPerReading, kMostStepsPerReading)));
  x.stepsToReading = x.stepsPerReading;
  if (snapshotDue()) takeSnapshot(false);
}

void onStep(std::int32_t kind, xTime nowBefore) {
  if (!recording()) return;
  History &x = h();
  Point p{};
  p.now = timeKey(nowBefore);
  p.detail = static_cast<std::uint32_t>(xLastStep.instanceNumber);
  p.process = indexOf(xLastStep.process, 1u << 12, x.lastProcess);
  p.signal = indexOf(xLastStep.signal, 1u << 16, x.lastSignal);
  const bool stopped = kind == xStepTransition && inStoppedTransition(xRunningInstance());
  p.kind = kind == xStepTimer ? kTimer : stopped ? kStopped : kTransition;
  add(p);
  // A transition stopped inside cannot be run again to that stop: its state
  // is kept instead.
  if (stopped) {
    takeSnapshot(true);
    return;
  }
  countWorkAndSnapshot();
}

// ---------------------------------------------------------------------------
// Replay
// ---------------------------------------------------------------------------

// While recorded points run again: the hooks that show or send what
// happens do nothing, the monitor prints nothing and writes no log, and no
// breakpoint stops the run.  What the run needs of the layers above (PId
// texts, performance delays, the program's end) stays.
struct Quiet {
  xHookTable saved = xHooks;
  xMonitorKernelState kernelState = xMonKernel;
  Quiet() {
    xResetHooks();
    xHooks.startToolLink = saved.startToolLink;
    xHooks.registerPredefined = saved.registerPredefined;
    xHooks.registerModel = saved.registerModel;
    xHooks.initMonitorDefaults = saved.initMonitorDefaults;
    xHooks.initMonitor = saved.initMonitor;
    xHooks.closeLogs = saved.closeLogs;
    xHooks.exitProgram = saved.exitProgram;
    xHooks.pidText = saved.pidText;
    xHooks.chargeSymbolDelay = saved.chargeSymbolDelay;
    ++xOutputMuted;
    h().replaying = true;
    xForgetTransitionWatch();
  }
  ~Quiet() {
    xHooks = saved;
    xMonKernel.stopAfterError = kernelState.stopAfterError;
    xMonKernel.proceedTarget = kernelState.proceedTarget;
    --xOutputMuted;
    h().replaying = false;
    xForgetTransitionWatch();
    xStepsToStopCheck = 1;
  }
  Quiet(const Quiet &) = delete;
  Quiet &operator=(const Quiet &) = delete;
};

void setScope(const CommandRecord &c) {
  xCurrentScope = xScope{nullptr, nullptr, nullptr};
  xProcessInstance *p = c.process ? xInstanceWithNumber(c.process, c.number) : nullptr;
  if (!p) return;
  xServiceInstance *srv = nullptr;
  for (xServiceInstance *s = p->Services; s && c.service; s = s->next)
    if (s->service == c.service) srv = s;
  xProcedureInstance *proc = nullptr;
  if (c.depth >= 0) {
    proc = srv ? srv->activeProcedure : p->activeProcedure;
    for (std::int32_t i = 0; i < c.depth && proc; ++i) proc = proc->caller;
  }
  xCurrentScope = xScope{p, srv, proc};
}

// Runs a command again from the text it read.  Beneath it stands a blank
// line, so that a command that would read on finds an end there and never
// the console.
void runAgain(const CommandRecord &c) {
  setScope(c);
  const std::int32_t depth = xIncludeDepth();
  static const char kBlank[] = "\n";
  const std::string text = std::string(textViewOf(c)) + "\n";
  xPlatformFile *guard = xPlatformMemoryFile(kBlank, 1);
  xPlatformFile *file = xPlatformMemoryFile(text.data(), text.size());
  const xSavedLine line = xSaveLine();
  xClearLine();
  if (guard) xPushInclude(guard, "");
  if (file) xPushInclude(file, "");
  char word[xTokenSize];
  const std::int32_t kind = xGetToken(word);
  if (kind == xxId || kind == xxAt) xDispatchCommand(word);
  xCloseIncludesAbove(depth);
  xRestoreLine(line);
}

// Runs one point again; false when the system does something else than it
// did (the history cannot be trusted beyond).
bool replay(const Point &p) {
  switch (p.kind) {
    case kTransition:
    case kTimer: {
      xSysD.Now = timeOf(p.now);
      const xStepKind kind = xRunStep();
      if (kind != (p.kind == kTimer ? xStepTimer : xStepTransition)) return false;
      return static_cast<std::uint32_t>(xLastStep.instanceNumber) == p.detail &&
             xLastStep.process == nodeAt(p.process);
    }
    case kTime:
      xSysD.Now = timeOf(p.now);
      return true;
    case kCommand:
      xSysD.Now = timeOf(p.now);
      runAgain(h().commands[p.detail - h().firstCommand]);
      return true;
    case kEnvironment: {
      // The text keeps whether it came from the test tool in its first
      // character.
      if (!xHistoryEnvironmentReplay) return false;
      xSysD.Now = timeOf(p.now);
      const char *text = textOf(h().commands[p.detail - h().firstCommand]);
      xHistoryEnvironmentReplay(text + 1, text[0] == 't');
      return true;
    }
    default:
      return false;  // a point that has a snapshot of its own
  }
}

// The MSC numbers of the live instances are noted before a move and given
// back to the instances of the same process and number after it.
void noteMscNumbers() {
  for (xProcessNode *process : h().processes)
    for (xProcessInstance *p = process->activeList; p; p = p->nextInProcess)
      if (p->Self.record && p->Self.record->mscInstanceNumber != 0)
        h().mscNumbers[{process, p->Self.record->instanceNumber}] = p->Self.record->mscInstanceNumber;
}
void giveMscNumbers() {
  for (xProcessNode *process : h().processes)
    for (xProcessInstance *p = process->activeList; p; p = p->nextInProcess) {
      if (!p->Self.record || p->Self.record->mscInstanceNumber != 0) continue;
      auto it = h().mscNumbers.find({process, p->Self.record->instanceNumber});
      if (it != h().mscNumbers.end()) p->Self.record->mscInstanceNumber = it->second;
    }
}

// Moves the system to the point; the point reached (earlier than asked when
// the replay failed).
std::int64_t moveTo(std::int64_t target) {
  History &x = h();
  target = std::clamp(target, x.first, last());
  if (target == x.current) return target;
  const Snapshot *s = snapshotFor(target);
  if (!s) return x.current;
  std::int64_t reached = target;
  noteMscNumbers();
  const std::vector<std::int32_t> coverage = xCoverageCounters();
  {
    const Quiet quiet;
    std::int64_t from = x.current;
    if (!(target > x.current && s->point <= x.current)) {
      if (!xRestoreStateText(s->text)) {
        reached = s->point;
        target = s->point;
      }
      from = s->point;
    }
    for (std::int64_t n = from + 1; n <= target; ++n) {
      if (!replay(pointAt(n))) {
        reached = n - 1;
        break;
      }
    }
  }
  giveMscNumbers();
  xSetCoverageCounters(coverage);
  x.current = reached;
  x.nowAfter = timeKey(xSysD.Now);
  if (reached != target) {
    xPrintf("The history could not run point %lld again; the points after %lld are dropped\n",
            static_cast<long long>(reached + 1), static_cast<long long>(reached));
    dropAfter(reached);
  }
  xSetDefaultScope();
  xHooks.computeNextSymbol();
  x.lastClock = Clock::now();
  return reached;
}

// ---------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------

std::string nowText(std::int64_t key) {
  const xTime t = timeOf(key);
  return xValueAsText(&t, &xTypeTime);
}

std::string instanceText(const Point &p) {
  const xEntityNode *process = nodeAt(p.process);
  return std::string(process ? process->name : "?") + ":" + std::to_string(p.detail);
}

std::string describe(const Point &p) {
  const xEntityNode *signal = nodeAt(p.signal);
  const std::string input = signal && signal->kind != xEntityKind::StartupSignal
                                ? std::string(" input ") + signal->name
                                : std::string(" start");
  switch (p.kind) {
    case kStart:
      return "start of the history";
    case kTransition:
      return "transition " + instanceText(p) + input;
    case kStopped:
      return "transition " + instanceText(p) + input + " (stopped inside)";
    case kTimer:
      return std::string("timer ") + (signal ? signal->name : "?") + " of " + instanceText(p);
    case kCommand:
    case kEnvironment: {
      std::string text(textViewOf(h().commands[p.detail - h().firstCommand]));
      if (p.kind == kEnvironment) text.erase(0, 1);
      for (char &c : text)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
      while (!text.empty() && text.back() == ' ') text.pop_back();
      if (text.size() > 60) text = text.substr(0, 57) + "...";
      return p.kind == kCommand ? "command " + text : "signal from a tool: " + text;
    }
    case kRestore:
      return "Restore-State";
    case kTime:
      return "time moved on";
    default:
      return "";
  }
}

// The one line that says where the system went.
void announce(const char *what, std::int64_t point) {
  const Point &p = pointAt(point);
  const std::string text = std::string(what) + " point " + std::to_string(point) + ", Now " +
                           nowText(h().nowAfter) + ": " + describe(p);
  xPrintf("*** %s\n", text.c_str());
  if (xHistoryMscNote) xHistoryMscNote(text.c_str());
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

bool refuseWhenOff() {
  if (h().on) return false;
  xPrint("The history is off\n");
  return true;
}

// An optional count: a decimal word; nothing (or ";") gives 1.
bool readOptionalCount(std::int64_t *count, std::int64_t fallback) {
  char word[xTokenSize];
  const std::int32_t kind = xGetToken(word);
  if (kind == xxSemicolon || kind == xxEoln || kind == xxEoF) {
    xUngetToken(kind, word);
    *count = fallback;
    return true;
  }
  char *end = nullptr;
  const long long n = std::strtoll(word, &end, 10);
  if (kind != xxId || *end != '\0' || n < 0) {
    xPrint("Illegal value\n");
    return false;
  }
  *count = n;
  return true;
}

void cmdBack(const char *, xCommandNode *) {
  std::int64_t n = 1;
  if (!readOptionalCount(&n, 1) || refuseWhenOff()) return;
  noteTime();
  History &x = h();
  if (x.current == x.first) {
    xPrint("No earlier point in the history\n");
    return;
  }
  const std::int64_t reached = moveTo(x.current - std::min(n, x.current - x.first));
  announce("BACK TO", reached);
}

void cmdRedo(const char *, xCommandNode *) {
  std::int64_t n = 1;
  if (!readOptionalCount(&n, 1) || refuseWhenOff()) return;
  noteTime();
  History &x = h();
  if (x.current == last()) {
    xPrint("No later point in the history\n");
    return;
  }
  const std::int64_t reached = moveTo(x.current + std::min(n, last() - x.current));
  announce("FORWARD TO", reached);
}

void cmdBackPoint(const char *, xCommandNode *) {
  char word[xTokenSize];
  const std::int32_t kind = xAsk("Point : ", "A point number of List-History", word);
  if (kind != xxId) {
    xPrint("Illegal value\n");
    return;
  }
  char *end = nullptr;
  const long long n = std::strtoll(word, &end, 10);
  if (*end != '\0' || n < 0) {
    xPrint("Illegal value\n");
    return;
  }
  if (refuseWhenOff()) return;
  noteTime();
  History &x = h();
  if (n < x.first || n > last()) {
    xPrintf("No point %lld in the history (points %lld to %lld)\n", n, static_cast<long long>(x.first),
            static_cast<long long>(last()));
    return;
  }
  const bool back = n <= x.current;
  const std::int64_t reached = moveTo(n);
  announce(back ? "BACK TO" : "FORWARD TO", reached);
}

void cmdListHistory(const char *, xCommandNode *) {
  std::int64_t count = 20;
  if (!readOptionalCount(&count, 20) || refuseWhenOff()) return;
  noteTime();
  History &x = h();
  const std::int64_t from = std::max(x.first, last() - count + 1);
  xPrint("Point     Now            What\n");
  for (std::int64_t n = from; n <= last(); ++n) {
    const Point &p = pointAt(n);
    xPrintf("%c%-8lld %-14s %s\n", n == x.current ? '*' : ' ', static_cast<long long>(n), nowText(p.now).c_str(),
            describe(p).c_str());
  }
  xPrintf("At point %lld of points %lld to %lld; %zu snapshots, %zu kB\n", static_cast<long long>(x.current),
          static_cast<long long>(x.first), static_cast<long long>(last()), x.snapshots.size(),
          (bytesHeld() + 1023) / 1024);
}

void clearHistory() {
  History &x = h();
  x.points.clear();
  x.commands.clear();
  x.store.clear();
  x.storeBase = 0;
  x.snapshots.clear();
  x.commandBytes = x.snapshotBytes = 0;
  x.firstCommand = x.nextCommand = 0;
  x.first = x.current = 0;
  x.workNs = 0;
}

// A new history that starts at the state the system has now.
void startHistory() {
  clearHistory();
  History &x = h();
  Point p{};
  p.now = timeKey(xSysD.Now);
  p.kind = kStart;
  x.points.push_back(p);
  x.nowAfter = p.now;
  takeSnapshot(true);
}

void cmdSetHistory(const char *, xCommandNode *) {
  char word[xTokenSize];
  const std::int32_t kind = xAsk("History (on, off or a bound in MB) : ", "on off <megabytes>", word);
  History &x = h();
  if (kind == xxId && xNameMatch(word, "off") != xNoMatch && std::strlen(word) >= 2) {
    clearHistory();
    x.on = false;
    xPrint("History is off\n");
    return;
  }
  std::size_t bound = x.boundBytes >> 20;
  if (kind == xxId && xNameMatch(word, "on") != xNoMatch && std::strlen(word) >= 2) {
    // on
  } else {
    char *end = nullptr;
    const long long n = kind == xxId ? std::strtoll(word, &end, 10) : -1;
    if (kind != xxId || *end != '\0' || n < 1 || n > 1000000) {
      xPrint("Illegal value\n");
      return;
    }
    bound = static_cast<std::size_t>(n);
  }
  x.boundBytes = bound << 20;
  if (!x.on) {
    x.on = true;
    startHistory();
  } else {
    keepWithinBound();
  }
  xPrintf("History is on, bound %zu MB\n", bound);
}

const xCommandRow kRows[] = {
    {xCmd::Back, cmdBack},
    {xCmd::Redo, cmdRedo},
    {xCmd::BackPoint, cmdBackPoint},
    {xCmd::ListHistory, cmdListHistory},
    {xCmd::SetHistory, cmdSetHistory},
};

}  // namespace

bool xHistoryRecords(xCmd number) {
  switch (number) {
    case xCmd::OutputTo:
    case xCmd::OutputVia:
    case xCmd::OutputNone:
    case xCmd::OutputFromEnv:
    case xCmd::OutputInternal:
    case xCmd::Nextstate:
    case xCmd::Create:
    case xCmd::Stop:
    case xCmd::SetTimer:
    case xCmd::ResetTimer:
    case xCmd::AssignValue:
    case xCmd::RemoveSignalInstance:
    case xCmd::RearrangeInputPort:
    case xCmd::RearrangeReadyQueue:
      return h().on && !h().replaying && !xRestoreInProgress;
    default:
      return false;
  }
}

void xHistoryCommand(std::string_view text, const xScope &scope, xTime nowBefore, Clock::time_point started) {
  if (!recording()) return;
  // One look at the clock both ends the command's work and is the time of
  // the history's last note.
  const Clock::time_point ended = Clock::now();
  const std::int64_t workNs = std::chrono::duration_cast<std::chrono::nanoseconds>(ended - started).count();
  History &x = h();
  CommandRecord c;
  if (xProcessInstance *p = scope.instance) {
    c.process = p->process;
    c.number = p->Self.record ? p->Self.record->instanceNumber : 0;
    c.service = scope.service ? scope.service->service : nullptr;
    if (scope.procedure) {
      c.depth = 0;
      xProcedureInstance *proc = scope.service ? scope.service->activeProcedure : p->activeProcedure;
      while (proc && proc != scope.procedure) {
        proc = proc->caller;
        ++c.depth;
      }
      if (!proc) c.depth = -1;
    }
  }
  Point p{};
  p.now = timeKey(nowBefore);
  p.kind = kCommand;
  p.detail = addCommand(c, '\0', text);
  add(p);
  x.workNs += workNs;
  x.runWorkNs = workNs;
  x.lastClock = ended;
  if (snapshotDue()) takeSnapshot(false);
}

void xHistoryRestored() {
  if (!h().on || h().replaying) return;
  Point p{};
  p.now = timeKey(xSysD.Now);
  p.kind = kRestore;
  add(p);
  takeSnapshot(true);
}

void xHistoryEnvironmentInput(const char *text, bool fromTestTool) {
  if (!recording()) return;
  Point p{};
  p.now = timeKey(xSysD.Now);
  p.kind = kEnvironment;
  p.detail = addCommand(CommandRecord{}, fromTestTool ? 't' : 'e', text ? text : "");
  add(p);
  // Receiving is work of the run: it counts from the last note.
  readClockAtNextStep();
  countWorkAndSnapshot();
}

void xHistoryResume() {
  h().lastClock = Clock::now();
  h().runWorkNs = 0;
  readClockAtNextStep();
}

bool xHistoryReplaying() { return h().replaying; }

xHistoryFigures xHistoryNow() {
  const History &x = h();
  return xHistoryFigures{x.first, x.current, last(), x.snapshots.size(), bytesHeld(), x.on, x.snapshotNs};
}

xCommandRows xHistoryCommands() { return kRows; }

void xInstallHistory() {
  xHooks.stepDone = onStep;
  History &x = h();
  x.processes.clear();
  collectProcesses(&xSymbolTableRoot, x.processes);
  x.on = true;
  x.boundBytes = kDefaultBoundMB << 20;
  startHistory();
}
