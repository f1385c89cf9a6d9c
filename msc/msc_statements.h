// Internal to the MSC log: the composition of statements (the line buffer,
// instance names, parameter texts, time and reference comments), the
// trace levels that decide what is drawn, and the emission of a finished
// statement.  Shared by msc_log.cpp and msc_events.cpp.
#pragma once
#include <cstdint>

#include "kernel/entity.h"
#include "kernel/instance.h"
#include "kernel/pid.h"
#include "kernel/signal.h"
#include "kernel/time.h"
#include "predefined/writer.h"

namespace msclog {

// --- trace levels ---
// The instance a PId stands for when levels are asked: the running one
// for a null PId (null when nothing runs), the environment's for a PId of
// another program.
xProcessInstance *levelInstance(xPId pid);
// Effective MSC trace level of an instance (null: the default level).
std::int32_t level(xProcessInstance *instance);
inline std::int32_t level(xPId pid) { return level(levelInstance(pid)); }
// The block an instance is drawn as, or null when it is drawn itself.
xBlockNode *shownBlock(xProcessInstance *instance);
// Level of a process node without an instance (its own, its blocks', its
// system's, the default).
std::int32_t processLevel(xProcessNode *process);
// Is a signal between the two drawn?
bool shown(xPId sender, xPId receiver);
// traced and not drawn as a block: the condition of the instance's own events.
bool drawnItself(xProcessInstance *instance);

// --- composing ---
// The statement being composed.
xTextBuffer *line();
void put(const char *text);
// Texts known at compile time are appended without measuring them.
template <std::size_t N>
inline void put(const char (&text)[N]) {
  xtbPut(line(), text, static_cast<std::int32_t>(N - 1));
}
void putInt(std::int32_t value);
// Side of a signal event on which a name stands (channel naming).
enum class Side { None, Sender, Receiver };
// The instance name of a PId; on a side of a signal event the
// environment may be named by a channel of the signal's route.
void putName(xPId pid, Side side = Side::None, const xSignalInstance *signal = nullptr);
void putInstanceName(xProcessInstance *instance);
// " %s,%d" pieces: signal name and number.
void putSignal(const xSignalInstance *signal);
// "(v1, v2)" when the signal or timer has parameters.
void putParameters(const xSignalInstance *signal);
// " #QDRMSCPAR(...)" when the timer has parameters.
void putTimerParameters(const xSignalInstance *timer);
// " #QDRNOW(<time>)".
void putTime();
// " <reference>" of the current (or previous) symbol; nothing while the
// monitor runs or when no reference is set.
void putReference(bool previous = false);
// Writes the statement (batch file or MSC editor) and empties the buffer.
void emit();

// Remembers the channels of a signal's route while channels are drawn.
void rememberRoute(const xSignalInstance *signal, xEntityNode **path, std::int32_t pathLength);
void forgetRoute(const xSignalInstance *signal);

// Instance heads.
void instanceHead(xProcessInstance *instance);
void writeLogStart();

// Installs the event entries in the kernel's hook table (log start) and
// puts the earlier entries back (log stop).
void installEvents();
void removeEvents();

}  // namespace msclog
