// Writing the state file: the StateWriter builds the text of Save-State
// in memory, line by line as Restore-State will run it, and the reference
// encoder expresses a reference as the record it points into and the
// offset there.
#include "monitor/statefile.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/entity.h"
#include "kernel/instance.h"
#include "kernel/procedure.h"
#include "kernel/schedule.h"
#include "kernel/signal.h"
#include "kernel/system.h"
#include "kernel/textbuffer.h"
#include "monitor/console.h"
#include "monitor/exported.h"
#include "monitor/statefile_impl.h"
#include "monitor/textforms.h"
#include "predefined/predefined.h"
#include "predefined/writer.h"

using namespace xstatefile;

namespace {

// Offset of an address inside a record, or -1 when it lies outside.
template <typename Record>
long offsetIn(const void *address, const Record *record) {
  // A null record gives -1, so callers can pass an optional pointer, such as the kept signal of an
  // activation, without testing it first.
  if (!record) return -1;
  const auto *a = static_cast<const unsigned char *>(address);
  const auto *start = reinterpret_cast<const unsigned char *>(record);
  // The end is exclusive. For a record of 200 bytes at 0x1000, address 0x10c7 gives 199 and 0x10c8
  // gives -1.
  if (a < start || a >= start + sizeOf(record)) return -1;
  return static_cast<long>(a - start);
}

// ---------------------------------------------------------------------------
// Writing the state file
// ---------------------------------------------------------------------------

// The file's text, built in memory and written at the end.
class StateWriter {
 public:
  // The caller's string is emptied here and then filled in place, so it must outlive the writer.
  // The scratch buffer belongs to the writer and is freed in the destructor. That is why copying
  // is deleted: two writers would free the same buffer.
  explicit StateWriter(std::string &out) : text(out), values_(xtbNew(256)) { text.clear(); }
  ~StateWriter() { xtbFree(&values_); }
  StateWriter(const StateWriter &) = delete;
  StateWriter &operator=(const StateWriter &) = delete;

  std::string &text;
  // Looked up once per save: which variables have exported copies.
  const std::vector<const xRemoteVariableNode *> remotes = xRemoteVariables();

  void put(const char *s) { text += s; }
  void put(const std::string &s) { text += s; }
  // The format attribute counts the implicit this as argument 1, so the format string is argument
  // 2.
  void printf(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had. Text of 512 characters or more is
    // cut to the 511 that fit, and a negative result appends nothing. Text of unbounded length,
    // such as values, goes through put() or value() instead.
    if (n > 0) text.append(line, static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1);
  }
  // The length of the line written last (the one being written).
  std::int32_t column() const {
    // Searching from the end looks at the current line alone, however long the text is. With
    // "ab\ncde" the newline is at 2 and the size is 6, so the column is 3; without a newline the
    // whole text is the line.
    const std::size_t newline = text.rfind('\n');
    return static_cast<std::int32_t>(newline == std::string::npos ? text.size() : text.size() - newline - 1);
  }
  void value(const void *address, const xTypeDescriptor *type) {
    xtbClear(values_);
    // The scratch buffer starts empty for each value, so the writer could not tell from it how
    // much of the line is already used. The column must therefore be handed over before the value
    // is written.
    xWriter.saveColumn = column();
    xWriteValue(values_, address, type);
    text.append(xtbText(values_), static_cast<std::size_t>(xtbLength(values_)));
  }
  void pid(xPId p) { text += xPIdText(p); }

  // " (" values ")" of a signal's parameters, when it has any.
  void parameters(const xSignalInstance *signal) {
    const std::vector<xVariableNode *> params = signalParameters(signal->signal);
    // A signal without parameters gets no brackets at all, not an empty pair.
    if (params.empty()) return;
    put(" (");
    for (std::size_t i = 0; i < params.size(); ++i) {
      // A long line goes on after the "," (the reader reads on there).
      if (i) put(column() >= xSaveLineBreakColumn ? ",\n" : ", ");
      // Parameter offsets count from the start of the signal instance itself, so the base is the
      // signal pointer.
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
  // Null between instance blocks; encodeReference then writes nothing and returns 0.
  xProcessInstance *instance = nullptr;
  // Set while services() writes a service block, and null for the process's own lines.
  xServiceInstance *service = nullptr;
  xProcedureInstance *procedure = nullptr;  // innermost activation written so far
};
// File-level state, because encodeReference is given just the buffer, the reference and the type.
// instance(), services() and activations() must update it before they write a value that may hold
// a reference.
SaveContext gSave;

void StateWriter::system() {
  const char *name = "";
  // The loop does not stop at a match, so the last System child decides the name; with none the
  // name stays empty.
  for (xEntityNode *n = xSymbolTableRoot.firstChild; n; n = n->nextSibling)
    if (n->kind == xEntityKind::System) name = n->name;
  printf("! System %s\n", name);
}

bool hasFormals(xProcessNode *process) { return !processFormals(process).empty(); }

void StateWriter::creates(const std::vector<xProcessNode *> &processes) {
  for (xProcessNode *process : processes) {
    const bool formals = hasFormals(process);
    // One Create line is written for each instance number handed out so far, including those of
    // instances that have since stopped. With nextInstanceNumber 4 that makes three lines, for 1
    // to 3. The numbers of the living instances thus come out as before, and stopped() later
    // writes the Stop lines for the rest.
    for (std::int32_t i = 1; i < process->nextInstanceNumber; ++i) {
      put("Create ");
      put(process->name);
      put(" null");
      // Create asks its confirmation before it reads the parameters, so the
      // answer comes first.
      if (process->maxInstances != -1 && i > process->maxInstances) put(" yes");
      // The brackets stay empty here; the values of the formal parameters follow in the block of
      // each living instance.
      if (formals) put(" ()");
      put("\n");
    }
  }
}

void StateWriter::timers() {
  std::int32_t k = 1;
  // The queue is a ring whose head is xSysD.timerQueue itself, so reaching the head again ends the
  // walk. The number k appears just inside a comment in the output.
  for (xSignalInstance *t = xSysD.timerQueue.next; t && t != &xSysD.timerQueue; t = t->next, ++k) {
    auto *timer = static_cast<xTimerInstance *>(t);
    // The Set-Timer line does not name its receiver, so the scope has to be set to that instance
    // first.
    put("Set-Scope ");
    pid(timer->receiver);
    printf("\n/*%d*/ Set-Timer %s", k, timer->signal->name);
    parameters(timer);
    put(" ");
    value(&timer->expiry, &xTypeTime);
    put("\n");
  }
}

// Expresses a transition function as its index in the type chain, since a function address means
// nothing in another run. If the functions in the chain are A, B and C and run is C, the line
// carries 2. When run is the function at index 0, or is not found, no line is written.
void StateWriter::restartPoint(xEntityNode *unit, xTransitionFn run, const char *word) {
  const std::vector<xEntityNode *> chain = typeChain(unit);
  for (std::size_t i = 1; i < chain.size(); ++i) {
    const xTransitionFn fn = xIsServiceKind(chain[i]) ? static_cast<xServiceNode *>(chain[i])->transitionFn
                                                      : static_cast<xProcessNode *>(chain[i])->transitionFn;
    const xTransitionFn first = xIsServiceKind(chain[0]) ? static_cast<xServiceNode *>(chain[0])->transitionFn
                                                         : static_cast<xProcessNode *>(chain[0])->transitionFn;
    // An entry that shares the function at index 0 is passed over, because it would not differ
    // from the case that needs no line.
    if (fn == run && fn != first) {
      printf("xSet %s %d\n", word, static_cast<int>(i));
      return;
    }
  }
}

void StateWriter::addressLine(const xVariableNode *param, const void *address, const xProcedureInstance *activation,
                              xProcessInstance *owner, xServiceInstance *service) {
  // An IN/OUT parameter is stored as an address, which is written as the record it points into
  // plus a hexadecimal offset; offset 40 comes out as 28. The search begins at the caller, not at
  // the activation itself, and goes outwards through each caller and its kept signal before trying
  // the service and the process. The first match ends it.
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
  // For a process without services this pointer is null, and offsetIn answers -1.
  long offset = offsetIn(address, service);
  if (offset >= 0) {
    printf("xSet Address %s Service %lx\n", param->name, static_cast<unsigned long>(offset));
    return;
  }
  // Here the service must be tested first, because its kept signal is read through it.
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
  // The message becomes a line of the state text and the save goes on. A null address also ends up
  // here, as it lies in none of the records.
  put("ERROR: IN/OUT parameter without matching referenced data area\n");
}

// data is the start of the record that holds the variables, and the variable offsets count from
// it. activation is null when a process or a service is written, and service is null outside a
// service.
void StateWriter::variables(xEntityNode *unit, char *data, const xProcedureInstance *activation,
                            xProcessInstance *owner, xServiceInstance *service) {
  // Synthesized variables are identified by number, counted across the whole type chain. Two in
  // the first type and one in the next give 1, 2 and 3, so the counter must not restart for each
  // type.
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
      // The line identifies the variable by its name, so one without a name cannot be written.
      if (!v->name || !v->name[0]) continue;
      // In a procedure activation, a formal parameter with this flag bit holds the address of the
      // actual variable instead of a value. Writing it like an ordinary variable would read the
      // pointer's bytes as a value.
      if (activation && c->kind == xEntityKind::FormalParameter && (v->paramFlags & 1)) {
        void *address = nullptr;
        // The pointer is copied out bytewise, as data is an untyped block and the cast would
        // otherwise assume a type and alignment.
        std::memcpy(&address, data + v->offset, sizeof address);
        addressLine(v, address, activation, owner, service);
        // The value behind the address is written as well, after the address line, provided the
        // address is not null and isOwnSort accepts the sort.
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
      // Exported copies are looked up for process and service variables, not for those of
      // procedures.
      if (activation) continue;
      // The exported copy keeps the value of the last export and can differ from the variable's
      // current value, so it needs its own line.
      if (void *copy = xExportedCopy(remotes, v, owner, service)) {
        printf("xSet ExportedValue %s ", v->name);
        value(copy, v->typeDescriptor);
        put("\n");
      }
    }
}

void StateWriter::activations(xProcedureInstance *innermost, xProcessInstance *owner, xServiceInstance *service) {
  std::vector<xProcedureInstance *> chain;
  // The links run from the innermost activation outwards, so each one is inserted at the front. If
  // A called B and B called C, the chain becomes A, B, C, and a caller is written before the
  // procedure it called.
  for (xProcedureInstance *a = innermost; a; a = a->caller) chain.insert(chain.begin(), a);
  for (xProcedureInstance *a : chain) {
    // Moved forward before the activation's values are written, so that encodeReference searches
    // this activation and its callers but not the inner ones still to come.
    gSave.procedure = a;
    put("\nxSet Call-Procedure ");
    put(xEntityText(a->procedure));
    put(" ");
    pid(owner->Self);
    printf("\nxSet Nextstate %d\n", static_cast<int>(a->state));
    const std::vector<xEntityNode *> specialised = typeChain(a->procedure);
    // The same scheme as restartPoint(), with procedure bodies: the index is written when the
    // restart function is the body of another type in the chain, and nothing when it is the
    // procedure's own body.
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
  // The list ends with a null entry. Services of the type that no longer have a living instance
  // get a Stop line, which comes before the blocks of the living ones.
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
    // The call chain of the previous service must be dropped here; otherwise references in this
    // service's variables would be searched for in the wrong activations.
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
  // Written once all service blocks are done, and omitted when no service is active.
  if (p->ActiveSrv) printf("\nxSet ActiveSrv %s\n", p->ActiveSrv->service->name);
}

// Writes which signal is selected, as its position among the signals instance() listed. Startup
// signals are not counted: with a startup signal, X and then the selected one in the port, the
// position is 2. No selection gives 0, and a selected startup signal gets no line.
void StateWriter::signalEntry(xProcessInstance *p) {
  xSignalInstance *selected = p->SignalEntry;
  if (!selected) {
    put("xSet SignalEntry 0\n");
    return;
  }
  if (isStartup(selected)) return;
  xSignalInstance *head = &p->InputPort;
  // A signal is selected but the port is empty, so it has been taken out of the queue already.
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
  // The loop stops at the selected signal, so this tells whether a startup signal came before it.
  // The line is an addition to the one for the position, so two SignalEntry lines can follow each
  // other.
  if (!startupMet) printf("xSet SignalEntry %d\n", static_cast<int>(kSignalEntryNoStartup));
  if (!found) printf("xSet SignalEntry %d\n", static_cast<int>(kSignalEntryUnlinked + 1));
  else printf("xSet SignalEntry %d\n", static_cast<int>(position));
}

void StateWriter::instance(xProcessInstance *p) {
  // Must come before the first value of the block, or references into this instance could not be
  // encoded.
  gSave = SaveContext{p, nullptr, nullptr};
  put("\nSet-Scope ");
  pid(p->Self);
  put("\n");
  xSignalInstance *selected = p->SignalEntry;
  // A selected signal that is no longer linked into the port would be missed by the loop over the
  // port, so it is written here, ahead of the queued ones. signalEntry() later marks this case
  // with the unlinked code.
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
    // The parameters of a startup signal still selected are written on their own, because the
    // startup signal itself is skipped in the port loop below.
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
    // Skipped here and in signalEntry() alike. The two counts must agree, or the position written
    // there would point at another signal.
    if (isStartup(s)) continue;
    const char mark = s == selected ? '*' : ' ';
    // Counted before the kind is looked at, so a carrier takes up a position too although its line
    // shows no number.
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
  // With services, each service has its own state, and services() writes it in that service's
  // block.
  if (!p->Services) printf("xSet Nextstate %d\n", static_cast<int>(p->State));
  restartPoint(p->process, p->RestartPAD, "RestartPAD");
  printf("xSet RestartAddress %d\n", static_cast<int>(p->RestartAddress));
  if (p->InTransition) printf("xSet InTransition %d\n", static_cast<int>(p->InTransition));
  // The value 1 is taken as the usual case and left out.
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
  // Procedure calls belong either to the services or directly to the process, so one of the two
  // branches writes them.
  if (p->Services) services(p);
  else activations(p->activeProcedure, p, nullptr);
  // Comes after the port's signals have been listed, since the position refers to that list.
  signalEntry(p);
  gSave = SaveContext{};
}

void StateWriter::stopped(const std::vector<xProcessNode *> &processes) {
  for (xProcessNode *process : processes) {
    // Numbering starts at 1, so a next number of 1 means that no instance has been created.
    if (process->nextInstanceNumber <= 1) continue;
    // Indexed directly by instance number; slot 0 stays unused.
    std::vector<bool> active(static_cast<std::size_t>(process->nextInstanceNumber), false);
    for (xProcessInstance *p = process->activeList; p; p = p->nextInProcess) {
      const std::int32_t n = p->Self.record->instanceNumber;
      if (n > 0 && n < process->nextInstanceNumber) active[static_cast<std::size_t>(n)] = true;
    }
    // With nextInstanceNumber 5 and instances 2 and 4 alive, this writes Stop for 3 and then for
    // 1.
    for (std::int32_t i = process->nextInstanceNumber - 1; i >= 1; --i)
      if (!active[static_cast<std::size_t>(i)]) printf("Stop %s:%d\n", process->name, static_cast<int>(i));
  }
}

void StateWriter::readyQueue() {
  // Returning here also keeps the separating blank line out of the text when nothing is ready.
  if (xInstanceListEmpty(&xSysD.readyQueue)) return;
  put("\n");
  std::int32_t k = 0;
  // The queue is a ring closed by its head. The numbers start at 1 and record the order in which
  // the instances stand in it.
  for (xProcessInstance *p = xSysD.readyQueue.next; p != &xSysD.readyQueue; p = p->next) {
    printf("xSet ReadyQ %d ", static_cast<int>(++k));
    pid(p->Self);
    put("\n");
  }
}

}  // namespace

// The reference encoder of the save: a reference into the data of the
// instance being written, of its kept signal, of one of its procedure
// activations (with their kept signals) or of its service.
std::int32_t xstatefile::encodeReference(xTextBuffer *out, const void *reference, const xTypeDescriptor *) {
  xProcessInstance *p = gSave.instance;
  // Returning 0 leaves the buffer untouched and tells the caller that no record was found for the
  // reference; 1 means the text has been written.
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
  // Unlike addressLine(), the search includes the current activation itself, since a reference may
  // point at the procedure's own variables.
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
  // Null while the process's own data is written, so a service is tried just within its own block.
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

const std::string &xStateText() {
  // One text kept for every save: a large state is written into memory
  // that is already there.
  static std::string text;
  // The notation is a global setting of the writer; it is remembered here and put back once the
  // text is complete.
  const xRefNotation notation = xWriter.refNotation;
  xWriter.refNotation = xRefNotation::Value;
  // Both flags must be up before the first value is written and are lowered together after the
  // last one.
  xWriter.saveInProgress = true;
  xSaveInProgress = 1;
  StateWriter out(text);
  const std::vector<xProcessNode *> processes = allProcesses();
  out.system();
  out.creates(processes);
  // The clock is written before the timers, whose expiry times are given as Time values.
  out.put("xSet Now ");
  out.value(&xSysD.Now, &xTypeTime);
  out.put("\n");
  out.timers();
  for (xProcessNode *process : processes)
    for (xProcessInstance *p = process->activeList; p; p = p->nextInProcess) out.instance(p);
  // The Stop lines come after all instance blocks and use the numbers given by the Create lines,
  // so they cannot precede those.
  out.stopped(processes);
  out.readyQueue();
  out.put("xSet RestoreDone\n");
  xReleaseWriteRefs();
  xWriter.saveInProgress = false;
  xSaveInProgress = 0;
  xWriter.refNotation = notation;
  // The caller gets a reference to the static text. The next call clears and refills it, so a text
  // needed for longer has to be copied.
  return text;
}
