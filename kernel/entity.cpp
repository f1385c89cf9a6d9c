/*
 * Holds the kernel's side of the symbol table: name tables for entity and symbol kinds, the root
 * and pseudo nodes, and the functions that link and search the node tree. Static descriptors
 * arrive with their parent link set; xRegisterNode appends each to its parent's child list, and
 * the lookups then follow the parent, sibling and type links. Registration must run from parents
 * to children, since it empties the node's own child list. Each registration also advances
 * xPathGraphVersion, which makes kept routing results stale.
 */
#include "kernel/entity.h"

#include <cstring>

#include "kernel/signal.h"

namespace {

// Indexed by the value of xEntityKind, so the order must follow the enum. The array has a fixed
// size: a word left out would still compile, shift the later words and leave a null at the end.
const char *const kClassWords[xEntityKindCount] = {
    "Remote variable", "Remote procedure", "Signalroute", "State", "Timer",
    "Formal parameter", "Literal", "Variable", "Substructure", "Package",
    "Procedure", "Operator", "Process", "Process type", "Gate",
    "Signal", "Signal parameter", "Startup signal", "RPC signal", "Type",
    "Type", "System", "System type", "Block", "Block type",
    "Channel", "Service", "Service type", "Compound stmt", "Synthesized variable",
    "",
};
static_assert(static_cast<int>(xEntityKind::Command) + 1 == xEntityKindCount);

const char *const kSymbolKindNames[] = {
    "START", "INPUT", "PRIORITYINPUT", "CONTINUOUSSIGNAL", "TASK",
    "AssignmentStatement", "Assignment2Statement", "OUTPUT", "CREATE", "DECISION",
    "DecisionAny", "DecisionInformal", "TRANSITIONOPTION", "SET", "RESET",
    "EXPORT", "PROCEDURECALL", "ValueReturningProcedureCall", "RPC", "ValueReturningRPC",
    "IF", "LOOP", "LOOPTEST", "LOOPUPDATE", "BREAK",
    "CONTINUE", "NEXTSTATE", "JOIN", "STOP", "RETURN",
    "pCALL INPUT", "pCALL CALL", "pREPLY OUTPUT", "pCALL NEXTSTATE", "pREPLY INPUT",
    "LABEL",
};
// The array takes its size from its initialiser, so this catches a missing or extra name, though
// not two names swapped.
static_assert(sizeof kSymbolKindNames / sizeof kSymbolKindNames[0] == xsNoSuchSymbolKind);

xSignalNode *const kNoSignals[] = {nullptr};

}  // namespace

const char *xEntityClassWord(xEntityKind kind) {
  auto k = static_cast<std::int32_t>(kind);
  return (k >= 0 && k < xEntityKindCount) ? kClassWords[k] : "";
}

const char *xSymbolKindProfilingName(std::int32_t kind) {
  return (kind >= 0 && kind < xsNoSuchSymbolKind) ? kSymbolKindNames[kind] : "";
}

// Folds the variants into their base word and leaves the rest, the range check included, to
// xSymbolKindProfilingName. Kind 10 gives "DECISION" here but "DecisionAny" there.
const char *xSymbolKindListingName(std::int32_t kind) {
  switch (kind) {
    case xsAssignmentStatement:
    case xsAssignment2Statement:
      return "TASK";
    case xsDecisionAny:
    case xsDecisionInformal:
      return "DECISION";
    case xsValueReturningProcedureCall:
      return "PROCEDURECALL";
    case xsValueReturningRPC:
      return "RPC";
    default:
      return xSymbolKindProfilingName(kind);
  }
}

// ---------------------------------------------------------------------------
// Root and pseudo nodes
// ---------------------------------------------------------------------------

xSystemNode xSymbolTableRoot{{xEntityKind::System, nullptr, nullptr, nullptr, "SymbolTableRoot"},
                             nullptr, -1, -1, -1};

namespace {
// Tables for an empty signal set: xSignalIndex then yields 0, the terminator's entry, where the
// action is 0 (xDiscard) and the restart address is 0.
const std::int8_t kNoActions[] = {0, 0};
const std::int32_t kNoRestarts[] = {0, 0, 0};
// One pair of counters for each pseudo state. These nodes are not registered, so the zeros come
// from static initialisation and not from clearCounters.
std::int32_t gPseudoCounters[3][2];
}  // namespace

xStateNode xStartStateNode{{xEntityKind::State, nullptr, nullptr, nullptr, "start state"},
                           0, kNoActions, kNoRestarts, nullptr, nullptr, 0,
                           gPseudoCounters[0], nullptr, ""};
xStateNode xDecisionErrorStateNode{
    {xEntityKind::State, nullptr, nullptr, nullptr, "decision error state"},
    -2, kNoActions, kNoRestarts, nullptr, nullptr, 0, gPseudoCounters[1], nullptr, ""};
xStateNode xRPCWaitStateNode{{xEntityKind::State, nullptr, nullptr, nullptr, "pWAIT_rpc"},
                             -3, kNoActions, kNoRestarts, nullptr, nullptr, 0,
                             gPseudoCounters[2], nullptr, ""};
xSignalNode xContSignalNode{{xEntityKind::Signal, nullptr, nullptr, nullptr, "cont signal"},
                            static_cast<std::int32_t>(sizeof(xSignalInstance)), nullptr,
                            nullptr, nullptr, ""};
xSignalNode xNoneSignalNode{{xEntityKind::Signal, nullptr, nullptr, nullptr, "NONE"},
                            static_cast<std::int32_t>(sizeof(xSignalInstance)), nullptr,
                            nullptr, nullptr, ""};

namespace {
xStateNode *gNullStates[] = {&xStartStateNode, nullptr};
}

// The initialisers are positional and must follow the field order of xProcessNode. The const_cast
// only fits the field's type: kNoSignals is const and must not be written through it.
xProcessNode xNullProcessNode{{xEntityKind::Process, nullptr, nullptr, nullptr, "null"},
                              gNullStates, const_cast<xSignalNode **>(kNoSignals), nullptr, nullptr,
                              0, 1, 0, nullptr, 0, 100, nullptr, -1, -1, nullptr, 0, 0, -1,
                              nullptr, 0, 0, nullptr, nullptr, nullptr, 0, ""};

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

namespace {

// The bound is inclusive: last = 4 clears five counters, so the array needs last + 1 entries. A
// negative value clears nothing.
void clearCounters(std::int32_t *counters, std::int32_t last) {
  if (!counters) return;
  for (std::int32_t i = 0; i <= last; ++i) counters[i] = 0;
}

}  // namespace

std::uint64_t xPathGraphVersion = 0;

// Appending at the end keeps siblings in order of registration. A node already in its parent's
// list must not be registered again: with its sibling link cleared, the walk would stop at the
// node itself and link it to itself, an endless list.
void xRegisterNode(xEntityNode *node) {
  ++xPathGraphVersion;
  node->firstChild = nullptr;
  node->nextSibling = nullptr;
  if (xEntityNode *parent = node->parent) {
    if (!parent->firstChild) {
      parent->firstChild = node;
    } else {
      xEntityNode *last = parent->firstChild;
      while (last->nextSibling) last = last->nextSibling;
      last->nextSibling = node;
    }
  }

  switch (node->kind) {
    case xEntityKind::State: {
      auto *state = static_cast<xStateNode *>(node);
      // The extra counter at the end is for continuous signals: a unit with 3 signals has counters
      // 0 to 3 cleared.
      clearCounters(state->symbolCounters, node->parent ? xUnitSignalSetSize(node->parent) : 0);
      break;
    }
    case xEntityKind::Procedure:
    case xEntityKind::Operator: {
      auto *proc = static_cast<xProcedureNode *>(node);
      clearCounters(proc->symbolCounters, proc->highestSymbol);
      break;
    }
    case xEntityKind::ProcessType:
    case xEntityKind::Process: {
      auto *proc = static_cast<xProcessNode *>(node);
      // A process with a type link keeps its counters, startCount and maxPortLength as they stand;
      // a process type is reset even when it links to a further type.
      if (node->kind == xEntityKind::ProcessType || !proc->typeLink) {
        clearCounters(proc->symbolCounters, proc->highestSymbol);
        proc->startCount = 0;
        proc->maxPortLength = 0;
      }
      break;
    }
    case xEntityKind::ServiceType:
    case xEntityKind::Service: {
      auto *srv = static_cast<xServiceNode *>(node);
      if (node->kind == xEntityKind::ServiceType || !srv->typeLink) {
        clearCounters(srv->symbolCounters, srv->highestSymbol);
        srv->startCount = 0;
      }
      break;
    }
    default:
      break;
  }
  // Applies to processes with and without a type link, but not to process types.
  if (node->kind == xEntityKind::Process) static_cast<xProcessNode *>(node)->nextInstanceNumber = 1;
}

bool xRegisteredAtRoot(const xEntityNode *node) {
  for (const xEntityNode *n = xSymbolTableRoot.firstChild; n; n = n->nextSibling)
    if (n == node) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------

std::int32_t xNodeListLength(const void *list) {
  // The void parameter lets lists of different node types be counted by one function; just the
  // null test matters, so {a, b, null} gives 2.
  auto *const *entries = static_cast<void *const *>(list);
  std::int32_t n = 0;
  if (entries)
    while (entries[n]) ++n;
  return n;
}

xEntityNode *xEnclosingUnit(xEntityNode *node) {
  // The innermost unit wins: a state of a procedure inside a process yields the procedure.
  for (xEntityNode *n = node; n; n = n->parent)
    if (xIsProcessKind(n) || xIsServiceKind(n) || xIsProcedureKind(n)) return n;
  return nullptr;
}

xEntityNode *xEnclosingOfKind(xEntityNode *node, xEntityKind kind) {
  // Starting at the parent means a block asked for its enclosing block gives the outer one, not
  // itself.
  for (xEntityNode *n = node ? node->parent : nullptr; n; n = n->parent)
    if (n->kind == kind) return n;
  return nullptr;
}

// The kind decides which record the node is cast to, so it must match the object's real type. Null
// ends the chain, and kinds without a type link give null at once.
xEntityNode *xTypeChainNext(xEntityNode *node) {
  if (!node) return nullptr;
  switch (node->kind) {
    case xEntityKind::Process:
    case xEntityKind::ProcessType:
      return static_cast<xProcessNode *>(node)->typeLink;
    case xEntityKind::Block:
    case xEntityKind::BlockType:
      return static_cast<xBlockNode *>(node)->typeLink;
    case xEntityKind::System:
    case xEntityKind::SystemType:
      return static_cast<xSystemNode *>(node)->typeLink;
    case xEntityKind::Service:
    case xEntityKind::ServiceType:
      return static_cast<xServiceNode *>(node)->typeLink;
    case xEntityKind::Procedure:
    case xEntityKind::Operator:
      return static_cast<xProcedureNode *>(node)->superProcedure;
    default:
      return nullptr;
  }
}

