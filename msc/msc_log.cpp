/*
 * Composes the text of an MSC trace statement by statement and hands each one to the connected MSC
 * editor, or to a file or the console. Trace levels, looked up from the instance outwards, decide
 * whether an instance appears itself, as an enclosing block, or not at all. The put functions
 * append to one shared line buffer, and emit delivers and empties it, so each statement must be
 * emitted before the next is begun. Starting a log chooses the output, marks the log active,
 * installs the event hooks and writes the heads; stopping undoes this. The monitor commands at the
 * end drive the same functions.
 */
#include "msc/msc_log.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/schedule.h"
#include "kernel/system.h"
#include "monitor/history.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/console.h"
#include "monitor/prompts.h"
#include "monitor/trace.h"
#include "monitor/trace_settings.h"
#include "msc/msc_editor.h"
#include "msc/msc_statements.h"
#include "msc/msc_text.h"
#include "platform/platform.h"
#include "predefined/predefined.h"
#include "toolcom/toollink.h"

xMscLogState xMscLog;

namespace msclog {
namespace {

xTextBuffer *gLine = nullptr;     // the statement being composed
xTextBuffer *gScratch = nullptr;  // one value at a time, for the length limit

// The MSC instance numbers of blocks drawn as blocks, given at log start.
std::unordered_map<const xEntityNode *, std::int32_t> gBlockNumbers;

// The channels of a signal's route, while channels are drawn.
struct RouteChannels {
  // The signal's MSC number when the route was stored. channelOf compares it, so an entry left
  // from an earlier signal at the same address is not used for a new one.
  std::int32_t number;
  const char *first;
  const char *last;
};
std::unordered_map<const xSignalInstance *, RouteChannels> gRoutes;

// QDRMSCMAXPARAMLENGTH, read at first use: -2 not read, -1 no limit.
std::int32_t gParameterLimit = -2;

std::int32_t parameterLimit() {
  // The value is kept until resetComposition puts -2 back, so the environment is read and its
  // warnings are printed once in between.
  if (gParameterLimit == -2) {
    std::vector<std::string> warnings;
    gParameterLimit = xMscParameterLimit(xPlatformGetEnv("QDRMSCMAXPARAMLENGTH"), &warnings);
    for (const std::string &w : warnings) xPrint(w.c_str());
  }
  return gParameterLimit;
}

bool isBlock(const xEntityNode *n) { return n->kind == xEntityKind::Block || n->kind == xEntityKind::BlockType; }
bool isSystem(const xEntityNode *n) { return n->kind == xEntityKind::System || n->kind == xEntityKind::SystemType; }

// Anything that is not a block is cast to a system node, so callers must have checked isBlock or
// isSystem first.
std::int32_t nodeLevel(const xEntityNode *n) {
  return isBlock(n) ? static_cast<const xBlockNode *>(n)->mscTraceLevel
                    : static_cast<const xSystemNode *>(n)->mscTraceLevel;
}

// The level decided by the enclosing blocks, the system and the default,
// walking outwards from `from`; the node that decided it (null for the
// default) through `decider`.
std::int32_t enclosingLevel(const xEntityNode *from, const xEntityNode **decider) {
  // Nodes that are neither block nor system are passed over. With an inner block at -1, an outer
  // block at 2 and the system at 3, the result is 2 and the decider is the outer block.
  for (const xEntityNode *p = from; p && p != &xSymbolTableRoot; p = p->parent) {
    if (isBlock(p) || isSystem(p)) {
      const std::int32_t v = nodeLevel(p);
      // A negative level means not set here, so the search goes on outwards.
      if (v >= 0) {
        if (decider) *decider = p;
        return v;
      }
      // The system is the outermost node that can decide; after it only the default is left.
      if (isSystem(p)) break;
    }
  }
  if (decider) *decider = nullptr;
  return xDefaultMscTraceLevel;
}

// The search begins at the parent, so the node itself is not returned. The result is null for a
// process that lies directly in a system.
const xEntityNode *innermostBlock(const xEntityNode *node) {
  for (const xEntityNode *p = node ? node->parent : nullptr; p && p != &xSymbolTableRoot; p = p->parent) {
    if (isBlock(p)) return p;
    if (isSystem(p)) break;
  }
  return nullptr;
}

bool isEnv(const xProcessInstance *instance) { return instance && instance->process == &xEnvProcessNode; }

}  // namespace

// ---------------------------------------------------------------------------
// Trace levels
// ---------------------------------------------------------------------------

xProcessInstance *levelInstance(xPId pid) {
  // A null PId is judged by the levels of the instance now running.
  if (xIsNullPId(pid)) return xRunningInstance();
  // A PId of another node, or one without a record, has no instance to look at here, so it takes
  // the levels of the environment.
  if (!pid.record || pid.node != xGlobalNodeNumber()) return xPIdInstance(xEnvPId);
  return pid.record->instance;
}

namespace {

// What the levels say of the instance named last: trace levels cannot
// change while a log runs, so this holds for the identity (a new
// incarnation of the record has a new identity) until the next log starts.
struct LevelOf {
  const xProcessInstance *instance = nullptr;
  const xPIdRecord *identity = nullptr;
  std::int32_t level = 0;
  xBlockNode *block = nullptr;
} gLast;

std::int32_t computeLevel(xProcessInstance *instance);
xBlockNode *computeBlock(xProcessInstance *instance);

// The reference is to the single cached entry, which the next call for another instance
// overwrites. Callers copy the field they want at once, as shown() does when it compares two
// instances.
const LevelOf &levelsOf(xProcessInstance *instance) {
  if (gLast.instance != instance || gLast.identity != instance->Self.record)
    gLast = {instance, instance->Self.record, computeLevel(instance), computeBlock(instance)};
  return gLast;
}

}  // namespace

std::int32_t level(xProcessInstance *instance) {
  if (!instance) return xDefaultMscTraceLevel;
  return levelsOf(instance).level;
}

// The process's own level comes first, then that of the enclosing blocks and system, then the
// default. The level of a single instance is not considered here; computeLevel adds that.
std::int32_t processLevel(xProcessNode *process) {
  if (process->mscTraceLevel >= 0) return process->mscTraceLevel;
  // The environment's process hangs below the root, not below a system.
  if (process == &xEnvProcessNode) return xDefaultMscTraceLevel;
  return enclosingLevel(process->parent, nullptr);
}

// The block that stands for the instance in the chart, or null when the instance is not drawn as
// part of a block.
xBlockNode *shownBlock(xProcessInstance *instance) { return instance ? levelsOf(instance).block : nullptr; }

namespace {

std::int32_t computeLevel(xProcessInstance *instance) {
  if (instance->mscTraceLevel >= 0) return instance->mscTraceLevel;
  return processLevel(instance->process);
}

xBlockNode *computeBlock(xProcessInstance *instance) {
  // A level set on the instance or its process takes it out of any block drawing, even when that
  // level is 3.
  if (isEnv(instance) || instance->mscTraceLevel >= 0 || instance->process->mscTraceLevel >= 0) return nullptr;
  const xEntityNode *decider = nullptr;
  if (enclosingLevel(instance->process->parent, &decider) != 3) return nullptr;
  // A block that set level 3 itself stands for everything below it that has no level of its own.
  // When the 3 comes from the system or the default, the innermost block around the process is
  // used. It is null if there is none, and the instance is then drawn by itself.
  const xEntityNode *block = decider && isBlock(decider) ? decider : innermostBlock(instance->process);
  return const_cast<xBlockNode *>(static_cast<const xBlockNode *>(block));
}

}  // namespace

// Level 3 without a block to stand for the instance counts as drawn by itself, like levels 1 and
// 2.
bool drawnItself(xProcessInstance *instance) { return level(instance) > 0 && !shownBlock(instance); }

bool shown(xPId sender, xPId receiver) {
  xProcessInstance *s = levelInstance(sender);
  xProcessInstance *r = levelInstance(receiver);
  const std::int32_t a = level(s), b = level(r);
  // Two ends at level 3 show an event only between two different blocks. What stays inside one
  // block is hidden, as is an event where either end has no block.
  if (a == 3 && b == 3) {
    xBlockNode *bs = shownBlock(s), *br = shownBlock(r);
    return bs && br && bs != br;
  }
  // Level 2 shows events with any partner, the others only with a partner above 0. So 2 with 0 is
  // shown, while 1 with 0 and 3 with 0 are not.
  return (a > 0 && b > 0) || (a == 2 && b <= 0) || (a <= 0 && b == 2);
}

// ---------------------------------------------------------------------------
// Composing
// ---------------------------------------------------------------------------

xTextBuffer *line() {
  // Created at first use and then kept from one log to the next; emit only empties it.
  if (!gLine) gLine = xtbNew(100);
  return gLine;
}

void put(const char *text) { xtbPut(line(), text, 0); }

void putInt(std::int32_t value) {
  char digits[16];
  char *end = digits + sizeof digits;
  char *p = end;
  // The value is widened to 64 bits before the sign is changed, because the lowest 32-bit value
  // has no positive counterpart in 32 bits.
  auto v = static_cast<std::uint32_t>(value < 0 ? -static_cast<std::int64_t>(value) : value);
  // Digits are filled in from the end of the array backwards, and the body runs at least once so
  // that 0 gives "0". For -42 it stores 2, then 4, then the sign, and three characters are
  // written.
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  if (value < 0) *--p = '-';
  xtbPut(line(), p, static_cast<std::int32_t>(end - p));
}

void rememberRoute(const xSignalInstance *signal, xEntityNode **path, std::int32_t pathLength) {
  if (!xMscLog.traceChannels) return;
  RouteChannels r{signal->mscNumber, nullptr, nullptr};
  // Keeps the first and last channel and skips other kinds of path element. A path over channels
  // C1 and C2 gives C1 and C2; a path over C1 alone gives C1 for both. Only the name pointers are
  // stored, not the text.
  for (std::int32_t i = 0; i < pathLength; ++i) {
    if (!path[i] || path[i]->kind != xEntityKind::Channel) continue;
    if (!r.first) r.first = path[i]->name;
    r.last = path[i]->name;
  }
  // Stored even when the path had no channel, so that an older entry for the same address is
  // replaced.
  gRoutes[signal] = r;
}

void forgetRoute(const xSignalInstance *signal) {
  if (!gRoutes.empty()) gRoutes.erase(signal);
}

namespace {

// The channel that names the environment on one side of a signal event.
const char *channelOf(const xSignalInstance *signal, Side side) {
  if (!signal) return nullptr;
  auto it = gRoutes.find(signal);
  if (it == gRoutes.end() || it->second.number != signal->mscNumber) return nullptr;
  // The sender's side is named by the first channel of the route and the receiver's side by the
  // last.
  return side == Side::Sender ? it->second.first : it->second.last;
}

}  // namespace

void putName(xPId pid, Side side, const xSignalInstance *signal) {
  // The order of the tests matters: null first, then a block standing for the instance, then
  // instances that are not drawn, then local instances by name, and last the environment.
  if (xIsNullPId(pid) || (pid.node == xNotDefPId.node && !pid.record)) {
    put("NULL");
    return;
  }
  xProcessInstance *inst = levelInstance(pid);
  if (xBlockNode *block = shownBlock(inst)) {
    put(block->name);
    put("_");
    // The number comes from the block's head in walkHeads, so the name here must be put together
    // in the same way as there.
    putInt(gBlockNumbers[block]);
    return;
  }
  // Instances that are not drawn all share one name, made from the void number that writeLogStart
  // sets to 0.
  if (level(inst) <= 0) {
    put("Void_");
    putInt(xMscLog.voidInstance);
    return;
  }
  // The environment and PIds of other nodes are not local and fall through to the channel name or
  // env_0.
  const bool local = pid.node == xGlobalNodeNumber() && pid.record && !isEnv(inst);
  if (local) {
    // Most statements name the instance of the one before: its name is
    // kept with the identity and the numbers it was made from.
    static struct {
      const xPIdRecord *record = nullptr;
      const char *process = nullptr;
      std::int32_t number = 0, mscNumber = 0;
      std::string text;
    } last;
    // The MSC number is part of the test because instanceHead gives a new one in each log.
    // Instance 1 of process P with MSC number 7 gives "P_1_7".
    if (last.record != pid.record || last.process != inst->process->name ||
        last.number != pid.record->instanceNumber ||
        last.mscNumber != pid.record->mscInstanceNumber) {
      last.record = pid.record;
      last.process = inst->process->name;
      last.number = pid.record->instanceNumber;
      last.mscNumber = pid.record->mscInstanceNumber;
      last.text = std::string(inst->process->name) + "_" + std::to_string(last.number) + "_" +
                  std::to_string(last.mscNumber);
    }
    xtbPut(line(), last.text.data(), static_cast<std::int32_t>(last.text.size()));
    return;
  }
  const char *channel = xMscLog.traceChannels && side != Side::None ? channelOf(signal, side) : nullptr;
  // These must be the names for which instanceHead wrote heads: one for each outgoing channel of
  // the environment, or env_0.
  put(channel ? channel : "env_0");
}

void putInstanceName(xProcessInstance *instance) { putName(instance->Self); }

void putSignal(const xSignalInstance *signal) {
  put(signal->signal->name);
  put(",");
  putInt(signal->mscNumber);
}

namespace {

bool hasParameters(const xEntityNode *signal) {
  for (const xEntityNode *c = signal->firstChild; c; c = c->nextSibling)
    if (c->kind == xEntityKind::SignalParameter) return true;
  return false;
}

const void *parameterAddress(const xSignalInstance *signal, const xEntityNode *parameter) {
  // The parameter values lie inside the signal instance, at the offset in the parameter's node, so
  // the address is good only while the signal exists.
  return reinterpret_cast<const char *>(signal) + static_cast<const xVariableNode *>(parameter)->offset;
}

}  // namespace

void putParameters(const xSignalInstance *signal) {
  const xEntityNode *node = signal->signal;
  // Without parameters nothing is written at all, not even empty parentheses.
  if (node == &xContSignalNode || !hasParameters(node)) return;
  const std::int32_t limit = parameterLimit();
  // Without a limit the values go straight into the statement. With one, each value is first
  // written to the scratch buffer so that its length is known before it is added.
  if (limit < 0) {
    put("(");
    bool first = true;
    for (const xEntityNode *c = node->firstChild; c; c = c->nextSibling) {
      if (c->kind != xEntityKind::SignalParameter) continue;
      if (!first) put(", ");
      first = false;
      xWriteValue(line(), parameterAddress(signal, c), static_cast<const xVariableNode *>(c)->typeDescriptor);
    }
    put(")");
    return;
  }
  if (!gScratch) gScratch = xtbNew(100);
  xMscParameterText list(limit);
  // The loop ends early once the list wants no more, so later values are not even written out.
  for (const xEntityNode *c = node->firstChild; c && list.wantsMore(); c = c->nextSibling) {
    if (c->kind != xEntityKind::SignalParameter) continue;
    xtbClear(gScratch);
    xWriteValue(gScratch, parameterAddress(signal, c), static_cast<const xVariableNode *>(c)->typeDescriptor);
    list.add(xtbText(gScratch), static_cast<std::size_t>(xtbLength(gScratch)));
  }
  std::vector<std::string> warnings;
  put(list.finish(&warnings).c_str());
  for (const std::string &w : warnings) xPrint(w.c_str());
}

void putTimerParameters(const xSignalInstance *timer) {
  // Tested here as well as in putParameters, since the keyword must not appear without a parameter
  // list after it.
  if (!hasParameters(timer->signal)) return;
  put(" #QDRMSCPAR");
  putParameters(timer);
}

namespace {

// The time comment of the last statement: most statements of a run are
// written at the same time, so its text is kept until the time or the
// notation changes.
struct TimeText {
  xTime time{-1, -1};
  xValueNotation notation = xValueNotation::SDL;
  std::string text;
} gTimeText;

}  // namespace

void putTime() {
  // The notation belongs to the test because the same time can read differently in another
  // notation.
  if (!xTimeEQ(gTimeText.time, xSysD.Now) || gTimeText.notation != xWriter.notation) {
    if (!gScratch) gScratch = xtbNew(100);
    xtbClear(gScratch);
    xtbPut(gScratch, " #QDRNOW(", 0);
    xWriteValue(gScratch, &xSysD.Now, &xTypeTime);
    xtbPut(gScratch, ")", 0);
    gTimeText = {xSysD.Now, xWriter.notation, std::string(xtbText(gScratch), static_cast<std::size_t>(xtbLength(gScratch)))};
  }
  xtbPut(line(), gTimeText.text.data(), static_cast<std::int32_t>(gTimeText.text.size()));
}

void putReference(bool previous) {
  // Nothing that is written while the monitor has control carries a symbol reference.
  if (xMonState.inMonitor) return;
  const char *ref = previous ? xPreviousSymbolRef() : xCurrentSymbolRef();
  // An empty text or a single blank means there is no reference, and the separating blank is left
  // out too.
  if (!ref[0] || (ref[0] == ' ' && !ref[1])) return;
  // Reference texts are constant: the length of the last one is kept.
  static const char *lastRef = nullptr;
  static std::int32_t lastLength = 0;
  if (ref != lastRef) {
    lastRef = ref;
    lastLength = static_cast<std::int32_t>(std::strlen(ref));
  }
  put(" ");
  xtbPut(line(), ref, lastLength);
}

void emit() {
  xTextBuffer *b = line();
  // The editor gets the bare statement; the newline is added only for the console or file.
  if (xToolLink.mscEditorPid != 0) {
    xMscEditorInsert(std::string(xtbText(b), static_cast<std::size_t>(xtbLength(b))));
  } else {
    xtbPutChar(b, '\n');
    const auto length = static_cast<std::size_t>(xtbLength(b));
    if (xMscLog.console) xPlatformWrite(xtbText(b), length);
    else if (xMscLog.file) xPlatformFileWrite(xMscLog.file, xtbText(b), length);
  }
  // Emptied whichever way the text went, or the next statement would be joined to this one.
  xtbClear(b);
}

// ---------------------------------------------------------------------------
// Instance heads and the log start
// ---------------------------------------------------------------------------

void instanceHead(xProcessInstance *instance) {
  if (isEnv(instance)) {
    if (level(instance) <= 0) return;
    bool any = false;
    // While channels are traced, each outgoing channel gets a head of its own. The plain env_0
    // head is written when they are not traced or there are none.
    if (xMscLog.traceChannels)
      for (xEntityNode **p = xEnvProcessNode.outPaths; p && *p; ++p) {
        if ((*p)->kind != xEntityKind::Channel) continue;
        put((*p)->name);
        put(" : instancehead;\n");
        emit();
        any = true;
      }
    if (!any) {
      put("env_0 : instancehead;\n");
      emit();
    }
    return;
  }
  if (!drawnItself(instance)) return;
  // The number must be set before the name is written, since it is the last part of that name.
  // Instances drawn as part of a block do not get here and use up no number.
  instance->Self.record->mscInstanceNumber = ++xMscLog.instanceCounter;
  putInstanceName(instance);
  put(" : instancehead Process ");
  xProcessNode *process = instance->process;
  // The qualifier is added for a process in a block group, or when its entity text differs from
  // its plain name.
  if (process->blockGroup != 0 || xEntityText(process) != process->name) {
    put(xQualifierText(process, instance->BlockInstNumber).c_str());
    put(" ");
  }
  put(process->name);
  put(";");
  // An instance with a parent was created by another one, and its head is marked as dynamic.
  if (!xIsNullPId(instance->Parent)) put(" /* #QDRSTATUS(DYNAMIC) */");
  put("\n");
  emit();
}

namespace {

bool blockDrawn(const xEntityNode *block) {
  const std::int32_t own = nodeLevel(block);
  // The block's own level wins when set: a block at 2 in a system at 3 is not drawn as a block,
  // while one without a level is.
  if (own >= 0) return own == 3;
  return enclosingLevel(block->parent, nullptr) == 3;
}

void walkHeads(const xEntityNode *node) {
  // The heads of one level are all written before the second loop goes down into blocks and
  // systems, so outer heads come before nested ones.
  for (const xEntityNode *c = node->firstChild; c; c = c->nextSibling) {
    if (xIsProcessKind(c)) {
      for (xProcessInstance *p = static_cast<const xProcessNode *>(c)->activeList; p; p = p->nextInProcess)
        instanceHead(p);
    } else if (isBlock(c) && blockDrawn(c)) {
      // Blocks and process instances count on the same counter, so no two heads of a log share a
      // number.
      const std::int32_t number = ++xMscLog.instanceCounter;
      gBlockNumbers[c] = number;
      put(c->name);
      put("_");
      putInt(number);
      put(" : instancehead Block ");
      put(c->name);
      put(";");
      emit();
    }
  }
  for (const xEntityNode *c = node->firstChild; c; c = c->nextSibling)
    if (c->firstChild && (isBlock(c) || isSystem(c))) walkHeads(c);
}

const xEntityNode *firstSystem() {
  for (const xEntityNode *c = xSymbolTableRoot.firstChild; c; c = c->nextSibling)
    if (isSystem(c)) return c;
  return nullptr;
}

}  // namespace

void writeLogStart() {
  // Levels may have been changed since the last log, so the remembered answer must go before the
  // first head is written.
  gLast = LevelOf{};
  xMscLog.eventCounterAtStart = xMscLog.eventCounter;
  xMscLog.voidInstance = 0;
  gRoutes.clear();
  // Only the batch form has this opening line; end() writes the endmsc that matches it.
  if (xToolLink.mscEditorPid == 0) {
    const xEntityNode *system = firstSystem();
    put("msc ");
    put(system ? system->name : "");
    put("Trace; /* #QDRMSCTRACE(2.0) */");
    emit();
  }
  put("text 'Simulation trace\ngenerated by\nZOD Ivuvavare 4.5';");
  emit();
  walkHeads(&xSymbolTableRoot);
}

void resetComposition() {
  // Together with the limit and time text below, this brings the composing state back to its
  // start. The text buffers themselves are kept.
  gBlockNumbers.clear();
  gRoutes.clear();
  gParameterLimit = -2;
  gTimeText = TimeText{};
  if (gLine) xtbClear(gLine);
}

}  // namespace msclog

// ---------------------------------------------------------------------------
// Starting and stopping
// ---------------------------------------------------------------------------

bool xMscLogActive() { return xMscLog.active; }

namespace {

// The log runs or not; while it runs, the MSC trace values stay as they are.
void setActive(bool active) {
  xMscLog.active = active;
  // The lock keeps the levels fixed for the whole log, which the cache in levelsOf depends on.
  xMscTraceLocked = active;
}

// The output must be chosen before this is called, because writeLogStart emits statements at once.
void begin(std::int32_t symbolLevel) {
  setActive(true);
  xMscLog.symbolLevel = symbolLevel;
  msclog::installEvents();
  msclog::writeLogStart();
}

// Ends the log; false when the file could not be closed.
bool end() {
  bool closed = true;
  // An interactive log ends by giving up the editor's process id; no closing statement is sent.
  if (xToolLink.mscEditorPid != 0) {
    xToolLink.mscEditorPid = 0;
  } else {
    // Must be emitted before the file is closed and the pointer cleared, or it would have nowhere
    // to go.
    msclog::put("endmsc;");
    msclog::emit();
    if (xMscLog.file) closed = xPlatformFileClose(xMscLog.file);
    xMscLog.file = nullptr;
    xMscLog.console = false;
    xWriter.batchMscLog = false;
  }
  setActive(false);
  msclog::removeEvents();
  return closed;
}

}  // namespace

void xStartBatchMscLog(std::int32_t symbolLevel, xPlatformFile *file, bool console, const char *fileName) {
  // The console takes precedence over a file. A file given here belongs to the log from now on and
  // is closed by end() or xResetMscLog.
  xMscLog.file = console ? nullptr : file;
  xMscLog.console = console;
  xMscLog.fileName = fileName ? fileName : "";
  // emit and end() take the batch way only when this is 0.
  xToolLink.mscEditorPid = 0;
  xWriter.batchMscLog = true;
  begin(symbolLevel);
}

bool xStartInteractiveMscLog(std::int32_t symbolLevel) {
  // Opening comes first, so a failure returns before any log state is changed here.
  if (!xMscEditorOpen()) return false;
  xMscLog.file = nullptr;
  xMscLog.console = false;
  xMscLog.fileName.clear();
  begin(symbolLevel);
  return true;
}

void xStopMscLog() {
  if (!xMscLog.active) return;
  if (!end()) xPrint("Error closing MSC-Log file\n");
}

void xStopMscLogAtExit() {
  // A batch log still needs its endmsc and a closed file; an interactive log is left as it is.
  if (xMscLog.active && xToolLink.mscEditorPid == 0) xStopMscLog();
}

void xMscEditorEnded() {
  if (!xMscLog.active) return;
  // The editor is already gone, so this only clears the state and emits nothing more, unlike
  // xStopMscLog.
  setActive(false);
  xToolLink.mscEditorPid = 0;
  msclog::removeEvents();
  xPrint("\nMSC-Log stopped since the connected MSCE has stopped.\n");
}

namespace {
// A step of the history back or forward: the chart is never rewritten, so
// the step is a comment between its statements, and what runs again is
// drawn again after it.
void historyNote(const char *text) {
  if (!xMscLog.active || !text) return;
  std::string note = text;
  for (std::size_t at = note.find("*/"); at != std::string::npos; at = note.find("*/", at)) note.replace(at, 2, "* /");
  msclog::put("/* ");
  msclog::put(note.c_str());
  msclog::put(" */");
  msclog::emit();
}
}  // namespace

void xResetMscLog() {
  xHistoryMscNote = historyNote;
  if (xMscLog.active) {
    // The file is closed before the state is replaced, since the assignment below loses the
    // pointer. No endmsc is written on this path.
    if (xMscLog.file) xPlatformFileClose(xMscLog.file);
    msclog::removeEvents();
  }
  xMscLog = xMscLogState{};
  xMscTraceLocked = false;
  xWriter.batchMscLog = false;
  msclog::resetComposition();
  xMscEditorForgetEnvironment();
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

namespace {

// The symbol level: 0 to 2, or -1 after "Illegal value".
std::int32_t askSymbolLevel() {
  char buffer[xTokenSize];
  std::int32_t kind = xGetToken(buffer);
  if (kind == xxEoln) {
    // Commands run from an internal string are not prompted; a missing level gives -1 with no
    // message.
    if (xParsingInternalString()) return -1;
    if (xIncludeDepth() == 0) xPrint("MSC symbols : ");
    kind = xGetToken(buffer);
  }
  // A question mark or an empty line brings up the list, again and again, until something else is
  // entered.
  while (kind == xxQuestionMark || kind == xxEoln) {
    xPrint("0 /* Basic MSC */\n");
    xPrint("1 /* MSC with states */\n");
    xPrint("2 /* MSC with states and actions */\n");
    xPrint(": ");
    // Drops whatever follows the question mark, so that it is not taken as the answer. After an
    // end of line there is nothing to drop.
    if (kind != xxEoln) xSkipLine();
    kind = xGetToken(buffer);
  }
  // Just one character from 0 to 2 is accepted: "1" gives 1, while "12" and "3" are illegal.
  if (kind != xxId || buffer[1] != '\0' || buffer[0] < '0' || buffer[0] > '2') {
    xPrint("Illegal value\n");
    return -1;
  }
  return buffer[0] - '0';
}

void cmdStartBatch(const char *, xCommandNode *) {
  if (xMscLog.active) {
    xPrint("MSC-Log already started\n");
    return;
  }
  // Asked before the file, so an illegal level ends the command with no file opened.
  const std::int32_t symbolLevel = askSymbolLevel();
  if (symbolLevel < 0) return;
  xPlatformFile *file = nullptr;
  char name[xTokenSize];
  if (!xAskFile(&file, false, name, "mpr")) return;
  xPrintf("Batch-MSC-Log started on file %s\n", name);
  // Choosing the platform's console file as the target turns this into a console log.
  xStartBatchMscLog(symbolLevel, file, file == xPlatformConsoleFile(), name);
}

void cmdStartInteractive(const char *, xCommandNode *) {
  if (xMscLog.active) {
    xPrint("MSC-Log already started\n");
    if (xToolLink.mscEditorPid != 0) xMscEditorNoteRunning();
    return;
  }
  // Checked before the level is asked for, since without the connection the answer would be of no
  // use.
  if (!xToolLink.connected) {
    xPrint("No connection with the Vedevevare\n");
    return;
  }
  const std::int32_t symbolLevel = askSymbolLevel();
  if (symbolLevel < 0) return;
  xPrint("Starting MSC...\n");
  xStartInteractiveMscLog(symbolLevel);
}

void cmdStop(const char *, xCommandNode *) {
  if (!xMscLog.active) {
    xPrint("No MSC-Log started\n");
    return;
  }
  xStopMscLog();
}

void cmdList(const char *, xCommandNode *) {
  if (!xMscLog.active) xPrint("No MSC-Log started\n");
  else if (xToolLink.mscEditorPid != 0) xPrint("Interactive-MSC-Log started\n");
  else xPrintf("Batch-MSC-Log on file %s\n", xMscLog.fileName.c_str());
}

void cmdTraceChannels(const char *, xCommandNode *) {
  // The environment's heads are written once at log start according to this setting, so changing
  // it in the middle would give names that have no head.
  if (xMscLog.active) {
    xPrint("Cannot change MSC trace when MSC-Log started\n");
    return;
  }
  switch (xAskOnOff("MSC trace channels (on/off) : ", "On", "Off")) {
    case 1:
      xMscLog.traceChannels = true;
      xPrint("MSC trace channels on.\n");
      break;
    case 2:
      xMscLog.traceChannels = false;
      xPrint("MSC trace channels off.\n");
      break;
    default:
      // Any other answer leaves the setting alone and reports its present value.
      xPrintf("MSC trace channels not changed (%s).\n", xMscLog.traceChannels ? "On" : "Off");
      break;
  }
}

const xCommandRow kRows[] = {
    {xCmd::StartInteractiveMSCLog, cmdStartInteractive},
    {xCmd::StartBatchMSCLog, cmdStartBatch},
    {xCmd::StopMSCLog, cmdStop},
    {xCmd::ListMSCLog, cmdList},
    {xCmd::DefineMSCTraceChannels, cmdTraceChannels},
};

}  // namespace

xCommandRows xMscCommands() { return kRows; }
