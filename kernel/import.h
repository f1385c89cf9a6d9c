// IMPORT and VIEW of variables of other instances, and the choice of the
// instance that serves a remote procedure call.
//
// Generated code reads an imported or viewed value at the address that
// xImport or xView returns.  After an error (reported in a framed block,
// with stopAfterError set) the address is that of a zero-filled area of the
// value's size, so the transition goes on with the all-zero value.
#pragma once
#include <cstdint>

#include "kernel/entity.h"
#include "kernel/pid.h"

struct xProcessInstance;

// One exporter of a remote variable: its process, the service that holds
// the exported copy (null when the process itself holds it), and the offset
// of the copy in the instance record (or the service record).
struct xExporterRecord {
  xExporterRecord *next;
  xProcessNode *process;
  xServiceNode *service;
  std::int32_t offset;
};

// Kind RemoteVariable.
struct xRemoteVariableNode : xEntityNode {
  std::int32_t valueSize;
  xExporterRecord *exporters;
};

// One revealing process of a viewed variable; a list of them ends with a
// record whose process is null.
struct xRevealRecord {
  xProcessNode *process;
  xServiceNode *service;
  std::int32_t offset;
};

// One process that exports a remote procedure.
struct xRemoteProcedureExporter {
  xRemoteProcedureExporter *next;
  xProcessNode *process;
};

// Kind RemoteProcedure.
struct xRemoteProcedureNode : xEntityNode {
  xRemoteProcedureExporter *exporters;
};

// The address of the value of a remote variable: in the instance that pid
// names (pidGiven nonzero), else in the first exporter, in record order,
// that has a candidate instance for the importer.
void *xImport(const xRemoteVariableNode *variable, xPId pid, std::int32_t pidGiven,
              xProcessInstance *importer);
// The same for a viewed variable over its reveal list.
void *xView(const xRevealRecord *reveals, xPId pid, std::int32_t pidGiven, xProcessInstance *viewer,
            const char *variableName, std::int32_t valueSize);
// The instance that serves a call of the remote procedure from the caller:
// the candidate of the first exporting process that has one; NULL when none.
xPId xFindRemoteServer(const xRemoteProcedureNode *procedure, xProcessInstance *caller);
