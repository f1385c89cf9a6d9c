/*
 * Runs the procedure and service level of a process instance: call stacks of activations, the list
 * of services, and how a signal or NEXTSTATE is passed to one of them. ActiveSrv is the state
 * shared by these functions: it selects whose stack, restart address and state they work on, so it
 * has to be set before a call, return or NEXTSTATE. A new instance gets its services from
 * xStartServices, and one startup signal is then handed from service to service by
 * xServiceNextstate and xServiceStop until none is left to start. After that,
 * xServiceFindInputAction picks the service that takes a signal and stores where its code resumes.
 * Released records go to a free list at their node and are cleared when reused.
 */
#include "kernel/procedure.h"

#include <cstring>

#include "kernel/alloc.h"
#include "kernel/hooks.h"
#include "kernel/instance.h"
#include "kernel/output.h"
#include "kernel/report.h"
#include "kernel/schedule.h"
#include "kernel/system.h"

namespace {

// Keeps a record at least as large as its fixed header, since callers write the header fields
// whatever the node says: an instanceSize of 0 gives the minimum.
std::size_t recordSize(std::int32_t instanceSize, std::size_t minimum) {
  return static_cast<std::size_t>(instanceSize) < minimum ? minimum : static_cast<std::size_t>(instanceSize);
}

// The call-stack context of an instance: its active service or itself.
struct Context {
  xProcedureInstance **activeProcedure;
  std::int32_t *restartAddress;
  std::int32_t *callSymbol;
};
// Returns pointers into the chosen record, so writing through them changes the instance or service
// itself. The choice is made once: a later change of ActiveSrv does not redirect a Context already
// taken.
Context contextOf(xProcessInstance *inst) {
  if (xServiceInstance *s = inst->ActiveSrv) return {&s->activeProcedure, &s->RestartAddress, &s->callSymbol};
  return {&inst->activeProcedure, &inst->RestartAddress, &inst->callSymbol};
}

xFreeVarsFn serviceFreeVars(const xServiceNode *node) {
  if (node->freeVariablesFn) return node->freeVariablesFn;
  return node->typeLink ? node->typeLink->freeVariablesFn : nullptr;
}

// A service that has not run its start transition yet.
bool notStarted(const xServiceInstance *s) {
  // The state alone is not enough: a service still in state 0 may be inside a procedure or waiting
  // for a reply, and then its start transition has already begun. Null counts as started, so
  // callers can pass the end of the list.
  return s && s->state == 0 && !s->activeProcedure && !s->pREPLY_Waited_For;
}

// Appends the startup signal (still the SignalEntry) to the port again.
void requeueStartup(xProcessInstance *inst) {
  // A signal that is still linked is already in a port and must not be appended a second time.
  if (inst->SignalEntry && !xSignalLinked(inst->SignalEntry)) xPortAppend(&inst->InputPort, inst->SignalEntry);
}

// State rules of one service (its innermost procedure's state, or its own).
std::int32_t serviceStateAction(xSignalNode *signal, xProcessInstance *inst, xServiceInstance *srv,
                                std::int32_t priorityOnly) {
  xProcedureInstance *proc = srv->activeProcedure;
  const std::int32_t s = proc ? proc->state : srv->state;
  // Before a normal state is reached just the startup signal is accepted; others are saved. No
  // restart address is set here, so the service begins with what xAllocService stored.
  if (s == 0 || s == -2) return signal->kind == xEntityKind::StartupSignal ? xInput : xSave;
  xEntityNode *unitNode = proc ? static_cast<xEntityNode *>(proc->procedure) : srv->service;
  // The state's own table is asked first, then the states it inherits from; the first answer other
  // than xDiscard decides.
  for (xStateNode *q = xStateNodeOf(unitNode, s); q; q = q->superState) {
    xEntityNode *unit = q->parent;
    const std::int32_t size = xUnitSignalSetSize(unit);
    // A state found through superState can belong to another unit than the one running, and the
    // restart address is a number within that unit's function. Function and address are therefore
    // set together.
    auto setRestart = [&](std::int32_t address) {
      if (proc && xIsProcedureKind(unit)) {
        proc->RestartPRD = static_cast<xProcedureNode *>(unit)->bodyFn;
        proc->RestartAddress = address;
      } else {
        if (xIsServiceKind(unit)) srv->RestartPAD = static_cast<xServiceNode *>(unit)->transitionFn;
        srv->RestartAddress = address;
      }
    };
    if (!priorityOnly && signal == &xNoneSignalNode && (q->stateFlags & xStateHasSpontaneous)) {
      // The entry for a spontaneous transition lies behind those of the signal set: with a size of
      // 4 it is entry 5.
      setRestart(q->restartTable[size + 1]);
      return xInput;
    }
    const std::int32_t i = xSignalIndex(xUnitSignalSet(unit), signal);
    std::int32_t a = q->actionTable ? q->actionTable[i] : std::int32_t{xDiscard};
    // The enabling condition replaces the table's action by the one that holds now, which may
    // again be xDiscard and send the search on to the super state.
    if (a == xEnablCond) a = q->enablingFn ? q->enablingFn(signal, inst) : xDiscard;
    if (a != xDiscard) {
      // In a priority scan an ordinary xInput is still reported, but the restart data stay
      // untouched because the signal is not being taken.
      if ((a == xInput && !priorityOnly) || a == xPrioInput) setRestart(q->restartTable[i]);
      return a;
    }
  }
  return xDiscard;
}

}  // namespace

xProcedureInstance *xAllocProcedure(xProcedureNode *procedure) {
  const std::size_t size = recordSize(procedure->instanceSize, sizeof(xProcedureInstance));
  xProcedureInstance *p = procedure->freeList;
  if (p) {
    // On the free list, caller is the link to the next free record, so it is read before the
    // record is cleared.
    procedure->freeList = p->caller;
    std::memset(static_cast<void *>(p), 0, size);
  } else {
    p = static_cast<xProcedureInstance *>(xAlloc(size));
  }
  p->procedure = procedure;
  p->state = 0;
  p->RestartPRD = procedure->bodyFn;
  return p;
}

xProcedureInstance *xInnermostProcedure(xProcessInstance *instance) { return *contextOf(instance).activeProcedure; }

void xCallProcedure(xProcedureInstance *activation, xProcessInstance *instance, std::int32_t staticLevel,
                    std::int32_t returnAddress) {
  xHooks.traceProcedureStart(instance, activation);
  xHooks.mscProcedureStart(instance, activation);
  Context ctx = contextOf(instance);
  xProcedureInstance *caller = *ctx.activeProcedure;
  // The outermost call has no calling activation, so the return address and symbol are kept in the
  // instance or service itself.
  if (!caller) {
    activation->caller = nullptr;
    activation->StaticFather = nullptr;
    *ctx.activeProcedure = activation;
    *ctx.restartAddress = returnAddress;
    *ctx.callSymbol = xCurrentSymbolNumber();
    return;
  }
  activation->caller = caller;
  *ctx.activeProcedure = activation;
  if (staticLevel >= 0) {
    xProcedureInstance *father = caller;
    // Level 0 makes the caller the static father, level 1 the caller's own static father, and so
    // on; a chain that ends early gives null. A negative level leaves StaticFather as it was.
    for (std::int32_t i = 0; i < staticLevel && father; ++i) father = father->StaticFather;
    activation->StaticFather = father;
  }
  caller->RestartAddress = returnAddress;
  caller->callSymbol = xCurrentSymbolNumber();
}

void xReturnProcedure(xProcessInstance *instance) {
  Context ctx = contextOf(instance);
  xProcedureInstance *p = *ctx.activeProcedure;
  if (!p) return;
  *ctx.activeProcedure = p->caller;
  // The activation is off the stack but not yet released, so the hooks can still read it.
  xHooks.traceProcedureReturn(instance, p);
  xHooks.mscProcedureReturn(instance, p);
  xProcedureNode *node = p->procedure;
  // The activation's variables are gone: a watch on one of them is told.
  xAssigned(p, static_cast<std::size_t>(node->instanceSize > 0 ? node->instanceSize : 0));
  if (node->freeVariablesFn) node->freeVariablesFn(p);
  // Reuses the caller field as free-list link, which is why the stack was popped through it
  // earlier and the variables are freed first.
  p->caller = node->freeList;
  node->freeList = p;
}

std::int32_t xUnknownRestartAddress(xProcessInstance *instance, std::int32_t address) {
  Context ctx = contextOf(instance);
  // Taken before the stack is unwound, since the report has to name the unit that was asked to
  // resume.
  const xEntityNode *unit = xExecutingUnit(instance);
  const char *kind = xIsProcedureKind(unit) ? "procedure" : xIsServiceKind(unit) ? "service" : "process";
  xReportFramed(xErrorHead, [&] {
    xReportPrintf("\nNo restart address %d in %s %s: the transition is abandoned.\n", address, kind,
                  unit && unit->name ? unit->name : "");
  });
  while (*ctx.activeProcedure) xReturnProcedure(instance);
  if (xServiceInstance *s = instance->ActiveSrv) s->InTransition = 0;
  instance->InTransition = 0;
  // The state is read after the unwinding, so it is that of the service or instance and not of an
  // abandoned procedure.
  xNextstate(instance, xCurrentStateNumber(instance));
  return 1;
}

xServiceInstance *xAllocService(xServiceNode *service, xProcessInstance *instance) {
  const std::size_t size = recordSize(service->instanceSize, sizeof(xServiceInstance));
  xServiceInstance *s = service->freeList;
  if (s) {
    service->freeList = s->next;
    std::memset(static_cast<void *>(s), 0, size);
  } else {
    s = static_cast<xServiceInstance *>(xAlloc(size));
  }
  // New services go to the front: creating A, B, C gives the list C, B, A with C active. The start
  // sequence relies on this order, as it follows next from the active service.
  s->next = instance->Services;
  instance->Services = s;
  instance->ActiveSrv = s;
  s->owner = instance;
  // A transition function of the service type takes precedence over the node's own.
  s->RestartPAD = service->typeLink && service->typeLink->transitionFn ? service->typeLink->transitionFn
                                                                         : service->transitionFn;
  s->service = service;
  s->state = 0;
  return s;
}

void xStartServices(xProcessInstance *instance) {
  // The process's own start transition ends here, also when it was
  // interrupted on its way: from now on its services have transitions.
  instance->InTransition = 0;
  if (xServiceNode **list = instance->process->serviceList)
    for (; *list; ++list) xHooks.traceServiceStart(instance, xAllocService(*list, instance));
  requeueStartup(instance);
  xHooks.computeNextSymbol();
}

void xReleaseService(xProcessInstance *instance) {
  xServiceInstance *s = instance->ActiveSrv;
  if (!s) return;
  for (xServiceInstance **p = &instance->Services; *p; p = &(*p)->next)
    if (*p == s) {
      *p = s->next;
      break;
    }
  // Activations still on the service's stack go back to their free lists.
  while (s->activeProcedure) {
    // xReturnProcedure finds the stack through ActiveSrv; with another value it would pop a
    // different stack and this loop would not empty the service's own.
    instance->ActiveSrv = s;
    xReturnProcedure(instance);
  }
  xServiceNode *node = s->service;
  s->next = node->freeList;
  node->freeList = s;
  if (xFreeVarsFn fn = serviceFreeVars(node)) fn(s);
  instance->ActiveSrv = nullptr;
}

void xWaitForReply(xProcessInstance *instance, std::int32_t returnAddress, xSignalNode *reply) {
  if (xServiceInstance *s = instance->ActiveSrv) {
    if (s->activeProcedure) s->activeProcedure->RestartAddress = returnAddress;
    else s->RestartAddress = returnAddress;
    s->pREPLY_Waited_For = reply;
    // State -3 makes xServiceNextstate keep both the awaited reply and the stored state, so the
    // service can go on in its old state afterwards.
    xNextstate(instance, -3);
    return;
  }
  instance->pREPLY_Waited_For = reply;
  instance->InTransition = 0;
  if (instance->activeProcedure) instance->activeProcedure->RestartAddress = returnAddress;
  else instance->RestartAddress = returnAddress;
  const std::int32_t state = xCurrentStateNumber(instance);
  xHooks.traceNextstate(instance, state);
  xTellMscNextstate(instance, state);
  if (instance->SignalEntry) {
    // Only an unlinked signal is released here; a linked one still belongs to a port, and merely
    // the reference to it is dropped.
    if (!xSignalLinked(instance->SignalEntry)) xReleaseSignalNoParams(&instance->SignalEntry);
    instance->SignalEntry = nullptr;
  }
  xUnlinkInstance(instance);
  xHooks.computeNextSymbol();
}

// Besides returning the action, this leaves ActiveSrv at the service found, which the transition
// then runs in. For a signal no service takes, the first service becomes active and the result is
// xDiscard.
std::int32_t xServiceFindInputAction(xSignalNode *signal, xProcessInstance *instance, std::int32_t priorityOnly) {
  if (signal == &xNoneSignalNode || signal == &xContSignalNode) {
    xServiceInstance *s = instance->ActiveSrv ? instance->ActiveSrv : instance->Services;
    return s ? serviceStateAction(signal, instance, s, priorityOnly) : xDiscard;
  }
  for (xServiceInstance *s = instance->Services; s; s = s->next) {
    // The awaited reply resumes the service at the address xWaitForReply stored, so no restart
    // data are set.
    if (s->pREPLY_Waited_For && s->pREPLY_Waited_For == signal) {
      instance->ActiveSrv = s;
      return xInput;
    }
    if (signal->kind == xEntityKind::StartupSignal && !notStarted(s)) continue;
    if (signal->kind == xEntityKind::StartupSignal || xSignalSetContains(s->service->signalSet, signal)) {
      // A service waiting for a reply takes no other signal; one from its signal set is kept for
      // later.
      if (s->pREPLY_Waited_For) return xSave;
      instance->ActiveSrv = s;
      return serviceStateAction(signal, instance, s, priorityOnly);
    }
  }
  instance->ActiveSrv = instance->Services;
  return xDiscard;
}

// Ends the transition of the active service, then either passes the startup signal on or selects
// the next signal for the whole instance: first from the input port, then from continuous signals.
void xServiceNextstate(xProcessInstance *instance, std::int32_t stateNumber) {
  xServiceInstance *active = instance->ActiveSrv;
  xHooks.traceNextstate(instance, stateNumber);
  xTellMscNextstate(instance, stateNumber);
  if (active) {
    active->InTransition = 0;
    // With -3 the service is only waiting for a reply, so its state and pREPLY_Waited_For must
    // survive.
    if (stateNumber != -3) {
      active->pREPLY_Waited_For = nullptr;
      if (active->activeProcedure) active->activeProcedure->state = stateNumber;
      else active->state = stateNumber;
    }
    // The next service has not run its start transition yet: it is next.
    if (notStarted(active->next) && instance->SignalEntry &&
        instance->SignalEntry->signal->kind == xEntityKind::StartupSignal) {
      // Returning here skips the release of the startup signal and the port scan: the same signal
      // is needed again for the next service.
      instance->ActiveSrv = active->next;
      requeueStartup(instance);
      xHooks.computeNextSymbol();
      return;
    }
  }

  if (instance->SignalEntry && !xSignalLinked(instance->SignalEntry))
    xReleaseSignalNoParams(&instance->SignalEntry);
  instance->SignalEntry = nullptr;
  xUnlinkInstance(instance);
  // In state -2 no signal is selected, so the instance stays unlinked.
  if (stateNumber == -2) return;

  xSignalInstance *head = &instance->InputPort;
  xScanInputPort(instance, true);  // with services the priority scan is always made

  if (!instance->SignalEntry) {
    // Continuous signals of every service: the smallest priority value wins.
    xServiceInstance *best = nullptr;
    std::int32_t bestPriority = 0, bestRestart = 0;
    xEntityNode *bestUnit = nullptr;
    xServiceInstance *keep = instance->ActiveSrv;
    for (xServiceInstance *s = instance->Services; s; s = s->next) {
      xStateNode *q;
      if (s->pREPLY_Waited_For) q = &xRPCWaitStateNode;
      else if (s->activeProcedure) q = xStateNodeOf(s->activeProcedure->procedure, s->activeProcedure->state);
      else q = xStateNodeOf(s->service, s->state);
      if (!q || !q->continuousFn) continue;
      std::int32_t priority = 0, restart = 0;
      xEntityNode *unit = nullptr;
      // continuousFn receives only the instance, so the service being tested has to be the active
      // one during the call; the old value is restored after the loop.
      instance->ActiveSrv = s;
      q->continuousFn(instance, &priority, &unit, &restart);
      // A restart address above 0 means a transition was found. The strict comparison lets the
      // earlier service in the list win a tie: priorities 5, 3, 3 select the second.
      if (restart > 0 && (!best || priority < bestPriority)) {
        best = s;
        bestPriority = priority;
        bestRestart = restart;
        bestUnit = unit;
      }
    }
    instance->ActiveSrv = keep;
    if (best) {
      instance->ActiveSrv = best;
      // Same rule as in serviceStateAction: function and address come from the unit that owns the
      // transition.
      if (best->activeProcedure && bestUnit && xIsProcedureKind(bestUnit)) {
        best->activeProcedure->RestartPRD = static_cast<xProcedureNode *>(bestUnit)->bodyFn;
        best->activeProcedure->RestartAddress = bestRestart;
      } else {
        if (bestUnit && xIsServiceKind(bestUnit)) best->RestartPAD = static_cast<xServiceNode *>(bestUnit)->transitionFn;
        best->RestartAddress = bestRestart;
      }
      // The chosen transition needs a signal to run on, so the instance sends itself a carrier
      // with the priority, puts it in the port and selects it at once.
      xSignalInstance *carrier = xAllocSignal(&xContSignalNode, instance->Self, instance->Self);
      carrier->ContSignal = bestPriority;
      xPortAppend(head, carrier);
      instance->SignalEntry = carrier;
    }
  }
  if (instance->SignalEntry) xInsertReady(instance, 0);
  xHooks.computeNextSymbol();
}

bool xServiceStop(xProcessInstance *instance) {
  // The last service ends the whole instance, which writes its own trace.
  if (instance->Services && instance->Services->next) xHooks.traceStop(instance);
  // Read before the release, which turns the next field into a free-list link.
  xServiceInstance *next = instance->ActiveSrv ? instance->ActiveSrv->next : nullptr;
  xReleaseService(instance);
  if (notStarted(next) && instance->SignalEntry &&
      instance->SignalEntry->signal->kind == xEntityKind::StartupSignal) {
    instance->ActiveSrv = next;
    requeueStartup(instance);
    xHooks.computeNextSymbol();
    return true;
  }
  if (!instance->Services) return false;
  xServiceInstance *first = instance->Services;
  instance->ActiveSrv = first;
  // The first remaining service re-enters the state it is already in, so that signals are selected
  // again for the instance. A waiting one needs -3, or its awaited reply would be cleared.
  const std::int32_t state = first->pREPLY_Waited_For ? -3
                             : first->activeProcedure ? first->activeProcedure->state
                                                      : first->state;
  {
    const xQuietKernelAction quiet;
    xNextstate(instance, state);
  }
  if (!instance->SignalEntry) xUnlinkInstance(instance);
  xHooks.computeNextSymbol();
  return true;
}
