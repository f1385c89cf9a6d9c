/*
 * Turns kernel events into monitor text through the functions that xInstallTrace stores in xHooks.
 * A trace function checks for suppression, compares the effective level of an instance with the
 * minimum for the event, and composes its line in a buffer shared by all lines. A level comes from
 * the instance, its process, the enclosing blocks and system, or the global default, in that
 * order. The code also works out the symbol at which an instance goes on, and keeps the last input
 * lookup for as long as the path graph version stays the same.
 */
#include "monitor/trace.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/hooks.h"
#include "kernel/procedure.h"
#include "kernel/schedule.h"
#include "kernel/system.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/console.h"
#include "monitor/prompts.h"
#include "predefined/predefined.h"
#include "predefined/writer.h"

// Applies when no instance, process, block or system on the way up has a level of 0 or more. At 4,
// xtOutput with its minimum of 3 is shown, and xtCreateParameters with 6 is not.
std::int32_t xDefaultTraceLevel = 4;
std::int32_t xDefaultGrTraceLevel = 0;
std::int32_t xDefaultMscTraceLevel = 1;
// Nonzero silences the textual trace and makes xGrTraceLevel answer 0, while the stored levels
// stay as they are. Output breakpoints are still tested.
std::int32_t xTraceAllOff = 0;
// Null means that no output breakpoint is tested; otherwise it is called for sent signals and
// timer signals, and a true answer requests a stop.
xOutputBreakpointFn xOutputBreakpointHit = nullptr;

namespace {

// ---------------------------------------------------------------------------
// Event minimums
// ---------------------------------------------------------------------------

// The minimum textual trace value of each event from xtOutput to
// xtVisibleTransitionEnd, in the order of xTraceEvent.
constexpr std::int32_t kMinimum[] = {
    3, 5, 6, 4, 6, 4, 3, 3, 6, 3, 6,  // xtOutput .. xtCreateParameters
    3, 5, 6, 5, 3, 5, 6, 2, 5, 6,     // xtSet .. xtTimerParameters
    3, 5, 6, 3, 5, 6, 5, 6, 2, 6,     // xtNextstate .. xtTransitionStartParameters
    3, 1,                             // xtExport, xtVisibleTransitionEnd
};
// The table is indexed directly by event number. This catches a missing or extra entry, but not
// two entries in the wrong order, so a new event needs its minimum at the matching position.
static_assert(std::size(kMinimum) == xtVisibleTransitionEnd + 1, "one minimum per event up to xtVisibleTransitionEnd");

// ---------------------------------------------------------------------------
// Line building.  Every trace line is composed in one buffer that lives for
// the whole run and handed to xPrint once, so tracing a long run costs no
// allocation per line.
// ---------------------------------------------------------------------------

xTextBuffer *lineBuffer() {
  static xTextBuffer *buffer = xtbNew(512);
  return buffer;
}

// All lines share one buffer, and constructing a Line clears it. A line must therefore be printed
// before the next one is started, or its text is lost; this includes lines started inside a called
// function such as printSignalParameters.
struct Line {
  xTextBuffer *b;
  Line() : b(lineBuffer()) { xtbClear(b); }
  Line &put(const char *text) {
    if (text && *text) xtbPut(b, text, 0);
    return *this;
  }
  Line &put(const std::string &text) {
    // A size of 0 is what the other overload passes for a whole terminated string, so empty text
    // is kept away from xtbPut.
    if (!text.empty()) xtbPut(b, text.data(), static_cast<std::int32_t>(text.size()));
    return *this;
  }
  Line &value(const void *address, const xTypeDescriptor *type) {
    xWriteValue(b, address, type);
    return *this;
  }
  Line &number(std::int32_t n) {
    xtbPutFormat(b, 20, "%d", n);
    return *this;
  }
  Line &pid(xPId pid);
  Line &name(const xEntityNode *node);
  void print() {
    xtbTerminate(b);
    xPrint(xtbText(b));
  }
};

// Display names of entities and the qualifier decision of processes never
// change once the model is registered; both are kept after their first use.
std::unordered_map<const xEntityNode *, std::string> &nameCache() {
  static auto *cache = new std::unordered_map<const xEntityNode *, std::string>;  // for the whole run
  return *cache;
}

// The returned reference stays valid while other names are added, because an unordered_map does
// not move its elements when it grows. It ends when xResetTraceSettings clears the cache.
const std::string &displayName(const xEntityNode *node) {
  auto &cache = nameCache();
  auto it = cache.find(node);
  if (it == cache.end()) it = cache.emplace(node, xEntityText(node)).first;
  return it->second;
}

Line &Line::name(const xEntityNode *node) {
  if (node) put(displayName(node));
  return *this;
}

// The PId as xPIdText writes it, without building strings for the common
// case of a process whose name needs no qualifier.
Line &Line::pid(xPId p) {
  xProcessInstance *inst = p.record && p.node == xGlobalNodeNumber() ? p.record->instance : nullptr;
  if (inst) {
    // A process needs a qualifier exactly when its display name has one.
    const std::string &shown = displayName(inst->process);
    // xEntityText returns either the bare name or the name with a qualifier before it, so a
    // different length is enough to detect the qualifier. A nonzero blockGroup needs the long form
    // as well, because xPIdText then adds a qualifier even to a unique name.
    if (shown.size() != std::strlen(inst->process->name) || inst->process->blockGroup != 0) {
      put(xPIdText(p));
      return *this;
    }
  }
  char text[200];
  xPIdTextBasic(p, text, sizeof text);
  return put(text);
}

void printText(const char *text) { xPrint(text); }

// ---------------------------------------------------------------------------
// Levels
// ---------------------------------------------------------------------------

bool suppressed() { return xTraceAllOff || xSuppressTrace > 0; }

// The argument which selects the field: 0 for traceLevel, 1 for grTraceLevel, anything else for
// mscTraceLevel. The casts depend on the kind tested by the switch; kinds without a level give -1,
// which callers read as not set.
std::int32_t levelOf(const xEntityNode *n, std::int32_t which) {
  switch (n->kind) {
    case xEntityKind::System:
    case xEntityKind::SystemType: {
      auto *s = static_cast<const xSystemNode *>(n);
      return which == 0 ? s->traceLevel : which == 1 ? s->grTraceLevel : s->mscTraceLevel;
    }
    case xEntityKind::Block:
    case xEntityKind::BlockType: {
      auto *b = static_cast<const xBlockNode *>(n);
      return which == 0 ? b->traceLevel : which == 1 ? b->grTraceLevel : b->mscTraceLevel;
    }
    case xEntityKind::Process:
    case xEntityKind::ProcessType: {
      auto *p = static_cast<const xProcessNode *>(n);
      return which == 0 ? p->traceLevel : which == 1 ? p->grTraceLevel : p->mscTraceLevel;
    }
    default:
      return -1;
  }
}

bool isBlock(const xEntityNode *n) { return n->kind == xEntityKind::Block || n->kind == xEntityKind::BlockType; }
bool isSystem(const xEntityNode *n) {
  return n->kind == xEntityKind::System || n->kind == xEntityKind::SystemType;
}

// The system that contains a node (null for the environment).
const xEntityNode *systemOf(const xEntityNode *n) {
  // The search begins at the parent, so a system node is not reported as containing itself.
  for (const xEntityNode *p = n ? n->parent : nullptr; p && p != &xSymbolTableRoot; p = p->parent)
    if (isSystem(p)) return p;
  return nullptr;
}

xProcessInstance *localInstance(xPId pid) {
  // The record is followed only when the PId carries this program's node number; a null PId or one
  // from another node gives null.
  return pid.record && pid.node == xGlobalNodeNumber() ? pid.record->instance : nullptr;
}

// Signals from or to another program count as the environment's.
bool outside(xPId pid) { return !localInstance(pid) || xEqPId(pid, xEnvPId); }

// PIds without a local instance are mapped to the environment's process node, so xEnvSignalTraced
// can compare and read the result without a null test.
const xProcessNode *processOf(xPId pid) {
  xProcessInstance *inst = localInstance(pid);
  return inst ? inst->process : &xEnvProcessNode;
}

bool hasParameters(const xEntityNode *signal) {
  for (const xEntityNode *c = signal ? signal->firstChild : nullptr; c; c = c->nextSibling)
    if (c->kind == xEntityKind::SignalParameter) return true;
  return false;
}

// "<prefix>Parameter(s) : v1, v2\n" for the signal parameters of a record.
void printParameters(const char *prefix, const xEntityNode *signal, const void *record) {
  Line line;
  bool any = false;
  for (const xEntityNode *c = signal ? signal->firstChild : nullptr; c; c = c->nextSibling) {
    if (c->kind != xEntityKind::SignalParameter) continue;
    auto *v = static_cast<const xVariableNode *>(c);
    // The heading is written with the first value only, and later values get a comma. With the
    // prefix "*      " and the values 3 and 7 the line reads "*      Parameter(s) : 3, 7". A
    // signal without parameters prints nothing.
    line.put(any ? ", " : prefix).put(any ? "" : "Parameter(s) : ");
    line.value(static_cast<const char *>(record) + v->offset, v->typeDescriptor);
    any = true;
  }
  if (!any) return;
  line.put("\n").print();
}

void printSignalParameters(const char *prefix, xSignalInstance *s) {
  // The parameter values lie inside the signal record itself, at the offsets held in the parameter
  // nodes, so the signal also serves as the base address.
  if (s && s->signal && s->signal != &xContSignalNode) printParameters(prefix, s->signal, s);
}

// Formal parameters of a procedure and the procedures it specialises,
// outermost first, without the result parameter.
void printProcedureParameters(xProcedureInstance *activation) {
  std::vector<const xProcedureNode *> chain;
  // Inserting at the front turns the walk from the called procedure to its super procedures round,
  // so inherited parameters are printed first.
  for (const xProcedureNode *p = activation->procedure; p; p = p->superProcedure) chain.insert(chain.begin(), p);
  Line line;
  bool any = false;
  for (const xProcedureNode *p : chain) {
    for (const xEntityNode *c = p->firstChild; c; c = c->nextSibling) {
      if (c->kind != xEntityKind::FormalParameter) continue;
      auto *v = static_cast<const xVariableNode *>(c);
      if (v->paramFlags & 4) continue;  // the result parameter
      const char *address = reinterpret_cast<const char *>(activation) + v->offset;
      // With this bit set, the activation holds a pointer to the value instead of the value
      // itself. The pointer is copied out of its slot and followed once; a null pointer is printed
      // as the word null.
      if (v->paramFlags & 1) {
        const void *referred = nullptr;
        std::memcpy(&referred, address, sizeof referred);
        address = static_cast<const char *>(referred);
      }
      line.put(any ? ", " : "*      Parameter(s) : ");
      if (address) line.value(address, v->typeDescriptor);
      else line.put("null");
      any = true;
    }
  }
  if (any) line.put("\n").print();
}

// The startup signal of a new instance: its SignalEntry, or the first
// startup signal in its port.
xSignalInstance *startupSignalOf(xProcessInstance *inst) {
  if (!inst) return nullptr;
  if (inst->SignalEntry && inst->SignalEntry->signal->kind == xEntityKind::StartupSignal) return inst->SignalEntry;
  xSignalInstance *head = &inst->InputPort;
  // The port is a ring whose head is embedded in the instance, so coming back to the head ends the
  // search. The head itself is not a signal.
  for (xSignalInstance *s = head->next; s && s != head; s = s->next)
    if (s->signal->kind == xEntityKind::StartupSignal) return s;
  return nullptr;
}

// The name of a state of a unit (or of the types it inherits from); the
// pseudo states by their own names.
const char *stateName(xEntityNode *unit, std::int32_t number) {
  // The number -2 stands for the decision error state, which is looked up in xSysD and not in the
  // state lists of the unit.
  if (number == -2 && xSysD.decisionErrorState) return xSysD.decisionErrorState->name;
  for (xEntityNode *n = unit; n; n = xTypeChainNext(n))
    if (xStateNode *s = xStateNodeOf(n, number)) return s->name;
  return "";
}

// Innermost unit whose state the instance is in: the innermost procedure,
// else the active service, else the process.
xEntityNode *innermostUnit(xProcessInstance *inst, std::int32_t *state) {
  xServiceInstance *srv = inst->ActiveSrv;
  // While a service is active, its own procedure counts and the one recorded in the process
  // instance is ignored.
  xProcedureInstance *proc = srv ? srv->activeProcedure : inst->activeProcedure;
  if (proc) {
    *state = proc->state;
    return proc->procedure;
  }
  if (srv) {
    *state = srv->state;
    return srv->service;
  }
  *state = inst->State;
  return inst->process;
}

// ---------------------------------------------------------------------------
// Trace writers (hook entries)
// ---------------------------------------------------------------------------

void testOutputBreakpoint(xSignalInstance *signal) {
  // xSuppressTrace disables the breakpoint test, but xTraceAllOff does not. For this reason the
  // callers run the test outside their own suppressed() block.
  if (xSuppressTrace > 0 || !xOutputBreakpointHit) return;
  if (xOutputBreakpointHit(signal)) {
    xMonState.stopRequested = 1;
    xMonState.stepStatementCount = 1;
    xStopCheckAtNextStep();
  }
}

// Reports one output in up to two ways: as a signal crossing the border of a unit traced at level
// 1, and as an ordinary event at the sender's level. The two tests are independent, so with a
// sender at level 4 and a receiver in another block at level 1 both lines appear.
void traceOutput(xSignalInstance *s, std::int32_t, xEntityNode **, std::int32_t) {
  if (!s || xIsNullPId(s->sender)) return;
  if (!suppressed()) {
    const bool params = hasParameters(s->signal);
    if (!outside(s->sender)) {
      xProcessInstance *sender = localInstance(s->sender);
      const bool receiverOutside = outside(s->receiver);
      // Receivers outside this program are replaced by xEnvPId for the border test only; the
      // printed line still names the actual receiver.
      const xPId boundary = receiverOutside ? xEnvPId : s->receiver;
      // xEnvSignalTraced examines the units around its first argument, so it is asked in both
      // orders to cover a level of 1 at either end.
      if (xEnvSignalTraced(s->sender, boundary) || xEnvSignalTraced(boundary, s->sender)) {
        Line().put("*   OUTPUT of ").name(s->signal).put(" to ").pid(s->receiver).put(" from ").pid(s->sender)
            .put("\n").print();
        if (params) printSignalParameters("*      ", s);
      }
      if (xTraceWanted(xtOutput, sender)) {
        Line line;
        line.put("*   OUTPUT of ").name(s->signal).put(" to ").pid(s->receiver);
        if (receiverOutside) line.put(" from ").pid(s->sender);
        line.put("\n").print();
      }
      if (params && xTraceWanted(xtOutputParameters, sender)) printSignalParameters("*      ", s);
    } else {
      // A signal from outside has no local sender whose level could be used, so the level of the
      // environment's instance decides.
      xProcessInstance *env = localInstance(xEnvPId);
      if (xEnvSignalTraced(xEnvPId, s->receiver) || xEnvSignalTraced(s->receiver, xEnvPId)) {
        Line().put("\n*** OUTPUT of ").name(s->signal).put(" to ").pid(s->receiver).put(" from ").pid(s->sender)
            .put("\n").print();
        if (params) printSignalParameters("***    ", s);
      }
      if (xTraceWanted(xtOutput, env))
        Line().put("\n*** OUTPUT of ").name(s->signal).put(" to ").pid(s->receiver).put(" from ").pid(s->sender)
            .put("\n").print();
      if (params && xTraceWanted(xtOutputParameters, env)) printSignalParameters("***    ", s);
    }
  }
  // Comes after the trace lines, so the output is already on the screen when a breakpoint requests
  // a stop.
  testOutputBreakpoint(s);
}

void traceImmediateNull(xSignalInstance *s) {
  if (!s || suppressed()) return;
  // A timer signal is judged by the level of its receiver, which owns the timer; other signals are
  // judged by their sender or, when that is outside, by the environment.
  if (s->signal && s->signal->kind == xEntityKind::Timer) {
    if (xTraceWanted(xtTimerDiscarded, localInstance(s->receiver)))
      printText("*      The signal caused an immediate null transition\n");
    return;
  }
  if (outside(s->sender)) {
    if (xTraceWanted(xtImmediateNull, localInstance(xEnvPId)))
      printText("***    The signal caused an immediate null transition\n");
  } else if (xTraceWanted(xtImmediateNull, localInstance(s->sender))) {
    printText("*      The signal caused an immediate null transition\n");
  }
}

void traceTimerOutput(xSignalInstance *timer) {
  if (!suppressed()) {
    xProcessInstance *owner = localInstance(timer->receiver);
    if (xTraceWanted(xtTimerOutput, owner)) {
      printText("\n*** TIMER signal was sent\n");
      Line().put("*   Timer    : ").name(timer->signal).put("\n").print();
      Line().put("*   Receiver : ").pid(timer->receiver).put("\n").print();
      Line().put("*** Now      : ").value(&xSysD.Now, &xTypeTime).put("\n").print();
    }
    if (xTraceWanted(xtTimerParameters, owner)) printSignalParameters("*      ", timer);
  }
  testOutputBreakpoint(timer);
}

void traceCreate(xProcessInstance *creator, xPId created) {
  if (suppressed()) return;
  if (xTraceWanted(xtCreate, creator)) Line().put("*   CREATE ").pid(created).put("\n").print();
  if (xTraceWanted(xtCreateParameters, creator)) {
    // The actual parameters are taken from the startup signal still waiting at the new instance.
    // An instance on another node cannot be looked into, so nothing is printed for it.
    xSignalInstance *startup = startupSignalOf(localInstance(created));
    if (startup) printParameters("*      ", startup->signal, startup);
  }
}

void traceCreateFailed(xProcessInstance *creator, xProcessNode *process) {
  if (suppressed() || !xTraceWanted(xtCreate, creator)) return;
  Line().put("*   Attempt to CREATE ").name(process).put(" was unsuccessful\n").print();
}

void traceSet(xTime time, xSignalInstance *timer) {
  if (suppressed()) return;
  xProcessInstance *owner = localInstance(timer->receiver);
  if (xTraceWanted(xtSet, owner))
    Line().put("*   SET on timer ").name(timer->signal).put(" at ").value(&time, &xTypeTime).put("\n").print();
  if (xTraceWanted(xtSetParameters, owner)) printSignalParameters("*      ", timer);
  // The SET line above shows the time as requested, and this note follows when that time has
  // already passed. A time equal to Now gets no note.
  if (xTimeLT(time, xSysD.Now) && xTraceWanted(xtSetBeforeNow, owner))
    printText("*     Time value given in SET less than Now. Replaced by Now\n");
}

void traceReset(xSignalInstance *timer) {
  if (suppressed()) return;
  xProcessInstance *owner = localInstance(timer->receiver);
  if (xTraceWanted(xtReset, owner)) Line().put("*   RESET on timer ").name(timer->signal).put("\n").print();
  if (xTraceWanted(xtResetParameters, owner)) printSignalParameters("*      ", timer);
}

void traceResetResult(xSignalInstance *timer, xTimerResetResult result) {
  // The range test depends on the order of the xTimerResetResult values: the results reported here
  // must lie between xResetFromQueue and xSetResetFromPort.
  if (suppressed() || result < xResetFromQueue || result > xSetResetFromPort) return;
  const bool bySet = result == xSetResetFromQueue || result == xSetResetFromPort;
  // A timer removed because it was set again is a different event from one removed by a reset, so
  // the two can have different minimums.
  const std::int32_t event = bySet ? xtSetRemoved : xtResetResult;
  if (!xTraceWanted(event, localInstance(timer->receiver))) return;
  if (result == xResetNotActive) {
    printText("*   No timer was removed\n");
    return;
  }
  const bool fromPort = result == xResetFromPort || result == xSetResetFromPort;
  Line().put(fromPort ? "*   Timer signal of type " : "*   Timer of type ").name(timer->signal).put(" was removed\n")
      .print();
}

void traceTimerRemoved(xSignalInstance *timer) {
  if (suppressed()) return;
  xProcessInstance *owner = localInstance(timer->receiver);
  if (xTraceWanted(xtStopTimerRemoved, owner))
    Line().put("*   Timer of type ").name(timer->signal).put(" was removed\n").print();
  if (xTraceWanted(xtStopTimerParameters, owner)) printSignalParameters("*      ", timer);
}

void traceNextstate(xProcessInstance *instance, std::int32_t stateNumber) {
  if (suppressed()) return;
  // The stop is decided before the test for the NEXTSTATE line, because xtVisibleTransitionEnd has
  // a minimum of 1 and xtNextstate has 3. A transition at level 1 or 2 thus ends the wait without
  // printing this line; at level 0 it is passed over.
  if (xMonState.nextVisible && xTraceWanted(xtVisibleTransitionEnd, instance)) xMonState.stopRequested = 1;
  if (!xTraceWanted(xtNextstate, instance)) return;
  std::int32_t current = 0;
  // Only the unit is needed here. The state stored in current is the one being left, while the
  // name printed belongs to stateNumber.
  xEntityNode *unit = innermostUnit(instance, &current);
  Line().put("*** NEXTSTATE  ").put(stateName(unit, stateNumber)).put("\n").print();
}

void traceDiscard(xSignalInstance *s, xProcessInstance *receiver) {
  if (suppressed()) return;
  if (xTraceWanted(xtNullTransition, receiver))
    Line().put("*   Null transition : ").name(s->signal).put("\n").print();
  if (xTraceWanted(xtNullTransitionParameters, receiver)) printSignalParameters("*      ", s);
}

void traceStop(xProcessInstance *instance) {
  if (suppressed()) return;
  if (xMonState.nextVisible && xTraceWanted(xtVisibleTransitionEnd, instance)) xMonState.stopRequested = 1;
  if (!xTraceWanted(xtStop, instance)) return;
  if (instance->process->serviceList) {
    printText("*** Service STOP\n");
    // The rest describes the end of the whole instance, so it is printed only when the active
    // service is the sole one in the list. If other services remain, the service line is all that
    // appears.
    if (instance->Services && (instance->Services->next || instance->ActiveSrv != instance->Services)) return;
  }
  xSignalInstance *head = &instance->InputPort;
  // The count and the list below are read from the live port, so this hook has to run while the
  // signals are still queued.
  const std::int32_t n = xPortLength(head);
  if (n == 0) printText("*** STOP   (no signals were discarded)\n");
  else if (n == 1) printText("*** STOP   (1 signal was discarded)\n");
  else Line().put("*** STOP   (").number(n).put(" signals were discarded)\n").print();
  for (xSignalInstance *s = head->next; s != head; s = s->next) {
    if (xTraceWanted(xtStopDiscarded, instance))
      Line().put("*   Discarded: ").name(s->signal).put(" from ").pid(s->sender).put("\n").print();
    if (xTraceWanted(xtStopDiscardedParameters, instance)) printSignalParameters("*      ", s);
  }
}

void traceTransitionStart(xProcessInstance *instance) {
  if (suppressed()) return;
  if (xTraceWanted(xtTransitionStart, instance)) {
    printText("\n*** TRANSITION START\n");
    xTransitionDescription(instance, "*      ");
  }
  if (!xTraceWanted(xtTransitionStartParameters, instance)) return;
  xSignalInstance *entry = instance->SignalEntry;
  if (!entry) return;
  printSignalParameters("*      ", entry);
}

void traceServiceStart(xProcessInstance *instance, xServiceInstance *service) {
  if (suppressed() || !xTraceWanted(xtTransitionStart, instance)) return;
  Line().put("*   Start service ").name(service->service).put("\n").print();
}

void traceProcedureStart(xProcessInstance *instance, xProcedureInstance *activation) {
  if (suppressed()) return;
  const bool isOperator = activation->procedure->kind == xEntityKind::Operator;
  if (xTraceWanted(xtProcedureStart, instance))
    Line().put(isOperator ? "*   OPERATOR START " : "*   PROCEDURE START ").name(activation->procedure).put("\n")
        .print();
  // Printed after the start line has gone out, because the parameters are composed in the same
  // buffer.
  if (xTraceWanted(xtProcedureParameters, instance)) printProcedureParameters(activation);
}

void traceProcedureReturn(xProcessInstance *instance, xProcedureInstance *activation) {
  if (suppressed() || !xTraceWanted(xtProcedureReturn, instance)) return;
  const bool isOperator = activation->procedure->kind == xEntityKind::Operator;
  Line line;
  line.put(isOperator ? "*   OPERATOR RETURN " : "*   PROCEDURE RETURN ").name(activation->procedure);
  if (xTraceWanted(xtProcedureParameters, instance)) {
    // Looks for the result parameter from the called procedure up through its super procedures and
    // stops at the first level that declares one. A procedure without a result prints just its
    // name.
    for (const xProcedureNode *p = activation->procedure; p; p = p->superProcedure) {
      const xEntityNode *c = p->firstChild;
      for (; c; c = c->nextSibling)
        if (c->kind == xEntityKind::FormalParameter && (static_cast<const xVariableNode *>(c)->paramFlags & 4)) break;
      if (!c) continue;
      auto *v = static_cast<const xVariableNode *>(c);
      const void *referred = nullptr;
      // The slot of the result parameter holds a pointer to the result, so it is read as an
      // address whatever the other flag bits say. A null pointer leaves the value out.
      std::memcpy(&referred, reinterpret_cast<const char *>(activation) + v->offset, sizeof referred);
      if (referred) line.put(" : ").value(referred, v->typeDescriptor);
      break;
    }
  }
  line.put("\n").print();
}

void traceAssign(const char *text, const void *value, const xTypeDescriptor *type) {
  // A null instance makes xEffectiveTraceLevel use the running instance, which is how the
  // statement traces below find their level without being given one.
  if (suppressed() || !xTraceWanted(xtAction, nullptr)) return;
  Line line;
  line.put("*   ASSIGN  ").put(text);
  // The value has an event of its own, so the assignment may be traced by its text alone.
  if (value && type && xTraceWanted(xtActionValue, nullptr)) line.value(value, type);
  line.put("\n").print();
}

void traceDecision(const void *value, const xTypeDescriptor *type) {
  if (suppressed() || !xTraceWanted(xtDecision, nullptr)) return;
  Line line;
  line.put("*   DECISION  Value: ");
  if (value && type) line.value(value, type);
  line.put("\n").print();
}

void traceAction(const char *text) {
  if (suppressed() || !xTraceWanted(xtAction, nullptr)) return;
  Line().put("*   ").put(text).put("\n").print();
}

void traceActionValue(const char *text, const void *value, const xTypeDescriptor *type) {
  if (suppressed() || !xTraceWanted(xtAction, nullptr)) return;
  Line line;
  line.put("*   ").put(text);
  if (value && type && xTraceWanted(xtActionValue, nullptr)) line.value(value, type);
  line.put("\n").print();
}

void traceTask(const char *text) {
  if (suppressed() || !xTraceWanted(xtAction, nullptr)) return;
  Line().put("*   TASK  ").put(text).put("\n").print();
}

void traceCreateUnimplemented(const char *text) {
  if (suppressed() || !xTraceWanted(xtCreate, nullptr)) return;
  Line().put("*   CREATE ").put(text).put(" (UNIMPLEMENTED)\n").print();
}

void traceProcedureCallUnimplemented(const char *text) {
  if (suppressed() || !xTraceWanted(xtProcedureStart, nullptr)) return;
  Line().put("*   PROCEDURE CALL ").put(text).put(" (UNIMPLEMENTED)\n").print();
}

void traceExport(const char *text) {
  if (suppressed() || !xTraceWanted(xtExport, nullptr)) return;
  Line().put("*   EXPORT : ").put(text).put("\n").print();
}

void traceOwnData(std::int32_t alloc, const char *sortName, const void *address) {
  // xtPerformance has a minimum of 10, above every entry of kMinimum, so these lines appear only
  // at a level chosen for them.
  if (suppressed() || !xTraceWanted(xtPerformance, nullptr)) return;
  char text[400];
  std::snprintf(text, sizeof text, alloc ? "*     ALLOC of own data %s at address %p\n"
                                         : "*     FREE of own data %s at address %p\n",
                sortName ? sortName : "", address);
  printText(text);
}

// ---------------------------------------------------------------------------
// Next symbol
// ---------------------------------------------------------------------------

xSymbolRefFn symbolRefFnOf(const xEntityNode *unit) {
  // The kind is tested before each cast, because the function pointer lies in a different node
  // type for each sort of unit.
  if (xIsProcessKind(unit)) return static_cast<const xProcessNode *>(unit)->symbolRefFn;
  if (xIsProcedureKind(unit)) return static_cast<const xProcedureNode *>(unit)->symbolRefFn;
  if (xIsServiceKind(unit)) return static_cast<const xServiceNode *>(unit)->symbolRefFn;
  return nullptr;
}

const char *symbolRef(const xEntityNode *unit, std::int32_t number) {
  xSymbolRefFn fn = symbolRefFnOf(unit);
  std::int32_t kind = xsNoSuchSymbolKind;
  const char *ref = fn ? fn(number, &kind) : nullptr;
  // A single blank stands for no reference, so callers get neither null nor an empty string.
  return ref && *ref ? ref : " ";
}

// The input symbol at which an instance waiting in a state goes on with a
// signal: the first transition for the signal in the state or its super
// states, up the type chain of the unit; false when none takes it.  The
// answer depends only on the node tree (generated state and signal tables),
// so the last one found is kept, with its reference text, while the node
// tree is unchanged: an instance that runs one transition after another
// asks the same question at every NEXTSTATE.
struct InputSymbol {
  std::uint64_t version = 0;  // xPathGraphVersion + 1 when found; 0: none kept
  const xEntityNode *stateUnit = nullptr;
  std::int32_t state = 0;
  const xSignalNode *signal = nullptr;
  bool found = false;
  const xEntityNode *owner = nullptr;
  std::int32_t address = 0;
  const char *text = nullptr;  // symbolRef(owner, address), made when first asked
};
// Shared by inputSymbolOf, which fills it, and xComputeNextSymbol, which adds the text. It holds
// one answer, and the next different question overwrites it.
InputSymbol gLastInputSymbol;

const InputSymbol &inputSymbolOf(xEntityNode *stateUnit, std::int32_t state, const xSignalNode *signal) {
  InputSymbol &last = gLastInputSymbol;
  // The version is stored plus 1, so that a graph version of 0 does not match an empty record.
  if (last.version == xPathGraphVersion + 1 && last.stateUnit == stateUnit && last.state == state &&
      last.signal == signal)
    return last;
  // The whole record is replaced before the search, which also drops the old text. Since found
  // starts as false, a search without a result is remembered too and is not repeated.
  last = InputSymbol{xPathGraphVersion + 1, stateUnit, state, signal};
  for (xEntityNode *u = stateUnit; u; u = xTypeChainNext(u)) {
    for (xStateNode *q = xStateNodeOf(u, state); q; q = q->superState) {
      xEntityNode *owner = q->parent;
      if (!q->restartTable || !owner) continue;
      // The tables belong to the unit that owns this state, which may be a super type, so the
      // index must come from that owner's signal set and not from the unit where the search began.
      const std::int32_t i = xSignalIndex(xUnitSignalSet(owner), signal);
      // An index at or past the size of the set means that the owner does not know the signal; the
      // search then goes on with the super state and the next type.
      if (i >= xUnitSignalSetSize(owner)) continue;
      // A discard entry does not settle the question: a super state or an inherited type may still
      // have an input for the signal.
      if (q->actionTable && q->actionTable[i] == xDiscard) continue;
      const std::int32_t address = q->restartTable[i];
      if (address <= 0) continue;
      last.found = true;
      last.owner = owner;
      last.address = address;
      return last;
    }
  }
  return last;
}

}  // namespace

// ---------------------------------------------------------------------------
// Public interface
// ---------------------------------------------------------------------------

std::int32_t xTraceMinimum(std::int32_t event) {
  if (event >= 0 && event < static_cast<std::int32_t>(std::size(kMinimum))) return kMinimum[event];
  // An unknown event gets the largest 32-bit number as its minimum, which keeps it out of the
  // trace at ordinary levels.
  return event == xtPerformance ? 10 : 0x7fffffff;
}

// A negative level means inherit, while 0 is a setting of its own and ends the search. With -1 at
// the instance and process, 0 at the block and a default of 4, the answer is 0 and no event is
// shown, since the lowest minimum is 1.
std::int32_t xEffectiveTraceLevel(xProcessInstance *instance) {
  // No instance given means the running one; when nothing runs either, the global default applies.
  if (!instance) instance = xRunningInstance();
  if (!instance) return xDefaultTraceLevel;
  if (instance->traceLevel >= 0) return instance->traceLevel;
  const xProcessNode *process = instance->process;
  if (process->traceLevel >= 0) return process->traceLevel;
  for (const xEntityNode *n = process->parent; n && n != &xSymbolTableRoot; n = n->parent) {
    if (!isBlock(n) && !isSystem(n)) continue;
    const std::int32_t v = levelOf(n, 0);
    if (v >= 0) return v;
  }
  return xDefaultTraceLevel;
}

bool xTraceWanted(std::int32_t event, xProcessInstance *instance) {
  if (suppressed()) return false;
  // The comparison includes equality: level 3 shows NEXTSTATE, whose minimum is 3, and level 2
  // does not.
  return xEffectiveTraceLevel(instance) >= xTraceMinimum(event);
}

std::int32_t xGrTraceLevel(xProcessInstance *instance) {
  if (xTraceAllOff) return 0;
  if (!instance) instance = xRunningInstance();
  if (instance) {
    if (instance->grTraceLevel >= 0) return instance->grTraceLevel;
    const xProcessNode *process = instance->process;
    if (process->grTraceLevel >= 0) return process->grTraceLevel;
    for (const xEntityNode *n = process->parent; n && n != &xSymbolTableRoot; n = n->parent) {
      const std::int32_t v = levelOf(n, 1);
      if (isBlock(n) && v >= 0) return v;
      // Unlike a block, a system at level 0 does not end the search. With a block at -1, a system
      // at 0 and a default of 1 the answer is 1; with the block at 0 it is 0.
      if (isSystem(n) && v > 0) return v;
    }
  }
  return xDefaultGrTraceLevel > 0 ? xDefaultGrTraceLevel : 0;
}

// Tells whether a signal between a and b crosses the border of a unit around a whose level is
// exactly 1; higher levels do not count here. The test is one-sided, so a caller interested in
// either end must also ask with the arguments exchanged.
bool xEnvSignalTraced(xPId a, xPId b) {
  if (suppressed()) return false;
  const xProcessNode *pa = processOf(a);
  const xProcessNode *pb = processOf(b);
  // For the environment the border is that of the system, so the default level or the level of the
  // system containing b decides.
  if (pa == &xEnvProcessNode) {
    if (xDefaultTraceLevel == 1) return true;
    const xEntityNode *system = systemOf(pb);
    if (system && levelOf(system, 0) == 1) return true;
  }
  xProcessInstance *ia = localInstance(a);
  // Level 1 on an instance covers signals to any other instance, while level 1 on a process leaves
  // out signals between instances of that same process.
  if (ia && ia->traceLevel == 1 && !xEqPId(a, b)) return true;
  if (pa->traceLevel == 1 && pb != pa) return true;
  for (const xEntityNode *n = pa->parent; n && n != &xSymbolTableRoot; n = n->parent) {
    if (!isBlock(n) || levelOf(n, 0) != 1) continue;
    bool inside = false;
    // A signal leaves block n only if n is not among the units enclosing b. With a in B1 at level
    // 1, a partner in B2 is reported; a partner also in B1 is not, and the search goes on to the
    // blocks around B1.
    for (const xEntityNode *m = pb->parent; m; m = m->parent)
      if (m == n) inside = true;
    if (!inside) return true;
  }
  return false;
}

void xTransitionDescription(xProcessInstance *p, const char *prefix) {
  if (!p) return;
  Line().put(prefix).put("PId    : ").pid(p->Self).put("\n").print();
  xProcessNode *process = p->process;
  // The type line is printed only when the type of the process itself inherits from another type,
  // since otherwise there is one possible owner of the code.
  if (process->typeLink && process->typeLink->typeLink) {
    const xProcessNode *owner = nullptr;
    // The owner is first sought as the type whose transition function the instance is set to run.
    // If none matches, the nearest type with a state list is taken instead.
    for (const xProcessNode *t = process->typeLink; t && !owner; t = t->typeLink)
      if (t->transitionFn && t->transitionFn == p->RestartPAD) owner = t;
    for (const xProcessNode *t = process->typeLink; t && !owner; t = t->typeLink)
      if (t->stateList) owner = t;
    if (owner) Line().put(prefix).put("In type: ").name(owner).put("\n").print();
  }
  xServiceInstance *srv = p->ActiveSrv;
  if (srv) {
    const xServiceNode *type = srv->service->typeLink ? srv->service->typeLink : srv->service;
    Line().put(prefix).put("Service: ").name(type).put("\n").print();
    if (type->typeLink) {
      const xServiceNode *owner = nullptr;
      for (const xServiceNode *t = type; t && !owner; t = t->typeLink)
        if (t->transitionFn && t->transitionFn == srv->RestartPAD) owner = t;
      // Services have no such second search: without a matching function, or when the match is the
      // type already named above, the line is left out.
      if (owner && owner != type) Line().put(prefix).put("In type: ").name(owner).put("\n").print();
    }
  }
  xEntityNode *unit = srv ? static_cast<xEntityNode *>(srv->service) : process;
  const std::int32_t state = srv ? srv->state : p->State;
  const char mark = (srv ? srv->InTransition : p->InTransition) ? '*' : ' ';
  const char markText[2] = {mark, '\0'};
  if (xProcedureInstance *proc = srv ? srv->activeProcedure : p->activeProcedure) {
    Line().put(prefix).put("Prd    : ").put(xProcedureInstanceText(proc, p)).put("\n").print();
    // A restart function other than the procedure's own body means that inherited code is running,
    // so the super procedure it belongs to is named.
    if (proc->RestartPRD && proc->RestartPRD != proc->procedure->bodyFn) {
      for (const xProcedureNode *s = proc->procedure->superProcedure; s; s = s->superProcedure)
        if (s->bodyFn == proc->RestartPRD) {
          Line().put(prefix).put("In type: ").name(s).put("\n").print();
          break;
        }
    }
    // The outer state gets a fixed star because its unit is in the middle of a call, while the
    // mark after the inner state follows the transition flag. An outer state Idle and a procedure
    // state Wait during a transition give "Idle*, Wait*".
    Line().put(prefix).put("State  : ").put(stateName(unit, state)).put("*, ")
        .put(stateName(proc->procedure, proc->state)).put(markText).put("\n").print();
  } else {
    Line().put(prefix).put("State  : ").put(stateName(unit, state)).put(markText).put("\n").print();
  }
  xSignalInstance *entry = p->SignalEntry;
  if (entry && entry->signal && entry->signal->kind != xEntityKind::StartupSignal) {
    Line line;
    line.put(prefix).put("Input  : ").name(entry->signal);
    // Signals of this node have a priority and no sender line; others are shown with their sender.
    if (entry->signal == &xContSignalNode) {
      line.put(" Prio ").number(entry->ContSignal).put("\n").print();
    } else {
      line.put("\n").print();
      Line().put(prefix).put("Sender : ").pid(entry->sender).put("\n").print();
    }
  }
  Line().put(prefix).put("Now    : ").value(&xSysD.Now, &xTypeTime).put("\n").print();
}

// Finds the unit and symbol number at which the instance goes on. An instance in transition or
// about to start uses its restart address; a waiting one needs a lookup by state and signal. The
// outputs are written only when the result is true, so callers must not read them otherwise.
bool xNextSymbolOf(xProcessInstance *p, const xEntityNode **unitOut, std::int32_t *number) {
  xServiceInstance *srv = p->ActiveSrv;
  xProcedureInstance *proc = srv ? srv->activeProcedure : p->activeProcedure;
  const bool inTransition = (srv ? srv->InTransition : p->InTransition) != 0;
  xSignalInstance *entry = p->SignalEntry;
  const bool starting = entry && entry->signal && entry->signal->kind == xEntityKind::StartupSignal;
  if (inTransition || starting) {
    // The unit that runs next, at the level of its types that owns the code.
    const xEntityNode *unit = nullptr;
    std::int32_t restart = 0;
    if (proc) {
      unit = proc->procedure;
      // The loop does not stop at a match, so the furthest super procedure with this body wins. If
      // none matches, the procedure itself is kept. The service and process branches work the same
      // way.
      for (const xProcedureNode *s = proc->procedure; s; s = s->superProcedure)
        if (s->bodyFn == proc->RestartPRD) unit = s;
      restart = proc->RestartAddress;
    } else if (srv) {
      unit = srv->service;
      for (const xServiceNode *s = srv->service; s; s = s->typeLink)
        if (s->transitionFn && s->transitionFn == srv->RestartPAD) unit = s;
      restart = srv->RestartAddress;
    } else {
      unit = p->process;
      for (const xProcessNode *s = p->process; s; s = s->typeLink)
        if (s->transitionFn && s->transitionFn == p->RestartPAD) unit = s;
      restart = p->RestartAddress;
    }
    *unitOut = unit;
    *number = restart;
    return true;
  }
  // Waiting in a state: the input symbol of the signal.
  const std::int32_t state = proc ? proc->state : srv ? srv->state : p->State;
  // Without a pending signal there is no input to look up, and signals of xContSignalNode have no
  // entry that this search could give.
  if (!entry || !entry->signal || entry->signal == &xContSignalNode) return false;
  xEntityNode *stateUnit = proc ? static_cast<xEntityNode *>(proc->procedure)
                                : srv ? static_cast<xEntityNode *>(srv->service) : p->process;
  const InputSymbol &input = inputSymbolOf(stateUnit, state, entry->signal);
  if (!input.found) return false;
  *unitOut = input.owner;
  *number = input.address;
  return true;
}

void xComputeNextSymbol() {
  xProcessInstance *p = xRunningInstance();
  const xEntityNode *unit = nullptr;
  std::int32_t number = 0;
  if (!p || !xNextSymbolOf(p, &unit, &number)) {
    xSetCurrentSymbolRef(" ");
    return;
  }
  // The input symbol just found keeps its text.
  InputSymbol &input = gLastInputSymbol;
  // The record may stem from an earlier question, because an instance in transition does not go
  // through inputSymbolOf. Its text is reused only if version, owner and address all agree with
  // the symbol just found.
  const bool kept = input.version == xPathGraphVersion + 1 && input.found && input.owner == unit &&
                    input.address == number;
  if (!kept) {
    xSetCurrentSymbolRef(symbolRef(unit, number));
    return;
  }
  // The reference text is made once for each kept answer, so repeated waits for the same input
  // skip the call into the unit's reference function.
  if (!input.text) input.text = symbolRef(unit, number);
  xSetCurrentSymbolRef(input.text);
}

// Restores the global defaults and drops the cached names, which may refer to nodes of an earlier
// model. Levels stored in instances, processes, blocks and systems are not changed.
void xResetTraceSettings() {
  xDefaultTraceLevel = 4;
  xDefaultGrTraceLevel = 0;
  xDefaultMscTraceLevel = 1;
  xTraceAllOff = 0;
  nameCache().clear();
}

void xInstallTrace() {
  // Installing also resets the global levels, so settings made before this call are lost.
  xResetTraceSettings();
  xHooks.computeNextSymbol = xComputeNextSymbol;
  xHooks.traceCreate = traceCreate;
  xHooks.traceCreateFailed = traceCreateFailed;
  xHooks.traceStop = traceStop;
  xHooks.traceOutput = traceOutput;
  xHooks.traceImmediateNull = traceImmediateNull;
  xHooks.traceDiscard = traceDiscard;
  xHooks.traceNextstate = traceNextstate;
  xHooks.traceTransitionStart = traceTransitionStart;
  xHooks.traceSet = traceSet;
  xHooks.traceReset = traceReset;
  xHooks.traceResetResult = traceResetResult;
  xHooks.traceTimerRemoved = traceTimerRemoved;
  xHooks.traceTimerOutput = traceTimerOutput;
  xHooks.traceProcedureStart = traceProcedureStart;
  xHooks.traceProcedureReturn = traceProcedureReturn;
  xHooks.traceServiceStart = traceServiceStart;
  xHooks.traceOwnData = traceOwnData;
  xHooks.traceAssign = traceAssign;
  xHooks.traceDecision = traceDecision;
  // By the level alone: a suppression may end while the body runs.  With
  // every setting at 0 (which changes only while no body runs) no level
  // is looked for.
  xHooks.traceActionsWanted = [](xProcessInstance *instance) {
    if (xTraceAllOff) return false;
    const std::int32_t level = xEffectiveTraceLevel(instance);
    // True as soon as either actions or decisions could be shown. It is a coarse answer: the trace
    // functions still test their own event and the suppression for each line.
    return level >= xTraceMinimum(xtAction) || level >= xTraceMinimum(xtDecision);
  };
  xHooks.traceAction = traceAction;
  xHooks.traceActionValue = traceActionValue;
  xHooks.traceTask = traceTask;
  xHooks.traceCreateUnimplemented = traceCreateUnimplemented;
  xHooks.traceProcedureCallUnimplemented = traceProcedureCallUnimplemented;
  xHooks.traceExport = traceExport;
}
