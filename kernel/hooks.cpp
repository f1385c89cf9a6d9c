/*
 * Holds the kernel's call table, the empty functions that fill it, and the common exit path. A
 * static object runs xResetHooks during start-up, so callers can use an entry without a null test,
 * traceActionsWanted excepted; the program or a test then overwrites the entries it wants. A later
 * xResetHooks drops whatever was installed since. The empty functions with external names are the
 * ones that code elsewhere can compare an entry with.
 */
#include "kernel/hooks.h"

#include "kernel/pid.h"
#include "platform/platform.h"

xHookTable xHooks;

std::int32_t xHookNeverStop(std::int32_t) { return 0; }
void xHookNoText(const char *) {}
void xHookNoInt(std::int32_t) {}
void xHookNoValueText(const char *, const void *, const xTypeDescriptor *) {}
void xHookNoValue(const void *, const xTypeDescriptor *) {}

namespace {
// One empty function per signature, shared by the entries of that type. The unnamed namespace
// means other files cannot compare an entry with these.
void noArgs() {}
void noArgv(int, char **) {}
void noCreate(xProcessInstance *, xPId) {}
void noCreateFailed(xProcessInstance *, xProcessNode *) {}
void noInstance(xProcessInstance *) {}
void noDiscard(xSignalInstance *, xProcessInstance *) {}
void noPath(xSignalInstance *, std::int32_t, xEntityNode **, std::int32_t) {}
void noSignalInt(xSignalInstance *, std::int32_t) {}
void noResetResult(xSignalInstance *, xTimerResetResult) {}
void noSignal(xSignalInstance *) {}
// The 0 tells the caller that no tool took the signal over.
std::int32_t notTaken(xSignalInstance *, xEntityNode *) { return 0; }
void noInstanceInt(xProcessInstance *, std::int32_t) {}
void noInstanceSignal(xProcessInstance *, xSignalInstance *) {}
void noTimeSignal(xTime, xSignalInstance *) {}
void noActivation(xProcessInstance *, xProcedureInstance *) {}
void noService(xProcessInstance *, xServiceInstance *) {}
void noOwnData(std::int32_t, const char *, const void *) {}
void noStep(std::int32_t, xTime) {}
// Goes straight to the platform: calling xExitProgram here would come back through
// xHooks.exitProgram and recurse without end.
void plainExit(std::int32_t status) { xPlatformExit(status); }
}  // namespace

void xExitProgram(std::int32_t status) {
  // With the reset table the process already ends inside this call, through plainExit.
  xHooks.exitProgram(status);
  // An entry that returns (a test's) still ends the program.
  xPlatformExit(status);
}

void xResetHooks() {
  // Assigning a whole table leaves no earlier entry behind. A member missing from this list would
  // become a null pointer, so a new hook needs a line here, placed in declaration order as
  // designated initializers require. traceActionsWanted is null on purpose, which its callers read
  // as no filter per instance.
  xHooks = xHookTable{
      .startToolLink = noArgv,
      .pollTools = noArgs,
      .registerPredefined = noArgs,
      .registerModel = noArgs,
      .initMonitorDefaults = noArgs,
      .initMonitor = noArgs,
      .monitor = noArgs,
      .checkStop = xHookNeverStop,
      .print = xHookNoText,
      .closeLogs = noArgs,
      .exitProgram = plainExit,
      .pidText = xPIdTextBasic,
      .computeNextSymbol = noArgs,
      .traceCreate = noCreate,
      .traceCreateFailed = noCreateFailed,
      .traceStop = noInstance,
      .mscCreate = noCreate,
      .mscCreateFailed = noCreateFailed,
      .mscStop = noInstance,
      .mscDiscard = noDiscard,
      .mscLostAtStop = noDiscard,
      .logSignal = noPath,
      .traceOutput = noPath,
      .mscOutput = noPath,
      .traceImmediateNull = noSignal,
      .environmentOutput = notTaken,
      .traceDiscard = noDiscard,
      .traceNextstate = noInstanceInt,
      .mscNextstate = noInstanceInt,
      .traceTransitionStart = noInstance,
      .mscInput = noInstanceSignal,
      .traceSet = noTimeSignal,
      .mscSet = noTimeSignal,
      .traceReset = noSignal,
      .traceResetResult = noResetResult,
      .mscTimerRemoved = noSignalInt,
      .traceTimerRemoved = noSignal,
      .traceTimerOutput = noSignal,
      .mscTimerOutput = noSignal,
      .chargeSymbolDelay = xHookNoInt,
      .showSymbol = xHookNoText,
      .traceProcedureStart = noActivation,
      .mscProcedureStart = noActivation,
      .traceProcedureReturn = noActivation,
      .mscProcedureReturn = noActivation,
      .traceServiceStart = noService,
      .traceOwnData = noOwnData,
      .traceAssign = xHookNoValueText,
      .traceDecision = xHookNoValue,
      .traceAction = xHookNoText,
      .traceActionsWanted = nullptr,
      .mscAssign = xHookNoValueText,
      .mscDecision = xHookNoValue,
      .mscAction = xHookNoText,
      .traceActionValue = xHookNoValueText,
      .traceTask = xHookNoText,
      .traceCreateUnimplemented = xHookNoText,
      .traceProcedureCallUnimplemented = xHookNoText,
      .traceExport = xHookNoText,
      .stepDone = noStep,
  };
}

namespace {
// The table is usable before anything installs entries.
struct HookInit {
  // xHooks is zero-initialized before this constructor runs, so nothing overwrites the filled
  // table afterwards.
  HookInit() { xResetHooks(); }
} hookInit;
}  // namespace
