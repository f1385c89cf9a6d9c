#include "kernel/import.h"

#include "kernel/hooks.h"
#include "kernel/instance.h"
#include "kernel/output.h"
#include "kernel/procedure.h"
#include "kernel/report.h"
#include "kernel/schedule.h"
#include "kernel/system.h"

namespace {

// The texts of one access kind (import or view).
struct AccessTexts {
  const char *fromNull;
  const char *fromEnvironment;
  const char *fromStopped;
  const char *notByThatProcess;
  const char *byNoProcess;
  const char *fromStoppedService;
  const char *head;     // error text, then the variable's name
  const char *fromLine;  // the PId given
};

constexpr AccessTexts kImportTexts{
    "Attempt to import from NULL",
    "Attempt to import from the environment",
    "Attempt to import from stopped process instance",
    "The specified process does not export this variable",
    "No process exports this variable",
    "Attempt to import from stopped service",
    "\nError in SDL Import: %s\nRemote variable: %s\n",
    "Importing from process: %s\n",
};

constexpr AccessTexts kViewTexts{
    "Attempt to view from NULL",
    "Attempt to view from the environment",
    "Attempt to view from stopped process instance",
    "The specified process does not reveal this variable",
    "No process reveals this variable",
    "Attempt to view from stopped service",
    "\nError in SDL View: %s\nViewed variable: %s\n",
    "Viewing from process: %s\n",
};

// The scope whose instances bound an access: the declaring node, or its
// parent when the declaration stands in a substructure.
xEntityNode *accessScope(const xEntityNode *declaration) {
  xEntityNode *scope = declaration->parent;
  if (scope && scope->kind == xEntityKind::Substructure) scope = scope->parent;
  return scope;
}

// The enclosing node of a process that is the type `type` or instantiates
// it (along its type chain); null when none.
xEntityNode *instanceOfType(xEntityNode *process, const xEntityNode *type) {
  for (xEntityNode *n = process->parent; n; n = n->parent)
    for (xEntityNode *t = n; t; t = xTypeChainNext(t))
      if (t == type) return n;
  return nullptr;
}

// Inside a block type or a process type, an access reaches only the
// instance of that type that the accessing instance lies in: for a block
// type the same block instance, for a process type the accessor's own
// process.
bool inSameTypeInstance(const xEntityNode *scope, const xProcessInstance *candidate,
                        const xProcessInstance *accessor) {
  if (!scope) return true;
  if (scope->kind == xEntityKind::ProcessType) return accessor && candidate->process == accessor->process;
  if (scope->kind != xEntityKind::BlockType) return true;
  if (!accessor) return false;
  xEntityNode *mine = instanceOfType(candidate->process, scope);
  return mine && mine == instanceOfType(accessor->process, scope) &&
         candidate->BlockInstNumber == accessor->BlockInstNumber;
}

// The instance of a process that an access without a PId reaches, or null.
xProcessInstance *candidateFor(xProcessNode *process, const xEntityNode *scope, xProcessInstance *accessor) {
  xProcessInstance *candidate = xChooseInstance(process, accessor);
  return candidate && inSameTypeInstance(scope, candidate, accessor) ? candidate : nullptr;
}

// One record of an exporter or reveal list.
struct Source {
  xProcessNode *process;
  xServiceNode *service;
  std::int32_t offset;
};

void reportAccessError(const AccessTexts &texts, const char *error, const char *name, xPId pid,
                       std::int32_t pidGiven) {
  xReportFramed(xErrorHead, [&] {
    xReportPrintfWide(texts.head, error, name ? name : "");
    if (pidGiven && !xIsNullPId(pid)) {
      char text[160];
      xHooks.pidText(pid, text, sizeof text);
      xReportPrintfWide(texts.fromLine, text);
    }
  });
}

// The common search of xImport and xView.  Each call of `next` gives the
// next record of the list, one with a null process after the last.
template <typename Next>
void *access(const AccessTexts &texts, const char *name, std::int32_t size, const xEntityNode *scope, xPId pid,
             std::int32_t pidGiven, xProcessInstance *accessor, Next next) {
  const char *error = nullptr;
  xProcessInstance *given = nullptr;
  if (pidGiven) {
    if (xIsNullPId(pid)) error = texts.fromNull;
    else if (pid.node != xGlobalNodeNumber()) error = texts.fromEnvironment;
    else if (!xPIdIsCurrent(pid)) error = texts.fromStopped;
    else given = xPIdInstance(pid);
  }
  if (!error) {
    xProcessInstance *candidate = nullptr;
    Source taken{};
    for (Source s = next(); s.process; s = next()) {
      candidate = given ? (s.process == given->process ? given : nullptr) : candidateFor(s.process, scope, accessor);
      if (candidate) {
        taken = s;
        break;
      }
    }
    if (!taken.process) {
      error = pidGiven ? texts.notByThatProcess : texts.byNoProcess;
    } else if (!taken.service) {
      return reinterpret_cast<char *>(candidate) + taken.offset;
    } else {
      for (xServiceInstance *srv = candidate->Services; srv; srv = srv->next)
        if (srv->service == taken.service) return reinterpret_cast<char *>(srv) + taken.offset;
      error = texts.fromStoppedService;
    }
  }
  reportAccessError(texts, error, name, pid, pidGiven);
  return xZeroedValueArea(size);
}

}  // namespace

void *xImport(const xRemoteVariableNode *variable, xPId pid, std::int32_t pidGiven,
              xProcessInstance *importer) {
  const xExporterRecord *record = variable->exporters;
  return access(kImportTexts, variable->name, variable->valueSize, accessScope(variable), pid, pidGiven, importer,
                [&record] {
                  if (!record) return Source{};
                  const xExporterRecord *r = record;
                  record = record->next;
                  return Source{r->process, r->service, r->offset};
                });
}

void *xView(const xRevealRecord *reveals, xPId pid, std::int32_t pidGiven, xProcessInstance *viewer,
            const char *variableName, std::int32_t valueSize) {
  const xRevealRecord *record = reveals;
  return access(kViewTexts, variableName, valueSize, nullptr, pid, pidGiven, viewer, [&record] {
    if (!record || !record->process) return Source{};
    const xRevealRecord *r = record++;
    return Source{r->process, r->service, r->offset};
  });
}

xPId xFindRemoteServer(const xRemoteProcedureNode *procedure, xProcessInstance *caller) {
  const xEntityNode *scope = accessScope(procedure);
  for (const xRemoteProcedureExporter *e = procedure->exporters; e; e = e->next)
    if (xProcessInstance *server = e->process ? candidateFor(e->process, scope, caller) : nullptr)
      return server->Self;
  return xNullPId;
}
