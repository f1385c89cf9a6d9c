/*
 * Builds the texts of run-time error reports and prints them through xHooks.print. Most reports
 * run through xReportFramed, which prints a head and the report's own texts and then calls
 * xReportFinish for the trace-back and the stop request. The static-create report writes its own
 * frame and skips that end. Failed operations also get their zeroed fallback values here, the
 * larger ones linked in gErrorAreas until they are released.
 */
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

namespace {

// Formats into a buffer of Size characters (cut, never overflowing) and
// prints the text.
template <std::size_t Size>
void printFormatted(const char *format, va_list args) {
  char buffer[Size];
  // vsnprintf counts the terminating zero in the size, so a buffer of 256 keeps at most 255
  // characters.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  xHooks.print(buffer);
}

}  // namespace

void xReportPrintf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  printFormatted<256>(format, args);
  va_end(args);
}

void xReportPrintfWide(const char *format, ...) {
  va_list args;
  va_start(args, format);
  printFormatted<512>(format, args);
  va_end(args);
}

void xReportStaticCreateError(const xProcessNode *process) {
  xHooks.print(xErrorHead);
  xReportPrintf("\nError in SDL Create: Process %s\n", process->name);
  xHooks.print("More static instances then maximum number of instances.\n");
  // Printed here because no trace-back follows to close the frame.
  xHooks.print(xReportEndLine);
}

namespace {

// 0 and -2 are handled before the lookup, so xStateNodeOf is not asked for them. Another number
// without a node prints the label with an empty name.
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

// The result is itself a printf format with one %s for the name. Null means the kind gets no line.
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
  // For no instance, the environment or an instance of another node, the block ends after the
  // Process line.
  if (!instance || xEqPId(instance->Self, xEnvPId) || instance->Self.node != xGlobalNodeNumber()) return;

  xProcedureInstance *proc = instance->activeProcedure;
  if (xServiceInstance *srv = instance->ActiveSrv) {
    xReportPrintf("  Service        : %s\n", srv->service->name);
    // Replaces the process's procedure even when the service has none, so the procedure state
    // below belongs to the active service.
    proc = srv->activeProcedure;
    if (proc) xReportPrintf("  Procedure      : %s\n", proc->procedure->name);
    stateLine("State          ", srv->service, srv->state);
  } else {
    if (proc) xReportPrintf("  Procedure      : %s\n", proc->procedure->name);
    stateLine("State          ", instance->process, instance->State);
  }
  if (proc) stateLine("Procedure state", proc->procedure, proc->state);
  if (instance->SignalEntry) xReportPrintf("  Input          : %s\n", instance->SignalEntry->signal->name);
  // Texts of up to two characters give no line; between transitions xMarkSymbol sets a single
  // blank.
  if (const char *ref = xCurrentSymbolRef(); std::strlen(ref) > 2)
    xReportPrintf("  Symbol         : %s\n", ref);

  xHooks.print("TRACE BACK\n");
  // Runs from the process outwards. A kind without a label is passed over, and the first system or
  // package ends the walk.
  for (xEntityNode *n = instance->process; n; n = n->parent) {
    if (const char *label = scopeLabel(n->kind)) xReportPrintf(label, n->name);
    if (n->kind == xEntityKind::System || n->kind == xEntityKind::Package) break;
  }
  xHooks.print(xReportEndLine);
}

namespace {

// Error-expression areas: one shared small area, larger ones kept in a list.
struct ErrorArea {
  ErrorArea *next;
  // zero-filled value bytes follow
};
alignas(8) unsigned char gSmallErrorArea[8];
ErrorArea *gErrorAreas = nullptr;

}  // namespace

// The flag set here silences later calls of xReportOperatorError while it stays set.
void xReportFinish() {
  xTraceBack(xRunningInstance());
  xMonKernel.stopAfterError = 1;
  xStopCheckAtNextStep();
}

void xReportText(const char *text) { xHooks.print(text ? text : ""); }

void xReportOperatorError(const char *reason, const char *operatorText) {
  if (xMonKernel.stopAfterError) return;
  xReportFramed(xErrorHead, [&] {
    xReportPrintf("\nError in SDL Operator:\n  %s\n  %s\n", operatorText ? operatorText : "",
                  reason ? reason : "");
  });
}

void *xReportErrorExpression(std::int32_t size) {
  xReportFramed(xErrorHead, [] { xHooks.print("\nUser specified error: SDL error expression found\n\n"); });
  return xZeroedValueArea(size);
}

void *xZeroedValueArea(std::int32_t size) {
  // Requests of 4 and then 8 bytes return the same address, so the second call clears the value of
  // the first.
  if (size <= static_cast<std::int32_t>(sizeof gSmallErrorArea)) {
    std::memset(gSmallErrorArea, 0, sizeof gSmallErrorArea);
    return gSmallErrorArea;
  }
  auto *area = static_cast<ErrorArea *>(xAlloc(sizeof(ErrorArea) + static_cast<std::size_t>(size)));
  area->next = gErrorAreas;
  gErrorAreas = area;
  // Steps over the link to the first value byte; the caller never sees the header.
  return area + 1;
}

void xReleaseErrorExpressionAreas() {
  while (gErrorAreas) {
    // The link lies inside the block, so it is read before the block is freed.
    ErrorArea *next = gErrorAreas->next;
    xFreeOf(gErrorAreas);
    gErrorAreas = next;
  }
}

void xReportAssertion(const char *text) {
  xReportFramed(xAssertionHead, [&] {
    xHooks.print("\nAssertion is false:\n");
    // Printed as plain text, not as a format, so a percent sign is harmless and the 256 limit does
    // not apply.
    xReportText(text);
    xHooks.print("\n");
  });
}

void xReportAbsentComponent(const char *component) {
  xReportFramed(xErrorHead, [&] {
    xHooks.print("\nError when accessing component ");
    xReportText(component);
    xHooks.print(". Component is not Present.\n");
  });
}

void xReportCodingError(const char *first, const char *second) {
  xReportFramed(xErrorHead, [&] {
    xHooks.print("\nError when encoding or decoding ");
    // The two texts follow each other with no separator, so any blank must be part of them.
    xReportText(first);
    xReportText(second);
    xHooks.print("\n");
  });
}

void xReportNullReference(const void *newArea) {
  xReportFramed(xErrorHead, [&] {
    xHooks.print("\nDereferencing of NULL pointer.");
    if (newArea) xReportPrintf("\nPointer assigned new data area at address %p.\n", newArea);
    else xHooks.print("\n");
  });
}
