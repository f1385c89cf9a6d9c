// Signal instances: the run-time records of signals, timers, startup signals,
// remote-procedure signals and the kernel's two carriers.
#pragma once
#include <cstdint>

#include "kernel/entity.h"
#include "kernel/pid.h"
#include "kernel/time.h"

struct xSignalInstance {
  xSignalInstance *prev;  // links in an input port or the timer queue
  xSignalInstance *next;  // (next only) link in a free list
  std::int32_t ContSignal;  // continuous-signal carrier: its priority
  xPId receiver;
  xPId sender;
  xSignalNode *signal;
  std::int32_t mscNumber;  // message number given by the MSC trace
  std::int32_t reserved;
  // parameters follow at the offsets of the signal's SignalParameter nodes
};

// A timer instance carries its expiry time after the common header.
struct xTimerInstance : xSignalInstance {
  xTime expiry;
  // parameters follow
};

// Shared free lists of parameterless signal records (ordinary and RPC
// signals; timers).  Records of other signals go to their node's freeList.
extern xSignalInstance *xFreeSignalList;
extern xSignalInstance *xFreeTimerList;

// Allocates a signal instance of the node, from the matching free list
// (cleared to zeros) or fresh; sets receiver, sender and signal.
xSignalInstance *xAllocSignal(xSignalNode *signal, xPId receiver, xPId sender);
// Releases a signal instance after calling the node's freeParamsFn.
void xReleaseSignal(xSignalInstance **signal);
// Releases without calling freeParamsFn (parameters taken over elsewhere).
void xReleaseSignalNoParams(xSignalInstance **signal);

// Input-port list handling.  A port is a circular doubly linked list whose
// head is a dummy record linked to itself when empty.
// The port keeps its length, so appending and unlinking must go through
// these functions.
void xPortInit(xSignalInstance *head);
bool xPortEmpty(const xSignalInstance *head);
void xPortAppend(xSignalInstance *head, xSignalInstance *signal);
// Unlinks a signal from the port (or any list) it is in; nothing when not
// linked.
void xSignalUnlink(xSignalInstance *signal);
// Plain list operations without the port's count (the timer queue).
void xListInsertBefore(xSignalInstance *before, xSignalInstance *signal);
void xListUnlink(xSignalInstance *signal);
bool xSignalLinked(const xSignalInstance *signal);
// Number of signals in the port (kept by the port, no walk).
std::int32_t xPortLength(const xSignalInstance *head);
