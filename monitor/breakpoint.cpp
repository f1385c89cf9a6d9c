/*
 * Keeps the monitor's breakpoints on symbols, variables, transitions and outputs, with the
 * commands that define, list, save and remove them and the tests that decide when one fires. A
 * command asks its questions in a fixed order and appends an entry to one of four lists only when
 * the answers are complete. The kernel reaches three of the tests through hooks set by
 * xInstallBreakpoints; a test that fires prints a report and puts the breakpoint's stored command
 * on the command line. Symbol breakpoints have an index beside their list that must be rebuilt
 * after each change. Variable breakpoints own copies of values that must be released before an
 * entry is dropped.
 */
#include "monitor/breakpoint.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include <strings.h>

#include "kernel/hooks.h"
#include "kernel/pid.h"
#include "kernel/procedure.h"
#include "kernel/schedule.h"
#include "kernel/system.h"
#include "monitor/exec.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/output.h"
#include "monitor/prompts.h"
#include "monitor/scope.h"
#include "monitor/trace.h"
#include "predefined/values.h"
#include "toolcom/toollink.h"

// Null while nobody wants to be told; xBreakpointsChanged tests it before calling.
void (*xEditorBreakpointsChanged)() = nullptr;

namespace {

// ---------------------------------------------------------------------------
// The four lists
// ---------------------------------------------------------------------------

// The value of a watched variable as last seen: its bytes for a sort whose
// equality is a byte comparison, else a held copy compared with the sort's
// equality.  Only when that says "changed" is the value written as text
// and the text compared, so a step costs one comparison per breakpoint.
struct Snapshot {
  // For a deep sort these bytes are a value that may own further memory. Such a snapshot has one
  // owner: entries are moved, never copied, and the bytes go through xValueFree before they are
  // dropped or overwritten.
  std::vector<unsigned char> bytes;
  bool deep = false;
};

// Holds raw pointers into a running instance, so reportVanished has to confirm that the scope
// still exists before address is read.
struct VariableBreakpoint {
  xProcessInstance *instance;
  xPId pid;
  xProcedureInstance *procedure;  // null: no procedure scope
  xProcedureNode *procedureNode;
  // Used in texts only: which of several nested activations of the procedure this is, counted when
  // the breakpoint was set.
  std::int32_t activation;
  xServiceInstance *service;  // null: no service scope
  xVariableNode *variable;
  void *address;
  // Printed as the old value when the breakpoint fires, and compared with the new text to drop
  // changes that do not show.
  std::string text;  // the value as text, as last seen
  Snapshot seen;
  std::string command;
};

// A null pointer or a zero number means that any value matches.
struct TransitionBreakpoint {
  xProcessNode *process;
  std::int32_t instance;
  xServiceNode *service;
  xStateNode *state;
  xSignalNode *input;
  xProcessNode *sender;
  std::int32_t senderInstance;
  // Matches left until the next stop; starts at stopAt and is set back to it after each stop.
  std::int32_t remaining;
  // Stop at each N-th match; 0 and 1 both stop at each one.
  std::int32_t stopAt;
  std::string command;
};

// Follows the conventions of TransitionBreakpoint for unset members and for counting.
struct OutputBreakpoint {
  xSignalNode *signal;
  xProcessNode *receiver;
  std::int32_t receiverInstance;
  xProcessNode *sender;
  std::int32_t senderInstance;
  std::int32_t remaining;
  std::int32_t stopAt;
  std::string command;
};

// Entry numbers shown to the user run through these lists in this order, starting at 1. Listing
// and removing both depend on it.
std::vector<xAtBreakpoint> gAt;
std::vector<VariableBreakpoint> gVariable;
std::vector<TransitionBreakpoint> gTransition;
std::vector<OutputBreakpoint> gOutput;

// The symbol breakpoints by unit: per symbol number the number of
// breakpoints on it, so that a symbol step asks one table entry.
std::unordered_map<const xEntityNode *, std::vector<std::int32_t>> gAtIndex;

// Builds the index anew from gAt. Call it after each change to gAt, or xAtBreakpointTest will miss
// new breakpoints or search in vain for removed ones.
void reindexSymbolBreakpoints() {
  gAtIndex.clear();
  for (const xAtBreakpoint &b : gAt) {
    std::vector<std::int32_t> &counts = gAtIndex[b.unit];
    // The table grows only as far as the highest symbol with a breakpoint: symbol 7 needs 8
    // entries.
    if (counts.size() <= static_cast<std::size_t>(b.symbolNumber))
      counts.resize(static_cast<std::size_t>(b.symbolNumber) + 1, 0);
    // A count, not a flag, since several breakpoints may be set on one symbol.
    ++counts[static_cast<std::size_t>(b.symbolNumber)];
  }
}

// A symbol past the end of the table has no breakpoint. The lookup uses find, so asking about a
// unit adds no entry for it.
bool symbolIndexed(const xEntityNode *unit, std::int32_t number) {
  auto it = gAtIndex.find(unit);
  return it != gAtIndex.end() && number >= 0 && static_cast<std::size_t>(number) < it->second.size() &&
         it->second[static_cast<std::size_t>(number)] > 0;
}

std::int32_t totalCount() {
  return static_cast<std::int32_t>(gAt.size() + gVariable.size() + gTransition.size() + gOutput.size());
}

// ---------------------------------------------------------------------------
// Snapshots of variable values
// ---------------------------------------------------------------------------

void takeSnapshot(Snapshot *s, void *address, const xTypeDescriptor *type) {
  const std::size_t size = static_cast<std::size_t>(type->valueSize > 0 ? type->valueSize : 0);
  // The sort decides the kind of comparison; the flag is kept so that matching and releasing treat
  // the bytes in the same way.
  s->deep = (type->typeFlags & xtfDeepEqual) != 0;
  if (!s->deep) {
    s->bytes.assign(static_cast<const unsigned char *>(address), static_cast<const unsigned char *>(address) + size);
    return;
  }
  // The first snapshot starts from zeroed bytes; a later one must release the value held so far,
  // or the memory it owns would leak.
  if (s->bytes.empty()) s->bytes.assign(size, 0);
  else xValueFree(s->bytes.data(), type);
  // Asks for a held copy, so that the snapshot keeps its own value while the model goes on
  // changing the variable.
  xValueAssign(s->bytes.data(), address, xafCopy | xafHeld, type);
}

// A snapshot without bytes, from a sort of size 0, counts as unchanged.
bool snapshotMatches(const Snapshot &s, const void *address, const xTypeDescriptor *type) {
  if (!s.deep) return s.bytes.empty() || std::memcmp(s.bytes.data(), address, s.bytes.size()) == 0;
  return xValueEqualKeep(s.bytes.data(), address, type);
}

// Clearing the bytes makes a second release harmless.
void releaseSnapshot(Snapshot *s, const xTypeDescriptor *type) {
  if (s->deep && !s->bytes.empty()) xValueFree(s->bytes.data(), type);
  s->bytes.clear();
}

// The vector knows nothing of the sort, so its destructor alone would not release a deep value.
// Call this before erasing an entry.
void releaseVariableBreakpoint(VariableBreakpoint *b) { releaseSnapshot(&b->seen, b->variable->typeDescriptor); }

// ---------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------

// Puts a fired breakpoint's command on the command line.  While the
// monitor itself runs (an output sent by a command), the line being read
// is left alone: the monitor is already stopped.
void placeCommand(const std::string &command) {
  if (command.empty() || xMonState.inMonitor) return;
  // The newline makes the command look like a complete typed line.
  xSetCommandLine((command + "\n").c_str());
}

// The instance a PId names; a PId outside the program counts as the
// environment's.
xProcessInstance *instanceOrEnv(xPId pid) {
  xProcessInstance *p = xPIdInstance(pid);
  return p ? p : xPIdInstance(xEnvPId);
}

// Treats a PId outside the program just as instanceOrEnv does, so that process and number are
// judged for the same instance.
std::int32_t instanceNumberOf(xPId pid) {
  if (xPIdInstance(pid)) return pid.record->instanceNumber;
  return xEnvPId.record ? xEnvPId.record->instanceNumber : 0;
}

// Does a PId agree with a breakpoint's process and instance number (each
// unset meaning any)?
bool pidMatches(xPId pid, const xProcessNode *process, std::int32_t number) {
  xProcessInstance *p = instanceOrEnv(pid);
  // A required process fails when there is no instance to compare it with.
  if (process && (!p || p->process != process)) return false;
  return number == 0 || instanceNumberOf(pid) == number;
}

// Counting of transition and output breakpoints: fires at every N-th match.
bool countDown(std::int32_t *remaining, std::int32_t stopAt) {
  // With stopAt 3 the counter goes 3, 2, 1, 0, fires at the third match and starts again at 3.
  // With stopAt 0 it drops to -1 at once and fires each time.
  --*remaining;
  if (*remaining > 0) return false;
  *remaining = stopAt;
  return true;
}

// The "any" forms are for listings, the dash forms for saved command lines.
std::string nameOrAny(const xEntityNode *node) { return node ? xEntityText(node) : "any"; }
std::string nameOrDash(const xEntityNode *node) { return node ? xEntityText(node) : "-"; }
std::string numberOrAny(std::int32_t n) { return n > 0 ? std::to_string(n) : "any"; }
std::string numberOrDash(std::int32_t n) { return n > 0 ? std::to_string(n) : "-"; }

// A unit's reference function and highest symbol number.
xSymbolRefFn refFnOf(const xEntityNode *unit, std::int32_t *highest) {
  *highest = -1;
  // The three kinds of unit have separate node types, hence the three casts. For another kind
  // highest stays -1, so a loop from 0 to highest does nothing.
  if (xIsProcessKind(unit)) {
    auto *p = static_cast<const xProcessNode *>(unit);
    *highest = p->highestSymbol;
    return p->symbolRefFn;
  }
  if (xIsProcedureKind(unit)) {
    auto *p = static_cast<const xProcedureNode *>(unit);
    *highest = p->highestSymbol;
    return p->symbolRefFn;
  }
  if (xIsServiceKind(unit)) {
    auto *s = static_cast<const xServiceNode *>(unit);
    *highest = s->highestSymbol;
    return s->symbolRefFn;
  }
  return nullptr;
}

// The reference text and kind of a unit's symbol ("" and kind 36 when the
// unit has no such symbol).
const char *symbolOf(const xEntityNode *unit, std::int32_t number, std::int32_t *kind) {
  std::int32_t highest = -1;
  xSymbolRefFn fn = refFnOf(unit, &highest);
  *kind = xsNoSuchSymbolKind;
  if (!fn) return "";
  // The kind is preset above, so it keeps the "no such symbol" value unless the function sets it.
  const char *text = fn(number, kind);
  return text ? text : "";
}

// ---------------------------------------------------------------------------
// Symbol references
// ---------------------------------------------------------------------------

bool isFieldEnd(char c) { return c == ',' || c == '(' || c == ')'; }

// Reads decimal digits (the value stops growing at the largest integer).
std::int32_t readDigits(const char **p) {
  long long value = 0;
  while (std::isdigit(static_cast<unsigned char>(**p))) {
    // The test comes before the multiplication, so the value cannot overflow a long long. The
    // remaining digits are still consumed: 99999999999 gives 2147483647. Without any digit the
    // result is 0.
    if (value < INT_MAX) value = value * 10 + (**p - '0');
    ++*p;
  }
  return static_cast<std::int32_t>(value > INT_MAX ? INT_MAX : value);
}

// Splits one reference into diagram, symbol number and line number. It accepts a bare symbol
// number or a #QDRREF form of type SDL, TEXT or U2. The static helpers move the pointer they are
// given and leave it on the delimiter that stopped them.
struct RefParser {
  const char *text;
  // False while the symbols of the model are searched, where a reference that does not parse is
  // simply passed over.
  bool report;

  // The result is false in each case, so a caller can report and leave in one return statement.
  bool fail(const std::string &why) const {
    if (report) {
      xPrintf("Illegal QDR reference: %s\n", text);
      xPrint(why.c_str());
    }
    return false;
  }
  bool illegalCharacter(char c, const char *where) const {
    char message[80];
    std::snprintf(message, sizeof message, "Illegal character '%c' in %s\n", c, where);
    return fail(message);
  }
  static void skipComma(const char **p) {
    if (**p == ',') ++*p;
  }
  // May return an empty string; the delimiter is not consumed.
  static std::string field(const char **p) {
    std::string out;
    while (**p && !isFieldEnd(**p)) out += *(*p)++;
    return out;
  }
  // A number ended by ",", "(" or ")" (not by the end of the text).
  bool number(const char **p, std::int32_t *value, const char *name, const char *incomplete) const {
    *value = readDigits(p);
    // A number that runs to the end of the text is taken as cut off, because the closing
    // parenthesis is missing.
    if (!**p) return fail(incomplete);
    if (!isFieldEnd(**p)) return illegalCharacter(**p, name);
    return true;
  }
  // A part in parentheses, skipped up to its ")".
  bool skipParenthesised(const char **p, const char *endMessage) const {
    if (**p != '(') return true;
    while (**p && **p != ')') ++*p;
    // The part ends at the first closing parenthesis; nesting is not counted.
    if (!**p) return fail(endMessage);
    ++*p;
    return true;
  }

  // Example: in "#QDRREF(SDL,page(1),12(3),4)" the diagram is "page", the symbol number 12 and the
  // line number 4; the parts "(1)" and "(3)" are skipped.
  bool sdl(const char *p, xSymbolRefParts *parts) const {
    skipComma(&p);
    parts->diagram = field(&p);
    if (*p == ')' || !*p) return fail("Ending ) or end of string found before symbol number was found\n");
    if (!skipParenthesised(&p, "End of string found before symbol number was found\n")) return false;
    skipComma(&p);
    // Checked here because number would accept missing digits as 0.
    if (isFieldEnd(*p)) return fail("Symbol number not found\n");
    if (!number(&p, &parts->symbolNumber, "symbol number", "End of string found before symbol number was complete\n"))
      return false;
    if (!skipParenthesised(&p, "End of string found before line number was found\n")) return false;
    skipComma(&p);
    // The line number may be left out: in "#QDRREF(SDL,page,12)" the pointer stands on the closing
    // parenthesis, no digits are read and the line becomes 0, which the search takes as any line.
    return number(&p, &parts->lineNumber, "line number", "End of string found before line number was complete\n");
  }

  bool textRef(const char *p, xSymbolRefParts *parts) const {
    skipComma(&p);
    parts->diagram = field(&p);
    if (*p == ')' || !*p) return fail("Ending ) or end of string found before line number was found\n");
    skipComma(&p);
    if (isFieldEnd(*p)) return fail("Line number not found\n");
    return number(&p, &parts->lineNumber, "line number", "End of string found before line number was complete\n");
  }

  static bool u2(const char *p, xSymbolRefParts *parts) {
    skipComma(&p);
    while (*p && *p != '|' && *p != ')') parts->diagram += *p++;
    if (*p != '|') return true;
    ++p;
    if (strncasecmp(p, "pos", 3) == 0) p += 3;
    if (*p == '(') {
      ++p;
      parts->lineNumber = readDigits(&p);
    }
    return true;
  }

  bool parse(xSymbolRefParts *parts) const {
    const char *p = text;
    if (std::isdigit(static_cast<unsigned char>(*p))) {
      parts->symbolNumber = readDigits(&p);
      // After the digits only the end of the text or a "-" is accepted; what follows the "-" is
      // not looked at.
      if (*p && *p != '-') return illegalCharacter(*p, "symbol number");
      return true;
    }
    if (std::strlen(text) < 8 || strncasecmp(text, "#QDRREF(", 8) != 0)
      return fail("QDR reference should start with #QDRREF(\n");
    // Steps over the 8 characters of the prefix, which was compared without regard to case.
    p += 8;
    const std::string type = field(&p);
    if (strcasecmp(type.c_str(), "SDL") == 0) return sdl(p, parts);
    if (strcasecmp(type.c_str(), "TEXT") == 0) return textRef(p, parts);
    if (strcasecmp(type.c_str(), "U2") == 0) return u2(p, parts);
    return fail("Reference type: " + type + "  not recognized\n");
  }
};

// Copies a reference from the line, character by character: up to the end
// of the line, or up to the ")" that closes the first "(".  A reference
// that is a bare symbol number ends at the first blank or tab, so that a
// command may follow it on the line (as in a saved breakpoint file).  A
// final "-" stays on the line for the next question.
bool readReference(std::string *out) {
  // Works on the raw line rather than on tokens, since a reference contains parentheses and
  // commas.
  const char *s = xCursorText();
  const bool bare = std::isdigit(static_cast<unsigned char>(*s));
  std::size_t n = 0;
  std::int32_t depth = 0;
  for (; s[n] && s[n] != '\n'; ++n) {
    const char c = s[n];
    if (bare && (c == ' ' || c == '\t')) break;
    if (c == '(') ++depth;
    // Depth is counted so that inner parentheses do not end the reference: in "#QDRREF(SDL,p(1),2)
    // Next" it runs 1, 2, 1, 0 and the copy ends before the blank. A ")" without an opening one
    // gives -1, which is reported below.
    if (c == ')' && --depth <= 0) {
      ++n;
      break;
    }
  }
  if (depth != 0) {
    // The faulty text is consumed, so it will not be read again as the answer to the next
    // question.
    xAdvanceCursor(n);
    xPrint("Mismatch of parentheses in QDR reference\n");
    return false;
  }
  std::string text(s, n);
  if (!text.empty() && text.back() == '-') {
    text.pop_back();
    // Shortens the distance the cursor moves, which is what leaves the "-" on the line.
    --n;
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.pop_back();
  xAdvanceCursor(n);
  *out = text;
  return true;
}

// Decides which nodes are searched for symbols. A process or service with a type link is passed
// over, while process types and service types are searched as units of their own.
bool searchable(const xEntityNode *n) {
  switch (n->kind) {
    case xEntityKind::Process: return !static_cast<const xProcessNode *>(n)->typeLink;
    case xEntityKind::Service: return !static_cast<const xServiceNode *>(n)->typeLink;
    case xEntityKind::ProcessType:
    case xEntityKind::ServiceType:
    case xEntityKind::Procedure: return true;
    default: return false;
  }
}

// The first symbol of the unit that the reference names; further matches
// in the unit are noted.
bool searchUnit(const xEntityNode *unit, const xSymbolRefParts &wanted, std::int32_t *number) {
  std::int32_t highest = -1;
  xSymbolRefFn fn = refFnOf(unit, &highest);
  if (!fn) return false;
  bool found = false;
  // The highest number is itself a valid symbol, hence the <=.
  for (std::int32_t i = 0; i <= highest; ++i) {
    std::int32_t kind = xsNoSuchSymbolKind;
    const char *ref = fn(i, &kind);
    xSymbolRefParts parts;
    // Symbols without a reference, or with one that does not parse, are skipped without a message.
    if (!ref || !*ref || !xParseSymbolRef(ref, &parts, false)) continue;
    if (parts.symbolNumber != wanted.symbolNumber) continue;
    if (wanted.lineNumber > 0 && parts.lineNumber != wanted.lineNumber) continue;
    if (!wanted.diagram.empty() && parts.diagram != wanted.diagram) continue;
    if (found) {
      xPrintf("\nNOTE! Found another symbol (%s) matching the QDR reference\n", xSymbolKindShortName(kind));
      // The first match stays the answer; the loop goes on only to report the others.
      continue;
    }
    found = true;
    *number = i;
  }
  return found;
}

// Depth first from the node: the first unit with a matching symbol.
bool searchBelow(xEntityNode *node, const xSymbolRefParts &wanted, xEntityNode **unit, std::int32_t *number) {
  // The start node itself is not tested. A child is tested before its own children, and the search
  // stops at the first unit with a match.
  for (xEntityNode *c = node->firstChild; c; c = c->nextSibling) {
    if (searchable(c) && searchUnit(c, wanted, number)) {
      *unit = c;
      return true;
    }
    if (searchBelow(c, wanted, unit, number)) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// The tests
// ---------------------------------------------------------------------------

// Fires the first symbol breakpoint on the unit's symbol.
bool fireSymbolBreakpoint(const xEntityNode *unit, std::int32_t number) {
  // With several breakpoints on one symbol only the earliest in the list reports and places its
  // command.
  for (const xAtBreakpoint &b : gAt) {
    if (b.unit != unit || b.symbolNumber != number) continue;
    xPrintf("\nBreakpoint matched at %s\n", b.reference.c_str());
    placeCommand(b.command);
    return true;
  }
  return false;
}

bool inTransition(const xProcessInstance *p) {
  // While a service is active its own flag counts, not that of the process.
  return (p->ActiveSrv ? p->ActiveSrv->InTransition : p->InTransition) != 0;
}

// The innermost activation of the instance (or of its active service).
xProcedureInstance *innermostActivation(const xProcessInstance *p) {
  return p->ActiveSrv ? p->ActiveSrv->activeProcedure : p->activeProcedure;
}

// The state node that the instance's innermost procedure, service or
// process is in.
xStateNode *currentState(xProcessInstance *p) {
  // The innermost scope wins: a procedure's state hides that of the service or process that called
  // it.
  if (xProcedureInstance *a = innermostActivation(p)) return xStateNodeOf(a->procedure, a->state);
  if (xServiceInstance *s = p->ActiveSrv) return xStateNodeOf(s->service, s->state);
  return xStateNodeOf(p->process, p->State);
}

// Number of the activation among those of its procedure in its call chain
// (the outermost is 1).
std::int32_t activationNumber(const xProcedureInstance *a) {
  std::int32_t n = 1;
  // Walks outwards through the callers. With a procedure that called itself twice, the innermost
  // activation gets number 3.
  for (const xProcedureInstance *c = a->caller; c; c = c->caller)
    if (c->procedure == a->procedure) ++n;
  return n;
}

// The "no longer exists" report of a variable breakpoint; false while its
// variable still exists.
bool reportVanished(const VariableBreakpoint &b) {
  const char *name = b.variable->name;
  // Tested first, because the tests below read through b.instance, which may be used only while
  // the PId is current.
  if (!xPIdIsCurrent(b.pid)) {
    xPrintf("\nBreakpoint variable %s %s no longer exists\n", xPIdText(b.pid).c_str(), name);
    return true;
  }
  if (b.procedure) {
    bool alive = false;
    const xProcedureInstance *chain = b.service ? b.service->activeProcedure : b.instance->activeProcedure;
    // Compares addresses only, so the recorded activation is not read.
    for (const xProcedureInstance *a = chain; a && !alive; a = a->caller) alive = a == b.procedure;
    if (!alive) {
      xPrintf("\nBreakpoint variable %s", xPIdText(b.pid).c_str());
      // The procedure's name comes from the node saved with the breakpoint.
      xPrintf(" %s in procedure %s:%d no longer exists\n", name, xEntityText(b.procedureNode).c_str(),
              static_cast<int>(b.activation));
      return true;
    }
  }
  if (b.service) {
    bool alive = false;
    for (const xServiceInstance *s = b.instance->Services; s && !alive; s = s->next) alive = s == b.service;
    if (!alive) {
      xPrintf("\nBreakpoint variable %s", xPIdText(b.pid).c_str());
      xPrintf(" %s in service %s no longer exists\n", name, xEntityText(b.service->service).c_str());
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Listing and saving
// ---------------------------------------------------------------------------

void listSymbolBreakpoint(const xAtBreakpoint &b) {
  std::int32_t kind = xsNoSuchSymbolKind;
  // Called for the kind it stores; the returned text is not used.
  symbolOf(b.unit, b.symbolNumber, &kind);
  xPrintf("QDR reference   : %s\n", b.reference.c_str());
  xPrintf("Object          : %s %s\nSymbol type     : %s\n", xEntityClassWord(b.unit->kind),
          xEntityText(b.unit).c_str(), xSymbolKindShortName(kind));
  if (!b.command.empty()) xPrintf("Command         : %s\n", b.command.c_str());
}

void listVariableBreakpoint(const VariableBreakpoint &b) {
  xPrintf("Variable       : %s\n", b.variable->name);
  if (b.procedure)
    xPrintf("Procedure      : %s:%d\n", xEntityText(b.procedureNode).c_str(), static_cast<int>(b.activation));
  xPrintf("PId            : %s\n", xPIdText(b.pid).c_str());
  xPrintf("Current value  : %s\n", b.text.c_str());
  if (!b.command.empty()) xPrintf("Command        : %s\n", b.command.c_str());
}

void listTransitionBreakpoint(const TransitionBreakpoint &b) {
  xPrintf("Process name    : %s\n", nameOrAny(b.process).c_str());
  xPrintf("Instance        : %s\n", numberOrAny(b.instance).c_str());
  xPrintf("Service name    : %s\n", nameOrAny(b.service).c_str());
  xPrintf("State           : %s\n", nameOrAny(b.state).c_str());
  xPrintf("Input           : %s\n", nameOrAny(b.input).c_str());
  xPrintf("Sender name     : %s\n", nameOrAny(b.sender).c_str());
  xPrintf("Sender instance : %s\n", numberOrAny(b.senderInstance).c_str());
  // Agrees with countDown, where 0 and 1 both stop at each match.
  if (b.stopAt < 2) xPrint("Stop each time\n");
  else xPrintf("Stop after      : %d (remains %d)\n", static_cast<int>(b.stopAt), static_cast<int>(b.remaining));
  if (!b.command.empty()) xPrintf("Command         : %s\n", b.command.c_str());
}

void listOutputBreakpoint(const OutputBreakpoint &b) {
  xPrintf("Signal name       : %s\n", nameOrAny(b.signal).c_str());
  xPrintf("Receiver name     : %s\n", nameOrAny(b.receiver).c_str());
  xPrintf("Receiver instance : %s\n", numberOrAny(b.receiverInstance).c_str());
  xPrintf("Sender name       : %s\n", nameOrAny(b.sender).c_str());
  xPrintf("Sender instance   : %s\n", numberOrAny(b.senderInstance).c_str());
  if (b.stopAt < 2) xPrint("Stop each time\n");
  else xPrintf("Stop after        : %d (remains %d)\n", static_cast<int>(b.stopAt), static_cast<int>(b.remaining));
  if (!b.command.empty()) xPrintf("Command           : %s\n", b.command.c_str());
}

// The lines that recreate the breakpoints, in list order.
std::string savedLines() {
  // An empty command is saved as "-", which xAskBreakpointCommand reads back as no command.
  auto commandOrDash = [](const std::string &c) { return c.empty() ? std::string("-") : c; };
  std::string out;
  for (const xAtBreakpoint &b : gAt) out += "Breakpoint-At " + b.reference + " " + commandOrDash(b.command) + "\n";
  for (const VariableBreakpoint &b : gVariable)
    out += std::string("Breakpoint-Variable ") + b.variable->name + " " + commandOrDash(b.command) + "\n";
  // The fields stand in the order in which cmdBreakpointTransition asks its questions; change both
  // together. The remaining count is not saved, so counting starts again.
  for (const TransitionBreakpoint &b : gTransition)
    out += "Breakpoint-Transition " + nameOrDash(b.process) + " " + numberOrDash(b.instance) + " " +
           nameOrDash(b.service) + " " + nameOrDash(b.state) + " " + nameOrDash(b.input) + " " +
           nameOrDash(b.sender) + " " + numberOrDash(b.senderInstance) + " " + numberOrDash(b.stopAt) + " " +
           commandOrDash(b.command) + "\n";
  // The same holds here for the questions of cmdBreakpointOutput.
  for (const OutputBreakpoint &b : gOutput)
    out += "Breakpoint-Output " + nameOrDash(b.signal) + " " + nameOrDash(b.receiver) + " " +
           numberOrDash(b.receiverInstance) + " " + nameOrDash(b.sender) + " " + numberOrDash(b.senderInstance) +
           " " + numberOrDash(b.stopAt) + " " + commandOrDash(b.command) + "\n";
  return out;
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

constexpr xKindMask kSignalKinds =
    xMaskOf(xEntityKind::Signal) | xMaskOf(xEntityKind::Timer) | xMaskOf(xEntityKind::RPCSignal);
constexpr xKindMask kProcessKind = xMaskOf(xEntityKind::Process);

// An entity question whose default means "any": false when it failed.
bool askAny(const char *prompt, xKindMask mask, xEntityNode *start, xEntityNode **answer) {
  bool chosenDefault = false;
  *answer = xAskEntity(prompt, mask, start, true, nullptr, &chosenDefault);
  // The null process node is treated as no answer, so it passes only as a chosen default.
  if (*answer == &xNullProcessNode) *answer = nullptr;
  // A null answer is ambiguous: it means "any" if the default was chosen, and otherwise that the
  // question failed.
  return *answer || chosenDefault;
}

// An instance-number question whose default means "any".
bool askNumber(const char *prompt, std::int32_t *answer) {
  *answer = xAskInstanceNumber(prompt);
  // 0 means any; a negative number means that the question failed.
  return *answer >= 0;
}

// Collects the answers in local variables and appends the entry only after the last one, so
// leaving at any question changes nothing.
void cmdBreakpointTransition(const char *, xCommandNode *) {
  TransitionBreakpoint b{};
  xEntityNode *process = nullptr, *service = nullptr, *state = nullptr, *input = nullptr, *sender = nullptr;
  if (!askAny("Process name : ", kProcessKind, &xSymbolTableRoot, &process)) return;
  if (!askNumber("Instance number : ", &b.instance)) return;
  if (!askAny("Service name : ", xMaskOf(xEntityKind::Service), process ? process : &xSymbolTableRoot, &service))
    return;
  // Looks for the state in the narrowest scope answered so far: the service, else the process,
  // else the whole symbol table.
  xEntityNode *stateScope = service ? service : process ? process : &xSymbolTableRoot;
  if (!askAny("State name : ", xMaskOf(xEntityKind::State), stateScope, &state)) return;
  if (!askAny("Input name : ", kSignalKinds, &xSymbolTableRoot, &input)) return;
  if (!askAny("Sender process name : ", kProcessKind, &xSymbolTableRoot, &sender)) return;
  if (!askNumber("Sender instance number : ", &b.senderInstance)) return;
  if (!askNumber("Stop at N:th time : ", &b.stopAt)) return;
  if (xAskBreakpointCommand(&b.command) < 0) return;
  b.process = static_cast<xProcessNode *>(process);
  b.service = static_cast<xServiceNode *>(service);
  b.state = static_cast<xStateNode *>(state);
  b.input = static_cast<xSignalNode *>(input);
  b.sender = static_cast<xProcessNode *>(sender);
  // Starts a full round of counting; with 0 left here and a larger stopAt, the first match would
  // already fire.
  b.remaining = b.stopAt;
  gTransition.push_back(std::move(b));
  xPrint("New breakpoint defined\n");
}

void cmdBreakpointOutput(const char *, xCommandNode *) {
  OutputBreakpoint b{};
  xEntityNode *signal = nullptr, *receiver = nullptr, *sender = nullptr;
  if (!askAny("Signal name  : ", kSignalKinds, &xSymbolTableRoot, &signal)) return;
  if (!askAny("Receiver process name : ", kProcessKind, &xSymbolTableRoot, &receiver)) return;
  if (!askNumber("Receiver instance number : ", &b.receiverInstance)) return;
  if (!askAny("Sender process name : ", kProcessKind, &xSymbolTableRoot, &sender)) return;
  if (!askNumber("Sender instance number : ", &b.senderInstance)) return;
  if (!askNumber("Stop at N:th time : ", &b.stopAt)) return;
  if (xAskBreakpointCommand(&b.command) < 0) return;
  // The masks given to the questions limit the kinds of node, which is what the casts rely on.
  b.signal = static_cast<xSignalNode *>(signal);
  b.receiver = static_cast<xProcessNode *>(receiver);
  b.sender = static_cast<xProcessNode *>(sender);
  b.remaining = b.stopAt;
  gOutput.push_back(std::move(b));
  xPrint("New breakpoint defined\n");
}

void cmdBreakpointVariable(const char *, xCommandNode *) {
  const xScope saved = xCurrentScope;
  // Puts the user's scope back on each way out of the function, including the early returns.
  struct Restore {
    const xScope &saved;
    ~Restore() { xCurrentScope = saved; }
  } restore{saved};
  if (!xAskTemporaryScope()) return;
  if (!xCurrentScope.instance) {
    xShowScope(true);
    return;
  }
  char name[xTokenSize];
  const std::int32_t kind = xAskVariableName("Variable name : ", false, name);
  if (kind != xxId) {
    // A dash or the end of input leaves the command without a message.
    if (kind != xxMinus && kind != xxEoF) xPrint("No variable name found\n");
    return;
  }
  void *address = nullptr;
  xVariableNode *variable = xFindVariable(name, &address);
  if (!variable || !address) return;
  VariableBreakpoint b{};
  b.instance = xCurrentScope.instance;
  b.pid = b.instance->Self;
  // The activation is recorded only if the variable belongs to a procedure. A process variable
  // found from inside a procedure must not be reported as vanished when that procedure returns.
  if (xCurrentScope.procedure && xIsProcedureKind(variable->parent)) {
    b.procedure = xCurrentScope.procedure;
    b.procedureNode = b.procedure->procedure;
    b.activation = activationNumber(b.procedure);
  }
  // The same rule for services: only a variable declared in the service depends on it.
  if (xCurrentScope.service && xIsServiceKind(variable->parent)) b.service = xCurrentScope.service;
  b.variable = variable;
  b.address = address;
  b.text = xValueAsText(address, variable->typeDescriptor);
  if (xAskBreakpointCommand(&b.command) < 0) return;
  // Taken after the last question, because a deep snapshot owns memory that an early return would
  // not release.
  takeSnapshot(&b.seen, address, variable->typeDescriptor);
  // The move hands the snapshot's value to the list, leaving one owner.
  gVariable.push_back(std::move(b));
  xPrint("New breakpoint on variable ");
  xShowVariable(variable, address);
}

void cmdBreakpointAt(const char *, xCommandNode *) {
  xAtBreakpoint b{};
  if (!xAskSymbolRef(&b.reference, &b.unit, &b.symbolNumber)) return;
  std::int32_t kind = xsNoSuchSymbolKind;
  symbolOf(b.unit, b.symbolNumber, &kind);
  // The kind is checked before the command is asked for, so a label is refused at once.
  if (kind == xsLabel) {
    xPrintf("Cannot set breakpoint on a %s\n", xSymbolKindShortName(kind));
    return;
  }
  if (xAskBreakpointCommand(&b.command) < 0) return;
  gAt.push_back(b);
  // The index must include the new entry before the next symbol step asks it.
  reindexSymbolBreakpoints();
  xPrintf("\nNew breakpoint at : %s\n", b.reference.c_str());
  xPrintf("Object            : %s %s\nSymbol type       : %s\n", xEntityClassWord(b.unit->kind),
          xEntityText(b.unit).c_str(), xSymbolKindShortName(kind));
  xBreakpointsChanged();
}

void cmdRemoveBreakpoint(const char *, xCommandNode *) {
  const std::int32_t total = totalCount();
  if (total == 0) {
    xPrint("No breakpoint defined\n");
    return;
  }
  std::int32_t entry = xAskEntry("Breakpoint entry : ", total);
  if (entry < 1) return;
  // From the 1-based entry number to an index that is reduced list by list below.
  std::size_t i = static_cast<std::size_t>(entry - 1);
  bool symbol = false;
  // The conditions subtract the length of each list passed. With 2 symbol and 3 variable
  // breakpoints, entry 4 starts as index 3, becomes 1 and removes the second variable breakpoint.
  if (i < gAt.size()) {
    gAt.erase(gAt.begin() + static_cast<std::ptrdiff_t>(i));
    reindexSymbolBreakpoints();
    symbol = true;
  } else if ((i -= gAt.size()) < gVariable.size()) {
    // Must precede the erase, which would drop the bytes without releasing a deep value.
    releaseVariableBreakpoint(&gVariable[i]);
    gVariable.erase(gVariable.begin() + static_cast<std::ptrdiff_t>(i));
  } else if ((i -= gVariable.size()) < gTransition.size()) {
    gTransition.erase(gTransition.begin() + static_cast<std::ptrdiff_t>(i));
  } else {
    i -= gTransition.size();
    gOutput.erase(gOutput.begin() + static_cast<std::ptrdiff_t>(i));
  }
  xPrint("Breakpoint was removed\n");
  // Only symbol breakpoints are announced to the editor.
  if (symbol) xBreakpointsChanged();
}

void cmdRemoveAllBreakpoints(const char *, xCommandNode *) {
  if (totalCount() == 0) {
    xPrint("No breakpoints defined\n");
    return;
  }
  // Read before the lists are cleared; afterwards it would be false each time.
  const bool symbol = !gAt.empty();
  xClearBreakpoints();
  if (symbol) xBreakpointsChanged();
  xPrint("All breakpoints removed\n");
}

void cmdListBreakpoints(const char *, xCommandNode *) {
  if (totalCount() == 0) {
    xPrint("No breakpoints defined\n");
    return;
  }
  // One counter runs through the four lists, giving the numbers that Remove-Breakpoint expects.
  int number = 0;
  for (const xAtBreakpoint &b : gAt) {
    xPrintf("\n%d\n", ++number);
    listSymbolBreakpoint(b);
  }
  for (const VariableBreakpoint &b : gVariable) {
    xPrintf("\n%d\n", ++number);
    listVariableBreakpoint(b);
  }
  for (const TransitionBreakpoint &b : gTransition) {
    xPrintf("\n%d\n", ++number);
    listTransitionBreakpoint(b);
  }
  for (const OutputBreakpoint &b : gOutput) {
    xPrintf("\n%d\n", ++number);
    listOutputBreakpoint(b);
  }
}

void cmdSaveBreakpoints(const char *, xCommandNode *) {
  if (totalCount() == 0) {
    xPrint("No breakpoints defined\n");
    return;
  }
  std::FILE *file = nullptr;
  char name[xTokenSize];
  if (!xAskFile(&file, false, name, "com")) return;
  xSkipWord();
  const std::string lines = savedLines();
  // Standard output goes through the monitor's own printing and is not closed.
  if (file == stdout) {
    xPrint(lines.c_str());
  } else {
    const bool written = std::fputs(lines.c_str(), file) >= 0;
    // fclose stands first in the condition, so the file is closed even if writing failed. Its
    // result also matters, since buffered text may reach the file only then.
    if (std::fclose(file) != 0 || !written) xPrint("Error saving breakpoints\n");
  }
  xPrintf("Breakpoints saved on file %s\n", name);
}

void cmdShowBreakpoint(const char *, xCommandNode *) {
  if (gAt.empty()) {
    xPrint("No graphical breakpoint defined\n");
    return;
  }
  // The symbol breakpoints come first in the listing, so their numbers there are valid here too.
  const std::int32_t entry = xAskEntry("Breakpoint entry : ", static_cast<std::int32_t>(gAt.size()));
  if (entry < 1) return;
  const xAtBreakpoint &b = gAt[static_cast<std::size_t>(entry - 1)];
  xPrintf("\n%d\n", static_cast<int>(entry));
  listSymbolBreakpoint(b);
  // Without the tool connection the command ends with the printed text.
  if (!xToolLink.connected) return;
  std::int32_t kind = xsNoSuchSymbolKind;
  xHooks.showSymbol(symbolOf(b.unit, b.symbolNumber, &kind));
}

void cmdRemoveAt(const char *, xCommandNode *) {
  if (gAt.empty()) {
    xPrint("No graphical breakpoint defined\n");
    return;
  }
  std::string reference;
  xEntityNode *unit = nullptr;
  std::int32_t number = 0;
  if (!xAskSymbolRef(&reference, &unit, &number)) return;
  const std::size_t before = gAt.size();
  // Removes each breakpoint on the symbol, including duplicates, whatever reference text was typed
  // when it was set.
  std::erase_if(gAt, [&](const xAtBreakpoint &b) { return b.unit == unit && b.symbolNumber == number; });
  const std::size_t removed = before - gAt.size();
  reindexSymbolBreakpoints();
  xPrintf(removed == 1 ? "\n%d breakpoint removed\n" : "\n%d breakpoints removed\n", static_cast<int>(removed));
  if (removed > 0) xBreakpointsChanged();
}

// Ties each command name to its identifier and handler; xBreakpointCommands passes the table on.
const xCommandRow kRows[] = {
    {"Breakpoint-Transition", xCmd::BreakpointTransition, cmdBreakpointTransition},
    {"Breakpoint-Output", xCmd::BreakpointOutput, cmdBreakpointOutput},
    {"Breakpoint-Variable", xCmd::BreakpointVariable, cmdBreakpointVariable},
    {"Breakpoint-At", xCmd::BreakpointAt, cmdBreakpointAt},
    {"Remove-Breakpoint", xCmd::RemoveBreakpoint, cmdRemoveBreakpoint},
    {"Remove-All-Breakpoints", xCmd::RemoveAllBreakpoints, cmdRemoveAllBreakpoints},
    {"List-Breakpoints", xCmd::ListBreakpoints, cmdListBreakpoints},
    {"Save-Breakpoints", xCmd::SaveBreakpoints, cmdSaveBreakpoints},
    {"Show-Breakpoint", xCmd::ShowBreakpoint, cmdShowBreakpoint},
    {"Remove-At", xCmd::RemoveAt, cmdRemoveAt},
};

}  // namespace

// ---------------------------------------------------------------------------
// Interfaces
// ---------------------------------------------------------------------------

bool xParseSymbolRef(const char *text, xSymbolRefParts *parts, bool report) {
  *parts = xSymbolRefParts{};
  // The parts were reset above, so a caller never sees values left from an earlier reference. An
  // empty text fails without a message, even when reporting is on.
  if (!text || !*text) return false;
  return RefParser{text, report}.parse(parts);
}

// Reads a reference from the line and finds the symbol it names. The typed text is stored once it
// parses, even if no symbol is found, so the caller must go by the result.
bool xAskSymbolRef(std::string *typed, xEntityNode **unit, std::int32_t *symbolNumber) {
  char token[xTokenSize];
  const std::int32_t kind = xAsk("QDR reference : ", "QDR reference : ", token);
  if (kind == xxEoF || kind == xxLBracket) return false;
  // The token only showed that there is an answer; it is put back so that readReference can copy
  // the whole text.
  xUngetToken(kind, token);
  std::string text;
  if (!readReference(&text)) return false;
  xSymbolRefParts parts;
  if (!xParseSymbolRef(text.c_str(), &parts)) return false;
  *typed = text;
  if (searchBelow(&xSymbolTableRoot, parts, unit, symbolNumber)) return true;
  // Second try without the line number; symbol number and diagram must still match. A reference
  // without a line has nothing to relax and fails at once.
  if (parts.lineNumber > 0) {
    parts.lineNumber = 0;
    if (searchBelow(&xSymbolTableRoot, parts, unit, symbolNumber)) {
      xPrint("\nNo symbol with given QDR reference was found (line mismatch),\n"
             "a symbol was found when linenumber was removed.\n");
      return true;
    }
  }
  xPrint("No symbol with given QDR reference was found\n");
  return false;
}

// Returns -1 if the question was broken off, 0 for no command and 1 for a command. Callers test
// for a negative value, since an empty command is valid.
std::int32_t xAskBreakpointCommand(std::string *command) {
  command->clear();
  char token[xTokenSize];
  const std::int32_t kind = xAsk("Breakpoint command : ", nullptr, token);
  if (kind == xxLBracket || kind == xxEoF) return -1;
  if (kind == xxEoln || kind == xxMinus) return 0;
  xUngetToken(kind, token);
  // Takes the rest of the line as it stands, so a command may have parameters separated by blanks.
  const char *s = xCursorText();
  std::size_t n = 0;
  while (s[n] && s[n] != '\n') ++n;
  std::string text(s, n);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.pop_back();
  // Done after the copy, since s points into the line that is being skipped.
  xSkipLine();
  *command = text;
  return 1;
}

// A reference to the live list, not a copy, so later commands change what the caller sees.
const std::vector<xAtBreakpoint> &xSymbolBreakpoints() { return gAt; }

// Call it once per transition, since each match counts down the breakpoint.
bool xTransitionBreakpointHit(xProcessInstance *instance) {
  if (gTransition.empty() || !instance) return false;
  xSignalInstance *entry = instance->SignalEntry;
  // Without a signal the sender is null; a breakpoint on a particular input then cannot match, and
  // the sender is not tested.
  const xPId sender = entry ? entry->sender : xNullPId;
  xServiceInstance *srv = instance->ActiveSrv;
  xStateNode *state = currentState(instance);
  for (TransitionBreakpoint &b : gTransition) {
    if (b.process && b.process != instance->process) continue;
    if (b.instance && b.instance != instance->Self.record->instanceNumber) continue;
    if (b.service && (!srv || srv->service != b.service)) continue;
    if (b.state && b.state != state) continue;
    if (b.input && (!entry || entry->signal != b.input)) continue;
    // A null sender passes even if the breakpoint names one.
    if (!xIsNullPId(sender) && !pidMatches(sender, b.sender, b.senderInstance)) continue;
    // The first matching entry settles the call. If its count has not run out the result is false,
    // and later entries are neither tested nor counted.
    if (!countDown(&b.remaining, b.stopAt)) return false;
    xPrint("\nBreakpoint matched by transition\n");
    placeCommand(b.command);
    return true;
  }
  return false;
}

// Works like xTransitionBreakpointHit, with the first match deciding and being counted, but also
// tests the receiver.
bool xOutputBreakpointTest(xSignalInstance *signal) {
  if (gOutput.empty() || !signal) return false;
  for (OutputBreakpoint &b : gOutput) {
    if (b.signal && b.signal != signal->signal) continue;
    if (!pidMatches(signal->receiver, b.receiver, b.receiverInstance)) continue;
    if (!xIsNullPId(signal->sender) && !pidMatches(signal->sender, b.sender, b.senderInstance)) continue;
    if (!countDown(&b.remaining, b.stopAt)) return false;
    xPrintf("\nBreakpoint matched by output of %s\n", xEntityText(signal->signal).c_str());
    placeCommand(b.command);
    return true;
  }
  return false;
}

bool xAtBreakpointTest(xProcessInstance *instance, std::int32_t symbolNumber) {
  if (gAt.empty() || !instance) return false;
  const xEntityNode *unit = xExecutingUnit(instance);
  // Filters by the index, so a step on a symbol without a breakpoint never walks the list.
  if (!symbolIndexed(unit, symbolNumber)) return false;
  return fireSymbolBreakpoint(unit, symbolNumber);
}

// Checks the watched variables, removes those whose scope has ended and reports changes. Unlike
// the counting tests it goes through the whole list, so one call can report several variables.
bool xVariableBreakpointsChanged() {
  if (gVariable.empty()) return false;
  bool fired = false;
  for (std::size_t i = 0; i < gVariable.size();) {
    VariableBreakpoint &b = gVariable[i];
    const xTypeDescriptor *type = b.variable->typeDescriptor;
    // Must come before the comparison, which reads memory that exists only as long as the scope
    // does.
    if (reportVanished(b)) {
      xPrint("Breakpoint removed\n");
      if (!b.command.empty()) {
        xPrintf("Breakpoint command: \"%s\"\n", b.command.c_str());
        placeCommand(b.command);
      }
      // Release and erase come last here, because b refers to the list entry.
      releaseVariableBreakpoint(&b);
      gVariable.erase(gVariable.begin() + static_cast<std::ptrdiff_t>(i));
      // A vanished variable counts as a hit too. The index is not advanced, since the next entry
      // has moved into this place.
      fired = true;
      continue;
    }
    // Advanced before the tests below, so that their continue statements go on to the next entry.
    ++i;
    if (snapshotMatches(b.seen, b.address, type)) [[likely]]
      continue;
    // Renewed even if the text turns out to be the same; otherwise the same difference would be
    // found and formatted again at each check.
    takeSnapshot(&b.seen, b.address, type);
    std::string now = xValueAsText(b.address, type);
    // The value differs but reads the same, so there is nothing to show the user.
    if (now == b.text) continue;
    // The old text must be printed before the next statement replaces it.
    xPrintf("\nBreakpoint matched by variable change.\nOld value = %s\nNew value ", b.text.c_str());
    b.text = std::move(now);
    xShowVariable(b.variable, b.address);
    placeCommand(b.command);
    fired = true;
  }
  return fired;
}

bool xBreakpointsBeforeTransition() {
  xProcessInstance *first = xRunningInstance();
  // Applies only when the instance is about to start a transition, not in the middle of one.
  if (!first || inTransition(first)) return false;
  bool stop = false;
  // This hit does not end the function: the symbol breakpoint is tested as well, so both reports
  // can appear at one stop.
  if (xTransitionBreakpointHit(first)) {
    xTransitionDescription(first, "");
    stop = true;
  }
  const xEntityNode *unit = nullptr;
  std::int32_t number = 0;
  // Tests the symbol that the instance will execute next. The cheap tests stand first, and the
  // breakpoint is fired only after the index has confirmed it.
  if (!gAt.empty() && xNextSymbolOf(first, &unit, &number) && symbolIndexed(unit, number) &&
      fireSymbolBreakpoint(unit, number))
    stop = true;
  return stop;
}

void xBreakpointsChanged() {
  // The editor is told only while the tool link is up, an editor is known and a callback is set.
  if (xToolLink.connected && xToolLink.editorPid != 0 && xEditorBreakpointsChanged) xEditorBreakpointsChanged();
}

void xClearBreakpoints() {
  // The values are released while the entries still exist; clearing the list would lose them.
  for (VariableBreakpoint &b : gVariable) releaseVariableBreakpoint(&b);
  gAt.clear();
  gVariable.clear();
  gTransition.clear();
  gOutput.clear();
  // Cleared together with gAt, whose entries it counts.
  gAtIndex.clear();
}

xCommandRows xBreakpointCommands() { return kRows; }

void xInstallBreakpoints() {
  // Starts with empty lists before the kernel can call the tests; the hooks are set afterwards.
  xClearBreakpoints();
  xOutputBreakpointHit = xOutputBreakpointTest;
  xAtBreakpointHit = xAtBreakpointTest;
  xVariableBreakpointFired = xVariableBreakpointsChanged;
}
