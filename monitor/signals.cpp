#include "monitor/signals.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/hooks.h"
#include "kernel/output.h"
#include "kernel/schedule.h"
#include "kernel/system.h"
#include "monitor/change_common.h"
#include "monitor/console.h"
#include "monitor/examine.h"
#include "monitor/input.h"
#include "monitor/instances.h"
#include "monitor/monitor.h"
#include "monitor/prompts.h"
#include "monitor/scope.h"
#include "predefined/predefined.h"
#include "predefined/reader.h"
#include "predefined/values.h"
#include "predefined/writer.h"

using namespace xchange;

namespace {

bool inInclude() { return xIncludeDepth() > 0; }

// The parameter nodes of a signal, timer or startup signal, in order.
std::vector<xVariableNode *> parametersOf(xEntityNode *signal) {
  std::vector<xVariableNode *> params;
  params.reserve(8);
  for (xEntityNode *c = signal ? signal->firstChild : nullptr; c; c = c->nextSibling)
    if (c->kind == xEntityKind::SignalParameter) params.push_back(static_cast<xVariableNode *>(c));
  return params;
}

// The formal parameters of a process, those of the types it inherits from
// first.
std::vector<xVariableNode *> formalParametersOf(xEntityNode *process) {
  std::vector<xEntityNode *> chain;
  for (xEntityNode *u = process; u; u = xTypeChainNext(u)) chain.insert(chain.begin(), u);
  std::vector<xVariableNode *> params;
  for (xEntityNode *u : chain)
    for (xEntityNode *c = u->firstChild; c; c = c->nextSibling)
      if (c->kind == xEntityKind::FormalParameter) params.push_back(static_cast<xVariableNode *>(c));
  return params;
}

// The first signal parameter node from c on among its siblings.
const xVariableNode *nextParameter(const xEntityNode *c) {
  while (c && c->kind != xEntityKind::SignalParameter) c = c->nextSibling;
  return static_cast<const xVariableNode *>(c);
}

// The prompt for a signal parameter, " Parameter 2 (Charstring) : ", made
// only when it is shown.
struct ParameterPrompt {
  const xVariableNode *param;
  std::size_t number;
  char text[300];  // filled by make

  ParameterPrompt(const xVariableNode *p, std::size_t n) : param(p), number(n) {}

  static const char *make(void *context) {
    auto *self = static_cast<ParameterPrompt *>(context);
    std::string_view sort = xVariableSortName(self->param);
    sort = sort.substr(0, sizeof self->text - 40);
    char *end = std::copy_n(" Parameter ", 11, self->text);
    end = std::to_chars(end, end + 12, self->number).ptr;
    end = std::copy_n(" (", 2, end);
    end = std::copy(sort.begin(), sort.end(), end);
    std::memcpy(end, ") : ", 5);
    return self->text;
  }
};

void *paramAddress(xSignalInstance *signal, const xVariableNode *param) {
  return reinterpret_cast<unsigned char *>(signal) + param->offset;
}

// Can a "//" joining another piece of text follow the token just read?
// Not when the next character after blanks is ',' or ')': the cursor is
// then moved past the blanks, as reading the next token and giving it back
// would, and the token is left to be read where it is wanted (a parameter
// list reads each comma once instead of twice).
bool piecesMayFollow() {
  const char *text = xCursorText();
  std::size_t n = 0;
  while (text[n] == ' ' || text[n] == '\t' || text[n] == '\r') ++n;
  if (text[n] != ',' && text[n] != ')') return true;
  xAdvanceCursor(n);
  return false;
}

// What a character is to a plain text parameter.
enum : std::uint8_t { kPlain, kBlank, kQuote, kLineEnd };
constexpr std::array<std::uint8_t, 256> kTextChars = [] {
  std::array<std::uint8_t, 256> is{};
  is[' '] = is['\t'] = is['\r'] = kBlank;
  is['\''] = kQuote;
  is['\n'] = is[0] = kLineEnd;
  return is;
}();
std::uint8_t textChar(const char *text, std::size_t at) { return kTextChars[static_cast<unsigned char>(text[at])]; }

std::size_t afterBlanks(const char *text, std::size_t at) {
  while (textChar(text, at) == kBlank) ++at;
  return at;
}

// A signal parameter written as a plain text in single quotes, read
// straight from the line: blanks, an optional comma, blanks, the text
// (no quote, and so no character name, inside it), blanks, and then the
// ',' or ')' that ends it, which is left to be read.  The value and the
// places of the token and the cursor are those that the comma, the prompt
// and the value reader would give.  False, with nothing read, for any
// other form (and a type that is not Charstring): that is read the long way.
bool plainTextParameter(void *address, const xTypeDescriptor *type) {
  const char *text = xCursorText();
  std::size_t at = afterBlanks(text, 0);
  if (text[at] == ',') at = afterBlanks(text, at + 1);
  if (text[at] != '\'') return false;
  const std::size_t open = at;
  std::size_t close = open + 1;
  std::uint8_t is;
  while ((is = textChar(text, close)) < kQuote) ++close;
  if (is != kQuote) return false;
  // The token, quotes and all, fits a token buffer.
  if (close - open + 1 > static_cast<std::size_t>(xTokenSize - 2)) return false;
  const std::size_t end = afterBlanks(text, close + 1);
  if (text[end] != ',' && text[end] != ')') return false;
  if (!xReadCharstringChars(address, type, text + open + 1, close - open - 1)) return false;
  xTakeToken(open, end);
  return true;
}

void setDefault(void *address, const xTypeDescriptor *type) {
  xValueFree(address, type);
  const xTypeDescriptor *base = xResolveType(type);
  if (base && base->valueSize > 0) std::memset(address, 0, static_cast<std::size_t>(base->valueSize));
}

// Is the signal in the receiver's input port (it was kept, not discarded)?
// Was the signal just sent kept in the receiver's port?  A kept signal is
// appended at the end of the port, so only the last entry is looked at (the
// record of a discarded signal may already serve another signal).
bool inPort(xProcessInstance *receiver, const xSignalInstance *signal) {
  if (!receiver) return false;
  const xSignalInstance *head = &receiver->InputPort;
  return head->prev != head && head->prev == signal;
}

// Sends a signal made by a command and reports the result.
void sendAndReport(xSignalInstance *signal, xNodeList via, bool byMonitor) {
  // The signal's node outlives the instance, which xOutput may release.
  const char *const name = signal->signal->name;
  const xPId sender = signal->sender;
  {
    Quiet quiet;
    if (byMonitor) {
      FlagScope flag(xMonKernel.sentByMonitor);
      xOutput(signal, via);
    } else {
      xOutput(signal, via);
    }
  }
  xProcessInstance *receiver = xPIdInstance(signal->receiver);
  // The record may have been released by xOutput: only compare addresses
  // with the entries of the receiver's port.
  if (inPort(receiver, signal)) {
    // One text, put together by hand in a buffer kept from signal to
    // signal: this runs for every signal sent.
    static std::string report;
    report.assign("Signal ").append(name).append(" was sent to ");
    xAppendPIdText(report, receiver->Self);
    report.append(" from ");
    xAppendPIdText(report, sender);
    report += '\n';
    xPrint(report.c_str());
    xFocusScope(receiver);
  } else {
    xPrintf("Signal %s caused an immediate null-transition\n", name);
  }
}

// The input action of a signal in the instance's current state, without
// the side effects of the kernel's lookup (which sets restart points).
std::int32_t inputActionOf(xSignalNode *signal, xProcessInstance *instance) {
  xEntityNode *unit = instance->activeProcedure ? static_cast<xEntityNode *>(instance->activeProcedure->procedure)
                                                : instance->process;
  const std::int32_t state = instance->activeProcedure ? instance->activeProcedure->state : instance->State;
  if (state <= 0) return xDiscard;
  for (xStateNode *q = xStateNodeOf(unit, state); q; q = q->superState) {
    xEntityNode *owner = q->parent;
    const std::int32_t i = xSignalIndex(xUnitSignalSet(owner), signal);
    std::int32_t a = q->actionTable ? q->actionTable[i] : std::int32_t{xDiscard};
    if (a == xEnablCond) a = q->enablingFn ? q->enablingFn(signal, instance) : xDiscard;
    if (a != xDiscard) return a;
  }
  return xDiscard;
}

// ---------------------------------------------------------------------------
// Input port
// ---------------------------------------------------------------------------

bool isStartup(const xSignalInstance *s) { return s->signal && s->signal->kind == xEntityKind::StartupSignal; }

void cmdRemoveSignalInstance(const char *, xCommandNode *) {
  if (!haveScope()) return;
  xProcessInstance *instance = xCurrentScope.instance;
  const std::int32_t count = xInputPortCount(instance);
  if (count == 0) {
    xPrint("The input port is empty\n");
    return;
  }
  const std::int32_t entry = xAskEntry("Input port entry : ", count);
  if (entry < 1) return;
  xSignalInstance *head = &instance->InputPort;
  xSignalInstance *chosen = nullptr;
  std::int32_t n = 0;
  for (xSignalInstance *s = head->next; s != head; s = s->next)
    if (!isStartup(s) && ++n == entry) {
      chosen = s;
      break;
    }
  if (!chosen) return;
  xSignalUnlink(chosen);
  if (instance->SignalEntry == chosen) {
    instance->SignalEntry = nullptr;
    Quiet quiet;
    xNextstate(instance, xCurrentStateNumber(instance));
  }
  xPrintf("Signal %s removed\n", chosen->signal->name);
  xReleaseSignal(&chosen);
}

constexpr RearrangeTexts kInputPortTexts{"The input port is empty\n", "Only one entry in the input port\n",
                                         "Input port entry : ", "New input port entry : "};

void cmdRearrangeInputPort(const char *, xCommandNode *) {
  if (!haveScope()) return;
  xSignalInstance *head = &xCurrentScope.instance->InputPort;
  if (rearrange(head, xPortLength(head), kInputPortTexts)) xPrint("Rearranged!\n");
}

// ---------------------------------------------------------------------------
// Outputs
// ---------------------------------------------------------------------------

void cmdOutputTo(const char *, xCommandNode *) {
  xSignalInstance *signal = xAskSignal(&xEnvProcessNode);
  if (!signal) return;
  xProcessInstance *receiver = xAskProcessInstance("To Process : ", nullptr);
  if (!receiver) {
    xReleaseSignal(&signal);
    return;
  }
  // The environment may be the receiver too: a path from the environment
  // to itself exists at once.
  xEntityNode *path[xMaxPathLength + 1];
  std::int32_t length = 0;
  if (xCheckPath(signal->signal, &xEnvProcessNode, receiver->process, nullptr, path, &length) <= 0) {
    xPrint("No path to receiver\n");
    xReleaseSignal(&signal);
    return;
  }
  signal->receiver = receiver->Self;
  signal->sender = xEnvPId;
  sendAndReport(signal, nullptr, false);
}

void cmdOutputInternal(const char *, xCommandNode *) {
  xSignalInstance *signal = xAskSignal(nullptr);
  if (!signal) return;
  xProcessInstance *receiver = xAskProcessInstance("To Process : ", nullptr);
  if (!receiver) {
    xReleaseSignal(&signal);
    return;
  }
  // The environment has no signal set: it accepts every signal.
  if (!xRestoreInProgress && receiver->process != &xEnvProcessNode &&
      !xSignalSetContains(receiver->process->signalSet, signal->signal)) {
    xPrintf("Signal %s", signal->signal->name);
    xPrintf(" is not in valid input signal set of process %s\n", receiver->process->name);
    xReleaseSignal(&signal);
    return;
  }
  bool noSender = false;
  xProcessInstance *sender = xAskProcessInstance("From Process : ", nullptr, nullptr, &noSender);
  if (!sender && !noSender) {
    xReleaseSignal(&signal);
    return;
  }
  signal->receiver = receiver->Self;
  signal->sender = sender ? sender->Self : xNullPId;
  sendAndReport(signal, nullptr, true);
}

// A channel or signal route connected to the environment, by name; the
// two directions of a path count as one.  `isDefault` for "-" or an empty
// answer.
xPathNode *askEnvPath(bool *isDefault) {
  *isDefault = false;
  bool chosenDefault = false;
  char token[xTokenSize];
  std::int32_t kind = xGetToken(token);
  if (kind == xxEoln) {
    if (xParsingInternalString()) return nullptr;
    if (!inInclude()) xPrint("Channel name : ");
    kind = xGetToken(token);
  }
  std::vector<xPathNode *> paths;
  std::vector<xEntityNode *> stack{&xSymbolTableRoot};
  while (!stack.empty()) {
    xEntityNode *n = stack.back();
    stack.pop_back();
    for (xEntityNode *c = n->firstChild; c; c = c->nextSibling) {
      stack.push_back(c);
      if ((c->kind == xEntityKind::Channel || c->kind == xEntityKind::Signalroute) &&
          xPassesRestriction(&xEnvProcessNode, c)) {
        auto *p = static_cast<xPathNode *>(c);
        bool seen = false;
        for (xPathNode *q : paths) seen = seen || q == p || q == p->reverse;
        if (!seen) paths.push_back(p);
      }
    }
  }
  for (;;) {
    if (kind == xxEoln || kind == xxMinus || kind == xxRCurlyBracket) {
      chosenDefault = true;
      if (kind != xxMinus) xUngetToken(kind, token);
      *isDefault = chosenDefault;
      return nullptr;
    }
    if (kind != xxQuestionMark) break;
    for (xPathNode *p : paths) xPrintf("%s ", p->name);
    xPrint(": ");
    xSkipLine();
    kind = xGetToken(token);
  }
  if (kind != xxId) {
    xPrint("No name found\n");
    return nullptr;
  }
  xPathNode *exact = nullptr, *abbrev = nullptr;
  bool abbrevTwice = false;
  for (xPathNode *p : paths) {
    const xNameMatchResult m = xNameMatch(token, p->name);
    if (m == xExactMatch && !exact) exact = p;
    else if (m == xAbbreviationMatch) {
      if (abbrev) abbrevTwice = true;
      abbrev = p;
    }
  }
  if (exact) return exact;
  if (abbrev && !abbrevTwice) return abbrev;
  xPrintf(abbrevTwice ? "Name was ambiguous: %s\n" : "Name was not found: %s\n", token);
  return nullptr;
}

void cmdOutputVia(const char *, xCommandNode *) {
  xSignalInstance *signal = xAskSignal(&xEnvProcessNode);
  if (!signal) return;
  bool noPath = false;
  xPathNode *path = askEnvPath(&noPath);
  if (!path && !noPath) {
    xReleaseSignal(&signal);
    return;
  }
  if (noPath) {
    xSkipToken({xxEoln});
  }
  xEntityNode *via[2] = {path, nullptr};
  xEntityNode *route[xMaxPathLength + 1];
  std::int32_t length = 0, found = 0;
  const xPId receiver = xFindReceiver(signal->signal, xEnvPId, path ? via : nullptr, &found, route, &length);
  if (found <= 0 || xIsNullPId(receiver)) {
    xPrint("No possible receiver\n");
    xReleaseSignal(&signal);
    return;
  }
  // The kernel chose the most recently created instance of the process the
  // path leads to; say so when it had more than one to choose from.
  xProcessInstance *chosen = xPIdInstance(receiver);
  std::int32_t candidates = 0;
  for (xProcessInstance *p = chosen ? chosen->process->activeList : nullptr; p; p = p->nextInProcess) ++candidates;
  if (candidates > 1) xPrint("Several receivers are found - choosing one\n");
  signal->receiver = receiver;
  signal->sender = xEnvPId;
  sendAndReport(signal, path ? via : nullptr, true);
}

void cmdOutputNone(const char *, xCommandNode *) {
  xProcessInstance *instance = xAskProcessInstance("Process name : ", nullptr);
  if (!instance) return;
  xEntityNode *unit = instance->activeProcedure ? static_cast<xEntityNode *>(instance->activeProcedure->procedure)
                                                : instance->process;
  std::int32_t state = instance->activeProcedure ? instance->activeProcedure->state : instance->State;
  if (instance->Services) {
    xServiceInstance *service = nullptr;
    bool whole = false;
    if (!askServiceOf(instance, &service, &whole)) return;
    if (!service) {
      if (!whole) xPrint("Service is stopped\n");
      return;
    }
    instance->ActiveSrv = service;
    unit = service->activeProcedure ? static_cast<xEntityNode *>(service->activeProcedure->procedure)
                                    : service->service;
    state = service->activeProcedure ? service->activeProcedure->state : service->state;
  }
  bool spontaneous = false;
  for (xStateNode *q = state > 0 ? xStateNodeOf(unit, state) : nullptr; q && !spontaneous; q = q->superState)
    spontaneous = (q->stateFlags & xStateHasSpontaneous) != 0;
  // A restore puts back a "none" signal before the instance has its state.
  if (!spontaneous && !xRestoreInProgress) {
    xPrint("No spontaneous transition in current state\n");
    return;
  }
  xSignalInstance *signal = xAllocSignal(&xNoneSignalNode, instance->Self, instance->Self);
  {
    Quiet quiet;
    FlagScope flag(xMonKernel.sentByMonitor);
    xOutput(signal, nullptr);
  }
  xPrintf("Signal 'none' sent to %s\n", instance->process->name);
  if (inPort(instance, signal)) xFocusScope(instance);
}

struct Candidate {
  xSignalNode *signal;
  xProcessInstance *receiver;
};

std::vector<Candidate> envCandidates() {
  std::vector<Candidate> list;
  std::vector<xEntityNode *> stack{&xSymbolTableRoot};
  std::vector<xProcessNode *> processes;
  while (!stack.empty()) {
    xEntityNode *n = stack.back();
    stack.pop_back();
    for (xEntityNode *c = n->firstChild; c; c = c->nextSibling) {
      if (c->kind == xEntityKind::Process && c != &xEnvProcessNode)
        processes.insert(processes.begin(), static_cast<xProcessNode *>(c));
      stack.push_back(c);
    }
  }
  for (xProcessNode *process : processes)
    for (xProcessInstance *inst = process->activeList; inst; inst = inst->nextInProcess) {
      if (inst->SignalEntry || inst->Services) continue;
      for (xSignalNode **s = process->signalSet; s && *s; ++s) {
        const std::int32_t action = inputActionOf(*s, inst);
        if (action != xInput && action != xPrioInput) continue;
        xEntityNode *path[xMaxPathLength + 1];
        std::int32_t length = 0;
        if (xCheckPath(*s, &xEnvProcessNode, process, nullptr, path, &length) > 0) list.push_back({*s, inst});
      }
    }
  return list;
}

void cmdOutputFromEnv(const char *typed, xCommandNode *node) {
  const std::vector<Candidate> candidates = envCandidates();
  if (candidates.empty()) {
    xPrint("No signals to send\n");
    return;
  }
  char token[xTokenSize];
  std::int32_t kind = xGetToken(token);
  if (kind == xxEoln) {
    if (!inInclude()) xPrint("Choose signal : ");
    kind = xGetToken(token);
  }
  for (;;) {
    if (kind == xxEoln || kind == xxMinus || kind == xxEoF) {
      for (const Candidate &c : candidates)
        xPrintf("%s%s  %s%c", c.signal->name, parametersOf(c.signal).empty() ? "" : "()",
                pidText(c.receiver->Self).c_str(), '\n');
      if (kind == xxEoln) xUngetToken(kind, token);
      return;
    }
    if (kind == xxLBracket) return;
    if (kind != xxQuestionMark) break;
    for (const Candidate &c : candidates)
      xPrintf("%s%s %s ", c.signal->name, parametersOf(c.signal).empty() ? "" : "()",
              pidText(c.receiver->Self).c_str());
    xPrint(": ");
    xSkipLine();
    kind = xGetToken(token);
  }
  xUngetToken(kind, token);
  cmdOutputTo(typed, node);
}

}  // namespace

// ---------------------------------------------------------------------------

xSignalInstance *xAskSignalParameters(xSignalNode *node, xPId receiver, xPId sender) {
  xSignalInstance *signal = xAllocSignal(node, receiver, sender);
  char token[xTokenSize];
  std::int32_t kind = xGetToken(token);
  const bool bracket = kind == xxLPar;
  if (!bracket) xUngetToken(kind, token);

  if (node->kind == xEntityKind::StartupSignal) {
    if (bracket) {
      kind = xGetToken(token);
      if (kind == xxRPar) return signal;
      xUngetToken(kind, token);
    }
    const std::vector<xVariableNode *> slots = parametersOf(node);
    const std::vector<xVariableNode *> formals = formalParametersOf(node->parent && xIsProcessKind(node->parent)
                                                                        ? node->parent
                                                                        : nullptr);
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const xVariableNode *slot = slots[i];
      const char *name = i < formals.size() ? formals[i]->name : slot->name;
      if (xAtEndOfLine() && !inInclude() && !xParsingInternalString())
        xPrintf(" Parameter %s (%s) : ", name, xVariableSortName(slot));
      if (!xReadValue(paramAddress(signal, slot), slot->typeDescriptor)) {
        xPrintf("Error in parameter %s\n", name);
        xReleaseSignal(&signal);
        return nullptr;
      }
    }
  } else {
    bool rest = false;
    std::size_t i = 0;
    for (const xVariableNode *param = nextParameter(node->firstChild); param;
         param = nextParameter(param->nextSibling), ++i) {
      void *address = paramAddress(signal, param);
      const xTypeDescriptor *type = param->typeDescriptor;
      // The signal is new: its parameters hold no value to release yet.
      if (!rest && plainTextParameter(address, type)) continue;
      xValueFree(address, type);
      if (rest) {
        setDefault(address, type);
        continue;
      }
      xSkipToken({xxComma});
      ParameterPrompt prompt(param, i + 1);
      kind = xAskMade(ParameterPrompt::make, &prompt, token);
      bool taken = false;
      std::int32_t read = 0;
      if (kind == xx2QuestionMark) {
        std::vector<std::max_align_t> zero(1 + (type && type->valueSize > 0 ? type->valueSize : 1) /
                                                   static_cast<std::int32_t>(sizeof(std::max_align_t)));
        xPrintf(" (%s) = %s : ", xVariableSortName(param), xValueAsText(zero.data(), type).c_str());
      } else if (kind == xxComma) {
        setDefault(address, type);
        continue;
      } else if (kind == xxMinus) {
        char word[xTokenSize];
        xPeekWord(word);
        if (!(word[0] >= '0' && word[0] <= '9')) {
          setDefault(address, type);
          continue;
        }
        xUngetToken(kind, token);
      } else if (kind == xxRPar) {
        xUngetToken(kind, token);
        setDefault(address, type);
        rest = true;
        continue;
      } else if (kind == xxString && xReadCharstringToken(address, type, token, &read, piecesMayFollow())) {
        // A text for a Charstring parameter is taken from the token at hand.
        taken = true;
      } else {
        xUngetToken(kind, token);
      }
      if (!taken) read = xReadValue(address, type);
      if (!read) {
        xPrintf("Error in parameter %d\n", static_cast<int>(i + 1));
        xReleaseSignal(&signal);
        return nullptr;
      }
    }
  }
  xSkipToken({xxRPar});
  return signal;
}

xSignalInstance *xAskSignal(xEntityNode *restriction) {
  const xKindMask mask = xMaskOf(xEntityKind::Signal) | xMaskOf(xEntityKind::Timer) | xMaskOf(xEntityKind::RPCSignal);
  xEntityNode *node = xAskEntity("Signal name : ", mask, &xSymbolTableRoot, false, restriction);
  if (!node) return nullptr;
  return xAskSignalParameters(static_cast<xSignalNode *>(node), xNullPId, xNullPId);
}

namespace {
// The commands that send and remove signals.
const xCommandRow kRows[] = {
    {xCmd::RemoveSignalInstance, cmdRemoveSignalInstance},
    {xCmd::RearrangeInputPort, cmdRearrangeInputPort},
    {xCmd::OutputTo, cmdOutputTo},
    {xCmd::OutputVia, cmdOutputVia},
    {xCmd::OutputNone, cmdOutputNone},
    {xCmd::OutputInternal, cmdOutputInternal},
    {xCmd::OutputFromEnv, cmdOutputFromEnv},
};
}  // namespace

xCommandRows xSignalCommands() { return kRows; }
