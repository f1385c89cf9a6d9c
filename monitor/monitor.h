// The monitor: its state, the command table and the command loop.
#pragma once
#include <cstdint>
#include <string>

#include "kernel/entity.h"
#include "kernel/time.h"
#include "monitor/commands.h"

// How far Proceed-Until and Proceed-To-Timer let the simulation run.
enum xProceedMode : std::int32_t {
  xProceedNone = 0,
  xProceedUntilTime = 1,  // to xMonKernel.proceedTarget
  xProceedToTimer = 2,    // to the expiry of the next timer
};

// The monitor's flags.  stopAfterError, proceedTarget, createdByMonitor and
// sentByMonitor are shared with the kernel and live in xMonKernel.
struct xMonitorState {
  std::int32_t stopRequested;
  std::int32_t interruptPending;
  std::int32_t inMonitor;
  std::int32_t keyboardPolling;
  std::int32_t continueMode;
  std::int32_t continueAfterInterrupt;
  std::int32_t breakFromDecision;
  xProceedMode proceedMode;
  std::int32_t goForever;
  std::int32_t stepSymbolCount, stepStatementCount, nextSymbolCount, nextStatementCount;
  std::int32_t finishPending, savedDepth;
  std::int32_t nextVisible;
  std::int32_t entryState;  // 0 never entered, 1 welcomed, 2 first prompt issued
};
extern xMonitorState xMonState;

// A command of the table: an entity node of kind Command with its number,
// its entry of the list and its handler.
struct xCommandNode : xEntityNode {
  std::int32_t number;
  const xCommandEntry *entry;
  xCommandAction action;
};
extern xEntityNode CommandTable;

// Called by a command that resumes the simulation: the command loop ends
// after it.
void xLeaveCommandLoop();

// Whether a command runs: a tool asking while the monitor waits for input
// then finds it reading the answer to one of the command's questions.
bool xCommandRunning();

// Start-up: output, log and trace defaults (before the model registers), and
// the monitor state and command table (at the end of the start sequence).
void xInitMonitorDefaults();
void xInitMonitor();
// Builds the table from the list, each name with the handler of its
// module's row (commands.cpp).
void xBuildCommandTable();
void xAddCommand(const xCommandEntry &entry, xCommandAction action);
xCommandNode *xFindCommand(const char *text, std::int32_t kind);
// Runs the command named by the word as the command loop does once it has
// read the word (its arguments come from the rest of the line); false when
// no command was found.
bool xDispatchCommand(const char *word);

// The monitor check of the main loop.
void xMonitor();

// Raised by "break" at a decision-path prompt: interrupt without closing
// include files.
void xRequestDecisionBreak();

// Tool-link entry points: a command text delivered by a tool (captured when
// it came as a query), and a query answered at once.  wholeLimit as for
// xStartReplyCapture: 0 for the 4,999-character reply, else the whole output
// up to that many characters.
void xDeliverToolCommand(const char *text, bool fromUiTool);
std::string xToolQuery(const char *text, std::int32_t length, std::int32_t requester,
                       std::size_t wholeLimit = 0);

// The name of the simulated system.
const char *xSystemName();

// Installs the monitor's functions in the kernel's hook table.
void xInstallMonitorHooks();

// The rows of the command loop's own commands (Exit, Quit, Now,
// Show-Versions, Include-File, @).
xCommandRows xLoopCommands();
