#include "monitor/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "monitor/logs.h"
#include "monitor/input.h"
#include "monitor/prompts.h"
#include "platform/platform.h"
#include "monitor/tool_port.h"

std::int32_t xSaveInProgress = 0;
std::int32_t xRestoreInProgress = 0;
std::int32_t xOutputMuted = 0;

namespace {

xLogFile gInteraction;
xLogFile gCommandLog;

// The reply to a plain query holds at most 4,999 characters.
constexpr std::size_t kReplyLimit = 4999;
struct ReplyCapture {
  bool active = false;
  bool full = false;
  std::int32_t requester = 0;
  std::size_t limit = kReplyLimit;  // characters the text may hold
  std::size_t wholeLimit = 0;       // as started; non-zero: a cut sets status 1
  std::string text;
} gReply;

void setLimit(std::size_t wholeLimit) {
  gReply.wholeLimit = wholeLimit;
  gReply.limit = wholeLimit != 0 ? wholeLimit : kReplyLimit;
}

void writeLog(xLogFile &log, const char *text) {
  if (!log.active) return;
  if (log.console) xPlatformWriteText(text);
  else if (log.file) xPlatformFileWrite(log.file, text, std::strlen(text));
}

bool noEcho() { return gInteraction.active && std::strcmp(gInteraction.name, "xNoEcho.log") == 0; }

void capture(const char *text) {
  if (gReply.full) return;
  const std::size_t length = std::strlen(text);
  if (gReply.text.size() + length <= gReply.limit) {
    gReply.text += text;
    return;
  }
  // Cut so that the text with "..." fills the limit.
  const std::size_t cut = gReply.limit - 3;
  if (gReply.text.size() < cut) gReply.text.append(text, cut - gReply.text.size());
  gReply.text.resize(cut);
  gReply.text += "...";
  gReply.full = true;
  if (gReply.wholeLimit != 0) gReply.text[0] = '1';
}

}  // namespace

xLogFile &xInteractionLog() { return gInteraction; }
xLogFile &xCommandLogFile() { return gCommandLog; }

void xPrint(const char *text) {
  if (!text || xRestoreInProgress || xOutputMuted) return;
  if (gReply.active) {
    capture(text);
    return;
  }
  if (noEcho() && std::strcmp(text, "\nCommand : ") != 0) {
    writeLog(gInteraction, text);
    return;
  }
  if (!xSaveInProgress) {
    if (xMonTools.uiAttached()) xMonTools.uiOutput(text);
    else xPlatformWriteText(text);
  }
  if (gInteraction.active && !gInteraction.console) writeLog(gInteraction, text);
}

namespace {

// Puts together a format made only of text and "%s" conversions (most of
// the monitor's texts) without the general formatter; false, with nothing
// consumed, for any other format or a text longer than the buffer.
bool joinStrings(char *out, std::size_t size, const char *format, va_list args) {
  for (const char *f = std::strchr(format, '%'); f; f = std::strchr(f + 2, '%'))
    if (f[1] != 's') return false;
  va_list copy;
  va_copy(copy, args);
  std::size_t at = 0;
  bool fits = true;
  for (const char *f = format; *f && fits;) {
    // A run of literal characters, or the string of one %s.
    const char *piece = f;
    std::size_t length;
    if (*f == '%') {
      piece = va_arg(copy, const char *);
      if (!piece) piece = "(null)";
      length = std::strlen(piece);
      f += 2;
    } else {
      const char *percent = std::strchr(f, '%');
      length = percent ? static_cast<std::size_t>(percent - f) : std::strlen(f);
      f += length;
    }
    fits = at + length < size;
    if (fits) std::memcpy(out + at, piece, length);
    at += length;
  }
  va_end(copy);
  if (!fits) return false;
  out[at] = '\0';
  return true;
}

}  // namespace

void xPrintf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  char joined[512];
  if (joinStrings(joined, sizeof joined, format, args)) {
    va_end(args);
    xPrint(joined);
    return;
  }
  va_list copy;
  va_copy(copy, args);
  // Most texts fit the buffer on the stack and are formatted once.
  char small[512];
  const int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof small) {
    xPrint(small);
  } else if (length > 0) {
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(length));
    xPrint(text.c_str());
  }
  va_end(args);
}

void xLogInteraction(const char *text) {
  if (!gInteraction.console && !xOutputMuted) writeLog(gInteraction, text);
}

void xLogCommand(const char *text) {
  if (!xOutputMuted) writeLog(gCommandLog, text);
}

void xFlushOutput() {
  xPlatformFlush();
  if (gInteraction.file) xPlatformFileFlush(gInteraction.file);
  if (gCommandLog.file) xPlatformFileFlush(gCommandLog.file);
}

bool xConfirm(const char *question) {
  char answer[xTokenSize];
  xAsk(question, "Yes if first nonblank character is 'y' or 'Y', otherwise No : ", answer);
  return answer[0] == 'y' || answer[0] == 'Y';
}

void xCloseLog(xLogFile &log, const char *error) {
  if (!log.active) return;
  // The log leaves the output path before it is closed: the error message
  // goes through xPrint, which must not reach the closed file.
  xPlatformFile *file = log.file;
  log.file = nullptr;
  log.active = false;
  if (file && !xPlatformFileClose(file)) xPrint(error);
}

void xCloseLogs() {
  xCloseSignalLogs();
  xCloseLog(gInteraction, "Error closing Interaction Logfile\n");
  xCloseLog(gCommandLog, "Error closing Command Logfile\n");
}

void xStartReplyCapture(std::int32_t requester, std::size_t wholeLimit) {
  gReply.active = true;
  gReply.full = false;
  setLimit(wholeLimit);
  gReply.requester = requester;
  gReply.text = "0 ";
}

bool xReplyCaptureActive() { return gReply.active; }

std::string xStopReplyCapture() {
  gReply.active = false;
  std::string text = std::move(gReply.text);
  gReply.text.clear();
  return text;
}

std::int32_t xReplyRequester() { return gReply.requester; }

std::size_t xReplyWholeLimit() { return gReply.wholeLimit; }

void xResumeReplyCapture(std::int32_t requester, const std::string &text, std::size_t wholeLimit) {
  gReply.active = true;
  gReply.requester = requester;
  gReply.text = text;
  setLimit(wholeLimit);
  gReply.full = text.size() >= gReply.limit;
}
