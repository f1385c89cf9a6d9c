// Breakpoints: the four kinds (symbol, variable, transition, output), the
// tests that fire them, their commands, and the symbol references by which
// the diagram editors name a symbol.
//
// Entry numbers run through the four lists in the order symbol, variable,
// transition, output breakpoints.  A breakpoint may carry a monitor command;
// when it fires, the command is put on the command line so that it runs as
// the first command when the monitor stops.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/entity.h"
#include "kernel/instance.h"
#include "kernel/signal.h"
#include "monitor/commands.h"

// The fields of a symbol reference: the diagram (or file) name, the symbol
// number and the line number (0 when absent).
struct xSymbolRefParts {
  std::string diagram;
  std::int32_t symbolNumber = 0;
  std::int32_t lineNumber = 0;
};

// Parses "#QDRREF(...)" or a bare symbol number.  On failure prints
// "Illegal QDR reference: <text>" and the reason when `report` is set
// (an empty text fails silently).
bool xParseSymbolRef(const char *text, xSymbolRefParts *parts, bool report = true);

// Reads a symbol reference from the command line ("QDR reference : ") and
// finds the symbol it names: the unit and the unit's own symbol number.
// `typed` receives the reference as typed.  False (after the message) when
// the reference is illegal or names no symbol.
bool xAskSymbolRef(std::string *typed, xEntityNode **unit, std::int32_t *symbolNumber);

// The command question shared by the four kinds: 1 with a command, 0 for
// none, -1 when the answer "[" abandons the whole definition.
std::int32_t xAskBreakpointCommand(std::string *command);

// A symbol breakpoint, as the editor link reads it.
struct xAtBreakpoint {
  std::string reference;  // as typed
  xEntityNode *unit;
  std::int32_t symbolNumber;
  std::string command;  // empty: none
};
const std::vector<xAtBreakpoint> &xSymbolBreakpoints();

// The tests.  Each prints its message when it fires and puts the
// breakpoint's command on the command line.
// The first instance of the ready queue before its transition starts.
bool xTransitionBreakpointHit(xProcessInstance *instance);
// A signal sent or a timer signal (output and timer traces).
bool xOutputBreakpointTest(xSignalInstance *signal);
// The symbol of the running instance's executing unit.
bool xAtBreakpointTest(xProcessInstance *instance, std::int32_t symbolNumber);
// Compares every variable breakpoint's value with the one last seen;
// removes those whose variable no longer exists.  True when any fired.
bool xVariableBreakpointsChanged();

// The monitor check between transitions: a transition breakpoint matching
// the first instance of the ready queue (its transition description is
// printed), then a symbol breakpoint on the symbol where its transition
// starts.  True when the monitor is to stop.
bool xBreakpointsBeforeTransition();

// Tells a connected diagram editor that the symbol breakpoints changed
// (through the monitor's tool port); nothing happens without one.
void xBreakpointsChanged();

// Empties the four lists (start-up, tests).
void xClearBreakpoints();

// The rows of the breakpoint commands; installs the tests where the stop
// check and the traces ask them.
xCommandRows xBreakpointCommands();
void xInstallBreakpoints();
