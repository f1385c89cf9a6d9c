// Kernel-wide state, program start and the main loop.
#pragma once
#include <cstdint>

#include "kernel/instance.h"
#include "kernel/signal.h"
#include "kernel/time.h"

struct xSystemData {
  xProcessInstance readyQueue;        // dummy head of xReadyQueue
  xTimerInstance timerQueue;          // dummy head of xTimerQueue (time MaxTime)
  xProcessInstance contWaitList;      // dummy head of xContinuousWaitList
  xTime Now;
  xStateNode *decisionErrorState;
};

extern xSystemData xSysD;

// State that the monitor owns but the kernel reads or sets.
struct xMonitorKernelState {
  std::int32_t stopAfterError;    // set by every run-time report
  xTime proceedTarget;            // Proceed-Until target, MaxTime when none
  std::int32_t createdByMonitor;  // the monitor forces a creation beyond the maximum
  std::int32_t sentByMonitor;     // the current output is made by a monitor command
};
extern xMonitorKernelState xMonKernel;

// Environment process node "env", its startup signal node "-" and its PId.
extern xProcessNode xEnvProcessNode;
extern xSignalNode xEnvStartupSignalNode;
extern xPId xEnvPId;
// The model's list of paths that leave the environment (set by the model
// before start step 4, or by tests).
void xSetEnvOutPaths(xNodeList paths);

// Largest integer, found at start by doubling.
extern std::int32_t xMaxInteger;

// Position in the generated code and symbol references.
extern const char *xCurrentSymbolRef;   // " " initially
extern const char *xPreviousSymbolRef;  // "" initially
extern std::int32_t xCurrentSymbolNumber;
// A place in the generated code.  Generated code keeps one constant record
// per symbol step, so that a step records its place with one store.
struct xCodePosition {
  const char *file;
  std::int32_t line;
};
extern const xCodePosition *xCodePlace;  // null before the first transition
extern std::int32_t xBetweenTransitions;  // 1 when no transition runs

// Nesting counters raised around kernel-internal actions.
extern std::int32_t xSuppressTrace;        // textual trace prints nothing
extern std::int32_t xSuppressOutputTrace;  // no MSC or log events for outputs

// Banner of the model, shown by the monitor.
extern const char *xProgramBanner;

// Start sequence: arguments and tool link, environment, package
// "Predefined", monitor defaults, scheduling queues, the model, the monitor.
void xStart(int argc, char **argv);
// One iteration of the main loop (poll, monitor check, advance time, one
// timer or one transition).
void xMainLoopStep();
// Never returns.
[[noreturn]] void xMainLoop();

// The running instance: the first entry of the ready queue, or null.
xProcessInstance *xRunningInstance();
