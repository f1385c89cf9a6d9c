#include "kernel/output.h"

#include <algorithm>
#include <cstddef>

#include "kernel/hooks.h"
#include "kernel/procedure.h"
#include "kernel/report.h"
#include "kernel/schedule.h"
#include "kernel/system.h"

namespace {

// Upper bound of candidates that one routing search may look at, so that a
// dense cyclic path graph cannot make it run for ever.
constexpr std::int32_t kMaxRoutingSteps = 100000;

// The unit whose outPaths and signalSet an instance routes from: its active
// service, else its process; the environment node for other node numbers.
xEntityNode *senderUnit(xPId sender) {
  xProcessInstance *inst = xPIdInstance(sender);
  if (!inst) return &xEnvProcessNode;
  if (inst->ActiveSrv) return inst->ActiveSrv->service;
  return inst->process;
}

// Depth-first search over the path graph shared by xFindReceiver and
// xCheckPath.  With target null the search ends at the first acceptable
// process (receiver search); otherwise only at target.
struct RouteSearch {
  xSignalNode *signal;
  xEntityNode *target;  // null: find any receiver
  xEntityNode **path;
  std::int32_t length = 0;
  std::int32_t steps = 0;
  xEntityNode *reached = nullptr;

  bool onChain(const xEntityNode *n) const {
    for (std::int32_t i = 1; i < length; ++i)
      if (path[i] == n) return true;
    return false;
  }

  // Does reaching process node p (from the path node before it) end the search?
  bool acceptsProcess(xEntityNode *p, const xEntityNode *before) const {
    auto *proc = static_cast<xProcessNode *>(p);
    const bool overRouteOrProcessGate =
        before && (before->kind == xEntityKind::Signalroute ||
                   (before->kind == xEntityKind::Gate && xIsProcessKind(before->parent)));
    if (!target) {
      return p == &xEnvProcessNode || overRouteOrProcessGate ||
             xSignalSetContains(proc->signalSet, signal);
    }
    if (p != target) return false;
    if (p == &xEnvProcessNode || overRouteOrProcessGate) return true;
    return xSignalSetContains(proc->signalSet, signal);
  }

  // Tries one candidate; true when the search ended successfully.
  bool visit(xEntityNode *candidate, const xEntityNode *before) {
    if (!candidate || ++steps > kMaxRoutingSteps) return false;
    if (xIsPathKind(candidate)) {
      auto *pathNode = static_cast<xPathNode *>(candidate);
      if (!xSignalSetContains(pathNode->signalSet, signal)) return false;
      if (onChain(candidate) || length + 1 >= xMaxPathLength) return false;
      path[length++] = candidate;
      if (pathNode->toList)
        for (xEntityNode **e = pathNode->toList; *e; ++e)
          if (visit(*e, candidate)) return true;
      --length;
      return false;
    }
    if (xIsServiceKind(candidate)) {
      auto *srv = static_cast<xServiceNode *>(candidate);
      if (!xSignalSetContains(srv->signalSet, signal)) return false;
      if (target && candidate->parent != target) return false;
      return finish(candidate->parent);
    }
    if (xIsProcessKind(candidate)) {
      if (!acceptsProcess(candidate, before)) return false;
      return finish(candidate);
    }
    return false;
  }

  bool finish(xEntityNode *process) {
    if (length + 1 > xMaxPathLength) return false;
    path[length++] = process;
    reached = process;
    return true;
  }

  // Level 1: the via entries or the start unit's outPaths.
  bool run(xEntityNode *start, xNodeList via) {
    path[0] = start;
    length = 1;
    xNodeList first = via ? via : nullptr;
    if (!first) {
      if (xIsProcessKind(start)) first = static_cast<xProcessNode *>(start)->outPaths;
      else if (xIsServiceKind(start)) first = static_cast<xServiceNode *>(start)->outPaths;
    }
    if (!first) return false;
    for (xEntityNode **e = first; *e; ++e) {
      xEntityNode *cand = *e;
      if (via && xIsPathKind(cand)) {
        auto *pn = static_cast<xPathNode *>(cand);
        if (pn->toList && pn->toList[0] == start && pn->reverse) cand = pn->reverse;
      }
      if (visit(cand, nullptr)) return true;
    }
    return false;
  }
};

// The results of the last path checks without a via list.  The path graph
// and the signal sets do not change once the system is registered, so a
// check of the same signal between the same units always gives the same
// answer; a transition that sends the same signals every time then
// searches the graph only once.  (Via lists may be built anew in the same
// place, so checks along them are not kept.)
struct PathCheck {
  std::uint64_t version = 0;  // 0: empty
  xSignalNode *signal = nullptr;
  xEntityNode *from = nullptr;
  xEntityNode *to = nullptr;
  std::int32_t result = 0;
  std::int32_t length = 0;
  xEntityNode *path[xMaxPathLength + 1];
};
constexpr std::size_t kPathChecks = 8;
PathCheck gPathChecks[kPathChecks];
std::size_t gNextPathCheck = 0;  // the entry to replace next

std::int32_t searchPath(xSignalNode *signal, xEntityNode *from, xEntityNode *to, xNodeList via,
                        xEntityNode **path, std::int32_t *pathLength) {
  *pathLength = 0;
  path[0] = from;
  if (from == to) {
    path[1] = to;
    *pathLength = 2;
    return 1;
  }
  if (xIsServiceKind(from) && from->parent == to &&
      xSignalSetContains(static_cast<xServiceNode *>(from)->signalSet, signal)) {
    path[1] = to;
    *pathLength = 2;
    return 1;
  }
  RouteSearch search{signal, to, path};
  if (!search.run(from, via)) return -1;
  *pathLength = search.length;
  return 1;
}

void printPId(const char *format, xPId pid) {
  char text[160];
  xHooks.pidText(pid, text, sizeof text);
  xReportPrintf(format, text);
}

void outputWarning(xSignalInstance *signal, const char *line) {
  xHooks.print(xWarningHead);
  xReportPrintf("\nWarning in SDL Output of signal %s\n", signal->signal->name);
  xHooks.print(line);
  printPId("Sender: %s\n", signal->sender);
  if (!xIsNullPId(signal->receiver)) printPId("Receiver: %s\n", signal->receiver);
  if (signal->sender.node == xGlobalNodeNumber() && signal->sender.record)
    xTraceBack(xPIdInstance(signal->sender));
  xMonKernel.stopAfterError = 1;
  xStopCheckAtNextStep();
}

// The unit whose states decide the inputs of an instance: its innermost
// procedure's node, else the process node.
xEntityNode *inputUnit(xProcessInstance *inst) {
  if (inst->activeProcedure) return inst->activeProcedure->procedure;
  return inst->process;
}

// Sets the restart point of the instance (or of its innermost procedure) to
// a transition defined in unit.
void setRestartPoint(xProcessInstance *inst, xEntityNode *unit, std::int32_t address) {
  if (inst->activeProcedure && xIsProcedureKind(unit)) {
    inst->activeProcedure->RestartPRD = static_cast<xProcedureNode *>(unit)->bodyFn;
    inst->activeProcedure->RestartAddress = address;
  } else {
    if (xIsProcessKind(unit)) inst->RestartPAD = static_cast<xProcessNode *>(unit)->transitionFn;
    inst->RestartAddress = address;
  }
}

}  // namespace

xPId xFindReceiver(xSignalNode *signal, xPId sender, xNodeList via, std::int32_t *found,
                   xEntityNode **path, std::int32_t *pathLength) {
  *found = 0;
  *pathLength = 0;
  xEntityNode *start = senderUnit(sender);
  if (!via && start != &xEnvProcessNode && xSignalSetContains(xUnitSignalSet(start), signal)) {
    *found = 1;
    path[0] = start;
    *pathLength = 1;
    return sender;
  }
  RouteSearch search{signal, nullptr, path};
  if (!search.run(start, via)) return xNullPId;
  *pathLength = search.length;

  xProcessInstance *chosen =
      xChooseInstance(static_cast<xProcessNode *>(search.reached), xPIdInstance(sender));
  if (!chosen) return xNullPId;
  *found = 1;
  return chosen->Self;
}

xProcessInstance *xChooseInstance(xProcessNode *process, xProcessInstance *from) {
  if (process->blockGroup != 0 && from && from->process->blockGroup == process->blockGroup) {
    for (xProcessInstance *p = process->activeList; p; p = p->nextInProcess)
      if (p->BlockInstNumber == from->BlockInstNumber) return p;
    return nullptr;
  }
  return process->activeList;
}

std::int32_t xCheckPath(xSignalNode *signal, xEntityNode *from, xEntityNode *to, xNodeList via,
                        xEntityNode **path, std::int32_t *pathLength) {
  if (via) return searchPath(signal, from, to, via, path, pathLength);
  for (const PathCheck &known : gPathChecks) {
    if (known.signal == signal && known.from == from && known.to == to && known.version == xPathGraphVersion + 1) {
      std::copy_n(known.path, known.length > 0 ? known.length : 1, path);
      *pathLength = known.length;
      return known.result;
    }
  }
  const std::int32_t result = searchPath(signal, from, to, nullptr, path, pathLength);
  PathCheck &slot = gPathChecks[gNextPathCheck];
  gNextPathCheck = (gNextPathCheck + 1) % kPathChecks;
  slot.version = xPathGraphVersion + 1;
  slot.signal = signal;
  slot.from = from;
  slot.to = to;
  slot.result = result;
  slot.length = *pathLength;
  std::copy_n(path, *pathLength > 0 ? *pathLength : 1, slot.path);
  return result;
}

void xInsertInPort(xProcessInstance *instance, xSignalInstance *signal) {
  xPortAppend(&instance->InputPort, signal);
  xProcessNode *counted = instance->process->typeLink ? instance->process->typeLink : instance->process;
  const std::int32_t length = xPortLength(&instance->InputPort);
  if (length > counted->maxPortLength) counted->maxPortLength = length;
}

void xOutput(xSignalInstance *signal, xNodeList via) {
  xEntityNode *path[xMaxPathLength + 1];
  std::int32_t pathLength = 0;
  std::int32_t found = 1;

  if (xIsNullPId(signal->receiver)) {
    outputWarning(signal, "Signal sent to NULL, signal discarded\n");
    xTellMscOutput(signal, -100, nullptr, 0);
    xReleaseSignal(&signal);
    return;
  }

  if (signal->receiver.node == -1 && !signal->receiver.record) {
    signal->receiver = xFindReceiver(signal->signal, signal->sender, via, &found, path, &pathLength);
  } else if (xMonKernel.sentByMonitor) {
    if (xEqPId(signal->sender, xEnvPId)) {
      xProcessInstance *r = xPIdInstance(signal->receiver);
      xCheckPath(signal->signal, &xEnvProcessNode, r ? r->process : &xEnvProcessNode, via, path,
                 &pathLength);
    }
    found = 1;
  } else if (signal->signal->kind == xEntityKind::Signal) {
    xProcessInstance *r = xPIdInstance(signal->receiver);
    found = xCheckPath(signal->signal, senderUnit(signal->sender),
                       r ? static_cast<xEntityNode *>(r->process) : &xEnvProcessNode, via, path,
                       &pathLength);
  }

  xHooks.logSignal(signal, found, path, pathLength);

  if (found <= 0) {
    xTellMscOutput(signal, found, path, pathLength);
    xHooks.traceOutput(signal, found, path, pathLength);
    outputWarning(signal, found == -1 ? "No path to receiver, signal discarded\n"
                                      : "No possible receiver found, signal discarded\n");
    xReleaseSignal(&signal);
    return;
  }

  if (signal->receiver.node != xGlobalNodeNumber() || xEqPId(signal->receiver, xEnvPId)) {
    xTellMscOutput(signal, found, path, pathLength);
    xHooks.traceOutput(signal, found, path, pathLength);
    // The route ends with the receiver's unit: its last path node is the
    // channel by which the signal leaves.
    xEntityNode *last = nullptr;
    for (std::int32_t i = pathLength - 1; i >= 0 && !last; --i)
      if (xIsPathKind(path[i])) last = path[i];
    if (xHooks.environmentOutput(signal, last)) return;
    xProcessInstance *env = xPIdInstance(xEnvPId);
    if (!env) {
      xReleaseSignal(&signal);
      return;
    }
    xPortAppend(&env->InputPort, signal);
    if (xPortLength(&env->InputPort) > 20) {
      xSignalInstance *oldest = env->InputPort.next;
      xSignalUnlink(oldest);
      xReleaseSignal(&oldest);
    }
    return;
  }

  xProcessInstance *r = xPIdInstance(signal->receiver);
  if (!r || !xEqPId(r->Self, signal->receiver)) {
    xTellMscOutput(signal, found, path, pathLength);
    outputWarning(signal, "Signal sent to stopped process instance. Signal discarded\n");
    xReleaseSignal(&signal);
    return;
  }

  const std::int32_t action = r->SignalEntry ? xSave : xFindInputAction(signal->signal, r, 0);
  if (action == xInput || action == xPrioInput) {
    xInsertInPort(r, signal);
    r->SignalEntry = signal;
    xInsertReady(r, 1);
    xTellMscOutput(signal, found, path, pathLength);
    xHooks.traceOutput(signal, found, path, pathLength);
    xHooks.computeNextSymbol();
  } else if (action == xSave || (signal->signal->kind == xEntityKind::Signal &&
                                 xEqPId(signal->sender, signal->receiver))) {
    xInsertInPort(r, signal);
    xTellMscOutput(signal, found, path, pathLength);
    xHooks.traceOutput(signal, found, path, pathLength);
  } else {
    if (xSuppressOutputTrace == 0) {
      xHooks.mscOutput(signal, found, path, pathLength);
      xHooks.mscDiscard(signal, r);
    } else if (signal->signal->kind == xEntityKind::Timer) {
      // An expired timer (delivered with the output events suppressed)
      // that its owner discards: told while the record still holds its
      // parameters.
      xHooks.mscDiscard(signal, r);
    }
    xHooks.traceOutput(signal, found, path, pathLength);
    xHooks.traceImmediateNull(signal);
    xReleaseSignal(&signal);
  }
}

namespace {

// The choice of an input by the tables of a state without a super-state
// (no enabling condition asked): the action, and the unit and address a
// consumed signal restarts at (unit null: none set).  The tables do not
// change once registered, so the last choice made serves the next one in
// the same state of the same signal and kind of scan: a queue of the same
// signal is read without a search.  (A state given a super-state is looked
// at anew.)
struct InputChoice {
  std::uint64_t version = 0;  // xPathGraphVersion + 1; 0: none kept
  const xStateNode *state = nullptr;
  const xSignalNode *signal = nullptr;
  std::int32_t priorityOnly = 0;
  std::int32_t action = xDiscard;
  xEntityNode *restartUnit = nullptr;
  std::int32_t restart = 0;
};
InputChoice gLastInputChoice;

}  // namespace

std::int32_t xFindInputAction(xSignalNode *signal, xProcessInstance *instance, std::int32_t priorityOnly) {
  // Processes with services: the choice of the service (procedure.cpp).
  if (instance->Services) return xServiceFindInputAction(signal, instance, priorityOnly);
  if (instance->pREPLY_Waited_For) return signal == instance->pREPLY_Waited_For ? xInput : xSave;

  const std::int32_t s = instance->activeProcedure ? instance->activeProcedure->state : instance->State;
  if (s == 0 || s == -2) return signal->kind == xEntityKind::StartupSignal ? xInput : xSave;

  xStateNode *state = xStateNodeOf(inputUnit(instance), s);
  InputChoice &last = gLastInputChoice;
  if (state && state == last.state && !state->superState && last.signal == signal &&
      last.priorityOnly == priorityOnly && last.version == xPathGraphVersion + 1) {
    if (last.restartUnit) setRestartPoint(instance, last.restartUnit, last.restart);
    return last.action;
  }
  bool byTables = true;  // no enabling condition was asked
  std::int32_t action = xDiscard;
  xEntityNode *restartUnit = nullptr;
  std::int32_t restart = 0;
  for (xStateNode *q = state; q; q = q->superState) {
    xEntityNode *unit = q->parent;
    const std::int32_t size = xUnitSignalSetSize(unit);
    if (!priorityOnly && signal == &xNoneSignalNode && (q->stateFlags & xStateHasSpontaneous)) {
      action = xInput;
      restartUnit = unit;
      restart = q->restartTable[size + 1];
      break;
    }
    const std::int32_t i = xSignalIndex(xUnitSignalSet(unit), signal);
    std::int32_t a = q->actionTable ? q->actionTable[i] : std::int32_t{xDiscard};
    if (a == xEnablCond) {
      byTables = false;
      a = q->enablingFn ? q->enablingFn(signal, instance) : xDiscard;
    }
    if (a != xDiscard) {
      action = a;
      if ((a == xInput && !priorityOnly) || a == xPrioInput) {
        restartUnit = unit;
        restart = q->restartTable[i];
      }
      break;
    }
  }
  if (byTables && state && !state->superState)
    last = {xPathGraphVersion + 1, state, signal, priorityOnly, action, restartUnit, restart};
  if (restartUnit) setRestartPoint(instance, restartUnit, restart);
  return action;
}

void xScanInputPort(xProcessInstance *instance, bool priorityScan) {
  xSignalInstance *head = &instance->InputPort;
  if (priorityScan) {
    for (xSignalInstance *s = head->next; s != head; s = s->next)
      if (xFindInputAction(s->signal, instance, 1) == xPrioInput) {
        instance->SignalEntry = s;
        break;
      }
  }
  for (xSignalInstance *s = head->next; !instance->SignalEntry && s != head;) {
    xSignalInstance *following = s->next;
    const std::int32_t a = xFindInputAction(s->signal, instance, 0);
    if (a == xInput) {
      instance->SignalEntry = s;
    } else if (a != xSave) {
      xHooks.traceDiscard(s, instance);
      xTellMscDiscard(s, instance);
      xSignalUnlink(s);
      xReleaseSignal(&s);
    }
    s = following;
  }
}

void xNextstate(xProcessInstance *instance, std::int32_t stateNumber) {
  // Processes with services: per-service states and start transitions (procedure.cpp).
  if (instance->Services) {
    xServiceNextstate(instance, stateNumber);
    return;
  }
  if (stateNumber != -3) instance->pREPLY_Waited_For = nullptr;
  xHooks.traceNextstate(instance, stateNumber);
  xTellMscNextstate(instance, stateNumber);

  instance->InTransition = 0;
  if (instance->activeProcedure) instance->activeProcedure->state = stateNumber;
  else instance->State = stateNumber;

  // The consumed signal has been taken out of the port by the main loop; a
  // selected signal that is still in the port (the transition never ran)
  // stays there and is scanned again below.
  if (instance->SignalEntry && !xSignalLinked(instance->SignalEntry))
    xReleaseSignalNoParams(&instance->SignalEntry);
  instance->SignalEntry = nullptr;
  xUnlinkInstance(instance);
  if (stateNumber == -2) return;

  xStateNode *q = xStateNodeOf(inputUnit(instance), stateNumber);
  xSignalInstance *head = &instance->InputPort;

  bool hasPriority = false;
  for (xStateNode *p = q; p; p = p->superState)
    if (p->stateFlags & xStateHasPrioInputs) hasPriority = true;
  xScanInputPort(instance, hasPriority);

  if (!instance->SignalEntry && q && q->continuousFn) {
    std::int32_t priority = 0, restart = 0;
    xEntityNode *unit = nullptr;
    q->continuousFn(instance, &priority, &unit, &restart);
    if (restart > 0) {
      setRestartPoint(instance, unit, restart);
      xSignalInstance *carrier = xAllocSignal(&xContSignalNode, instance->Self, instance->Self);
      carrier->ContSignal = priority;
      xPortAppend(head, carrier);
      instance->SignalEntry = carrier;
    }
  }

  if (instance->SignalEntry) xInsertReady(instance, 0);
  else if (q && (q->stateFlags & xStateHasContSignals)) xInsertContinuousWait(instance);
  xHooks.computeNextSymbol();
}
