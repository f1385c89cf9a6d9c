// Exported copies of variables.  A process that exports a variable keeps,
// besides the variable, a copy that EXPORT brings up to date and that
// importers read.  The monitor shows the copy next to the variable and the
// state file saves and restores it.
#pragma once
#include <vector>

#include "kernel/entity.h"
#include "kernel/import.h"
#include "kernel/instance.h"
#include "kernel/procedure.h"

// The remote variables of the system, in symbol-table order.
std::vector<const xRemoteVariableNode *> xRemoteVariables();

// The exported copy of a variable of an instance (or of one of its
// services).  A process exports a variable under the variable's own name:
// the copy lies where the exporter record of the remote variable of that
// name, for the instance's process (and the service), says.  Null when the
// variable is not exported, or when the record would put the copy outside
// the instance's (the service's) record.
void *xExportedCopy(const std::vector<const xRemoteVariableNode *> &remotes, const xVariableNode *variable,
                    xProcessInstance *instance, xServiceInstance *service);

// The exported copy of the variable whose value lies at `address`: the
// instance (or service) whose record holds the variable there is looked
// for among the active instances.  Null for a variable of a procedure, a
// variable that is not exported, or an address in no record.
void *xExportedCopyAt(const xVariableNode *variable, const void *address);
