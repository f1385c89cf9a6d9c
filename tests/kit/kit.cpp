/*
 * Lets a test declare processes, signals, paths and sorts through chained calls, presents them to
 * the kernel as node tables, and logs what the kernel does as text events. Declarations mostly
 * collect data; start() has build() turn them into symbol numbers, signal sets and state tables
 * before the kernel registers the nodes and creates the initial instances. While the system runs,
 * Runner finds the Process behind an instance through two global maps and plays the stored steps.
 * Declare everything before start(), and keep one model current at a time, because the hooks write
 * to Model::current().
 */
#include "kit/kit.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdio>
#include <deque>
#include <utility>

#include "kernel/alloc.h"
#include "kernel/hooks.h"
#include "kernel/output.h"
#include "kernel/procedure.h"
#include "kernel/schedule.h"
#include "predefined/predefined.h"

namespace kit {

namespace {

// Set by the constructor and again by prepare(). The destructor clears it only when it still
// points to the dying model, so a newer model stays current.
Model *gCurrent = nullptr;

}  // namespace

Model *Model::current() { return gCurrent; }

// ---------------------------------------------------------------------------
// Transitions
// ---------------------------------------------------------------------------

Transition &Transition::then(std::function<void(xProcessInstance *)> action, std::int32_t kind) {
  // The action is only stored here and runs each time Runner::step reaches it, so whatever it
  // captures must outlive the declaration.
  steps_.push_back(Step{std::move(action), kind});
  return *this;
}

// The receiver is worked out when the step runs, so `to` can read values of the running instance
// such as its Sender. An empty `to` gives xNotDefPId as the receiver.
Transition &Transition::output(xSignalNode *signal, std::function<xPId(xProcessInstance *)> to,
                               xNodeList via) {
  return then([signal, to, via](xProcessInstance *self) {
    xPId receiver = to ? to(self) : xNotDefPId;
    xOutput(xAllocSignal(signal, receiver, self->Self), via);
  }, xsOutput);
}

Transition &Transition::set(xSignalNode *timer, xTime delay) {
  return then([timer, delay](xProcessInstance *self) {
    xTime at = xSysD.Now;
    at.s += delay.s;
    at.ns += delay.ns;
    // One carry is enough as long as both nanosecond parts are below one second. With Now at 1 s
    // 700000000 ns and a delay of 500000000 ns, the sum 1200000000 becomes 2 s 200000000 ns.
    if (at.ns >= 1000000000) {
      at.ns -= 1000000000;
      ++at.s;
    }
    xSetTimer(at, xAllocSignal(timer, self->Self, self->Self));
  }, xsSet);
}

Transition &Transition::reset(xSignalNode *timer) {
  return then([timer](xProcessInstance *self) { xResetTimerOf(self, timer); }, xsReset);
}

Transition &Transition::create(Process &process) {
  // The lambda keeps this pointer, so the target process must stay at the same address for as long
  // as the transition can run.
  Process *target = &process;
  return then([target](xProcessInstance *self) {
    xCreateInstance(xAllocSignal(&target->startup_, xNullPId, self->Self), target->node(),
                    self->BlockInstNumber);
  }, xsCreateRequest);
}

// Adds a single step: output() appends it, and the lines after it retag that same step through
// steps_.back(). The waitFor mark makes Runner::step suspend the transition after sending, so
// later steps run only once it is resumed.
Transition &Transition::call(xSignalNode *callSignal, std::function<xPId(xProcessInstance *)> to,
                             xSignalNode *reply) {
  output(callSignal, std::move(to));
  steps_.back().kind = xsRPC;
  steps_.back().waitFor = reply;
  return *this;
}

// Makes the transition end in xStartServices instead of a next state. Runner::run tests stop_
// first, so stop() on the same transition takes precedence.
Transition &Transition::startServices() {
  services_ = true;
  ended_ = true;
  return *this;
}

// Only the name is kept. Runner::run looks it up when the transition ends, so the state may be
// declared after the transition that leads to it.
Transition &Transition::nextstate(const std::string &state) {
  nextState_ = state;
  ended_ = true;
  return *this;
}

Transition &Transition::stop() {
  stop_ = true;
  ended_ = true;
  return *this;
}

// ---------------------------------------------------------------------------
// Generated-code stand-ins: one transition function, enabling and
// continuous functions and a symbol reference function for every kit process.
// ---------------------------------------------------------------------------

namespace {

// Keys are addresses of nodes owned by a model, so each entry made by build() has to be erased
// when that model goes. Otherwise a later node at the same address could find a dead Process.
std::map<const xProcessNode *, Process *> &processMap() {
  static std::map<const xProcessNode *, Process *> map;
  return map;
}

std::map<const xServiceNode *, Process *> &serviceMap() {
  static std::map<const xServiceNode *, Process *> map;
  return map;
}

// A deque leaves its strings in place when it grows at the end, so the c_str() pointers handed out
// earlier stay valid.
std::deque<std::string> &refTexts() {
  static std::deque<std::string> texts;
  return texts;
}

const char *kitSymbolRef(std::int32_t number, std::int32_t *kind) {
  *kind = number == 0 ? xsStart : xsTask;
  std::deque<std::string> &texts = refTexts();
  // Texts are made on demand, each holding its own index: a first request for number 3 creates
  // texts 0 to 3. A negative number creates nothing and gets the empty text below.
  while (static_cast<std::int32_t>(texts.size()) <= number)
    texts.push_back("#QDRREF(SDL,kit.spr(1)," + std::to_string(texts.size()) + "(0,0),1,1)");
  return number >= 0 ? texts[static_cast<std::size_t>(number)].c_str() : "";
}

// A reference function only gets the symbol number, so each process that
// has symbol kinds of its own reads them through a function of its own: one
// per slot.  A process beyond the last slot gets kitSymbolRef (START for
// symbol 0, TASK for the others).
constexpr std::size_t kKindSlots = 16;
// A slot points to the kinds_ vector of a process instead of copying it, so kinds refilled by a
// new build() show at once. The slot must be cleared before that vector is destroyed.
std::array<const std::vector<std::int32_t> *, kKindSlots> gKindSlots{};

template <std::size_t Slot>
const char *kitSymbolRefOfSlot(std::int32_t number, std::int32_t *kind) {
  const char *text = kitSymbolRef(number, kind);
  const std::vector<std::int32_t> *kinds = gKindSlots[Slot];
  // A number beyond the known kinds keeps the default that kitSymbolRef has already stored in
  // *kind.
  if (kinds && number >= 0 && static_cast<std::size_t>(number) < kinds->size())
    *kind = (*kinds)[static_cast<std::size_t>(number)];
  return text;
}

// Expands to one function per index, so that entry i of the array reads gKindSlots[i]. The pairing
// of the two arrays rests on this order.
template <std::size_t... Slot>
constexpr std::array<xSymbolRefFn, kKindSlots> slotFunctions(std::index_sequence<Slot...>) {
  return {kitSymbolRefOfSlot<Slot>...};
}
constexpr std::array<xSymbolRefFn, kKindSlots> kSlotFunctions = slotFunctions(std::make_index_sequence<kKindSlots>{});

// The reference function for a process's kinds: its slot's, taking a free
// slot the first time.
xSymbolRefFn symbolRefFor(const std::vector<std::int32_t> *kinds) {
  // Looks for a slot already held before taking a free one, so that building the same process
  // again does not use up a second slot.
  for (std::size_t i = 0; i < kKindSlots; ++i)
    if (gKindSlots[i] == kinds) return kSlotFunctions[i];
  for (std::size_t i = 0; i < kKindSlots; ++i)
    if (!gKindSlots[i]) {
      gKindSlots[i] = kinds;
      return kSlotFunctions[i];
    }
  return kitSymbolRef;
}

// Frees the slot for processes of later models and drops the pointer before the vector behind it
// is destroyed. A process that never got a slot matches nothing here.
void releaseSlot(const std::vector<std::int32_t> *kinds) {
  for (auto &slot : gKindSlots)
    if (slot == kinds) slot = nullptr;
}

}  // namespace

// Runs a kit transition from its restart address, with a stop check before
// every action and before its end, exactly like generated code.
struct Runner {
  // The unit that runs: the active service of a process made of services,
  // else the process (a process that instantiates a kit process runs the
  // type's transitions).
  static Process *unitOf(xProcessInstance *self) {
    // The active service comes first because a service has its own states, symbols and restart
    // address. Its node is the key that build() stored for the service unit.
    if (self->Services && self->ActiveSrv) return serviceMap()[self->ActiveSrv->service];
    // The type is tried before the node itself, so an instance whose node links to a kit process
    // plays that process's transitions. A null or unknown typeLink is not found and falls back to
    // the instance's own node.
    auto &map = processMap();
    auto type = map.find(self->process->typeLink);
    return type != map.end() ? type->second : map[self->process];
  }
  // Must choose between service and process by the same test as unitOf(), since the number is
  // compared with the state numbers of the unit found there.
  static std::int32_t stateOf(xProcessInstance *self) {
    return self->Services && self->ActiveSrv ? self->ActiveSrv->state : self->State;
  }

  // The restart address is a symbol number of the unit. Take a transition with first symbol 4 and
  // two actions: 4 is its START/INPUT symbol, 5 and 6 are the actions and 7 is the end. Address 6
  // gives k = 2, so the second action runs at once, then the check before symbol 7 is made and the
  // transition ends.
  static void run(xProcessInstance *self) {
    Process *proc = unitOf(self);
    assert(proc);
    const std::int32_t address =
        self->Services && self->ActiveSrv ? self->ActiveSrv->RestartAddress : self->RestartAddress;
    // An address outside the numbered symbols belongs to no transition; the call then returns
    // without running or ending anything.
    if (address < 0 || address >= static_cast<std::int32_t>(proc->bySymbol_.size())) return;
    Transition *t = proc->bySymbol_[static_cast<std::size_t>(address)];
    const std::int32_t n = static_cast<std::int32_t>(t->steps_.size());
    std::int32_t k = address - t->firstSymbol_;  // 0: START/INPUT symbol
    if (k == 0) {
      xMarkSymbol(t->firstSymbol_);
      k = 1;
    } else {
      // Resumed after an interruption before symbol `address`: run it
      // without asking the monitor again.
      if (k <= n && step(self, t, k)) return;
      // Moves past the symbol just handled. Resuming at the end symbol means k was n + 1, so it is
      // now n + 2 and no symbol is left to check.
      ++k;
      if (k == n + 2) goto end;  // resumed at the end symbol
    }
    // Runs up to n + 1 so that the end symbol gets its stop check too, although it has no action
    // to run.
    for (; k <= n + 1; ++k) {
      // A nonzero result interrupts the transition before symbol k. Returning here leaves that
      // action undone, and the resumed call starts with it.
      if (xBetweenSymbols(self, "kit.cpp", k, t->firstSymbol_ + k, 1)) return;
      if (k <= n && step(self, t, k)) return;
    }
  end:
    xMarkSymbol(-1);
    // Exactly one ending is carried out. The next state name is turned into a number only now, in
    // the unit that ran.
    if (t->stop_) xStopInstance(self);
    else if (t->services_) xStartServices(self);
    else xNextstate(self, proc->stateNumber(t->nextState_));
  }

  // Runs action k of the transition; true when the transition waits for a
  // reply there (it goes on at the next symbol).
  static bool step(xProcessInstance *self, Transition *t, std::int32_t k) {
    // Actions count from 1 because k = 0 is the START/INPUT symbol, hence the shift to the vector
    // index.
    const Step &s = t->steps_[static_cast<std::size_t>(k - 1)];
    s.action(self);
    if (!s.waitFor) return false;
    // The restart address is the symbol after the call, so the call is not sent again on resuming.
    // When the call is the last action, that address is the end symbol.
    xWaitForReply(self, t->firstSymbol_ + k + 1, s.waitFor);
    return true;
  }

  // Decides inputs declared with inputIf(). The first conditional input for this signal and state
  // gives the answer: xInput if its condition holds, else xSave, so that the signal is kept for
  // later. Without such an input the answer is xDiscard.
  static std::int32_t enabling(xSignalNode *signal, xProcessInstance *self) {
    Process *proc = unitOf(self);
    const std::int32_t state = stateOf(self);
    for (auto &in : proc->inputs_)
      if (in.condition && in.signal == signal && proc->stateNumber(in.state) == state)
        return in.condition(self) ? xInput : xSave;
    return xDiscard;
  }

  // Reports the best continuous signal whose condition holds. *priority and *unit are written only
  // when one is found; a *restart of 0 means none, which is unambiguous because symbol 0 belongs
  // to the start transition.
  static void continuous(xProcessInstance *self, std::int32_t *priority, xEntityNode **unit,
                         std::int32_t *restart) {
    Process *proc = unitOf(self);
    *restart = 0;
    bool found = false;
    for (auto &c : proc->continuous_) {
      if (proc->stateNumber(c.state) != stateOf(self) || !c.condition(self)) continue;
      // The lower number wins and a tie keeps the one declared first. With priorities 5, 2 and 2
      // all enabled, the second is reported.
      if (!found || c.priority < *priority) {
        *priority = c.priority;
        *restart = c.transition->firstSymbol_;
        *unit = proc->unit();
        found = true;
      }
    }
  }
};

// ---------------------------------------------------------------------------
// Processes
// ---------------------------------------------------------------------------

Process &Process::state(const std::string &name, std::int32_t flags) {
  // Names and flags are parallel lists: entry i of both describes state number i + 1.
  stateNames_.push_back(name);
  stateFlags_.push_back(flags);
  return *this;
}

// Numbers start at 1 because build() puts xStartStateNode at position 0 of the state list. An
// unknown name gives -1, and if a name was declared twice the first one counts.
std::int32_t Process::stateNumber(const std::string &name) const {
  for (std::size_t i = 0; i < stateNames_.size(); ++i)
    if (stateNames_[i] == name) return static_cast<std::int32_t>(i + 1);
  return -1;
}

Transition &Process::newTransition() {
  // Callers keep pointers and references to this element in start_, inputs_ and continuous_, so
  // transitions_ must be a container that does not move its elements when it grows.
  transitions_.emplace_back();
  transitions_.back().owner_ = this;
  return transitions_.back();
}

Transition &Process::start() {
  start_ = &newTransition();
  return *start_;
}

Transition &Process::input(const std::string &state, xSignalNode *signal) {
  Transition &t = newTransition();
  t.firstKind_ = xsInput;
  inputs_.push_back({state, signal, xInput, &t, nullptr});
  return t;
}

Transition &Process::priorityInput(const std::string &state, xSignalNode *signal) {
  Transition &t = newTransition();
  t.firstKind_ = xsPriorityInput;
  inputs_.push_back({state, signal, xPrioInput, &t, nullptr});
  return t;
}

Transition &Process::inputIf(const std::string &state, xSignalNode *signal,
                             std::function<bool(xProcessInstance *)> condition) {
  Transition &t = newTransition();
  t.firstKind_ = xsInput;
  // The table gets xEnablCond instead of a fixed action, so the condition is evaluated by
  // Runner::enabling at run time and not when the tables are built.
  inputs_.push_back({state, signal, xEnablCond, &t, std::move(condition)});
  return t;
}

// Both inputs share the symbols of `t`, so no new numbers are taken. `t` must belong to this
// process, because its first symbol is looked up in this process's own symbol table.
Process &Process::alsoInput(const std::string &state, xSignalNode *signal, Transition &t) {
  inputs_.push_back({state, signal, xInput, &t, nullptr});
  return *this;
}

Transition &Process::spontaneous(const std::string &state) {
  Transition &t = newTransition();
  t.firstKind_ = xsInput;
  // Stored as an input of the none signal, which build() recognises, keeps out of the signal set
  // and turns into a state flag and a restart entry of its own.
  inputs_.push_back({state, &xNoneSignalNode, xInput, &t, nullptr});
  return t;
}

Transition &Process::continuous(const std::string &state, std::int32_t priority,
                                std::function<bool(xProcessInstance *)> condition) {
  Transition &t = newTransition();
  t.firstKind_ = xsContinuousSignal;
  continuous_.push_back({state, priority, std::move(condition), &t});
  return t;
}

Process &Process::save(const std::string &state, xSignalNode *signal) {
  // A save has no transition, so its restart entry stays 0 and build() must check the pointer
  // before reading a first symbol.
  inputs_.push_back({state, signal, xSave, nullptr, nullptr});
  return *this;
}

Process &Process::accepts(std::initializer_list<xSignalNode *> signals) {
  // These signals join the signal set without any input. In a state that does not mention them,
  // their action stays at the zero that build() fills in.
  extraSignals_.insert(extraSignals_.end(), signals);
  return *this;
}

Process &Process::outPaths(std::initializer_list<xEntityNode *> paths) {
  outPaths_.insert(outPaths_.end(), paths);
  return *this;
}

Process &Process::superState(const std::string &state, Process &type, const std::string &typeState) {
  superStates_[state] = {&type, typeState};
  return *this;
}

Process &Process::variable(const std::string &name, xSortNode *sort, const xTypeDescriptor *type,
                           std::int32_t offset, xEntityKind kind) {
  // `offset` counts from the end of the instance header, so 0 is the first byte of the variable
  // area. Variables of a service unit live in an xServiceInstance, whose header has its own size.
  const auto header = static_cast<std::int32_t>(owner_ ? sizeof(xServiceInstance) : sizeof(xProcessInstance));
  variables_.push_back(
      xVariableNode{{kind, nullptr, nullptr, unit(), model_->keep(name)}, sort, type, header + offset, 0, 0});
  return *this;
}

Process &Process::exports(xRemoteVariableNode *variable, std::int32_t offset, xServiceNode *service) {
  const auto header = static_cast<std::int32_t>(service ? sizeof(xServiceInstance) : sizeof(xProcessInstance));
  xExporterRecord &record =
      model_->exporters_.emplace_back(xExporterRecord{nullptr, &node_, service, header + offset});
  // Walks to the null link at the end, so exporters stay in the order in which they were declared.
  // The record itself is owned by the model and must not move once linked.
  xExporterRecord **tail = &variable->exporters;
  while (*tail) tail = &(*tail)->next;
  *tail = &record;
  return *this;
}

// The node under which the kernel knows this Process. States and variables take it as their
// parent.
xEntityNode *Process::unit() { return owner_ ? static_cast<xEntityNode *>(&serviceNode_) : &node_; }

// A service unit is a Process with owner_ set: it has states and transitions of its own but
// appears to the kernel as a service node. The model stores it, and the owner's build() builds it.
Process &Process::serviceUnit(const std::string &name, std::int32_t variableBytes) {
  Process &u = model_->serviceUnits_.emplace_back();
  u.model_ = model_;
  u.owner_ = this;
  u.name_ = name;
  u.serviceNode_.kind = xEntityKind::Service;
  u.serviceNode_.parent = &node_;
  u.serviceNode_.name = model_->keep(name);
  u.serviceNode_.instanceSize = static_cast<std::int32_t>(sizeof(xServiceInstance)) + variableBytes;
  serviceUnits_.push_back(&u);
  return u;
}

// Creates just a service node. Unlike serviceUnit(), it has no transitions, and build() fills in
// no tables for it.
xServiceNode *Process::service(const std::string &name, std::int32_t variableBytes) {
  xServiceNode &srv = services_.emplace_back();
  srv.kind = xEntityKind::Service;
  srv.parent = &node_;
  srv.name = model_->keep(name);
  srv.instanceSize = static_cast<std::int32_t>(sizeof(xServiceInstance)) + variableBytes;
  return &srv;
}

// Works in a fixed order: number the symbols, collect the signal set, fill the state tables from
// both, then publish them. The nodes receive raw data() pointers, so these vectors must not change
// afterwards except through another build(), which refills them and publishes again.
void Process::build() {
  // Symbol numbers: each transition takes its START/INPUT symbol, one per
  // action and one for its end.
  std::int32_t next = 0;
  bySymbol_.clear();
  kinds_.clear();
  auto number = [&](Transition &t) {
    t.firstSymbol_ = next;
    // The two extra symbols are the START/INPUT and the end. A start transition without actions
    // takes 0 and 1; a following input with two actions takes 2 to 5, which makes highestSymbol 5.
    const auto count = static_cast<std::int32_t>(t.steps_.size()) + 2;
    // Every symbol of the transition maps back to it, so Runner::run can resume from the middle as
    // well as from the start.
    for (std::int32_t i = 0; i < count; ++i) bySymbol_.push_back(&t);
    kinds_.push_back(t.firstKind_);
    for (const Step &step : t.steps_) kinds_.push_back(step.kind);
    kinds_.push_back(t.stop_ ? xsStop : t.services_ ? xsNoSuchSymbolKind : xsNextstate);
    next += count;
  };
  // A process without a start transition gets one that goes to its first declared state. start_
  // remains set, so a second build() does not add another.
  if (!start_) start().nextstate(stateNames_.empty() ? "" : stateNames_.front());
  // The start transition is numbered first wherever it was declared. kitSymbolRef and
  // Runner::continuous both rely on symbol 0 being its own.
  number(*start_);
  for (auto &t : transitions_)
    if (&t != start_) number(t);
  node_.highestSymbol = next - 1;
  symbolCounters_.assign(static_cast<std::size_t>(next + 1), 0);

  signalSet_.clear();
  // Keeps each signal once, in order of first mention. The none signal stays out because
  // spontaneous transitions are handled through a state flag.
  auto addSignal = [&](xSignalNode *s) {
    if (s == &xNoneSignalNode) return;
    for (auto *e : signalSet_)
      if (e == s) return;
    signalSet_.push_back(s);
  };
  for (auto &in : inputs_) addSignal(in.signal);
  for (auto *s : extraSignals_) addSignal(s);
  // Taken before the null terminator is added, so the size counts real signals only.
  const auto size = static_cast<std::int32_t>(signalSet_.size());
  signalSet_.push_back(nullptr);

  states_.clear();
  actions_.clear();
  restarts_.clear();
  stateCounters_.clear();
  stateList_.assign(1, &xStartStateNode);
  for (std::size_t i = 0; i < stateNames_.size(); ++i) {
    auto &actions = actions_.emplace_back(static_cast<std::size_t>(size + 1), std::int8_t{0});
    // The last entry is reserved for the spontaneous transition. With three signals there are five
    // entries, and index 4 holds its first symbol.
    auto &restarts = restarts_.emplace_back(static_cast<std::size_t>(size + 2), 0);
    auto &counters = stateCounters_.emplace_back(static_cast<std::size_t>(size + 1), 0);
    std::int32_t flags = stateFlags_[i];
    for (auto &in : inputs_) {
      if (in.state != stateNames_[i]) continue;
      if (in.signal == &xNoneSignalNode) {
        flags |= 2;
        restarts[static_cast<std::size_t>(size + 1)] = in.transition->firstSymbol_;
        continue;
      }
      // Inputs are applied in declaration order, so a later one for the same state and signal
      // replaces the action stored before it.
      const auto idx = static_cast<std::size_t>(xSignalIndex(signalSet_.data(), in.signal));
      actions[idx] = in.action;
      if (in.transition) restarts[idx] = in.transition->firstSymbol_;
      if (in.action == xPrioInput) flags |= 8;
    }
    bool hasCont = false;
    for (auto &c : continuous_)
      if (c.state == stateNames_[i]) hasCont = true;
    // The bits are added to the flags the test passed to state(): 1 for continuous signals, 2 for
    // a spontaneous transition and 8 for a priority input.
    if (hasCont) flags |= 1;
    xStateNode &s = states_.emplace_back();
    s = xStateNode{{xEntityKind::State, nullptr, nullptr, unit(), model_->keep(stateNames_[i])},
                   static_cast<std::int32_t>(i + 1), actions.data(), restarts.data(),
                   Runner::enabling, hasCont ? Runner::continuous : nullptr, flags,
                   counters.data(), nullptr, ""};
    // The list keeps the address of the state node, so states_ must not move its elements while
    // the loop adds more.
    stateList_.push_back(&s);
  }
  stateList_.push_back(nullptr);

  outPathList_ = outPaths_;
  outPathList_.push_back(nullptr);

  // A service unit publishes its tables through its service node and returns early. Its node_ only
  // carries the highest symbol number over from the numbering above.
  if (owner_) {
    xServiceNode &srv = serviceNode_;
    srv.stateList = stateList_.data();
    srv.signalSet = signalSet_.data();
    srv.outPaths = outPathList_.data();
    srv.signalSetSize = size;
    srv.symbolCounters = symbolCounters_.data();
    srv.highestSymbol = node_.highestSymbol;
    srv.symbolRefFn = symbolRefFor(&kinds_);
    srv.transitionFn = Runner::run;
    serviceMap()[&srv] = this;
    return;
  }
  serviceList_.clear();
  // Units are built here because prepare() only goes through the processes.
  for (Process *u : serviceUnits_) {
    u->build();
    serviceList_.push_back(&u->serviceNode_);
  }
  serviceList_.push_back(nullptr);
  // Without service units the field is left alone, so a list set on the node by other means stays
  // in force.
  if (!serviceUnits_.empty()) node_.serviceList = serviceList_.data();
  node_.stateList = stateList_.data();
  node_.signalSet = signalSet_.data();
  node_.outPaths = outPathList_.data();
  node_.signalSetSize = size;
  node_.symbolCounters = symbolCounters_.data();
  node_.symbolRefFn = symbolRefFor(&kinds_);
  node_.transitionFn = Runner::run;
  // An instance runs the transition function of its type (typeLink): a
  // type node declared without transitions runs those of the kit process.
  if (node_.typeLink && !node_.typeLink->transitionFn) node_.typeLink->transitionFn = Runner::run;
  processMap()[&node_] = this;
}

// ---------------------------------------------------------------------------
// Model
// ---------------------------------------------------------------------------

Model::Model() {
  system_ = xSystemNode{{xEntityKind::System, nullptr, nullptr, &xSymbolTableRoot, "sys"}, nullptr, -1, -1, -1};
  gCurrent = this;
}

Model::~Model() {
  // The hooks and the environment's path list refer to this model, so the kernel has to let go of
  // them before the members are destroyed.
  xResetHooks();
  xSetEnvOutPaths(nullptr);
  for (auto &p : processes_) {
    processMap().erase(&p.node_);
    releaseSlot(&p.kinds_);
  }
  for (auto &u : serviceUnits_) {
    serviceMap().erase(&u.serviceNode_);
    releaseSlot(&u.kinds_);
    // Records that went back to the service's free list go with the model.
    while (xServiceInstance *s = u.serviceNode_.freeList) {
      // The next link is read before the record is freed, as it lies inside that record.
      u.serviceNode_.freeList = s->next;
      xFreeOf(s);
    }
  }
  if (gCurrent == this) gCurrent = nullptr;
}

const char *Model::keep(const std::string &name) {
  // Nodes hold the returned pointer as their name for the whole life of the model. A short string
  // may keep its characters inside the string object, so names_ must never move its elements.
  names_.push_back(name);
  return names_.back().c_str();
}

xBlockNode *Model::block(const std::string &name, xEntityNode *parent, xBlockNode *type) {
  blocks_.push_back(xBlockNode{{xEntityKind::Block, nullptr, nullptr, parent ? parent : &system_, keep(name)},
                               type, -1, -1, -1});
  registration_.push_back(&blocks_.back());
  return &blocks_.back();
}

xBlockNode *Model::blockType(const std::string &name, xEntityNode *parent) {
  xBlockNode *type = block(name, parent);
  // Changing the kind after block() has queued the node works because registration_ holds a
  // pointer that is read only in registerAll().
  type->kind = xEntityKind::BlockType;
  return type;
}

xProcessNode *Model::processType(const std::string &name, xEntityNode *parent) {
  xProcessNode &type = processTypes_.emplace_back();
  type.kind = xEntityKind::ProcessType;
  type.parent = parent ? parent : &system_;
  type.name = keep(name);
  type.traceLevel = type.grTraceLevel = type.mscTraceLevel = -1;
  type.symbolRef = "";
  registration_.push_back(&type);
  return &type;
}

void Model::typeVariable(xProcessNode *type, const std::string &name, const xTypeDescriptor *sort,
                         std::int32_t offset) {
  typeVariables_.push_back(xVariableNode{{xEntityKind::Variable, nullptr, nullptr, type, keep(name)}, nullptr, sort,
                                         static_cast<std::int32_t>(sizeof(xProcessInstance)) + offset, 0, 0});
  registration_.push_back(&typeVariables_.back());
}

xRemoteVariableNode *Model::remoteVariable(const std::string &name, std::int32_t valueSize, xEntityNode *parent) {
  xRemoteVariableNode &v = remoteVariables_.emplace_back();
  v.kind = xEntityKind::RemoteVariable;
  v.parent = parent ? parent : &system_;
  v.name = keep(name);
  v.valueSize = valueSize;
  registration_.push_back(&v);
  return &v;
}

const xRevealRecord *Model::reveals(std::vector<Reveal> records) {
  std::vector<xRevealRecord> &list = revealLists_.emplace_back();
  for (const Reveal &r : records) {
    const auto header = static_cast<std::int32_t>(r.service ? sizeof(xServiceInstance) : sizeof(xProcessInstance));
    list.push_back(xRevealRecord{r.process->node(), r.service, header + r.offset});
  }
  // A record with a null process ends the list. It must be the last one added, since the data()
  // pointer returned below would not survive a reallocation.
  list.push_back(xRevealRecord{nullptr, nullptr, 0});
  return list.data();
}

xRemoteProcedureNode *Model::remoteProcedure(const std::string &name, std::vector<Process *> exporters,
                                             xEntityNode *parent) {
  xRemoteProcedureNode &rp = remoteProcedures_.emplace_back();
  rp.kind = xEntityKind::RemoteProcedure;
  rp.parent = parent ? parent : &system_;
  rp.name = keep(name);
  // Points to the link to be filled next, first the node's own and then that of the newest record.
  // This keeps the order given by the caller, and an empty list leaves the node's link untouched.
  xRemoteProcedureExporter **tail = &rp.exporters;
  for (Process *p : exporters) {
    *tail = &procedureExporters_.emplace_back(xRemoteProcedureExporter{nullptr, p->node()});
    tail = &(*tail)->next;
  }
  registration_.push_back(&rp);
  return &rp;
}

xSignalNode *Model::signal(const std::string &name, std::int32_t paramBytes) {
  signals_.push_back(xSignalNode{{xEntityKind::Signal, nullptr, nullptr, &system_, keep(name)},
                                 static_cast<std::int32_t>(sizeof(xSignalInstance)) + paramBytes,
                                 nullptr, nullptr, nullptr, ""});
  registration_.push_back(&signals_.back());
  return &signals_.back();
}

xSignalNode *Model::timer(const std::string &name, std::int32_t paramBytes) {
  // Timers share the container with signals, but their size is counted from xTimerInstance instead
  // of xSignalInstance.
  signals_.push_back(xSignalNode{{xEntityKind::Timer, nullptr, nullptr, &system_, keep(name)},
                                 static_cast<std::int32_t>(sizeof(xTimerInstance)) + paramBytes,
                                 nullptr, nullptr, nullptr, ""});
  registration_.push_back(&signals_.back());
  return &signals_.back();
}

Process &Model::process(const std::string &name, ProcessOptions options, xEntityNode *parent) {
  Process &p = processes_.emplace_back();
  p.model_ = this;
  p.name_ = name;
  p.options_ = options;
  p.node_ = xProcessNode{};
  p.node_.kind = xEntityKind::Process;
  p.node_.parent = parent ? parent : &system_;
  p.node_.name = keep(name);
  p.node_.maxInstances = options.maxInstances;
  p.node_.initialInstances = options.initialInstances;
  p.node_.instanceSize = static_cast<std::int32_t>(sizeof(xProcessInstance)) + options.variableBytes;
  p.node_.priority = options.priority;
  p.node_.traceLevel = p.node_.grTraceLevel = p.node_.mscTraceLevel = -1;
  p.node_.blockGroup = options.blockGroup;
  p.node_.symbolRef = "";
  // Each process has its own startup signal node, named like the process and sharing its parent.
  // Transition::create() and registerAll() both allocate from it to create instances.
  p.startup_ = xSignalNode{{xEntityKind::StartupSignal, nullptr, nullptr, p.node_.parent, keep(name)},
                           static_cast<std::int32_t>(sizeof(xSignalInstance)), nullptr, nullptr, nullptr, ""};
  registration_.push_back(&p.node_);
  registration_.push_back(&p.startup_);
  return p;
}

std::pair<xPathNode *, xPathNode *> Model::path(xEntityKind kind, const std::string &name,
                                                std::vector<xSignalNode *> forwardSignals,
                                                std::vector<xEntityNode *> forwardTo,
                                                std::vector<xSignalNode *> reverseSignals,
                                                std::vector<xEntityNode *> reverseTo, xEntityNode *parent) {
  // Ends the list with null and stores it in the model. Moving a vector keeps its buffer, so the
  // returned pointer stays valid even if the outer container grows.
  auto list = [&](std::vector<xSignalNode *> v) {
    v.push_back(nullptr);
    signalLists_.push_back(std::move(v));
    return signalLists_.back().data();
  };
  auto nodes = [&](std::vector<xEntityNode *> v) {
    v.push_back(nullptr);
    nodeLists_.push_back(std::move(v));
    return nodeLists_.back().data();
  };
  xEntityNode *owner = parent ? parent : &system_;
  paths_.push_back(xPathNode{{kind, nullptr, nullptr, owner, keep(name)}, list(forwardSignals),
                             nodes(forwardTo), nullptr});
  xPathNode *fwd = &paths_.back();
  paths_.push_back(xPathNode{{kind, nullptr, nullptr, owner, keep(name)}, list(reverseSignals),
                             nodes(reverseTo), fwd});
  xPathNode *rev = &paths_.back();
  // The two directions point to each other. The forward node is made first with a null link and
  // completed here, once the address of the reverse node is known.
  fwd->reverse = rev;
  registration_.push_back(fwd);
  registration_.push_back(rev);
  return {fwd, rev};
}

xPathNode *Model::route(const std::string &name, Process &from, xEntityNode *to,
                        std::vector<xSignalNode *> signals) {
  // One-way use of path(): the reverse direction leads back to the sender but carries no signals.
  auto [fwd, rev] = path(xEntityKind::Signalroute, name, std::move(signals), {to}, {}, {from.node()},
                         from.node_.parent);
  // build() copies outPaths_ into the list the kernel sees, so a route has to be declared before
  // start().
  from.outPaths_.push_back(fwd);
  return fwd;
}

namespace {

// Alignment of a value of the sort, as C++ would give a member of it.
std::int32_t alignmentOf(const xTypeDescriptor *type) {
  const xTypeDescriptor *d = xResolveType(type);
  if (d->sortClass == scStruct) {
    // A struct is aligned like its most strictly aligned component, found recursively through
    // nested structs and arrays.
    std::int32_t a = 1;
    const auto *s = static_cast<const xStructDescriptor *>(d);
    for (std::int32_t i = 0; i < s->componentCount; ++i) a = std::max(a, alignmentOf(s->components[i].type));
    return a;
  }
  if (d->sortClass == scArray) return alignmentOf(static_cast<const xArrayDescriptor *>(d)->element);
  // Takes the largest power of two that fits in the value size, with a limit of 8: size 4 gives 4,
  // size 12 gives 8, and size 0 or 1 gives 1.
  std::int32_t a = 1;
  while (a < 8 && a * 2 <= d->valueSize) a *= 2;
  return a;
}

std::int32_t alignUp(std::int32_t offset, std::int32_t alignment) {
  // Integer division drops the remainder, so offset 5 with alignment 4 gives 8 / 4 * 4 = 8, and
  // offset 8 stays 8.
  return (offset + alignment - 1) / alignment * alignment;
}

// Offsets of members laid out in order; the last entry is the whole size.
std::vector<std::int32_t> layout(const std::vector<const xTypeDescriptor *> &types) {
  std::vector<std::int32_t> offsets;
  std::int32_t at = 0, widest = 1;
  for (const xTypeDescriptor *t : types) {
    const std::int32_t a = alignmentOf(t);
    widest = std::max(widest, a);
    at = alignUp(at, a);
    offsets.push_back(at);
    at += t->valueSize;
  }
  // The end is padded to the widest alignment so that values can follow each other in an array.
  // Sizes 1, 4 and 2 give offsets 0, 4 and 8, end at 10 and yield a whole size of 12. An empty
  // list yields just 0.
  offsets.push_back(alignUp(at, widest));
  return offsets;
}

// Flags that an own sort carries and that spread to each struct or array containing it, directly
// or through further levels.
constexpr std::int32_t kOwnFlags = xtfHeap | xtfDeepEqual | xtfDeepAssign;

}  // namespace

xRefDescriptor *Model::refSort(std::int32_t sortClass, std::int32_t flags, const std::string &name,
                               const xTypeDescriptor *referenced) {
  // The value is a pointer whatever sort it refers to, so the size does not depend on
  // `referenced`.
  return &refSorts_.emplace_back(xRefDescriptor{
      {sortClass, flags, static_cast<std::int32_t>(sizeof(void *)), nullptr, keep(name), &system_, nullptr},
      referenced});
}

xRefDescriptor *Model::own(const std::string &name, const xTypeDescriptor *referenced) {
  return refSort(scOwn, kOwnFlags, name, referenced);
}

xRefDescriptor *Model::ref(const std::string &name, const xTypeDescriptor *referenced) {
  return refSort(scRef, 0, name, referenced);
}

xRefDescriptor *Model::oref(const std::string &name, const xTypeDescriptor *referenced) {
  return refSort(scOref, 0, name, referenced);
}

const xStructDescriptor *Model::structure(const std::string &name, std::vector<Component> components) {
  std::vector<const xTypeDescriptor *> types;
  for (const Component &c : components) types.push_back(c.type);
  const std::vector<std::int32_t> offsets = layout(types);
  std::vector<xComponentInfo> &infos = componentLists_.emplace_back();
  std::int32_t flags = 0;
  for (std::size_t i = 0; i < components.size(); ++i) {
    infos.push_back(xComponentInfo{components[i].type, keep(components[i].name), offsets[i], nullptr});
    // One owning component is enough to give the whole struct these flags. Other flags of the
    // component are masked out.
    flags |= components[i].type->typeFlags & kOwnFlags;
  }
  return &structSorts_.emplace_back(xStructDescriptor{
      {scStruct, flags, offsets.back(), nullptr, keep(name), &system_, nullptr}, infos.data(),
      static_cast<std::int32_t>(infos.size())});
}

const xArrayDescriptor *Model::array(const std::string &name, const xTypeDescriptor *element, std::int32_t length) {
  return &arraySorts_.emplace_back(xArrayDescriptor{
      {scArray, element->typeFlags & kOwnFlags, element->valueSize * length, nullptr, keep(name), &system_, nullptr},
      element, length, &xTypeInteger, 0});
}

xSignalNode *Model::signalWith(const std::string &name, std::vector<const xTypeDescriptor *> params) {
  const std::vector<std::int32_t> offsets = layout(params);
  // The last layout entry is the size of the parameter area including its padding, which signal()
  // adds to the header size. The parameter offsets below need the same header added.
  xSignalNode *s = signal(name, offsets.back());
  const auto header = static_cast<std::int32_t>(sizeof(xSignalInstance));
  for (std::size_t i = 0; i < params.size(); ++i) {
    signalParams_.push_back(
        xVariableNode{{xEntityKind::SignalParameter, nullptr, nullptr, s, " "}, nullptr, params[i], header + offsets[i], 0, 0});
    // Queued after the signal, which signal() has already queued, so the parent node is registered
    // before its parameters.
    registration_.push_back(&signalParams_.back());
  }
  return s;
}

// Replaces any earlier list. prepare() adds the terminator and passes the buffer to the kernel, so
// call this before start().
void Model::envOutPaths(std::initializer_list<xEntityNode *> paths) { envPaths_.assign(paths); }

// Registers the nodes in declaration order, with the states, variables and services of a process
// directly after its node. The states exist only once build() has run, so prepare() must come
// first.
void Model::registerAll() {
  xRegisterNode(&system_);
  for (xEntityNode *n : registration_) {
    xRegisterNode(n);
    if (n->kind == xEntityKind::Process) {
      // The queue holds plain nodes, so the Process around a node is found again by comparing
      // addresses.
      for (auto &p : processes_)
        if (&p.node_ == n) {
          for (auto &s : p.states_) xRegisterNode(&s);
          for (auto &v : p.variables_) xRegisterNode(&v);
          for (auto &srv : p.services_) xRegisterNode(&srv);
          for (Process *u : p.serviceUnits_) {
            xRegisterNode(&u->serviceNode_);
            for (auto &st : u->states_) xRegisterNode(&st);
            for (auto &v : u->variables_) xRegisterNode(&v);
          }
        }
    }
  }
  // Instances are created only after the loop above has registered everything, since a process may
  // refer to nodes declared after it.
  for (auto &p : processes_)
    for (std::int32_t i = 0; i < p.node_.initialInstances; ++i)
      xCreateInstance(xAllocSignal(&p.startup_, xNullPId, xNullPId), &p.node_, 1);
}

std::string Model::pidText(xPId pid) {
  char text[160];
  xHooks.pidText(pid, text, sizeof text);
  return text;
}

std::vector<std::string> Model::eventsStarting(const std::string &prefix) const {
  std::vector<std::string> list;
  // An event shorter than the prefix does not match. The prefix \"reset\" also catches
  // \"reset-result\" events; add the trailing space to tell them apart.
  for (const auto &e : events)
    if (e.compare(0, prefix.size(), prefix) == 0) list.push_back(e);
  return list;
}

void Model::clearLog() {
  events.clear();
  printed.clear();
}

namespace {

// Falls back to \"?\" when no model is current, so hooks can call it at any time. The overload for
// instances writes \"-\" for null.
std::string pidOf(xPId pid) { return Model::current() ? Model::current()->pidText(pid) : "?"; }
std::string pidOf(xProcessInstance *inst) { return inst ? pidOf(inst->Self) : "-"; }
void record(const std::string &event) {
  if (Model *m = Model::current()) m->events.push_back(event);
}
// Textual trace events are not written while the kernel suppresses the
// trace (startup signals, timer delivery, re-evaluation), like the real trace.
void recordTrace(const std::string &event) {
  if (xSuppressTrace == 0) record(event);
}
std::string pathText(xEntityNode **path, std::int32_t length) {
  std::string text;
  for (std::int32_t i = 0; i < length; ++i) {
    if (i) text += ",";
    text += path[i] ? path[i]->name : "?";
  }
  return text;
}
// The nanoseconds are not padded with zeros: 1 s 5 ns is written as 1.5, so the text is a pair of
// numbers and not a decimal fraction.
std::string timeText(xTime t) { return std::to_string(t.s) + "." + std::to_string(t.ns); }

void installRecordingHooks() {
  // Starts from the default hooks, so settings made earlier do not leak into this run. Hooks that
  // start() needs must therefore be set after this function.
  xResetHooks();
  xHooks.print = [](const char *text) {
    if (Model *m = Model::current()) m->printed += text;
  };
  xHooks.checkStop = [](std::int32_t) -> std::int32_t {
    Model *m = Model::current();
    if (!m) return 0;
    // Each entry of stopBefore stops once: it is removed when its symbol comes up, so listing a
    // symbol twice stops there twice. The loop returns right after erase() and does not touch the
    // invalidated iterator.
    for (auto it = m->stopBefore.begin(); it != m->stopBefore.end(); ++it)
      if (*it == xCurrentSymbolNumber()) {
        m->stopBefore.erase(it);
        return 1;
      }
    return 0;
  };
  xHooks.traceCreate = [](xProcessInstance *c, xPId p) { recordTrace("create " + pidOf(c) + " " + pidOf(p)); };
  xHooks.traceCreateFailed = [](xProcessInstance *c, xProcessNode *p) {
    recordTrace("create-failed " + pidOf(c) + " " + p->name);
  };
  xHooks.traceStop = [](xProcessInstance *p) { recordTrace("stop " + pidOf(p)); };
  xHooks.traceOutput = [](xSignalInstance *s, std::int32_t found, xEntityNode **path, std::int32_t len) {
    recordTrace("output " + std::string(s->signal->name) + " " + pidOf(s->sender) + "->" + pidOf(s->receiver) +
           " found=" + std::to_string(found) + (len ? " path=" + pathText(path, len) : ""));
  };
  xHooks.traceImmediateNull = [](xSignalInstance *s) { recordTrace("null-transition " + std::string(s->signal->name)); };
  // The two msc hooks use record() directly, so their events are logged even while the trace is
  // suppressed.
  xHooks.mscDiscard = [](xSignalInstance *s, xProcessInstance *r) {
    record("msc-discard " + std::string(s->signal->name) + " " + pidOf(r));
  };
  xHooks.mscLostAtStop = [](xSignalInstance *s, xProcessInstance *r) {
    record("msc-lost-at-stop " + std::string(s->signal->name) + " " + pidOf(r));
  };
  xHooks.traceDiscard = [](xSignalInstance *s, xProcessInstance *r) {
    recordTrace("discard " + std::string(s->signal->name) + " " + pidOf(r));
  };
  xHooks.traceNextstate = [](xProcessInstance *p, std::int32_t st) {
    recordTrace("nextstate " + pidOf(p) + " " + std::to_string(st));
  };
  xHooks.traceTransitionStart = [](xProcessInstance *p) {
    recordTrace("transition " + pidOf(p) + " " + (p->SignalEntry ? p->SignalEntry->signal->name : "?"));
  };
  xHooks.traceSet = [](xTime t, xSignalInstance *s) { recordTrace("set " + std::string(s->signal->name) + " " + timeText(t)); };
  xHooks.traceReset = [](xSignalInstance *s) { recordTrace("reset " + std::string(s->signal->name)); };
  xHooks.traceResetResult = [](xSignalInstance *s, xTimerResetResult code) {
    recordTrace("reset-result " + std::string(s->signal->name) + " " + std::to_string(code));
  };
  xHooks.traceTimerOutput = [](xSignalInstance *s) { recordTrace("timer " + std::string(s->signal->name)); };
  xHooks.traceTimerRemoved = [](xSignalInstance *s) { recordTrace("timer-removed " + std::string(s->signal->name)); };
}

}  // namespace

void Model::prepare() {
  gCurrent = this;
  for (auto &p : processes_) p.build();
  // Adds the null that ends the list before its address is handed to the kernel, because push_back
  // may move the buffer.
  envPaths_.push_back(nullptr);
  xSetEnvOutPaths(envPaths_.data());
}

void Model::registerCurrent() { Model::current()->registerAll(); }

// The tables must be built before the kernel reads them, and the two register hooks must be set
// after installRecordingHooks(), which resets them, but before xStart().
void Model::start() {
  prepare();
  installRecordingHooks();
  xMonKernel = xMonitorKernelState{0, xMaxTime, 0, 0};
  xHooks.registerPredefined = xRegisterPredefined;
  xHooks.registerModel = registerCurrent;
  xStart(0, nullptr);
}

void Model::step() { xMainLoopStep(); }

// Steps until no process is ready and no timer is pending, or the limit is reached. The limit
// matters because a timer that is set again on each expiry would keep the loop going for ever; a
// result equal to maxSteps does not prove that the system is idle.
int Model::run(int maxSteps) {
  int steps = 0;
  while (steps < maxSteps) {
    xTimerInstance *t = xFirstTimer();
    if (xInstanceListEmpty(&xSysD.readyQueue) && !t) break;
    xMainLoopStep();
    ++steps;
  }
  return steps;
}

xPId toSender(xProcessInstance *p) { return p->Sender; }
xPId toSelf(xProcessInstance *p) { return p->Self; }
xPId toOffspring(xProcessInstance *p) { return p->Offspring; }
xPId toEnv(xProcessInstance *) { return xEnvPId; }

// The counter is raised only around xOutput(), so the kernel sees the signal as sent by the
// monitor during that call and not afterwards.
void sendFromEnv(xSignalNode *signal, xPId to, bool byMonitor) {
  if (byMonitor) ++xMonKernel.sentByMonitor;
  xOutput(xAllocSignal(signal, to, xEnvPId), nullptr);
  if (byMonitor) --xMonKernel.sentByMonitor;
}

std::vector<std::string> port(xProcessInstance *p) {
  std::vector<std::string> names;
  // The port is a ring whose head is InputPort itself, so the walk ends on returning to the head,
  // and an empty port gives an empty list.
  for (xSignalInstance *s = p->InputPort.next; s != &p->InputPort; s = s->next) names.push_back(s->signal->name);
  return names;
}

std::vector<std::string> readyQueue() {
  std::vector<std::string> list;
  // Lists the ready processes in queue order, front first. The queue head in xSysD is not a
  // process and only marks the end of the ring.
  for (xProcessInstance *p = xSysD.readyQueue.next; p != &xSysD.readyQueue; p = p->next)
    list.push_back(pidOf(p));
  return list;
}

}  // namespace kit
