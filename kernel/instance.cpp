/*
 * Creates, numbers, finds and stops process instances. xCreateInstance checks the instance limit,
 * gets a record from xNewInstance and sends it the startup signal; xStopInstance empties the port,
 * removes the timers and hands the record to xReleaseInstance for reuse. Each process node carries
 * the shared state: an active list, a free list and the next number. An instance record is
 * recycled but its identity record is not, so a PId kept from before a stop can still be told from
 * the instance that now uses the memory.
 */
#include "kernel/instance.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kernel/alloc.h"
#include "kernel/hooks.h"
#include "kernel/output.h"
#include "kernel/procedure.h"
#include "kernel/report.h"
#include "kernel/schedule.h"
#include "kernel/system.h"

namespace {

// Every identity record made (they are never freed).
std::unordered_set<const xPIdRecord *> &identityRecords() {
  // A local static is built on first use, so the order in which files are initialized does not
  // matter.
  static std::unordered_set<const xPIdRecord *> records;
  return records;
}

xPIdRecord *newIdentity(xProcessInstance *instance, std::int32_t number) {
  auto *rec = static_cast<xPIdRecord *>(xAllocRecord(sizeof(xPIdRecord)));
  rec->instance = instance;
  rec->instanceNumber = number;
  identityRecords().insert(rec);
  return rec;
}

// The process's own function wins over that of its type; null means there are no variables to
// free.
xFreeVarsFn freeVarsOf(const xProcessNode *process) {
  if (process->freeVariablesFn) return process->freeVariablesFn;
  return process->typeLink ? process->typeLink->freeVariablesFn : nullptr;
}

// Identity records of the live instances by instance number, per process.
std::unordered_map<const xProcessNode *, std::vector<xPIdRecord *>> &instanceIndex() {
  // Keyed by node address, so entries mean nothing once the nodes are replaced;
  // xInstanceIndexReset clears them.
  static std::unordered_map<const xProcessNode *, std::vector<xPIdRecord *>> index;
  return index;
}

// Checks a slot before trusting it, so a stop need not update the index. If instance 3 has
// stopped, slot 3 still holds its old record, but the instance's Self.record is now a different
// one and the result is null.
xProcessInstance *indexed(const std::vector<xPIdRecord *> &byNumber, const xProcessNode *process,
                          std::int32_t number) {
  if (number <= 0 || static_cast<std::size_t>(number) >= byNumber.size()) return nullptr;
  const xPIdRecord *record = byNumber[static_cast<std::size_t>(number)];
  // Identity records are never freed; a record whose instance carries
  // another identity now belongs to a stopped incarnation.
  if (!record || !record->instance || record->instanceNumber != number) return nullptr;
  xProcessInstance *instance = record->instance;
  return instance->Self.record == record && instance->process == process ? instance : nullptr;
}

}  // namespace

xProcessInstance *xInstanceWithNumber(xProcessNode *process, std::int32_t number) {
  // The first lookup for a process creates an empty vector here, which misses and leads to the
  // rebuild.
  std::vector<xPIdRecord *> &byNumber = instanceIndex()[process];
  if (xProcessInstance *found = indexed(byNumber, process, number)) return found;
  // With nextInstanceNumber 4 this makes slots 0 to 3, enough for the numbers handed out so far. A
  // number that is not live causes this rebuild on each lookup.
  byNumber.assign(static_cast<std::size_t>(process->nextInstanceNumber > 0 ? process->nextInstanceNumber : 1),
                  nullptr);
  for (xProcessInstance *p = process->activeList; p; p = p->nextInProcess) {
    const std::int32_t n = p->Self.record->instanceNumber;
    if (n > 0 && static_cast<std::size_t>(n) < byNumber.size()) byNumber[static_cast<std::size_t>(n)] = p->Self.record;
  }
  return indexed(byNumber, process, number);
}

void xInstanceIndexReset() { instanceIndex().clear(); }

xPId xNewInstance(xProcessNode *process, xPId parent) {
  xProcessInstance *inst = process->freeList;
  xPIdRecord *identity;
  // A declared size below the base record is raised to it, so the fixed fields written below
  // always fit.
  const auto size = static_cast<std::size_t>(process->instanceSize) < sizeof(xProcessInstance)
                        ? sizeof(xProcessInstance)
                        : static_cast<std::size_t>(process->instanceSize);
  if (inst) {
    process->freeList = inst->nextInProcess;
    // Has to be read before the memset, which wipes Self along with the variables of the previous
    // incarnation.
    identity = inst->Self.record;  // made when the record was released
    std::memset(static_cast<void *>(inst), 0, size);
  } else {
    inst = static_cast<xProcessInstance *>(xAllocRecord(size));
    identity = newIdentity(inst, 0);
  }
  inst->Self = xPId{xGlobalNodeNumber(), identity};
  identity->instance = inst;
  inst->process = process;
  // On a reused record the memset has cleared the links of the dummy head, so the port must be set
  // up again before a signal is queued.
  xPortInit(&inst->InputPort);
  // The counter only moves forward here: if it is 5, this instance gets 5 and the next one 6, even
  // when the memory is recycled.
  identity->instanceNumber = process->nextInstanceNumber++;
  inst->State = 0;
  inst->RestartAddress = 0;
  // Here the type's function wins over the process's own, the reverse of freeVarsOf.
  inst->RestartPAD = process->typeLink ? process->typeLink->transitionFn : process->transitionFn;
  inst->Offspring = xNullPId;
  inst->Parent = parent;
  // Without a live parent instance no Offspring is set.
  if (xProcessInstance *creator = xPIdInstance(parent)) creator->Offspring = inst->Self;
  inst->Sender = xNullPId;
  inst->traceLevel = inst->grTraceLevel = inst->mscTraceLevel = -1;
  inst->nextInProcess = process->activeList;
  process->activeList = inst;
  return inst->Self;
}

std::int32_t xLiveInstances(const xProcessNode *process, std::int32_t blockInstNumber) {
  std::int32_t n = 0;
  for (const xProcessInstance *p = process->activeList; p; p = p->nextInProcess)
    if (p->BlockInstNumber == blockInstNumber) ++n;
  return n;
}

void xCreateInstance(xSignalInstance *startup, xProcessNode *process, std::int32_t blockInstNumber) {
  xProcessInstance *creator = xPIdInstance(startup->sender);
  // A limit of -1 means unlimited. The count is per block instance: with a limit of 3 and 3 live
  // instances in this block instance, the create is refused, unless the monitor asked for it.
  if (process->maxInstances != -1 &&
      xLiveInstances(process, blockInstNumber) >= process->maxInstances &&
      !xMonKernel.createdByMonitor) {
    // A null sender marks a static create, which is reported as an error instead of being traced.
    // Both branches release the startup signal, since the caller has given it up.
    if (!xIsNullPId(startup->sender)) {
      xHooks.traceCreateFailed(creator, process);
      xHooks.mscCreateFailed(creator, process);
      if (creator) creator->Offspring = xNullPId;
      xReleaseSignal(&startup);
    } else {
      xReportStaticCreateError(process);
      xReleaseSignal(&startup);
    }
    return;
  }

  // The sender serves as the parent, so this must come before the sender is cleared below.
  xPId pid = xNewInstance(process, startup->sender);
  startup->receiver = pid;
  pid.record->instance->BlockInstNumber = blockInstNumber;
  // A counter rather than a flag, so suppressed stretches can nest; the decrement below must be
  // reached on both branches.
  ++xSuppressTrace;
  startup->sender = xNullPId;
  const bool hasTransitions = process->transitionFn || (process->typeLink && process->typeLink->transitionFn);
  // With no transition function nothing would consume the signal, so it is released at once.
  if (hasTransitions) xOutput(startup, nullptr);
  else xReleaseSignal(&startup);
  --xSuppressTrace;
  // Traced once the startup signal (with the actual parameters) is in the
  // new instance's port.
  xHooks.mscCreate(creator, pid);
  if (creator) xHooks.traceCreate(creator, pid);
}

void xStopInstance(xProcessInstance *instance) {
  // With services, STOP ends the active service; the instance stops with
  // its last service (procedure.cpp).
  if (instance->Services && xServiceStop(instance)) return;
  xHooks.traceStop(instance);

  // A signal that is still linked is not released here but left to the queue holding it, which
  // avoids a double release; the pointer is cleared either way.
  if (instance->SignalEntry) {
    if (!xSignalLinked(instance->SignalEntry)) xReleaseSignalNoParams(&instance->SignalEntry);
    instance->SignalEntry = nullptr;
  }
  xSignalInstance *head = &instance->InputPort;
  while (!xPortEmpty(head)) {
    xSignalInstance *s = head->next;
    // Unlinking comes before the release so that the port never points to a freed signal, and it
    // is what lets the loop end.
    xSignalUnlink(s);
    xHooks.mscLostAtStop(s, instance);
    xReleaseSignal(&s);
  }
  xRemoveTimersOf(instance);
  xHooks.mscStop(instance);
  // Must precede the release: a later xNewInstance zeroes prev and next, which would break a queue
  // still holding the instance.
  xUnlinkInstance(instance);
  xReleaseInstance(instance);
  xHooks.computeNextSymbol();
}

void xReleaseInstance(xProcessInstance *instance) {
  xProcessNode *process = instance->process;
  // Walks the links themselves, so removing the first instance needs no special case.
  for (xProcessInstance **p = &process->activeList; *p; p = &(*p)->nextInProcess) {
    if (*p == instance) {
      *p = instance->nextInProcess;
      break;
    }
  }
  // The active and free lists share nextInProcess, so the record must have left the active list
  // first. The record released last is reused first.
  instance->nextInProcess = process->freeList;
  process->freeList = instance;
  // The variables must be freed now, because reuse simply overwrites them with zeros.
  if (xFreeVarsFn fn = freeVarsOf(process)) fn(instance);
  // The new identity makes PIds holding the old record stale. Its number stays 0 until
  // xNewInstance assigns one.
  instance->Self = xPId{xGlobalNodeNumber(), newIdentity(instance, 0)};
  // A watch on a variable of the instance sees it gone.
  xAssigned(&instance->Self, sizeof instance->Self);
}

xSignalNode *xStartupSignalOf(xProcessNode *process) {
  xEntityNode *base = process->typeLink ? process->typeLink : process;
  xEntityNode *next = base->nextSibling;
  // The kind check is what makes the cast valid.
  return next && next->kind == xEntityKind::StartupSignal ? static_cast<xSignalNode *>(next) : nullptr;
}

// Looks the pointer up without dereferencing it, so it can be asked about an arbitrary address.
bool xIsIdentityRecord(const xPIdRecord *record) { return record && identityRecords().count(record) != 0; }

// One shared record that newIdentity did not make, so xIsIdentityRecord answers false for it.
xPIdRecord *xStoppedIdentity() {
  static xPIdRecord stopped{nullptr, 0, 0};
  return &stopped;
}
