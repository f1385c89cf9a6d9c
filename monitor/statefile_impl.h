// Internal to the state file (monitor/statefile*.cpp): what the writer
// (statefile_write.cpp), the reader (statefile_read.cpp) and the commands
// (statefile.cpp) share.  The knowledge of how a system is built, which
// both sides must agree on, lives here once: the processes in symbol-table
// order, type chains, formals, signal parameters, record sizes, and the
// special values of "xSet SignalEntry" (the exported copies are found by
// monitor/exported.h, which the monitor's variable display shares).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/entity.h"
#include "kernel/import.h"
#include "kernel/instance.h"
#include "kernel/procedure.h"
#include "kernel/signal.h"
#include "kernel/textbuffer.h"
#include "kernel/types.h"
#include "monitor/commands.h"

namespace xstatefile {

// The values of "xSet SignalEntry" besides a plain position: 0 selects no
// signal; a position in the input port (startup signals not counted) plus
// kSignalEntryUnlinked selects that signal and takes it out of the port
// (it is being consumed); kSignalEntryNoStartup removes the startup signal
// that the restore's Create put in the port and the saved instance no
// longer has.
constexpr std::int32_t kSignalEntryUnlinked = 10000;
constexpr std::int32_t kSignalEntryNoStartup = 20000;

// ---------------------------------------------------------------------------
// What the system is made of (statefile.cpp)
// ---------------------------------------------------------------------------

// Every process node in symbol-table order (the processes among a node's
// children first, then the children's subtrees in turn).
std::vector<xProcessNode *> allProcesses();

// A unit and the types it inherits from (or the procedures it
// specialises), the unit itself first.
std::vector<xEntityNode *> typeChain(xEntityNode *unit);

// Formal parameters of a process, those of the types it inherits from first.
std::vector<xVariableNode *> processFormals(xProcessNode *process);

std::vector<xVariableNode *> signalParameters(const xSignalNode *signal);

// Whether a type is of the sort whose values a reference parameter points
// at and the state file writes out.
bool isOwnSort(const xTypeDescriptor *type);

// The kinds of entries a port holds besides ordinary signals; small and
// used per entry, so inline.
inline bool isStartup(const xSignalInstance *s) {
  return s && s->signal && s->signal->kind == xEntityKind::StartupSignal;
}
inline bool isCarrier(const xSignalInstance *s) { return s && s->signal == &xContSignalNode; }
inline bool isNone(const xSignalInstance *s) { return s && s->signal == &xNoneSignalNode; }

// The size of a record: what its node says, at least its header.
inline std::size_t recordSize(std::int32_t size, std::size_t minimum) {
  return size > 0 && static_cast<std::size_t>(size) > minimum ? static_cast<std::size_t>(size) : minimum;
}
inline std::size_t sizeOf(const xProcessInstance *p) {
  return recordSize(p->process->instanceSize, sizeof(xProcessInstance));
}
inline std::size_t sizeOf(const xProcedureInstance *p) {
  return recordSize(p->procedure->instanceSize, sizeof(xProcedureInstance));
}
inline std::size_t sizeOf(const xServiceInstance *s) {
  return recordSize(s->service->instanceSize, sizeof(xServiceInstance));
}
inline std::size_t sizeOf(const xSignalInstance *s) {
  const std::size_t header = s->signal->kind == xEntityKind::Timer ? sizeof(xTimerInstance) : sizeof(xSignalInstance);
  return recordSize(s->signal->instanceSize, header);
}

// ---------------------------------------------------------------------------
// The writer and the reader, as the install function and the commands see
// them
// ---------------------------------------------------------------------------

// The reference encoder of the save (statefile_write.cpp).
std::int32_t encodeReference(xTextBuffer *out, const void *reference, const xTypeDescriptor *);

// The reader's decoder for the rest of a reference after the word Ref
// (statefile_read.cpp).
bool readRestoreRef(void **reference, const xTypeDescriptor *);

// A restore of the named file begins: nothing is remembered of an earlier
// one (the ReadyQ entry placed last, the lines that set restart addresses);
// the name is the one that the restore's messages give (statefile_read.cpp).
void beginRestore(const char *name);

// The xSet command (statefile_read.cpp).
void cmdXSet(const char *, xCommandNode *);

}  // namespace xstatefile
