// Textual trace and the stop check on synthetic systems: effective trace
// values, the value-1 boundary rule, the trace lines of outputs, timers,
// STOP and transitions, the trace commands, and xCheckStop's order.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "kernel/hooks.h"
#include "kernel/output.h"
#include "kernel/schedule.h"
#include "kernel/system.h"
#include "kit/kit.h"
#include "monitor/run.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/console.h"
#include "monitor/trace.h"
#include "monitor/trace_settings.h"
#include "predefined/predefined.h"
#include "console.h"
#include "start_monitor.h"

namespace {


// System S with block B holding processes P and Q; P talks to Q and to the
// environment.  P saves Later in state idle and stops on Halt.
struct TraceFixture : ::testing::Test {
  kit::Model m;
  Console console;
  xBlockNode *block = nullptr;
  xSignalNode *ping = nullptr, *later = nullptr, *halt = nullptr, *toEnv = nullptr, *tick = nullptr;
  xProcessInstance *p = nullptr, *q = nullptr;
  // A member and not a local of SetUp, because xRegisterNode below is given its address and the
  // tests use the parameter after SetUp has returned.
  xVariableNode pingParam{};

  void SetUp() override {
    block = m.block("B");
    ping = m.signal("Ping", 4);
    later = m.signal("Later");
    halt = m.signal("Halt");
    toEnv = m.signal("Out");
    tick = m.timer("Tick");
    auto &pp = m.process("P", {}, block);
    auto &qp = m.process("Q", {}, block);
    pp.state("idle");
    pp.start().nextstate("idle");
    // The receiver is looked up when the transition runs. At this point q is still null, so the
    // lambda captures the fixture and not the pointer's present value.
    pp.input("idle", ping).output(ping, [this](xProcessInstance *) { return q->Self; }).nextstate("idle");
    pp.input("idle", toEnv).output(toEnv, kit::toEnv).nextstate("idle");
    // The reset takes away the timer set for 5, so only the one set for 2 is left to expire.
    pp.input("idle", tick).set(tick, xTimeMake(5, 0)).reset(tick).set(tick, xTimeMake(2, 0)).nextstate("idle");
    pp.input("idle", halt).stop();
    pp.save("idle", later);
    qp.state("wait");
    qp.start().nextstate("wait");
    qp.input("wait", ping).nextstate("wait");
    m.route("pq", pp, qp.node(), {ping});
    m.route("penv", pp, &xEnvProcessNode, {toEnv});
    // The start transitions run before the monitor's hooks are put in, so both processes already
    // wait in idle and wait when tracing begins.
    m.start();
    m.run();
    startMonitorRunning();  // the command actions and the trace and stop-check hooks
    p = pp.first();
    q = qp.first();
    // One Integer parameter for Ping.
    pingParam = xVariableNode{{xEntityKind::SignalParameter, nullptr, nullptr, ping, " "},
                              &xSortInteger, &xTypeInteger, static_cast<std::int32_t>(sizeof(xSignalInstance)), 0, 0};
    xRegisterNode(&pingParam);
    // Reading the printed text also empties it, so each test begins without what the set-up
    // printed.
    console.printed();
  }

  // Puts a signal from the environment into the receiver's queue; it is consumed only when the
  // test calls m.run(). The value is written for Ping alone, the one signal made with room for a
  // parameter. The sentByMonitor count is raised just around xOutput, so that outputs made later
  // by the processes do not count as the monitor's.
  void send(xSignalNode *signal, xProcessInstance *to, SDL_Integer value = 0) {
    xSignalInstance *s = xAllocSignal(signal, to->Self, xEnvPId);
    if (signal == ping) kit::param<SDL_Integer>(s) = value;
    ++xMonKernel.sentByMonitor;
    xOutput(s, nullptr);
    --xMonKernel.sentByMonitor;
  }
  // A command with the rest of its line; what it printed.
  std::string command(const char *word, const std::string &rest) {
    // The rest of the line must be in the input before the dispatch, since the command reads its
    // arguments from there. The reset afterwards drops what a refused command left unread, which
    // the next command would otherwise take as its own.
    console.feed(rest + "\n");
    xDispatchCommand(word);
    xResetInput();
    return console.printed();
  }
};

TEST_F(TraceFixture, EffectiveValueTakesTheInnermostSetting) {
  struct Case {
    std::int32_t instance, process, blockLevel, system, defaultLevel, expected;
  };
  // A level of -1 means "not set" and passes the question outwards, while 0 is a real setting:
  // with 0 on the instance and 5 on the process, P gets 0 and not 5.
  const Case cases[] = {
      {-1, -1, -1, -1, 4, 4}, {-1, -1, -1, 2, 4, 2}, {-1, -1, 3, 2, 4, 3},
      {-1, 5, 3, 2, 4, 5},    {0, 5, 3, 2, 4, 0},    {6, -1, -1, -1, 0, 6},
  };
  for (const Case &c : cases) {
    p->traceLevel = c.instance;
    p->process->traceLevel = c.process;
    block->traceLevel = c.blockLevel;
    m.system()->traceLevel = c.system;
    xDefaultTraceLevel = c.defaultLevel;
    EXPECT_EQ(xEffectiveTraceLevel(p), c.expected) << c.instance << c.process << c.blockLevel << c.system;
    // Q shares block, system and default only.
    const std::int32_t forQ = c.blockLevel >= 0 ? c.blockLevel : c.system >= 0 ? c.system : c.defaultLevel;
    // Settings on P or its process must not leak to Q. With process 5 and block 3, P gives 5 and Q
    // gives 3; with only instance 6 and default 0, Q gives 0.
    EXPECT_EQ(xEffectiveTraceLevel(q), forQ);
  }
}

TEST_F(TraceFixture, TransitionOfAnInstanceAtFourAndSilencedInstance) {
  send(ping, p, 7);
  // Throws away what the send itself printed, so that the comparison below starts at P's
  // transition.
  console.printed();
  m.run();
  EXPECT_EQ(console.printed(),
            "\n*** TRANSITION START\n"
            "*      PId    : P:1\n"
            "*      State  : idle \n"
            "*      Input  : Ping\n"
            "*      Sender : env:1\n"
            "*      Now    : 0.0000\n"
            "*   OUTPUT of Ping to Q:1\n"
            "*** NEXTSTATE  idle\n"
            "\n*** TRANSITION START\n"
            "*      PId    : Q:1\n"
            "*      State  : wait \n"
            "*      Input  : Ping\n"
            "*      Sender : P:1\n"
            "*      Now    : 0.0000\n"
            "*** NEXTSTATE  wait\n");
  // At 6 the parameters appear; Q silenced by its own setting.
  xDefaultTraceLevel = 6;
  // The instance's own 0 wins over the default 6. Q's transition disappears, but P's line about
  // its output to Q stays, as that belongs to the sender.
  q->traceLevel = 0;
  send(ping, p, 7);
  console.printed();
  m.run();
  const std::string text = console.printed();
  EXPECT_NE(text.find("*      Now    : 0.0000\n*      Parameter(s) : 7\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("PId    : Q:1"), std::string::npos) << text;
  // The kit's output sends Ping with a zero parameter.
  EXPECT_NE(text.find("*   OUTPUT of Ping to Q:1\n*      Parameter(s) : 0\n"), std::string::npos) << text;
}

TEST_F(TraceFixture, ValueOneShowsOnlySignalsCrossingTheBoundary) {
  xDefaultTraceLevel = 1;
  send(ping, p, 3);  // environment -> P: shown, with parameters
  // The line is there before m.run(), so it comes from the output itself and not from the
  // transition that consumes the signal.
  EXPECT_EQ(console.printed(), "\n*** OUTPUT of Ping to P:1 from env:1\n***    Parameter(s) : 3\n");
  m.run();  // P -> Q: inside the system, not shown
  EXPECT_EQ(console.printed(), "");
  // Out serves as input here too: receiving it makes P send another Out to the environment, and
  // that second one is what the test looks at.
  send(toEnv, p);
  console.printed();
  m.run();  // P -> environment: shown with " from "
  EXPECT_EQ(console.printed(), "*   OUTPUT of Out to env:1 from P:1\n");
  // A block traced with 1: P -> Q stays inside it; a process traced with 1
  // shows its signals to other processes.
  xDefaultTraceLevel = 0;
  block->traceLevel = 1;
  // The levels are assigned directly, without a command, so the combined flag xTraceAllOff has to
  // be worked out again before anything is sent.
  xRecomputeTraceOff();
  send(ping, p, 3);  // into the block: crosses its boundary
  EXPECT_EQ(console.printed(), "\n*** OUTPUT of Ping to P:1 from env:1\n***    Parameter(s) : 3\n");
  m.run();
  EXPECT_EQ(console.printed(), "");
  // With the block's setting gone, the process is the only unit with a value, and its boundary is
  // now the one that counts.
  block->traceLevel = -1;
  p->process->traceLevel = 1;
  xRecomputeTraceOff();
  send(ping, p, 4);
  console.printed();
  m.run();
  // P and Q share block B, yet the signal leaves process P and is shown. The line for the signal
  // coming into P was already dropped above.
  EXPECT_EQ(console.printed(), "*   OUTPUT of Ping to Q:1 from P:1\n*      Parameter(s) : 0\n");
}

TEST_F(TraceFixture, StopReportsDiscardedSignalsOldestFirst) {
  xDefaultTraceLevel = 5;
  // P saves Later in idle, so both signals are still in its queue when Halt is consumed, and the
  // stop has two signals to discard.
  send(later, p);
  send(later, p);
  send(halt, p);
  console.printed();
  m.run();
  const std::string text = console.printed();
  EXPECT_NE(text.find("*** STOP   (2 signals were discarded)\n"
                      "*   Discarded: Later from env:1\n"
                      "*   Discarded: Later from env:1\n"),
            std::string::npos)
      << text;
}

TEST_F(TraceFixture, StopLineAtThreeWithoutDiscardedLines) {
  xDefaultTraceLevel = 3;
  // One saved signal also checks the singular wording, "1 signal was".
  send(later, p);
  send(halt, p);
  console.printed();
  m.run();
  const std::string text = console.printed();
  EXPECT_NE(text.find("*** STOP   (1 signal was discarded)\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Discarded:"), std::string::npos) << text;  // those need 5
}

TEST_F(TraceFixture, TimerLinesSetResetAndExpiry) {
  xDefaultTraceLevel = 5;
  send(tick, p);  // Tick as an ordinary input starts SET, RESET, SET
  console.printed();
  m.run();  // runs until the timer fired and was consumed
  const std::string text = console.printed();
  const char *expected[] = {
      "*   SET on timer Tick at 5.0000\n",
      "*   RESET on timer Tick\n*   Timer of type Tick was removed\n",
      "*   SET on timer Tick at 2.0000\n",
      "\n*** TIMER signal was sent\n*   Timer    : Tick\n*   Receiver : P:1\n*** Now      : 2.0000\n",
  };
  // Each search starts where the previous line was found, which proves the order while allowing
  // other trace lines in between. Starting at the match and not after it is enough because the
  // expected texts all differ.
  std::size_t at = 0;
  for (const char *line : expected) {
    const std::size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\nin:\n" << text;
    at = found;
  }
}

TEST_F(TraceFixture, AllOffSkipsEveryTestAndAnySettingTurnsTracingOn) {
  xDefaultTraceLevel = 0;
  xRecomputeTraceOff();
  EXPECT_EQ(xTraceAllOff, 1);
  EXPECT_FALSE(xTraceWanted(xtVisibleTransitionEnd, p));
  // One instance with a value is enough to clear the flag, even though the default is still 0.
  q->traceLevel = 1;
  xRecomputeTraceOff();
  EXPECT_EQ(xTraceAllOff, 0);
  q->traceLevel = -1;
  // The graphic trace level feeds the same flag: the textual level was just unset, so this value
  // alone keeps tracing on.
  q->grTraceLevel = 2;
  xRecomputeTraceOff();
  EXPECT_EQ(xTraceAllOff, 0);
  EXPECT_EQ(xGrTraceLevel(q), 2);
  EXPECT_EQ(xGrTraceLevel(p), 0);
}

TEST_F(TraceFixture, SuppressionSilencesTraceAndOutputBreakpoints) {
  static int asked = 0;
  // The static keeps its value if the test is repeated in one process, so it is set to zero by
  // hand.
  asked = 0;
  xOutputBreakpointHit = [](xSignalInstance *) {
    ++asked;
    return true;
  };
  // Suppression is a count, so each increment needs its decrement. While it is above zero the hook
  // is not even asked, although it would answer true.
  ++xSuppressTrace;
  send(ping, p, 1);
  --xSuppressTrace;
  EXPECT_EQ(console.printed(), "");
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(xMonState.stopRequested, 0);
  send(ping, p, 1);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(xMonState.stopRequested, 1);
  // A hit leaves a statement count of 1, which makes the next stop check stop whether or not a new
  // symbol begins.
  EXPECT_EQ(xMonState.stepStatementCount, 1);
  // The hook is global and would stay active for later tests.
  xOutputBreakpointHit = nullptr;
}

TEST_F(TraceFixture, SetTraceCommandsAndListing) {
  struct Case {
    const char *word, *rest, *expected;
  };
  // The order matters: accepted settings stay in force and the listing below shows their sum. The
  // refused ones change nothing, which is why Q does not appear there.
  const Case cases[] = {
      {"Set-Trace", "5", "Default trace set to 5\n"},
      {"Set-Trace", "process P 6", "Trace for Process P set to 6\n"},
      {"Set-Trace", "B 3", "Trace for Block B set to 3\n"},
      {"Set-Trace", "P:1 2", "Trace for PId P:1 set to 2\n"},
      {"Set-Trace", "Q : 1 x", "Illegal value\n"},
      {"Set-Trace", "Q:7 1", "Instance with specified number is not active\n"},
      {"Set-Trace", "Ping 1", "Trace cannot be assigned to Signal\n"},
      {"Set-MSC-Trace", "B 3", "Trace for Block B set to 3\n"},
      {"Set-MSC-Trace", "P 3", "MSC trace on block level cannot be assigned to a Process\n"},
      {"Set-MSC-Trace", "P:1 3", "MSC trace on block level cannot be assigned to a PId\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(command(c.word, c.rest), c.expected) << c.word << " " << c.rest;
  EXPECT_EQ(command("List-Trace-Values", ""),
            "Default     : 5 = All SDL actions + Result\n"
            "Block   B  : 3 = Important SDL actions\n"
            "Process P  : 6 = All SDL actions + Result + Parameters\n"
            "PId     P:1  : 2 = Transition start and timer outputs\n");
  EXPECT_EQ(command("Reset-Trace", "-"), "Default trace set to 0\n");
  EXPECT_EQ(command("Reset-Trace", "P:1"), "Trace reset for PId P:1\n");
  // Reset goes back to "not set" and not to 0, so the instance follows its process again.
  EXPECT_EQ(p->traceLevel, -1);
  EXPECT_EQ(command("List-MSC-Trace-Values", ""),
            "Default        1 = Conditional MSC trace\n"
            "Block   B          3 = Block trace\n");
}

TEST_F(TraceFixture, ProceedToTimerWithOnlyATimerPendingMovesNow) {
  xDefaultTraceLevel = 0;
  EXPECT_EQ(command("Proceed-To-Timer", ""), "No process instance scheduled for a transition\n");
  xSetTimer(xTimeMake(2, 500000000), xAllocSignal(tick, p->Self, p->Self));
  // Only the timer may be pending; with a process ready to run, the command would be tested on a
  // different situation.
  ASSERT_TRUE(xInstanceListEmpty(&xSysD.readyQueue));
  EXPECT_EQ(command("Proceed-To-Timer", ""), "Now = 2.5000\n");
  EXPECT_TRUE(xTimeEQ(xSysD.Now, xTimeMake(2, 500000000)));
  // A waiting timer is work for Go; a time before Now is refused.
  EXPECT_EQ(command("Go", ""), "");
  EXPECT_EQ(command("Proceed-Until", "1"), "Time value less than now\n");
  // A plus sign makes the time relative to Now: 2.5 + 1.25 gives the target 3.75 checked below.
  EXPECT_EQ(command("Proceed-Until", "+1.25"), "");
  EXPECT_EQ(xMonState.proceedMode, 1);
  EXPECT_TRUE(xTimeEQ(xMonKernel.proceedTarget, xTimeMake(3, 750000000)));
}

// ---------------------------------------------------------------------------
// Stop check
// ---------------------------------------------------------------------------

struct StopCheck : TraceFixture {
  // Clears what starting the monitor left in its state, so that a stop in these tests comes only
  // from what the test sets.
  void SetUp() override {
    TraceFixture::SetUp();
    xMonState = xMonitorState{};
    xMonKernel.stopAfterError = 0;
  }
};

TEST_F(StopCheck, CountersStopWhenTheyReachOne) {
  struct Case {
    const char *name;
    std::int32_t stepSymbol, stepStatement, nextSymbol, nextStatement;
    std::vector<std::int32_t> newSymbolFlags;  // the calls made
    std::vector<std::int32_t> results;
  };
  // Symbol counts go down only on calls with flag 1. With 3 and the calls 1, 0, 1, 1 the count
  // goes 3 to 2, stays, goes to 1, and the last call stops. Statement counts go down on every
  // call.
  const Case cases[] = {
      {"step symbol 1", 1, 0, 0, 0, {1}, {1}},
      {"step symbol 3", 3, 0, 0, 0, {1, 0, 1, 1}, {0, 0, 0, 1}},
      {"step symbol skips statements", 1, 0, 0, 0, {0, 0}, {0, 0}},
      {"step statement 2", 0, 2, 0, 0, {1, 0}, {0, 1}},
      {"next symbol 2", 0, 0, 2, 0, {0, 1, 1}, {0, 0, 1}},
      {"next statement 1", 0, 0, 0, 1, {0}, {1}},
      {"nothing set", 0, 0, 0, 0, {1, 0, 1}, {0, 0, 0}},
  };
  for (const Case &c : cases) {
    // All four counters are written for each case, so a rest from the case before cannot cause a
    // stop.
    xMonState.stepSymbolCount = c.stepSymbol;
    xMonState.stepStatementCount = c.stepStatement;
    xMonState.nextSymbolCount = c.nextSymbol;
    xMonState.nextStatementCount = c.nextStatement;
    std::vector<std::int32_t> results;
    for (std::int32_t flag : c.newSymbolFlags) results.push_back(xCheckStop(flag));
    EXPECT_EQ(results, c.results) << c.name;
  }
}

TEST_F(StopCheck, ErrorAndInterruptComeFirst) {
  xMonKernel.stopAfterError = 1;
  EXPECT_EQ(xCheckStop(1), 1);
  // The error request works once: the check that stops for it also clears it.
  EXPECT_EQ(xMonKernel.stopAfterError, 0);
  EXPECT_EQ(xMonState.stopRequested, 1);
  xMonState.interruptPending = 1;
  EXPECT_EQ(xCheckStop(1), 1);
  // Cleared so that the next stop, and the flag seen after it, can come only from the pending
  // command.
  xMonState.interruptPending = 0;
  // A pending tool command counts as the interrupt key while polling is on.
  xMonState.keyboardPolling = 1;
  xSetPendingCommand("Now\n");
  EXPECT_EQ(xCheckStop(1), 1);
  EXPECT_EQ(xMonState.interruptPending, 1);
  xResetInput();
}

TEST_F(StopCheck, BreakpointEntryPointsStop) {
  static std::int32_t seenSymbol = -1;
  xAtBreakpointHit = [](xProcessInstance *, std::int32_t symbol) {
    seenSymbol = symbol;
    return symbol == 42;
  };
  xSetCurrentSymbolNumber(41);
  EXPECT_EQ(xCheckStop(1), 0);
  xSetCurrentSymbolNumber(42);
  EXPECT_EQ(xCheckStop(1), 1);
  EXPECT_EQ(seenSymbol, 42);
  EXPECT_EQ(xMonState.stopRequested, 1);
  // The symbol number is still 42, so this hook has to go before the variable breakpoint can be
  // tested by itself.
  xAtBreakpointHit = nullptr;
  xVariableBreakpointFired = [] { return true; };
  xMonState.stopRequested = 0;
  // Flag 0 shows that a variable breakpoint also stops at a statement that does not begin a
  // symbol.
  EXPECT_EQ(xCheckStop(0), 1);
  EXPECT_EQ(xMonState.stopRequested, 1);
  xVariableBreakpointFired = nullptr;
}

}  // namespace
