// Framed reports of run-time errors and warnings of the simulated system.
#pragma once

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

struct xProcessNode;
// Too many static instances of a process: the framed error, no trace-back,
// stopAfterError untouched.
void xReportStaticCreateError(const xProcessNode *process);

struct xProcessInstance;
// Trace-back block of an instance: the running transition and the scope
// chain of its process.
void xTraceBack(xProcessInstance *instance);
