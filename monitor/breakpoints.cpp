#include "monitor/breakpoints.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

#include <strings.h>

#include "kernel/hooks.h"
#include "kernel/pid.h"
#include "kernel/procedure.h"
#include "kernel/schedule.h"
#include "kernel/system.h"
#include "monitor/run.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/console.h"
#include "monitor/prompts.h"
#include "monitor/scope.h"
#include "monitor/trace.h"
#include "predefined/charstring.h"
#include "predefined/values.h"
#include "monitor/tool_port.h"

namespace {

// ---------------------------------------------------------------------------
// The four lists
// ---------------------------------------------------------------------------

// A watched variable: one variable of one scope, shared by the breakpoints
// on it, with its value as last seen.  A symbol step compares each watch
// once, by the cheapest test that is exact for its sort: the bytes of a
// sort whose equality is a byte comparison; for a text, its address and
// the count of in-place modifications; else a held copy compared with the
// sort's equality.  Only a watch that fails the test has its value written
// as text and compared with each breakpoint's text.
struct Watch {
  enum class Compare : std::uint8_t { Bytes, Text, Deep };
  xProcessInstance *instance;
  xPIdRecord *identity;  // the instance's identity when the watch was set
  xProcedureInstance *procedure;  // null: no procedure scope
  xServiceInstance *service;      // null: no service scope
  void *address;
  const xTypeDescriptor *type;
  Compare compare;
  std::vector<unsigned char> seen;  // Bytes: the bytes; Deep: a held copy
  const char *seenText;             // Text: the text's address
  std::string seenChars;            // Text: its characters
  std::uint32_t seenModifications;  // Text: xCharstringModifications
  std::int32_t users;
  // With announced writes: the bits of the ranges whose writes concern the
  // watch, its variable's and its instance's identity's.
  std::uint64_t writtenBits = 0;
  bool gone, changed;  // results of the current check
  std::string text;    // the value as text, written once when changed
};

struct VariableBreakpoint {
  Watch *watch;
  xPId pid;
  xProcedureNode *procedureNode;  // with the activation number, when a procedure scope was set
  std::int32_t activation;
  xVariableNode *variable;
  std::string text;  // the value as text, as last seen
  std::string command;
};

struct TransitionBreakpoint {
  xProcessNode *process;
  std::int32_t instance;
  xServiceNode *service;
  xStateNode *state;
  xSignalNode *input;
  xProcessNode *sender;
  std::int32_t senderInstance;
  std::int32_t remaining;
  std::int32_t stopAt;
  std::string command;
};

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

std::vector<xAtBreakpoint> gAt;
std::vector<VariableBreakpoint> gVariable;
std::vector<TransitionBreakpoint> gTransition;
std::vector<OutputBreakpoint> gOutput;
std::vector<std::unique_ptr<Watch>> gWatches;

// A watch whose variable only the model's announced writes can change
// (xAssignmentsAnnounced): a value compared by its bytes or a text, of a
// process or a procedure.  A held copy may have parts that change out of
// its storage, and a service's variables go with the service.
bool announcedWatch(const Watch &w) { return w.compare != Watch::Compare::Deep && !w.service; }

// The bit of xWatched.written for range i.
std::uint64_t rangeBit(std::size_t i) { return i < 63 ? std::uint64_t{1} << i : xAllWatchedRanges; }

// Whether the written bits concern the watch.
bool watchWritten(const Watch &w, std::uint64_t written) {
  return (written & (w.writtenBits | xAllWatchedRanges)) != 0;
}

// The watches that the writes of each range concern, by range number.
std::vector<std::vector<Watch *>> gRangeWatches;

// The storage that announced writes reach, per watch: the variable (for a
// text, the slot that holds it) and its instance's identity, which changes
// when the instance stops.  A procedure's variable lies in its activation's
// record, which the kernel announces when the procedure returns.
void setWatchedRanges() {
  std::vector<xWatchedRange> ranges;
  gRangeWatches.clear();
  for (const std::unique_ptr<Watch> &w : gWatches) {
    const std::size_t size = w->compare == Watch::Compare::Text
                                 ? sizeof(const char *)
                                 : static_cast<std::size_t>(w->type->valueSize > 0 ? w->type->valueSize : 0);
    const std::uintptr_t identity = xAddressOf(&w->instance->Self);
    w->writtenBits = 0;
    for (const xWatchedRange r : {xWatchedRange{xAddressOf(w->address), xAddressOf(w->address) + size},
                                  xWatchedRange{identity, identity + sizeof(xPId)}}) {
      auto known = std::find_if(ranges.begin(), ranges.end(),
                                [r](const xWatchedRange &k) { return k.begin == r.begin && k.end == r.end; });
      if (known == ranges.end()) {
        known = ranges.insert(ranges.end(), r);
        gRangeWatches.emplace_back();
      }
      const auto index = static_cast<std::size_t>(known - ranges.begin());
      w->writtenBits |= rangeBit(index);
      gRangeWatches[index].push_back(w.get());
    }
  }
  xSetWatchedRanges(ranges);
}

bool watchExists(const Watch &w);
bool watchUnchanged(Watch &w);

// The kernel's question after an announced write into watched ranges: do
// the watches written still exist and hold the values last seen?  (A text
// at another address with the same characters is remembered, as the check
// would.)  When one does not, the next step asks the stop check.
bool writtenWatchesUnchanged(std::uint64_t written) {
  if (written & xAllWatchedRanges) return false;
  for (; written; written &= written - 1)
    for (Watch *w : gRangeWatches[static_cast<std::size_t>(std::countr_zero(written))])
      if (!watchExists(*w) || !watchUnchanged(*w)) return false;
  return true;
}

// What a symbol step knows of the watches (xWatched).  Where the model
// announces its writes and every watch is one that only such writes
// change, the steps do nothing: a write into a watched range makes the
// next step ask the stop check, which then looks at the watches written.
// Otherwise the first test of every symbol step is the kernel's: the text
// watches of process variables are unchanged while their instance keeps
// its identity, each variable the address of the text last seen, and no
// Modify! ran since.  Any other watch makes every step ask the stop check,
// and a failed test sends the check to the full test of every watch.
void rebuildProbes() {
  xWatched.everyStep = false;
  xWatched.words.clear();
  xWatched.counter = nullptr;
  xSetWatchedRanges({});
  xWatched.unchanged = nullptr;
  if (gWatches.empty()) {
    xWatched.written = 0;
    return;
  }
  if (xAssignmentsAnnounced &&
      std::all_of(gWatches.begin(), gWatches.end(), [](const std::unique_ptr<Watch> &w) { return announcedWatch(*w); })) {
    // Bits written before stand for ranges that are numbered anew.
    if (xWatched.written) xWatched.written = xAllWatchedRanges;
    setWatchedRanges();
    xWatched.unchanged = writtenWatchesUnchanged;
    return;
  }
  for (const std::unique_ptr<Watch> &w : gWatches)
    if (w->compare != Watch::Compare::Text || w->procedure || w->service) {
      xWatched.everyStep = true;
      return;
    }
  // The identities first: a slot of an instance that stopped is not read
  // as a variable.
  for (const std::unique_ptr<Watch> &w : gWatches) {
    const void *identity = &w->instance->Self.record;
    const bool known = std::any_of(xWatched.words.begin(), xWatched.words.end(),
                                   [identity](const xWatchedWord &k) { return k.slot == identity; });
    if (!known) xWatched.words.push_back({identity, w->identity});
  }
  for (const std::unique_ptr<Watch> &w : gWatches) xWatched.words.push_back({w->address, w->seenText});
  xWatched.counter = &xCharstringModifications;
  xWatched.count = xCharstringModifications;
}

// True when the probes show that no watch changed: with announced writes,
// when none reached a watched range since the last look.
bool probesUnchanged() {
  if (xWatched.announced()) return xWatched.written == 0;
  if (xWatched.everyStep || (xWatched.counter && *xWatched.counter != xWatched.count)) return false;
  for (const xWatchedWord &w : xWatched.words) {
    const void *now;
    std::memcpy(&now, w.slot, sizeof now);
    if (now != w.value) return false;
  }
  return true;
}

// The symbol breakpoints by unit: per symbol number the number of
// breakpoints on it, so that a symbol step asks one table entry.
std::unordered_map<const xEntityNode *, std::vector<std::int32_t>> gAtIndex;
// The same counts by symbol number over all units: most steps are of a
// number that no breakpoint names, and need not find their unit.
std::vector<std::int32_t> gAtNumbers;

// The unit asked last and its counts (null: none), so that the steps of
// one unit look the index up once.
const xEntityNode *gLastUnit = nullptr;
const std::vector<std::int32_t> *gLastCounts = nullptr;

void reindexSymbolBreakpoints() {
  gAtIndex.clear();
  gAtNumbers.clear();
  gLastUnit = nullptr;
  gLastCounts = nullptr;
  xClearSymbolStops();
  for (const xAtBreakpoint &b : gAt) {
    xAddSymbolStop(b.unit, b.symbolNumber);
    std::vector<std::int32_t> &counts = gAtIndex[b.unit];
    if (counts.size() <= static_cast<std::size_t>(b.symbolNumber))
      counts.resize(static_cast<std::size_t>(b.symbolNumber) + 1, 0);
    ++counts[static_cast<std::size_t>(b.symbolNumber)];
    if (gAtNumbers.size() <= static_cast<std::size_t>(b.symbolNumber))
      gAtNumbers.resize(static_cast<std::size_t>(b.symbolNumber) + 1, 0);
    ++gAtNumbers[static_cast<std::size_t>(b.symbolNumber)];
  }
}

bool symbolIndexed(const xEntityNode *unit, std::int32_t number) {
  if (unit != gLastUnit) [[unlikely]] {
    auto it = gAtIndex.find(unit);
    gLastUnit = unit;
    gLastCounts = it == gAtIndex.end() ? nullptr : &it->second;
  }
  return gLastCounts && number >= 0 && static_cast<std::size_t>(number) < gLastCounts->size() &&
         (*gLastCounts)[static_cast<std::size_t>(number)] > 0;
}

std::int32_t totalCount() {
  return static_cast<std::int32_t>(gAt.size() + gVariable.size() + gTransition.size() + gOutput.size());
}

// ---------------------------------------------------------------------------
// Watched variables
// ---------------------------------------------------------------------------

// The characters of a text value (after its marker; none for null).
std::string_view textChars(const char *text) {
  return text && text[0] ? std::string_view(text + 1) : std::string_view();
}

// Remembers the variable's present value.
void refreshWatch(Watch *w) {
  const std::size_t size = static_cast<std::size_t>(w->type->valueSize > 0 ? w->type->valueSize : 0);
  switch (w->compare) {
    case Watch::Compare::Bytes:
      w->seen.assign(static_cast<const unsigned char *>(w->address),
                     static_cast<const unsigned char *>(w->address) + size);
      return;
    case Watch::Compare::Text:
      w->seenText = *static_cast<const char *const *>(w->address);
      w->seenChars = textChars(w->seenText);
      w->seenModifications = xCharstringModifications;
      return;
    case Watch::Compare::Deep:
      if (w->seen.empty()) w->seen.assign(size, 0);
      else xValueFree(w->seen.data(), w->type);
      xValueAssign(w->seen.data(), w->address, xafCopy | xafHeld, w->type);
      return;
  }
}

// Is the value the one last seen?  A text at another address (or after a
// Modify!) with the same characters counts as unchanged, and is remembered.
bool watchUnchanged(Watch &w) {
  switch (w.compare) {
    case Watch::Compare::Text: {
      const char *text = *static_cast<const char *const *>(w.address);
      if (text == w.seenText && w.seenModifications == xCharstringModifications) [[likely]]
        return true;
      if (std::strcmp(text && text[0] ? text + 1 : "", w.seenChars.c_str()) != 0) return false;
      w.seenText = text;
      w.seenModifications = xCharstringModifications;
      return true;
    }
    case Watch::Compare::Bytes:
      return std::memcmp(w.seen.data(), w.address, w.seen.size()) == 0;
    case Watch::Compare::Deep:
      return xValueEqualKeep(w.seen.data(), w.address, w.type);
  }
  return true;
}

// Does the watched variable still exist: its instance not stopped, its
// procedure activation still in the call chain, its service still there?
bool watchExists(const Watch &w) {
  if (w.instance->Self.record != w.identity) return false;
  if (w.procedure) {
    bool alive = false;
    const xProcedureInstance *chain = w.service ? w.service->activeProcedure : w.instance->activeProcedure;
    for (const xProcedureInstance *a = chain; a && !alive; a = a->caller) alive = a == w.procedure;
    if (!alive) return false;
  }
  if (w.service) {
    bool alive = false;
    for (const xServiceInstance *s = w.instance->Services; s && !alive; s = s->next) alive = s == w.service;
    if (!alive) return false;
  }
  return true;
}

// The watch of the variable in the scope, shared when one exists.
Watch *watchFor(xProcessInstance *instance, xProcedureInstance *procedure, xServiceInstance *service,
                void *address, const xTypeDescriptor *type) {
  for (const std::unique_ptr<Watch> &w : gWatches)
    if (w->instance == instance && w->identity == instance->Self.record && w->procedure == procedure &&
        w->service == service && w->address == address && w->type == type) {
      ++w->users;
      return w.get();
    }
  auto w = std::make_unique<Watch>();
  w->instance = instance;
  w->identity = instance->Self.record;
  w->procedure = procedure;
  w->service = service;
  w->address = address;
  w->type = type;
  const std::int32_t sortClass = xResolveType(type)->sortClass;
  w->compare = xIsCharstringClass(sortClass)           ? Watch::Compare::Text
               : (type->typeFlags & xtfDeepEqual) != 0 ? Watch::Compare::Deep
                                                       : Watch::Compare::Bytes;
  w->users = 1;
  refreshWatch(w.get());
  gWatches.push_back(std::move(w));
  rebuildProbes();
  return gWatches.back().get();
}

void releaseWatch(Watch *w) {
  if (--w->users > 0) return;
  if (w->compare == Watch::Compare::Deep && !w->seen.empty()) xValueFree(w->seen.data(), w->type);
  std::erase_if(gWatches, [w](const std::unique_ptr<Watch> &p) { return p.get() == w; });
  rebuildProbes();
}

// ---------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------

// Puts a fired breakpoint's command on the command line.  While the
// monitor itself runs (an output sent by a command), the line being read
// is left alone: the monitor is already stopped.
void placeCommand(const std::string &command) {
  if (command.empty() || xMonState.inMonitor) return;
  xSetCommandLine((command + "\n").c_str());
}

// The instance a PId names; a PId outside the program counts as the
// environment's.
xProcessInstance *instanceOrEnv(xPId pid) {
  xProcessInstance *p = xPIdInstance(pid);
  return p ? p : xPIdInstance(xEnvPId);
}

std::int32_t instanceNumberOf(xPId pid) {
  if (xPIdInstance(pid)) return pid.record->instanceNumber;
  return xEnvPId.record ? xEnvPId.record->instanceNumber : 0;
}

// Does a PId agree with a breakpoint's process and instance number (each
// unset meaning any)?
bool pidMatches(xPId pid, const xProcessNode *process, std::int32_t number) {
  xProcessInstance *p = instanceOrEnv(pid);
  if (process && (!p || p->process != process)) return false;
  return number == 0 || instanceNumberOf(pid) == number;
}

// Counting of transition and output breakpoints: fires at every N-th match.
bool countDown(std::int32_t *remaining, std::int32_t stopAt) {
  --*remaining;
  if (*remaining > 0) return false;
  *remaining = stopAt;
  return true;
}

std::string nameOrAny(const xEntityNode *node) { return node ? xEntityText(node) : "any"; }
std::string nameOrDash(const xEntityNode *node) { return node ? xEntityText(node) : "-"; }
std::string numberOrAny(std::int32_t n) { return n > 0 ? std::to_string(n) : "any"; }
std::string numberOrDash(std::int32_t n) { return n > 0 ? std::to_string(n) : "-"; }

// A unit's reference function and highest symbol number.
xSymbolRefFn refFnOf(const xEntityNode *unit, std::int32_t *highest) {
  *highest = -1;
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
    if (value < INT_MAX) value = value * 10 + (**p - '0');
    ++*p;
  }
  return static_cast<std::int32_t>(value > INT_MAX ? INT_MAX : value);
}

struct RefParser {
  const char *text;
  bool report;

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
  static std::string field(const char **p) {
    std::string out;
    while (**p && !isFieldEnd(**p)) out += *(*p)++;
    return out;
  }
  // A number ended by ",", "(" or ")" (not by the end of the text).
  bool number(const char **p, std::int32_t *value, const char *name, const char *incomplete) const {
    *value = readDigits(p);
    if (!**p) return fail(incomplete);
    if (!isFieldEnd(**p)) return illegalCharacter(**p, name);
    return true;
  }
  // A part in parentheses, skipped up to its ")".
  bool skipParenthesised(const char **p, const char *endMessage) const {
    if (**p != '(') return true;
    while (**p && **p != ')') ++*p;
    if (!**p) return fail(endMessage);
    ++*p;
    return true;
  }

  bool sdl(const char *p, xSymbolRefParts *parts) const {
    skipComma(&p);
    parts->diagram = field(&p);
    if (*p == ')' || !*p) return fail("Ending ) or end of string found before symbol number was found\n");
    if (!skipParenthesised(&p, "End of string found before symbol number was found\n")) return false;
    skipComma(&p);
    if (isFieldEnd(*p)) return fail("Symbol number not found\n");
    if (!number(&p, &parts->symbolNumber, "symbol number", "End of string found before symbol number was complete\n"))
      return false;
    if (!skipParenthesised(&p, "End of string found before line number was found\n")) return false;
    skipComma(&p);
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
      if (*p && *p != '-') return illegalCharacter(*p, "symbol number");
      return true;
    }
    if (std::strlen(text) < 8 || strncasecmp(text, "#QDRREF(", 8) != 0)
      return fail("QDR reference should start with #QDRREF(\n");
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
  const char *s = xCursorText();
  const bool bare = std::isdigit(static_cast<unsigned char>(*s));
  std::size_t n = 0;
  std::int32_t depth = 0;
  for (; s[n] && s[n] != '\n'; ++n) {
    const char c = s[n];
    if (bare && (c == ' ' || c == '\t')) break;
    if (c == '(') ++depth;
    if (c == ')' && --depth <= 0) {
      ++n;
      break;
    }
  }
  if (depth != 0) {
    xAdvanceCursor(n);
    xPrint("Mismatch of parentheses in QDR reference\n");
    return false;
  }
  std::string text(s, n);
  if (!text.empty() && text.back() == '-') {
    text.pop_back();
    --n;
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.pop_back();
  xAdvanceCursor(n);
  *out = text;
  return true;
}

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
  for (std::int32_t i = 0; i <= highest; ++i) {
    std::int32_t kind = xsNoSuchSymbolKind;
    const char *ref = fn(i, &kind);
    xSymbolRefParts parts;
    if (!ref || !*ref || !xParseSymbolRef(ref, &parts, false)) continue;
    if (parts.symbolNumber != wanted.symbolNumber) continue;
    if (wanted.lineNumber > 0 && parts.lineNumber != wanted.lineNumber) continue;
    if (!wanted.diagram.empty() && parts.diagram != wanted.diagram) continue;
    if (found) {
      xPrintf("\nNOTE! Found another symbol (%s) matching the QDR reference\n", xSymbolKindListingName(kind));
      continue;
    }
    found = true;
    *number = i;
  }
  return found;
}

// Depth first from the node: the first unit with a matching symbol.
bool searchBelow(xEntityNode *node, const xSymbolRefParts &wanted, xEntityNode **unit, std::int32_t *number) {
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
  for (const xAtBreakpoint &b : gAt) {
    if (b.unit != unit || b.symbolNumber != number) continue;
    xPrintf("\nBreakpoint matched at %s\n", b.reference.c_str());
    placeCommand(b.command);
    return true;
  }
  return false;
}

bool inTransition(const xProcessInstance *p) {
  return (p->ActiveSrv ? p->ActiveSrv->InTransition : p->InTransition) != 0;
}

// The innermost activation of the instance (or of its active service).
xProcedureInstance *innermostActivation(const xProcessInstance *p) {
  return p->ActiveSrv ? p->ActiveSrv->activeProcedure : p->activeProcedure;
}

// The state node that the instance's innermost procedure, service or
// process is in.
xStateNode *currentState(xProcessInstance *p) {
  if (xProcedureInstance *a = innermostActivation(p)) return xStateNodeOf(a->procedure, a->state);
  if (xServiceInstance *s = p->ActiveSrv) return xStateNodeOf(s->service, s->state);
  return xStateNodeOf(p->process, p->State);
}

// Number of the activation among those of its procedure in its call chain
// (the outermost is 1).
std::int32_t activationNumber(const xProcedureInstance *a) {
  std::int32_t n = 1;
  for (const xProcedureInstance *c = a->caller; c; c = c->caller)
    if (c->procedure == a->procedure) ++n;
  return n;
}

// The "no longer exists" report of a variable breakpoint whose watch is gone.
void reportVanished(const VariableBreakpoint &b) {
  const Watch &w = *b.watch;
  const char *name = b.variable->name;
  if (w.instance->Self.record != w.identity) {
    xPrintf("\nBreakpoint variable %s %s no longer exists\n", xPIdText(b.pid).c_str(), name);
    return;
  }
  xPrintf("\nBreakpoint variable %s", xPIdText(b.pid).c_str());
  bool procedureAlive = !w.procedure;
  const xProcedureInstance *chain = w.service ? w.service->activeProcedure : w.instance->activeProcedure;
  for (const xProcedureInstance *a = chain; a && !procedureAlive; a = a->caller) procedureAlive = a == w.procedure;
  if (!procedureAlive)
    xPrintf(" %s in procedure %s:%d no longer exists\n", name, xEntityText(b.procedureNode).c_str(),
            static_cast<int>(b.activation));
  else
    xPrintf(" %s in service %s no longer exists\n", name, xEntityText(w.service->service).c_str());
}

// ---------------------------------------------------------------------------
// Listing and saving
// ---------------------------------------------------------------------------

void listSymbolBreakpoint(const xAtBreakpoint &b) {
  std::int32_t kind = xsNoSuchSymbolKind;
  symbolOf(b.unit, b.symbolNumber, &kind);
  xPrintf("QDR reference   : %s\n", b.reference.c_str());
  xPrintf("Object          : %s %s\nSymbol type     : %s\n", xEntityClassWord(b.unit->kind),
          xEntityText(b.unit).c_str(), xSymbolKindListingName(kind));
  if (!b.command.empty()) xPrintf("Command         : %s\n", b.command.c_str());
}

void listVariableBreakpoint(const VariableBreakpoint &b) {
  xPrintf("Variable       : %s\n", b.variable->name);
  if (b.procedureNode)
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
  auto commandOrDash = [](const std::string &c) { return c.empty() ? std::string("-") : c; };
  std::string out;
  for (const xAtBreakpoint &b : gAt) out += "Breakpoint-At " + b.reference + " " + commandOrDash(b.command) + "\n";
  for (const VariableBreakpoint &b : gVariable)
    out += std::string("Breakpoint-Variable ") + b.variable->name + " " + commandOrDash(b.command) + "\n";
  for (const TransitionBreakpoint &b : gTransition)
    out += "Breakpoint-Transition " + nameOrDash(b.process) + " " + numberOrDash(b.instance) + " " +
           nameOrDash(b.service) + " " + nameOrDash(b.state) + " " + nameOrDash(b.input) + " " +
           nameOrDash(b.sender) + " " + numberOrDash(b.senderInstance) + " " + numberOrDash(b.stopAt) + " " +
           commandOrDash(b.command) + "\n";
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
  if (*answer == &xNullProcessNode) *answer = nullptr;
  return *answer || chosenDefault;
}

// An instance-number question whose default means "any".
bool askNumber(const char *prompt, std::int32_t *answer) {
  *answer = xAskInstanceNumber(prompt);
  return *answer >= 0;
}

void cmdBreakpointTransition(const char *, xCommandNode *) {
  TransitionBreakpoint b{};
  xEntityNode *process = nullptr, *service = nullptr, *state = nullptr, *input = nullptr, *sender = nullptr;
  if (!askAny("Process name : ", kProcessKind, &xSymbolTableRoot, &process)) return;
  if (!askNumber("Instance number : ", &b.instance)) return;
  if (!askAny("Service name : ", xMaskOf(xEntityKind::Service), process ? process : &xSymbolTableRoot, &service))
    return;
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
  b.signal = static_cast<xSignalNode *>(signal);
  b.receiver = static_cast<xProcessNode *>(receiver);
  b.sender = static_cast<xProcessNode *>(sender);
  b.remaining = b.stopAt;
  gOutput.push_back(std::move(b));
  xPrint("New breakpoint defined\n");
}

void cmdBreakpointVariable(const char *, xCommandNode *) {
  const xScope saved = xCurrentScope;
  struct Restore {
    const xScope &saved;
    ~Restore() { xCurrentScope = saved; }
  } restore{saved};
  if (!xAskTemporaryScope(false)) return;
  if (!xCurrentScope.instance) {
    xShowScope(true);
    return;
  }
  char name[xTokenSize];
  const std::int32_t kind = xAskVariableName("Variable name : ", false, name);
  if (kind != xxId) {
    if (kind != xxMinus && kind != xxEoF) xPrint("No variable name found\n");
    return;
  }
  void *address = nullptr;
  xVariableNode *variable = xFindVariable(name, &address);
  if (!variable || !address) return;
  VariableBreakpoint b{};
  xProcessInstance *instance = xCurrentScope.instance;
  xProcedureInstance *procedure = nullptr;
  xServiceInstance *service = nullptr;
  b.pid = instance->Self;
  if (xCurrentScope.procedure && xIsProcedureKind(variable->parent)) {
    procedure = xCurrentScope.procedure;
    b.procedureNode = procedure->procedure;
    b.activation = activationNumber(procedure);
  }
  if (xCurrentScope.service && xIsServiceKind(variable->parent)) service = xCurrentScope.service;
  b.variable = variable;
  b.text = xValueAsText(address, variable->typeDescriptor);
  if (xAskBreakpointCommand(&b.command) < 0) return;
  b.watch = watchFor(instance, procedure, service, address, variable->typeDescriptor);
  gVariable.push_back(std::move(b));
  xPrint("New breakpoint on variable ");
  xShowVariable(variable, address);
}

void cmdBreakpointAt(const char *, xCommandNode *) {
  xAtBreakpoint b{};
  if (!xAskSymbolRef(&b.reference, &b.unit, &b.symbolNumber)) return;
  std::int32_t kind = xsNoSuchSymbolKind;
  symbolOf(b.unit, b.symbolNumber, &kind);
  if (kind == xsLabel) {
    xPrintf("Cannot set breakpoint on a %s\n", xSymbolKindListingName(kind));
    return;
  }
  if (xAskBreakpointCommand(&b.command) < 0) return;
  gAt.push_back(b);
  reindexSymbolBreakpoints();
  xPrintf("\nNew breakpoint at : %s\n", b.reference.c_str());
  xPrintf("Object            : %s %s\nSymbol type       : %s\n", xEntityClassWord(b.unit->kind),
          xEntityText(b.unit).c_str(), xSymbolKindListingName(kind));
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
  std::size_t i = static_cast<std::size_t>(entry - 1);
  bool symbol = false;
  if (i < gAt.size()) {
    gAt.erase(gAt.begin() + static_cast<std::ptrdiff_t>(i));
    reindexSymbolBreakpoints();
    symbol = true;
  } else if ((i -= gAt.size()) < gVariable.size()) {
    releaseWatch(gVariable[i].watch);
    gVariable.erase(gVariable.begin() + static_cast<std::ptrdiff_t>(i));
  } else if ((i -= gVariable.size()) < gTransition.size()) {
    gTransition.erase(gTransition.begin() + static_cast<std::ptrdiff_t>(i));
  } else {
    i -= gTransition.size();
    gOutput.erase(gOutput.begin() + static_cast<std::ptrdiff_t>(i));
  }
  xPrint("Breakpoint was removed\n");
  if (symbol) xBreakpointsChanged();
}

void cmdRemoveAllBreakpoints(const char *, xCommandNode *) {
  if (totalCount() == 0) {
    xPrint("No breakpoints defined\n");
    return;
  }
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
  xPlatformFile *file = nullptr;
  char name[xTokenSize];
  if (!xAskFile(&file, false, name, "com")) return;
  xSkipWord();
  const std::string lines = savedLines();
  if (file == xPlatformConsoleFile()) {
    xPrint(lines.c_str());
  } else {
    const bool written = xPlatformFileWrite(file, lines.data(), lines.size());
    if (!xPlatformFileClose(file) || !written) {
      xPrint("Error saving breakpoints\n");
      return;
    }
  }
  xPrintf("Breakpoints saved on file %s\n", name);
}

void cmdShowBreakpoint(const char *, xCommandNode *) {
  if (gAt.empty()) {
    xPrint("No graphical breakpoint defined\n");
    return;
  }
  const std::int32_t entry = xAskEntry("Breakpoint entry : ", static_cast<std::int32_t>(gAt.size()));
  if (entry < 1) return;
  const xAtBreakpoint &b = gAt[static_cast<std::size_t>(entry - 1)];
  xPrintf("\n%d\n", static_cast<int>(entry));
  listSymbolBreakpoint(b);
  if (!xMonTools.connected()) return;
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
  std::erase_if(gAt, [&](const xAtBreakpoint &b) { return b.unit == unit && b.symbolNumber == number; });
  const std::size_t removed = before - gAt.size();
  reindexSymbolBreakpoints();
  xPrintf(removed == 1 ? "\n%d breakpoint removed\n" : "\n%d breakpoints removed\n", static_cast<int>(removed));
  if (removed > 0) xBreakpointsChanged();
}

const xCommandRow kRows[] = {
    {xCmd::BreakpointTransition, cmdBreakpointTransition},
    {xCmd::BreakpointOutput, cmdBreakpointOutput},
    {xCmd::BreakpointVariable, cmdBreakpointVariable},
    {xCmd::BreakpointAt, cmdBreakpointAt},
    {xCmd::RemoveBreakpoint, cmdRemoveBreakpoint},
    {xCmd::RemoveAllBreakpoints, cmdRemoveAllBreakpoints},
    {xCmd::ListBreakpoints, cmdListBreakpoints},
    {xCmd::SaveBreakpoints, cmdSaveBreakpoints},
    {xCmd::ShowBreakpoint, cmdShowBreakpoint},
    {xCmd::RemoveAt, cmdRemoveAt},
};

}  // namespace

// ---------------------------------------------------------------------------
// Interfaces
// ---------------------------------------------------------------------------

bool xParseSymbolRef(const char *text, xSymbolRefParts *parts, bool report) {
  *parts = xSymbolRefParts{};
  if (!text || !*text) return false;
  return RefParser{text, report}.parse(parts);
}

bool xAskSymbolRef(std::string *typed, xEntityNode **unit, std::int32_t *symbolNumber) {
  char token[xTokenSize];
  const std::int32_t kind = xAsk("QDR reference : ", "QDR reference : ", token);
  if (kind == xxEoF || kind == xxLBracket) return false;
  xUngetToken(kind, token);
  std::string text;
  if (!readReference(&text)) return false;
  xSymbolRefParts parts;
  if (!xParseSymbolRef(text.c_str(), &parts)) return false;
  // A reference from an editor names the diagram in the editor's
  // directory: it is kept in this program's form, and converted again only
  // on its way back to an editor.
  parts.diagram = xMonTools.convertFromEditor(parts.diagram);
  *typed = xMonTools.convertFromEditor(text);
  if (searchBelow(&xSymbolTableRoot, parts, unit, symbolNumber)) return true;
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

std::int32_t xAskBreakpointCommand(std::string *command) {
  command->clear();
  char token[xTokenSize];
  const std::int32_t kind = xAsk("Breakpoint command : ", nullptr, token);
  if (kind == xxLBracket || kind == xxEoF) return -1;
  if (kind == xxEoln || kind == xxMinus) return 0;
  xUngetToken(kind, token);
  const char *s = xCursorText();
  std::size_t n = 0;
  while (s[n] && s[n] != '\n') ++n;
  std::string text(s, n);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.pop_back();
  xSkipLine();
  *command = text;
  return 1;
}

const std::vector<xAtBreakpoint> &xSymbolBreakpoints() { return gAt; }

bool xTransitionBreakpointHit(xProcessInstance *instance) {
  if (gTransition.empty() || !instance) return false;
  xSignalInstance *entry = instance->SignalEntry;
  const xPId sender = entry ? entry->sender : xNullPId;
  xServiceInstance *srv = instance->ActiveSrv;
  xStateNode *state = currentState(instance);
  for (TransitionBreakpoint &b : gTransition) {
    if (b.process && b.process != instance->process) continue;
    if (b.instance && b.instance != instance->Self.record->instanceNumber) continue;
    if (b.service && (!srv || srv->service != b.service)) continue;
    if (b.state && b.state != state) continue;
    if (b.input && (!entry || entry->signal != b.input)) continue;
    if (!xIsNullPId(sender) && !pidMatches(sender, b.sender, b.senderInstance)) continue;
    if (!countDown(&b.remaining, b.stopAt)) return false;
    xPrint("\nBreakpoint matched by transition\n");
    placeCommand(b.command);
    return true;
  }
  return false;
}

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
  if (symbolNumber < 0 || static_cast<std::size_t>(symbolNumber) >= gAtNumbers.size() ||
      gAtNumbers[static_cast<std::size_t>(symbolNumber)] == 0 || !instance) [[likely]]
    return false;
  const xEntityNode *unit = xExecutingUnit(instance);
  if (!symbolIndexed(unit, symbolNumber)) return false;
  return fireSymbolBreakpoint(unit, symbolNumber);
}

bool xVariableBreakpointsChanged() {
  if (gWatches.empty() || probesUnchanged()) [[likely]]
    return false;
  // With announced writes only the watches whose storage was written can
  // have changed (all of them after a write of unknown reach).
  const bool announced = xWatched.announced();
  const std::uint64_t written = announced ? xWatched.written : xAllWatchedRanges;
  xWatched.written = 0;
  bool flagged = false;
  for (const std::unique_ptr<Watch> &w : gWatches) {
    if (!watchWritten(*w, written)) {
      w->gone = w->changed = false;
      continue;
    }
    w->gone = !watchExists(*w);
    w->changed = !w->gone && !watchUnchanged(*w);
    flagged |= w->gone || w->changed;
  }
  if (!flagged) {
    if (!announced) rebuildProbes();  // texts at new addresses with the same characters
    return false;
  }
  // In list order: the breakpoints whose variable is gone are reported
  // and removed, those whose value text changed fire.
  bool fired = false;
  std::vector<Watch *> seenAgain;
  for (std::size_t i = 0; i < gVariable.size();) {
    VariableBreakpoint &b = gVariable[i];
    Watch *w = b.watch;
    if (w->gone) {
      reportVanished(b);
      xPrint("Breakpoint removed\n");
      if (!b.command.empty()) {
        xPrintf("Breakpoint command: \"%s\"\n", b.command.c_str());
        placeCommand(b.command);
      }
      releaseWatch(w);
      gVariable.erase(gVariable.begin() + static_cast<std::ptrdiff_t>(i));
      fired = true;
      continue;
    }
    ++i;
    if (!w->changed) continue;
    if (std::find(seenAgain.begin(), seenAgain.end(), w) == seenAgain.end()) {
      seenAgain.push_back(w);
      w->text = xValueAsText(w->address, w->type);
    }
    if (w->text == b.text) continue;
    xPrintf("\nBreakpoint matched by variable change.\nOld value = %s\nNew value ", b.text.c_str());
    b.text = w->text;
    xShowVariable(b.variable, w->address);
    placeCommand(b.command);
    fired = true;
  }
  for (Watch *w : seenAgain)
    if (w->changed) {
      refreshWatch(w);
      w->changed = false;
    }
  rebuildProbes();
  return fired;
}

bool xBreakpointsBeforeTransition() {
  xProcessInstance *first = xRunningInstance();
  if (!first || inTransition(first)) return false;
  bool stop = false;
  if (xTransitionBreakpointHit(first)) {
    xTransitionDescription(first, "");
    stop = true;
  }
  const xEntityNode *unit = nullptr;
  std::int32_t number = 0;
  if (!gAt.empty() && xNextSymbolOf(first, &unit, &number) && symbolIndexed(unit, number) &&
      fireSymbolBreakpoint(unit, number))
    stop = true;
  return stop;
}

void xBreakpointsChanged() {
  if (xMonTools.connected() && xMonTools.editorConnected()) xMonTools.breakpointsChanged();
}

void xClearBreakpoints() {
  for (VariableBreakpoint &b : gVariable) releaseWatch(b.watch);
  gAt.clear();
  gVariable.clear();
  gTransition.clear();
  gOutput.clear();
  gAtIndex.clear();
  gAtNumbers.clear();
  gLastUnit = nullptr;
  gLastCounts = nullptr;
  xClearSymbolStops();
  gWatches.clear();
  rebuildProbes();
}

xCommandRows xBreakpointCommands() { return kRows; }

void xInstallBreakpoints() {
  xClearBreakpoints();
  xOutputBreakpointHit = xOutputBreakpointTest;
  xAtBreakpointHit = xAtBreakpointTest;
  xVariableBreakpointFired = xVariableBreakpointsChanged;
}
