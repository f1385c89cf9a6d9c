// Logs: the interaction log (Log-On, Log-Off), the command log
// (Command-Log-On, Command-Log-Off), and the signal logs that receive one
// line for every signal sent within, into or out of a chosen unit
// (Signal-Log, Close-Signal-Log, List-Signal-Log).  The console output
// writes the interaction and command logs (monitor/console.h).
#pragma once
#include "monitor/commands.h"

// Closes every signal log file (program end).
void xCloseSignalLogs();

// The rows of the log commands.
xCommandRows xLogCommands();
// Closes the signal logs left open and installs the signal-log hook in the
// kernel's hook table.
void xInstallLogs();
