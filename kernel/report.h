// Framed reports of run-time errors and warnings of the simulated system.
#pragma once
#include <cstdint>

inline constexpr const char *xErrorHead =
    "\n*************************** ERROR **************************";
inline constexpr const char *xWarningHead =
    "\n************************** WARNING *************************";
inline constexpr const char *xAssertionHead =
    "\n************************* ASSERTION ************************";
inline constexpr const char *xReportEndLine =
    "************************************************************\n";

// Formats into a bounded buffer (256 characters) and prints through the
// monitor's output routine; longer results are cut, never overflow.
void xReportPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The same with a buffer of 512 characters (import and view reports).
void xReportPrintfWide(const char *format, ...) __attribute__((format(printf, 1, 2)));

struct xProcessNode;
// Too many static instances of a process: the framed error, no trace-back,
// stopAfterError untouched.
void xReportStaticCreateError(const xProcessNode *process);

struct xProcessInstance;
// Trace-back block of an instance: the running transition and the scope
// chain of its process.
void xTraceBack(xProcessInstance *instance);

// ---------------------------------------------------------------------------
// Run-time reports of the simulated system.  Each prints its frame, its
// texts and the trace-back of the running instance, then sets
// stopAfterError.  The operator, assignment-range and array-index reports
// are suppressed (print nothing, change nothing) while stopAfterError is
// already set, so one faulty expression gives one report.  The reports that
// print a value of the system are in predefined/value_reports.h.
// ---------------------------------------------------------------------------

// The end of every such report: the trace-back of the running instance,
// stopAfterError set, a stop check at the next step.
void xReportFinish();
// Prints the text through the monitor's output ("" for null).
void xReportText(const char *text);
// The frame of a report: the head line, the texts that body() prints, the
// end (xReportFinish).
template <typename Body>
void xReportFramed(const char *head, Body &&body) {
  xReportText(head);
  body();
  xReportFinish();
}

// An operator failed: the reason ("Integer division with 0") and the
// operator ("Division in sort Integer"); the operator is printed first.
void xReportOperatorError(const char *reason, const char *operatorText);
// An error expression was evaluated: returns a zero-filled value area of
// the given size that stays valid for the rest of the run (kernel-owned;
// the caller never releases it).
void *xReportErrorExpression(std::int32_t size);
void xReportAssertion(const char *text);
void xReportAbsentComponent(const char *component);
void xReportCodingError(const char *first, const char *second);
// Dereferencing of a null reference; when the reference got a new data
// area, its address is printed.
void xReportNullReference(const void *newArea);
// The fallback value of a failed operation: a zero-filled area of the given
// size, kept by the kernel for the rest of the run (one shared area for
// sizes up to 8 bytes, cleared on every call; a fresh one otherwise).
void *xZeroedValueArea(std::int32_t size);
// Releases the value areas handed out by xReportErrorExpression and
// xZeroedValueArea (end of a run, tests).
void xReleaseErrorExpressionAreas();
