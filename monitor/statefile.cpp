#include "monitor/statefile.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/hooks.h"
#include "kernel/import.h"
#include "kernel/instance.h"
#include "kernel/output.h"
#include "kernel/procedure.h"
#include "kernel/schedule.h"
#include "kernel/system.h"
#include "monitor/signals.h"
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

// The values of "xSet SignalEntry" besides a plain position: 0 selects no
// signal; a position in the input port (startup signals not counted) plus
// kSignalEntryUnlinked selects that signal and takes it out of the port
// (it is being consumed); kSignalEntryNoStartup removes the startup signal
// that the restore's Create put in the port and the saved instance no
// longer has.
constexpr std::int32_t kSignalEntryUnlinked = 10000;
constexpr std::int32_t kSignalEntryNoStartup = 20000;

// ---------------------------------------------------------------------------
// What the system is made of
// ---------------------------------------------------------------------------

// Every process node in symbol-table order: the processes among a node's
// children first, then the children's subtrees in turn.
void collectProcesses(xEntityNode *node, std::vector<xProcessNode *> &out) {
  for (xEntityNode *c = node->firstChild; c; c = c->nextSibling)
    if (c->kind == xEntityKind::Process) out.push_back(static_cast<xProcessNode *>(c));
  for (xEntityNode *c = node->firstChild; c; c = c->nextSibling)
    if (c->kind != xEntityKind::Command) collectProcesses(c, out);
}

std::vector<xProcessNode *> allProcesses() {
  std::vector<xProcessNode *> out;
  collectProcesses(&xSymbolTableRoot, out);
  return out;
}

// A unit and the types it inherits from (or the procedures it
// specialises), the unit itself first.
std::vector<xEntityNode *> typeChain(xEntityNode *unit) {
  std::vector<xEntityNode *> chain;
  for (xEntityNode *u = unit; u && chain.size() < 64; u = xTypeChainNext(u)) chain.push_back(u);
  return chain;
}

// Formal parameters of a process, those of the types it inherits from first.
std::vector<xVariableNode *> processFormals(xProcessNode *process) {
  std::vector<xEntityNode *> chain = typeChain(process);
  std::vector<xVariableNode *> formals;
  for (auto u = chain.rbegin(); u != chain.rend(); ++u)
    for (xEntityNode *c = (*u)->firstChild; c; c = c->nextSibling)
      if (c->kind == xEntityKind::FormalParameter) formals.push_back(static_cast<xVariableNode *>(c));
  return formals;
}

std::vector<xVariableNode *> signalParameters(const xSignalNode *signal) {
  std::vector<xVariableNode *> params;
  for (xEntityNode *c = signal ? signal->firstChild : nullptr; c; c = c->nextSibling)
    if (c->kind == xEntityKind::SignalParameter) params.push_back(static_cast<xVariableNode *>(c));
  return params;
}

bool isStartup(const xSignalInstance *s) { return s && s->signal && s->signal->kind == xEntityKind::StartupSignal; }
bool isCarrier(const xSignalInstance *s) { return s && s->signal == &xContSignalNode; }
bool isNone(const xSignalInstance *s) { return s && s->signal == &xNoneSignalNode; }

std::size_t recordSize(std::int32_t size, std::size_t minimum) {
  return size > 0 && static_cast<std::size_t>(size) > minimum ? static_cast<std::size_t>(size) : minimum;
}
std::size_t sizeOf(const xProcessInstance *p) { return recordSize(p->process->instanceSize, sizeof(xProcessInstance)); }
std::size_t sizeOf(const xProcedureInstance *p) {
  return recordSize(p->procedure->instanceSize, sizeof(xProcedureInstance));
}
std::size_t sizeOf(const xServiceInstance *s) { return recordSize(s->service->instanceSize, sizeof(xServiceInstance)); }
std::size_t sizeOf(const xSignalInstance *s) {
  const std::size_t header = s->signal->kind == xEntityKind::Timer ? sizeof(xTimerInstance) : sizeof(xSignalInstance);
  return recordSize(s->signal->instanceSize, header);
}

// Offset of an address inside a record, or -1 when it lies outside.
template <typename Record>
long offsetIn(const void *address, const Record *record) {
  if (!record) return -1;
  const auto *a = static_cast<const unsigned char *>(address);
  const auto *start = reinterpret_cast<const unsigned char *>(record);
  if (a < start || a >= start + sizeOf(record)) return -1;
  return static_cast<long>(a - start);
}

// ---------------------------------------------------------------------------
// Exported variables
// ---------------------------------------------------------------------------

// The remote variables of the system, in symbol-table order.
void collectRemoteVariables(const xEntityNode *node, std::vector<const xRemoteVariableNode *> &out) {
  for (const xEntityNode *c = node->firstChild; c; c = c->nextSibling) {
    if (c->kind == xEntityKind::RemoteVariable) out.push_back(static_cast<const xRemoteVariableNode *>(c));
    collectRemoteVariables(c, out);
  }
}

std::vector<const xRemoteVariableNode *> remoteVariables() {
  std::vector<const xRemoteVariableNode *> list;
  collectRemoteVariables(&xSymbolTableRoot, list);
  return list;
}

// The exported copy of a variable of an instance (or of one of its
// services).  A process exports a variable under the variable's own name:
// the copy lies where the exporter record of the remote variable of that
// name, for the instance's process (and the service), says.  Null when the
// variable is not exported, or when the record would put the copy outside
// the instance's (the service's) record.
void *exportedCopy(const std::vector<const xRemoteVariableNode *> &remotes, const xVariableNode *variable,
                   xProcessInstance *instance, xServiceInstance *service) {
  if (!variable->name || !variable->name[0]) return nullptr;
  const xServiceNode *serviceNode = service ? service->service : nullptr;
  char *record = service ? reinterpret_cast<char *>(service) : reinterpret_cast<char *>(instance);
  const std::size_t size = service ? sizeOf(service) : sizeOf(instance);
  for (const xRemoteVariableNode *remote : remotes) {
    if (!remote->name || std::strcmp(remote->name, variable->name) != 0) continue;
    for (const xExporterRecord *e = remote->exporters; e; e = e->next) {
      if (e->process != instance->process || e->service != serviceNode) continue;
      if (e->offset < 0 || remote->valueSize < 0 ||
          static_cast<std::size_t>(e->offset) + static_cast<std::size_t>(remote->valueSize) > size)
        return nullptr;
      return record + e->offset;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Writing the state file
// ---------------------------------------------------------------------------

// The file's text, built in memory and written at the end.
class StateWriter {
 public:
  explicit StateWriter(std::string &out) : text(out), values_(xtbNew(256)) { text.clear(); }
  ~StateWriter() { xtbFree(&values_); }
  StateWriter(const StateWriter &) = delete;
  StateWriter &operator=(const StateWriter &) = delete;

  std::string &text;
  // Looked up once per save: which variables have exported copies.
  const std::vector<const xRemoteVariableNode *> remotes = remoteVariables();

  void put(const char *s) { text += s; }
  void put(const std::string &s) { text += s; }
  void printf(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0) text.append(line, static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1);
  }
  void value(const void *address, const xTypeDescriptor *type) {
    xtbClear(values_);
    xWriteValue(values_, address, type);
    text.append(xtbText(values_), static_cast<std::size_t>(xtbLength(values_)));
  }
  void pid(xPId p) { text += xPIdText(p); }

  // " (" values ")" of a signal's parameters, when it has any.
  void parameters(const xSignalInstance *signal) {
    const std::vector<xVariableNode *> params = signalParameters(signal->signal);
    if (params.empty()) return;
    put(" (");
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (i) put(", ");
      value(reinterpret_cast<const char *>(signal) + params[i]->offset, params[i]->typeDescriptor);
    }
    put(")");
  }
  // Signal name, parameters, receiver and sender of a kept signal.
  void signalLine(const xSignalInstance *signal) {
    put(signal->signal->name);
    parameters(signal);
    put(" ");
    pid(signal->receiver);
    put(" ");
    pid(signal->sender);
    put("\n");
  }

  void system();
  void creates(const std::vector<xProcessNode *> &processes);
  void timers();
  void instance(xProcessInstance *p);
  void stopped(const std::vector<xProcessNode *> &processes);
  void readyQueue();

 private:
  xTextBuffer *values_;
  void variables(xEntityNode *unit, char *data, const xProcedureInstance *activation, xProcessInstance *owner,
                 xServiceInstance *service);
  void activations(xProcedureInstance *innermost, xProcessInstance *owner, xServiceInstance *service);
  void addressLine(const xVariableNode *param, const void *address, const xProcedureInstance *activation,
                   xProcessInstance *owner, xServiceInstance *service);
  void services(xProcessInstance *p);
  void signalEntry(xProcessInstance *p);
  void restartPoint(xEntityNode *unit, xTransitionFn run, const char *word);
};

// The instance (with its service and call chain) whose block is being
// written: the reference encoder expresses references into it.
struct SaveContext {
  xProcessInstance *instance = nullptr;
  xServiceInstance *service = nullptr;
  xProcedureInstance *procedure = nullptr;  // innermost activation written so far
};
SaveContext gSave;

void StateWriter::system() {
  const char *name = "";
  for (xEntityNode *n = xSymbolTableRoot.firstChild; n; n = n->nextSibling)
    if (n->kind == xEntityKind::System) name = n->name;
  printf("! System %s\n", name);
}

bool hasFormals(xProcessNode *process) { return !processFormals(process).empty(); }

void StateWriter::creates(const std::vector<xProcessNode *> &processes) {
  for (xProcessNode *process : processes) {
    const bool formals = hasFormals(process);
    for (std::int32_t i = 1; i < process->nextInstanceNumber; ++i) {
      put("Create ");
      put(process->name);
      put(" null");
      // Create asks its confirmation before it reads the parameters, so the
      // answer comes first.
      if (process->maxInstances != -1 && i > process->maxInstances) put(" yes");
      if (formals) put(" ()");
      put("\n");
    }
  }
}

void StateWriter::timers() {
  std::int32_t k = 1;
  for (xSignalInstance *t = xSysD.timerQueue.next; t && t != &xSysD.timerQueue; t = t->next, ++k) {
    auto *timer = static_cast<xTimerInstance *>(t);
    put("Set-Scope ");
    pid(timer->receiver);
    printf("\n/*%d*/ Set-Timer %s", k, timer->signal->name);
    parameters(timer);
    put(" ");
    value(&timer->expiry, &xTypeTime);
    put("\n");
  }
}

void StateWriter::restartPoint(xEntityNode *unit, xTransitionFn run, const char *word) {
  const std::vector<xEntityNode *> chain = typeChain(unit);
  for (std::size_t i = 1; i < chain.size(); ++i) {
    const xTransitionFn fn = xIsServiceKind(chain[i]) ? static_cast<xServiceNode *>(chain[i])->transitionFn
                                                      : static_cast<xProcessNode *>(chain[i])->transitionFn;
    const xTransitionFn first = xIsServiceKind(chain[0]) ? static_cast<xServiceNode *>(chain[0])->transitionFn
                                                         : static_cast<xProcessNode *>(chain[0])->transitionFn;
    if (fn == run && fn != first) {
      printf("xSet %s %d\n", word, static_cast<int>(i));
      return;
    }
  }
}

void StateWriter::addressLine(const xVariableNode *param, const void *address, const xProcedureInstance *activation,
                              xProcessInstance *owner, xServiceInstance *service) {
  for (const xProcedureInstance *c = activation->caller; c; c = c->caller) {
    long offset = offsetIn(address, c);
    if (offset >= 0) {
      printf("xSet Address %s Procedure %s %lx\n", param->name, xProcedureInstanceText(c, owner).c_str(),
             static_cast<unsigned long>(offset));
      return;
    }
    if ((offset = offsetIn(address, c->signal)) >= 0) {
      printf("xSet Address %s ProcedureSignal %s %s %lx\n", param->name, xProcedureInstanceText(c, owner).c_str(),
             c->signal->signal->name, static_cast<unsigned long>(offset));
      return;
    }
  }
  long offset = offsetIn(address, service);
  if (offset >= 0) {
    printf("xSet Address %s Service %lx\n", param->name, static_cast<unsigned long>(offset));
    return;
  }
  if (service && (offset = offsetIn(address, service->pREPLY_Signal)) >= 0) {
    printf("xSet Address %s ServiceSignal %s %lx\n", param->name, service->pREPLY_Signal->signal->name,
           static_cast<unsigned long>(offset));
    return;
  }
  if ((offset = offsetIn(address, owner)) >= 0) {
    put("xSet Address ");
    put(param->name);
    put(" Process ");
    pid(owner->Self);
    printf(" %lx\n", static_cast<unsigned long>(offset));
    return;
  }
  if ((offset = offsetIn(address, owner->pREPLY_Signal)) >= 0) {
    printf("xSet Address %s Signal %s %lx\n", param->name, owner->pREPLY_Signal->signal->name,
           static_cast<unsigned long>(offset));
    return;
  }
  put("ERROR: IN/OUT parameter without matching referenced data area\n");
}

bool isOwnSort(const xTypeDescriptor *type) {
  const xTypeDescriptor *base = xResolveType(type);
  return base && base->sortClass == scOwn;
}

void StateWriter::variables(xEntityNode *unit, char *data, const xProcedureInstance *activation,
                            xProcessInstance *owner, xServiceInstance *service) {
  std::int32_t synthesized = 0;
  for (xEntityNode *u : typeChain(unit))
    for (xEntityNode *c = u->firstChild; c; c = c->nextSibling) {
      auto *v = static_cast<xVariableNode *>(c);
      if (c->kind == xEntityKind::SynthesizedVariable) {
        printf("xSet SyntVariable %d ", static_cast<int>(++synthesized));
        value(data + v->offset, v->typeDescriptor);
        put("\n");
        continue;
      }
      if (c->kind != xEntityKind::Variable && c->kind != xEntityKind::FormalParameter) continue;
      if (!v->name || !v->name[0]) continue;
      if (activation && c->kind == xEntityKind::FormalParameter && (v->paramFlags & 1)) {
        void *address = nullptr;
        std::memcpy(&address, data + v->offset, sizeof address);
        addressLine(v, address, activation, owner, service);
        if (address && isOwnSort(v->typeDescriptor)) {
          printf("Assign-Value %s ", v->name);
          value(address, v->typeDescriptor);
          put("\n");
        }
        continue;
      }
      printf("Assign-Value %s ", v->name);
      value(data + v->offset, v->typeDescriptor);
      put("\n");
      if (activation) continue;
      if (void *copy = exportedCopy(remotes, v, owner, service)) {
        printf("xSet ExportedValue %s ", v->name);
        value(copy, v->typeDescriptor);
        put("\n");
      }
    }
}

void StateWriter::activations(xProcedureInstance *innermost, xProcessInstance *owner, xServiceInstance *service) {
  std::vector<xProcedureInstance *> chain;
  for (xProcedureInstance *a = innermost; a; a = a->caller) chain.insert(chain.begin(), a);
  for (xProcedureInstance *a : chain) {
    gSave.procedure = a;
    put("\nxSet Call-Procedure ");
    put(xEntityText(a->procedure));
    put(" ");
    pid(owner->Self);
    printf("\nxSet Nextstate %d\n", static_cast<int>(a->state));
    const std::vector<xEntityNode *> specialised = typeChain(a->procedure);
    for (std::size_t i = 1; i < specialised.size(); ++i)
      if (static_cast<xProcedureNode *>(specialised[i])->bodyFn == a->RestartPRD &&
          a->RestartPRD != a->procedure->bodyFn) {
        printf("xSet RestartPRD %d\n", static_cast<int>(i));
        break;
      }
    printf("xSet RestartAddress %d\n", static_cast<int>(a->RestartAddress));
    if (a->StaticFather) {
      put("xSet StaticFather ");
      put(xProcedureInstanceText(a->StaticFather, owner));
      put("\n");
    }
    if (a->signal) {
      put("xSet pREPLY_Signal ");
      signalLine(a->signal);
    }
    variables(a->procedure, reinterpret_cast<char *>(a), a, owner, service);
  }
}

void StateWriter::services(xProcessInstance *p) {
  put("\nxSet Services\n");
  if (xServiceNode **list = p->process->serviceList)
    for (; *list; ++list) {
      bool living = false;
      for (xServiceInstance *s = p->Services; s; s = s->next) living = living || s->service == *list;
      if (living) continue;
      put("xSet Stop ");
      pid(p->Self);
      put(" ");
      put((*list)->name);
      put("\n");
    }
  for (xServiceInstance *s = p->Services; s; s = s->next) {
    gSave.service = s;
    gSave.procedure = nullptr;
    put("\nSet-Scope ");
    pid(p->Self);
    printf(" %s\n", s->service->name);
    printf("xSet Nextstate %d\n", static_cast<int>(s->state));
    restartPoint(s->service, s->RestartPAD, "RestartPAD");
    printf("xSet RestartAddress %d\n", static_cast<int>(s->RestartAddress));
    if (s->InTransition) printf("xSet InTransition %d\n", static_cast<int>(s->InTransition));
    if (s->pREPLY_Waited_For) printf("xSet pREPLY_Waited_For %s\n", s->pREPLY_Waited_For->name);
    // The kept remote-procedure signal of a service is written as a line
    // that the restore runs, so that it comes back.
    if (s->pREPLY_Signal) {
      put("xSet pREPLY_Signal ");
      signalLine(s->pREPLY_Signal);
    }
    variables(s->service, reinterpret_cast<char *>(s), nullptr, p, s);
    activations(s->activeProcedure, p, s);
  }
  gSave.service = nullptr;
  gSave.procedure = nullptr;
  if (p->ActiveSrv) printf("\nxSet ActiveSrv %s\n", p->ActiveSrv->service->name);
}

void StateWriter::signalEntry(xProcessInstance *p) {
  xSignalInstance *selected = p->SignalEntry;
  if (!selected) {
    put("xSet SignalEntry 0\n");
    return;
  }
  if (isStartup(selected)) return;
  xSignalInstance *head = &p->InputPort;
  if (xPortEmpty(head)) {
    printf("xSet SignalEntry %d\n", static_cast<int>(kSignalEntryUnlinked + 1));
    return;
  }
  std::int32_t position = 0;
  bool startupMet = false;
  bool found = false;
  for (xSignalInstance *s = head->next; s != head; s = s->next) {
    if (isStartup(s)) {
      startupMet = true;
      continue;
    }
    ++position;
    if (s == selected) {
      found = true;
      break;
    }
  }
  if (!startupMet) printf("xSet SignalEntry %d\n", static_cast<int>(kSignalEntryNoStartup));
  if (!found) printf("xSet SignalEntry %d\n", static_cast<int>(kSignalEntryUnlinked + 1));
  else printf("xSet SignalEntry %d\n", static_cast<int>(position));
}

void StateWriter::instance(xProcessInstance *p) {
  gSave = SaveContext{p, nullptr, nullptr};
  put("\nSet-Scope ");
  pid(p->Self);
  put("\n");
  xSignalInstance *selected = p->SignalEntry;
  if (selected && !xSignalLinked(selected) && !isStartup(selected)) {
    if (isCarrier(selected)) {
      printf("xSet ContSignal %d\n", static_cast<int>(selected->ContSignal));
    } else if (isNone(selected)) {
      put("Output-None ");
      pid(p->Self);
      put("\n");
    } else {
      put("Output-Internal ");
      put(selected->signal->name);
      parameters(selected);
      put(" ");
      pid(p->Self);
      put(" ");
      pid(selected->sender);
      put("\n");
    }
  }
  if (isStartup(selected)) {
    const std::vector<xVariableNode *> params = signalParameters(selected->signal);
    if (!params.empty() && hasFormals(p->process)) {
      put("xSet StartUpSignalPar ");
      for (std::size_t i = 0; i < params.size(); ++i) {
        if (i) put(", ");
        value(reinterpret_cast<char *>(selected) + params[i]->offset, params[i]->typeDescriptor);
      }
      put("\n");
    }
  }
  std::int32_t k = 0;
  xSignalInstance *head = &p->InputPort;
  for (xSignalInstance *s = head->next; s != head; s = s->next) {
    if (isStartup(s)) continue;
    const char mark = s == selected ? '*' : ' ';
    ++k;
    if (isCarrier(s)) {
      printf("xSet ContSignal %d\n", static_cast<int>(s->ContSignal));
    } else if (isNone(s)) {
      printf("/*%c%d*/ Output-None ", mark, static_cast<int>(k));
      pid(p->Self);
      if (p->Services && p->ActiveSrv) printf(" %s/* PONTEMP NOT ALWAYS ActiveSrv */\n", p->ActiveSrv->service->name);
      put("\n");
    } else {
      printf("/*%c%d*/ Output-Internal %s", mark, static_cast<int>(k), s->signal->name);
      parameters(s);
      put(" ");
      pid(p->Self);
      put(" ");
      pid(s->sender);
      put("\n");
    }
  }
  if (!p->Services) printf("xSet Nextstate %d\n", static_cast<int>(p->State));
  restartPoint(p->process, p->RestartPAD, "RestartPAD");
  printf("xSet RestartAddress %d\n", static_cast<int>(p->RestartAddress));
  if (p->InTransition) printf("xSet InTransition %d\n", static_cast<int>(p->InTransition));
  if (p->BlockInstNumber != 1) printf("xSet BlockInstNumber %d\n", static_cast<int>(p->BlockInstNumber));
  if (p->pREPLY_Waited_For) printf("xSet pREPLY_Waited_For %s\n", p->pREPLY_Waited_For->name);
  if (p->pREPLY_Signal) {
    put("xSet pREPLY_Signal ");
    signalLine(p->pREPLY_Signal);
  }
  put("Assign-Value Parent ");
  pid(p->Parent);
  put("\nAssign-Value Offspring ");
  pid(p->Offspring);
  put("\nAssign-Value Sender ");
  pid(p->Sender);
  put("\n");
  variables(p->process, reinterpret_cast<char *>(p), nullptr, p, nullptr);
  if (p->Services) services(p);
  else activations(p->activeProcedure, p, nullptr);
  signalEntry(p);
  gSave = SaveContext{};
}

void StateWriter::stopped(const std::vector<xProcessNode *> &processes) {
  for (xProcessNode *process : processes) {
    if (process->nextInstanceNumber <= 1) continue;
    std::vector<bool> active(static_cast<std::size_t>(process->nextInstanceNumber), false);
    for (xProcessInstance *p = process->activeList; p; p = p->nextInProcess) {
      const std::int32_t n = p->Self.record->instanceNumber;
      if (n > 0 && n < process->nextInstanceNumber) active[static_cast<std::size_t>(n)] = true;
    }
    for (std::int32_t i = process->nextInstanceNumber - 1; i >= 1; --i)
      if (!active[static_cast<std::size_t>(i)]) printf("Stop %s:%d\n", process->name, static_cast<int>(i));
  }
}

void StateWriter::readyQueue() {
  if (xInstanceListEmpty(&xSysD.readyQueue)) return;
  put("\n");
  std::int32_t k = 0;
  for (xProcessInstance *p = xSysD.readyQueue.next; p != &xSysD.readyQueue; p = p->next) {
    printf("xSet ReadyQ %d ", static_cast<int>(++k));
    pid(p->Self);
    put("\n");
  }
}

// The reference encoder of the save: a reference into the data of the
// instance being written, of its kept signal, of one of its procedure
// activations (with their kept signals) or of its service.
std::int32_t encodeReference(xTextBuffer *out, const void *reference, const xTypeDescriptor *) {
  xProcessInstance *p = gSave.instance;
  if (!p || !reference) return 0;
  long offset = offsetIn(reference, p);
  if (offset >= 0) {
    xtbPut(out, "Ref Process ", 0);
    xWritePId(out, p->Self);
    xtbPutFormat(out, 20, " %lx", static_cast<unsigned long>(offset));
    return 1;
  }
  if ((offset = offsetIn(reference, p->pREPLY_Signal)) >= 0) {
    xtbPutFormat(out, 300, "Ref Signal %s %lx", p->pREPLY_Signal->signal->name, static_cast<unsigned long>(offset));
    return 1;
  }
  for (xProcedureInstance *a = gSave.procedure; a; a = a->caller) {
    if ((offset = offsetIn(reference, a)) >= 0) {
      xtbPutFormat(out, 300, "Ref Procedure %s %lx", xProcedureInstanceText(a, p).c_str(),
                   static_cast<unsigned long>(offset));
      return 1;
    }
    if ((offset = offsetIn(reference, a->signal)) >= 0) {
      xtbPutFormat(out, 600, "Ref ProcedureSignal %s %s %lx", xProcedureInstanceText(a, p).c_str(),
                   a->signal->signal->name, static_cast<unsigned long>(offset));
      return 1;
    }
  }
  if (xServiceInstance *s = gSave.service) {
    if ((offset = offsetIn(reference, s)) >= 0) {
      xtbPutFormat(out, 20, "Ref Service %lx", static_cast<unsigned long>(offset));
      return 1;
    }
    if ((offset = offsetIn(reference, s->pREPLY_Signal)) >= 0) {
      xtbPutFormat(out, 300, "Ref ServiceSignal %s %lx", s->pREPLY_Signal->signal->name,
                   static_cast<unsigned long>(offset));
      return 1;
    }
  }
  return 0;
}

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

// The reader's decoder for the rest of a reference after the word Ref.
bool readRestoreRef(void **reference, const xTypeDescriptor *) { return askRelativeAddress(reference); }

// ---------------------------------------------------------------------------
// Save-State and Restore-State
// ---------------------------------------------------------------------------

// The entry that the last ReadyQ line placed, and its position.
xProcessInstance *gLastPlaced = nullptr;
std::int32_t gLastPosition = 0;

void cmdSaveState(const char *, xCommandNode *) {
  xLogFile &log = xInteractionLog();
  if (log.active) {
    xPrint("Interaction Logfile is closed\n");
    xCloseLog(log, "Error closing Interaction Logfile\n");
  }
  xPlatformFile *file = nullptr;
  char name[xTokenSize];
  if (!xAskFile(&file, false, name, "sta")) return;
  xSkipWord();
  const std::string &text = xStateText();
  const bool console = file == xPlatformConsoleFile();
  bool failed = !console && !xPlatformFileWrite(file, text.data(), text.size());
  if (console) xPrint(text.c_str());
  else if (!xPlatformFileClose(file)) failed = true;
  if (failed) xPrint("Error closing State file\n");
}

bool inTransition(const xProcessInstance *p) {
  if (!p) return false;
  if (p->InTransition) return true;
  return p->ActiveSrv && p->ActiveSrv->InTransition;
}

// Stops an instance for a restore; false when it is inside a transition or
// a procedure.
bool stopForRestore(xProcessInstance *p) {
  bool busy = p->InTransition || p->activeProcedure;
  for (xServiceInstance *s = p->Services; s; s = s->next) busy = busy || s->InTransition || s->activeProcedure;
  if (busy) {
    xPrint("Stop command on the executing process may not be used\n");
    return false;
  }
  // The selected signal stays in the port: the stop releases it there with
  // its parameters (taken out first, its parameters would be lost).
  ++xSuppressTrace;
  if (p->Services) {
    const xPId self = p->Self;
    while (xPIdIsCurrent(self) && p->Services) {
      p->ActiveSrv = p->Services;
      xStopInstance(p);
    }
  } else {
    xStopInstance(p);
  }
  --xSuppressTrace;
  return true;
}

void cmdRestoreState(const char *, xCommandNode *) {
  if (inTransition(xRunningInstance())) {
    xPrint("Command not possible when in transition\n");
    return;
  }
  if (xIncludeDepth() >= xMaxIncludeDepth) {
    xPrint("Too many nested include files, maximum is 20\n");
    return;
  }
  xPlatformFile *file = nullptr;
  char name[xTokenSize];
  if (!xAskFile(&file, true, name, "sta")) return;
  xRestoreInProgress = 1;
  xReleaseReadRefs();
  gLastPlaced = nullptr;
  gLastPosition = 0;
  bool allStopped = true;
  for (xProcessNode *process : allProcesses()) {
    // The newest instance heads the list: stopping from the head keeps each
    // stop from walking the list.
    xProcessInstance *keep = nullptr;
    while (xProcessInstance *p = keep ? keep->nextInProcess : process->activeList) {
      if (!stopForRestore(p)) {
        allStopped = false;
        keep = p;
      }
    }
    process->nextInstanceNumber = 1;
  }
  if (!allStopped) {
    xRestoreInProgress = 0;
    xPrint("All PId's not stopped, please restart simulation\n");
    xPlatformFileClose(file);
    return;
  }
  xCurrentScope = xScope{nullptr, nullptr, nullptr};
  xSkipWord();
  xSkipLine();
  xClearLine();
  xPushInclude(file);
}

// ---------------------------------------------------------------------------
// xSet
// ---------------------------------------------------------------------------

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
  void *copy = exportedCopy(remoteVariables(), variable, s.instance, s.service);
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
  bool runs = true;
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
  } else if (!p->Services && !p->InTransition && p->SignalEntry && xSignalLinked(p->SignalEntry) &&
             !isStartup(p->SignalEntry) && !isCarrier(p->SignalEntry) && !isNone(p->SignalEntry)) {
    const std::int32_t action = xFindInputAction(p->SignalEntry->signal, p, 0);
    if (action != xInput && action != xPrioInput) {
      p->SignalEntry = nullptr;
      xNextstate(p, xCurrentStateNumber(p));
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

void xsetRestartAddress() { setNumber(scopeLevel().restartAddress); }

// The last line of a state file: the restore ends.
void xsetRestoreDone() {
  checkRestored();
  xReleaseReadRefs();
  xRestoreInProgress = 0;
  xSetDefaultScope();
  xHooks.computeNextSymbol();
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

void cmdXSet(const char *, xCommandNode *) {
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

const xCommandRow kRows[] = {
    {xCmd::SaveState, cmdSaveState},
    {xCmd::RestoreState, cmdRestoreState},
    {xCmd::XSet, cmdXSet},
};

}  // namespace

const std::string &xStateText() {
  // One text kept for every save: a large state is written into memory
  // that is already there.
  static std::string text;
  const xRefNotation notation = xWriter.refNotation;
  xWriter.refNotation = xRefNotation::Value;
  xWriter.saveInProgress = true;
  xSaveInProgress = 1;
  StateWriter out(text);
  const std::vector<xProcessNode *> processes = allProcesses();
  out.system();
  out.creates(processes);
  out.put("xSet Now ");
  out.value(&xSysD.Now, &xTypeTime);
  out.put("\n");
  out.timers();
  for (xProcessNode *process : processes)
    for (xProcessInstance *p = process->activeList; p; p = p->nextInProcess) out.instance(p);
  out.stopped(processes);
  out.readyQueue();
  out.put("xSet RestoreDone\n");
  xReleaseWriteRefs();
  xWriter.saveInProgress = false;
  xSaveInProgress = 0;
  xWriter.refNotation = notation;
  return text;
}

xCommandRows xStateCommands() { return kRows; }

void xInstallStateCommands() {
  xWriter.saveRefEncoder = encodeReference;
  static xReaderInput input;
  if (const xReaderInput *current = xGetReaderInput()) {
    input = *current;
    input.readRestoreRef = readRestoreRef;
    xSetReaderInput(&input);
  }
}
