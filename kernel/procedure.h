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

struct xProcessInstance;

// --- procedures ---
// A cleared activation of the procedure (from its free list or fresh) in
// its start state; the caller then fills the parameters.
xProcedureInstance *xAllocProcedure(xProcedureNode *procedure);
// Pushes the activation on the stack of the instance (or of its active
// service).  staticLevel >= 0: StaticFather is the caller followed that many
// times along StaticFather links; the return address is where the caller
// resumes.
void xCallProcedure(xProcedureInstance *activation, xProcessInstance *instance, std::int32_t staticLevel,
                    std::int32_t returnAddress);
// Pops and releases the innermost activation.
void xReturnProcedure(xProcessInstance *instance);
// A body asked to resume at a restart address that it does not know (only
// a state restored from a damaged file can give one): the framed error
// names the address and the unit, then the transition is taken back: the
// activations of the instance's context (active service or instance) are
// returned and it waits in its state again, its selected signal consumed.
// Returns 1, what a body returns when it stops, so that every caller up to
// the transition function returns at once instead of resuming.
std::int32_t xUnknownRestartAddress(xProcessInstance *instance, std::int32_t address);
// The innermost activation of the instance's context (active service or
// instance); null when none.
xProcedureInstance *xInnermostProcedure(xProcessInstance *instance);

// --- services ---
xServiceInstance *xAllocService(xServiceNode *service, xProcessInstance *instance);
// Creates the services of a new instance; they then run their start
// transitions one after another, the one created last first.
void xStartServices(xProcessInstance *instance);
// Releases the active service (ActiveSrv becomes null).
void xReleaseService(xProcessInstance *instance);

// --- remote procedure calls (caller side) ---
void xWaitForReply(xProcessInstance *instance, std::int32_t returnAddress, xSignalNode *reply);

// --- the service variants of input, NEXTSTATE and STOP ---
std::int32_t xServiceFindInputAction(xSignalNode *signal, xProcessInstance *instance, std::int32_t priorityOnly);
void xServiceNextstate(xProcessInstance *instance, std::int32_t stateNumber);
// STOP of the active service; false when no service remains and the whole
// instance is to stop.
bool xServiceStop(xProcessInstance *instance);
