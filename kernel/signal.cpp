#include "kernel/signal.h"

#include <cstring>

#include "kernel/alloc.h"

xSignalInstance *xFreeSignalList = nullptr;
xSignalInstance *xFreeTimerList = nullptr;

namespace {

bool isTimer(const xSignalNode *node) { return node->kind == xEntityKind::Timer; }

// The free list that records of this signal node go to.
xSignalInstance **freeListOf(xSignalNode *node) {
  const auto header = static_cast<std::int32_t>(isTimer(node) ? sizeof(xTimerInstance)
                                                              : sizeof(xSignalInstance));
  const bool parameterless = node->instanceSize <= header;
  if (parameterless && isTimer(node)) return &xFreeTimerList;
  if (parameterless && (node->kind == xEntityKind::Signal || node->kind == xEntityKind::RPCSignal))
    return &xFreeSignalList;
  return &node->freeList;
}

std::size_t recordSize(const xSignalNode *node) {
  const std::size_t header = isTimer(node) ? sizeof(xTimerInstance) : sizeof(xSignalInstance);
  const auto size = static_cast<std::size_t>(node->instanceSize > 0 ? node->instanceSize : 0);
  return size < header ? header : size;
}

}  // namespace

xSignalInstance *xAllocSignal(xSignalNode *signal, xPId receiver, xPId sender) {
  xSignalInstance **list = freeListOf(signal);
  xSignalInstance *s = *list;
  const std::size_t size = recordSize(signal);
  if (s) {
    *list = s->next;
    std::memset(static_cast<void *>(s), 0, size);
  } else {
    s = static_cast<xSignalInstance *>(xAllocRecord(size));
  }
  s->receiver = receiver;
  s->sender = sender;
  s->signal = signal;
  return s;
}

void xReleaseSignalNoParams(xSignalInstance **ref) {
  xSignalInstance *s = ref ? *ref : nullptr;
  if (!s) return;
  xSignalInstance **list = freeListOf(s->signal);
  s->prev = nullptr;
  s->next = *list;
  *list = s;
  *ref = nullptr;
}

void xReleaseSignal(xSignalInstance **ref) {
  xSignalInstance *s = ref ? *ref : nullptr;
  if (!s) return;
  if (s->signal->freeParamsFn) s->signal->freeParamsFn(s);
  xReleaseSignalNoParams(ref);
}

// A port's dummy head keeps the number of signals in the port in its
// ContSignal field (unused in a head), so that the length is known without
// a walk; the dummy head is the record of the list whose signal is null.

void xPortInit(xSignalInstance *head) {
  head->prev = head;
  head->next = head;
  head->ContSignal = 0;
}

bool xPortEmpty(const xSignalInstance *head) { return head->next == head; }

void xListInsertBefore(xSignalInstance *before, xSignalInstance *signal) {
  signal->next = before;
  signal->prev = before->prev;
  before->prev->next = signal;
  before->prev = signal;
}

void xPortAppend(xSignalInstance *head, xSignalInstance *signal) {
  xListInsertBefore(head, signal);
  ++head->ContSignal;
}

void xListUnlink(xSignalInstance *signal) {
  if (!signal || !signal->prev) return;
  signal->prev->next = signal->next;
  signal->next->prev = signal->prev;
  signal->prev = nullptr;
  signal->next = nullptr;
}

void xSignalUnlink(xSignalInstance *signal) {
  if (!signal || !signal->prev) return;
  // Find the head backwards: the oldest signals, which are taken most
  // often, are next to it.
  xSignalInstance *head = signal->prev;
  while (head->signal) head = head->prev;
  if (head->ContSignal > 0) --head->ContSignal;
  xListUnlink(signal);
}

bool xSignalLinked(const xSignalInstance *signal) { return signal && signal->prev != nullptr; }

std::int32_t xPortLength(const xSignalInstance *head) { return head->ContSignal; }
