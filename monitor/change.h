// Change commands: assign variables, create and stop instances, force a
// state, set and reset timers, send signals, remove or reorder signals and
// ready instances.  They act through the kernel's own operations; the
// monitor chooses the arguments, refuses changes that would break a
// suspended transition, and reports the result.
#pragma once
#include "kernel/entity.h"
#include "kernel/instance.h"
#include "kernel/pid.h"
#include "kernel/signal.h"
#include "monitor/commands.h"

// Allocates a signal instance of the signal, timer or startup signal and
// reads its parameters from the command line; null on failure (the
// instance is then released).
xSignalInstance *xAskSignalParameters(xSignalNode *signal, xPId receiver, xPId sender);
// "Signal name : " and the parameters; with a restriction only the signals
// that entity can send (the environment: those of the paths that leave
// it).  Receiver and sender are null.
xSignalInstance *xAskSignal(xEntityNode *restriction);
// After a change that made the instance ready: moves the scope to it when
// it is first in the ready queue and the scope was not elsewhere.
void xFocusScope(xProcessInstance *instance);

// The rows of the change commands; installs the value reader's input
// functions.
xCommandRows xChangeCommands();
void xInstallChangeCommands();
