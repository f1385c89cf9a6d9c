#include "kernel/report.h"
#include "kernel/schedule.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kernel/entity.h"
#include "kernel/hooks.h"
#include "kernel/instance.h"
#include "kernel/procedure.h"
#include "kernel/output.h"
#include "kernel/alloc.h"
#include "kernel/system.h"
#include "predefined/sorts.h"
#include "predefined/writer.h"

void xReportPrintf(const char *format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  xHooks.print(buffer);
}

void xReportPrintfWide(const char *format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  xHooks.print(buffer);
}

void xReportStaticCreateError(const xProcessNode *process) {
  xHooks.print(xErrorHead);
  xReportPrintf("\nError in SDL Create: Process %s\n", process->name);
  xHooks.print("More static instances then maximum number of instances.\n");
  xHooks.print(xReportEndLine);
}

namespace {

void stateLine(const char *label, xEntityNode *unit, std::int32_t state) {
  if (state == 0) {
    xReportPrintf("  %s: start state\n", label);
  } else if (state == -2) {
    xReportPrintf("  %s: decision error state\n", label);
  } else {
    xStateNode *node = xStateNodeOf(unit, state);
    xReportPrintf("  %s: %s\n", label, node ? node->name : "");
  }
}

const char *scopeLabel(xEntityKind kind) {
  switch (kind) {
    case xEntityKind::System: return "  System         : %s\n";
    case xEntityKind::Package: return "  Package        : %s\n";
    case xEntityKind::SystemType: return "  System type    : %s\n";
    case xEntityKind::Block: return "  Block          : %s\n";
    case xEntityKind::BlockType: return "  Block type     : %s\n";
    case xEntityKind::Substructure: return "  Blocksubst     : %s\n";
    case xEntityKind::Process: return "  Process        : %s\n";
    case xEntityKind::ProcessType: return "  Process type   : %s\n";
    case xEntityKind::Service: return "  Service        : %s\n";
    case xEntityKind::ServiceType: return "  Service type   : %s\n";
    case xEntityKind::Procedure: return "  Procedure      : %s\n";
    case xEntityKind::Operator: return "  Operator       : %s\n";
    default: return nullptr;
  }
}

}  // namespace

void xTraceBack(xProcessInstance *instance) {
  char pid[160];
  xHooks.pidText(instance ? instance->Self : xNullPId, pid, sizeof pid);
  xHooks.print("TRANSITION\n");
  xReportPrintf("  Process        : %s\n", pid);
  if (!instance || xEqPId(instance->Self, xEnvPId) || instance->Self.node != xGlobalNodeNumber()) return;

  xProcedureInstance *proc = instance->activeProcedure;
  if (xServiceInstance *srv = instance->ActiveSrv) {
    xReportPrintf("  Service        : %s\n", srv->service->name);
    proc = srv->activeProcedure;
    if (proc) xReportPrintf("  Procedure      : %s\n", proc->procedure->name);
    stateLine("State          ", srv->service, srv->state);
  } else {
    if (proc) xReportPrintf("  Procedure      : %s\n", proc->procedure->name);
    stateLine("State          ", instance->process, instance->State);
  }
  if (proc) stateLine("Procedure state", proc->procedure, proc->state);
  if (instance->SignalEntry) xReportPrintf("  Input          : %s\n", instance->SignalEntry->signal->name);
  if (const char *ref = xCurrentSymbolRef(); std::strlen(ref) > 2)
    xReportPrintf("  Symbol         : %s\n", ref);

  xHooks.print("TRACE BACK\n");
  for (xEntityNode *n = instance->process; n; n = n->parent) {
    if (const char *label = scopeLabel(n->kind)) xReportPrintf(label, n->name);
    if (n->kind == xEntityKind::System || n->kind == xEntityKind::Package) break;
  }
  xHooks.print(xReportEndLine);
}

namespace {

// Values in reports are printed whole, in the current notation.
void printValue(const void *value, const xTypeDescriptor *type) {
  xTextBuffer *text = xtbNew(256);
  xWriteValue(text, value, type);
  xHooks.print(xtbText(text));
  xtbFree(&text);
}

// Every report ends with the trace-back of the running instance.
void finish() {
  xTraceBack(xRunningInstance());
  xMonKernel.stopAfterError = 1;
  xStopCheckAtNextStep();
}

void rangeReport(const char *format, const xTypeDescriptor *type, const void *value) {
  if (xMonKernel.stopAfterError) return;
  xHooks.print(xErrorHead);
  xReportPrintf(format, type && type->name ? type->name : "");
  printValue(value, type);
  xHooks.print(" out of range\n");
  finish();
}

// Error-expression areas: one shared small area, larger ones kept in a list.
struct ErrorArea {
  ErrorArea *next;
  // zero-filled value bytes follow
};
alignas(8) unsigned char gSmallErrorArea[8];
ErrorArea *gErrorAreas = nullptr;

}  // namespace

void xReportOperatorError(const char *reason, const char *operatorText) {
  if (xMonKernel.stopAfterError) return;
  xHooks.print(xErrorHead);
  xReportPrintf("\nError in SDL Operator:\n  %s\n  %s\n", operatorText ? operatorText : "",
                reason ? reason : "");
  finish();
}

void xReportAssignRangeError(const xTypeDescriptor *type, const void *value) {
  rangeReport("\nError in assignment in sort %s:\n  ", type, value);
}

void xReportIndexError(const xTypeDescriptor *type, const void *value) {
  rangeReport("\nError in SDL array index in sort %s:\n  ", type, value);
}

void xReportDecisionError(const void *value, const xTypeDescriptor *type) {
  xHooks.print(xErrorHead);
  xHooks.print("\nError in SDL Decision: Value is ");
  printValue(value, type);
  xHooks.print(":\n\nEntering decision error state\n");
  finish();
  if (xProcessInstance *running = xRunningInstance()) {
    ++xSuppressTrace;
    ++xSuppressOutputTrace;
    xNextstate(running, -2);
    --xSuppressOutputTrace;
    --xSuppressTrace;
  }
}

void *xReportErrorExpression(std::int32_t size) {
  xHooks.print(xErrorHead);
  xHooks.print("\nUser specified error: SDL error expression found\n\n");
  finish();
  return xZeroedValueArea(size);
}

void *xZeroedValueArea(std::int32_t size) {
  if (size <= static_cast<std::int32_t>(sizeof gSmallErrorArea)) {
    std::memset(gSmallErrorArea, 0, sizeof gSmallErrorArea);
    return gSmallErrorArea;
  }
  auto *area = static_cast<ErrorArea *>(xAlloc(sizeof(ErrorArea) + static_cast<std::size_t>(size)));
  area->next = gErrorAreas;
  gErrorAreas = area;
  return area + 1;
}

void xReleaseErrorExpressionAreas() {
  while (gErrorAreas) {
    ErrorArea *next = gErrorAreas->next;
    xFreeOf(gErrorAreas);
    gErrorAreas = next;
  }
}

void xReportAssertion(const char *text) {
  xHooks.print(xAssertionHead);
  xHooks.print("\nAssertion is false:\n");
  xHooks.print(text ? text : "");
  xHooks.print("\n");
  finish();
}

void xReportUnionTagError(const char *component, const void *tag, const xTypeDescriptor *tagType,
                          std::int32_t assigning) {
  xHooks.print(xErrorHead);
  xHooks.print(assigning ? "\nIllegal #UNION tag value for assignment to component "
                         : "\nIllegal #UNION tag value for access to component ");
  xHooks.print(component ? component : "");
  xHooks.print(".\nTag value is ");
  printValue(tag, tagType);
  xHooks.print("\n");
  finish();
}

void xReportAbsentComponent(const char *component) {
  xHooks.print(xErrorHead);
  xHooks.print("\nError when accessing component ");
  xHooks.print(component ? component : "");
  xHooks.print(". Component is not Present.\n");
  finish();
}

void xReportCodingError(const char *first, const char *second) {
  xHooks.print(xErrorHead);
  xHooks.print("\nError when encoding or decoding ");
  xHooks.print(first ? first : "");
  xHooks.print(second ? second : "");
  xHooks.print("\n");
  finish();
}

void xReportInactiveComponent(const char *component, const void *present,
                              const xTypeDescriptor *presentType) {
  xHooks.print(xErrorHead);
  xHooks.print("\nComponent ");
  xHooks.print(component ? component : "");
  xHooks.print(" is not active.\nPresent is ");
  printValue(present, presentType);
  xHooks.print("\n");
  finish();
}

void xReportNullReference(const void *newArea) {
  xHooks.print(xErrorHead);
  xHooks.print("\nDereferencing of NULL pointer.");
  if (newArea) xReportPrintf("\nPointer assigned new data area at address %p.\n", newArea);
  else xHooks.print("\n");
  finish();
}
