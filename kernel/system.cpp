/*
 * Holds the kernel's global state, sets it up in xStart and then runs the simulation one step at a
 * time. xStart must come first: it creates the env instance, empties the queues and only then lets
 * the model register. xMainLoop repeats xMainLoopStep, which polls, moves Now forward when nothing
 * is ready, and calls xRunStep to fire one due timer or run one transition. These functions share
 * the queues and Now in xSysD.
 */
#include "kernel/system.h"

#include <clocale>

#include "kernel/alloc.h"
#include "kernel/hooks.h"
#include "kernel/output.h"
#include "kernel/owned.h"
#include "kernel/procedure.h"
#include "kernel/schedule.h"

xSystemData xSysD;
xMonitorKernelState xMonKernel{0, xMaxTime, 0, 0};
xPId xEnvPId = xNullPId;
std::int32_t xMaxInteger = 0;

namespace {
// The non-null text makes xSiteText answer without a unit, and the null file makes xCodePlace
// return null.
constexpr xSymbolSite kNoCurrentSymbol{nullptr, 0, {nullptr, 0}, " "};
constexpr xSymbolSite kNoPreviousSymbol{nullptr, 0, {nullptr, 0}, ""};
}  // namespace

xSymbolSite xOwnSites[3];
const xSymbolSite *xCurrentSite = &kNoCurrentSymbol;
const xSymbolSite *xPreviousSite = &kNoPreviousSymbol;

// The record is reused once it is neither current nor previous, so the pointer must not be kept
// beyond that.
const xSymbolSite *xMakeSite(const xSymbolSite &contents) {
  xSymbolSite *site = xFreeSite();
  *site = contents;
  return site;
}

// A null text is stored as "" because xSiteText takes a null text as the cue to look in the unit.
void xSetCurrentSymbolRef(const char *text) {
  xCurrentSite = xMakeTextSite(xCurrentSite->number, text ? text : "");
}

void xSetCurrentSymbolNumber(std::int32_t number) {
  xCurrentSite = xMakeTextSite(number, xSiteText(xCurrentSite));
}
std::int32_t xBetweenTransitions = 1;
std::int32_t xSuppressTrace = 0;
std::int32_t xSuppressOutputTrace = 0;
const char *xProgramBanner = "";

namespace {
xStateNode *gEnvStates[] = {&xStartStateNode, nullptr};
xEntityNode *gNoPaths[] = {nullptr};
}  // namespace

// The environment accepts every signal: it has no signalSet and no
// transition function.
xProcessNode xEnvProcessNode{{xEntityKind::Process, nullptr, nullptr, &xSymbolTableRoot, "env"},
                             gEnvStates, nullptr, nullptr, gNoPaths,
                             1, 1, 1, nullptr, static_cast<std::int32_t>(sizeof(xProcessInstance)),
                             100, nullptr, -1, -1, nullptr, 0, 0, -1, nullptr, 0, 0,
                             nullptr, nullptr, nullptr, 0, ""};
xSignalNode xEnvStartupSignalNode{
    {xEntityKind::StartupSignal, nullptr, nullptr, &xSymbolTableRoot, "-"},
    static_cast<std::int32_t>(sizeof(xSignalInstance)), nullptr, nullptr, nullptr, ""};

void xSetEnvOutPaths(xNodeList paths) {
  xEnvProcessNode.outPaths = paths ? paths : gNoPaths;
  ++xPathGraphVersion;
}

namespace {

std::int32_t computeLargestInteger() {
  // Double 1 until the value is no longer positive; the complement of the
  // first non-positive value (the smallest integer) is the largest one.
  std::uint32_t v = 1;
  while (static_cast<std::int32_t>(v) > 0) v <<= 1;
  // The loop ends at 0x80000000, which is negative as a signed value; its complement 0x7FFFFFFF is
  // 2147483647.
  return static_cast<std::int32_t>(~v);
}

}  // namespace

void xStart(int argc, char **argv) {
  xPrepareForExhaustion(argc > 0 ? argv[0] : nullptr);
  xHooks.startToolLink(argc, argv);

  xCurrentSite = &kNoCurrentSymbol;
  xPreviousSite = &kNoPreviousSymbol;
  xSuppressOutputTrace = 0;
  xBetweenTransitions = 1;
  xForgetTransitionWatch();

  xMaxInteger = computeLargestInteger();
  xFreeSignalList = nullptr;
  xFreeTimerList = nullptr;
  xResetOwnList();

  // Registration puts env first among the root's children.
  xSymbolTableRoot.firstChild = nullptr;
  xEnvProcessNode.activeList = nullptr;
  xEnvProcessNode.freeList = nullptr;
  xRegisterNode(&xEnvProcessNode);
  xEnvPId = xNewInstance(&xEnvProcessNode, xNullPId);
  xEnvPId.record->instance->BlockInstNumber = 1;
  xRegisterNode(&xEnvStartupSignalNode);

  xHooks.registerPredefined();
  std::setlocale(LC_CTYPE, "");

  xHooks.initMonitorDefaults();

  xInstanceListInit(&xSysD.readyQueue);
  xPortInit(&xSysD.timerQueue);
  xSysD.timerQueue.expiry = xMaxTime;
  xInstanceListInit(&xSysD.contWaitList);
  xTimerIndexReset();
  xInstanceIndexReset();
  xResetSymbolCaches();
  xSysD.Now = xTimeMake(0, 0);
  xSysD.decisionErrorState = &xDecisionErrorStateNode;

  // A model whose code announces its writes says so when it registers.
  xAssignmentsAnnounced = false;
  // The model registers after the queues, indexes and Now are reset, so nothing it queues or
  // indexes is wiped.
  xHooks.registerModel();
  xHooks.initMonitor();
}

void xMainLoopStep() {
  xHooks.pollTools();
  xHooks.monitor();

  const xTime limit = xMonKernel.proceedTarget;
  xTimerInstance *first = xFirstTimer();
  if (xInstanceListEmpty(&xSysD.readyQueue)) {
    const xTime t = first ? first->expiry : xMaxTime;
    // Time moves only while no instance is ready. With Now at 2 s, a timer at 5 s and a limit of 3
    // s, Now becomes 3 s and the timer waits; with neither timer nor limit, Now stays.
    if (xTimeLT(xSysD.Now, t) && xTimeLT(xSysD.Now, limit)) {
      const xTime next = xTimeLT(t, limit) ? t : limit;
      if (xTimeLT(next, xMaxTime)) xSysD.Now = next;
    }
  }

  const xTime before = xSysD.Now;
  const xStepKind kind = xRunStep();
  if (kind != xStepNothing) xHooks.stepDone(kind, before);
}

xStepRecord xLastStep{nullptr, 0, nullptr};

namespace {
// Copies the process and number instead of keeping the instance, which may be gone after the step;
// a null instance gives null and 0.
void noteStep(xProcessInstance *instance, xSignalNode *signal) {
  xLastStep.process = instance ? instance->process : nullptr;
  xLastStep.instanceNumber = instance && instance->Self.record ? instance->Self.record->instanceNumber : 0;
  xLastStep.signal = signal;
}
}  // namespace

xStepKind xRunStep() {
  xTimerInstance *first = xFirstTimer();
  // A due timer goes before any ready instance, and an expiry equal to Now counts as due.
  if (first && xTimeLE(first->expiry, xSysD.Now)) {
    noteStep(xPIdInstance(first->receiver), first->signal);
    xFireTimer(first);
    if (!xInstanceListEmpty(&xSysD.contWaitList)) xReevaluateContinuousWaitList();
    return xStepTimer;
  }
  xProcessInstance *p = xRunningInstance();
  if (!p) return xStepNothing;
  noteStep(p, p->SignalEntry ? p->SignalEntry->signal : nullptr);

  if (xSignalInstance *entry = p->SignalEntry) {
    // A transition that stopped and resumes finds its signal already unlinked, so its start is
    // traced and counted once.
    if (xSignalLinked(entry)) {
      xHooks.traceTransitionStart(p);
      xCountTransitionStart(p);
      xSignalUnlink(entry);
    }
    p->Sender = entry->sender;
  }
  // A process with services runs the transition of its active service.
  xTransitionFn run = p->ActiveSrv ? p->ActiveSrv->RestartPAD : p->RestartPAD;
  xOwnedDataBeforeTransition(p);
  xForgetTransitionWatch();
  if (run) run(p);
  else xNextstate(p, xCurrentStateNumber(p));  // nothing can run it: consume and wait
  xCheckOwnLoops();
  if (!xInstanceListEmpty(&xSysD.contWaitList)) xReevaluateContinuousWaitList();
  return xStepTransition;
}

void xMainLoop() {
  // Runs once, before the first iteration; the loop itself has no exit.
  xHooks.computeNextSymbol();
  for (;;) xMainLoopStep();
}
