// Breakpoints on synthetic systems and the symbol-reference parser: every
// failure message of the parser (also those that a typed reference cannot
// reach, since the question ends a reference at its closing parenthesis),
// the fields of the reference forms, and variable breakpoints whose
// instance stops.
#include <gtest/gtest.h>

#include <string>

#include "kernel/hooks.h"
#include "kit/kit.h"
#include "monitor/breakpoints.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/console.h"
#include "monitor/scope.h"
#include "predefined/predefined.h"
#include "console.h"
#include "start_monitor.h"

namespace {

// Every text is parsed twice. The first call reports by default and must print the reference
// followed by the reason; the second passes false and must fail just the same without printing
// anything. The second comparison with an empty text works because printed() hands over the output
// gathered so far and starts afresh.
TEST(SymbolRefParser, EveryFailureNamesTheReferenceAndTheReason) {
  struct Case {
    const char *text;
    const char *reason;
  };
  // Neighbouring rows differ by little, to pin down where one reason gives way to the next. In
  // "#QDRREF(SDL,a,12" the text ends while the number may still go on, so the symbol number is
  // incomplete. In "#QDRREF(SDL,a,12(1" the parenthesis has already ended the 12, so what is
  // missing is the line number.
  const Case cases[] = {
      {"14x9", "Illegal character 'x' in symbol number\n"},
      {"14 9", "Illegal character ' ' in symbol number\n"},
      {"#QDRRE", "QDR reference should start with #QDRREF(\n"},
      {"QDRREF(SDL,a,1,1)", "QDR reference should start with #QDRREF(\n"},
      {"#QDRREF(XYZ,a,1,1)", "Reference type: XYZ  not recognized\n"},
      {"#QDRREF(SDL,a)", "Ending ) or end of string found before symbol number was found\n"},
      {"#QDRREF(SDL,a", "Ending ) or end of string found before symbol number was found\n"},
      {"#QDRREF(SDL,a(1", "End of string found before symbol number was found\n"},
      {"#QDRREF(SDL,a,,1)", "Symbol number not found\n"},
      {"#QDRREF(SDL,a,(1),1)", "Symbol number not found\n"},
      {"#QDRREF(SDL,a,1x)", "Illegal character 'x' in symbol number\n"},
      {"#QDRREF(SDL,a,12", "End of string found before symbol number was complete\n"},
      {"#QDRREF(SDL,a,12(1", "End of string found before line number was found\n"},
      {"#QDRREF(SDL,a,12,3x)", "Illegal character 'x' in line number\n"},
      {"#QDRREF(SDL,a,12,3", "End of string found before line number was complete\n"},
      {"#QDRREF(TEXT,f.cpp)", "Ending ) or end of string found before line number was found\n"},
      {"#QDRREF(TEXT,f.cpp,)", "Line number not found\n"},
      {"#QDRREF(TEXT,f.cpp,7", "End of string found before line number was complete\n"},
      {"#QDRREF(TEXT,f.cpp,7y)", "Illegal character 'y' in line number\n"},
  };
  Console console;
  for (const Case &c : cases) {
    xSymbolRefParts parts;
    EXPECT_FALSE(xParseSymbolRef(c.text, &parts)) << c.text;
    EXPECT_EQ(console.printed(), std::string("Illegal QDR reference: ") + c.text + "\n" + c.reason) << c.text;
    EXPECT_FALSE(xParseSymbolRef(c.text, &parts, false)) << c.text;
    EXPECT_EQ(console.printed(), "") << c.text;
  }
  xSymbolRefParts parts;
  // An empty text is refused too, but silently, although reporting is on here.
  EXPECT_FALSE(xParseSymbolRef("", &parts));
  EXPECT_EQ(console.printed(), "");
}

// A field that the reference does not give must read as an empty diagram or as 0, and a successful
// parse must print nothing.
TEST(SymbolRefParser, FieldsOfEachForm) {
  struct Case {
    const char *text;
    const char *diagram;
    std::int32_t symbol, line;
  };
  const Case cases[] = {
      {"149", "", 149, 0},
      {"149-", "", 149, 0},
      {"#QDRREF(SDL,sdl/digest_request.spr(1),149(60,150),1,1)", "sdl/digest_request.spr", 149, 1},
      {"#qdrref(sdl,d.spd(2),632(22,135),0,0)", "d.spd", 632, 0},
      {"#QDRREF(SDL,d.spd,12,3,extra,fields)", "d.spd", 12, 3},
      {"#QDRREF(SDL,d.spd,12)", "d.spd", 12, 0},
      {"#QDRREF(TEXT,digest_request.cpp,420)", "digest_request.cpp", 0, 420},
      {"#QDRREF(U2,u2:ident|POS(7))", "u2:ident", 0, 7},
      {"#QDRREF(U2,ident)", "ident", 0, 0},
      {"99999999999999", "", 2147483647, 0},
  };
  Console console;
  for (const Case &c : cases) {
    // A fresh object for each case, so that a field left unset by the parser cannot show the value
    // of the case before.
    xSymbolRefParts parts;
    ASSERT_TRUE(xParseSymbolRef(c.text, &parts)) << c.text;
    EXPECT_EQ(parts.diagram, c.diagram) << c.text;
    EXPECT_EQ(parts.symbolNumber, c.symbol) << c.text;
    EXPECT_EQ(parts.lineNumber, c.line) << c.text;
  }
  EXPECT_EQ(console.printed(), "");
}

// P has an Integer variable v; on Bump it adds one to it, on Halt it
// stops.  Q runs a symbol on Ping, so that a stop check comes after P's.
struct VariableFixture : ::testing::Test {
  kit::Model m;
  Console console;
  xSignalNode *bump = nullptr, *halt = nullptr, *ping = nullptr;
  xProcessInstance *p = nullptr, *q = nullptr;

  // Both processes run their start transitions before the monitor starts, so each test begins with
  // P in idle, Q in wait and v equal to 0.
  void SetUp() override {
    bump = m.signal("Bump");
    halt = m.signal("Halt");
    ping = m.signal("Ping");
    auto &pp = m.process("P");
    auto &qp = m.process("Q");
    pp.variable("v", &xSortInteger, &xTypeInteger, 0);
    pp.state("idle");
    pp.start().nextstate("idle");
    pp.input("idle", bump).then([](xProcessInstance *i) { ++kit::var<SDL_Integer>(i); }).nextstate("idle");
    pp.input("idle", halt).stop();
    qp.state("wait");
    qp.start().nextstate("wait");
    qp.input("wait", ping).then([](xProcessInstance *) {}).then([](xProcessInstance *) {}).nextstate("wait");
    m.start();
    m.run();
    startMonitorRunning();
    p = pp.first();
    q = qp.first();
    // Drops what was printed during the setup, so that the first comparison of a test sees the
    // output of its own commands only.
    console.printed();
  }
  std::string command(const char *word, const std::string &rest) {
    // The answers must be in the input before the command is dispatched, since the command reads
    // them while it runs. The reset afterwards keeps unread answers from reaching the next
    // command.
    console.feed(rest + "\n");
    xDispatchCommand(word);
    xResetInput();
    return console.printed();
  }
  // Defines a breakpoint on v in P's scope.
  std::string watchV(const std::string &answer) {
    xCurrentScope = xScope{p, nullptr, nullptr};
    return command("Breakpoint-Variable", answer);
  }
};

// Both breakpoints watch the same variable, one without a command and one with "Now". Each check
// compares v with the value seen at the check before, so going from 0 to 5 fires once, and the
// next check, with 5 against 5, does not.
TEST_F(VariableFixture, ChangeFiresOnceAndEqualValuesDoNot) {
  EXPECT_EQ(watchV("v -"), "New breakpoint on variable v (integer) = 0\n");
  EXPECT_EQ(watchV("v Now"), "New breakpoint on variable v (integer) = 0\n");
  EXPECT_FALSE(xVariableBreakpointsChanged());
  kit::var<SDL_Integer>(p) = 5;
  EXPECT_TRUE(xVariableBreakpointsChanged());
  const std::string fired = "\nBreakpoint matched by variable change.\nOld value = 0\nNew value v (integer) = 5\n";
  // One check reports for each of the two breakpoints, hence the same text twice.
  EXPECT_EQ(console.printed(), fired + fired);
  EXPECT_FALSE(xVariableBreakpointsChanged());
  // Writing the value that v already has is no change: values are compared, not assignments.
  kit::var<SDL_Integer>(p) = 5;
  EXPECT_FALSE(xVariableBreakpointsChanged());
  EXPECT_EQ(console.printed(), "");
  // The second breakpoint's command waits on the command line.
  EXPECT_EQ(xRestOfCommand(), "Now");
  // Breakpoints are not part of the fixture, so each test clears its own before the next one
  // starts.
  xClearBreakpoints();
}

TEST_F(VariableFixture, StoppedInstanceRemovesItsBreakpointsAtTheNextCheck) {
  watchV("v Now");
  // A second breakpoint, with every field left open, shows that only the variable breakpoint is
  // removed: it is defined second but is listed as number 1 at the end.
  command("Breakpoint-Transition", "- - - - - - - - -");
  kit::sendFromEnv(halt, p->Self);
  m.run();
  console.printed();  // the trace of the transition
  // The removal makes the check return true although no value was compared. The next check returns
  // false, since the breakpoint is gone and is reported only once.
  EXPECT_TRUE(xVariableBreakpointsChanged());
  EXPECT_EQ(console.printed(),
            "\nBreakpoint variable P:1+ v no longer exists\nBreakpoint removed\nBreakpoint command: \"Now\"\n");
  EXPECT_FALSE(xVariableBreakpointsChanged());
  EXPECT_EQ(command("List-Breakpoints", ""),
            "\n1\nProcess name    : any\nInstance        : any\nService name    : any\nState           : any\n"
            "Input           : any\nSender name     : any\nSender instance : any\nStop each time\n");
  xClearBreakpoints();
}

TEST_F(VariableFixture, TransitionBreakpointComparesEveryFieldThatIsSet) {
  struct Case {
    const char *answers;
    bool fires;
  };
  // The answers are in the order of the listing: process, instance, service, state, input, sender
  // name, sender instance. The third row sets six of these and all agree with a Bump from env to
  // P:1 in idle. Each row that must not fire has a single field that differs, such as instance 2
  // or sender P.
  const Case cases[] = {
      {"P - - - - - - - -", true},       {"Q - - - - - - - -", false},  {"P 1 - idle Bump env 1 - -", true},
      {"P 2 - - - - - - -", false},      {"- - - - Halt - - - -", false}, {"- - - wait - - - - -", false},
      {"- - - - - P - - -", false},
  };
  for (const Case &c : cases) {
    command("Breakpoint-Transition", c.answers);
    // The signal is sent but not yet run, so the breakpoint is compared while P is still in idle
    // with Bump waiting.
    kit::sendFromEnv(bump, p->Self);
    EXPECT_EQ(xTransitionBreakpointHit(p), c.fires) << c.answers;
    console.printed();
    // Consumes the Bump and brings P back to idle; otherwise the next case would begin with an old
    // signal in the queue.
    m.run();
    // Without this, the breakpoint of an earlier case could fire in a later one that expects
    // false.
    xClearBreakpoints();
  }
}

}  // namespace
