/*
 * Carries out the monitor commands that change a running simulation: they assign variables, create
 * and stop instances, force states, set timers, edit queues and send signals. A command reads its
 * answers from the command line, checks them, changes the kernel's data, usually with kernel
 * traces suppressed, and prints its own report. Several commands act on the instance, service and
 * procedure held in xCurrentScope. A signal or timer is built by xAskSignalParameters and belongs
 * to the command until it is handed to the kernel, so an exit before that point must release it.
 * The command table at the end connects names to handlers, and xInstallChangeCommands gives the
 * value reader the monitor's own input functions.
 */
#include "monitor/change.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/hooks.h"
#include "kernel/output.h"
#include "kernel/procedure.h"
#include "kernel/schedule.h"
#include "kernel/system.h"
#include "monitor/examine.h"
#include "monitor/run.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/console.h"
#include "monitor/prompts.h"
#include "monitor/scope.h"
#include "predefined/predefined.h"
#include "predefined/reader.h"
#include "predefined/values.h"
#include "predefined/writer.h"

namespace {

// Answers that come from an include file need no prompt, so the functions that print their own
// prompts ask this first.
bool inInclude() { return xIncludeDepth() > 0; }

// The trace-suppressing counter raised around a kernel call: the kernel's
// traces stay silent and the command prints its own report.
struct Quiet {
  // A counter rather than a flag, so guards may nest: an inner one ending leaves the kernel silent
  // until the outermost ends too. Copying is deleted because a copy would lower the counter twice
  // for one raise.
  Quiet() { ++xSuppressTrace; }
  ~Quiet() { --xSuppressTrace; }
  Quiet(const Quiet &) = delete;
  Quiet &operator=(const Quiet &) = delete;
};

// A kernel flag set for the duration of a call.
struct FlagScope {
  // The destructor writes 0, not the value found on entry, so two scopes on the same flag must not
  // nest: the inner one would clear it for the outer.
  std::int32_t &flag;
  explicit FlagScope(std::int32_t &f) : flag(f) { flag = 1; }
  ~FlagScope() { flag = 0; }
  FlagScope(const FlagScope &) = delete;
  FlagScope &operator=(const FlagScope &) = delete;
};

// Commands that work on the scope: without one the scope is shown (which
// says that there is none).
bool haveScope() {
  if (xCurrentScope.instance) return true;
  xShowScope(true);
  return false;
}

std::string pidText(xPId pid) { return xPIdText(pid); }

// The parameter nodes of a signal, timer or startup signal, in order.
std::vector<xVariableNode *> parametersOf(xEntityNode *signal) {
  // A null signal gives an empty list. Children of other kinds are passed over, so a position in
  // the result is a parameter position and not a child position.
  std::vector<xVariableNode *> params;
  params.reserve(8);
  for (xEntityNode *c = signal ? signal->firstChild : nullptr; c; c = c->nextSibling)
    if (c->kind == xEntityKind::SignalParameter) params.push_back(static_cast<xVariableNode *>(c));
  return params;
}

// The formal parameters of a process, those of the types it inherits from
// first.
std::vector<xVariableNode *> formalParametersOf(xEntityNode *process) {
  std::vector<xEntityNode *> chain;
  // Inserting at the front turns the walk round: for P inheriting from Q and Q from R the chain
  // becomes R, Q, P, so R's parameters get the lowest positions. A null process gives an empty
  // list.
  for (xEntityNode *u = process; u; u = xTypeChainNext(u)) chain.insert(chain.begin(), u);
  std::vector<xVariableNode *> params;
  for (xEntityNode *u : chain)
    for (xEntityNode *c = u->firstChild; c; c = c->nextSibling)
      if (c->kind == xEntityKind::FormalParameter) params.push_back(static_cast<xVariableNode *>(c));
  return params;
}

// The first signal parameter node from c on among its siblings.
const xVariableNode *nextParameter(const xEntityNode *c) {
  while (c && c->kind != xEntityKind::SignalParameter) c = c->nextSibling;
  return static_cast<const xVariableNode *>(c);
}

// The prompt for a signal parameter, " Parameter 2 (Charstring) : ", made
// only when it is shown.
struct ParameterPrompt {
  // Passed as the context of a prompt callback. The text returned by make lies inside this object,
  // so the object must live until the prompt has been printed.
  const xVariableNode *param;
  std::size_t number;
  char text[300];  // filled by make

  ParameterPrompt(const xVariableNode *p, std::size_t n) : param(p), number(n) {}

  static const char *make(void *context) {
    auto *self = static_cast<ParameterPrompt *>(context);
    std::string_view sort = xVariableSortName(self->param);
    // Keeps the text inside its 300 bytes. The sort name is cut to 260 characters; the fixed parts
    // and the number need at most 11 + 12 + 2 + 5 = 30 more, the last 5 including the terminating
    // zero that memcpy brings along.
    sort = sort.substr(0, sizeof self->text - 40);
    char *end = std::copy_n(" Parameter ", 11, self->text);
    end = std::to_chars(end, end + 12, self->number).ptr;
    end = std::copy_n(" (", 2, end);
    end = std::copy(sort.begin(), sort.end(), end);
    std::memcpy(end, ") : ", 5);
    return self->text;
  }
};

// Parameter values lie inside the signal's own record, with the node's offset counted from the
// start of that record. The address is therefore valid only as long as the signal is.
void *paramAddress(xSignalInstance *signal, const xVariableNode *param) {
  return reinterpret_cast<unsigned char *>(signal) + param->offset;
}

// What the old value holds is freed before the bytes are cleared, since clearing first would lose
// the pointers to it. The default is the all-zero value over the resolved type's size; a type that
// does not resolve or has no size is left as xValueFree left it.
void setDefault(void *address, const xTypeDescriptor *type) {
  xValueFree(address, type);
  const xTypeDescriptor *base = xResolveType(type);
  if (base && base->valueSize > 0) std::memset(address, 0, static_cast<std::size_t>(base->valueSize));
}

// Is the signal in the receiver's input port (it was kept, not discarded)?
// Was the signal just sent kept in the receiver's port?  A kept signal is
// appended at the end of the port, so only the last entry is looked at (the
// record of a discarded signal may already serve another signal).
bool inPort(xProcessInstance *receiver, const xSignalInstance *signal) {
  if (!receiver) return false;
  // The port is a circular list whose head is a member of the instance. In an empty port the
  // head's prev is the head itself, which the test below rules out before comparing.
  const xSignalInstance *head = &receiver->InputPort;
  return head->prev != head && head->prev == signal;
}

// Sends a signal made by a command and reports the result.
void sendAndReport(xSignalInstance *signal, xNodeList via, bool byMonitor) {
  // The signal's node outlives the instance, which xOutput may release.
  const char *const name = signal->signal->name;
  // Copied now because the report needs the sender after xOutput, when the record may already have
  // been released.
  const xPId sender = signal->sender;
  {
    Quiet quiet;
    // The flag tells the kernel that the monitor is the origin. Output-Internal and Output-Via ask
    // for it; Output-To does not and sends like the environment.
    if (byMonitor) {
      FlagScope flag(xMonKernel.sentByMonitor);
      xOutput(signal, via);
    } else {
      xOutput(signal, via);
    }
  }
  xProcessInstance *receiver = xPIdInstance(signal->receiver);
  // The record may have been released by xOutput: only compare addresses
  // with the entries of the receiver's port.
  if (inPort(receiver, signal)) {
    // One text, put together by hand in a buffer kept from signal to
    // signal: this runs for every signal sent.
    static std::string report;
    report.assign("Signal ").append(name).append(" was sent to ");
    xAppendPIdText(report, receiver->Self);
    report.append(" from ");
    xAppendPIdText(report, sender);
    report += '\n';
    xPrint(report.c_str());
    xFocusScope(receiver);
  } else {
    xPrintf("Signal %s caused an immediate null-transition\n", name);
  }
}

// The input action of a signal in the instance's current state, without
// the side effects of the kernel's lookup (which sets restart points).
std::int32_t inputActionOf(xSignalNode *signal, xProcessInstance *instance) {
  // An active procedure receives with its own states, so it takes precedence over the process.
  // Services are not looked at; envCandidates leaves out instances that have them.
  xEntityNode *unit = instance->activeProcedure ? static_cast<xEntityNode *>(instance->activeProcedure->procedure)
                                                : instance->process;
  const std::int32_t state = instance->activeProcedure ? instance->activeProcedure->state : instance->State;
  // State numbers of waiting states start at 1. An instance at 0 is still in its start state and
  // can take no signal, and looking up a node for it would be pointless.
  if (state <= 0) return xDiscard;
  // Climbs from the state to the states it redefines or inherits from until one gives an action
  // other than discard. The signal index is computed anew at each step because it depends on the
  // signal set of the unit that owns that state.
  for (xStateNode *q = xStateNodeOf(unit, state); q; q = q->superState) {
    xEntityNode *owner = q->parent;
    const std::int32_t i = xSignalIndex(xUnitSignalSet(owner), signal);
    std::int32_t a = q->actionTable ? q->actionTable[i] : std::int32_t{xDiscard};
    // With an enabling condition the table does not hold the final action: the state's function
    // evaluates the condition for this instance and returns the action to use. That result may
    // again be discard, and then the search goes on upwards.
    if (a == xEnablCond) a = q->enablingFn ? q->enablingFn(signal, instance) : xDiscard;
    if (a != xDiscard) return a;
  }
  return xDiscard;
}

// A service of the instance by name, with "-" or an empty answer as the
// default.  Returns false when the answer named nothing.
bool askServiceOf(xProcessInstance *instance, xServiceInstance **service, bool *isDefault) {
  *service = nullptr;
  *isDefault = false;
  // Looks under the process type when the process is made from one, because that is where the
  // service nodes are then found.
  xEntityNode *typeUnit = instance->process->typeLink ? instance->process->typeLink : instance->process;
  bool chosenDefault = false;
  xEntityNode *node = xAskEntity("Service : ", xMaskOf(xEntityKind::Service) | xMaskOf(xEntityKind::ServiceType),
                                 typeUnit, true, nullptr, &chosenDefault);
  if (chosenDefault) {
    xSkipToken({xxEoln});
    *isDefault = true;
    return true;
  }
  if (!node) return false;
  // The name may denote a service or a service type, so both the node and its typeLink are
  // compared. If nothing matches, the function still returns true with a null service: the name
  // was valid but that service is not running, which callers report as stopped.
  for (xServiceInstance *s = instance->Services; s; s = s->next)
    if (s->service == node || s->service->typeLink == node) *service = s;
  return true;
}

// ---------------------------------------------------------------------------
// Assign-Value
// ---------------------------------------------------------------------------

void assignPId(std::int32_t keyword, xProcessInstance *instance) {
  // Picks the field once, so the current value can be shown and the new one stored without
  // repeating the choice. A keyword other than xxParent and xxOffspring means Sender.
  xPId *field = keyword == xxParent ? &instance->Parent : keyword == xxOffspring ? &instance->Offspring
                                                                                 : &instance->Sender;
  const char *label = keyword == xxParent ? "Parent" : keyword == xxOffspring ? "Offspring" : "Sender";
  char token[xTokenSize];
  const std::int32_t kind = xAsk("Value (pid) : ", nullptr, token);
  // This answer asks for the current value, which is printed as part of a second prompt. Another
  // token is the beginning of the pid itself and goes back for xAskPId to read.
  if (kind == xx2QuestionMark) xPrintf(" (pid) = %s : ", pidText(*field).c_str());
  else xUngetToken(kind, token);
  // Read into a local first, so an illegal answer leaves the instance's field as it was.
  xPId pid = xNullPId;
  if (!xAskPId(&pid)) {
    xPrint("Value not assigned\n");
    return;
  }
  *field = pid;
  xPrint("Value assigned\n");
  xPrintf("%s (pid) = %s\n", label, pidText(pid).c_str());
}

void cmdAssignValue(const char *, xCommandNode *) {
  // The command may be given a scope of its own, which xAskTemporaryScope puts into xCurrentScope.
  // The guard below restores the user's scope on every return, early ones included; it holds a
  // reference, so this copy has to be declared before it.
  const xScope saved = xCurrentScope;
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
  // Only looks ahead: the token decides between selecting a component and reading a whole value,
  // and it is put back because either path must read it again.
  const std::int32_t next = xGetToken(token);
  xUngetToken(next, token);
  // A reference is given whole by the words the value writer uses for one
  // (and Restore-State for one relative to an instance).
  const xTypeDescriptor *base = xResolveType(variable->typeDescriptor);
  const bool reference = base && (base->sortClass == scRef || base->sortClass == scOwn || base->sortClass == scOref);
  const bool referenceWord = next == xxNull || (next == xxId && (xNameMatch(token, "new") == xExactMatch ||
                                                                 xNameMatch(token, "old") == xExactMatch ||
                                                                 std::strcmp(token, "Ref") == 0));
  // Tokens that can only open a complete value, or that leave the answer to a later prompt. For a
  // structured variable, such an opening bracket sends the whole value to xAskAssign, while a
  // plain field name goes to xSelectComponent, which reads the rest of the selection and the
  // value.
  const bool wholeValue = next == xxEoln || next == xxEoF || next == xxSemicolon || next == xxLParDot ||
                          next == xxLParColon || next == xxLBracket || next == xxLCurlyBracket ||
                          (next == xxId && std::strcmp(token, "HEX") == 0) || (reference && referenceWord);
  if (xHasComponents(variable->typeDescriptor) && !wholeValue) {
    if (!xSelectComponent(xSelectMode::Assign, variable->name, variable->typeDescriptor, address))
      xPrint("Value not assigned\n");
    return;
  }
  // The variable is shown again only after a successful assignment, so the printed value is the
  // one now stored.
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
  // noParent separates two null results: the user answered that there is no parent, which is
  // accepted, or the answer failed, which ends the command.
  xProcessInstance *parent = xAskProcessInstance("Parent process name : ", nullptr, nullptr, &noParent);
  if (!parent && !noParent) return;
  // The new instance goes into its parent's block instance; without a parent the first block
  // instance is used. The limit check below counts live instances in that block only.
  const std::int32_t block = parent ? parent->BlockInstNumber : 1;
  // A maxInstances of -1 means no limit. With a limit of 2 and two live instances, 2 >= 2 asks for
  // confirmation; a yes goes past the limit, and the question is not asked while there is room.
  if (process->maxInstances != -1 && xLiveInstances(process, block) >= process->maxInstances &&
      !xConfirm("Attempt to create more than the max number of concurrent instances.\n"
                "Do you still want to create the instance : ")) {
    xPrint("No process created\n");
    return;
  }
  // The environment has a startup signal of its own; other processes are looked up by
  // xStartupSignalOf. Without a startup signal there is nothing to carry the actual parameters, so
  // nothing can be created.
  xSignalNode *startup = process == &xEnvProcessNode ? &xEnvStartupSignalNode : xStartupSignalOf(process);
  if (!startup) {
    xPrint("No process created\n");
    return;
  }
  xSignalInstance *signal = xAskSignalParameters(startup, xNullPId, xNullPId);
  if (!signal) return;
  // The parent reaches the new instance as the sender of its startup signal. Without a parent the
  // sender stays the null pid given at allocation.
  if (parent) signal->sender = parent->Self;
  // Remembered to find out whether the creation worked: a new instance becomes the head of the
  // active list, so an unchanged head afterwards means that none was made.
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

// State 0 outside a transition means that the service's start transition has not begun yet.
bool anyServiceInStart(xProcessInstance *instance) {
  for (xServiceInstance *s = instance->Services; s; s = s->next)
    if (s->state == 0 && !s->InTransition) return true;
  return false;
}

// Stops a whole process or one of its services. The checks come first and change nothing: an
// executing unit, one inside a procedure, or a process with a service still in its start state is
// refused before a signal is released or anything is printed as stopped.
void cmdStop(const char *, xCommandNode *) {
  xProcessInstance *instance = xAskProcessInstance("Process name : ", nullptr);
  if (!instance) {
    xPrint("No process\n");
    return;
  }
  xServiceInstance *service = nullptr;
  if (instance->Services) {
    bool whole = false;
    if (!askServiceOf(instance, &service, &whole)) return;
    if (!whole && !service) {
      xPrint("Service is stopped\n");
      return;
    }
    if (anyServiceInStart(instance)) {
      xPrint("Cannot stop a service if any service in the process is in start state\n");
      return;
    }
    if (!service) {
      // Stopping the process stops its services one after another, so a single executing service
      // is enough to refuse the whole command.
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
  // Taken before the stop, together with the pid, because the instance must not be relied on
  // afterwards.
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
  // Printed before the stop, while the service record that supplies the name is still there.
  if (service) xPrintf("Service %s in process ", service->service->name);
  xPrintf("%s stopped\n", pidText(pid).c_str());
  if (service) {
    // xStopInstance ends the active service of an instance that has services, so the chosen one is
    // made active first.
    instance->ActiveSrv = service;
    xStopInstance(instance);
  } else if (instance->Services) {
    std::int32_t count = 0;
    // The number of services is fixed beforehand so that the loop is bounded: three services give
    // at most three passes. In the loop condition xPIdIsCurrent comes before the read of
    // instance->Services, since stopping the last service ends the instance.
    for (xServiceInstance *s = instance->Services; s; s = s->next) ++count;
    for (std::int32_t i = 0; i < count && xPIdIsCurrent(pid) && instance->Services; ++i) {
      instance->ActiveSrv = instance->Services;
      xStopInstance(instance);
    }
  } else {
    xStopInstance(instance);
  }
  // The scope may still point to what was just stopped, so a new default is chosen and shown
  // before another command can use it.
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
  // The innermost active procedure decides which states are possible, then the service, then the
  // process. The owner and current state number below follow the same order, so the three always
  // describe the same unit.
  xProcedureInstance *innermost = service ? service->activeProcedure : instance->activeProcedure;
  xEntityNode *owner = innermost ? static_cast<xEntityNode *>(innermost->procedure)
                       : service ? static_cast<xEntityNode *>(service->service)
                                 : instance->process;
  const std::int32_t current = innermost ? innermost->state : service ? service->state : instance->State;
  bool useDefault = false;
  xEntityNode *node = xAskEntity("State name : ", xMaskOf(xEntityKind::State), owner, true, nullptr, &useDefault);
  xStateNode *state = nullptr;
  if (useDefault) {
    xSkipToken({xxEoln});
    // The default answer means the state the unit is already in, so the command then enters the
    // current state again.
    state = xStateNodeOf(owner, current);
  } else if (node) {
    state = static_cast<xStateNode *>(node);
  } else {
    return;
  }
  // Accepts a state of the unit itself or of the next unit in its type chain, that is, one
  // inherited from directly above. A state number from an unrelated unit would mean something else
  // in this one.
  if (!state || (state->parent != owner && state->parent != xTypeChainNext(owner))) {
    xPrint("Only states in active procedure/process may be used\n");
    return;
  }
  // A continuous signal selected for the old state has no use in another state, so it is unlinked
  // and released. An ordinary selected signal is only deselected below and stays in the input
  // port, where the new state can consider it again.
  if (instance->SignalEntry && instance->SignalEntry->signal == &xContSignalNode) {
    xSignalUnlink(instance->SignalEntry);
    xReleaseSignal(&instance->SignalEntry);
  }
  instance->SignalEntry = nullptr;
  {
    Quiet quiet;
    // xNextstate works on the active service, so for another service only the state number is
    // stored, in its innermost procedure if it has one. The active service and a process without
    // services go through the kernel.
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
  // Makes a timer signal for the current scope, with the instance as both sender and receiver.
  // Timers are searched in the scope's service, or in the process when no service is selected. The
  // caller owns the result; null means there is nothing to release.
  if (!haveScope()) return nullptr;
  xProcessInstance *instance = xCurrentScope.instance;
  xEntityNode *unit = xCurrentScope.service ? static_cast<xEntityNode *>(xCurrentScope.service->service)
                                            : instance->process;
  xEntityNode *node = xAskEntity("Timer name : ", xMaskOf(xEntityKind::Timer), unit, false, nullptr);
  if (!node) return nullptr;
  return xAskSignalParameters(static_cast<xSignalNode *>(node), instance->Self, instance->Self);
}

void cmdSetTimer(const char *, xCommandNode *) {
  xSignalInstance *timer = askTimer();
  if (!timer) return;
  xTime time{};
  if (!xAskTime("Time : ", &time)) {
    // The time is asked after the parameters, so a failed answer comes when the timer already
    // exists and still belongs to this command.
    xReleaseSignal(&timer);
    return;
  }
  // The name is copied while the timer is still at hand, because xSetTimer takes the timer over.
  const std::string name = timer->signal->name;
  {
    Quiet quiet;
    xSetTimer(time, timer);
  }
  xPrintf("Set action performed for timer %s\n", name.c_str());
}

// The timer is asked for with its parameters, so the kernel receives both the name and the values
// of the timer to reset. The report follows whether or not such a timer was running.
void cmdResetTimer(const char *, xCommandNode *) {
  xSignalInstance *timer = askTimer();
  if (!timer) return;
  const std::string name = timer->signal->name;
  {
    Quiet quiet;
    xResetTimer(timer);
  }
  xPrintf("Reset action performed for timer %s\n", name.c_str());
}

// ---------------------------------------------------------------------------
// Input port and ready queue
// ---------------------------------------------------------------------------

bool isStartup(const xSignalInstance *s) { return s->signal && s->signal->kind == xEntityKind::StartupSignal; }

void cmdRemoveSignalInstance(const char *, xCommandNode *) {
  if (!haveScope()) return;
  xProcessInstance *instance = xCurrentScope.instance;
  const std::int32_t count = xInputPortCount(instance);
  if (count == 0) {
    xPrint("The input port is empty\n");
    return;
  }
  // The entry number is 1-based; a result below 1 means that no entry was chosen, and the port
  // stays untouched.
  const std::int32_t entry = xAskEntry("Input port entry : ", count);
  if (entry < 1) return;
  xSignalInstance *head = &instance->InputPort;
  xSignalInstance *chosen = nullptr;
  std::int32_t n = 0;
  // Startup signals are passed over without being counted. With a port of startup, A, B, entry 2
  // is therefore B.
  for (xSignalInstance *s = head->next; s != head; s = s->next)
    if (!isStartup(s) && ++n == entry) {
      chosen = s;
      break;
    }
  if (!chosen) return;
  xSignalUnlink(chosen);
  // If the removed signal was the one selected for the next transition, the instance must forget
  // it and enter its current state again, so that the kernel can select from what is left in the
  // port.
  if (instance->SignalEntry == chosen) {
    instance->SignalEntry = nullptr;
    Quiet quiet;
    xNextstate(instance, xCurrentStateNumber(instance));
  }
  // The name is read from the signal, so the report has to precede the release.
  xPrintf("Signal %s removed\n", chosen->signal->name);
  xReleaseSignal(&chosen);
}

// Moves entry `from` of a circular list to position `to` (1-based): after
// the entry at `to` when moving backwards, before it when moving forwards.
template <typename T>
void moveEntry(T *head, std::int32_t from, std::int32_t to) {
  T *moving = nullptr, *target = nullptr;
  std::int32_t n = 0;
  for (T *e = head->next; e != head; e = e->next) {
    ++n;
    if (n == from) moving = e;
    if (n == to) target = e;
  }
  if (!moving || !target) return;
  // Takes the entry out by joining its neighbours. As the list is circular with a head, the first
  // and last entries need no special case.
  moving->prev->next = moving->next;
  moving->next->prev = moving->prev;
  // The entry ends up at position `to` in both directions. From A B C D, moving 1 to 3 puts A
  // after C and gives B C A D; moving 4 to 2 puts D before B and gives A D B C.
  if (from < to) {
    moving->prev = target;
    moving->next = target->next;
  } else {
    moving->next = target;
    moving->prev = target->prev;
  }
  moving->prev->next = moving;
  moving->next->prev = moving;
}

// The texts in which the two Rearrange commands differ.
struct RearrangeTexts {
  const char *empty, *single, *entryPrompt, *newEntryPrompt;
};
constexpr RearrangeTexts kInputPortTexts{"The input port is empty\n", "Only one entry in the input port\n",
                                         "Input port entry : ", "New input port entry : "};
constexpr RearrangeTexts kReadyQueueTexts{"The ready queue is empty\n", "Only one entry in the ready queue\n",
                                          "Event queue entry : ", "New event queue entry : "};

// The body of both Rearrange commands: asks for an entry of the queue of
// `count` entries and its new place, and moves it; true when it moved.
template <typename T>
bool rearrange(T *head, std::int32_t count, const RearrangeTexts &texts) {
  if (count == 0) {
    xPrint(texts.empty);
    return false;
  }
  if (count == 1) {
    xPrint(texts.single);
    return false;
  }
  const std::int32_t from = xAskEntry(texts.entryPrompt, count);
  // A number below 1 means that the question was not answered with an entry. Nothing has been
  // moved yet, so both questions can be left without undoing anything.
  if (from < 1) return false;
  const std::int32_t to = xAskEntry(texts.newEntryPrompt, count);
  if (to < 1) return false;
  if (from == to) {
    xPrint("Entries equal. No rearrangement\n");
    return false;
  }
  moveEntry(head, from, to);
  return true;
}

void cmdRearrangeInputPort(const char *, xCommandNode *) {
  if (!haveScope()) return;
  xSignalInstance *head = &xCurrentScope.instance->InputPort;
  if (rearrange(head, xPortLength(head), kInputPortTexts)) xPrint("Rearranged!\n");
}

void cmdRearrangeReadyQueue(const char *, xCommandNode *) {
  xProcessInstance *head = &xSysD.readyQueue;
  std::int32_t count = 0;
  for (xProcessInstance *p = head->next; p != head; p = p->next) ++count;
  if (!rearrange(head, count, kReadyQueueTexts)) return;
  // Another instance may now be first in the ready queue, so the next symbol has to be computed
  // again, and the scope is then set to its default for the new order.
  xHooks.computeNextSymbol();
  xPrint("Rearranged!\n");
  xSetDefaultScope();
  xShowScope(false);
}

// ---------------------------------------------------------------------------
// Outputs
// ---------------------------------------------------------------------------

void cmdOutputTo(const char *, xCommandNode *) {
  // The signal is asked first, restricted to those that may pass from the environment, so the
  // failures further down have to release it.
  xSignalInstance *signal = xAskSignal(&xEnvProcessNode);
  if (!signal) return;
  xProcessInstance *receiver = xAskProcessInstance("To Process : ", nullptr);
  if (!receiver) {
    xReleaseSignal(&signal);
    return;
  }
  // The environment may be the receiver too: a path from the environment
  // to itself exists at once.
  xEntityNode *path[xMaxPathLength + 1];
  std::int32_t length = 0;
  // No via list is given, so a path over any channels will do. A result of 0 or less means that
  // the environment cannot reach the receiver's process with this signal.
  if (xCheckPath(signal->signal, &xEnvProcessNode, receiver->process, nullptr, path, &length) <= 0) {
    xPrint("No path to receiver\n");
    xReleaseSignal(&signal);
    return;
  }
  signal->receiver = receiver->Self;
  signal->sender = xEnvPId;
  sendAndReport(signal, nullptr, false);
}

// Sends between arbitrary processes without asking for a path; the only check is that the
// receiver's signal set contains the signal. That check is dropped during a restore. The sender
// may be an instance or, when the user says so, none at all.
void cmdOutputInternal(const char *, xCommandNode *) {
  xSignalInstance *signal = xAskSignal(nullptr);
  if (!signal) return;
  xProcessInstance *receiver = xAskProcessInstance("To Process : ", nullptr);
  if (!receiver) {
    xReleaseSignal(&signal);
    return;
  }
  // The environment has no signal set: it accepts every signal.
  if (!xRestoreInProgress && receiver->process != &xEnvProcessNode &&
      !xSignalSetContains(receiver->process->signalSet, signal->signal)) {
    xPrintf("Signal %s", signal->signal->name);
    xPrintf(" is not in valid input signal set of process %s\n", receiver->process->name);
    xReleaseSignal(&signal);
    return;
  }
  // As in Create, this tells a deliberate answer of no sender from a failed one; only the failure
  // abandons the signal.
  bool noSender = false;
  xProcessInstance *sender = xAskProcessInstance("From Process : ", nullptr, nullptr, &noSender);
  if (!sender && !noSender) {
    xReleaseSignal(&signal);
    return;
  }
  signal->receiver = receiver->Self;
  signal->sender = sender ? sender->Self : xNullPId;
  sendAndReport(signal, nullptr, true);
}

// A channel or signal route connected to the environment, by name; the
// two directions of a path count as one.  `isDefault` for "-" or an empty
// answer.
xPathNode *askEnvPath(bool *isDefault) {
  *isDefault = false;
  bool chosenDefault = false;
  char token[xTokenSize];
  std::int32_t kind = xGetToken(token);
  if (kind == xxEoln) {
    // An internal string has no user behind it to prompt, so a missing name ends the search with
    // null and isDefault still false, which the caller treats as a failure.
    if (xParsingInternalString()) return nullptr;
    if (!inInclude()) xPrint("Channel name : ");
    kind = xGetToken(token);
  }
  std::vector<xPathNode *> paths;
  // Walks the whole symbol tree with an explicit stack and collects the channels and routes the
  // environment restriction admits. A path already listed, or listed as its reverse, is left out,
  // so one name is not offered twice or mistaken for an ambiguity.
  std::vector<xEntityNode *> stack{&xSymbolTableRoot};
  while (!stack.empty()) {
    xEntityNode *n = stack.back();
    stack.pop_back();
    for (xEntityNode *c = n->firstChild; c; c = c->nextSibling) {
      stack.push_back(c);
      if ((c->kind == xEntityKind::Channel || c->kind == xEntityKind::Signalroute) &&
          xPassesRestriction(&xEnvProcessNode, c)) {
        auto *p = static_cast<xPathNode *>(c);
        bool seen = false;
        for (xPathNode *q : paths) seen = seen || q == p || q == p->reverse;
        if (!seen) paths.push_back(p);
      }
    }
  }
  for (;;) {
    if (kind == xxEoln || kind == xxMinus || kind == xxRCurlyBracket) {
      chosenDefault = true;
      // A "-" is used up by the answer, but an end of line or closing bracket belongs to what
      // follows and is put back.
      if (kind != xxMinus) xUngetToken(kind, token);
      *isDefault = chosenDefault;
      return nullptr;
    }
    if (kind != xxQuestionMark) break;
    // A question mark lists the possible names on one line, drops the rest of the input line and
    // reads a new answer, which goes through the same tests again.
    for (xPathNode *p : paths) xPrintf("%s ", p->name);
    xPrint(": ");
    xSkipLine();
    kind = xGetToken(token);
  }
  if (kind != xxId) {
    xPrint("No name found\n");
    return nullptr;
  }
  // An exact match wins over abbreviations, whatever the order of the paths. An abbreviation
  // counts only if it fits a single path: one that fits both C1 and C2 is ambiguous, while typing
  // C1 in full is accepted even if it also abbreviates C10.
  xPathNode *exact = nullptr, *abbrev = nullptr;
  bool abbrevTwice = false;
  for (xPathNode *p : paths) {
    const xNameMatchResult m = xNameMatch(token, p->name);
    if (m == xExactMatch && !exact) exact = p;
    else if (m == xAbbreviationMatch) {
      if (abbrev) abbrevTwice = true;
      abbrev = p;
    }
  }
  if (exact) return exact;
  if (abbrev && !abbrevTwice) return abbrev;
  xPrintf(abbrevTwice ? "Name was ambiguous: %s\n" : "Name was not found: %s\n", token);
  return nullptr;
}

void cmdOutputVia(const char *, xCommandNode *) {
  xSignalInstance *signal = xAskSignal(&xEnvProcessNode);
  if (!signal) return;
  bool noPath = false;
  xPathNode *path = askEnvPath(&noPath);
  if (!path && !noPath) {
    xReleaseSignal(&signal);
    return;
  }
  if (noPath) {
    xSkipToken({xxEoln});
  }
  // The via list ends with a null. When no path was named, null is passed in place of the list, so
  // the receiver search is not limited to a channel.
  xEntityNode *via[2] = {path, nullptr};
  xEntityNode *route[xMaxPathLength + 1];
  std::int32_t length = 0, found = 0;
  const xPId receiver = xFindReceiver(signal->signal, xEnvPId, path ? via : nullptr, &found, route, &length);
  // Both results are tested: a path has to be found, and there has to be a live instance at its
  // end.
  if (found <= 0 || xIsNullPId(receiver)) {
    xPrint("No possible receiver\n");
    xReleaseSignal(&signal);
    return;
  }
  // The kernel chose the most recently created instance of the process the
  // path leads to; say so when it had more than one to choose from.
  xProcessInstance *chosen = xPIdInstance(receiver);
  std::int32_t candidates = 0;
  for (xProcessInstance *p = chosen ? chosen->process->activeList : nullptr; p; p = p->nextInProcess) ++candidates;
  if (candidates > 1) xPrint("Several receivers are found - choosing one\n");
  signal->receiver = receiver;
  signal->sender = xEnvPId;
  sendAndReport(signal, path ? via : nullptr, true);
}

void cmdOutputNone(const char *, xCommandNode *) {
  xProcessInstance *instance = xAskProcessInstance("Process name : ", nullptr);
  if (!instance) return;
  // The starting point for an instance without services: the innermost procedure if there is one,
  // otherwise the process. With services these two values are replaced by those of the chosen
  // service.
  xEntityNode *unit = instance->activeProcedure ? static_cast<xEntityNode *>(instance->activeProcedure->procedure)
                                                : instance->process;
  std::int32_t state = instance->activeProcedure ? instance->activeProcedure->state : instance->State;
  if (instance->Services) {
    xServiceInstance *service = nullptr;
    bool whole = false;
    if (!askServiceOf(instance, &service, &whole)) return;
    if (!service) {
      // Without a single service the command ends: a named but stopped one is reported, while the
      // default answer, meaning the whole process, ends without a message.
      if (!whole) xPrint("Service is stopped\n");
      return;
    }
    instance->ActiveSrv = service;
    unit = service->activeProcedure ? static_cast<xEntityNode *>(service->activeProcedure->procedure)
                                    : service->service;
    state = service->activeProcedure ? service->activeProcedure->state : service->state;
  }
  bool spontaneous = false;
  // A spontaneous transition may also be inherited, so the states above are searched until one has
  // the flag. A state number of 0 or less gives no node and leaves the result false.
  for (xStateNode *q = state > 0 ? xStateNodeOf(unit, state) : nullptr; q && !spontaneous; q = q->superState)
    spontaneous = (q->stateFlags & xStateHasSpontaneous) != 0;
  // A restore puts back a "none" signal before the instance has its state.
  if (!spontaneous && !xRestoreInProgress) {
    xPrint("No spontaneous transition in current state\n");
    return;
  }
  // A "none" signal has no outside sender; the instance is entered as both receiver and sender.
  xSignalInstance *signal = xAllocSignal(&xNoneSignalNode, instance->Self, instance->Self);
  {
    Quiet quiet;
    FlagScope flag(xMonKernel.sentByMonitor);
    xOutput(signal, nullptr);
  }
  xPrintf("Signal 'none' sent to %s\n", instance->process->name);
  // The scope moves only if the signal was kept in the port. The address is merely compared, since
  // the record may already have been released.
  if (inPort(instance, signal)) xFocusScope(instance);
}

// A signal together with one instance that would accept it from the environment now. The same
// signal appears once for each such instance.
struct Candidate {
  xSignalNode *signal;
  xProcessInstance *receiver;
};

std::vector<Candidate> envCandidates() {
  std::vector<Candidate> list;
  std::vector<xEntityNode *> stack{&xSymbolTableRoot};
  std::vector<xProcessNode *> processes;
  while (!stack.empty()) {
    xEntityNode *n = stack.back();
    stack.pop_back();
    for (xEntityNode *c = n->firstChild; c; c = c->nextSibling) {
      // Inserting at the front makes the processes come out in the reverse of the order in which
      // the walk meets them. The environment is left out because it is the sender here.
      if (c->kind == xEntityKind::Process && c != &xEnvProcessNode)
        processes.insert(processes.begin(), static_cast<xProcessNode *>(c));
      stack.push_back(c);
    }
  }
  for (xProcessNode *process : processes)
    for (xProcessInstance *inst = process->activeList; inst; inst = inst->nextInProcess) {
      // An instance with a signal already selected is about to run a transition, so its current
      // state says nothing about the next input. Instances with services are skipped because
      // inputActionOf does not examine services.
      if (inst->SignalEntry || inst->Services) continue;
      for (xSignalNode **s = process->signalSet; s && *s; ++s) {
        const std::int32_t action = inputActionOf(*s, inst);
        // Only signals that would start a transition now are offered; saved and discarded ones are
        // not.
        if (action != xInput && action != xPrioInput) continue;
        xEntityNode *path[xMaxPathLength + 1];
        std::int32_t length = 0;
        if (xCheckPath(*s, &xEnvProcessNode, process, nullptr, path, &length) > 0) list.push_back({*s, inst});
      }
    }
  return list;
}

// Offers the signals the environment can usefully send at this moment and leaves the sending to
// Output-To. The list is a help, not a filter: the typed name is not compared with the candidates.
void cmdOutputFromEnv(const char *typed, xCommandNode *node) {
  const std::vector<Candidate> candidates = envCandidates();
  if (candidates.empty()) {
    xPrint("No signals to send\n");
    return;
  }
  char token[xTokenSize];
  std::int32_t kind = xGetToken(token);
  if (kind == xxEoln) {
    if (!inInclude()) xPrint("Choose signal : ");
    kind = xGetToken(token);
  }
  for (;;) {
    // Without a choice the candidates are listed one to a line and nothing is sent. The end of
    // line goes back so that the command still ends where the line does.
    if (kind == xxEoln || kind == xxMinus || kind == xxEoF) {
      for (const Candidate &c : candidates)
        xPrintf("%s%s  %s%c", c.signal->name, parametersOf(c.signal).empty() ? "" : "()",
                pidText(c.receiver->Self).c_str(), '\n');
      if (kind == xxEoln) xUngetToken(kind, token);
      return;
    }
    if (kind == xxLBracket) return;
    if (kind != xxQuestionMark) break;
    for (const Candidate &c : candidates)
      xPrintf("%s%s %s ", c.signal->name, parametersOf(c.signal).empty() ? "" : "()",
              pidText(c.receiver->Self).c_str());
    xPrint(": ");
    xSkipLine();
    kind = xGetToken(token);
  }
  // The first token of the answer is returned to the input, and cmdOutputTo reads signal,
  // parameters and receiver as if its own command had been typed.
  xUngetToken(kind, token);
  cmdOutputTo(typed, node);
}

// ---------------------------------------------------------------------------
// The reader's input: the monitor's lexer and prompts
// ---------------------------------------------------------------------------

bool includeOpen() { return xIncludeDepth() > 0; }
// Turns the kernel's integer flag into the bool function the reader's table expects.
bool restoring() { return xRestoreInProgress != 0; }

// Filled by position, so the order here has to follow the order of the members in xReaderInput.
const xReaderInput kReaderInput{xGetToken,      xUngetToken,     xAsk,      xAskPId, xSkipLine,
                                includeOpen,    xParsingInternalString, restoring, nullptr};

}  // namespace

// ---------------------------------------------------------------------------

xSignalInstance *xAskSignalParameters(xSignalNode *node, xPId receiver, xPId sender) {
  // The signal exists before its parameters are read, because the values are stored straight into
  // its record. On success it passes to the caller; on an illegal value it is released here and
  // null is returned.
  xSignalInstance *signal = xAllocSignal(node, receiver, sender);
  char token[xTokenSize];
  std::int32_t kind = xGetToken(token);
  // The opening bracket is optional, and another token is put back as the start of the first
  // value. A closing bracket is likewise skipped at the end only if it is there.
  const bool bracket = kind == xxLPar;
  if (!bracket) xUngetToken(kind, token);

  if (node->kind == xEntityKind::StartupSignal) {
    if (bracket) {
      kind = xGetToken(token);
      // Empty brackets leave the startup parameters as the allocation made them.
      if (kind == xxRPar) return signal;
      xUngetToken(kind, token);
    }
    const std::vector<xVariableNode *> slots = parametersOf(node);
    // The startup signal's parameters and the process's formal parameters correspond by position.
    // The formal's name is used in prompts and messages, and the slot's own name serves when there
    // are fewer formals than slots.
    const std::vector<xVariableNode *> formals = formalParametersOf(node->parent && xIsProcessKind(node->parent)
                                                                        ? node->parent
                                                                        : nullptr);
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const xVariableNode *slot = slots[i];
      const char *name = i < formals.size() ? formals[i]->name : slot->name;
      // A prompt is needed only when the typed line is used up and a user is there to answer;
      // values already on the line, in an include file or in an internal string are read silently.
      if (xAtEndOfLine() && !inInclude() && !xParsingInternalString())
        xPrintf(" Parameter %s (%s) : ", name, xVariableSortName(slot));
      if (!xReadValue(paramAddress(signal, slot), slot->typeDescriptor)) {
        xPrintf("Error in parameter %s\n", name);
        xReleaseSignal(&signal);
        return nullptr;
      }
    }
  } else {
    // Set once a closing bracket is met early, so the remaining parameters get defaults without
    // further questions. For S(5) with three parameters, the first is 5, the second meets the
    // bracket and takes its default, and the third takes its default through this flag.
    bool rest = false;
    std::size_t i = 0;
    for (const xVariableNode *param = nextParameter(node->firstChild); param;
         param = nextParameter(param->nextSibling), ++i) {
      void *address = paramAddress(signal, param);
      const xTypeDescriptor *type = param->typeDescriptor;
      xValueFree(address, type);
      if (rest) {
        setDefault(address, type);
        continue;
      }
      // Skips the comma that ends the previous parameter, so that a comma read after this point
      // stands for an omitted value. In (1,,3) the second parameter skips the first comma, then
      // reads the second one and gets its default; the third reads 3.
      xSkipToken({xxComma});
      ParameterPrompt prompt(param, i + 1);
      kind = xAskMade(ParameterPrompt::make, &prompt, token);
      bool taken = false;
      std::int32_t read = 0;
      if (kind == xx2QuestionMark) {
        // A zeroed buffer stands for the default value, whose text is shown before the value is
        // asked for again. Elements of max_align_t give it suitable alignment, and the added 1
        // rounds the size up: with 16-byte elements, 20 bytes give 1 + 20 / 16 = 2 elements.
        std::vector<std::max_align_t> zero(1 + (type && type->valueSize > 0 ? type->valueSize : 1) /
                                                   static_cast<std::int32_t>(sizeof(std::max_align_t)));
        xPrintf(" (%s) = %s : ", xVariableSortName(param), xValueAsText(zero.data(), type).c_str());
      } else if (kind == xxComma) {
        setDefault(address, type);
        continue;
      } else if (kind == xxMinus) {
        char word[xTokenSize];
        // A minus sign is either the default answer or the sign of a number. In -5 the next word
        // begins with a digit, so the minus goes back and the value is read whole; a minus on its
        // own gives the default.
        xPeekWord(word);
        if (!(word[0] >= '0' && word[0] <= '9')) {
          setDefault(address, type);
          continue;
        }
        xUngetToken(kind, token);
      } else if (kind == xxRPar) {
        // Put back so that the skip at the end of the function finds the bracket after the
        // remaining defaults are set.
        xUngetToken(kind, token);
        setDefault(address, type);
        rest = true;
        continue;
      } else if (kind == xxString && xReadCharstringToken(address, type, token, &read)) {
        // A text for a Charstring parameter is taken from the token at hand.
        taken = true;
      } else {
        // The token is the beginning of the value, so it is returned for xReadValue, which reads
        // the value from its first token.
        xUngetToken(kind, token);
      }
      if (!taken) read = xReadValue(address, type);
      if (!read) {
        xPrintf("Error in parameter %d\n", static_cast<int>(i + 1));
        xReleaseSignal(&signal);
        return nullptr;
      }
    }
  }
  xSkipToken({xxRPar});
  return signal;
}

xSignalInstance *xAskSignal(xEntityNode *restriction) {
  // Timers and remote procedure signals are accepted beside plain signals, since they too are
  // signal nodes with parameters and can be sent by hand.
  const xKindMask mask = xMaskOf(xEntityKind::Signal) | xMaskOf(xEntityKind::Timer) | xMaskOf(xEntityKind::RPCSignal);
  xEntityNode *node = xAskEntity("Signal name : ", mask, &xSymbolTableRoot, false, restriction);
  if (!node) return nullptr;
  return xAskSignalParameters(static_cast<xSignalNode *>(node), xNullPId, xNullPId);
}

void xFocusScope(xProcessInstance *instance) {
  // Only the instance that will run next may draw the scope to itself; for one further back in the
  // ready queue the scope stays.
  if (!instance || xSysD.readyQueue.next != instance) return;
  bool move = !xCurrentScope.instance;
  if (!move) {
    xTimerInstance *timer = xFirstTimer();
    // With a scope already set, it moves only if that scope belongs to the receiver of the first
    // timer and the timer is still in the future. A scope on another instance is taken as the
    // user's choice and kept.
    if (timer && !xTimeLE(timer->expiry, xSysD.Now) && xPIdInstance(timer->receiver) == xCurrentScope.instance) {
      xProcessInstance *owner = xCurrentScope.instance;
      xProcedureInstance *innermost =
          owner->ActiveSrv ? owner->ActiveSrv->activeProcedure : owner->activeProcedure;
      // The scope must also be at the innermost procedure, of the active service if there is one.
      // A user who has moved it to an outer level keeps that place.
      move = xCurrentScope.procedure == innermost;
    }
  }
  if (!move) return;
  // The three fields are set together, since a service or procedure left over from the previous
  // instance would not belong to this one.
  xCurrentScope.instance = instance;
  xCurrentScope.service = instance->ActiveSrv;
  xCurrentScope.procedure = instance->ActiveSrv ? instance->ActiveSrv->activeProcedure : instance->activeProcedure;
  xShowScope(false);
}

// The reader is given the address of the table, which is a constant at namespace level and so
// stays valid for the whole run.
void xInstallChangeCommands() {
  xSetReaderInput(&kReaderInput);
}

namespace {
// The change commands.
const xCommandRow kRows[] = {
    {"Assign-Value", xCmd::AssignValue, cmdAssignValue},
    {"Create", xCmd::Create, cmdCreate},
    {"Stop", xCmd::Stop, cmdStop},
    {"Nextstate", xCmd::Nextstate, cmdNextstate},
    {"Set-Timer", xCmd::SetTimer, cmdSetTimer},
    {"Reset-Timer", xCmd::ResetTimer, cmdResetTimer},
    {"Remove-Signal-Instance", xCmd::RemoveSignalInstance, cmdRemoveSignalInstance},
    {"Rearrange-Input-Port", xCmd::RearrangeInputPort, cmdRearrangeInputPort},
    {"Rearrange-Ready-Queue", xCmd::RearrangeReadyQueue, cmdRearrangeReadyQueue},
    {"Output-To", xCmd::OutputTo, cmdOutputTo},
    {"Output-Via", xCmd::OutputVia, cmdOutputVia},
    {"Output-None", xCmd::OutputNone, cmdOutputNone},
    {"Output-Internal", xCmd::OutputInternal, cmdOutputInternal},
    {"Output-From-Env", xCmd::OutputFromEnv, cmdOutputFromEnv},
};
}  // namespace

// The rows have static storage, so the returned view of them remains valid for the caller.
xCommandRows xChangeCommands() { return kRows; }
