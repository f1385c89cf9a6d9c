// The one table through which the kernel reaches the layers above it: the
// predefined package, the model, the monitor, the textual and MSC traces,
// the signal logs, the tool link and delays.  The program installs the real functions at start;
// unit tests install their own (recording) entries.  Every entry is always
// callable: xResetHooks() fills the table with entries that do nothing.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kernel/pid.h"
#include "kernel/time.h"

struct xProcessInstance;
struct xSignalInstance;
struct xProcessNode;
struct xSignalNode;
struct xEntityNode;
struct xTypeDescriptor;
struct xProcedureInstance;
struct xServiceInstance;

// What a reset of a timer removed: a RESET, or the implicit reset of a SET.
enum xTimerResetResult : std::int32_t {
  xResetFromQueue = 0,     // RESET removed the timer from the timer queue
  xResetFromPort = 1,      // RESET removed the expired timer signal from the input port
  xResetNotActive = 2,     // RESET found no active timer
  xSetResetFromQueue = 3,  // SET removed the earlier timer from the timer queue
  xSetResetFromPort = 4,   // SET removed the expired timer signal from the input port
};

struct xHookTable {
  // --- program and tool link ---
  // Handles the program arguments and opens the tool link; may end the program.
  void (*startToolLink)(int argc, char **argv);
  // Polls the tool link for messages (once per main-loop iteration).
  void (*pollTools)();
  // Registers the package "Predefined" (its sort nodes) during the start,
  // after the environment and before the monitor defaults; the program
  // installs xRegisterPredefined (predefined/predefined.h).
  void (*registerPredefined)();
  // Registers the model's entities and creates its static instances.
  void (*registerModel)();

  // --- monitor ---
  void (*initMonitorDefaults)();  // first step of the monitor initialisation
  void (*initMonitor)();          // second step: monitor state, command table
  void (*monitor)();              // monitor check of the main loop (xMonitor)
  // Stop check before a symbol (xCheckStop): nonzero to stop there.
  std::int32_t (*checkStop)(std::int32_t newSymbol);
  // Output routine of the monitor (xPrint): reports and warnings.
  void (*print)(const char *text);
  // Closes the monitor's interaction and command logs (program end).
  void (*closeLogs)();
  // The ordinary end of the program (logs closed, tool link ended) with the
  // given exit status; does not return.
  void (*exitProgram)(std::int32_t status);
  // Text of a PId in the monitor's notation (xPIdText), cut to size.
  void (*pidText)(xPId pid, char *buffer, std::size_t size);

  // --- textual trace ---
  void (*computeNextSymbol)();  // recompute the reference of the next symbol
  void (*traceCreate)(xProcessInstance *creator, xPId created);
  void (*traceCreateFailed)(xProcessInstance *creator, xProcessNode *process);
  void (*traceStop)(xProcessInstance *instance);

  // --- MSC trace ---
  void (*mscCreate)(xProcessInstance *creator, xPId created);
  void (*mscCreateFailed)(xProcessInstance *creator, xProcessNode *process);
  void (*mscStop)(xProcessInstance *instance);
  // A signal the receiver discards (at once, by the state scan, or an
  // expired timer that its owner discards on arrival).
  void (*mscDiscard)(xSignalInstance *signal, xProcessInstance *receiver);
  // A signal left in the input port of a stopping instance.
  void (*mscLostAtStop)(xSignalInstance *signal, xProcessInstance *receiver);

  // --- signals and timers ---
  // Offer of each output to the signal logs (found: 1, 0 or -1; the path
  // visited by routing, pathLength entries).
  void (*logSignal)(xSignalInstance *signal, std::int32_t found, xEntityNode **path,
                    std::int32_t pathLength);
  // Textual output trace of one output.
  void (*traceOutput)(xSignalInstance *signal, std::int32_t found, xEntityNode **path,
                      std::int32_t pathLength);
  // MSC output event; result -100 for a signal sent to NULL, else found;
  // the path visited by routing (pathLength entries, 0 when none).
  void (*mscOutput)(xSignalInstance *signal, std::int32_t result, xEntityNode **path, std::int32_t pathLength);
  // "The signal caused an immediate null transition" after a discard.
  void (*traceImmediateNull)(xSignalInstance *signal);
  // Signal to another node or to the environment: nonzero when an
  // environment tool or the test-tool link took it over.
  std::int32_t (*environmentOutput)(xSignalInstance *signal, xEntityNode *lastPathElement);
  void (*traceDiscard)(xSignalInstance *signal, xProcessInstance *receiver);
  void (*traceNextstate)(xProcessInstance *instance, std::int32_t stateNumber);
  void (*mscNextstate)(xProcessInstance *instance, std::int32_t stateNumber);
  void (*traceTransitionStart)(xProcessInstance *instance);
  void (*mscInput)(xProcessInstance *instance, xSignalInstance *signal);
  // SET trace (also the "Replaced by Now" line when time < Now).
  void (*traceSet)(xTime time, xSignalInstance *timer);
  void (*mscSet)(xTime time, xSignalInstance *timer);
  void (*traceReset)(xSignalInstance *timer);
  // Result of a reset.
  void (*traceResetResult)(xSignalInstance *timer, xTimerResetResult result);
  // An active timer removed by RESET (implicit 0) or by a new SET of the
  // same timer (implicit 1); not called for the timers of a stopping
  // instance.
  void (*mscTimerRemoved)(xSignalInstance *timer, std::int32_t implicit);
  // A timer removed because its owner stops.
  void (*traceTimerRemoved)(xSignalInstance *timer);
  void (*traceTimerOutput)(xSignalInstance *timer);
  void (*mscTimerOutput)(xSignalInstance *timer);
  // Simulated execution time of a symbol (performance delays).
  void (*chargeSymbolDelay)(std::int32_t symbolNumber);
  // Graphical trace: show the symbol in an editor.
  void (*showSymbol)(const char *symbolRef);

  // --- procedures and services ---
  // Procedure start and return (the activation is the innermost one).
  void (*traceProcedureStart)(xProcessInstance *instance, xProcedureInstance *activation);
  void (*mscProcedureStart)(xProcessInstance *instance, xProcedureInstance *activation);
  void (*traceProcedureReturn)(xProcessInstance *instance, xProcedureInstance *activation);
  void (*mscProcedureReturn)(xProcessInstance *instance, xProcedureInstance *activation);
  // A service instance was started (xStartServices).
  void (*traceServiceStart)(xProcessInstance *instance, xServiceInstance *service);

  // --- owned data ---
  // An Own area was allocated (alloc 1) or released (alloc 0); the trace
  // decides whether its level asks for the line.
  void (*traceOwnData)(std::int32_t alloc, const char *sortName, const void *address);

  // --- actions of generated code ---
  // "*   ASSIGN  <text>" with the assigned value (value may be null).
  void (*traceAssign)(const char *text, const void *value, const xTypeDescriptor *type);
  // "*   DECISION  Value: <value>".
  void (*traceDecision)(const void *value, const xTypeDescriptor *type);
  // "*   <text>" for other actions.
  void (*traceAction)(const char *text);
  // Whether the textual trace of the instance may show assignments or
  // decisions; asked when a transition body starts or resumes, so that a
  // body whose trace is off does not call the two hooks at every action.
  // Null: whenever they are set.
  bool (*traceActionsWanted)(xProcessInstance *instance);
  // MSC counterparts of the action traces.
  void (*mscAssign)(const char *text, const void *value, const xTypeDescriptor *type);
  void (*mscDecision)(const void *value, const xTypeDescriptor *type);
  void (*mscAction)(const char *text);

  // --- further action traces offered to generated code ---
  // "*   <text>" with an optional value.
  void (*traceActionValue)(const char *text, const void *value, const xTypeDescriptor *type);
  // "*   TASK  <text>".
  void (*traceTask)(const char *text);
  // Constructs that the code generator could not translate.
  void (*traceCreateUnimplemented)(const char *text);
  void (*traceProcedureCallUnimplemented)(const char *text);
  // "*   EXPORT : <text>".
  void (*traceExport)(const char *text);
  // --- history ---
  // The main loop did one piece of work (see xStepKind): a timer fired or
  // a transition ran (to its end, or to a stop inside it); nowBefore is the
  // time at which it ran.  The monitor's history records it.
  void (*stepDone)(std::int32_t kind, xTime nowBefore);
};

extern xHookTable xHooks;

// The one way the program ends, for every layer: runs the installed
// exitProgram entry (which closes what the program opened) and exits with
// the status: 0, or 255 when memory ran out (xOutOfMemory).
[[noreturn]] void xExitProgram(std::int32_t status = 0);

// Fills every entry with one that does nothing (print writes nowhere,
// checkStop never stops).
void xResetHooks();

// Entries of the reset table that do nothing.  Hot paths compare an entry
// with these to skip a call that could have no effect.
std::int32_t xHookNeverStop(std::int32_t newSymbol);
void xHookNoText(const char *text);
void xHookNoInt(std::int32_t value);
void xHookNoValueText(const char *text, const void *value, const xTypeDescriptor *type);
void xHookNoValue(const void *value, const xTypeDescriptor *type);
