// Instance commands: create and stop instances, force a state, set and
// reset timers, assign variables and reorder the ready queue.  Like the
// signal commands they act through the kernel's own operations; the
// monitor chooses the arguments, refuses changes that would break a
// suspended transition, and reports the result.
#pragma once
#include "kernel/instance.h"
#include "monitor/commands.h"

// After a change that made the instance ready: moves the scope to it when
// it is first in the ready queue and the scope was not elsewhere.
void xFocusScope(xProcessInstance *instance);

// The rows of the instance commands.
xCommandRows xInstanceCommands();
