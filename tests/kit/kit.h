// Test-model kit: declares a small synthetic SDL system in a few lines and
// runs it on the real kernel.
//
//   kit::Model m;
//   auto *ping = m.signal("Ping");
//   auto &p = m.process("P");
//   p.state("idle");
//   p.start().nextstate("idle");
//   p.input("idle", ping).output(ping, kit::To::Sender).nextstate("idle");
//   m.route("r1", &p, &q, {ping});   // signal route pair p -> q
//   m.start();                        // xStart with the model registered
//   m.run();                          // main-loop steps until nothing is left
//
// Every kernel call that reaches a hook is recorded as one line of text in
// m.events (and print output in m.printed), so tests assert on what happened
// and in which order.
//
// Each symbol has the kind of what it does (START, INPUT, TASK, OUTPUT,
// CREATE, SET, RESET, NEXTSTATE, STOP, ...), as its reference function gives
// it to coverage, delays and breakpoints; the references themselves read
// "#QDRREF(SDL,kit.spr(1),<number>(0,0),1,1)" in every process.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/entity.h"
#include "kernel/import.h"
#include "kernel/instance.h"
#include "kernel/procedure.h"
#include "kernel/signal.h"
#include "kernel/system.h"
#include "kernel/time.h"
#include "predefined/sorts.h"

namespace kit {

class Model;
class Process;
struct Runner;

// What a transition does next after its actions.
struct Step {
  std::function<void(xProcessInstance *)> action;
  std::int32_t kind = xsTask;  // the symbol kind its reference function gives
  // A remote procedure call: after the action the transition waits for
  // this reply and goes on at the next symbol when it is input.
  xSignalNode *waitFor = nullptr;
};

// One transition of a process: a list of actions (each one SDL symbol, with
// a stop check before it) and its end (NEXTSTATE or STOP).
class Transition {
 public:
  // Any action, a TASK symbol unless another kind is given.
  Transition &then(std::function<void(xProcessInstance *)> action, std::int32_t kind = xsTask);
  // OUTPUT of a signal (no parameters) to a PId given by a function, or
  // without TO (NotDefPId) when to is null.
  Transition &output(xSignalNode *signal, std::function<xPId(xProcessInstance *)> to = nullptr,
                     xNodeList via = nullptr);
  Transition &set(xSignalNode *timer, xTime delay);
  Transition &reset(xSignalNode *timer);
  Transition &create(Process &process);
  // A remote procedure call: sends the call signal (to the PId given) and
  // waits for the reply; the transition goes on once the reply is input.
  Transition &call(xSignalNode *callSignal, std::function<xPId(xProcessInstance *)> to, xSignalNode *reply);
  Transition &nextstate(const std::string &state);
  Transition &stop();
  // Ends a process's start transition by starting its services (declared
  // with Process::serviceUnit), as a process made of services does.
  Transition &startServices();

 private:
  friend class Process;
  friend class Model;
  friend struct Runner;
  Process *owner_ = nullptr;
  std::int32_t firstSymbol_ = 0;  // symbol number of the START/INPUT symbol
  std::int32_t firstKind_ = xsStart;
  std::vector<Step> steps_;
  std::string nextState_;
  bool stop_ = false;
  bool services_ = false;
  bool ended_ = false;
};

struct ProcessOptions {
  std::int32_t priority = 100;
  std::int32_t maxInstances = -1;
  std::int32_t initialInstances = 1;
  std::int32_t blockGroup = 0;
  std::int32_t variableBytes = 16;
};

class Process {
 public:
  // Declares a state (numbers 1, 2, ... in declaration order).
  Process &state(const std::string &name, std::int32_t flags = 0);
  Transition &start();
  Transition &input(const std::string &state, xSignalNode *signal);
  Transition &priorityInput(const std::string &state, xSignalNode *signal);
  // Input guarded by an enabling condition.
  Transition &inputIf(const std::string &state, xSignalNode *signal,
                      std::function<bool(xProcessInstance *)> condition);
  Transition &spontaneous(const std::string &state);
  // One more input of the state that leads into the transition `t` (a
  // transition shared by several states or signals).
  Process &alsoInput(const std::string &state, xSignalNode *signal, Transition &t);
  Transition &continuous(const std::string &state, std::int32_t priority,
                         std::function<bool(xProcessInstance *)> condition);
  Process &save(const std::string &state, xSignalNode *signal);
  // Adds signals to the valid input signal set without a transition.
  Process &accepts(std::initializer_list<xSignalNode *> signals);
  Process &outPaths(std::initializer_list<xEntityNode *> paths);
  Process &superState(const std::string &state, Process &type, const std::string &typeState);
  // Declares a variable (or formal parameter) of the instances, `offset`
  // bytes into their variable space (see ProcessOptions::variableBytes and
  // var<T>); registered as a child of the process node.
  Process &variable(const std::string &name, xSortNode *sort, const xTypeDescriptor *type, std::int32_t offset,
                    xEntityKind kind = xEntityKind::Variable);
  // Exports a remote variable whose copy lies `offset` bytes into the
  // variable space of the instances (or of the records of `service`); the
  // exporter records keep declaration order.
  Process &exports(xRemoteVariableNode *variable, std::int32_t offset, xServiceNode *service = nullptr);
  // A service node of the process.  Its instances do not start services:
  // a test attaches service records with xAllocService and releases them.
  xServiceNode *service(const std::string &name, std::int32_t variableBytes = 16);
  // A service with states and transitions of its own, declared like a
  // process (state, start, input, variable: offsets count from the service
  // record's data).  The process's instances start their services where
  // the process's start transition ends with startServices().
  Process &serviceUnit(const std::string &name, std::int32_t variableBytes = 16);
  xServiceNode *serviceNode() { return &serviceNode_; }

  xProcessNode *node() { return &node_; }
  xProcessInstance *first() { return node_.activeList; }
  std::int32_t stateNumber(const std::string &name) const;

 private:
  friend class Model;
  friend class Transition;
  friend struct Runner;
  struct Input {
    std::string state;
    xSignalNode *signal;
    std::int8_t action;
    Transition *transition;
    std::function<bool(xProcessInstance *)> condition;
  };
  struct Continuous {
    std::string state;
    std::int32_t priority;
    std::function<bool(xProcessInstance *)> condition;
    Transition *transition;
  };
  Transition &newTransition();
  void build();
  // The node that owns the states and variables: the service node of a
  // service unit, else the process node.
  xEntityNode *unit();

  Model *model_ = nullptr;
  xProcessNode node_{};
  Process *owner_ = nullptr;  // the process of a service unit
  xServiceNode serviceNode_{};
  std::vector<Process *> serviceUnits_;
  std::vector<xServiceNode *> serviceList_;
  xSignalNode startup_{};
  std::string name_;
  ProcessOptions options_;
  std::vector<std::string> stateNames_;
  std::vector<std::int32_t> stateFlags_;
  std::deque<Transition> transitions_;
  Transition *start_ = nullptr;
  std::vector<Input> inputs_;
  std::vector<Continuous> continuous_;
  std::vector<xSignalNode *> extraSignals_;
  std::vector<xEntityNode *> outPaths_;
  std::map<std::string, std::pair<Process *, std::string>> superStates_;
  std::deque<xVariableNode> variables_;
  std::deque<xServiceNode> services_;
  // built tables
  std::deque<xStateNode> states_;
  std::vector<xStateNode *> stateList_;
  std::vector<xSignalNode *> signalSet_;
  std::deque<std::vector<std::int8_t>> actions_;
  std::deque<std::vector<std::int32_t>> restarts_;
  std::deque<std::vector<std::int32_t>> stateCounters_;
  std::vector<xEntityNode *> outPathList_;
  std::vector<std::int32_t> symbolCounters_;
  std::vector<Transition *> bySymbol_;
  std::vector<std::int32_t> kinds_;  // symbol kind by symbol number
};

class Model {
 public:
  Model();
  ~Model();
  Model(const Model &) = delete;
  Model &operator=(const Model &) = delete;

  xSystemNode *system() { return &system_; }
  xBlockNode *block(const std::string &name, xEntityNode *parent = nullptr, xBlockNode *type = nullptr);
  xBlockNode *blockType(const std::string &name, xEntityNode *parent = nullptr);
  // A process type node (no instances, no transitions): a scope for
  // declarations.
  xProcessNode *processType(const std::string &name, xEntityNode *parent = nullptr);
  // A variable declared in a process type, `offset` bytes into the variable
  // space of the instances of processes that instantiate it (typeLink).
  void typeVariable(xProcessNode *type, const std::string &name, const xTypeDescriptor *sort, std::int32_t offset);
  // A remote variable of valueSize bytes declared in parent (the system by
  // default); processes add themselves as exporters (Process::exports).
  xRemoteVariableNode *remoteVariable(const std::string &name, std::int32_t valueSize,
                                      xEntityNode *parent = nullptr);
  // A reveal list: the revealing processes in order, each with the offset
  // of the value in its variable space (or in the records of a service).
  struct Reveal {
    Process *process;
    std::int32_t offset;
    xServiceNode *service = nullptr;
  };
  const xRevealRecord *reveals(std::vector<Reveal> records);
  // A remote procedure exported by the processes in order.
  xRemoteProcedureNode *remoteProcedure(const std::string &name, std::vector<Process *> exporters,
                                        xEntityNode *parent = nullptr);
  // Signal with paramBytes bytes of parameters after the header.
  xSignalNode *signal(const std::string &name, std::int32_t paramBytes = 0);
  xSignalNode *timer(const std::string &name, std::int32_t paramBytes = 0);
  Process &process(const std::string &name, ProcessOptions options = {}, xEntityNode *parent = nullptr);
  // A path pair (forward, reverse).  Kinds: Signalroute, Channel, Gate.
  std::pair<xPathNode *, xPathNode *> path(xEntityKind kind, const std::string &name,
                                           std::vector<xSignalNode *> forwardSignals,
                                           std::vector<xEntityNode *> forwardTo,
                                           std::vector<xSignalNode *> reverseSignals = {},
                                           std::vector<xEntityNode *> reverseTo = {},
                                           xEntityNode *parent = nullptr);
  // Signal route from a process to a process or the environment; added to
  // the sender's outPaths.
  xPathNode *route(const std::string &name, Process &from, xEntityNode *to,
                   std::vector<xSignalNode *> signals);
  // Paths that leave the environment.
  void envOutPaths(std::initializer_list<xEntityNode *> paths);

  // Sorts for owned and referenced data.  A reference sort may be declared
  // before the sort it refers to (set `referenced` afterwards), so that a
  // struct can refer to itself:
  //   xRefDescriptor *next = m.own("PNode");
  //   auto *node = m.structure("Node", {{"value", &xTypeInteger}, {"next", next}});
  //   next->referenced = node;
  xRefDescriptor *own(const std::string &name, const xTypeDescriptor *referenced = nullptr);
  xRefDescriptor *ref(const std::string &name, const xTypeDescriptor *referenced = nullptr);
  xRefDescriptor *oref(const std::string &name, const xTypeDescriptor *referenced = nullptr);
  struct Component {
    std::string name;
    const xTypeDescriptor *type;
  };
  // Components at their natural alignment, as a C++ struct of the same
  // members lays them out.
  const xStructDescriptor *structure(const std::string &name, std::vector<Component> components);
  const xArrayDescriptor *array(const std::string &name, const xTypeDescriptor *element, std::int32_t length);
  // A signal whose parameters have these sorts, laid out like the members
  // of a C++ struct, with its SignalParameter nodes.
  xSignalNode *signalWith(const std::string &name, std::vector<const xTypeDescriptor *> params);

  // Builds the tables, installs recording hooks and runs xStart.
  void start();
  // Builds the tables and makes the model the one xStart registers
  // (xHooks.registerModel = kit::Model::registerCurrent; the program also
  // installs xHooks.registerPredefined), for a program
  // that runs the model under hooks of its own (the monitor's).
  void prepare();
  static void registerCurrent();
  // Runs main-loop steps until no transition is ready and no timer is due
  // at Now (at most maxSteps); returns the number of steps run.
  int run(int maxSteps = 10000);
  // Runs exactly one main-loop step.
  void step();

  // Recorded kernel events and printed text.
  std::vector<std::string> events;
  std::string printed;
  // Clears both.
  void clearLog();
  // The recorded events that begin with the prefix.
  std::vector<std::string> eventsStarting(const std::string &prefix) const;
  // A stop check result for the recording hook: stop before symbols whose
  // number is in this list (cleared by the test).
  std::vector<std::int32_t> stopBefore;

  static Model *current();
  std::string pidText(xPId pid);

 private:
  friend class Process;
  friend class Transition;
  xSystemNode system_{};
  std::deque<xBlockNode> blocks_;
  std::deque<xSignalNode> signals_;
  std::deque<Process> processes_;
  std::deque<Process> serviceUnits_;
  std::deque<xPathNode> paths_;
  std::deque<xProcessNode> processTypes_;
  std::deque<xVariableNode> typeVariables_;
  std::deque<xRemoteVariableNode> remoteVariables_;
  std::deque<xExporterRecord> exporters_;
  std::deque<std::vector<xRevealRecord>> revealLists_;
  std::deque<xRemoteProcedureNode> remoteProcedures_;
  std::deque<xRemoteProcedureExporter> procedureExporters_;
  std::deque<xRefDescriptor> refSorts_;
  std::deque<xStructDescriptor> structSorts_;
  std::deque<std::vector<xComponentInfo>> componentLists_;
  std::deque<xArrayDescriptor> arraySorts_;
  std::deque<xVariableNode> signalParams_;
  xRefDescriptor *refSort(std::int32_t sortClass, std::int32_t flags, const std::string &name,
                          const xTypeDescriptor *referenced);
  std::deque<std::vector<xSignalNode *>> signalLists_;
  std::deque<std::vector<xEntityNode *>> nodeLists_;
  std::vector<xEntityNode *> envPaths_;
  std::deque<std::string> names_;
  const char *keep(const std::string &name);
  std::vector<xEntityNode *> registration_;
  void registerAll();
};

// Parameter access of signal instances and instance variables.
template <typename T>
T &param(xSignalInstance *s, std::int32_t offset = 0) {
  const std::size_t header = s->signal->kind == xEntityKind::Timer ? sizeof(xTimerInstance) : sizeof(xSignalInstance);
  return *reinterpret_cast<T *>(reinterpret_cast<char *>(s) + header + offset);
}
template <typename T>
T &var(xProcessInstance *p, std::int32_t offset = 0) {
  return *reinterpret_cast<T *>(reinterpret_cast<char *>(p) + sizeof(xProcessInstance) + offset);
}
template <typename T>
T &var(xServiceInstance *s, std::int32_t offset = 0) {
  return *reinterpret_cast<T *>(reinterpret_cast<char *>(s) + sizeof(xServiceInstance) + offset);
}

// Helpers for TO expressions.
xPId toSender(xProcessInstance *p);
xPId toSelf(xProcessInstance *p);
xPId toOffspring(xProcessInstance *p);
xPId toEnv(xProcessInstance *p);

// Sends a signal from the environment to an instance (as a monitor command
// would) or without TO, routed from the environment.
void sendFromEnv(xSignalNode *signal, xPId to, bool byMonitor = true);
// Input-port contents as signal names, oldest first.
std::vector<std::string> port(xProcessInstance *p);
// Ready queue as PId texts, first first.
std::vector<std::string> readyQueue();

}  // namespace kit
