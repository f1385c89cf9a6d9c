/*
 * Carries out monitor commands that change a running system by hand: assigning variables and pids,
 * creating and stopping instances, forcing a state, setting and resetting timers, and reordering
 * the ready queue. A handler first collects its answers through the shared asking functions and
 * returns early when one fails or is refused, so the kernel data is changed only after the checks.
 * The handlers share xCurrentScope, which says which instance, service and procedure they work on.
 * Commands that may invalidate that scope or change who runs next set it anew, to the default or
 * through xFocusScope. The command table handed out at the end is what connects the handlers to
 * the monitor.
 */
#include "monitor/instances.h"

#include <cstring>
#include <string>

#include "kernel/hooks.h"
#include "kernel/output.h"
#include "kernel/procedure.h"
#include "kernel/schedule.h"
#include "kernel/system.h"
#include "monitor/change_common.h"
#include "monitor/console.h"
#include "monitor/examine.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/prompts.h"
#include "monitor/run.h"
#include "monitor/scope.h"
#include "monitor/signals.h"
#include "predefined/predefined.h"
#include "predefined/values.h"

using namespace xchange;

namespace {

// ---------------------------------------------------------------------------
// Assign-Value
// ---------------------------------------------------------------------------

void assignPId(std::int32_t keyword, xProcessInstance *instance) {
  // Points into the instance itself, so the store at the end changes the live field. Any keyword
  // other than xxParent and xxOffspring falls to Sender; the caller passes only the three pid
  // names.
  xPId *field = keyword == xxParent ? &instance->Parent : keyword == xxOffspring ? &instance->Offspring
                                                                                 : &instance->Sender;
  const char *label = keyword == xxParent ? "Parent" : keyword == xxOffspring ? "Offspring" : "Sender";
  char token[xTokenSize];
  // One token is read ahead to catch a question mark, which shows the present value and leaves the
  // answer still to be read. Any other token is already part of the answer and is given back for
  // xAskPId.
  const std::int32_t kind = xAsk("Value (pid) : ", nullptr, token);
  if (kind == xx2QuestionMark) xPrintf(" (pid) = %s : ", pidText(*field).c_str());
  else xUngetToken(kind, token);
  // The answer goes into a local first, so a failed one leaves the field as it was.
  xPId pid = xNullPId;
  if (!xAskPId(&pid)) {
    xPrint("Value not assigned\n");
    return;
  }
  *field = pid;
  xPrint("Value assigned\n");
  xPrintf("%s (pid) = %s\n", label, pidText(pid).c_str());
}

// Asks for a scope that holds for this command only, then a name, and from the token after the
// name decides between assigning the whole variable and assigning one component.
void cmdAssignValue(const char *, xCommandNode *) {
  const xScope saved = xCurrentScope;
  // The destructor puts the scope back on every return path below. It holds only a reference, so
  // the saved copy must be declared before it and outlive it.
  struct Restore {
    const xScope &saved;
    ~Restore() { xCurrentScope = saved; }
  } restore{saved};
  if (!xAskTemporaryScope(true) || !haveScope()) return;
  char name[xTokenSize];
  const std::int32_t kind = xAskVariableName("Variable name : ", false, name);
  if (kind == xxParent || kind == xxOffspring || kind == xxSender) {
    assignPId(kind, xCurrentScope.instance);
    return;
  }
  if (kind == xxMinus || kind == xxEoF) return;  // already answered
  if (kind != xxId) {
    xPrint("Illegal variable name\n");
    return;
  }
  void *address = nullptr;
  xVariableNode *variable = xFindVariable(name, &address);
  if (!variable) return;
  char token[xTokenSize];
  // A look ahead: the token goes straight back for whichever reader takes the value, while next
  // and token still describe it for the tests below.
  const std::int32_t next = xGetToken(token);
  xUngetToken(next, token);
  // A reference is given whole by the words the value writer uses for one
  // (and Restore-State for one relative to an instance).
  const xTypeDescriptor *base = xResolveType(variable->typeDescriptor);
  const bool reference = base && (base->sortClass == scRef || base->sortClass == scOwn || base->sortClass == scOref);
  // Only a full "new" or "old" counts, so a shortened "ne" is at most an abbreviation match and is
  // taken as a component name instead. "Ref" must be typed in exactly this case.
  const bool referenceWord = next == xxNull || (next == xxId && (xNameMatch(token, "new") == xExactMatch ||
                                                                 xNameMatch(token, "old") == xExactMatch ||
                                                                 std::strcmp(token, "Ref") == 0));
  // True when nothing more was typed or the next token can open a complete value. For a variable
  // with components, an ordinary identifier after its name makes this false and leads to
  // xSelectComponent, while xxLParDot or the end of the line leads to xAskAssign.
  const bool wholeValue = next == xxEoln || next == xxEoF || next == xxSemicolon || next == xxLParDot ||
                          next == xxLParColon || next == xxLBracket || next == xxLCurlyBracket ||
                          (next == xxId && std::strcmp(token, "HEX") == 0) || (reference && referenceWord);
  if (xHasComponents(variable->typeDescriptor) && !wholeValue) {
    if (!xSelectComponent(xSelectMode::Assign, variable->name, variable->typeDescriptor, address))
      xPrint("Value not assigned\n");
    return;
  }
  if (xAskAssign(variable->typeDescriptor, address)) xShowVariable(variable, address);
}

// ---------------------------------------------------------------------------
// Create and Stop
// ---------------------------------------------------------------------------

void cmdCreate(const char *, xCommandNode *) {
  xEntityNode *node =
      xAskEntity("Process name : ", xMaskOf(xEntityKind::Process), &xSymbolTableRoot, false, nullptr);
  if (!node || node == &xNullProcessNode) return;
  auto *process = static_cast<xProcessNode *>(node);
  bool noParent = false;
  // A null result has two meanings, and noParent tells them apart: creation without a parent goes
  // on, a failed answer ends the command.
  xProcessInstance *parent = xAskProcessInstance("Parent process name : ", nullptr, nullptr, &noParent);
  if (!parent && !noParent) return;
  // Without a parent the instance goes into block 1.
  const std::int32_t block = parent ? parent->BlockInstNumber : 1;
  // A maximum of -1 means no limit. The question comes only at the limit: with a maximum of 2 and
  // 1 live instance creation goes ahead unasked, with 2 live it needs a confirmation.
  if (process->maxInstances != -1 && xLiveInstances(process, block) >= process->maxInstances &&
      !xConfirm("Attempt to create more than the max number of concurrent instances.\n"
                "Do you still want to create the instance : ")) {
    xPrint("No process created\n");
    return;
  }
  xSignalNode *startup = process == &xEnvProcessNode ? &xEnvStartupSignalNode : xStartupSignalOf(process);
  if (!startup) {
    xPrint("No process created\n");
    return;
  }
  xSignalInstance *signal = xAskSignalParameters(startup, xNullPId, xNullPId);
  if (!signal) return;
  if (parent) signal->sender = parent->Self;
  // The new instance is recognised by a changed head of the active list, so this must be read
  // before xCreateInstance. An unchanged head means that nothing was created, and the command ends
  // without a message.
  const xProcessInstance *before = process->activeList;
  {
    Quiet quiet;
    FlagScope flag(xMonKernel.createdByMonitor);
    xCreateInstance(signal, process, block);
  }
  xProcessInstance *created = process->activeList != before ? process->activeList : nullptr;
  if (!created) return;
  // A restore creates the environment anew: its first instance is the
  // environment's identity from then on.
  if (xRestoreInProgress && process == &xEnvProcessNode && !before) xEnvPId = created->Self;
  xPrintf("Process instance %s created\n", pidText(created->Self).c_str());
  xFocusScope(created);
}

// State 0 is the start state. A service that is already executing its start transition is not
// counted.
bool anyServiceInStart(xProcessInstance *instance) {
  for (xServiceInstance *s = instance->Services; s; s = s->next)
    if (s->state == 0 && !s->InTransition) return true;
  return false;
}

// Stops a whole process or one of its services. Everything that could refuse the command is tested
// before the first change, so a refused stop leaves the instance untouched.
void cmdStop(const char *, xCommandNode *) {
  xProcessInstance *instance = xAskProcessInstance("Process name : ", nullptr);
  if (!instance) {
    xPrint("No process\n");
    return;
  }
  xServiceInstance *service = nullptr;
  if (instance->Services) {
    bool whole = false;
    // Gives either one service or whole set to true. Neither of them means that the chosen service
    // has stopped already.
    if (!askServiceOf(instance, &service, &whole)) return;
    if (!whole && !service) {
      xPrint("Service is stopped\n");
      return;
    }
    if (anyServiceInStart(instance)) {
      xPrint("Cannot stop a service if any service in the process is in start state\n");
      return;
    }
    // No service chosen here means the whole process, so each of its services must be idle. With
    // one chosen, only that service is tested.
    if (!service) {
      for (xServiceInstance *s = instance->Services; s; s = s->next)
        if (s->InTransition || s->activeProcedure) {
          xPrintf("Stop command on process may not be used as service %s is currently executing\n",
                  s->service->name);
          return;
        }
    } else if (service->InTransition || service->activeProcedure) {
      xPrint("Stop command on the executing service may not be used\n");
      return;
    }
  } else if (instance->InTransition || instance->activeProcedure) {
    xPrint("Stop command on the executing process may not be used\n");
    return;
  }
  // Both values are taken before the stop, because the instance may be gone afterwards and must
  // not be read then.
  const bool wasScope = xCurrentScope.instance == instance;
  const xPId pid = instance->Self;
  Quiet quiet;
  // The selected signal is taken out of the port first.  The instance is
  // not inside a transition, so nothing has taken its parameters over: it is
  // released with them (the stop would release a signal outside the port
  // without its parameters).
  if (!service && instance->SignalEntry) {
    xSignalUnlink(instance->SignalEntry);
    xReleaseSignal(&instance->SignalEntry);
  }
  if (service) xPrintf("Service %s in process ", service->service->name);
  xPrintf("%s stopped\n", pidText(pid).c_str());
  if (service) {
    // xStopInstance gets only the instance; ActiveSrv tells it which service is meant.
    instance->ActiveSrv = service;
    xStopInstance(instance);
  } else if (instance->Services) {
    // Stops the service at the head of the list again and again. With three services there are at
    // most three rounds, even if a stop leaves the list unchanged. The pid test must stand before
    // the read of instance->Services, as an earlier round may have ended the instance.
    std::int32_t count = 0;
    for (xServiceInstance *s = instance->Services; s; s = s->next) ++count;
    for (std::int32_t i = 0; i < count && xPIdIsCurrent(pid) && instance->Services; ++i) {
      instance->ActiveSrv = instance->Services;
      xStopInstance(instance);
    }
  } else {
    xStopInstance(instance);
  }
  if (wasScope) {
    xSetDefaultScope();
    xShowScope(false);
  }
}

// ---------------------------------------------------------------------------
// Nextstate
// ---------------------------------------------------------------------------

void cmdNextstate(const char *, xCommandNode *) {
  if (!haveScope()) return;
  xProcessInstance *instance = xCurrentScope.instance;
  xServiceInstance *service = xCurrentScope.service;
  if (service) {
    if (service->InTransition) {
      xPrint("Nextstate command on the executing service may not be used\n");
      return;
    }
    if (service->state == 0) {
      xPrint("Nextstate command on service in START state may not be used\n");
      return;
    }
  } else if (instance->InTransition) {
    xPrint("Nextstate command on the executing process may not be used\n");
    return;
  }
  // The innermost active procedure comes before the service, and the service before the process.
  // The owner of the state names and the current state number must follow this same order, or the
  // number would be looked up in the wrong unit.
  xProcedureInstance *innermost = service ? service->activeProcedure : instance->activeProcedure;
  xEntityNode *owner = innermost ? static_cast<xEntityNode *>(innermost->procedure)
                       : service ? static_cast<xEntityNode *>(service->service)
                                 : instance->process;
  const std::int32_t current = innermost ? innermost->state : service ? service->state : instance->State;
  bool useDefault = false;
  xEntityNode *node = xAskEntity("State name : ", xMaskOf(xEntityKind::State), owner, true, nullptr, &useDefault);
  xStateNode *state = nullptr;
  // The default answer keeps the current state: its number is turned back into a node of the
  // owner.
  if (useDefault) {
    xSkipToken({xxEoln});
    state = xStateNodeOf(owner, current);
  } else if (node) {
    state = static_cast<xStateNode *>(node);
  } else {
    return;
  }
  // Accepts states of the owner or of the next unit in its type chain, one step and no further.
  // The null test also catches a current number that has no state node.
  if (!state || (state->parent != owner && state->parent != xTypeChainNext(owner))) {
    xPrint("Only states in active procedure/process may be used\n");
    return;
  }
  // A selected xContSignalNode signal is unlinked and released here. Any other signal is not
  // released, it merely stops being the selected one.
  if (instance->SignalEntry && instance->SignalEntry->signal == &xContSignalNode) {
    xSignalUnlink(instance->SignalEntry);
    xReleaseSignal(&instance->SignalEntry);
  }
  instance->SignalEntry = nullptr;
  {
    Quiet quiet;
    // xNextstate is not told of a service, so it serves only when none is in scope or the one in
    // scope is ActiveSrv. For another service just the state number is written, in its active
    // procedure if there is one.
    if (service && service != instance->ActiveSrv) {
      if (service->activeProcedure) service->activeProcedure->state = state->stateNumber;
      else service->state = state->stateNumber;
    } else {
      xNextstate(instance, state->stateNumber);
    }
  }
  if (service)
    xPrintf("Nextstate %s for service %s in process %s\n", state->name, service->service->name,
            pidText(instance->Self).c_str());
  else
    xPrintf("Nextstate %s for process %s\n", state->name, pidText(instance->Self).c_str());
}

// ---------------------------------------------------------------------------
// Timers
// ---------------------------------------------------------------------------

xSignalInstance *askTimer() {
  // Returns a signal instance that the caller must hand on or release, or null when there is no
  // scope or an answer fails.
  if (!haveScope()) return nullptr;
  xProcessInstance *instance = xCurrentScope.instance;
  // Timer names are looked up in the service when the scope has one, otherwise in the process.
  xEntityNode *unit = xCurrentScope.service ? static_cast<xEntityNode *>(xCurrentScope.service->service)
                                            : instance->process;
  xEntityNode *node = xAskEntity("Timer name : ", xMaskOf(xEntityKind::Timer), unit, false, nullptr);
  if (!node) return nullptr;
  // The instance stands at both ends, since a timer signal comes back to the one that set it.
  return xAskSignalParameters(static_cast<xSignalNode *>(node), instance->Self, instance->Self);
}

void cmdSetTimer(const char *, xCommandNode *) {
  xSignalInstance *timer = askTimer();
  if (!timer) return;
  xTime time{};
  if (!xAskTime("Time : ", &time)) {
    // The timer has not been handed to the kernel yet, so it must be released here.
    xReleaseSignal(&timer);
    return;
  }
  // The name is copied first because the timer is not touched again once xSetTimer has it.
  const std::string name = timer->signal->name;
  {
    Quiet quiet;
    xSetTimer(time, timer);
  }
  xPrintf("Set action performed for timer %s\n", name.c_str());
}

void cmdResetTimer(const char *, xCommandNode *) {
  xSignalInstance *timer = askTimer();
  if (!timer) return;
  // Copied before the call for the message, as the timer is not used after xResetTimer.
  const std::string name = timer->signal->name;
  {
    Quiet quiet;
    xResetTimer(timer);
  }
  xPrintf("Reset action performed for timer %s\n", name.c_str());
}

// ---------------------------------------------------------------------------
// Ready queue
// ---------------------------------------------------------------------------

constexpr RearrangeTexts kReadyQueueTexts{"The ready queue is empty\n", "Only one entry in the ready queue\n",
                                          "Event queue entry : ", "New event queue entry : "};

void cmdRearrangeReadyQueue(const char *, xCommandNode *) {
  // The queue is circular with readyQueue as its head element, which is no entry itself: the walk
  // ends on coming back to it, and an empty queue gives 0.
  xProcessInstance *head = &xSysD.readyQueue;
  std::int32_t count = 0;
  for (xProcessInstance *p = head->next; p != head; p = p->next) ++count;
  if (!rearrange(head, count, kReadyQueueTexts)) return;
  // A new order can put another instance first, so the next symbol is worked out again before the
  // scope is set from it and shown.
  xHooks.computeNextSymbol();
  xPrint("Rearranged!\n");
  xSetDefaultScope();
  xShowScope(false);
}

}  // namespace

// Moves the scope to the instance only when it is first in the ready queue. An empty scope is
// always filled; one already set is left alone unless the timer condition below holds.
void xFocusScope(xProcessInstance *instance) {
  if (!instance || xSysD.readyQueue.next != instance) return;
  bool move = !xCurrentScope.instance;
  if (!move) {
    xTimerInstance *timer = xFirstTimer();
    // The first timer must lie in the future and belong to the instance in scope. With Now at 10,
    // an expiry of 15 passes and an expiry of 10 does not.
    if (timer && !xTimeLE(timer->expiry, xSysD.Now) && xPIdInstance(timer->receiver) == xCurrentScope.instance) {
      xProcessInstance *owner = xCurrentScope.instance;
      xProcedureInstance *innermost =
          owner->ActiveSrv ? owner->ActiveSrv->activeProcedure : owner->activeProcedure;
      // A scope that was moved to an outer procedure differs from the innermost one and therefore
      // stays.
      move = xCurrentScope.procedure == innermost;
    }
  }
  if (!move) return;
  xCurrentScope.instance = instance;
  xCurrentScope.service = instance->ActiveSrv;
  xCurrentScope.procedure = instance->ActiveSrv ? instance->ActiveSrv->activeProcedure : instance->activeProcedure;
  xShowScope(false);
}

namespace {
// The commands that act on instances.
const xCommandRow kRows[] = {
    {xCmd::AssignValue, cmdAssignValue},
    {xCmd::Create, cmdCreate},
    {xCmd::Stop, cmdStop},
    {xCmd::Nextstate, cmdNextstate},
    {xCmd::SetTimer, cmdSetTimer},
    {xCmd::ResetTimer, cmdResetTimer},
    {xCmd::RearrangeReadyQueue, cmdRearrangeReadyQueue},
};
}  // namespace

// The table has static storage, so a result that refers to it stays valid. A new handler needs a
// row there to be reachable through it.
xCommandRows xInstanceCommands() { return kRows; }
