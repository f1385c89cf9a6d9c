#include "monitor/run.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "kernel/hooks.h"
#include "kernel/procedure.h"
#include "kernel/schedule.h"
#include "kernel/system.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/console.h"
#include "monitor/prompts.h"
#include "platform/line_editor.h"
#include "platform/platform.h"
#include "predefined/predefined.h"
#include "predefined/reader.h"
#include "monitor/tool_port.h"

xVariableBreakpointFn xVariableBreakpointFired = nullptr;
xAtBreakpointFn xAtBreakpointHit = nullptr;

namespace {

// Symbols checked since the tool link was last served.
std::int32_t gPollCounter = 0;
std::int32_t gStepsToKeyPoll = 0;  // symbol steps until the console is looked at
std::int32_t gPlannedSteps = 1;    // symbol steps the last check let run

bool nothingScheduled() { return xInstanceListEmpty(&xSysD.readyQueue) && !xFirstTimer(); }

// The "no work" test of the commands that need something to run.
bool refuseWithoutWork() {
  if (!nothingScheduled()) return false;
  xPrint("No process instance scheduled for a transition\n");
  return true;
}

// The optional count of the Next-/Step- commands: a ";" is left for the
// command loop and means 1, a decimal word gives the number, anything else
// is consumed and means 1.
std::int32_t readCount() {
  char buffer[xTokenSize];
  const std::int32_t kind = xGetToken(buffer);
  if (kind == xxSemicolon || kind == xxEoln || kind == xxEoF) {
    xUngetToken(kind, buffer);
    return 1;
  }
  if (kind != xxId) return 1;
  char *end = nullptr;
  const long n = std::strtol(buffer, &end, 10);
  if (!std::isdigit(static_cast<unsigned char>(buffer[0])) || *end != '\0' || n < 1 || n > 2147483647L) return 1;
  return static_cast<std::int32_t>(n);
}

void cmdGo(const char *, xCommandNode *) {
  if (refuseWithoutWork()) return;
  xMonState.stopRequested = 0;
  xLeaveCommandLoop();
}

void cmdGoForever(const char *, xCommandNode *) {
  xMonState.stopRequested = 0;
  xMonState.goForever = 1;
  xLeaveCommandLoop();
}

void cmdNextTransition(const char *, xCommandNode *) {
  if (refuseWithoutWork()) return;
  xMonState.stopRequested = 1;
  xLeaveCommandLoop();
}

void cmdNextVisibleTransition(const char *, xCommandNode *) {
  if (refuseWithoutWork()) return;
  xMonState.nextVisible = 1;
  xMonState.stopRequested = 0;
  xLeaveCommandLoop();
}

void cmdNextSymbol(const char *, xCommandNode *) {
  if (refuseWithoutWork()) return;
  xMonState.savedDepth = xProcedureDepth();
  xMonState.nextSymbolCount = readCount();
  xMonState.stopRequested = 1;
  xLeaveCommandLoop();
}

void cmdNextStatement(const char *, xCommandNode *) {
  if (refuseWithoutWork()) return;
  xMonState.savedDepth = xProcedureDepth();
  xMonState.nextStatementCount = readCount();
  xMonState.stopRequested = 1;
  xLeaveCommandLoop();
}

void cmdStepSymbol(const char *, xCommandNode *) {
  if (refuseWithoutWork()) return;
  xMonState.stepSymbolCount = readCount();
  xMonState.stopRequested = 1;
  xLeaveCommandLoop();
}

void cmdStepStatement(const char *, xCommandNode *) {
  if (refuseWithoutWork()) return;
  xMonState.stepStatementCount = readCount();
  xMonState.stopRequested = 1;
  xLeaveCommandLoop();
}

void cmdFinish(const char *, xCommandNode *) {
  if (refuseWithoutWork()) return;
  xMonState.savedDepth = xProcedureDepth();
  xMonState.finishPending = 1;
  xMonState.stopRequested = 1;
  xLeaveCommandLoop();
}

void cmdProceedUntil(const char *, xCommandNode *) {
  xTime time{};
  if (!xAskTime("Time : ", &time)) return;
  if (xTimeLT(time, xSysD.Now)) {
    xPrint("Time value less than now\n");
    return;
  }
  xMonState.stopRequested = 0;
  xMonState.proceedMode = xProceedUntilTime;
  xMonKernel.proceedTarget = time;
  xLeaveCommandLoop();
}

void cmdProceedToTimer(const char *, xCommandNode *) {
  if (refuseWithoutWork()) return;
  if (xInstanceListEmpty(&xSysD.readyQueue) && xFirstTimer()) {
    xSysD.Now = xFirstTimer()->expiry;
    xPrintf("Now = %s\n", xValueAsText(&xSysD.Now, &xTypeTime).c_str());
    return;
  }
  xMonState.stopRequested = 0;
  xMonState.proceedMode = xProceedToTimer;
  xLeaveCommandLoop();
}

void cmdDefineContinueMode(const char *, xCommandNode *) {
  const xOnOffAnswer answer = xAskOnOff("Continue-Mode (on/off) : ", "On", "Off");
  if (answer == xAnswerOn) {
    xMonState.continueMode = 1;
    xPrint("Continue-Mode is now on\n");
  } else if (answer == xAnswerOff) {
    xMonState.continueMode = 0;
    xPrint("Continue-Mode is now off\n");
  } else if (answer == xAnswerNone) {
    xPrintf("Continue-Mode not changed (%s).\n", xMonState.continueMode ? "On" : "Off");
  }
}

void showReference(const char *ref, const char *none) {
  if (!ref || !*ref) {
    xPrint("No symbol reference\n");
    return;
  }
  if (!xMonTools.connected()) {
    xPrintf("%s\n", ref);
    return;
  }
  if (std::strlen(ref) < 2) {
    xPrint(none);
    return;
  }
  xHooks.showSymbol(ref);
}

void cmdShowNextSymbol(const char *, xCommandNode *) { showReference(xCurrentSymbolRef(), "No next symbol\n"); }
void cmdShowPreviousSymbol(const char *, xCommandNode *) {
  showReference(xPreviousSymbolRef(), "No previous symbol\n");
}

void cmdShowCLineNumber(const char *, xCommandNode *) {
  const xCodePosition *place = xCodePlace();
  if (!place) {
    xPrint("No transition started\n");
    return;
  }
  if (xBetweenTransitions)
    xPrint("Between transitions.\nLast operation was Nextstate or Stop that follows after position:\n");
  xPrintf("C-File: %s, Line: %ld\n", place->file, static_cast<long>(place->line));
  if (!xMonTools.connected()) return;
  std::string ref = "#QDRREF(TEXT,";
  ref += place->file;
  ref += ",";
  ref += std::to_string(place->line);
  ref += ")";
  xHooks.showSymbol(ref.c_str());
}

}  // namespace

bool xInterruptKeyPressed() {
  if (xCommandPending()) return true;
  if (xMonTools.uiAttached() || !xPlatformConsoleReady()) return false;
  const int c = xPlatformConsoleGetChar();
  if (c == '\n') return true;
  xPlatformConsoleUngetChar(c);
  // An edited console hands over whole lines: a line typed during the run
  // stops it and is the next command.  From a pipe or a file, what is
  // typed ahead is the next command and does not interrupt.
  return xLineEditorActive() && c >= 0;
}

std::int32_t xProcedureDepth() {
  xProcessInstance *p = xRunningInstance();
  if (!p) return 0;
  std::int32_t depth = 0;
  for (xProcedureInstance *a = xInnermostProcedure(p); a; a = a->caller) ++depth;
  return depth;
}

bool xAskTime(const char *prompt, xTime *time) {
  char buffer[xTokenSize];
  const std::int32_t kind = xAsk(prompt, " time value >= Now : ", buffer);
  if (kind == xxEoF) return false;
  xUngetToken(kind, buffer);
  xTime value = xSysD.Now;
  if (!xReadValue(&value, &xTypeTime)) return false;
  *time = value;
  return true;
}

namespace {

constexpr std::int32_t kKeyPollSteps = 1024;  // symbol steps between looks at the console
constexpr std::int32_t kFarSteps = 1 << 30;  // nothing to look for

// The stop check proper; `steps` is the number of symbol steps since the
// previous check.
std::int32_t checkStop(std::int32_t newSymbol, std::int32_t steps) {
  if (xMonKernel.stopAfterError) {
    xMonKernel.stopAfterError = 0;
    xMonState.stopRequested = 1;
    return 1;
  }
  if (xMonState.interruptPending) return 1;
  if (xPlatformTerminateRequested()) xExitProgram();
  if (xPlatformTakeInterrupt()) {
    xMonState.interruptPending = 1;
    return 1;
  }
  gPollCounter += steps;
  if (gPollCounter > 100) {
    gPollCounter = 0;
    xHooks.pollTools();
  }
  // The console is looked at for the interrupt key by the monitor check
  // before each transition, and by the stop check at every 1024th step (the
  // first step after the monitor stopped): inside a transition that runs long
  // a key press is seen within microseconds all the same.  A pending tool
  // command is seen at once.
  if (xMonState.keyboardPolling) {
    gStepsToKeyPoll -= steps;
    bool pressed = xCommandPending();
    if (!pressed && gStepsToKeyPoll <= 0) {
      gStepsToKeyPoll = kKeyPollSteps;
      pressed = xInterruptKeyPressed();
    }
    if (pressed) {
      xMonState.interruptPending = 1;
      return 1;
    }
  }
  if (xVariableBreakpointFired && xVariableBreakpointFired()) {
    xMonState.stopRequested = 1;
    return 1;
  }
  if (xAtBreakpointHit && xAtBreakpointHit(xRunningInstance(), xCurrentSymbolNumber())) {
    xMonState.stopRequested = 1;
    return 1;
  }
  if (newSymbol) {
    if (xMonState.stepSymbolCount == 1) return 1;
    if (xMonState.stepSymbolCount > 1) --xMonState.stepSymbolCount;
  }
  if (xMonState.stepStatementCount == 1) return 1;
  if (xMonState.stepStatementCount > 1) --xMonState.stepStatementCount;
  // The rest concerns the Next- commands and Finish only.
  if (!xMonState.nextSymbolCount && !xMonState.nextStatementCount && !xMonState.finishPending) return 0;
  const std::int32_t depth = xProcedureDepth();
  if (depth > xMonState.savedDepth) return 0;
  if (newSymbol) {
    if (xMonState.nextSymbolCount == 1) return 1;
    if (xMonState.nextSymbolCount > 1) --xMonState.nextSymbolCount;
  }
  if (xMonState.nextStatementCount == 1) return 1;
  if (xMonState.nextStatementCount > 1) --xMonState.nextStatementCount;
  if (depth < xMonState.savedDepth && xMonState.finishPending == 1) return 1;
  return 0;
}

// How many symbol steps may run before the next check: one while stepping,
// a pending stop or the tool link need every step; else until the next look
// at the console, or as far as it goes.  Breakpoints need no check of every
// step: a step asks the check early at a symbol with a symbol breakpoint
// and when a watched variable may have changed (xWatchSymbolFully).
std::int32_t stepsToNextCheck() {
  const bool everyStep = xMonState.stepSymbolCount || xMonState.stepStatementCount || xMonState.nextSymbolCount ||
                         xMonState.nextStatementCount || xMonState.finishPending || xMonState.interruptPending ||
                         xMonKernel.stopAfterError || xMonTools.connected();
  if (everyStep) return 1;
  if (xMonState.keyboardPolling) return gStepsToKeyPoll > 0 ? gStepsToKeyPoll : 1;
  return kFarSteps;
}

}  // namespace

void xRestartKeyPolling() {
  gStepsToKeyPoll = 0;
  gPlannedSteps = 1;
  xStepsLeftAtCheck = 0;
  xStopCheckAtNextStep();
}

void xPlanStopChecksBeforeTransition() {
  if (xMonState.keyboardPolling) gStepsToKeyPoll = kKeyPollSteps;
  gPlannedSteps = stepsToNextCheck();
  xStepsLeftAtCheck = 0;
  xStepsToStopCheck = gPlannedSteps;
  // A watched value written while no step could ask (by a command, or
  // at the end of the previous transition) is looked at by the first step.
  xAskCheckForWatchedWrites();
}

std::int32_t xCheckStop(std::int32_t newSymbol) {
  // Asked early, the check counts only the steps that ran.
  const std::int32_t ran = gPlannedSteps - xStepsLeftAtCheck;
  xStepsLeftAtCheck = 0;
  const std::int32_t stop = checkStop(newSymbol, ran > 0 ? ran : 1);
  gPlannedSteps = stop ? 1 : stepsToNextCheck();
  xStepsToStopCheck = gPlannedSteps;
  xAskCheckForWatchedWrites();
  return stop;
}

void xInstallExecutionControl() {
  gPollCounter = 0;
  xHooks.checkStop = xCheckStop;
}

namespace {
// The execution control commands.
const xCommandRow kRows[] = {
    {xCmd::Go, cmdGo},
    {xCmd::GoForever, cmdGoForever},
    {xCmd::ProceedUntil, cmdProceedUntil},
    {xCmd::ProceedToTimer, cmdProceedToTimer},
    {xCmd::NextTransition, cmdNextTransition},
    {xCmd::NextVisibleTransition, cmdNextVisibleTransition},
    {xCmd::NextSymbol, cmdNextSymbol},
    {xCmd::NextStatement, cmdNextStatement},
    {xCmd::StepSymbol, cmdStepSymbol},
    {xCmd::StepStatement, cmdStepStatement},
    {xCmd::Finish, cmdFinish},
    {xCmd::DefineContinueMode, cmdDefineContinueMode},
    {xCmd::ShowNextSymbol, cmdShowNextSymbol},
    {xCmd::ShowPreviousSymbol, cmdShowPreviousSymbol},
    {xCmd::ShowCLineNumber, cmdShowCLineNumber},
};
}  // namespace

xCommandRows xExecutionCommands() { return kRows; }
