// The monitor's current position in the running system.
#pragma once
#include "kernel/instance.h"
#include "kernel/procedure.h"

struct xScope {
  xProcessInstance *instance;
  xServiceInstance *service;
  xProcedureInstance *procedure;
};
extern xScope xCurrentScope;

// Scope at every entry into the command loop: the owner of a due timer (or
// of the first timer when nothing is ready), else the first ready instance
// with its active service and innermost procedure.
void xSetDefaultScope();
