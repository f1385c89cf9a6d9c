// Textual trace: the trace settings (textual, graphical, MSC) at every
// level, the decision whether an event is printed, the trace writers that
// the kernel and generated code reach through the hook table, the
// transition description and the next-symbol reference.  The commands that
// change and list the settings are in monitor/trace_settings.h.
#pragma once
#include <cstdint>

#include "kernel/entity.h"
#include "kernel/instance.h"
#include "kernel/pid.h"
#include "kernel/signal.h"

// Trace events, with the minimum textual trace value of each (xTraceMinimum).
enum xTraceEvent : std::int32_t {
  xtOutput = 0,
  xtImmediateNull = 1,
  xtOutputParameters = 2,
  xtAction = 3,
  xtActionValue = 4,
  xtDecision = 5,
  xtProcedureStart = 6,
  xtProcedureReturn = 7,
  xtProcedureParameters = 8,
  xtCreate = 9,
  xtCreateParameters = 10,
  xtSet = 11,
  xtSetBeforeNow = 12,
  xtSetParameters = 13,
  xtSetRemoved = 14,
  xtReset = 15,
  xtResetResult = 16,
  xtResetParameters = 17,
  xtTimerOutput = 18,
  xtTimerDiscarded = 19,
  xtTimerParameters = 20,
  xtNextstate = 21,
  xtNullTransition = 22,
  xtNullTransitionParameters = 23,
  xtStop = 24,
  xtStopDiscarded = 25,
  xtStopDiscardedParameters = 26,
  xtStopTimerRemoved = 27,
  xtStopTimerParameters = 28,
  xtTransitionStart = 29,
  xtTransitionStartParameters = 30,
  xtExport = 31,
  xtVisibleTransitionEnd = 32,
  xtPerformance = 42,
};
std::int32_t xTraceMinimum(std::int32_t event);

// Settings of the whole program (the default level).
extern std::int32_t xDefaultTraceLevel;     // 4 at start
extern std::int32_t xDefaultGrTraceLevel;   // 0 at start
extern std::int32_t xDefaultMscTraceLevel;  // 1 at start
// 1 when no textual or GR setting anywhere is above 0.
extern std::int32_t xTraceAllOff;

// Effective textual trace value of an instance (null: the head of the
// ready queue, or the default when it is empty).
std::int32_t xEffectiveTraceLevel(xProcessInstance *instance);
// Is the event printed for the instance (null as above)?
bool xTraceWanted(std::int32_t event, xProcessInstance *instance);
std::int32_t xGrTraceLevel(xProcessInstance *instance);
// Does a signal from a to b cross the boundary of a unit traced with 1?
bool xEnvSignalTraced(xPId a, xPId b);

// The lines describing the transition an instance is about to run (or is
// suspended in), every line beginning with the prefix.
void xTransitionDescription(xProcessInstance *instance, const char *prefix);
// Recomputes the next-symbol reference (xCurrentSymbolRef).
void xComputeNextSymbol();
// The unit (at the level of its types that owns the code) and the symbol
// number where the instance runs next: its restart point inside a
// transition or at its start, else the input symbol of its selected
// signal.  False when there is none (a continuous signal, no signal).
bool xNextSymbolOf(xProcessInstance *instance, const xEntityNode **unit, std::int32_t *number);

// Entry point of the output breakpoints: asked for every traced output and
// timer signal while the trace is not suppressed; true when a breakpoint
// matches.  The breakpoint commands install it; none is installed at start.
using xOutputBreakpointFn = bool (*)(xSignalInstance *signal);
extern xOutputBreakpointFn xOutputBreakpointHit;

// Installs the trace writers in the kernel's hook table; resets the
// settings to their start values.
void xInstallTrace();
// Resets the settings and caches to their start values (tests).
void xResetTraceSettings();
