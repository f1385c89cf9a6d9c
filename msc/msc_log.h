// The MSC log: while it runs, the simulation's events are written as
// statements of event-oriented MSC/PR text, to a file (batch log) or one
// by one to the MSC editor (interactive log).  The monitor commands that
// start, stop and list the log, and the entries it installs in the
// kernel's hook table while it runs.
#pragma once
#include <cstdint>
#include <string>

#include "monitor/commands.h"
#include "platform/platform.h"

// The log's state.  The counters are never reset: numbers of a later log
// continue where the earlier one stopped.
struct xMscLogState {
  bool active = false;
  xPlatformFile *file = nullptr;  // batch log on a file
  bool console = false;       // batch log on standard output
  std::string fileName;
  std::int32_t instanceCounter = 0;
  std::int32_t eventCounter = 0;
  std::int32_t eventCounterAtStart = 0;
  std::int32_t voidInstance = 0;
  std::int32_t symbolLevel = 0;  // 0 basic, 1 with states, 2 with states and actions
  bool traceChannels = false;
};
extern xMscLogState xMscLog;

// Is a log running?
bool xMscLogActive();

// Starts a batch log on an open file (`console`: standard output, through
// the console) and writes its start.
void xStartBatchMscLog(std::int32_t symbolLevel, xPlatformFile *file, bool console, const char *fileName);
// Starts an interactive log: finds or starts an MSC editor, opens a
// diagram and writes the log start into it; false (with the failure text
// printed) when no diagram could be had.
bool xStartInteractiveMscLog(std::int32_t symbolLevel);
// Stops the running log as Stop-MSC-Log does (nothing when none runs).
void xStopMscLog();
// Program exit: a batch log is stopped and its file closed.
void xStopMscLogAtExit();
// The MSC editor of an interactive log has ended (tool link).
void xMscEditorEnded();

// The rows of the MSC log commands.
xCommandRows xMscCommands();
// Start values (program start; tests): no log, counters 0, channel trace off.
void xResetMscLog();
