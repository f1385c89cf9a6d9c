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

// What the symbol steps need of a unit (process, procedure or service): the
// reference texts of its symbols and its coverage counters.  The kernel
// keeps one such record per unit (see xRunningUnit).
struct xUnitSymbols {
  const char *const *refs = nullptr;
  std::int32_t *counters = nullptr;
  std::int32_t highest = -1;
  // One flag per symbol number (0 to highest) where the stop check must
  // run whatever its countdown says; null when the unit has none.
  const std::uint8_t *stops = nullptr;
};

// A place in the generated code.
struct xCodePosition {
  const char *file;
  std::int32_t line;
};

// One symbol step of generated code, as a constant record: the symbol's
// number, the step's place in the generated code, and the slot in which the
// body keeps its unit (set when the body starts), through which the
// symbol's reference text is found when somebody asks for it.  A step then
// records where the transition is with one store.  Symbols that the kernel
// or the monitor mark themselves get records of the kernel's own, with the
// text found at once (`text`; `unit` null).
struct xSymbolSite {
  const xUnitSymbols *const *unit;
  std::int32_t number;
  xCodePosition place;
  const char *text;
};
// The symbol that runs (or, when stopped, runs next) and the one before it.
extern const xSymbolSite *xCurrentSite;
extern const xSymbolSite *xPreviousSite;

// The reference text of a site: "" for a number that its unit lacks.
inline const char *xSiteText(const xSymbolSite *site) {
  if (site->text) return site->text;
  const xUnitSymbols *unit = site->unit ? *site->unit : nullptr;
  if (!unit || site->number < 0 || site->number > unit->highest) return "";
  return unit->refs[site->number];
}
inline const char *xCurrentSymbolRef() { return xSiteText(xCurrentSite); }    // " " initially
inline const char *xPreviousSymbolRef() { return xSiteText(xPreviousSite); }  // "" initially
inline std::int32_t xCurrentSymbolNumber() { return xCurrentSite->number; }
// The generated-code position of the last symbol step; null before the first.
inline const xCodePosition *xCodePlace() { return xCurrentSite->place.file ? &xCurrentSite->place : nullptr; }
// The kernel's own sites: three, so that one is always free beside the
// current and the previous one.
extern xSymbolSite xOwnSites[3];
// A record of the kernel's own that is neither the current nor the
// previous site, to be filled by the caller (so that making it changes
// neither); xMakeSite fills it with the given contents.
inline xSymbolSite *xFreeSite() {
  xSymbolSite *site = &xOwnSites[0];
  while (site == xCurrentSite || site == xPreviousSite) ++site;  // three sites, at most two in use
  return site;
}
const xSymbolSite *xMakeSite(const xSymbolSite &contents);
// A kernel site for a symbol whose text is known, at the place of the
// current site.
inline const xSymbolSite *xMakeTextSite(std::int32_t number, const char *text) {
  xSymbolSite *site = xFreeSite();
  site->unit = nullptr;
  site->number = number;
  site->place = xCurrentSite->place;
  site->text = text;
  return site;
}
// Changes of the current symbol that are not steps: its reference text
// alone (the monitor's next symbol), or its number alone.
void xSetCurrentSymbolRef(const char *text);
void xSetCurrentSymbolNumber(std::int32_t number);
extern std::int32_t xBetweenTransitions;  // 1 when no transition runs

// Nesting counters raised around kernel-internal actions.
extern std::int32_t xSuppressTrace;        // textual trace prints nothing
extern std::int32_t xSuppressOutputTrace;  // no MSC or log events for outputs
// Raises both counters for its lifetime: a kernel-internal action (a
// re-evaluation, a timer's delivery, the decision error state) that
// neither trace shows.
struct xQuietKernelAction {
  xQuietKernelAction() {
    ++xSuppressTrace;
    ++xSuppressOutputTrace;
  }
  ~xQuietKernelAction() {
    --xSuppressOutputTrace;
    --xSuppressTrace;
  }
  xQuietKernelAction(const xQuietKernelAction &) = delete;
  xQuietKernelAction &operator=(const xQuietKernelAction &) = delete;
};

// Banner of the model, shown by the monitor.
extern const char *xProgramBanner;
// Banner of the simulation library (Show-Versions, "-version").
inline constexpr const char *xLibraryBanner = "ZOD Ivuvavare library, version 4.5.0";

// Start sequence: arguments and tool link, environment, package
// "Predefined" (xHooks.registerPredefined), monitor defaults, scheduling
// queues, the model, the monitor.
void xStart(int argc, char **argv);
// One iteration of the main loop (poll, monitor check, advance time, one
// timer or one transition).
void xMainLoopStep();
// Never returns.
[[noreturn]] void xMainLoop();

// What one iteration of the main loop did once time was advanced.
enum xStepKind : std::int32_t {
  xStepNothing = 0,     // nothing was ready and no timer was due
  xStepTimer = 1,       // the first timer fired
  xStepTransition = 2,  // the first ready instance ran (to a stop or the end)
};
// The work of one iteration after the time advance: the first due timer
// fires, else the first ready instance runs its transition.  The main loop
// and the history's replay both run it.
xStepKind xRunStep();
// What xRunStep ran last: the instance (its process and instance number)
// and the signal it took or the timer that fired.
struct xStepRecord {
  xProcessNode *process;
  std::int32_t instanceNumber;
  xSignalNode *signal;
};
extern xStepRecord xLastStep;

// The running instance: the first entry of the ready queue, or null.
inline xProcessInstance *xRunningInstance() {
  xProcessInstance *head = &xSysD.readyQueue;
  return head->next == head ? nullptr : head->next;
}
