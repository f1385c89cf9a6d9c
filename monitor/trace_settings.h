// Trace settings: the Set-, Reset- and List- commands of the textual,
// graphical (GR) and MSC trace values of the whole program, a unit or an
// instance, and the unit question they share with the signal log.  The
// trace that the values control is in monitor/trace.h.
#pragma once
#include <cstdint>

#include "kernel/entity.h"
#include "kernel/instance.h"
#include "monitor/commands.h"

// Recomputes xTraceAllOff after a change of the values.
void xRecomputeTraceOff();

// The unit question shared by the trace commands and the signal log:
// "Unit name : ".  Result: the whole program, a unit node, or one instance.
struct xUnitAnswer {
  enum Kind : std::int32_t { Failed, Default, Unit, Instance } kind = Failed;
  xEntityNode *unit = nullptr;
  xProcessInstance *instance = nullptr;
};
// `extraMask` widens the offered kinds beyond systems, blocks and processes
// (channels and signal routes for the signal log).
xUnitAnswer xAskUnit(std::uint32_t extraMask);

// True while an MSC log runs: the MSC trace values cannot change then.
// The MSC log sets it when it starts and clears it when it stops.
extern bool xMscTraceLocked;

// The rows of the Set-, Reset- and List- trace commands.
xCommandRows xTraceCommands();
