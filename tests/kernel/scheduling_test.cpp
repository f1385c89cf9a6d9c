// Ready queue order, timers, the main loop's time steps and the
// interruption protocol between the kernel and transition functions.
#include <gtest/gtest.h>

#include "kernel/output.h"
#include "kernel/schedule.h"
#include "kit/kit.h"

namespace {

using kit::Model;
using Strings = std::vector<std::string>;

TEST(ReadyQueue, PriorityOrderAndBehindFirst) {
  Model m;
  auto *go = m.signal("Go");
  auto &low = m.process("Low", {.priority = 200, .initialInstances = 2});
  auto &high = m.process("High", {.priority = 50});
  auto &mid = m.process("Mid", {.priority = 100, .initialInstances = 2});
  for (auto *p : {&low, &high, &mid}) {
    p->state("s");
    p->input("s", go).nextstate("s");
  }
  m.start();
  // Static creation inserts behind the first entry, so the order is by
  // priority except that nothing overtakes the first entry.
  EXPECT_EQ(kit::readyQueue(), (Strings{"Low:1", "High:1", "Mid:1", "Mid:2", "Low:2"}));
  m.run();
  EXPECT_TRUE(kit::readyQueue().empty());

  // NEXTSTATE re-inserts by priority with equal priorities in arrival order.
  for (auto *p : {low.first(), mid.first(), high.first(), low.first()->nextInProcess}) {
    p->SignalEntry = xAllocSignal(go, p->Self, xEnvPId);
    xPortAppend(&p->InputPort, p->SignalEntry);
    xInsertReady(p, 0);
  }
  EXPECT_EQ(kit::readyQueue(), (Strings{"High:1", "Mid:2", "Low:2", "Low:1"}));
  // behind-first never overtakes the first entry.
  xProcessInstance *m1 = mid.first()->nextInProcess;
  m1->SignalEntry = xAllocSignal(go, m1->Self, xEnvPId);
  xPortAppend(&m1->InputPort, m1->SignalEntry);
  xInsertReady(m1, 1);
  EXPECT_EQ(kit::readyQueue(), (Strings{"High:1", "Mid:2", "Mid:1", "Low:2", "Low:1"}));
  m.run();
}

TEST(ReadyQueue, HigherPriorityReceiverRunsRightAfterTheCurrentTransition) {
  Model m;
  auto *kick = m.signal("Kick");
  auto *go = m.signal("Go");
  auto &urgent = m.process("Urgent", {.priority = 10});
  auto &a = m.process("A");
  auto &b = m.process("B");
  urgent.state("s");
  urgent.input("s", kick).nextstate("s");
  a.state("s");
  a.input("s", go).output(kick, [&urgent](xProcessInstance *) { return urgent.first()->Self; }).nextstate("s");
  b.state("s");
  b.input("s", go).nextstate("s");
  m.route("toUrgent", a, urgent.node(), {kick});
  m.start();
  m.run();
  kit::sendFromEnv(go, a.first()->Self);
  kit::sendFromEnv(go, b.first()->Self);
  m.clearLog();
  m.run();
  EXPECT_EQ(m.eventsStarting("transition"),
            (Strings{"transition A:1 Go", "transition Urgent:1 Kick", "transition B:1 Go"}));
}

struct TimerFixture : ::testing::Test {
  Model m;
  xSignalNode *t1 = m.timer("T1");
  xSignalNode *t2 = m.timer("T2", 4);  // one Integer parameter
  kit::Process &p = m.process("P");
  xProcessInstance *inst = nullptr;

  void SetUp() override {
    t2->paramEqualFn = [](xSignalInstance *a, xSignalInstance *b) -> std::int32_t {
      return kit::param<std::int32_t>(a) == kit::param<std::int32_t>(b);
    };
    p.state("s");
    p.input("s", t1).nextstate("s");
    p.input("s", t2).nextstate("s");
    m.start();
    m.run(1);
    inst = p.first();
    m.clearLog();
  }
  void set(xSignalNode *timer, std::int32_t seconds, std::int32_t parameter = 0) {
    xSignalInstance *s = xAllocSignal(timer, inst->Self, inst->Self);
    if (timer == t2) kit::param<std::int32_t>(s) = parameter;
    xSetTimer(xTimeMake(seconds, 0), s);
  }
  void reset(xSignalNode *timer, std::int32_t parameter = 0) {
    xSignalInstance *s = xAllocSignal(timer, inst->Self, inst->Self);
    if (timer == t2) kit::param<std::int32_t>(s) = parameter;
    xResetTimer(s);
  }
  Strings queue() {
    Strings list;
    for (xSignalInstance *s = xSysD.timerQueue.next; s != &xSysD.timerQueue; s = s->next) {
      auto *t = static_cast<xTimerInstance *>(s);
      list.push_back(std::string(s->signal->name) + "@" + std::to_string(t->expiry.s));
    }
    return list;
  }
};

TEST_F(TimerFixture, QueueOrderAndImplicitReset) {
  set(t1, 5);
  set(t2, 3, 1);
  set(t2, 5, 2);  // different parameters: both active
  set(t2, 4, 9);
  EXPECT_EQ(queue(), (Strings{"T2@3", "T2@4", "T1@5", "T2@5"}));
  set(t1, 2);  // the same timer again: moved, one expiry
  EXPECT_EQ(queue(), (Strings{"T1@2", "T2@3", "T2@4", "T2@5"}));
  EXPECT_EQ(m.eventsStarting("reset-result"), (Strings{"reset-result T1 3"}));
  set(t2, 3, 9);  // equal parameters: moved; equal time goes after the one set before
  EXPECT_EQ(queue(), (Strings{"T1@2", "T2@3", "T2@3", "T2@5"}));
  EXPECT_EQ(xTimerActive(t2, inst), 1);
  EXPECT_EQ(xTimerCount(), 4);
}

TEST_F(TimerFixture, EqualTimesFireInTheOrderSetAndNowAdvancesToEach) {
  set(t2, 7, 1);
  set(t1, 7);
  set(t2, 3, 2);
  m.run();
  EXPECT_EQ(m.eventsStarting("timer "), (Strings{"timer T2", "timer T2", "timer T1"}));
  EXPECT_EQ(m.eventsStarting("transition"), (Strings{"transition P:1 T2", "transition P:1 T2", "transition P:1 T1"}));
  EXPECT_TRUE(xTimeEQ(xSysD.Now, xTimeMake(7, 0)));
  EXPECT_EQ(xTimerCount(), 0);
}

TEST_F(TimerFixture, SetInThePastExpiresAtOnce) {
  set(t1, 10);
  m.run();
  EXPECT_TRUE(xTimeEQ(xSysD.Now, xTimeMake(10, 0)));
  m.clearLog();
  set(t1, 4);
  EXPECT_EQ(m.events.front(), "set T1 4.0");  // the trace sees the time given
  EXPECT_EQ(queue(), (Strings{"T1@10"}));      // stored as Now
  m.step();
  EXPECT_EQ(m.eventsStarting("timer "), (Strings{"timer T1"}));
  EXPECT_TRUE(xTimeEQ(xSysD.Now, xTimeMake(10, 0)));
}

TEST_F(TimerFixture, ResetCodes) {
  set(t1, 5);
  reset(t1);  // active: removed from the queue
  reset(t1);  // not active any more
  EXPECT_EQ(m.eventsStarting("reset-result"), (Strings{"reset-result T1 0", "reset-result T1 2"}));
  EXPECT_TRUE(queue().empty());
  EXPECT_EQ(xTimerActive(t1, inst), 0);

  // Expired but still waiting in the port behind a saved-state transition:
  // RESET removes the signal from the port.
  set(t1, 1);
  set(t2, 1, 3);
  m.step();  // Now := 1, T1 fires and is selected
  m.step();  // T2 fires: the instance is busy, so it waits in the port
  EXPECT_EQ(kit::port(inst), (Strings{"T1", "T2"}));
  EXPECT_EQ(xTimerActive(t2, inst), 1);
  m.clearLog();
  reset(t2, 4);  // other parameters: nothing
  reset(t2, 3);
  EXPECT_EQ(m.eventsStarting("reset-result"), (Strings{"reset-result T2 2", "reset-result T2 1"}));
  EXPECT_EQ(kit::port(inst), (Strings{"T1"}));

  // RESET of the selected signal chooses the next transition again.
  reset(t1);
  EXPECT_EQ(inst->SignalEntry, nullptr);
  EXPECT_TRUE(kit::port(inst).empty());
  EXPECT_TRUE(kit::readyQueue().empty());
}

TEST(MainLoop, TimeStopsAtTheProceedTargetAndNeverMovesWhileReady) {
  Model m;
  auto *tick = m.timer("Tick");
  auto &p = m.process("P");
  p.state("s");
  p.start().set(tick, xTimeMake(10, 0)).nextstate("s");
  p.input("s", tick).nextstate("s");
  m.start();
  xMonKernel.proceedTarget = xTimeMake(4, 0);
  m.step();  // the start transition runs; time stays while it is ready
  EXPECT_TRUE(xTimeEQ(xSysD.Now, xTimeMake(0, 0)));
  m.step();
  EXPECT_TRUE(xTimeEQ(xSysD.Now, xTimeMake(4, 0)));
  m.step();
  EXPECT_TRUE(xTimeEQ(xSysD.Now, xTimeMake(4, 0)));
  EXPECT_EQ(xTimerCount(), 1);
  xMonKernel.proceedTarget = xMaxTime;
  m.step();  // advance to 10 and fire in the same iteration
  EXPECT_TRUE(xTimeEQ(xSysD.Now, xTimeMake(10, 0)));
  EXPECT_EQ(xTimerCount(), 0);
  m.run();
  m.step();  // idle: no timer, nothing ready, Now stays
  EXPECT_TRUE(xTimeEQ(xSysD.Now, xTimeMake(10, 0)));
}

TEST(MainLoop, TimerDiscardedOnArrivalIsAnImmediateNullTransition) {
  Model m;
  auto *tick = m.timer("Tick");
  auto &p = m.process("P");
  p.state("s").state("deaf");
  p.accepts({tick});
  p.start().set(tick, xTimeMake(1, 0)).nextstate("deaf");
  p.input("s", tick).nextstate("s");
  m.start();
  m.run();
  EXPECT_EQ(m.eventsStarting("null-transition"), (Strings{"null-transition Tick"}));
  EXPECT_EQ(m.eventsStarting("msc-discard"), (Strings{"msc-discard Tick P:1"}));
  EXPECT_TRUE(kit::port(p.first()).empty());
}

TEST(Dispatch, InterruptedTransitionResumesAtTheSameSymbolWithoutNewInputTrace) {
  Model m;
  auto *go = m.signal("Go");
  auto &p = m.process("P");
  std::vector<int> done;
  p.state("s");
  p.input("s", go)
      .then([&done](xProcessInstance *) { done.push_back(1); })
      .then([&done](xProcessInstance *) { done.push_back(2); })
      .nextstate("s");
  m.start();
  m.run();
  const std::int32_t first = p.node()->stateList[1]->restartTable[0];
  m.stopBefore = {first + 2};  // before the second action
  kit::sendFromEnv(go, p.first()->Self);
  m.clearLog();
  m.step();
  EXPECT_EQ(done, (std::vector<int>{1}));
  EXPECT_EQ(p.first()->InTransition, 1);
  EXPECT_EQ(p.first()->RestartAddress, first + 2);
  EXPECT_EQ(kit::readyQueue(), (Strings{"P:1"}));
  EXPECT_EQ(xBetweenTransitions, 0);
  m.step();
  EXPECT_EQ(done, (std::vector<int>{1, 2}));
  EXPECT_EQ(m.eventsStarting("transition"), (Strings{"transition P:1 Go"}));
  EXPECT_EQ(p.first()->InTransition, 0);
  EXPECT_EQ(xBetweenTransitions, 1);
  EXPECT_STREQ(xCurrentSymbolRef(), " ");
  // Every symbol of the transition was counted once.
  EXPECT_EQ(p.node()->symbolCounters[first], 1);
  EXPECT_EQ(p.node()->symbolCounters[first + 1], 1);
  EXPECT_EQ(p.node()->symbolCounters[first + 2], 1);
}

// Sites of generated code name their texts through the body's unit slot;
// moving the slot to another unit keeps what the current and the previous
// symbol say, and the kernel's own sites never replace either of them.
TEST(SymbolSites, TextsSurviveSlotRebindingAndKernelSites) {
  static const char *const refsA[] = {"#A0", "#A1", "#A2"};
  static const char *const refsB[] = {"#B0", "#B1", "#B2"};
  std::int32_t countersA[3] = {}, countersB[3] = {};
  const xUnitSymbols unitA{refsA, countersA, 2}, unitB{refsB, countersB, 2};
  static const xUnitSymbols *slot = nullptr;
  static constexpr xSymbolSite first{&slot, 1, {"gen.cpp", 10}, nullptr};
  static constexpr xSymbolSite second{&slot, 2, {"gen.cpp", 20}, nullptr};
  static constexpr xSymbolSite beyond{&slot, 7, {"gen.cpp", 30}, nullptr};
  const xSymbolSite *savedCurrent = xCurrentSite, *savedPrevious = xPreviousSite;

  slot = &unitA;
  xPreviousSite = &first;
  xCurrentSite = &second;
  EXPECT_STREQ(xCurrentSymbolRef(), "#A2");
  EXPECT_STREQ(xPreviousSymbolRef(), "#A1");
  xBindUnitSlot(slot, &unitB);
  EXPECT_EQ(slot, &unitB);
  EXPECT_STREQ(xCurrentSymbolRef(), "#A2");
  EXPECT_STREQ(xPreviousSymbolRef(), "#A1");
  EXPECT_EQ(xCurrentSymbolNumber(), 2);
  EXPECT_EQ(xCodePlace()->line, 20);

  // Many kernel sites in a row: the previous symbol stays.
  for (const char *text : {"t1", "t2", "t3", "t4", "t5"}) xSetCurrentSymbolRef(text);
  EXPECT_STREQ(xCurrentSymbolRef(), "t5");
  EXPECT_STREQ(xPreviousSymbolRef(), "#A1");
  EXPECT_EQ(xCurrentSymbolNumber(), 2);
  xSetCurrentSymbolNumber(9);
  EXPECT_STREQ(xCurrentSymbolRef(), "t5");
  EXPECT_EQ(xCurrentSymbolNumber(), 9);
  EXPECT_STREQ(xCodePlace()->file, "gen.cpp");

  // A number beyond its unit's symbols has the empty text.
  xCurrentSite = &beyond;
  EXPECT_STREQ(xCurrentSymbolRef(), "");
  EXPECT_EQ(countersB[1] + countersB[2] + countersA[1] + countersA[2], 0);  // reading counts nothing
  xCurrentSite = savedCurrent;
  xPreviousSite = savedPrevious;
}

}  // namespace

namespace {

// The state counter of a kit process's state for a signal (or, with null,
// its last slot: continuous signals).
std::int32_t stateCount(kit::Process &p, const std::string &state, xSignalNode *signal) {
  const xEntityNode *unit = p.node();
  const xStateNode *q = p.node()->stateList[p.stateNumber(state)];
  const std::int32_t size = xUnitSignalSetSize(unit);
  return q->symbolCounters[signal ? xSignalIndex(p.node()->signalSet, signal) : size];
}

}  // namespace

// Every transition that starts is counted once where it starts: the start
// transition in the start count, an input in its state's counter for the
// signal (whatever selected it: a plain, priority or enabled input, or a
// continuous signal in the last slot), and nothing for a signal saved or
// discarded, nor again when an interrupted transition resumes.
TEST(TransitionCoverage, StartsAndStateInputsAreCountedOncePerTransition) {
  Model m;
  auto *a = m.signal("A");
  auto *b = m.signal("B");
  auto *c = m.signal("C");
  auto *d = m.signal("D");
  auto &p = m.process("P");
  bool open = false;
  int pending = 0;
  p.state("s").state("t");
  p.start().nextstate("s");
  p.input("s", a).then([](xProcessInstance *) {}).nextstate("t");
  p.priorityInput("s", c).nextstate("s");
  p.inputIf("t", b, [&open](xProcessInstance *) { return open; }).nextstate("s");
  p.input("t", a).nextstate("t");
  p.save("t", c);
  p.accepts({d});  // discarded in every state
  p.continuous("t", 1, [&pending](xProcessInstance *) { return pending > 0; })
      .then([&pending](xProcessInstance *) { --pending; })
      .nextstate("t");
  m.start();
  m.run();
  EXPECT_EQ(p.node()->startCount, 1);

  xProcessInstance *inst = p.first();
  struct Case {
    const char *what;
    std::function<void()> act;
    std::int32_t start, sA, sC, tA, tB, tCont;
  };
  const Case cases[] = {
      {"input A in s", [&] { kit::sendFromEnv(a, inst->Self); }, 1, 1, 0, 0, 0, 0},
      {"input A in t", [&] { kit::sendFromEnv(a, inst->Self); }, 1, 1, 0, 1, 0, 0},
      {"D is discarded", [&] { kit::sendFromEnv(d, inst->Self); }, 1, 1, 0, 1, 0, 0},
      {"C is saved in t, B not yet enabled",
       [&] {
         kit::sendFromEnv(c, inst->Self);
         kit::sendFromEnv(b, inst->Self);
       },
       1, 1, 0, 1, 0, 0},
      {"continuous signal in t",
       [&] {
         pending = 1;
         xReevaluateContinuousWaitList();
       },
       1, 1, 0, 1, 0, 1},
      {"B enabled: input in t, then the saved C as priority input in s",
       [&] {
         open = true;
         xReevaluateContinuousWaitList();
       },
       1, 1, 1, 1, 1, 1},
  };
  for (const Case &k : cases) {
    k.act();
    m.run();
    EXPECT_EQ(p.node()->startCount, k.start) << k.what;
    EXPECT_EQ(stateCount(p, "s", a), k.sA) << k.what;
    EXPECT_EQ(stateCount(p, "s", c), k.sC) << k.what;
    EXPECT_EQ(stateCount(p, "t", a), k.tA) << k.what;
    EXPECT_EQ(stateCount(p, "t", b), k.tB) << k.what;
    EXPECT_EQ(stateCount(p, "t", nullptr), k.tCont) << k.what;
  }
  EXPECT_EQ(stateCount(p, "s", d) + stateCount(p, "t", d), 0);

  // A transition that the monitor interrupts and resumes counts once.
  const xStateNode *s = p.node()->stateList[p.stateNumber("s")];
  const std::int32_t input = s->restartTable[xSignalIndex(p.node()->signalSet, a)];
  m.stopBefore = {input + 1};
  kit::sendFromEnv(a, inst->Self);
  m.step();
  ASSERT_EQ(inst->InTransition, 1);
  m.stopBefore.clear();
  m.step();
  EXPECT_EQ(inst->InTransition, 0);
  EXPECT_EQ(stateCount(p, "s", a), 2);
}

// One transition reached from two states by two signals: each state
// counts each of its inputs in its own slot, though they all restart at
// the same symbol.  Run in an order where each input follows one that
// differs only in the process, only in the state or only in the signal.
TEST(TransitionCoverage, ATransitionSharedByStatesAndSignalsCountsPerStateAndSignal) {
  Model m;
  auto *a = m.signal("A");
  auto *b = m.signal("B");
  auto &p = m.process("P");
  p.state("s").state("t");
  p.start().nextstate("s");
  kit::Transition &shared = p.input("s", a).nextstate("t");
  p.alsoInput("s", b, shared).alsoInput("t", a, shared).alsoInput("t", b, shared);
  // Another process of the same shape: its state and input have the same
  // numbers as P's.
  auto &q = m.process("Q");
  q.state("s").state("t");
  q.start().nextstate("s");
  q.input("s", a).nextstate("t");
  m.start();
  m.run();
  ASSERT_EQ(q.node()->stateList[1]->restartTable[xSignalIndex(q.node()->signalSet, a)],
            p.node()->stateList[1]->restartTable[xSignalIndex(p.node()->signalSet, a)]);
  struct Case {
    const char *what;
    kit::Process *to;
    xSignalNode *signal;
    std::int32_t sA, sB, tA, tB, qA;
  };
  const Case cases[] = {
      {"A in s of Q", &q, a, 0, 0, 0, 0, 1},
      {"A in s of P: the same numbers in another process", &p, a, 1, 0, 0, 0, 1},
      {"A in t: the same signal in another state", &p, a, 1, 0, 1, 0, 1},
      {"B in t: another signal in the same state", &p, b, 1, 0, 1, 1, 1},
      {"A in t again", &p, a, 1, 0, 2, 1, 1},
  };
  for (const Case &k : cases) {
    kit::sendFromEnv(k.signal, k.to->first()->Self);
    m.run();
    EXPECT_EQ(stateCount(p, "s", a), k.sA) << k.what;
    EXPECT_EQ(stateCount(p, "s", b), k.sB) << k.what;
    EXPECT_EQ(stateCount(p, "t", a), k.tA) << k.what;
    EXPECT_EQ(stateCount(p, "t", b), k.tB) << k.what;
    EXPECT_EQ(stateCount(q, "s", a), k.qA) << k.what;
  }
}

// A process made of services counts each service's start transition on
// the service and its inputs on the service's states; a process that
// instantiates a type counts its start on the type.
TEST(TransitionCoverage, ServicesAndInstancesOfTypesCountOnTheirOwnNodes) {
  Model m;
  auto *ping = m.signal("Ping");
  auto &v = m.process("V");
  v.accepts({ping});
  v.start().startServices();
  auto &one = v.serviceUnit("One");
  one.state("on");
  one.start().nextstate("on");
  one.input("on", ping).nextstate("on");
  auto &two = v.serviceUnit("Two");
  two.state("idle");
  two.start().nextstate("idle");
  xProcessNode *type = m.processType("PT");
  auto &typed = m.process("Typed");
  typed.node()->typeLink = type;
  typed.state("s");
  m.start();
  m.run();
  EXPECT_EQ(v.node()->startCount, 1);
  EXPECT_EQ(one.serviceNode()->startCount, 1);
  EXPECT_EQ(two.serviceNode()->startCount, 1);
  EXPECT_EQ(type->startCount, 1);
  EXPECT_EQ(typed.node()->startCount, 0);

  kit::sendFromEnv(ping, v.first()->Self);
  kit::sendFromEnv(ping, v.first()->Self);
  m.run();
  const xStateNode *on = one.serviceNode()->stateList[1];
  EXPECT_EQ(on->symbolCounters[xSignalIndex(one.serviceNode()->signalSet, ping)], 2);
  EXPECT_EQ(one.serviceNode()->startCount, 1);
}

// The stop check of a run whose countdown is far off: it records where it
// was asked and how many steps of the countdown were left, and plans the
// next check far off again.
struct FarCheck {
  static std::vector<std::int32_t> &asked() {
    static std::vector<std::int32_t> symbols;
    return symbols;
  }
  static std::vector<std::int32_t> &left() {
    static std::vector<std::int32_t> counts;
    return counts;
  }
  static void install() {
    asked().clear();
    left().clear();
    xHooks.checkStop = [](std::int32_t) -> std::int32_t {
      asked().push_back(xCurrentSymbolNumber());
      left().push_back(xStepsLeftAtCheck);
      xStepsLeftAtCheck = 0;
      xStepsToStopCheck = 1000;
      return 0;
    };
    xStepsToStopCheck = 1000;
  }
};

// A transition of three steps (two actions, then the NEXTSTATE) whose
// first action sets `value`.
struct StopIndexFixture : ::testing::Test {
  Model m;
  xSignalNode *go = m.signal("Go");
  kit::Process &p = m.process("P");
  static inline void *value = nullptr;
  std::int32_t first = 0;

  void SetUp() override {
    value = nullptr;
    p.state("s");
    p.input("s", go)
        .then([](xProcessInstance *) { value = &value; })
        .then([](xProcessInstance *) {})
        .nextstate("s");
    m.start();
    m.run();
    first = p.node()->stateList[1]->restartTable[0];
  }
  void TearDown() override {
    xClearSymbolStops();
    xWatched = xWatchedValues{};
  }
  // Runs one Go transition under FarCheck; the symbols where the check
  // was asked.
  std::vector<std::int32_t> transition() {
    FarCheck::install();
    kit::sendFromEnv(go, p.first()->Self);
    m.step();
    EXPECT_EQ(p.first()->InTransition, 0);
    return FarCheck::asked();
  }
};

TEST_F(StopIndexFixture, TheCheckIsAskedAtTheSymbolsWithStopsOnly) {
  // Without stops nothing but the countdown asks.
  EXPECT_EQ(transition(), (std::vector<std::int32_t>{}));
  // Set after the unit ran (its record exists), and beside numbers that
  // the unit does not have.
  xAddSymbolStop(p.node(), first + 2);
  xAddSymbolStop(p.node(), -1);
  xAddSymbolStop(p.node(), 1 << 20);
  EXPECT_EQ(transition(), (std::vector<std::int32_t>{first + 2}));
  // Two steps of the countdown of 1000 ran before the check.
  EXPECT_EQ(FarCheck::left(), (std::vector<std::int32_t>{1000 - 2}));
  xAddSymbolStop(p.node(), first + 3);
  EXPECT_EQ(transition(), (std::vector<std::int32_t>{first + 2, first + 3}));
  // Cleared: gone from the unit's record too.
  xClearSymbolStops();
  EXPECT_EQ(transition(), (std::vector<std::int32_t>{}));
  // A stop on another unit does not make this one ask.
  xAddSymbolStop(go, first + 2);
  EXPECT_EQ(transition(), (std::vector<std::int32_t>{}));
}

TEST_F(StopIndexFixture, ANewSymbolTableForgetsTheStops) {
  xAddSymbolStop(p.node(), first + 1);
  // A new symbol table forgets the stops; a unit record made afterwards
  // has none.
  xResetSymbolCaches();
  EXPECT_EQ(transition(), (std::vector<std::int32_t>{}));
  // Set before the unit's record is made: the record made at the next
  // step takes them.
  xResetSymbolCaches();
  xAddSymbolStop(p.node(), first + 1);
  EXPECT_EQ(transition(), (std::vector<std::int32_t>{first + 1}));
}

TEST_F(StopIndexFixture, AWatchedWordThatChangesAsksTheCheckAtTheNextStep) {
  // The first action changes the word: the step after it asks, and every
  // step after that until the check has looked (here it never updates the
  // word it compares with).
  xWatched.words = {{&value, nullptr}};
  EXPECT_EQ(transition(), (std::vector<std::int32_t>{first + 2, first + 3}));
  // Unchanged: no step asks.
  xWatched.words = {{&value, &value}};
  EXPECT_EQ(transition(), (std::vector<std::int32_t>{}));
  // A counter that moved, or a watch that needs every step.
  static std::uint32_t counter = 1;
  xWatched.counter = &counter;
  xWatched.count = 0;
  EXPECT_EQ(transition(), (std::vector<std::int32_t>{first + 1, first + 2, first + 3}));
  xWatched = xWatchedValues{};
  xWatched.everyStep = true;
  EXPECT_EQ(transition(), (std::vector<std::int32_t>{first + 1, first + 2, first + 3}));
}

// A transition of three steps whose first action writes `word` and
// announces the write, and a Halt that stops the instance.
struct AnnouncedWriteFixture : ::testing::Test {
  Model m;
  xSignalNode *go = m.signal("Go");
  xSignalNode *halt = m.signal("Halt");
  kit::Process &p = m.process("P");
  static inline std::int64_t word = 0;
  static inline std::int64_t beside = 0;
  static inline std::vector<std::uint64_t> asks;  // the bits the hook was asked about
  static inline bool keep = false;                // the hook's answer
  std::int32_t first = 0;

  void SetUp() override {
    p.state("s");
    p.input("s", go)
        .then([](xProcessInstance *) {
          ++word;
          xAssigned(&word, sizeof word);
        })
        .then([](xProcessInstance *) {})
        .nextstate("s");
    p.input("s", halt).stop();
    m.start();
    m.run();
    first = p.node()->stateList[1]->restartTable[0];
    asks.clear();
  }
  void TearDown() override { xWatched = xWatchedValues{}; }
  std::vector<std::int32_t> transition() {
    FarCheck::install();
    kit::sendFromEnv(go, p.first()->Self);
    m.step();
    return FarCheck::asked();
  }
  static void watch(std::vector<xWatchedRange> ranges, bool withHook) {
    xSetWatchedRanges(ranges);
    xWatched.unchanged = withHook ? +[](std::uint64_t bits) {
      asks.push_back(bits);
      return keep;
    }
                                  : nullptr;
  }
  static xWatchedRange rangeOf(const void *at, std::size_t size) { return {xAddressOf(at), xAddressOf(at) + size}; }
};

TEST_F(AnnouncedWriteFixture, AWriteIntoAWatchedRangeAsksTheCheckAtTheNextStepOnly) {
  // Nothing watched, or only storage beside the write: no step asks.
  EXPECT_EQ(transition(), (std::vector<std::int32_t>{}));
  watch({rangeOf(&beside, sizeof beside)}, false);
  EXPECT_EQ(transition(), (std::vector<std::int32_t>{}));
  EXPECT_EQ(xWatched.written, 0u);
  // The write reaches the second range (its last byte would do): the step
  // after it asks, with the steps that the countdown had not run, and the
  // range is marked written until the check clears it.
  watch({rangeOf(&beside, sizeof beside), rangeOf(reinterpret_cast<char *>(&word) + 7, 1)}, false);
  EXPECT_EQ(transition(), (std::vector<std::int32_t>{first + 2}));
  EXPECT_EQ(FarCheck::left(), (std::vector<std::int32_t>{1000 - 2}));
  EXPECT_EQ(xWatched.written, 2u);
  // Overlapping ranges are searched one by one: both are written.
  xWatched.written = 0;
  watch({rangeOf(&word, sizeof word), rangeOf(&word, 2)}, false);
  EXPECT_EQ(transition(), (std::vector<std::int32_t>{first + 2}));
  EXPECT_EQ(xWatched.written, 3u);
}

TEST_F(AnnouncedWriteFixture, TheWatcherMaySayTheValuesDidNotChange) {
  watch({rangeOf(&beside, sizeof beside), rangeOf(&word, sizeof word)}, true);
  keep = true;
  EXPECT_EQ(transition(), (std::vector<std::int32_t>{}));
  EXPECT_EQ(asks, (std::vector<std::uint64_t>{2u}));
  EXPECT_EQ(xWatched.written, 0u);
  keep = false;
  EXPECT_EQ(transition(), (std::vector<std::int32_t>{first + 2}));
  EXPECT_EQ(xWatched.written, 2u);
}

TEST_F(AnnouncedWriteFixture, AStopAnnouncesTheIdentityAndACommandEverything) {
  xProcessInstance *instance = p.first();
  watch({rangeOf(&beside, sizeof beside), rangeOf(&instance->Self, sizeof instance->Self)}, false);
  kit::sendFromEnv(halt, instance->Self);
  m.run();
  EXPECT_EQ(xWatched.written, 2u);
  EXPECT_EQ(xStepsToStopCheck, 1);
  // A write of unknown reach marks every range; with no ranges, nothing.
  xWatched.written = 0;
  xStepsToStopCheck = 1000;
  xWatchedValuesMayHaveChanged();
  EXPECT_EQ(xWatched.written, xAllWatchedRanges);
  EXPECT_EQ(xStepsToStopCheck, 1);
  EXPECT_EQ(xStepsLeftAtCheck, 999);
  xStepsLeftAtCheck = 0;
  watch({}, false);
  xWatched.written = 0;
  xWatchedValuesMayHaveChanged();
  EXPECT_EQ(xWatched.written, 0u);
}
