// Reading a state file back: the xSet command, whose sub-commands are the
// lines of a state file that no other command can express, their table,
// the readers of numbers, references and addresses they share, and the
// check of the restored system when the file ends ("xSet RestoreDone").
#include "monitor/statefile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/entity.h"
#include "kernel/hooks.h"
#include "kernel/instance.h"
#include "kernel/output.h"
#include "kernel/procedure.h"
#include "kernel/schedule.h"
#include "kernel/signal.h"
#include "kernel/system.h"
#include "monitor/console.h"
#include "monitor/exported.h"
#include "monitor/input.h"
#include "monitor/prompts.h"
#include "monitor/scope.h"
#include "monitor/signals.h"
#include "monitor/history.h"
#include "monitor/statefile_impl.h"
#include "monitor/textforms.h"
#include "predefined/predefined.h"
#include "predefined/reader.h"
#include "predefined/tokens.h"
#include "predefined/values.h"

using namespace xstatefile;

namespace {

// ---------------------------------------------------------------------------
// Reading numbers, references and addresses back
// ---------------------------------------------------------------------------

const char kChoices[] =
    "ActiveSrv Address BlockInstNumber Call-Procedure ContSignal ExportedValue InTransition Nextstate Now "
    "pREPLY_Signal pREPLY_Waited_For ReadyQ RestartPAD RestartPRD RestartAddress RestoreDone Services SignalEntry "
    "StartUpSignalPar StaticFather Stop SyntVariable : ";

// A decimal number (a leading "-" token makes it negative).
bool askNumber(const char *prompt, std::int32_t *number) {
  char buffer[xTokenSize];
  std::int32_t kind = xAsk(prompt, kChoices, buffer);
  bool negative = false;
  if (kind == xxMinus) {
    negative = true;
    kind = xGetToken(buffer);
  }
  if (kind != xxId || !buffer[0]) return false;
  char *end = nullptr;
  const long value = std::strtol(buffer, &end, 10);
  if (*end || value > INT32_MAX || buffer[0] == '-' || buffer[0] == '+') return false;
  *number = static_cast<std::int32_t>(negative ? -value : value);
  return true;
}

// A hexadecimal offset.
bool askOffset(unsigned long *offset) {
  char buffer[xTokenSize];
  const std::int32_t kind = xAsk("Offset : ", nullptr, buffer);
  if (kind != xxId || !buffer[0]) return false;
  char *end = nullptr;
  *offset = std::strtoul(buffer, &end, 16);
  return *end == '\0' && buffer[0] != '-' && buffer[0] != '+';
}

// The kept signal named next, which must be of the given signal's type.
bool askKeptSignal(xSignalInstance *kept) {
  xEntityNode *node = xAskEntity("Signal name : ",
                                 xMaskOf(xEntityKind::Signal) | xMaskOf(xEntityKind::RPCSignal) |
                                     xMaskOf(xEntityKind::Timer),
                                 &xSymbolTableRoot, false, nullptr);
  if (!node) return false;
  if (!kept || kept->signal != node) {
    xPrintf("Wrong signal %s\n", node->name);
    return false;
  }
  return true;
}

// The record start and size that an entity word of a relative reference
// names; false (with a message) when there is none.
bool askEntityArea(unsigned char **start, std::size_t *size) {
  char buffer[xTokenSize];
  const std::int32_t kind = xAsk("Entity : ", nullptr, buffer);
  auto is = [&](const char *word) { return kind != xxString && kind != xxASN1String && xNameMatch(buffer, word) == xExactMatch; };
  *start = nullptr;
  *size = 0;
  if (kind == xxProcess || is("process")) {
    xPId pid = xNullPId;
    xProcessInstance *p = xAskPId(&pid) ? xPIdInstance(pid) : nullptr;
    if (!p) return false;
    *start = reinterpret_cast<unsigned char *>(p);
    *size = sizeOf(p);
  } else if (kind == xxProcedure || is("procedure")) {
    xProcedureInstance *a = xAskProcedureInstance();
    if (!a) return false;
    *start = reinterpret_cast<unsigned char *>(a);
    *size = sizeOf(a);
  } else if (kind == xxService || is("service")) {
    xServiceInstance *s = xCurrentScope.service;
    if (!s) {
      xPrint("Illegal value\n");
      return false;
    }
    *start = reinterpret_cast<unsigned char *>(s);
    *size = sizeOf(s);
  } else if (is("Signal") || is("ServiceSignal") || is("ProcedureSignal")) {
    xSignalInstance *kept = nullptr;
    if (is("ProcedureSignal")) {
      xProcedureInstance *a = xAskProcedureInstance();
      if (!a) return false;
      kept = a->signal;
    } else if (is("ServiceSignal")) {
      kept = xCurrentScope.service ? xCurrentScope.service->pREPLY_Signal : nullptr;
    } else {
      kept = xCurrentScope.instance ? xCurrentScope.instance->pREPLY_Signal : nullptr;
    }
    if (!askKeptSignal(kept)) return false;
    *start = reinterpret_cast<unsigned char *>(kept);
    *size = sizeOf(kept);
  } else {
    xPrint("Illegal value\n");
    return false;
  }
  return true;
}

// An address inside a record: the entity and a hexadecimal offset that
// must lie inside it (an offset outside would make a wild pointer).
bool askRelativeAddress(void **address) {
  unsigned char *start = nullptr;
  std::size_t size = 0;
  if (!askEntityArea(&start, &size)) return false;
  unsigned long offset = 0;
  if (!askOffset(&offset) || offset >= size) {
    xPrint("Illegal value\n");
    return false;
  }
  *address = start + offset;
  return true;
}

}  // namespace

// The reader's decoder for the rest of a reference after the word Ref.
bool xstatefile::readRestoreRef(void **reference, const xTypeDescriptor *) { return askRelativeAddress(reference); }

// ---------------------------------------------------------------------------
// xSet
// ---------------------------------------------------------------------------

namespace {

// The entry that the last ReadyQ line placed, and its position.
xProcessInstance *gLastPlaced = nullptr;
std::int32_t gLastPosition = 0;

}  // namespace

namespace {

// The file being restored, and the line that set each restart address
// (the field it set and the line's number), for the messages of the check
// at the end; the messages wait there until output is shown again.
std::string gRestoreName;
struct RestartLine {
  const std::int32_t *field;
  std::int32_t line;
};
std::vector<RestartLine> gRestartLines;
std::vector<std::string> gRestoreNotes;

}  // namespace

void xstatefile::beginRestore(const char *name) {
  gLastPlaced = nullptr;
  gLastPosition = 0;
  gRestoreName = name ? name : "";
  gRestartLines.clear();
  gRestoreNotes.clear();
}

namespace {

// The innermost level of the scope: its procedure's fields, else its
// service's, else the instance's.
struct Level {
  std::int32_t *state;
  std::int32_t *restartAddress;
};
Level scopeLevel() {
  xScope &s = xCurrentScope;
  if (s.procedure) return {&s.procedure->state, &s.procedure->RestartAddress};
  if (s.service) return {&s.service->state, &s.service->RestartAddress};
  return {&s.instance->State, &s.instance->RestartAddress};
}

xSignalInstance **keptSignalSlot() {
  xScope &s = xCurrentScope;
  if (s.procedure) return &s.procedure->signal;
  if (s.service) return &s.service->pREPLY_Signal;
  return &s.instance->pREPLY_Signal;
}

void releaseSelected(xProcessInstance *p) {
  if (!p->SignalEntry) return;
  xSignalUnlink(p->SignalEntry);
  xReleaseSignal(&p->SignalEntry);
  p->SignalEntry = nullptr;
}

// An instance that waits for continuous signals goes back to their list.
void waitForContinuousSignals(xProcessInstance *p) {
  if (p->Services) return;
  xEntityNode *unit = p->activeProcedure ? static_cast<xEntityNode *>(p->activeProcedure->procedure) : p->process;
  const std::int32_t state = p->activeProcedure ? p->activeProcedure->state : p->State;
  for (xStateNode *q = state > 0 ? xStateNodeOf(unit, state) : nullptr; q; q = q->superState)
    if (q->stateFlags & xStateHasContSignals) {
      xInsertContinuousWait(p);
      return;
    }
}

void setSignalEntry(xProcessInstance *p, std::int32_t n) {
  xSignalInstance *head = &p->InputPort;
  if (n == 0) {
    releaseSelected(p);
    xUnlinkInstance(p);
    waitForContinuousSignals(p);
    return;
  }
  if (n == kSignalEntryNoStartup) {
    for (xSignalInstance *s = head->next; s != head; s = s->next)
      if (isStartup(s)) {
        if (p->SignalEntry == s) p->SignalEntry = nullptr;
        xSignalUnlink(s);
        xReleaseSignal(&s);
        return;
      }
    return;
  }
  const bool unlink = n > kSignalEntryUnlinked;
  if (unlink) n -= kSignalEntryUnlinked;
  std::int32_t k = 0;
  for (xSignalInstance *s = head->next; s != head;) {
    xSignalInstance *following = s->next;
    if (isStartup(s)) {
      if (p->SignalEntry == s) p->SignalEntry = nullptr;
      xSignalUnlink(s);
      xReleaseSignal(&s);
    } else if (++k == n) {
      if (p->SignalEntry && p->SignalEntry != s) releaseSelected(p);
      p->SignalEntry = s;
      if (unlink) xSignalUnlink(s);
      return;
    }
    s = following;
  }
}

// The variable of the scope's procedure named next; a procedure result
// carries a "!" in its name, which the lexer gives as a token of its own,
// so a "!" right after the word belongs to the name.
xVariableNode *askProcedureVariable(bool synthesizedToo) {
  char name[xTokenSize];
  const std::int32_t kind = xAskVariableName("Variable name : ", false, name);
  if (kind != xxId) {
    xPrint("Illegal variable name\n");
    return nullptr;
  }
  char token[xTokenSize];
  const std::int32_t next = xGetToken(token);
  if (next == xxExclMark && std::strlen(name) + 1 < xTokenSize) std::strcat(name, "!");
  else xUngetToken(next, token);
  for (xEntityNode *u : typeChain(xCurrentScope.procedure->procedure))
    for (xEntityNode *c = u->firstChild; c; c = c->nextSibling)
      if ((c->kind == xEntityKind::FormalParameter || c->kind == xEntityKind::Variable ||
           (synthesizedToo && c->kind == xEntityKind::SynthesizedVariable)) &&
          c->name && std::strcmp(c->name, name) == 0)
        return static_cast<xVariableNode *>(c);
  xPrint("Illegal variable name\n");
  return nullptr;
}

void xsetAddress() {
  if (!xCurrentScope.procedure) {
    xPrint("Must be in a procedure\n");
    return;
  }
  xVariableNode *v = askProcedureVariable(false);
  if (!v) return;
  if (!(v->kind == xEntityKind::FormalParameter && ((v->paramFlags & 1) || isOwnSort(v->typeDescriptor)))) {
    xPrint("Illegal variable\n");
    return;
  }
  void *address = nullptr;
  if (!askRelativeAddress(&address)) return;
  std::memcpy(reinterpret_cast<char *>(xCurrentScope.procedure) + v->offset, &address, sizeof address);
}

// The static parent of a procedure when it is itself a procedure: its
// activations need a static father of that procedure (or of one that
// specialises it).
xProcedureNode *staticParent(const xProcedureNode *procedure) {
  xEntityNode *parent = procedure->parent;
  return xIsProcedureKind(parent) ? static_cast<xProcedureNode *>(parent) : nullptr;
}
bool isOrSpecialises(const xProcedureNode *procedure, const xProcedureNode *base) {
  for (xEntityNode *u : typeChain(const_cast<xProcedureNode *>(procedure)))
    if (u == base) return true;
  return false;
}
bool fatherFits(const xProcedureInstance *activation, const xProcedureInstance *father) {
  const xProcedureNode *parent = staticParent(activation->procedure);
  if (!parent) return father == nullptr;
  return father && isOrSpecialises(father->procedure, parent);
}

void xsetCallProcedure() {
  xEntityNode *node = xAskEntity("Procedure name : ", xMaskOf(xEntityKind::Procedure) | xMaskOf(xEntityKind::Operator),
                                 &xSymbolTableRoot, false, nullptr);
  if (!node) return;
  xProcessInstance *p = xAskProcessInstance("Parent process name : ", nullptr);
  if (!p) return;
  // A service block names its service in the scope before its activations;
  // the instance's active service is set only after all services.
  xServiceInstance *service = xCurrentScope.instance == p && xCurrentScope.service ? xCurrentScope.service
                                                                                    : p->ActiveSrv;
  xProcedureInstance **top = service ? &service->activeProcedure : &p->activeProcedure;
  auto *procedure = static_cast<xProcedureNode *>(node);
  // Until a StaticFather line says otherwise, the static father is the
  // innermost activation of the enclosing procedure.
  xProcedureInstance *father = nullptr;
  if (xProcedureNode *parent = staticParent(procedure)) {
    for (xProcedureInstance *c = *top; c && !father; c = c->caller)
      if (isOrSpecialises(c->procedure, parent)) father = c;
    if (!father) {
      xPrint("Illegal value\n");
      return;
    }
  }
  xProcedureInstance *a = xAllocProcedure(procedure);
  a->caller = *top;
  a->StaticFather = father;
  *top = a;
  xCurrentScope = xScope{p, service, a};
}

void xsetSignalEntry() {
  std::int32_t n = 0;
  if (!askNumber("Value : ", &n) || n < 0) {
    xPrint("Illegal value\n");
    return;
  }
  setSignalEntry(xCurrentScope.instance, n);
}

void xsetReadyQ() {
  std::int32_t position = 0;
  if (!askNumber("Value : ", &position) || position < 1) {
    xPrint("Illegal value\n");
    return;
  }
  xProcessInstance *p = xAskProcessInstance("Process : ", nullptr);
  if (!p) return;
  xProcessInstance *head = &xSysD.readyQueue;
  xUnlinkInstance(p);
  // The lines come in queue order: each entry goes right after the one
  // placed before it, found without a walk.
  xProcessInstance *before = head;
  if (position > 1 && gLastPlaced && gLastPlaced != p && gLastPosition == position - 1 && gLastPlaced->prev) {
    before = gLastPlaced;
  } else {
    std::int32_t i = 1;
    for (; i < position && before->next != head; ++i) before = before->next;
    if (i < position) xPrint("PONTEMP Add process LAST to Ready Queue\n");
  }
  p->prev = before;
  p->next = before->next;
  before->next->prev = p;
  before->next = p;
  gLastPlaced = p;
  gLastPosition = position;
}

void xsetRestartPAD() {
  std::int32_t k = 0;
  if (!askNumber("Value : ", &k) || k < 0) {
    xPrint("Illegal value\n");
    return;
  }
  xScope &s = xCurrentScope;
  xEntityNode *unit = s.service ? static_cast<xEntityNode *>(s.service->service) : s.instance->process;
  const std::vector<xEntityNode *> chain = typeChain(unit);
  if (static_cast<std::size_t>(k) >= chain.size()) {
    xPrint("Illegal value\n");
    return;
  }
  if (s.service) s.service->RestartPAD = static_cast<xServiceNode *>(chain[static_cast<std::size_t>(k)])->transitionFn;
  else s.instance->RestartPAD = static_cast<xProcessNode *>(chain[static_cast<std::size_t>(k)])->transitionFn;
}

void xsetRestartPRD() {
  std::int32_t k = 0;
  if (!askNumber("Value : ", &k) || k < 0) {
    xPrint("Illegal value\n");
    return;
  }
  if (!xCurrentScope.procedure) {
    xPrint("Must be in a procedure\n");
    return;
  }
  const std::vector<xEntityNode *> chain = typeChain(xCurrentScope.procedure->procedure);
  if (static_cast<std::size_t>(k) >= chain.size()) {
    xPrint("Illegal value\n");
    return;
  }
  xCurrentScope.procedure->RestartPRD = static_cast<xProcedureNode *>(chain[static_cast<std::size_t>(k)])->bodyFn;
}

void xsetKeptSignal() {
  xSignalInstance *signal = xAskSignal(nullptr);
  if (!signal) return;
  xProcessInstance *to = xAskProcessInstance("To Process : ", nullptr);
  bool noSender = false;
  xProcessInstance *from = to ? xAskProcessInstance("From Process : ", nullptr, nullptr, &noSender) : nullptr;
  if (!to || (!from && !noSender)) {
    xReleaseSignal(&signal);
    return;
  }
  signal->receiver = to->Self;
  signal->sender = from ? from->Self : xNullPId;
  xSignalInstance **slot = keptSignalSlot();
  if (*slot) xReleaseSignal(slot);
  *slot = signal;
}

void xsetStartUpSignalPar() {
  xProcessInstance *p = xCurrentScope.instance;
  xSignalInstance *startup = p->SignalEntry;
  if (!isStartup(startup)) {
    xPrint("Illegal value\n");
    return;
  }
  const std::vector<xVariableNode *> params = signalParameters(startup->signal);
  for (std::size_t i = 0; i < params.size(); ++i) {
    xSkipToken({xxComma});
    void *address = reinterpret_cast<char *>(startup) + params[i]->offset;
    xValueFree(address, params[i]->typeDescriptor);
    if (!xReadValue(address, params[i]->typeDescriptor)) return;
  }
}

void xsetServiceStop() {
  xProcessInstance *p = xAskProcessInstance("Process : ", nullptr);
  if (!p) return;
  xServiceInstance *s = xAskService("Service : ", p, false);
  if (!s) return;
  p->ActiveSrv = s;
  ++xSuppressTrace;
  xStopInstance(p);
  --xSuppressTrace;
}

// The exported copy of a variable of the scope instance (of its service in
// a service scope), read as Assign-Value reads the variable.
void xsetExportedValue() {
  xScope &s = xCurrentScope;
  char name[xTokenSize];
  if (xAskVariableName("Variable name : ", false, name) != xxId) {
    xPrint("Illegal variable name\n");
    xSkipToNextCommand();
    return;
  }
  xEntityNode *unit = s.service ? static_cast<xEntityNode *>(s.service->service) : s.instance->process;
  xVariableNode *variable = nullptr;
  for (xEntityNode *u : typeChain(unit))
    for (xEntityNode *c = u->firstChild; c && !variable; c = c->nextSibling)
      if ((c->kind == xEntityKind::Variable || c->kind == xEntityKind::FormalParameter) && c->name &&
          std::strcmp(c->name, name) == 0)
        variable = static_cast<xVariableNode *>(c);
  if (!variable) {
    xPrint("Illegal variable name\n");
    xSkipToNextCommand();
    return;
  }
  void *copy = xExportedCopy(xRemoteVariables(), variable, s.instance, s.service);
  if (!copy) {
    xPrint("Illegal variable\n");
    xSkipToNextCommand();
    return;
  }
  xAskAssign(variable->typeDescriptor, copy);
}

void xsetSyntVariable() {
  std::int32_t n = 0;
  if (!askNumber("Value : ", &n) || n < 1) {
    xPrint("Illegal value\n");
    return;
  }
  xScope &s = xCurrentScope;
  xEntityNode *unit = s.procedure ? static_cast<xEntityNode *>(s.procedure->procedure)
                      : s.service ? static_cast<xEntityNode *>(s.service->service)
                                  : s.instance->process;
  char *data = s.procedure ? reinterpret_cast<char *>(s.procedure)
               : s.service ? reinterpret_cast<char *>(s.service)
                           : reinterpret_cast<char *>(s.instance);
  std::int32_t k = 0;
  for (xEntityNode *u : typeChain(unit))
    for (xEntityNode *c = u->firstChild; c; c = c->nextSibling)
      if (c->kind == xEntityKind::SynthesizedVariable && ++k == n) {
        auto *v = static_cast<xVariableNode *>(c);
        xAskAssign(v->typeDescriptor, data + v->offset);
        return;
      }
  xPrint("Illegal variable\n");
}

// The unit of a type chain whose function is the one that runs, and the
// unit itself when none is (the function was never set from the chain).
template <typename Node, typename Fn>
const Node *runningUnit(Node *unit, Fn Node::*function, Fn running) {
  for (Node *u = unit; u; u = static_cast<Node *>(xTypeChainNext(u)))
    if (u->*function == running) return u;
  return unit;
}

// A restart address is one that the unit's function knows: one of its
// symbols, 0 (its start) to its highest symbol.  A unit without a function
// runs nothing and takes any.  Otherwise the message for the line that set
// it is noted, and false.
bool restartKnown(const xEntityNode *unit, bool hasFunction, std::int32_t highest, const std::int32_t *field,
                  xProcessInstance *p) {
  if (!hasFunction || (*field >= 0 && *field <= highest)) return true;
  std::int32_t line = 0;
  for (const RestartLine &r : gRestartLines)
    if (r.field == field) line = r.line;
  const char *kind = xIsProcedureKind(unit) ? "procedure" : xIsServiceKind(unit) ? "service" : "process";
  char where[64] = "";
  if (line > 0) std::snprintf(where, sizeof where, ", line %d", line);
  gRestoreNotes.push_back("State file " + gRestoreName + where + ": restart address " + std::to_string(*field) +
                          " unknown to " + kind + " " + (unit->name ? unit->name : "") + "; " + xPIdText(p->Self) +
                          " waits in its state\n");
  return false;
}

bool activationKnown(xProcessInstance *p, const xProcedureInstance *a) {
  const xProcedureNode *unit = runningUnit(a->procedure, &xProcedureNode::bodyFn, a->RestartPRD);
  return restartKnown(unit, a->RestartPRD != nullptr, unit->highestSymbol, &a->RestartAddress, p);
}

// The body that resumes at a restart address where one of its states'
// inputs begins reads the parameters of the selected signal as those of
// that input's signal.  The address fits when it begins no input, or when
// the selected signal is one whose input begins there; otherwise the
// message for the line that set it is noted, and false.
bool selectedSignalFits(const xEntityNode *unit, const std::int32_t *field, const xSignalInstance *entry,
                        const xProcessInstance *p) {
  bool beginsInput = false;
  for (xEntityNode *u : typeChain(const_cast<xEntityNode *>(unit)))
    for (xEntityNode *c = u->firstChild; c; c = c->nextSibling) {
      if (c->kind != xEntityKind::State) continue;
      const auto *q = static_cast<const xStateNode *>(c);
      if (!q->actionTable || !q->restartTable) continue;
      xSignalNode **set = xUnitSignalSet(q->parent);
      const std::int32_t size = xUnitSignalSetSize(q->parent);
      for (std::int32_t i = 0; set && i < size; ++i) {
        const std::int32_t action = q->actionTable[i];
        if ((action != xInput && action != xPrioInput && action != xEnablCond) || q->restartTable[i] != *field)
          continue;
        if (entry && entry->signal == set[i]) return true;
        beginsInput = true;
      }
    }
  if (!beginsInput) return true;
  std::int32_t line = 0;
  for (const RestartLine &r : gRestartLines)
    if (r.field == field) line = r.line;
  char where[64] = "";
  if (line > 0) std::snprintf(where, sizeof where, ", line %d", line);
  gRestoreNotes.push_back("State file " + gRestoreName + where + ": restart address " + std::to_string(*field) +
                          " begins the input of another signal than the selected one; " + xPIdText(p->Self) +
                          " waits in its state\n");
  return false;
}

// The instance runs its start transition from its beginning.
void restartAtStart(xProcessInstance *p) {
  p->RestartAddress = 0;
  p->RestartPAD = p->process->typeLink ? p->process->typeLink->transitionFn : p->process->transitionFn;
}

// The selected signal fits the restart address of each body that resumes
// in the middle of a transition, or with a signal already taken out of the
// port: the instance itself (or each service of it) and every procedure
// activation, whose callers resume at their own restart addresses when it
// returns.  A body that waits in its state gets its restart address from
// the input that the kernel finds when it selects a signal.
bool selectedSignalsFit(xProcessInstance *p) {
  bool fits = true;
  auto activationsFit = [&](xProcedureInstance *innermost) {
    for (xProcedureInstance *a = innermost; a; a = a->caller)
      fits = selectedSignalFits(runningUnit(a->procedure, &xProcedureNode::bodyFn, a->RestartPRD),
                                &a->RestartAddress, p->SignalEntry, p) &&
             fits;
  };
  if (!p->Services && (p->InTransition || p->activeProcedure || (p->SignalEntry && !xSignalLinked(p->SignalEntry)))) {
    fits = selectedSignalFits(runningUnit(p->process, &xProcessNode::transitionFn, p->RestartPAD),
                              &p->RestartAddress, p->SignalEntry, p);
    activationsFit(p->activeProcedure);
  }
  for (xServiceInstance *s = p->Services; s; s = s->next) {
    if (!s->InTransition && !s->activeProcedure) continue;
    fits = selectedSignalFits(runningUnit(s->service, &xServiceNode::transitionFn, s->RestartPAD),
                              &s->RestartAddress, p->SignalEntry, p) &&
           fits;
    activationsFit(s->activeProcedure);
  }
  return fits;
}

// Every restart address of an instance (its own, its services', its
// procedure activations') is one that its unit knows.
bool restartsKnown(xProcessInstance *p) {
  bool known = true;
  if (!p->Services) {
    const xProcessNode *unit = runningUnit(p->process, &xProcessNode::transitionFn, p->RestartPAD);
    known = restartKnown(unit, p->RestartPAD != nullptr, unit->highestSymbol, &p->RestartAddress, p);
  }
  for (xProcedureInstance *a = p->activeProcedure; a; a = a->caller) known = activationKnown(p, a) && known;
  for (xServiceInstance *s = p->Services; s; s = s->next) {
    const xServiceNode *unit = runningUnit(s->service, &xServiceNode::transitionFn, s->RestartPAD);
    known = restartKnown(unit, s->RestartPAD != nullptr, unit->highestSymbol, &s->RestartAddress, p) && known;
    for (xProcedureInstance *a = s->activeProcedure; a; a = a->caller) known = activationKnown(p, a) && known;
  }
  return known;
}

// A restore builds whatever its file says; what generated code relies on
// is checked when it ends.  An activation without the parameter addresses
// or the static father its body uses cannot run: the instance's procedures
// are taken back and it waits in its state again.  A selected signal that
// the state does not take is given back to the port.
bool activationRuns(const xProcedureInstance *a) {
  if (!fatherFits(a, a->StaticFather)) return false;
  for (xEntityNode *u : typeChain(a->procedure))
    for (xEntityNode *c = u->firstChild; c; c = c->nextSibling) {
      const auto *v = static_cast<const xVariableNode *>(c);
      if (c->kind != xEntityKind::FormalParameter || !(v->paramFlags & 1)) continue;
      void *address = nullptr;
      std::memcpy(&address, reinterpret_cast<const char *>(a) + v->offset, sizeof address);
      if (!address) return false;
    }
  return true;
}

void checkRestored(xProcessInstance *p) {
  // A restart address that the unit does not know would leave its body
  // nowhere to go on: the transition is taken back.
  bool runs = restartsKnown(p);
  runs = runs && selectedSignalsFit(p);
  for (xProcedureInstance *a = p->activeProcedure; a; a = a->caller) runs = runs && activationRuns(a);
  for (xServiceInstance *s = p->Services; s; s = s->next)
    for (xProcedureInstance *a = s->activeProcedure; a; a = a->caller) runs = runs && activationRuns(a);
  ++xSuppressTrace;
  if (!runs) {
    xServiceInstance *active = p->ActiveSrv;
    for (xServiceInstance *s = p->Services; s; s = s->next) {
      p->ActiveSrv = s;
      while (s->activeProcedure) xReturnProcedure(p);
      s->InTransition = 0;
    }
    p->ActiveSrv = active;
    while (p->activeProcedure) xReturnProcedure(p);
    p->InTransition = 0;
    if (p->SignalEntry && !xSignalLinked(p->SignalEntry)) releaseSelected(p);
    p->SignalEntry = nullptr;
    xNextstate(p, xCurrentStateNumber(p));
    // Back in its start state, the instance takes its startup signal again
    // and runs its start transition from the beginning.
    if (p->SignalEntry && isStartup(p->SignalEntry)) restartAtStart(p);
  } else if (!p->Services && !p->InTransition && p->SignalEntry && xSignalLinked(p->SignalEntry) &&
             !isCarrier(p->SignalEntry) && !isNone(p->SignalEntry)) {
    // The transition that runs is the one the state gives the selected
    // signal, from its start: a restart address the file gives may belong
    // to the input of another signal, whose parameters the transition
    // would read from this one.  A startup signal starts the process at
    // its start transition.
    const std::int32_t action = xFindInputAction(p->SignalEntry->signal, p, 0);
    if (action != xInput && action != xPrioInput) {
      p->SignalEntry = nullptr;
      xNextstate(p, xCurrentStateNumber(p));
    } else if (isStartup(p->SignalEntry)) {
      restartAtStart(p);
    }
  }
  --xSuppressTrace;
}

void checkRestored() {
  for (xProcessNode *process : allProcesses())
    for (xProcessInstance *p = process->activeList; p; p = p->nextInProcess) checkRestored(p);
}

// Sub-commands that work on the scope need one.
bool needScope() {
  if (xCurrentScope.instance) return true;
  xPrint("No scope\n");
  return false;
}

void setNumber(std::int32_t *field, const char *prompt = "Value : ") {
  std::int32_t n = 0;
  if (!askNumber(prompt, &n)) {
    xPrint("Illegal value\n");
    return;
  }
  *field = n;
}

// The smaller sub-commands of xSet (the larger ones are above).  Those
// marked scoped in the table below run only with a scope instance.

void xsetActiveSrv() {
  xProcessInstance *p = xCurrentScope.instance;
  if (xServiceInstance *s = xAskService("Service : ", p, false)) p->ActiveSrv = s;
}

void xsetBlockInstNumber() { setNumber(&xCurrentScope.instance->BlockInstNumber); }

void xsetContSignal() {
  xProcessInstance *p = xCurrentScope.instance;
  std::int32_t priority = 0;
  if (!askNumber("Value : ", &priority)) {
    xPrint("Illegal value\n");
    return;
  }
  xSignalInstance *carrier = xAllocSignal(&xContSignalNode, p->Self, p->Self);
  carrier->ContSignal = priority;
  xPortAppend(&p->InputPort, carrier);
}

void xsetInTransition() {
  xScope &scope = xCurrentScope;
  xProcessInstance *p = scope.instance;
  std::int32_t *flag = scope.service ? &scope.service->InTransition : &p->InTransition;
  setNumber(flag);
  if (*flag && p->SignalEntry) xSignalUnlink(p->SignalEntry);
}

void xsetNextstate() { setNumber(scopeLevel().state, "Statenumber : "); }

void xsetNow() {
  xTime now = xSysD.Now;
  char token[xTokenSize];
  const std::int32_t k = xAsk("Time : ", nullptr, token);
  xUngetToken(k, token);
  if (xReadValue(&now, &xTypeTime)) xSysD.Now = now;
}

void xsetPReplyWaitedFor() {
  xScope &scope = xCurrentScope;
  xEntityNode *node = xAskEntity("Signal name : ", xMaskOf(xEntityKind::Signal) | xMaskOf(xEntityKind::RPCSignal),
                                 &xSymbolTableRoot, false, nullptr);
  if (!node) return;
  if (scope.service) scope.service->pREPLY_Waited_For = static_cast<xSignalNode *>(node);
  else scope.instance->pREPLY_Waited_For = static_cast<xSignalNode *>(node);
}

void xsetRestartAddress() {
  std::int32_t *field = scopeLevel().restartAddress;
  setNumber(field);
  gRestartLines.push_back({field, xIncludeLineNumber()});
}

// The last line of a state file: the restore ends.
void xsetRestoreDone() {
  checkRestored();
  xReleaseReadRefs();
  xRestoreInProgress = 0;
  for (const std::string &note : gRestoreNotes) xPrint(note.c_str());
  gRestoreNotes.clear();
  gRestartLines.clear();
  xSetDefaultScope();
  xHooks.computeNextSymbol();
  xHistoryRestored();
}

void xsetServices() {
  xProcessInstance *p = xCurrentScope.instance;
  if (p->SignalEntry) xSignalUnlink(p->SignalEntry);
  xStartServices(p);
}

void xsetStaticFather() {
  xScope &scope = xCurrentScope;
  if (!scope.procedure) {
    xPrint("Must be in a procedure\n");
    return;
  }
  if (xProcedureInstance *father = xAskProcedureInstance()) {
    if (fatherFits(scope.procedure, father)) scope.procedure->StaticFather = father;
    else xPrint("Illegal value\n");
  }
}

struct SubCommand {
  const char *word;
  void (*run)();
  bool scoped;  // works on the scope instance
};
const SubCommand kSubs[] = {
    {"ActiveSrv", xsetActiveSrv, true},
    {"Address", xsetAddress, true},
    {"BlockInstNumber", xsetBlockInstNumber, true},
    {"Call-Procedure", xsetCallProcedure, false},
    {"ContSignal", xsetContSignal, true},
    {"ExportedValue", xsetExportedValue, true},
    {"InTransition", xsetInTransition, true},
    {"Nextstate", xsetNextstate, true},
    {"Now", xsetNow, false},
    {"pREPLY_Signal", xsetKeptSignal, true},
    {"pREPLY_Waited_For", xsetPReplyWaitedFor, true},
    {"ReadyQ", xsetReadyQ, false},
    {"RestartPAD", xsetRestartPAD, true},
    {"RestartPRD", xsetRestartPRD, true},
    {"RestartAddress", xsetRestartAddress, true},
    {"RestoreDone", xsetRestoreDone, false},
    {"Services", xsetServices, true},
    {"SignalEntry", xsetSignalEntry, true},
    {"StartUpSignalPar", xsetStartUpSignalPar, true},
    {"StaticFather", xsetStaticFather, true},
    {"Stop", xsetServiceStop, false},
    {"SyntVariable", xsetSyntVariable, true},
};

}  // namespace

void xstatefile::cmdXSet(const char *, xCommandNode *) {
  if (!xRestoreInProgress) {
    xPrint("Command only allowed when doing Restore-State\n");
    xSkipToNextCommand();
    return;
  }
  char word[xTokenSize];
  const std::int32_t kind = xAsk("Choose : ", kChoices, word);
  const SubCommand *chosen = nullptr;
  for (const SubCommand &s : kSubs)
    if (kind == xxId && std::strcmp(word, s.word) == 0) chosen = &s;
  if (!chosen) {
    xPrint("Illegal choice\n");
    return;
  }
  if (chosen->scoped && !needScope()) return;
  chosen->run();
}
