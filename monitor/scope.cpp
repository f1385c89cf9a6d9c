/*
 * Keeps a cursor into the running simulation, made of an instance, one of its services and a
 * procedure activation, and lets commands show it and move it along the call chain. The default
 * scope is taken from the timer queue or the ready queue, and the commands then change the same
 * shared xCurrentScope. Going inwards, the levels are process, service if there is one, and then
 * the activations from outermost to innermost. Activations link only to their callers, so moving
 * out follows one pointer while moving in searches from the innermost one.
 */
#include "monitor/scope.h"

#include "kernel/schedule.h"
#include "kernel/system.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/console.h"
#include "monitor/prompts.h"

// A null instance means that no scope is set. A null procedure puts the scope at service level, or
// at process level when the service is null too.
xScope xCurrentScope{};

namespace {

// The row labels are padded to ten characters, so with this width the "in state" texts of
// procedure, service and PId rows line up.
constexpr int kNameWidth = 27;

std::string stateName(xEntityNode *unit, std::int32_t number) {
  const xStateNode *state = unit ? xStateNodeOf(unit, number) : nullptr;
  return state && state->name ? state->name : "";
}

// Asks for a service of the instance with the default allowed.  *chosen is
// the running service named (null when it is stopped or the answer failed);
// the result tells what the answer was.
enum class ServiceAnswer { Default, Named, Stopped, Failed };

ServiceAnswer askService(xProcessInstance *instance, xServiceInstance **chosen) {
  *chosen = nullptr;
  // For a process made from a type, the service name is looked up in the type's unit.
  xEntityNode *typeUnit = instance->process->typeLink ? instance->process->typeLink : instance->process;
  bool isDefault = false;
  xEntityNode *node = xAskEntity("Service : ", xMaskOf(xEntityKind::Service) | xMaskOf(xEntityKind::ServiceType),
                                 typeUnit, true, nullptr, &isDefault);
  if (isDefault) return ServiceAnswer::Default;
  if (!node) return ServiceAnswer::Failed;
  // The answer may name a service or its service type. With a type, the first running service of
  // that type in the list is taken.
  for (xServiceInstance *s = instance->Services; s; s = s->next)
    if (s->service == node || s->service->typeLink == node) {
      *chosen = s;
      return ServiceAnswer::Named;
    }
  return ServiceAnswer::Stopped;
}

// The innermost activation of the scope's level (service or instance).
xProcedureInstance *innermostOfScope() {
  const xScope &s = xCurrentScope;
  if (s.service) return s.service->activeProcedure;
  return s.instance ? s.instance->activeProcedure : nullptr;
}

void cmdScope(const char *, xCommandNode *) { xShowScope(true); }

void cmdSetScope(const char *, xCommandNode *) {
  xProcessInstance *instance = xAskProcessInstance("Process : ", nullptr);
  if (!instance) return;
  // The new scope is built aside, so a failed answer leaves the current one as it was.
  xScope next{instance, nullptr, nullptr};
  if (instance->Services) {
    xServiceInstance *service = nullptr;
    switch (askService(instance, &service)) {
      // The default answer stays at process level here, whereas Down takes the active service.
      case ServiceAnswer::Default:
        break;
      case ServiceAnswer::Named:
        next.service = service;
        next.procedure = service->activeProcedure;
        break;
      case ServiceAnswer::Stopped:
        xCurrentScope.service = nullptr;
        xCurrentScope.procedure = nullptr;
        xPrint("Service is stopped\n");
        xShowScope(true);
        return;
      case ServiceAnswer::Failed:
        return;
    }
  } else {
    next.procedure = instance->activeProcedure;
  }
  xCurrentScope = next;
  xShowScope(true);
}

void cmdUp(const char *, xCommandNode *) {
  xScope &s = xCurrentScope;
  if (!s.instance) {
    xShowScope(true);
    return;
  }
  // With B called from A in a service, repeated Up goes from B to A, to the service, to the
  // process, and then reports the top.
  if (s.procedure) {
    s.procedure = s.procedure->caller;
  } else if (s.service) {
    s.service = nullptr;
  } else {
    xPrint("At top of stack\n");
    return;
  }
  xShowScope(true);
}

void cmdDown(const char *, xCommandNode *) {
  xScope &s = xCurrentScope;
  if (!s.instance) {
    xShowScope(true);
    return;
  }
  if (s.instance->Services && !s.service) {
    xServiceInstance *service = nullptr;
    switch (askService(s.instance, &service)) {
      case ServiceAnswer::Default:
        if (!s.instance->ActiveSrv) {
          xPrint("Service is stopped\n");
          return;
        }
        s.service = s.instance->ActiveSrv;
        break;
      case ServiceAnswer::Named:
        s.service = service;
        break;
      case ServiceAnswer::Stopped:
        xPrint("Service is stopped\n");
        return;
      case ServiceAnswer::Failed:
        return;
    }
    // Entering a service stops at service level; the next Down goes to its outermost activation.
    s.procedure = nullptr;
    xShowScope(true);
    return;
  }
  // The search below relies on the scope's procedure being null or in this chain. If A called B
  // and B called C, a scope at A starts at C, passes it because its caller is B, and stops at B.
  xProcedureInstance *innermost = innermostOfScope();
  if (!innermost || s.procedure == innermost) {
    xPrint("At bottom of stack\n");
    return;
  }
  // One activation inwards: the one whose caller is the current one (the
  // outermost when the scope is at the process or service level).
  xProcedureInstance *inner = innermost;
  while (inner->caller != s.procedure) inner = inner->caller;
  s.procedure = inner;
  xShowScope(true);
}

void printProcedureLines(xProcedureInstance *innermost, bool suspended, const char *indent,
                         const xProcessInstance *owner) {
  for (xProcedureInstance *p = innermost; p; p = p->caller) {
    // An outer activation is marked because it waits for the one it called; the innermost is
    // marked only when its owner is in a transition.
    const char mark = (p != innermost || suspended) ? '*' : ' ';
    xPrintf("%sProcedure %-*s in state %s%c\n", indent, kNameWidth, xProcedureInstanceText(p, owner).c_str(),
            xProcedureStateName(p).c_str(), mark);
  }
}

void cmdStack(const char *, xCommandNode *) {
  const xScope &s = xCurrentScope;
  if (!s.instance) {
    xShowScope(true);
    return;
  }
  xProcessInstance *instance = s.instance;
  const std::string pid = xPIdText(instance->Self);
  if (instance->Services) {
    // At process level the active service is shown; without one, only the PId row is printed.
    xServiceInstance *service = s.service ? s.service : instance->ActiveSrv;
    if (service) {
      printProcedureLines(service->activeProcedure, service->InTransition != 0, "", instance);
      xPrintf("Service   %-*s in state %s%c\n", kNameWidth, service->service->name,
              xServiceStateName(service).c_str(), service->InTransition ? '*' : ' ');
    }
    xPrintf("PId       %-*s\n", kNameWidth, pid.c_str());
    return;
  }
  printProcedureLines(instance->activeProcedure, instance->InTransition != 0, "", instance);
  const bool busy = instance->InTransition || instance->activeProcedure;
  xPrintf("PId       %-*s in state %s%c\n", kNameWidth, pid.c_str(), xProcessStateName(instance).c_str(),
          busy ? '*' : ' ');
}

}  // namespace

void xSetDefaultScope() {
  xCurrentScope.service = nullptr;
  xCurrentScope.procedure = nullptr;
  xTimerInstance *timer = xFirstTimer();
  // A timer expiring exactly now counts as due and goes before the ready queue.
  const bool timerDue = timer && xTimeLE(timer->expiry, xSysD.Now);
  if (timerDue || xInstanceListEmpty(&xSysD.readyQueue)) {
    // A timer that is not yet due is used only when nothing is ready. The receiver lookup may give
    // null, which leaves no scope set.
    xCurrentScope.instance = timer ? xPIdInstance(timer->receiver) : nullptr;
    if (xCurrentScope.instance) xCurrentScope.procedure = xCurrentScope.instance->activeProcedure;
    return;
  }
  xProcessInstance *first = xSysD.readyQueue.next;
  xCurrentScope.instance = first;
  if (first->ActiveSrv) {
    xCurrentScope.service = first->ActiveSrv;
    xCurrentScope.procedure = first->ActiveSrv->activeProcedure;
  } else {
    xCurrentScope.procedure = first->activeProcedure;
  }
}

void xShowScope(bool verbose) {
  const xScope &s = xCurrentScope;
  if (!s.instance) {
    if (verbose) xPrint("No scope is set\n");
    return;
  }
  if (!verbose) return;
  xPrintf("Process scope : %s\n", xPIdText(s.instance->Self).c_str());
  if (s.service) xPrintf("Service scope : %s\n", s.service->service->name);
  if (s.procedure) xPrintf("Procedure scope : %s\n", xProcedureInstanceText(s.procedure, s.instance).c_str());
}

std::string xProcessStateName(const xProcessInstance *instance) {
  return stateName(instance->process, instance->State);
}
std::string xServiceStateName(const xServiceInstance *service) { return stateName(service->service, service->state); }
std::string xProcedureStateName(const xProcedureInstance *activation) {
  return stateName(activation->procedure, activation->state);
}

namespace {
// The scope commands.
const xCommandRow kRows[] = {
    {xCmd::Scope, cmdScope},
    {xCmd::SetScope, cmdSetScope},
    {xCmd::Stack, cmdStack},
    {xCmd::Up, cmdUp},
    {xCmd::Down, cmdDown},
};
}  // namespace

xCommandRows xScopeCommands() { return kRows; }

// Without a "(" the token is given back and the scope stays unchanged, which counts as success.
bool xAskTemporaryScope(bool withProcedure) {
  char token[xTokenSize];
  const std::int32_t kind = xGetToken(token);
  if (kind != xxLPar) {
    xUngetToken(kind, token);
    return true;
  }
  xProcessInstance *instance = xAskProcessInstance("Process : ", nullptr);
  // The ")" is skipped before the instance is tested, so it is also consumed after a failed
  // answer.
  xSkipToken({xxRPar});
  if (!instance) return false;
  xCurrentScope = xScope{instance, nullptr, withProcedure ? instance->activeProcedure : nullptr};
  return true;
}
