/*
 * Turns the execution counters held in the symbol table nodes into a text report and a coverage
 * percentage, and clears, saves and restores them. symbolsOf gives processes, services and
 * procedures one common view, on which the walks over the node tree are built. The report comes
 * from one Writer sent over the tree twice: profiling runs first and stores the system totals its
 * percentages need, then details lists the separate counters. The commands at the end write that
 * text to a file the user names, or to a temporary file handed to the viewer.
 */
#include "monitor/coverage.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/entity.h"
#include "kernel/hooks.h"
#include "kernel/output.h"
#include "kernel/pid.h"
#include "kernel/signal.h"
#include "kernel/system.h"
#include "monitor/files.h"
#include "monitor/monitor.h"
#include "monitor/console.h"
#include "monitor/prompts.h"
#include "platform/environment.h"
#include "monitor/trace.h"
#include "platform/platform.h"
#include "predefined/predefined.h"
#include "predefined/writer.h"
#include "monitor/tool_port.h"

namespace {

// ---------------------------------------------------------------------------
// Counters
// ---------------------------------------------------------------------------

// Symbols of these kinds are not counted: the second half of an
// assignment, value-returning calls, loop test and update, the remote
// procedure pseudo symbols, labels and "no symbol".
bool countedKind(std::int32_t kind) {
  switch (kind) {
    case xsAssignment2Statement:
    case xsValueReturningProcedureCall:
    case xsValueReturningRPC:
    case xsLoopTest:
    case xsLoopUpdate:
    case xsPCallInput:
    case xsPCallCall:
    case xsPReplyOutput:
    case xsPCallNextstate:
    case xsPReplyInput:
    case xsLabel:
    case xsNoSuchSymbolKind:
      return false;
    default:
      // The range test keeps out negative numbers and numbers past the last kind, so a kind
      // accepted here can also be used to look up its name.
      return kind >= 0 && kind < xsNoSuchSymbolKind;
  }
}

// The symbol data of a unit (process, procedure or service node).
struct UnitSymbols {
  // Null for a unit without symbol data; symbolKind then answers "no symbol".
  xSymbolRefFn refFn = nullptr;
  // Number of the last symbol, inclusive. With -1 the loops from 0 to highest do not run at all,
  // so a node without symbols needs no special case.
  std::int32_t highest = -1;
  // Points at the node's own array of highest + 1 counters; it may be null, which counterOf reads
  // as zero.
  std::int32_t *counters = nullptr;
  std::int32_t *startCount = nullptr;  // processes and services only
};

// The result is a view and not a copy: counters and startCount point into the node, so clearNode
// and walkCounters change the real counters through it. A node of another kind gets the default
// view, with no symbols and null pointers.
UnitSymbols symbolsOf(xEntityNode *n) {
  if (xIsProcessKind(n)) {
    auto *p = static_cast<xProcessNode *>(n);
    return {p->symbolRefFn, p->highestSymbol, p->symbolCounters, &p->startCount};
  }
  if (xIsServiceKind(n)) {
    auto *s = static_cast<xServiceNode *>(n);
    return {s->symbolRefFn, s->highestSymbol, s->symbolCounters, &s->startCount};
  }
  if (xIsProcedureKind(n)) {
    auto *p = static_cast<xProcedureNode *>(n);
    return {p->symbolRefFn, p->highestSymbol, p->symbolCounters, nullptr};
  }
  return {};
}

// Sets kind to "no symbol" before the call, so a unit without a reference function yields a kind
// that countedKind rejects. The text passed back through ref is never null and can go straight to
// a %s.
std::int32_t symbolKind(const UnitSymbols &u, std::int32_t number, const char **ref) {
  std::int32_t kind = xsNoSuchSymbolKind;
  const char *text = u.refFn ? u.refFn(number, &kind) : "";
  if (ref) *ref = text ? text : "";
  return kind;
}

// Reads as 0 when the unit has no counters or the number lies outside 0..highest, so callers need
// not test either case.
std::int32_t counterOf(const UnitSymbols &u, std::int32_t number) {
  return u.counters && number >= 0 && number <= u.highest ? u.counters[number] : 0;
}

// The report and the percentage leave these nodes out with everything below them. clearNode and
// walkCounters do not use this test and so reach these nodes too.
bool skipped(const xEntityNode *n) {
  return n == &xEnvProcessNode || (n->kind == xEntityKind::Package && std::strcmp(n->name, "Predefined") == 0);
}

// A type link on a block, process or service makes it an instance of a type. The type nodes
// themselves fall to the default and count as ordinary units, even if they have a link of their
// own.
bool isInstanceOfType(const xEntityNode *n) {
  switch (n->kind) {
    case xEntityKind::Block:
      return static_cast<const xBlockNode *>(n)->typeLink != nullptr;
    case xEntityKind::Process:
      return static_cast<const xProcessNode *>(n)->typeLink != nullptr;
    case xEntityKind::Service:
      return static_cast<const xServiceNode *>(n)->typeLink != nullptr;
    default:
      return false;
  }
}

// The cast is not checked: call this for Process and ProcessType nodes only. A missing list and a
// list that starts with null both mean no services.
bool consistsOfServices(const xEntityNode *n) {
  const auto *p = static_cast<const xProcessNode *>(n);
  return p->serviceList && p->serviceList[0];
}

// Counters of the node itself: transitions (start count, or every slot of
// a state's counters) and counted symbols.
void ownCounts(xEntityNode *n, long *transitions, long *symbols) {
  if (n->kind == xEntityKind::State) {
    auto *s = static_cast<xStateNode *>(n);
    // A state's counters are sized by the signal set of its parent, hence the need for a parent.
    // There is one slot per signal and one more for continuous signals: a set of 3 gives slots 0
    // to 3, which is why the loop includes the size itself.
    if (s->symbolCounters && n->parent)
      for (std::int32_t i = 0; i <= xUnitSignalSetSize(n->parent); ++i) *transitions += s->symbolCounters[i];
    return;
  }
  const UnitSymbols u = symbolsOf(n);
  // The start of a process or service counts as one transition. A procedure has no start count, so
  // calls of it add symbols but no transitions here.
  if (u.startCount) *transitions += *u.startCount;
  for (std::int32_t i = 0; i <= u.highest; ++i)
    if (countedKind(symbolKind(u, i, nullptr))) *symbols += counterOf(u, i);
}

// Transitions and symbols of a node and every node below it.
void subtreeCounts(xEntityNode *n, long *transitions, long *symbols) {
  // Adds to the two totals without resetting them, so the caller must start them at 0. This also
  // lets profiling sum several top-level nodes into one pair.
  ownCounts(n, transitions, symbols);
  for (xEntityNode *c = n->firstChild; c; c = c->nextSibling)
    if (!skipped(c)) subtreeCounts(c, transitions, symbols);
}

// ---------------------------------------------------------------------------
// The coverage file
// ---------------------------------------------------------------------------

struct Writer {
  std::string text;
  // Filled when profiling meets the System node. Until then they are 0, and percent prints nothing
  // for nodes walked earlier.
  long systemTransitions = 0, systemSymbols = 0;

  // Formats into a fixed buffer and appends the result to text. The attribute counts the hidden
  // object as argument 1, so the format is argument 2.
  void put(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    char buffer[1200];
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had. A result of 1500 therefore
    // appends the 1199 characters that fit, and a negative result, an error, appends nothing.
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n) : sizeof buffer - 1);
  }
  // The test avoids a division by zero. The division cuts off the fraction: 2 of 3 gives 200 / 3 =
  // 66, so shares of one total can add up to less than 100.
  void percent(long part, long total) {
    if (total > 0) put(" (%ld%%)", 100 * part / total);
  }

  // Writes the detailed lines of one unit: its start, one line per state and signal that starts a
  // transition, a separator, then the counted symbols. Each line begins with its count.
  void unitListing(xEntityNode *unit) {
    const UnitSymbols u = symbolsOf(unit);
    const char *ref = "";
    // Symbol 0 is the start symbol if the unit has one. Its count comes from the start count where
    // that exists, and for procedures from counter 0.
    const bool hasStart = symbolKind(u, 0, &ref) == xsStart;
    if (hasStart) put("    %ld : Start  %s\n", static_cast<long>(u.startCount ? *u.startCount : counterOf(u, 0)), ref);
    // An operator gets its start line at most, with no state lines, separator or symbol list.
    if (unit->kind == xEntityKind::Operator) return;
    // A procedure gets state lines only when it lies inside a process or process type; other units
    // that get this far have them in any case.
    const bool stateLines = !xIsProcedureKind(unit) || xEnclosingOfKind(unit, xEntityKind::Process) ||
                            xEnclosingOfKind(unit, xEntityKind::ProcessType);
    if (stateLines) {
      xSignalNode **signals = xUnitSignalSet(unit);
      const std::int32_t size = xUnitSignalSetSize(unit);
      for (xEntityNode *c = unit->firstChild; c; c = c->nextSibling) {
        if (c->kind != xEntityKind::State) continue;
        auto *s = static_cast<xStateNode *>(c);
        for (std::int32_t i = 0; i < size; ++i) {
          // A state without an action table is read as discarding every signal, so it gives no
          // signal lines.
          const std::int32_t action = s->actionTable ? s->actionTable[i] : static_cast<std::int32_t>(xDiscard);
          if (action != xInput && action != xPrioInput && action != xEnablCond) continue;
          // The restart table leads from the signal's slot to the symbol where its transition
          // begins. Only the reference text is wanted here; the returned kind is dropped.
          symbolKind(u, s->restartTable ? s->restartTable[i] : -1, &ref);
          put("    %ld : ", static_cast<long>(s->symbolCounters ? s->symbolCounters[i] : 0));
          put("%s  %s  %s\n", c->name, signals && signals[i] ? signals[i]->name : "", ref);
        }
        // Continuous signals share the slot after the last signal. With a set of 3 signals that is
        // slot 3, one the loop above does not reach.
        if (s->stateFlags & xStateHasContSignals) {
          put("    %ld : ", static_cast<long>(s->symbolCounters ? s->symbolCounters[size] : 0));
          put("%s  Continuous signal\n", c->name);
        }
      }
    }
    put("    --------------------\n");
    for (std::int32_t i = hasStart ? 0 : 1; i <= u.highest; ++i) {
      const std::int32_t kind = symbolKind(u, i, &ref);
      if (countedKind(kind))
        put("    %ld %s : %s\n", static_cast<long>(counterOf(u, i)), xSymbolKindProfilingName(kind), ref);
    }
  }

  // Writes the summary line of a node, then goes on to its children one level deeper. The system
  // totals must be known before the children are visited, since their percentages are taken from
  // them.
  void profiling(xEntityNode *n, int depth) {
    const char *name = n->name;
    switch (n->kind) {
      case xEntityKind::System:
        put("******************* PROFILING INFORMATION ******************\n");
        // The totals cover all top-level nodes and not just this system, so that types declared in
        // packages beside it are included.
        systemTransitions = systemSymbols = 0;
        for (xEntityNode *c = xSymbolTableRoot.firstChild; c; c = c->nextSibling)
          if (!skipped(c)) subtreeCounts(c, &systemTransitions, &systemSymbols);
        put("\n%d  System %s : Transitions = %ld", depth, name, systemTransitions);
        put(", Symbols = %ld\n", systemSymbols);
        break;
      case xEntityKind::Process:
      case xEntityKind::ProcessType: {
        // Leaves the switch but not the method: an instance gets no line of its own, yet its
        // children are still visited below.
        if (isInstanceOfType(n)) break;
        put(n->kind == xEntityKind::Process ? "\n%d  Process %s : " : "\n%d  Process type %s : ", depth, name);
        // The services of a process print their own counts, so the process itself shows just its
        // longest queue. Otherwise a line may read "Transitions = 5 (50%), Symbols = 12 (40%),
        // MaxQ = 2".
        if (!consistsOfServices(n)) {
          long transitions = 0, symbols = 0;
          subtreeCounts(n, &transitions, &symbols);
          put("Transitions = %ld", transitions);
          percent(transitions, systemTransitions);
          put(", Symbols = %ld", symbols);
          percent(symbols, systemSymbols);
          put(", ");
        }
        put("MaxQ = %ld\n", static_cast<long>(static_cast<xProcessNode *>(n)->maxPortLength));
        break;
      }
      case xEntityKind::Service:
      case xEntityKind::ServiceType: {
        if (isInstanceOfType(n)) break;
        long transitions = 0, symbols = 0;
        subtreeCounts(n, &transitions, &symbols);
        put(n->kind == xEntityKind::Service ? "\n%d  Service %s : Transitions = %ld"
                                            : "\n%d  Service type %s : Transitions = %ld",
            depth, name, transitions);
        percent(transitions, systemTransitions);
        put(", Symbols = %ld", symbols);
        percent(symbols, systemSymbols);
        put("\n");
        break;
      }
      default:
        // Procedures and other nodes without a structure line print nothing here, but their counts
        // are already part of the enclosing process or service through subtreeCounts.
        structureLine(n, depth);
        break;
    }
    for (xEntityNode *c = n->firstChild; c; c = c->nextSibling)
      if (!skipped(c)) profiling(c, depth + 1);
  }

  // The lines both sections write alike.
  void structureLine(xEntityNode *n, int depth) {
    switch (n->kind) {
      case xEntityKind::SystemType:
        put("\n%d  System type %s\n", depth, n->name);
        break;
      case xEntityKind::Package:
        put("\n%d  Package %s\n", depth, n->name);
        break;
      case xEntityKind::Block:
        if (!isInstanceOfType(n)) put("\n%d  Block %s\n", depth, n->name);
        break;
      case xEntityKind::BlockType:
        put("\n%d  Block type %s\n", depth, n->name);
        break;
      case xEntityKind::Substructure:
        put("\n%d  Substructure %s\n", depth, n->name);
        break;
      default:
        break;
    }
  }

  // Walks the tree in the same order as profiling but prints single counters and no sums, so it
  // does not depend on the totals.
  void details(xEntityNode *n, int depth) {
    const char *name = n->name;
    switch (n->kind) {
      case xEntityKind::System:
        put("\n\n****************** COVERAGE TABLE DETAILS ******************\n");
        put("\n%d  System %s\n", depth, name);
        break;
      case xEntityKind::Process:
      case xEntityKind::ProcessType:
        if (isInstanceOfType(n)) break;
        put(n->kind == xEntityKind::Process ? "\n%d  Process %s\n" : "\n%d  Process type %s\n", depth, name);
        // The listing of a process made of services is given under each service instead.
        if (!consistsOfServices(n)) unitListing(n);
        break;
      case xEntityKind::Service:
      case xEntityKind::ServiceType:
        if (isInstanceOfType(n)) break;
        put(n->kind == xEntityKind::Service ? "\n%d  Service %s\n" : "\n%d  Service type %s\n", depth, name);
        unitListing(n);
        break;
      case xEntityKind::Procedure:
      case xEntityKind::Operator:
        put(n->kind == xEntityKind::Procedure ? "\n%d  Procedure %s\n" : "\n%d  Operator %s\n", depth, name);
        unitListing(n);
        break;
      case xEntityKind::Sort:
        // A sort gets its line only if an operator lies directly below it. The inner break stops
        // at the first one, so the line appears once however many operators there are.
        for (xEntityNode *c = n->firstChild; c; c = c->nextSibling)
          if (c->kind == xEntityKind::Operator) {
            put("\n%d  Sort %s\n", depth, name);
            break;
          }
        break;
      default:
        structureLine(n, depth);
        break;
    }
    for (xEntityNode *c = n->firstChild; c; c = c->nextSibling)
      if (!skipped(c)) details(c, depth + 1);
  }
};

// Must cover the same counters as walkCounters: a new counter has to be added to both, or it would
// survive a clear or be lost in a save. The longest queue length of a process is left alone.
void clearNode(xEntityNode *n) {
  if (n->kind == xEntityKind::State) {
    auto *s = static_cast<xStateNode *>(n);
    if (s->symbolCounters && n->parent)
      std::memset(s->symbolCounters, 0,
                  sizeof(std::int32_t) * static_cast<std::size_t>(xUnitSignalSetSize(n->parent) + 1));
  } else {
    const UnitSymbols u = symbolsOf(n);
    if (u.counters && u.highest >= 0)
      std::memset(u.counters, 0, sizeof(std::int32_t) * static_cast<std::size_t>(u.highest + 1));
    if (u.startCount) *u.startCount = 0;
  }
  for (xEntityNode *c = n->firstChild; c; c = c->nextSibling) clearNode(c);
}

// Every counter that clearNode clears, in the same order, read into or
// written back from `values` (at `*at`).
void walkCounters(xEntityNode *n, std::vector<std::int32_t> &values, std::size_t *at, bool write) {
  // Reading appends each counter to values; writing takes the next value and moves the position
  // on. If the values run out, the remaining counters keep what they hold.
  auto move = [&](std::int32_t *counter) {
    if (!write) values.push_back(*counter);
    else if (*at < values.size()) *counter = values[(*at)++];
  };
  if (n->kind == xEntityKind::State) {
    auto *s = static_cast<xStateNode *>(n);
    if (s->symbolCounters && n->parent)
      for (std::int32_t i = 0; i <= xUnitSignalSetSize(n->parent); ++i) move(&s->symbolCounters[i]);
  } else {
    // The values carry no mark of the node they came from, only their order. A process whose
    // highest symbol is 2 takes four: counters 0, 1 and 2, then its start count. A saved list
    // therefore fits only the same symbol table.
    const UnitSymbols u = symbolsOf(n);
    if (u.counters && u.highest >= 0)
      for (std::int32_t i = 0; i <= u.highest; ++i) move(&u.counters[i]);
    if (u.startCount) move(u.startCount);
  }
  for (xEntityNode *c = n->firstChild; c; c = c->nextSibling) walkCounters(c, values, at, write);
}

// ---------------------------------------------------------------------------
// Coverage commands
// ---------------------------------------------------------------------------

void cmdPrintCoverageTable(const char *, xCommandNode *) {
  char name[xFileNameSize];
  xOutFile file;
  // The text is built after a file has been obtained, so giving up at the question costs no walk
  // over the tree.
  if (!xAskOutFile(&file, name, "cov")) return;
  file.write(xCoverageText());
  // A table that did not reach the file is not reported as printed.
  if (!file.close()) xPrint("Error closing Test coverage file\n");
  else xPrintf("Test coverage table printed on file %s\n", name);
}

void cmdClearCoverageTable(const char *, xCommandNode *) {
  xClearCoverage();
  xPrint("Coverage table cleared\n");
}

void cmdShowCoverageViewer(const char *, xCommandNode *) {
  xPrintf("\nSymbol coverage : %6.2f\n", xSymbolCoverage());
  char name[xFileNameSize];
  // Without TEMP the file goes to the current directory. The node number in the name keeps
  // simulators with different numbers apart: TEMP=/tmp and number 7 give /tmp/qdrsim7.cov.
  const char *temp = xPlatformGetEnv("TEMP");
  if (temp) std::snprintf(name, sizeof name, "%s/qdrsim%d.cov", temp, xGlobalNodeNumber());
  else std::snprintf(name, sizeof name, "qdrsim%d.cov", xGlobalNodeNumber());
  xOutFile file;
  if (!file.open(name)) {
    xPrintf("File %s could not be created\n", name);
    return;
  }
  file.write(xCoverageText());
  if (!file.close()) xPrint("Error closing Test coverage file\n");
  // The viewer runs in a directory of its own: it is given the whole path.
  std::string path = name;
  std::string directory, error;
  // A path that starts with "/" is passed on as it is. If the current directory cannot be found,
  // the relative name is used unchanged.
  if (path[0] != '/' && xPlatformCurrentDirectory(&directory, &error)) path = directory + "/" + path;
  if (xMonTools.showCoverage(path.c_str()) == 0) xPrint("\nUnable to start coverage viewer.\n");
}

// The coverage commands.
const xCommandRow kRows[] = {
    {xCmd::PrintCoverageTable, cmdPrintCoverageTable},
    {xCmd::ClearCoverageTable, cmdClearCoverageTable},
    {xCmd::ShowCoverageViewer, cmdShowCoverageViewer},
};

}  // namespace

// Both passes share one Writer, so the two sections end up in one string in the order they are
// run. Top-level nodes have depth 1.
std::string xCoverageText() {
  Writer w;
  for (xEntityNode *c = xSymbolTableRoot.firstChild; c; c = c->nextSibling)
    if (!skipped(c)) w.profiling(c, 1);
  for (xEntityNode *c = xSymbolTableRoot.firstChild; c; c = c->nextSibling)
    if (!skipped(c)) w.details(c, 1);
  return w.text;
}

// Counts symbols and not executions: with 8 counted symbols, 6 of them run at least once, the
// result is 75.0, no matter how often they ran.
double xSymbolCoverage() {
  long counted = 0, covered = 0;
  struct Walk {
    static void run(xEntityNode *n, long *counted, long *covered) {
      const UnitSymbols u = symbolsOf(n);
      // Symbols of an instance of a type are left out, while the type's own symbols are counted
      // where the type is declared. The children of the instance are still walked.
      if (!isInstanceOfType(n))
        for (std::int32_t i = 0; i <= u.highest; ++i)
          if (countedKind(symbolKind(u, i, nullptr))) {
            ++*counted;
            if (counterOf(u, i) > 0) ++*covered;
          }
      for (xEntityNode *c = n->firstChild; c; c = c->nextSibling)
        if (!skipped(c)) run(c, counted, covered);
    }
  };
  for (xEntityNode *c = xSymbolTableRoot.firstChild; c; c = c->nextSibling)
    if (!skipped(c)) Walk::run(c, &counted, &covered);
  return counted > 0 ? 100.0 * static_cast<double>(covered) / static_cast<double>(counted) : 0.0;
}

// Collects by the same walk that later restores. The position is not used while reading.
std::vector<std::int32_t> xCoverageCounters() {
  std::vector<std::int32_t> values;
  std::size_t at = 0;
  for (xEntityNode *c = xSymbolTableRoot.firstChild; c; c = c->nextSibling) walkCounters(c, values, &at, false);
  return values;
}

void xSetCoverageCounters(const std::vector<std::int32_t> &values) {
  // walkCounters takes a list it may change, so it gets a copy; the caller's list stays as it is.
  std::vector<std::int32_t> copy = values;
  std::size_t at = 0;
  for (xEntityNode *c = xSymbolTableRoot.firstChild; c; c = c->nextSibling) walkCounters(c, copy, &at, true);
}

void xClearCoverage() {
  for (xEntityNode *c = xSymbolTableRoot.firstChild; c; c = c->nextSibling) clearNode(c);
}

xCommandRows xCoverageCommands() { return kRows; }
