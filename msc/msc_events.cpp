// The events of the simulation as MSC statements: the entries that the
// running log installs in the kernel's hook table.  Each entry composes
// one statement (or none, when the levels say the event is not drawn).
#include <cstring>

#include "kernel/hooks.h"
#include "kernel/procedure.h"
#include "kernel/schedule.h"
#include "kernel/system.h"
#include "monitor/console.h"
#include "msc/msc_log.h"
#include "msc/msc_statements.h"
#include "msc/msc_text.h"
#include "predefined/predefined.h"

namespace msclog {
namespace {

bool isTimer(const xSignalInstance *s) { return s->signal->kind == xEntityKind::Timer; }

xProcessInstance *ownerOf(const xSignalInstance *timer) { return xPIdInstance(timer->receiver); }

bool outsideProgram(xPId pid) {
  xProcessInstance *inst = xPIdInstance(pid);
  return !inst || inst->process == &xEnvProcessNode;
}

// Was the signal or timer numbered by this log?  Else the monitor is told
// that it cannot be drawn.
bool numberedInLog(const xSignalInstance *s, const char *message) {
  if (s->mscNumber > xMscLog.eventCounterAtStart) return true;
  xPrintf(message, s->signal->name);
  return false;
}
constexpr const char *kSentBefore = "\nSignal %s is sent before MSC trace started,\n  not displayed in MSCE.\n";
constexpr const char *kSetBefore = "\nTimer %s is set before MSC trace started,\n  not displayed in MSCE.\n";

void number(xSignalInstance *s) { s->mscNumber = ++xMscLog.eventCounter; }

// "<name> : <what> <signal>,<n>"
void beginSignalEvent(xPId who, Side side, const xSignalInstance *s, const char *what) {
  putName(who, side, s);
  put(what);
  putSignal(s);
}

// An action shows a value only when its text is shorter than 51
// characters.  An array of 17 or more elements is written with at least
// 17 elements, 16 separators and its brackets (more than 51 characters in
// either notation), so it need not be written to know that.
constexpr std::int32_t kLongestActionValue = 50;
bool surelyTooLong(const xTypeDescriptor *type) {
  if (type->sortClass != scArray && type->sortClass != scCarray) return false;
  return static_cast<const xArrayDescriptor *>(type)->length >= 17;
}

// A text written by the value writer, for an action: quotes doubled; a
// text of 51 or more characters is replaced by `tooLong`.
void putActionValue(const void *value, const xTypeDescriptor *type, const char *tooLong) {
  static xTextBuffer *text = xtbNew(100);
  xtbClear(text);
  if (type && !surelyTooLong(type)) xWriteValue(text, value, type);
  if (!type || surelyTooLong(type) || xtbLength(text) > kLongestActionValue) {
    put(tooLong);
    return;
  }
  xMscAppendDoubled(line(), xtbText(text), static_cast<std::size_t>(xtbLength(text)));
}

void endComment(bool withReference, bool previous = false) {
  putTime();
  if (withReference) putReference(previous);
  put(" */\n");
  emit();
}

// The kernel's carriers and startup signals are never drawn.
bool pseudoSignal(const xSignalNode *node) {
  return node == &xContSignalNode || node == &xNoneSignalNode || node->kind == xEntityKind::StartupSignal;
}

// --- hook entries ---

void onCreate(xProcessInstance *creator, xPId created) {
  xProcessInstance *child = xPIdInstance(created);
  if (!child) return;
  instanceHead(child);
  if (!creator || level(creator) <= 0) return;
  putInstanceName(creator);
  put(" : create ");
  putName(created);
  // The startup signal with the actual parameters: the selected signal or
  // the first startup signal in the port.
  xSignalInstance *startup = child->SignalEntry;
  if (!startup || startup->signal->kind != xEntityKind::StartupSignal) {
    startup = nullptr;
    for (xSignalInstance *s = child->InputPort.next; s != &child->InputPort; s = s->next)
      if (s->signal->kind == xEntityKind::StartupSignal) {
        startup = s;
        break;
      }
  }
  if (startup) {
    bool first = true;
    for (const xEntityNode *c = startup->signal->firstChild; c; c = c->nextSibling) {
      if (c->kind != xEntityKind::SignalParameter) continue;
      put(first ? " (" : ", ");
      first = false;
      auto *v = static_cast<const xVariableNode *>(c);
      xWriteValue(line(), reinterpret_cast<const char *>(startup) + v->offset, v->typeDescriptor);
    }
    if (!first) put(")");
  }
  put("; /*");
  endComment(true);
}

void onCreateFailed(xProcessInstance *creator, xProcessNode *process) {
  if (!creator || !drawnItself(creator) || processLevel(process) <= 0) return;
  putInstanceName(creator);
  put(" : action 'Create ");
  put(process->name);
  put(" failed'; /*");
  endComment(true);
}

void onOutput(xSignalInstance *s, std::int32_t result, xEntityNode **path, std::int32_t pathLength) {
  if (xIsNullPId(s->sender) || s->mscNumber != 0) return;
  xProcessInstance *r = xPIdInstance(s->receiver);
  const bool missing = result <= 0 || xIsNullPId(s->receiver) || (s->receiver.node == -1 && !s->receiver.record);
  const bool stopped = !missing && s->receiver.node == xGlobalNodeNumber() && (!r || !xEqPId(r->Self, s->receiver));
  if (missing || stopped) {
    if (level(s->sender) <= 0) return;
    number(s);
    beginSignalEvent(s->sender, Side::None, s, " : out ");
    put(" ");
    putParameters(s);
    put(" to ");
    putName(s->sender);
    put("; /* #QDRSTATUS(LOST)");
    putTime();
    putReference();
    put(" */");
    emit();
    return;
  }
  if (!shown(s->sender, s->receiver)) return;
  const std::int32_t a = level(s->sender), b = level(s->receiver);
  if (((a == 2 && b <= 0) || (a <= 0 && b == 2)) && xMscLog.voidInstance == 0) {
    xMscLog.voidInstance = ++xMscLog.instanceCounter;
    put("Void_");
    putInt(xMscLog.voidInstance);
    put(" : instancehead;");
    emit();
  }
  number(s);
  rememberRoute(s, path, pathLength);
  beginSignalEvent(s->sender, Side::Sender, s, " : out ");
  put(" ");
  putParameters(s);
  put(" to ");
  putName(s->receiver, Side::Receiver, s);
  put("; /*");
  putTime();
  if (!outsideProgram(s->sender)) putReference();
  put(" */\n");
  emit();

  // Input by the environment (or another program) right away.
  if (!outsideProgram(s->receiver) && s->receiver.node == xGlobalNodeNumber()) return;
  if (isTimer(s)) {
    beginSignalEvent(s->receiver, Side::Receiver, s, " : timeout ");
    put("; /*");
    putTimerParameters(s);
    put(" */\n");
  } else {
    beginSignalEvent(s->receiver, Side::Receiver, s, " : in ");
    putParameters(s);
    put(" from ");
    putName(s->sender, Side::Sender, s);
    put("; /*");
    putTime();
    put(" */\n");
  }
  emit();
  forgetRoute(s);
}

// A signal discarded by its receiver: at once on arrival, by the state
// scan, or an expired timer that its owner discards.
void onDiscard(xSignalInstance *s, xProcessInstance *receiver) {
  if (!receiver || pseudoSignal(s->signal) || !shown(s->sender, receiver->Self)) return;
  if (isTimer(s)) {
    if (!drawnItself(receiver) || !numberedInLog(s, kSetBefore)) return;
    beginSignalEvent(receiver->Self, Side::None, s, " : timeout ");
    put("; /* #QDRSTATUS(LOST)");
    putTimerParameters(s);
    putTime();
    put(" */\n");
    emit();
    return;
  }
  if (s->mscNumber <= xMscLog.eventCounterAtStart) return;  // its output was not drawn
  beginSignalEvent(receiver->Self, Side::Receiver, s, " : in ");
  putParameters(s);
  put(" from ");
  putName(s->sender, Side::Sender, s);
  put("; /* #QDRSTATUS(LOST) */\n");
  emit();
  forgetRoute(s);
}

// The event of a signal or timer that leaves the receiver's port: a
// timeout with the timer's parameters, or an input with the parameters and
// the sender; then the statement's end and the opening of its comment.
void beginTakenSignal(xPId receiver, xSignalInstance *s, xPId sender, const char *commentStart) {
  if (isTimer(s)) {
    beginSignalEvent(receiver, Side::None, s, " : timeout ");
    put(commentStart);
    putTimerParameters(s);
  } else {
    beginSignalEvent(receiver, Side::Receiver, s, " : in ");
    putParameters(s);
    put(" from ");
    putName(sender, Side::Sender, s);
    put(commentStart);
  }
}

void onLostAtStop(xSignalInstance *s, xProcessInstance *receiver) {
  if (receiver->process == &xEnvProcessNode || pseudoSignal(s->signal)) return;
  if (!shown(s->sender, receiver->Self)) return;
  if (!numberedInLog(s, isTimer(s) ? kSetBefore : kSentBefore)) return;
  // A sender whose instance has since been reused is drawn as the receiver
  // itself.
  xProcessInstance *sender = xPIdInstance(s->sender);
  const bool reused = sender && sender->process != &xEnvProcessNode && !xEqPId(sender->Self, s->sender);
  beginTakenSignal(receiver->Self, s, reused ? receiver->Self : s->sender, "; /* #QDRSTATUS(LOST)");
  putTime();
  put(" */\n");
  emit();
  forgetRoute(s);
}

// Transition start with a consumed signal or timer.
void onInput(xProcessInstance *instance, xSignalInstance *s) {
  if (!s || pseudoSignal(s->signal)) return;
  // The start transition of a called procedure consumes nothing.
  if (xProcedureInstance *p = xInnermostProcedure(instance); p && p->state == 0) return;
  if (!shown(s->sender, instance->Self)) return;
  if (!numberedInLog(s, kSentBefore)) return;
  beginTakenSignal(instance->Self, s, s->sender, "; /*");
  endComment(true);
  forgetRoute(s);
}

void onSet(xTime time, xSignalInstance *timer) {
  xProcessInstance *owner = ownerOf(timer);
  if (!owner || !drawnItself(owner)) return;
  number(timer);
  beginSignalEvent(owner->Self, Side::None, timer, " : set ");
  put(" (");
  // The duration until the expiry.
  std::int64_t ns = (static_cast<std::int64_t>(time.s) - xSysD.Now.s) * 1000000000LL + (time.ns - xSysD.Now.ns);
  const xTime duration{static_cast<std::int32_t>(ns / 1000000000LL), static_cast<std::int32_t>(ns % 1000000000LL)};
  xWriteValue(line(), &duration, &xTypeTime);
  put("); /*");
  putTimerParameters(timer);
  endComment(true);
}

void onTimerRemoved(xSignalInstance *timer, std::int32_t implicit) {
  xProcessInstance *owner = ownerOf(timer);
  if (!owner || !drawnItself(owner)) return;
  if (!numberedInLog(timer, kSetBefore)) return;
  beginSignalEvent(owner->Self, Side::None, timer, " : reset ");
  put("; /*");
  if (implicit) put(" #QDRSTATUS(IMPLICIT_RESET)");
  putTimerParameters(timer);
  endComment(true);
}

void onStop(xProcessInstance *instance) {
  if (!drawnItself(instance)) return;
  putInstanceName(instance);
  put(" : stop; /*");
  endComment(true, true);
}

void onNextstate(xProcessInstance *instance, std::int32_t stateNumber) {
  if (xMscLog.symbolLevel < 1 || !drawnItself(instance)) return;
  xEntityNode *unit = instance->process;
  const char *procedure = nullptr, *service = nullptr;
  xServiceInstance *srv = instance->ActiveSrv;
  xProcedureInstance *proc = srv ? srv->activeProcedure : instance->activeProcedure;
  if (proc) {
    unit = proc->procedure;
    procedure = proc->procedure->name;
  } else if (srv) {
    unit = srv->service;
    service = srv->service->name;
  }
  const char *name = "";
  if (stateNumber == -2 && xSysD.decisionErrorState) {
    name = xSysD.decisionErrorState->name;
  } else {
    for (xEntityNode *n = unit; n; n = xTypeChainNext(n))
      if (xStateNode *q = xStateNodeOf(n, stateNumber)) {
        name = q->name;
        break;
      }
  }
  putInstanceName(instance);
  put(" : condition ");
  put(name);
  if (procedure) {
    put(" comment 'in procedure ");
    put(procedure);
    put("'");
  } else if (service) {
    put(" comment 'in service ");
    put(service);
    put("'");
  }
  put("; /*");
  endComment(true, true);
}

bool actionsDrawn(xProcessInstance *instance) {
  return xMscLog.symbolLevel == 2 && instance && drawnItself(instance);
}

void procedureAction(xProcessInstance *instance, const char *what, xProcedureInstance *activation) {
  if (!actionsDrawn(instance)) return;
  putInstanceName(instance);
  put(what);
  put(activation->procedure->name);
  put("'; /*");
  endComment(true);
}

void onProcedureStart(xProcessInstance *instance, xProcedureInstance *activation) {
  procedureAction(instance, " : action 'procedure start ", activation);
}

void onProcedureReturn(xProcessInstance *instance, xProcedureInstance *activation) {
  procedureAction(instance, " : action 'return from ", activation);
}

void onDecision(const void *value, const xTypeDescriptor *type) {
  xProcessInstance *instance = xRunningInstance();
  if (!actionsDrawn(instance)) return;
  putInstanceName(instance);
  put(" : action 'decision ");
  putActionValue(value, type, "...");
  put("'; /*");
  endComment(true);
}

void onTask(const char *text) {
  xProcessInstance *instance = xRunningInstance();
  if (!actionsDrawn(instance)) return;
  putInstanceName(instance);
  put(" : action 'task\n");
  const std::size_t length = std::strlen(text);
  if (length < 51) {
    xMscAppendDoubled(line(), text, length);
  } else {
    put("...");
  }
  put("'; /*");
  endComment(true);
}

void onAssign(const char *text, const void *value, const xTypeDescriptor *type) {
  xProcessInstance *instance = xRunningInstance();
  if (!actionsDrawn(instance)) return;
  putInstanceName(instance);
  put(" : action 'task\n");
  put(text);
  putActionValue(value, type, " ...");
  put("'; /*");
  endComment(true);
}

// The entries that were installed before the log started.
xHookTable gSaved;
bool gInstalled = false;

}  // namespace

void installEvents() {
  if (gInstalled) return;
  gInstalled = true;
  gSaved = xHooks;
  xHooks.mscCreate = onCreate;
  xHooks.mscCreateFailed = onCreateFailed;
  xHooks.mscStop = onStop;
  xHooks.mscDiscard = onDiscard;
  xHooks.mscLostAtStop = onLostAtStop;
  xHooks.mscOutput = onOutput;
  xHooks.mscNextstate = onNextstate;
  xHooks.mscInput = onInput;
  xHooks.mscSet = onSet;
  xHooks.mscTimerRemoved = onTimerRemoved;
  xHooks.mscProcedureStart = onProcedureStart;
  xHooks.mscProcedureReturn = onProcedureReturn;
  xHooks.mscAssign = onAssign;
  xHooks.mscDecision = onDecision;
  xHooks.mscAction = onTask;
}

void removeEvents() {
  if (!gInstalled) return;
  gInstalled = false;
  xHooks.mscCreate = gSaved.mscCreate;
  xHooks.mscCreateFailed = gSaved.mscCreateFailed;
  xHooks.mscStop = gSaved.mscStop;
  xHooks.mscDiscard = gSaved.mscDiscard;
  xHooks.mscLostAtStop = gSaved.mscLostAtStop;
  xHooks.mscOutput = gSaved.mscOutput;
  xHooks.mscNextstate = gSaved.mscNextstate;
  xHooks.mscInput = gSaved.mscInput;
  xHooks.mscSet = gSaved.mscSet;
  xHooks.mscTimerRemoved = gSaved.mscTimerRemoved;
  xHooks.mscProcedureStart = gSaved.mscProcedureStart;
  xHooks.mscProcedureReturn = gSaved.mscProcedureReturn;
  xHooks.mscAssign = gSaved.mscAssign;
  xHooks.mscDecision = gSaved.mscDecision;
  xHooks.mscAction = gSaved.mscAction;
}

}  // namespace msclog
