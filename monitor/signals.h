// Signal commands: send a signal to an instance (Output-To, Output-Via,
// Output-Internal, Output-None, Output-From-Env), remove a signal from an
// input port or move it within the port.  A signal and its parameters are
// read here for every command that makes one (Create, the timers, xSet).
#pragma once
#include "kernel/entity.h"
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

// The rows of the signal commands.
xCommandRows xSignalCommands();
