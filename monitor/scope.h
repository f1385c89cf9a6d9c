// The monitor's current position in the running system: the scope instance,
// one of its services and a procedure activation of its call chain; and the
// commands that show and move it.
#pragma once
#include <string>

#include "kernel/instance.h"
#include "kernel/procedure.h"
#include "monitor/commands.h"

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

// Reads an optional "(" instance ")" from the line and makes that instance
// the current scope, with its innermost procedure when `withProcedure` is
// set (else at process level, as Examine-Variable does); the caller saves
// and restores the scope around the command.  False when the instance
// could not be had.
bool xAskTemporaryScope(bool withProcedure);

// Prints the scope.  Without a scope instance only the verbose form says
// so.
void xShowScope(bool verbose);

// Names of the states that an instance, service or activation is in ("" for
// a number without a state node).
std::string xProcessStateName(const xProcessInstance *instance);
std::string xServiceStateName(const xServiceInstance *service);
std::string xProcedureStateName(const xProcedureInstance *activation);

// The rows of Scope, Set-Scope, Stack, Up and Down.
xCommandRows xScopeCommands();
