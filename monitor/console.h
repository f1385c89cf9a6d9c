// Console output of the monitor: xPrint and where its text goes (the
// console or the UI tool, the capture of replies for tool queries), the
// interaction and command log files, and the yes/no question.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

// The only way monitor parts write text.
void xPrint(const char *text);
void xPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Writes to the interaction log only (lines read from the console or a tool).
void xLogInteraction(const char *text);
// Appends an input line to the command log, if active.
void xLogCommand(const char *text);
// Flushes buffered console output (before every wait for input).
void xFlushOutput();

// Yes/no question through the prompt routine: yes when the first character
// of the answer is 'y' or 'Y'.
bool xConfirm(const char *question);

// Interaction log (Log-On/Log-Off) and command log.
struct xLogFile {
  bool active = false;
  xPlatformFile *file = nullptr;
  bool console = false;  // "stdout": the console instead of a file
  char name[256] = "";   // remembered file name (cut to 255 characters)
};
xLogFile &xInteractionLog();
xLogFile &xCommandLogFile();
// Closes an active log; prints error when text of the log could not be
// written (at the close or at an earlier flush).
void xCloseLog(xLogFile &log, const char *error);
// Closes the interaction and command logs (program end).
void xCloseLogs();

// Reply capture for tool queries: while active, output goes to the reply
// buffer, "0 " first.  With wholeLimit 0 the buffer holds at most 4,999
// characters and "..." marks a cut; else it holds the whole output up to
// wholeLimit characters, and a cut there ("..." at the end) also turns the
// status into "1".
void xStartReplyCapture(std::int32_t requester, std::size_t wholeLimit = 0);
bool xReplyCaptureActive();
// Stops capturing and returns the captured text ("0 " first).
std::string xStopReplyCapture();
std::int32_t xReplyRequester();
// The wholeLimit of the current (or last) capture.
std::size_t xReplyWholeLimit();
// Takes up a capture again with the text and wholeLimit it had (the text as
// xStopReplyCapture gave it).
void xResumeReplyCapture(std::int32_t requester, const std::string &text,
                         std::size_t wholeLimit = 0);

// Flags that silence output: Save-State suppresses the console echo,
// Restore-State suppresses everything.
extern std::int32_t xSaveInProgress;
extern std::int32_t xRestoreInProgress;
// Raised while the history runs recorded work again: nothing is shown and
// no log is written.
extern std::int32_t xOutputMuted;
