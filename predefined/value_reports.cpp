/*
 * Prints run-time errors about a value, with the value written through its sort's descriptor. Each
 * report hands xReportFramed a lambda that prints the message body, in which xPrintValue stands
 * between fixed texts. Range and index errors share one routine and differ only in the format. The
 * decision error goes further than printing: it also moves the running instance to another state.
 */
#include "predefined/value_reports.h"

#include "kernel/hooks.h"
#include "kernel/output.h"
#include "kernel/report.h"
#include "kernel/schedule.h"
#include "kernel/system.h"
#include "predefined/writer.h"

namespace {

// The format must hold exactly one %s, which receives the sort's name or an empty text.
void rangeReport(const char *format, const xTypeDescriptor *type, const void *value) {
  if (xMonKernel.stopAfterError) return;
  xReportFramed(xErrorHead, [&] {
    xReportPrintf(format, type && type->name ? type->name : "");
    xPrintValue(value, type);
    xHooks.print(" out of range\n");
  });
}

}  // namespace

void xReportAssignRangeError(const xTypeDescriptor *type, const void *value) {
  rangeReport("\nError in assignment in sort %s:\n  ", type, value);
}

void xReportIndexError(const xTypeDescriptor *type, const void *value) {
  rangeReport("\nError in SDL array index in sort %s:\n  ", type, value);
}

void xReportDecisionError(const void *value, const xTypeDescriptor *type) {
  xReportFramed(xErrorHead, [&] {
    xHooks.print("\nError in SDL Decision: Value is ");
    xPrintValue(value, type);
    xHooks.print(":\n\nEntering decision error state\n");
  });
  // Without a running instance the report is all that happens. The quiet object lives to the end
  // of this block and so spans the xNextstate call.
  if (xProcessInstance *running = xRunningInstance()) {
    const xQuietKernelAction quiet;
    xNextstate(running, -2);
  }
}

void xReportUnionTagError(const char *component, const void *tag, const xTypeDescriptor *tagType,
                          std::int32_t assigning) {
  xReportFramed(xErrorHead, [&] {
    xHooks.print(assigning ? "\nIllegal #UNION tag value for assignment to component "
                           : "\nIllegal #UNION tag value for access to component ");
    xReportText(component);
    xHooks.print(".\nTag value is ");
    xPrintValue(tag, tagType);
    xHooks.print("\n");
  });
}

void xReportInactiveComponent(const char *component, const void *present,
                              const xTypeDescriptor *presentType) {
  xReportFramed(xErrorHead, [&] {
    xHooks.print("\nComponent ");
    xReportText(component);
    xHooks.print(" is not active.\nPresent is ");
    xPrintValue(present, presentType);
    xHooks.print("\n");
  });
}
