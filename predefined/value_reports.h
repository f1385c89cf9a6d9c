// Run-time reports of the simulated system that print a value of it in the
// current notation: range, index, decision, union-tag and choice errors.
// They use the kernel's report frame (kernel/report.h) and end the same way:
// the trace-back of the running instance, stopAfterError set.
#pragma once
#include <cstdint>

#include "kernel/types.h"

// A value out of the range of the sort it is assigned to / used as index
// of; suppressed while stopAfterError is already set.
void xReportAssignRangeError(const xTypeDescriptor *type, const void *value);
void xReportIndexError(const xTypeDescriptor *type, const void *value);
// No answer of a decision matches the value: the running instance enters
// the decision error state and accepts nothing from then on.
void xReportDecisionError(const void *value, const xTypeDescriptor *type);
// Illegal union tag on assignment to (assigning nonzero) or access of a
// component; the tag is printed with its descriptor.
void xReportUnionTagError(const char *component, const void *tag, const xTypeDescriptor *tagType,
                          std::int32_t assigning);
void xReportInactiveComponent(const char *component, const void *present,
                              const xTypeDescriptor *presentType);
