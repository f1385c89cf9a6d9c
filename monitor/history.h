// The history of the simulation: every transition, every fired timer and
// every command that changes the system is a point of it, and the user
// moves the whole system back to an earlier point and forward again (Back,
// Redo, Back-Point, List-History, Set-History).
//
// The simulation is deterministic given the commands that change it, so a
// point is a small record (what ran, at which time; for a command the text
// it read), and the state at a point is found again from a snapshot (the
// text Save-State writes, kept in memory) taken at or before it, by
// running the recorded points after the snapshot once more without a word
// on the console, in a log or in a chart.  Breakpoints, trace settings and
// logs are the user's and do not go back.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/time.h"
#include "monitor/commands.h"

// Does the history record the command (one that changes the system)?
bool xHistoryRecords(xCmd number);

// The monitor's notes to the history.
// A command that changes the system ran: the text it read, the scope it
// ran in (as it was before it), the simulated time it started at and the
// clock's time when it started (it has just ended).
struct xScope;
void xHistoryCommand(std::string_view text, const xScope &scope, xTime nowBefore,
                     std::chrono::steady_clock::time_point started);
// Restore-State has rebuilt the system from a file.
void xHistoryRestored();
// A signal from another tool was put into the system: the text of the
// message that carried it, which the tool link reads again when the point
// runs again (through xHistoryEnvironmentReplay, which the program sets).
void xHistoryEnvironmentInput(const char *text, bool fromTestTool);
extern void (*xHistoryEnvironmentReplay)(const char *text, bool fromTestTool);
// The simulation goes on after the monitor's command loop: the time spent
// there is no work of the simulation.
void xHistoryResume();
// True while the history runs recorded points again.
bool xHistoryReplaying();

// The figures of the history: points kept, snapshots, bytes held.
struct xHistoryFigures {
  std::int64_t first = 0, current = 0, last = 0;
  std::size_t snapshots = 0;
  std::size_t bytes = 0;
  bool on = false;
  std::int64_t snapshotNs = 0;  // the time all snapshots taken so far took
};
xHistoryFigures xHistoryNow();

// The MSC log's note of a step back (a comment in the chart); null when no
// log is wired.
extern void (*xHistoryMscNote)(const char *text);

// The rows of the history commands and the install function (a new
// history that starts at the state the system has then).
xCommandRows xHistoryCommands();
void xInstallHistory();
