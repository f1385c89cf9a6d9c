/*
 * Lets the user set, reset and list the trace values held by the default variables, the entity
 * tree and the live process instances. A Set or Reset command runs through setOrReset, which asks
 * xAskUnit for the target, askValue for the number when setting, writes through the pointer from
 * settingOf or defaultOf, and finishes with xRecomputeTraceOff. That last step matters because
 * xTraceAllOff is derived from the values. The List commands walk the same tree from
 * xSymbolTableRoot. Both questions read one shared token stream, so a token read too far is put
 * back for the next reader.
 */
#include "monitor/trace_settings.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "kernel/system.h"
#include "monitor/console.h"
#include "monitor/input.h"
#include "monitor/prompts.h"
#include "monitor/trace.h"

bool xMscTraceLocked = false;

namespace {

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

enum Which : std::int32_t { kTextual = 0, kGr = 1, kMsc = 2 };

// The position in each table is the trace value itself, so entries must stay in numeric order and
// agree with the digit that opens the text.
const char *const kTextualTexts[] = {
    "0 /* No trace */\n",
    "1 /* Signals to and from environment */\n",
    "2 /* Transition start and timer outputs */\n",
    "3 /* Important SDL actions */\n",
    "4 /* All SDL actions */\n",
    "5 /* All SDL actions + Result */\n",
    "6 /* All SDL actions + Result + Parameters */\n",
};
const char *const kGrTexts[] = {
    "0 /* GR trace off */\n",
    "1 /* Show next symbol when entering monitor */\n",
    "2 /* Show all symbols */\n",
};
const char *const kMscTexts[] = {
    "0 /* No MSC trace */\n",
    "1 /* Conditional MSC trace */\n",
    "2 /* Unconditional MSC trace */\n",
    "3 /* Block trace */\n",
};
// Printed directly after the number, hence the leading " = " and no line end: value 4 is listed as
// "4 = All SDL actions".
const char *const kTextualSuffixes[] = {
    " = No trace", " = Signals to and from environment", " = Transition start and timer outputs",
    " = Important SDL actions", " = All SDL actions", " = All SDL actions + Result",
    " = All SDL actions + Result + Parameters",
};
const char *const kGrSuffixes[] = {" = GR trace off", " = Show next symbol when entering monitor",
                                   " = Show all symbols"};
const char *const kMscSuffixes[] = {" = No MSC trace", " = Conditional MSC trace", " = Unconditional MSC trace",
                                    " = Block trace"};

// One text and one suffix per value of each setting.
static_assert(std::size(kTextualTexts) == std::size(kTextualSuffixes));
static_assert(std::size(kGrTexts) == std::size(kGrSuffixes));
static_assert(std::size(kMscTexts) == std::size(kMscSuffixes));
// The MSC value offered only where a block is the unit.
constexpr std::int32_t kMscBlockTrace = 3;
// Ties the block value to the last entry, because askValue hides it by comparing positions with
// kMscBlockTrace. A fifth MSC text stops the build here until that is reconsidered.
static_assert(std::size(kMscTexts) == kMscBlockTrace + 1);

template <std::size_t N>
const char *suffixIn(const char *const (&suffixes)[N], std::int32_t value) {
  // The sign is tested before the cast, since a negative value would turn into a huge index.
  // askValue sets no limit per setting, so a stored 9 is listed as a bare number.
  return value >= 0 && static_cast<std::size_t>(value) < N ? suffixes[value] : "";
}

const char *suffix(Which which, std::int32_t value) {
  switch (which) {
    case kTextual: return suffixIn(kTextualSuffixes, value);
    case kGr: return suffixIn(kGrSuffixes, value);
    case kMsc: return suffixIn(kMscSuffixes, value);
  }
  return "";
}

// Returns a pointer so that one lookup serves both reading and writing. The cast must match the
// kind, and a type shares the node struct of its instances' kind. Other kinds give null, so
// callers test the kind before they dereference.
std::int32_t *settingOf(xEntityNode *n, Which which) {
  switch (n->kind) {
    case xEntityKind::System:
    case xEntityKind::SystemType: {
      auto *s = static_cast<xSystemNode *>(n);
      return which == kTextual ? &s->traceLevel : which == kGr ? &s->grTraceLevel : &s->mscTraceLevel;
    }
    case xEntityKind::Block:
    case xEntityKind::BlockType: {
      auto *b = static_cast<xBlockNode *>(n);
      return which == kTextual ? &b->traceLevel : which == kGr ? &b->grTraceLevel : &b->mscTraceLevel;
    }
    case xEntityKind::Process:
    case xEntityKind::ProcessType: {
      auto *p = static_cast<xProcessNode *>(n);
      return which == kTextual ? &p->traceLevel : which == kGr ? &p->grTraceLevel : &p->mscTraceLevel;
    }
    default:
      return nullptr;
  }
}

std::int32_t *settingOf(xProcessInstance *p, Which which) {
  return which == kTextual ? &p->traceLevel : which == kGr ? &p->grTraceLevel : &p->mscTraceLevel;
}

std::int32_t *defaultOf(Which which) {
  return which == kTextual ? &xDefaultTraceLevel : which == kGr ? &xDefaultGrTraceLevel : &xDefaultMscTraceLevel;
}

// Types are left out: they can be neither set nor listed here, although settingOf knows them and
// anyAbove0 counts them.
bool traceableKind(xEntityKind k) {
  return k == xEntityKind::System || k == xEntityKind::Block || k == xEntityKind::Process;
}

// Reads the trace value: a decimal number; "?" or an empty answer lists the
// meanings and asks again.  False after "Illegal value".
bool askValue(Which which, bool blockLevelOffered, std::int32_t *value) {
  char buffer[xTokenSize];
  std::int32_t kind = xGetToken(buffer);
  if (kind == xxEoln) {
    // An internal string has no user behind it who could answer, so the command ends without a
    // prompt or a message.
    if (xParsingInternalString()) return false;
    if (xIncludeDepth() == 0) xPrint("Trace value : ");
    kind = xGetToken(buffer);
  }
  while (kind == xxQuestionMark || kind == xxEoln) {
    if (which == kTextual) for (const char *t : kTextualTexts) xPrint(t);
    if (which == kGr) for (const char *t : kGrTexts) xPrint(t);
    // Only the listing is narrowed here. A 3 typed for a process or a PId still passes this
    // function and is refused in setOrReset.
    if (which == kMsc)
      for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(kMscTexts)); ++i)
        if (i < kMscBlockTrace || blockLevelOffered) xPrint(kMscTexts[i]);
    xPrint(": ");
    // What follows a "?" on its line is dropped, so that it is not taken as the answer. After an
    // empty answer the line is already used up.
    if (kind != xxEoln) xSkipLine();
    kind = xGetToken(buffer);
  }
  char *end = nullptr;
  const long v = kind == xxId ? std::strtol(buffer, &end, 10) : -1;
  // The order of the tests matters: end is still null unless the token was an xxId. The digit test
  // refuses signs, the end test refuses "3x", and the upper limit keeps the cast to 32 bits in
  // range where long is wider.
  if (kind != xxId || !std::isdigit(static_cast<unsigned char>(buffer[0])) || *end != '\0' || v > 2147483647L) {
    xPrint("Illegal value\n");
    return false;
  }
  *value = static_cast<std::int32_t>(v);
  return true;
}

void setOrReset(Which which, bool set) {
  // Tested before the first question, so the user is not asked for a unit and a value that would
  // then be refused.
  if (which == kMsc && xMscTraceLocked) {
    xPrint("Cannot change MSC trace when MSC-Log started\n");
    return;
  }
  xUnitAnswer unit = xAskUnit(0);
  if (unit.kind == xUnitAnswer::Failed) return;
  // xAskUnit also finds entities of other kinds, so a signal's name, for example, gets this far
  // and is refused by its kind. Passing this test also guarantees that settingOf below is not
  // null.
  if (unit.kind == xUnitAnswer::Unit && !traceableKind(unit.unit->kind)) {
    xPrintf("Trace cannot be assigned to %s\n", xEntityClassWord(unit.unit->kind));
    return;
  }
  // The value for a reset: the default falls back to 0, while a unit or an instance gets -1, which
  // listWalk leaves out. askValue overwrites it when setting.
  std::int32_t value = unit.kind == xUnitAnswer::Default ? 0 : -1;
  if (set) {
    const bool blockLevel = unit.kind == xUnitAnswer::Unit && unit.unit->kind != xEntityKind::Process;
    if (!askValue(which, blockLevel, &value)) return;
  }
  // Only a Set can get in here, as a reset yields 0 or -1.
  if (which == kMsc && value == 3) {
    if (unit.kind == xUnitAnswer::Instance) {
      xPrint("MSC trace on block level cannot be assigned to a PId\n");
      return;
    }
    if (unit.kind == xUnitAnswer::Unit && unit.unit->kind == xEntityKind::Process) {
      xPrint("MSC trace on block level cannot be assigned to a Process\n");
      return;
    }
  }
  switch (unit.kind) {
    case xUnitAnswer::Instance:
      *settingOf(unit.instance, which) = value;
      if (set) xPrintf("Trace for PId %s set to %d\n", xPIdText(unit.instance->Self).c_str(), value);
      else xPrintf("Trace reset for PId %s\n", xPIdText(unit.instance->Self).c_str());
      break;
    case xUnitAnswer::Default:
      *defaultOf(which) = value;
      xPrintf("Default trace set to %d\n", value);
      break;
    // Only Unit arrives here, because Failed has returned above.
    default:
      *settingOf(unit.unit, which) = value;
      if (set)
        xPrintf("Trace for %s %s set to %d\n", xEntityClassWord(unit.unit->kind), xEntityText(unit.unit).c_str(),
                value);
      else
        xPrintf("Trace reset for %s %s\n", xEntityClassWord(unit.unit->kind), xEntityText(unit.unit).c_str());
      break;
  }
  xRecomputeTraceOff();
}

// The parameters of these commands stay unused: setOrReset reads the arguments as tokens from the
// monitor's input.
void cmdSetTrace(const char *, xCommandNode *) { setOrReset(kTextual, true); }
void cmdResetTrace(const char *, xCommandNode *) { setOrReset(kTextual, false); }
void cmdSetGrTrace(const char *, xCommandNode *) { setOrReset(kGr, true); }
void cmdResetGrTrace(const char *, xCommandNode *) { setOrReset(kGr, false); }
void cmdSetMscTrace(const char *, xCommandNode *) { setOrReset(kMsc, true); }
void cmdResetMscTrace(const char *, xCommandNode *) { setOrReset(kMsc, false); }

// Each format must take a name as %s, the value as %d and the suffix as %s, in that order, because
// listWalk passes the same three arguments to whichever it picks.
struct ListFormat {
  const char *system, *block, *process, *pid;
};

// Prints a whole level before going deeper: with blocks B1 and B2 in a system, both are listed
// before the processes of B1. The instances of a process come directly below it, even when the
// process itself has a negative value and is not printed.
void listWalk(xEntityNode *node, Which which, const ListFormat &f) {
  for (xEntityNode *c = node->firstChild; c; c = c->nextSibling) {
    if (!traceableKind(c->kind)) continue;
    const std::int32_t v = *settingOf(c, which);
    const char *format = c->kind == xEntityKind::System ? f.system : c->kind == xEntityKind::Block ? f.block : f.process;
    if (v >= 0) xPrintf(format, xEntityText(c).c_str(), v, suffix(which, v));
    if (c->kind != xEntityKind::Process) continue;
    std::vector<xProcessInstance *> instances;
    // Inserting at the front reverses activeList: a list of C, B, A is printed as A, B, C.
    for (xProcessInstance *p = static_cast<xProcessNode *>(c)->activeList; p; p = p->nextInProcess)
      instances.insert(instances.begin(), p);
    for (xProcessInstance *p : instances) {
      const std::int32_t iv = *settingOf(p, which);
      if (iv >= 0) xPrintf(f.pid, xPIdText(p->Self).c_str(), iv, suffix(which, iv));
    }
  }
  // This second pass also enters children of kinds that are not traceable, so units below them are
  // still found.
  for (xEntityNode *c = node->firstChild; c; c = c->nextSibling) listWalk(c, which, f);
}

void cmdListTrace(const char *, xCommandNode *) {
  xPrintf("Default     : %d%s\n", xDefaultTraceLevel, suffix(kTextual, xDefaultTraceLevel));
  listWalk(&xSymbolTableRoot, kTextual,
           {"System  %s  : %d%s\n", "Block   %s  : %d%s\n", "Process %s  : %d%s\n", "PId     %s  : %d%s\n"});
}

void cmdListGrTrace(const char *, xCommandNode *) {
  xPrintf("Default    %d%s\n", xDefaultGrTraceLevel, suffix(kGr, xDefaultGrTraceLevel));
  listWalk(&xSymbolTableRoot, kGr,
           {"System  %s %d%s\n", "Block   %s %d%s\n", "Process %s %d%s\n", "PId     %s %d%s\n"});
}

void cmdListMscTrace(const char *, xCommandNode *) {
  xPrintf("Default        %d%s\n", xDefaultMscTraceLevel, suffix(kMsc, xDefaultMscTraceLevel));
  listWalk(&xSymbolTableRoot, kMsc,
           {"System  %-10s %d%s\n", "Block   %-10s %d%s\n", "Process %-10s %d%s\n", "PId     %-10s %d%s\n"});
}

// Searches depth first and stops at the first textual or GR value above 0. Both 0 and -1 count as
// off, and MSC values are not looked at.
bool anyAbove0(xEntityNode *node) {
  for (xEntityNode *c = node->firstChild; c; c = c->nextSibling) {
    if (traceableKind(c->kind) || c->kind == xEntityKind::SystemType || c->kind == xEntityKind::BlockType ||
        c->kind == xEntityKind::ProcessType) {
      if (*settingOf(c, kTextual) > 0 || *settingOf(c, kGr) > 0) return true;
    }
    if (xIsProcessKind(c))
      for (xProcessInstance *p = static_cast<xProcessNode *>(c)->activeList; p; p = p->nextInProcess)
        if (p->traceLevel > 0 || p->grTraceLevel > 0) return true;
    if (anyAbove0(c)) return true;
  }
  return false;
}

}  // namespace

// The flag is inverted: 1 means that nothing is traced. With both defaults at 0, a single PId set
// to 1 is enough to make it 0. The tree is walked only when neither default is above 0.
void xRecomputeTraceOff() {
  const bool on = xDefaultTraceLevel > 0 || xDefaultGrTraceLevel > 0 || anyAbove0(&xSymbolTableRoot);
  xTraceAllOff = on ? 0 : 1;
}

// The answer starts as Failed, so each early return that leaves it alone reports failure. "-"
// means the whole program; a name gives a unit, and a process name may be followed by ":" and an
// instance number.
xUnitAnswer xAskUnit(std::uint32_t extraMask) {
  xUnitAnswer answer;
  char buffer[xTokenSize];
  std::int32_t kind = xGetToken(buffer);
  if (kind == xxEoln) {
    if (xParsingInternalString()) return answer;
    if (xIncludeDepth() == 0) xPrint("Unit name : ");
    kind = xGetToken(buffer);
  }
  const xKindMask offered = xMaskOf(xEntityKind::System) | xMaskOf(xEntityKind::Block) |
                            xMaskOf(xEntityKind::Process) | extraMask;
  bool listed = false;
  for (;;) {
    if (kind == xxMinus) {
      answer.kind = xUnitAnswer::Default;
      return answer;
    }
    // A number here means that the unit was left out. It is put back for askValue: "4" alone
    // selects the default and is then read again as its value.
    if (kind == xxId && std::isdigit(static_cast<unsigned char>(buffer[0]))) {
      xUngetToken(kind, buffer);
      answer.kind = xUnitAnswer::Default;
      return answer;
    }
    if (kind == xxEoF) return answer;
    // An empty answer brings the listing first; only another one after it chooses the default.
    if (kind == xxEoln && listed) {
      answer.kind = xUnitAnswer::Default;
      return answer;
    }
    if (kind != xxQuestionMark && kind != xxEoln) break;
    xListEntities(offered, &xSymbolTableRoot, nullptr, true);
    xPrint(": ");
    if (kind != xxEoln) xSkipLine();
    listed = true;
    kind = xGetToken(buffer);
  }
  // Any entity may be named (to be refused with its kind); a keyword
  // restricts the kind.
  xKindMask mask = ~xMaskOf(xEntityKind::Command);
  // A keyword is followed by the name, so one more token is read. "block X" then matches a block
  // only, even if a process is called X too.
  if (kind == xxSystem || kind == xxBlock || kind == xxProcess) {
    mask = kind == xxSystem ? xMaskOf(xEntityKind::System)
           : kind == xxBlock ? xMaskOf(xEntityKind::Block)
                             : xMaskOf(xEntityKind::Process);
    kind = xGetToken(buffer);
  } else if ((extraMask & xMaskOf(xEntityKind::Channel)) && kind == xxChannel) {
    mask = xMaskOf(xEntityKind::Channel);
    kind = xGetToken(buffer);
  } else if ((extraMask & xMaskOf(xEntityKind::Signalroute)) && kind == xxSignalroute) {
    mask = xMaskOf(xEntityKind::Signalroute);
    kind = xGetToken(buffer);
  }
  // A bare name is looked for among the offered kinds first; only a name
  // that none of them has is looked up among all entities.
  xEntityNode *node = nullptr;
  // The mask still has its initial value only if no keyword was given. An ambiguous name ends the
  // question here instead of falling through to the wider search.
  if (mask == ~xMaskOf(xEntityKind::Command) && kind == xxId) {
    std::int32_t status = xNotFound;
    node = xFindEntity(buffer, &xSymbolTableRoot, offered, nullptr, &status);
    if (status == xAmbiguous) {
      xPrintf("Name was ambiguous: %s\n", buffer);
      return answer;
    }
  }
  if (!node) node = xResolveEntity(kind, buffer, mask, &xSymbolTableRoot, nullptr);
  if (!node) return answer;
  answer.unit = node;
  answer.kind = xUnitAnswer::Unit;
  if (node->kind != xEntityKind::Process) return answer;
  kind = xGetToken(buffer);
  // Without a colon the token belongs to the next question: in "P 4" the 4 is put back and becomes
  // the trace value.
  if (kind != xxColon) {
    xUngetToken(kind, buffer);
    return answer;
  }
  auto *process = static_cast<xProcessNode *>(node);
  kind = xGetToken(buffer);
  // "P:-" or "P:" at the end of a line stands for the only instance, so exactly one must be
  // active. The line end is put back so that askValue notices it and prompts.
  if (kind == xxMinus || kind == xxEoln) {
    if (kind == xxEoln) xUngetToken(kind, buffer);
    if (!process->activeList || process->activeList->nextInProcess) {
      xPrint("Instance number missing\n");
      answer.kind = xUnitAnswer::Failed;
      return answer;
    }
    answer.instance = process->activeList;
    answer.kind = xUnitAnswer::Instance;
    return answer;
  }
  char *end = nullptr;
  const long number = kind == xxId ? std::strtol(buffer, &end, 10) : 0;
  // The whole token must be a number, so "2x" matches no instance and gets the same message as a
  // number that is not active. Testing the kind again keeps the substitute 0 from being compared
  // with instance numbers.
  if (kind == xxId && end && *end == '\0')
    for (xProcessInstance *p = process->activeList; p; p = p->nextInProcess)
      if (p->Self.record && p->Self.record->instanceNumber == number) {
        // The unit stays set to the process, so callers must go by the kind to tell an instance
        // from a whole process.
        answer.instance = p;
        answer.kind = xUnitAnswer::Instance;
        return answer;
      }
  xPrint("Instance with specified number is not active\n");
  answer.kind = xUnitAnswer::Failed;
  return answer;
}

namespace {
// The trace commands.
const xCommandRow kRows[] = {
    {xCmd::SetTrace, cmdSetTrace},
    {xCmd::ResetTrace, cmdResetTrace},
    {xCmd::ListTraceValues, cmdListTrace},
    {xCmd::SetGRTrace, cmdSetGrTrace},
    {xCmd::ResetGRTrace, cmdResetGrTrace},
    {xCmd::ListGRTraceValues, cmdListGrTrace},
    {xCmd::SetMSCTrace, cmdSetMscTrace},
    {xCmd::ResetMSCTrace, cmdResetMscTrace},
    {xCmd::ListMSCTraceValues, cmdListMscTrace},
};
}  // namespace

// The command functions and their table are local to this file, so a new command can be reached
// from outside only through a row in kRows.
xCommandRows xTraceCommands() { return kRows; }
