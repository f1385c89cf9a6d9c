// Static descriptors of the entities of the simulated SDL system and the
// symbol table that links them.
//
// Every descriptor starts with the common header of xEntityNode; the kind
// records derive from it and add their fields in a fixed order.  Generated
// code declares them as aggregates and registers them at start; the kernel
// only changes the run-time fields (instance numbers and lists, coverage
// counters, trace settings).
#pragma once
#include <cstdint>

struct xProcessInstance;
struct xProcedureInstance;
struct xServiceInstance;
struct xSignalInstance;
struct xTypeDescriptor;
struct xSignalNode;
struct xStateNode;
struct xServiceNode;
struct xSortNode;

// ---------------------------------------------------------------------------
// Kinds
// ---------------------------------------------------------------------------

enum class xEntityKind : std::int32_t {
  RemoteVariable = 0,
  RemoteProcedure = 1,
  Signalroute = 2,
  State = 3,
  Timer = 4,
  FormalParameter = 5,
  Literal = 6,
  Variable = 7,
  Substructure = 8,
  Package = 9,
  Procedure = 10,
  Operator = 11,
  Process = 12,
  ProcessType = 13,
  Gate = 14,
  Signal = 15,
  SignalParameter = 16,
  StartupSignal = 17,
  RPCSignal = 18,
  Sort = 19,
  Syntype = 20,
  System = 21,
  SystemType = 22,
  Block = 23,
  BlockType = 24,
  Channel = 25,
  Service = 26,
  ServiceType = 27,
  CompoundStmt = 28,
  SynthesizedVariable = 29,
  Command = 30,
};
inline constexpr std::int32_t xEntityKindCount = 31;

// The word the monitor prints for an entity kind ("" for unknown values).
const char *xEntityClassWord(xEntityKind kind);

enum xSymbolKind : std::int32_t {
  xsStart = 0,
  xsInput = 1,
  xsPriorityInput = 2,
  xsContinuousSignal = 3,
  xsTask = 4,
  xsAssignmentStatement = 5,
  xsAssignment2Statement = 6,
  xsOutput = 7,
  xsCreateRequest = 8,
  xsDecision = 9,
  xsDecisionAny = 10,
  xsDecisionInformal = 11,
  xsTransitionOption = 12,
  xsSet = 13,
  xsReset = 14,
  xsExport = 15,
  xsProcedureCall = 16,
  xsValueReturningProcedureCall = 17,
  xsRPC = 18,
  xsValueReturningRPC = 19,
  xsIf = 20,
  xsLoop = 21,
  xsLoopTest = 22,
  xsLoopUpdate = 23,
  xsBreak = 24,
  xsContinue = 25,
  xsNextstate = 26,
  xsJoin = 27,
  xsStop = 28,
  xsReturn = 29,
  xsPCallInput = 30,
  xsPCallCall = 31,
  xsPReplyOutput = 32,
  xsPCallNextstate = 33,
  xsPReplyInput = 34,
  xsLabel = 35,
  xsNoSuchSymbolKind = 36,
};

// Name of a symbol kind as the coverage file's profiling listing prints it,
// with the variants spelt out ("AssignmentStatement", "DecisionAny", ...);
// "" for 36 and out-of-range values.
const char *xSymbolKindProfilingName(std::int32_t kind);
// Name of a symbol kind in every other listing and message (breakpoints,
// delays, the performance trace): the variants of task, decision,
// procedure call and RPC print as "TASK", "DECISION", "PROCEDURECALL" and
// "RPC"; "" for 36 and out-of-range values.
const char *xSymbolKindListingName(std::int32_t kind);

enum xInputAction : std::int8_t {
  xDiscard = 0,
  xInput = 1,
  xSave = 2,
  xEnablCond = 3,
  xPrioInput = 4,
};

// ---------------------------------------------------------------------------
// Function types of generated code
// ---------------------------------------------------------------------------

// Gives the reference text of a symbol and stores its xSymbolKind; for an
// unknown number returns "" and kind 36.
using xSymbolRefFn = const char *(*)(std::int32_t symbolNumber, std::int32_t *symbolKind);
// Runs (or resumes) a transition of a process or service instance.
using xTransitionFn = void (*)(xProcessInstance *);
// Runs (or resumes) the innermost procedure instance: 0 when it returned,
// 1 when it was interrupted by the monitor, -k to return k further levels.
using xProcedureBodyFn = std::int32_t (*)(xProcessInstance *);
// Releases the heap parts of the variables of an instance record.
using xFreeVarsFn = void (*)(void *record);
// Evaluates the enabling conditions of a state for one signal.
using xEnablingFn = std::int32_t (*)(xSignalNode *signal, xProcessInstance *instance);
// Evaluates the continuous signals of a state: the one to take is returned
// through the out parameters; a restart address <= 0 means none is true.
struct xEntityNode;
using xContinuousFn = void (*)(xProcessInstance *instance, std::int32_t *priority,
                               xEntityNode **unit, std::int32_t *restartAddress);
using xParamEqualFn = std::int32_t (*)(xSignalInstance *a, xSignalInstance *b);
using xFreeParamsFn = void (*)(xSignalInstance *signal);

// ---------------------------------------------------------------------------
// Descriptor records
// ---------------------------------------------------------------------------

struct xEntityNode {
  xEntityKind kind;
  xEntityNode *firstChild;
  xEntityNode *nextSibling;
  xEntityNode *parent;
  const char *name;
};

// A node list is an array of node references ended by a null entry.
using xNodeList = xEntityNode **;

struct xSystemNode : xEntityNode {
  xSystemNode *typeLink;
  std::int32_t traceLevel;
  std::int32_t grTraceLevel;
  std::int32_t mscTraceLevel;
};

struct xBlockNode : xEntityNode {
  xBlockNode *typeLink;
  std::int32_t traceLevel;
  std::int32_t grTraceLevel;
  std::int32_t mscTraceLevel;
};

struct xPackageNode : xEntityNode {
  std::int32_t reserved;
};

struct xProcessNode : xEntityNode {
  xStateNode **stateList;
  xSignalNode **signalSet;
  xServiceNode **serviceList;
  xNodeList outPaths;
  std::int32_t maxInstances;
  std::int32_t nextInstanceNumber;
  std::int32_t initialInstances;
  xProcessInstance *activeList;
  std::int32_t instanceSize;
  std::int32_t priority;
  xProcessInstance *freeList;
  std::int32_t traceLevel;
  std::int32_t grTraceLevel;
  xSymbolRefFn symbolRefFn;
  std::int32_t highestSymbol;
  std::int32_t signalSetSize;
  std::int32_t mscTraceLevel;
  std::int32_t *symbolCounters;
  std::int32_t startCount;
  std::int32_t maxPortLength;
  xTransitionFn transitionFn;
  xFreeVarsFn freeVariablesFn;
  xProcessNode *typeLink;
  std::int32_t blockGroup;
  const char *symbolRef;
};

struct xProcedureNode : xEntityNode {
  xStateNode **stateList;
  xSignalNode **signalSet;
  xProcedureBodyFn bodyFn;
  xFreeVarsFn freeVariablesFn;
  std::int32_t instanceSize;
  xProcedureInstance *freeList;
  xSymbolRefFn symbolRefFn;
  std::int32_t highestSymbol;
  std::int32_t signalSetSize;
  std::int32_t *symbolCounters;
  xProcedureNode *superProcedure;
};

struct xServiceNode : xEntityNode {
  xStateNode **stateList;
  xSignalNode **signalSet;
  xNodeList outPaths;
  std::int32_t instanceSize;
  xSymbolRefFn symbolRefFn;
  std::int32_t highestSymbol;
  std::int32_t signalSetSize;
  std::int32_t *symbolCounters;
  std::int32_t startCount;
  xServiceInstance *freeList;
  xTransitionFn transitionFn;
  xFreeVarsFn freeVariablesFn;
  xServiceNode *typeLink;
};

// stateFlags bits
inline constexpr std::int32_t xStateHasContSignals = 1;
inline constexpr std::int32_t xStateHasSpontaneous = 2 | 4;
inline constexpr std::int32_t xStateHasPrioInputs = 8;

struct xStateNode : xEntityNode {
  std::int32_t stateNumber;
  const std::int8_t *actionTable;    // xInputAction per signal index (+1 terminator entry)
  const std::int32_t *restartTable;  // restart address per signal index, 0, spontaneous
  xEnablingFn enablingFn;
  xContinuousFn continuousFn;
  std::int32_t stateFlags;
  std::int32_t *symbolCounters;  // per signal index + 1 for continuous signals
  xStateNode *superState;
  const char *symbolRef;
};

struct xSignalNode : xEntityNode {
  std::int32_t instanceSize;
  xSignalInstance *freeList;
  xParamEqualFn paramEqualFn;
  xFreeParamsFn freeParamsFn;
  const char *symbolRef;
};

struct xPathNode : xEntityNode {
  xSignalNode **signalSet;
  xNodeList toList;
  xPathNode *reverse;
};

struct xVariableNode : xEntityNode {
  xSortNode *sort;
  const xTypeDescriptor *typeDescriptor;
  std::int32_t offset;
  std::int32_t reserved;
  std::int32_t paramFlags;  // bit 0: passed by reference; 5: procedure result
};

struct xLiteralNode : xEntityNode {
  std::int32_t value;
};

using xRangeTestFn = std::int32_t (*)(const void *value);

struct xSortNode : xEntityNode {
  std::int32_t reserved0;
  xRangeTestFn rangeTestFn;
  std::int32_t valueSize;
  std::int32_t sortTypeCode;  // 0 predefined, 1 user-defined, 4 array, 9 ref, 10 string, 16 syntype
  xSortNode *componentSort;
  xSortNode *baseSort;
  std::int32_t lowValue;
  std::int32_t highValue;
  std::int32_t reserved1[2];
  const xTypeDescriptor *typeDescriptor;
};

// ---------------------------------------------------------------------------
// Symbol table
// ---------------------------------------------------------------------------

// The root "SymbolTableRoot": a System node with only the header.
extern xSystemNode xSymbolTableRoot;

// Pseudo nodes owned by the kernel (parent null, never registered).
extern xStateNode xStartStateNode;          // "start state", number 0
extern xStateNode xDecisionErrorStateNode;  // "decision error state", number -2
extern xStateNode xRPCWaitStateNode;        // "pWAIT_rpc", number -3
extern xSignalNode xContSignalNode;         // "cont signal"
extern xSignalNode xNoneSignalNode;         // "NONE"
extern xProcessNode xNullProcessNode;       // "null"

// Links a static node into the tree (after its parent's last child) and
// initialises its run-time fields.  Parents are registered before children.
void xRegisterNode(xEntityNode *node);
// Counts the changes of the node tree and the path graph (registrations and
// the environment's paths); whatever keeps results of routing searches
// compares it to know that they still hold.  Code that edits a registered
// path or signal set in place says so with xPathGraphChanged.
extern std::uint64_t xPathGraphVersion;
inline void xPathGraphChanged() { ++xPathGraphVersion; }
// Is the node one of the root's children in the current symbol table?  The
// once-only registration of a package asks this, so that a kernel started
// again (a new table) registers the package anew.
bool xRegisteredAtRoot(const xEntityNode *node);

// Number of entries of a node list before its null terminator (0 for null).
std::int32_t xNodeListLength(const void *list);
// Index of a signal in a signalSet: linear search to the null entry; an absent
// signal (or a null list) yields the index of the terminator.
// (Inline, like the lookups of units and states below: the kernel asks
// them for every signal it routes, queues or consumes.)
inline std::int32_t xSignalIndex(xSignalNode *const *signalSet, const xSignalNode *signal) {
  std::int32_t i = 0;
  if (!signalSet) return 0;
  while (signalSet[i] && signalSet[i] != signal) ++i;
  return i;
}
// Does a signalSet contain the signal?
inline bool xSignalSetContains(xSignalNode *const *signalSet, const xSignalNode *signal) {
  return signalSet && signalSet[xSignalIndex(signalSet, signal)] != nullptr;
}

// The enclosing unit of a node: walk parent links to the first process,
// process type, procedure, operator, service or service type (the node
// itself when it is one); null when there is none.
xEntityNode *xEnclosingUnit(xEntityNode *node);
// The enclosing node of one of the given kinds, starting at the parent.
xEntityNode *xEnclosingOfKind(xEntityNode *node, xEntityKind kind);
// Next node of the type chain: typeLink for processes, blocks, systems and
// services (and their types), superProcedure for procedures and operators.
xEntityNode *xTypeChainNext(xEntityNode *node);
// Is the node a process (or process type), service, procedure...?
inline bool xIsProcessKind(const xEntityNode *n) {
  return n && (n->kind == xEntityKind::Process || n->kind == xEntityKind::ProcessType);
}
inline bool xIsServiceKind(const xEntityNode *n) {
  return n && (n->kind == xEntityKind::Service || n->kind == xEntityKind::ServiceType);
}
inline bool xIsProcedureKind(const xEntityNode *n) {
  return n && (n->kind == xEntityKind::Procedure || n->kind == xEntityKind::Operator);
}
inline bool xIsPathKind(const xEntityNode *n) {
  return n && (n->kind == xEntityKind::Channel || n->kind == xEntityKind::Signalroute ||
               n->kind == xEntityKind::Gate);
}
inline bool xIsSignalKind(const xEntityNode *n) {
  return n && (n->kind == xEntityKind::Signal || n->kind == xEntityKind::Timer ||
               n->kind == xEntityKind::StartupSignal || n->kind == xEntityKind::RPCSignal);
}

// The state node with the given number in the state list of a unit
// (process, procedure or service node); the pseudo node for 0, -2, -3.
inline xStateNode *xStateNodeOf(xEntityNode *unit, std::int32_t stateNumber) {
  switch (stateNumber) {
    case 0:
      return &xStartStateNode;
    case -2:
      return &xDecisionErrorStateNode;
    case -3:
      return &xRPCWaitStateNode;
    default:
      break;
  }
  xStateNode **list = nullptr;
  if (xIsProcessKind(unit)) list = static_cast<xProcessNode *>(unit)->stateList;
  else if (xIsProcedureKind(unit)) list = static_cast<xProcedureNode *>(unit)->stateList;
  else if (xIsServiceKind(unit)) list = static_cast<xServiceNode *>(unit)->stateList;
  if (!list || stateNumber < 0) return nullptr;
  // The list ends with null: a number beyond it has no state.  Only the
  // entries up to the number are looked at, not the whole list.
  for (std::int32_t i = 0; i < stateNumber; ++i)
    if (!list[i]) return nullptr;
  return list[stateNumber];
}
// signalSet and signalSetSize of a unit (process, procedure or service).
inline xSignalNode **xUnitSignalSet(const xEntityNode *unit) {
  if (xIsProcessKind(unit)) return static_cast<const xProcessNode *>(unit)->signalSet;
  if (xIsProcedureKind(unit)) return static_cast<const xProcedureNode *>(unit)->signalSet;
  if (xIsServiceKind(unit)) return static_cast<const xServiceNode *>(unit)->signalSet;
  return nullptr;
}
inline std::int32_t xUnitSignalSetSize(const xEntityNode *unit) {
  if (xIsProcessKind(unit)) return static_cast<const xProcessNode *>(unit)->signalSetSize;
  if (xIsProcedureKind(unit)) return static_cast<const xProcedureNode *>(unit)->signalSetSize;
  if (xIsServiceKind(unit)) return static_cast<const xServiceNode *>(unit)->signalSetSize;
  return 0;
}
