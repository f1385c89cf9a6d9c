// Process instances: creation, numbering, stop and reuse.
#pragma once
#include <cstdint>

#include "kernel/entity.h"
#include "kernel/pid.h"
#include "kernel/signal.h"

struct xProcessInstance {
  xProcessInstance *prev, *next;  // ready queue or continuous wait list
  std::int32_t RestartAddress;
  xProcedureInstance *activeProcedure;
  xTransitionFn RestartPAD;
  std::int32_t callSymbol;
  xServiceInstance *ActiveSrv;
  xServiceInstance *Services;
  xProcessInstance *nextInProcess;  // activeList or freeList of the process node
  xPId Self;
  xProcessNode *process;
  std::int32_t State;  // 0 start state, 1.. states, -2 decision error state
  xSignalInstance *SignalEntry;
  xSignalInstance InputPort;  // dummy head of the input port
  xPId Parent;
  xPId Offspring;
  std::int32_t BlockInstNumber;
  xSignalNode *pREPLY_Waited_For;
  xSignalInstance *pREPLY_Signal;
  xPId Sender;
  std::int32_t traceLevel, grTraceLevel, mscTraceLevel;
  std::int32_t InTransition;
  // the process's variables follow at the offsets of its Variable nodes
};

// Allocates and initialises an instance of the process (reusing the record
// released last); returns its Self.
xPId xNewInstance(xProcessNode *process, xPId parent);
// SDL CREATE and the creation of static instances.  The caller gives up the
// startup signal; a creator reads its Offspring afterwards.
void xCreateInstance(xSignalInstance *startupSignal, xProcessNode *process,
                     std::int32_t blockInstNumber);
// SDL STOP of an instance (process without services).
void xStopInstance(xProcessInstance *instance);
// Last step of a stop: to the free list with a fresh identity record.
void xReleaseInstance(xProcessInstance *instance);
// Number of live instances of the process in the block instance.
std::int32_t xLiveInstances(const xProcessNode *process, std::int32_t blockInstNumber);

// The live instance of the process that carries the instance number, or
// null.  Looked up in an index by number that is rebuilt from the process's
// instance list only when it does not know the answer.
xProcessInstance *xInstanceWithNumber(xProcessNode *process, std::int32_t number);
// Forgets the index (a new symbol table).
void xInstanceIndexReset();
// The startup signal node of a process: the node registered right after it
// (for a process that instantiates a type, the type's).  Null when none.
xSignalNode *xStartupSignalOf(xProcessNode *process);
