// Procedure activations and service instances.
#pragma once
#include <cstdint>

#include "kernel/entity.h"
#include "kernel/pid.h"

struct xProcedureInstance {
  xProcedureNode *procedure;
  xProcedureInstance *StaticFather;  // activation of the enclosing procedure
  xProcedureInstance *caller;        // next outer activation; free-list link
  std::int32_t RestartAddress;
  std::int32_t callSymbol;
  xProcedureBodyFn RestartPRD;
  xSignalInstance *signal;
  std::int32_t state;
  // formal parameters and variables follow
};

struct xServiceInstance {
  xServiceInstance *next;  // Services list of the owner; free-list link
  xProcessInstance *owner;
  std::int32_t RestartAddress;
  xProcedureInstance *activeProcedure;
  xTransitionFn RestartPAD;
  std::int32_t callSymbol;
  xServiceNode *service;
  std::int32_t state;
  xSignalNode *pREPLY_Waited_For;
  xSignalInstance *pREPLY_Signal;
  std::int32_t InTransition;
  // the service's variables follow
};
