// Execution control: the commands that resume the simulation and say how
// far it may run (Go, Proceed-Until, Next-/Step- commands, Finish), the stop
// check before every symbol, the interrupt key, Continue-Mode and the
// commands that show where the simulation stands.
#pragma once
#include <cstdint>

#include "kernel/instance.h"
#include "kernel/time.h"
#include "monitor/commands.h"

// Stop check before a symbol of a running transition (the kernel's
// checkStop hook); the symbol number is the kernel's current one.  Nonzero
// to stop.
std::int32_t xCheckStop(std::int32_t newSymbol);
// Makes the stop check look for the interrupt key at the next symbol (the
// monitor check does so whenever it is entered; when it then lets the
// transition run at once, it plans further with the function below).
void xRestartKeyPolling();
// The monitor check before a transition found nothing to stop for: it has
// just looked at the interrupt key, the interrupt and the terminate request,
// as the first stop check of the transition would.  The stop checks are
// planned from here as after a check that did not stop (at every step while
// stepping, breakpoints or the tool link need it; else at the next look at
// the console, or as far as it goes), instead of at the first step.
void xPlanStopChecksBeforeTransition();

// The interrupt-key test: a pending tool-link command, or a newline waiting
// on the console (read; any other character is given back).
bool xInterruptKeyPressed();

// Number of procedure activations in the call chain of the instance at the
// head of the ready queue (0 when none runs).
std::int32_t xProcedureDepth();

// Reads a Time value with the prompt; false when nothing valid was read.
bool xAskTime(const char *prompt, xTime *time);

// Entry points of the breakpoints, asked by xCheckStop: a variable
// breakpoint fired since the last check; a Breakpoint-At breakpoint matches
// the symbol of the running instance.  None is installed at start.
using xVariableBreakpointFn = bool (*)();
using xAtBreakpointFn = bool (*)(xProcessInstance *instance, std::int32_t symbolNumber);
extern xVariableBreakpointFn xVariableBreakpointFired;
extern xAtBreakpointFn xAtBreakpointHit;

// The rows of the commands; installs the stop check.
xCommandRows xExecutionCommands();
void xInstallExecutionControl();
