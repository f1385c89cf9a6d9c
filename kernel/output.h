// SDL OUTPUT: receiver choice and path check along the system's paths,
// delivery into input ports, the input rules of a state, and NEXTSTATE.
#pragma once
#include <cstdint>

#include "kernel/hooks.h"
#include "kernel/instance.h"
#include "kernel/signal.h"
#include "kernel/system.h"

// The MSC trace's output, discard and nextstate events, left out while the
// kernel suppresses them for its own actions (xSuppressOutputTrace).
inline void xTellMscOutput(xSignalInstance *signal, std::int32_t result, xEntityNode **path,
                           std::int32_t pathLength) {
  if (xSuppressOutputTrace == 0) xHooks.mscOutput(signal, result, path, pathLength);
}
inline void xTellMscDiscard(xSignalInstance *signal, xProcessInstance *receiver) {
  if (xSuppressOutputTrace == 0) xHooks.mscDiscard(signal, receiver);
}
inline void xTellMscNextstate(xProcessInstance *instance, std::int32_t stateNumber) {
  if (xSuppressOutputTrace == 0) xHooks.mscNextstate(instance, stateNumber);
}

// Longest path the routing search follows; a deeper or cyclic path graph
// is treated as having no path.
inline constexpr std::int32_t xMaxPathLength = 50;

void xOutput(xSignalInstance *signal, xNodeList via);
xPId xFindReceiver(xSignalNode *signal, xPId sender, xNodeList via, std::int32_t *found,
                   xEntityNode **path, std::int32_t *pathLength);
// The instance of a process that an output without TO (or an import
// without a PId) from instance `from` reaches: when the process has a
// blockGroup that from's process shares, the first live instance in from's
// block instance; otherwise the most recently created live one.  Null when
// there is none.
xProcessInstance *xChooseInstance(xProcessNode *process, xProcessInstance *from);
std::int32_t xCheckPath(xSignalNode *signal, xEntityNode *from, xEntityNode *to, xNodeList via,
                        xEntityNode **path, std::int32_t *pathLength);
void xInsertInPort(xProcessInstance *instance, xSignalInstance *signal);
std::int32_t xFindInputAction(xSignalNode *signal, xProcessInstance *instance,
                              std::int32_t priorityOnly);
void xNextstate(xProcessInstance *instance, std::int32_t stateNumber);
// The NEXTSTATE scans of the input port: the first priority input (when
// priorityScan), else the first signal that is input; signals that are
// neither input nor saved are discarded on the way.  Sets SignalEntry.
void xScanInputPort(xProcessInstance *instance, bool priorityScan);
