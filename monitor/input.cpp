#include "monitor/input.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "kernel/hooks.h"
#include "monitor/completion.h"
#include "monitor/console.h"
#include "monitor/tool_port.h"
#include "platform/line_editor.h"
#include "platform/platform.h"

namespace {

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

char gLine[xLineSize + 2] = "";
std::size_t gCursor = 0;
std::size_t gTokenStart = 0;

// Where in the text the unterminated string begins that was reported last
// ("Missing end of string"), or kNoPlace.  Prompts give tokens back and
// read them again, often several times; the string is reported once, the
// first time it is read.  A new line (or internal string) forgets it.
constexpr std::size_t kNoPlace = static_cast<std::size_t>(-1);
std::size_t gLineUnterminatedAt = kNoPlace;

struct IncludeFrame {
  xPlatformFile *file;
  std::string parameters[xMaxIncludeParameters + 1];  // slots 1..99
  IncludeFrame *enclosing;
  std::string name;          // as the file was opened, for messages
  std::int32_t line = 0;     // the number of the line read last
  bool inLongLine = false;   // the line read last goes on in the next piece
};
IncludeFrame *gInclude = nullptr;  // innermost first
std::int32_t gIncludeDepth = 0;

std::string gPending;
bool gPendingFlag = false;

// Internal strings being parsed, innermost last; each keeps the line state
// that it replaced.
struct Internal {
  std::string text;
  std::size_t cursor;
  std::size_t tokenStart;
  std::string savedLine;
  std::size_t savedCursor;
  std::size_t savedTokenStart;
  std::size_t unterminatedAt = kNoPlace;
};
std::vector<Internal> gInternal;

// The characters the lexer reads from: the line buffer or an internal string.
// Counts the changes of the text the lexer reads (a new line, an internal
// string begun or ended), so that a token remembered by the lexer is only
// given again for the same text.
std::uint64_t gSourceGeneration = 0;

// What the lexer reads now, kept at hand: it changes only when an internal
// string begins or ends.
struct Reading {
  const char *text;
  std::size_t *cursor;
  std::size_t *tokenStart;
  std::size_t *unterminatedAt;
};
Reading gReading{gLine, &gCursor, &gTokenStart, &gLineUnterminatedAt};

// Points gReading at the innermost internal string, or at the line.
void followInternal() {
  if (gInternal.empty()) {
    gReading = {gLine, &gCursor, &gTokenStart, &gLineUnterminatedAt};
  } else {
    Internal &innermost = gInternal.back();
    gReading = {innermost.text.c_str(), &innermost.cursor, &innermost.tokenStart, &innermost.unterminatedAt};
  }
}

const char *source() { return gReading.text; }
std::size_t &cursor() { return *gReading.cursor; }
std::size_t &tokenStart() { return *gReading.tokenStart; }
std::size_t &unterminatedAt() { return *gReading.unterminatedAt; }

void popInclude() {
  IncludeFrame *frame = gInclude;
  if (!frame) return;
  if (frame->file) xPlatformFileClose(frame->file);
  gInclude = frame->enclosing;
  --gIncludeDepth;
  delete frame;
}

bool blankLine(const char *text) {
  for (const char *c = text; *c; ++c)
    if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r') return false;
  return true;
}

// Replaces $n and $nn by the parameters of the innermost include frame;
// everything else stays as it is.  The result stays below 9,999 characters.
std::string substitute(const std::string &line) {
  if (line.find('$') == std::string::npos || !gInclude) return line;
  std::string out;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == '$' && i + 1 < line.size() && line[i + 1] >= '1' && line[i + 1] <= '9') {
      std::size_t digits = 1;
      if (i + 2 < line.size() && digit(line[i + 2])) digits = 2;
      const std::size_t after = i + 1 + digits;
      const bool ended = after >= line.size() || !digit(line[after]);
      if (ended) {
        const int slot = digits == 1 ? line[i + 1] - '0' : (line[i + 1] - '0') * 10 + (line[i + 2] - '0');
        const std::string &value = gInclude->parameters[slot];
        if (!value.empty()) {
          out += value;
          i = after;
          continue;
        }
      }
    }
    out += line[i++];
  }
  if (out.size() > static_cast<std::size_t>(xLineSize - 1)) out.resize(xLineSize - 1);
  return out;
}

// The report of a long include-file line, given after the echo of its
// first piece.
std::string gLongLineReport;

// Counts the line (or piece of a line) just read from the innermost include
// file; `whole` is false when the line goes on in the next piece.  A line
// longer than a command line is reported once, at its first piece, with the
// file and its number; its pieces are then read as lines of their own.
void countIncludeLine(bool whole) {
  IncludeFrame &frame = *gInclude;
  if (!frame.inLongLine) {
    ++frame.line;
    if (!whole)
      gLongLineReport = "Include file " + (frame.name.empty() ? std::string("-") : frame.name) + ", line " +
                        std::to_string(frame.line) + ": longer than " + std::to_string(xLineSize - 1) +
                        " characters, read in pieces\n";
  }
  frame.inLongLine = !whole;
}

// Reads one line of an include file (at most 9,999 characters; a longer one
// continues as the next line).  False at end of file with nothing read.
bool readIncludeLine(std::string &line, bool &ended) {
  // Collected in a local buffer and stored in the line once.
  char text[xLineSize];
  std::size_t n = 0;
  ended = false;
  bool got = true;
  if (xPlatformFiles.getLine) {
    int end = 0;
    n = xPlatformFiles.getLine(gInclude->file, text, xLineSize - 1, &end);
    if (end < 0) {
      ended = true;
      got = n > 0;
    } else if (end == '\n' && n > 0 && text[n - 1] == '\r') {
      --n;
    }
    for (char *c = text; (c = static_cast<char *>(std::memchr(c, 0, static_cast<std::size_t>(text + n - c))));)
      *c = ' ';
    line.assign(text, n);
    if (got) countIncludeLine(end != 0);
    return got;
  }
  bool whole = true;
  for (;;) {
    int c = xPlatformFileGetChar(gInclude->file);
    if (c < 0) {
      ended = true;
      got = n > 0;
      break;
    }
    if (c == '\n') {
      if (n > 0 && text[n - 1] == '\r') --n;
      break;
    }
    text[n++] = c == 0 ? ' ' : static_cast<char>(c);
    if (n >= static_cast<std::size_t>(xLineSize - 1)) {
      // A newline or the end right after a full piece still ends the line.
      const int next = xPlatformFileGetChar(gInclude->file);
      if (next >= 0 && next != '\n') xPlatformFileUngetChar(gInclude->file, next);
      whole = next < 0 || next == '\n';
      break;
    }
  }
  line.assign(text, n);
  if (got) countIncludeLine(whole);
  return got;
}

// Reads one console line: NUL bytes become blanks; a line longer than 9,999
// characters is cut there and the rest of it is ignored, with a warning.
// False at end of input with nothing read.  An edited line that is left
// unfinished for a command from a tool (or a lost link) gives no line: the
// line is empty and `left` is set.
bool readConsoleLine(std::string &line, bool &left) {
  line.clear();
  left = false;
  bool tooLong = false;
  if (xLineEditorActive()) {
    xLineEditorOpen(xWaitForConsole, xCompleteLine);
    const xEditedLine got = xLineEditorRead(line);
    if (got == xEditedLine::Terminate) xExitProgram();
    if (got == xEditedLine::EndOfInput) return false;
    if (got == xEditedLine::Left) {
      left = true;
      return true;
    }
    for (char &c : line)
      if (c == '\0') c = ' ';
    if (line.size() >= static_cast<std::size_t>(xLineSize)) {
      line.resize(xLineSize - 1);
      xPrint("Input line too long; only its first 9999 characters are used\n");
    }
    return true;
  }
  for (;;) {
    int c = xPlatformConsoleGetChar();
    // A signal while the console is read as from a pipe (no run, no line
    // being edited) ends the program through its normal exit.
    if (c == xConsoleSignal) xExitProgram();
    if (c < 0) {
      if (tooLong) xPrint("Input line too long; only its first 9999 characters are used\n");
      return !line.empty() || tooLong;
    }
    if (c == '\n') break;
    if (line.size() < static_cast<std::size_t>(xLineSize - 1)) line += c == 0 ? ' ' : static_cast<char>(c);
    else tooLong = true;
  }
  if (tooLong) xPrint("Input line too long; only its first 9999 characters are used\n");
  return true;
}

// The input that a command reads, kept while a capture runs: the rest of
// the line the capture began in, each line read since, and the line read
// last up to the cursor when it ends.
bool gCapturing = false;
std::string gCaptured;
std::size_t gCaptureFrom = 0;

void captureLineEnd() {
  if (!gCapturing) return;
  const std::size_t length = std::strlen(gLine);
  if (gCaptureFrom < length) gCaptured.append(gLine + gCaptureFrom, length - gCaptureFrom);
  gCaptureFrom = 0;
}

void setLine(const std::string &text) {
  captureLineEnd();
  std::size_t n = text.size();
  if (n > static_cast<std::size_t>(xLineSize)) n = xLineSize;
  std::memcpy(gLine, text.data(), n);
  gLine[n] = '\0';
  gCursor = 0;
  gTokenStart = 0;
  gLineUnterminatedAt = kNoPlace;
  ++gSourceGeneration;
}

constexpr bool isKeywordChar(unsigned char c) {
  switch (c) {
    case ' ': case '\t': case '\n': case '\0': case '+': case '!': case '/': case '>': case '*':
    case '(': case ')': case '"': case ',': case ';': case '<': case '=': case '{': case '}':
    case '[': case ']': case ':': case '?':
      return false;
    default:
      return true;
  }
}

struct Keyword {
  const char *word;
  std::int32_t kind;
};
constexpr Keyword kKeywords[] = {
    {"system", xxSystem},       {"package", xxPackage},   {"block", xxBlock},
    {"process", xxProcess},     {"service", xxService},   {"procedure", xxProcedure},
    {"operator", xxOperator},   {"substructure", xxSubstructure}, {"channel", xxChannel},
    {"signalroute", xxSignalroute}, {"type", xxType},     {"null", xxNull},
    {"env", xxEnv},             {"self", xxSelf},         {"parent", xxParent},
    {"offspring", xxOffspring}, {"sender", xxSender},
};

struct Operator {
  const char *text;
  std::int32_t kind;
};
// Longest first.
constexpr Operator kOperators[] = {
    {"(.", xxLParDot}, {".)", xxRParDot}, {"(:", xxLParColon}, {":)", xxRParColon},
    {"<<", xx2LessThan}, {">>", xx2GreaterThan}, {"<=", xxLessEqual}, {">=", xxGreaterEqual},
    {"/=", xxNotEqual}, {"??", xx2QuestionMark}, {"->", xxArrow}, {"*>", xxStarArrow},
    {"/", xxSlash}, {":", xxColon}, {"-", xxMinus}, {"+", xxPlus}, {"*", xxStar}, {",", xxComma},
    {";", xxSemicolon}, {"^", xxArrowHead}, {"(", xxLPar}, {")", xxRPar}, {".", xxDot},
    {"[", xxLBracket}, {"]", xxRBracket}, {"{", xxLCurlyBracket}, {"}", xxRCurlyBracket},
    {"@", xxAt}, {"<", xxLessThan}, {">", xxGreaterThan}, {"=", xxEqual}, {"?", xxQuestionMark},
    {"!", xxExclMark},
};

}  // namespace

// ---------------------------------------------------------------------------
// Name matching
// ---------------------------------------------------------------------------

xNameMatchResult xNameMatch(const char *typed, const char *name) {
  // Most texts are typed as the name is written: the characters that are
  // the same in both are passed over first, with nothing skipped.
  std::size_t t = 0;
  while (typed[t] && typed[t] != ' ' && typed[t] == name[t]) ++t;
  std::size_t n = t;
  bool skipped = false;
  auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; };
  while (typed[t] && typed[t] != ' ') {
    const unsigned char c = static_cast<unsigned char>(typed[t]);
    if (c == '-' || c == '_') {
      std::size_t s = n;
      while (name[s] && name[s] != '-' && name[s] != '_') ++s;
      if (!name[s]) return xNoMatch;
      if (s != n) skipped = true;
      n = s + 1;
      ++t;
      continue;
    }
    if (!name[n]) return xNoMatch;
    if (lower(c) != lower(static_cast<unsigned char>(name[n]))) return xNoMatch;
    ++t;
    ++n;
  }
  return (!skipped && (!name[n] || name[n] == ' ')) ? xExactMatch : xAbbreviationMatch;
}

// ---------------------------------------------------------------------------
// Lines
// ---------------------------------------------------------------------------

void xResetInput() {
  while (gInclude) popInclude();
  gInternal.clear();
  followInternal();
  gLine[0] = '\0';
  gCursor = gTokenStart = 0;
  gLineUnterminatedAt = kNoPlace;
  ++gSourceGeneration;
  gPending.clear();
  gPendingFlag = false;
}

void xClearLine() {
  captureLineEnd();
  gLine[0] = '\0';
  gCursor = gTokenStart = 0;
  gLineUnterminatedAt = kNoPlace;
  ++gSourceGeneration;
}

std::int32_t xIncludeDepth() { return gIncludeDepth; }

void xPushInclude(xPlatformFile *file, const char *name) {
  gInclude = new IncludeFrame{file, {}, gInclude, name ? name : "", 0, false};
  ++gIncludeDepth;
}

std::int32_t xIncludeLineNumber() { return gInclude ? gInclude->line : 0; }

void xSetIncludeParameter(std::int32_t slot, const char *text) {
  if (gInclude && slot >= 1 && slot <= xMaxIncludeParameters) gInclude->parameters[slot] = text;
}

void xCloseAllIncludes() {
  while (gInclude) popInclude();
}

bool xCommandPending() { return gPendingFlag; }
const char *xPendingCommandText() { return gPending.c_str(); }
void xHoldCommandPiece(const char *text) {
  gPending = text ? text : "";
  gPendingFlag = false;
}
void xSetPendingCommand(const char *text) {
  gPending = text ? text : "";
  gPendingFlag = text != nullptr;
}

bool xWaitConsoleOrLink() {
  // Messages behind a pending command wait until it has been read.
  const bool serveLink = !gPendingFlag;
  if (serveLink && xMonTools.messageWaiting()) {
    xHooks.pollTools();
    return false;
  }
  const bool console = !xMonTools.uiAttached();
  const int link = serveLink ? xMonTools.descriptor() : -1;
  // The channel went while a request waited: the poll says so now rather
  // than at the next run.
  if (serveLink && xMonTools.connected() && link < 0) {
    xHooks.pollTools();
    return false;
  }
  if (!console && link < 0) return false;
  const unsigned ready = xPlatformWaitInput(console, link, -1);
  if (ready & xInputConsole) return true;
  if (ready & xInputOther) {
    xHooks.pollTools();
    return false;
  }
  return true;  // a signal was noted
}

bool xWaitForConsole() {
  for (;;) {
    const bool wasConnected = xMonTools.connected();
    if (xWaitConsoleOrLink()) return true;
    // A command from a tool runs now, and the news of a lost link is shown
    // now: the line being edited is left and typed on afterwards.
    if (gPendingFlag || (wasConnected && !xMonTools.connected())) return false;
  }
}

void xWaitForInput() {
  xFlushOutput();
  if (xMonTools.uiAttached()) xMonTools.waitForUiCommand();
  // While a line is edited, the editor waits (serving the link through
  // xWaitForConsole); a command from a tool then runs before the line.
  if (xLineEditorActive()) return;
  // The console first, as a key press ends the wait before the link is
  // looked at.
  while (!gPendingFlag && xMonTools.connected() && !xMonTools.uiAttached()) {
    if (!xWaitConsoleOrLink()) continue;
    // A signal that ends the wait ends the program, as one during the
    // read of the console would.
    if (!xPlatformConsoleHasInput()) xExitProgram();
    return;
  }
}

void xReadLine() {
  // Kept from line to line: reading one needs then no allocation.
  static std::string line;
  line.clear();
  bool fromInclude = false;
  bool popped = false;
  for (;;) {
    if (gInclude && xPlatformTerminateRequested()) xExitProgram();
    // Ctrl-C stops include files that run on and on (one that includes
    // itself as its last line): they are closed and the console is read.
    // The line read instead is empty: the command loop then prompts.
    if (gInclude && xPlatformTakeInterrupt()) {
      xCloseAllIncludes();
      xPrint("\nInclude files closed by interrupt\n");
      setLine("\n");
      return;
    }
    if (gInclude) {
      bool ended = false;
      const bool got = readIncludeLine(line, ended);
      if (ended) {
        popInclude();
        popped = true;
        if (!got) continue;  // nothing on the last line: go on at the enclosing level
      }
      if (line.find('$') != std::string::npos) line = substitute(line);
      line += '\n';
      fromInclude = true;
    } else {
      if (!gPendingFlag) xWaitForInput();
      bool left = false;
      if (!gPendingFlag) {
        xFlushOutput();
        if (!readConsoleLine(line, left)) {
          xPrint("End-Of-File found, terminating ...\n\n");
          xExitProgram();
        }
      }
      if (gPendingFlag) {
        line = gPending;
        gPending.clear();
        gPendingFlag = false;
        if (line.empty() || line.back() != '\n') line += "\n";
        break;
      }
      if (left) continue;  // the line left for the link's news is typed on
      line += "\n";
    }
    break;
  }
  if (line.size() > static_cast<std::size_t>(xLineSize)) {
    line.resize(xLineSize - 1);
    line += "\n";
  }
  if (fromInclude) xPrint(line.c_str());
  else xLogInteraction(line.c_str());
  if (!gLongLineReport.empty()) {
    xPrint(gLongLineReport.c_str());
    gLongLineReport.clear();
  }
  xLogCommand(line.c_str());

  if (gInclude) {
    int c = xPlatformFileGetChar(gInclude->file);
    if (c < 0) {
      popInclude();
      popped = true;
    } else {
      xPlatformFileUngetChar(gInclude->file, c);
    }
  }
  if (popped && blankLine(line.c_str())) line = "-\n";
  setLine(line);
}

// ---------------------------------------------------------------------------
// Internal strings
// ---------------------------------------------------------------------------

void xBeginInternalString(const char *text) {
  gInternal.push_back(Internal{text ? text : "", 0, 0, {}, 0, 0});
  followInternal();
  ++gSourceGeneration;
}

void xEndInternalString() {
  if (!gInternal.empty()) gInternal.pop_back();
  followInternal();
  ++gSourceGeneration;
}

bool xParsingInternalString() { return !gInternal.empty(); }

// ---------------------------------------------------------------------------
// Lexer
// ---------------------------------------------------------------------------

bool xAtEndOfLine() {
  const char *s = source();
  std::size_t at = cursor();
  while (s[at] == ' ' || s[at] == '\t' || s[at] == '\r') ++at;
  return s[at] == '\0' || s[at] == '\n';
}

void xSkipLine() {
  std::size_t &at = cursor();
  const char *s = source();
  while (s[at] && s[at] != '\n') ++at;
  if (s[at] == '\n') ++at;
}

void xSkipToNextCommand() {
  std::size_t &at = cursor();
  const char *s = source();
  while (s[at] && s[at] != ';') ++at;
  if (s[at] == ';') ++at;
}

std::string xRestOfCommand() {
  const char *s = source();
  std::size_t at = cursor();
  std::string text;
  while (s[at] && s[at] != ';' && s[at] != '\n') text += s[at++];
  return text;
}

namespace {

// The last token read.  Prompts often read a token, give it back and read it
// again (a value after an optional comma is read three times); it is then
// taken from here instead of being scanned again.  A token's text is always
// the characters of the line from its start (operators but "@" have none),
// so only its place and length are kept.
struct LastToken {
  std::uint64_t generation = 0;  // 0: none
  std::size_t start = 0;
  std::size_t end = 0;
  std::int32_t kind = xxEoF;
  std::size_t length = 0;
} gLastToken;

// Length of the text of the token scanned last.
std::size_t gScanLength = 0;

// Kept out of line: a token given again then costs only a copy.
[[gnu::noinline]] std::int32_t scanToken(char *buffer);

}  // namespace

std::int32_t xGetToken(char *buffer) {
  LastToken &last = gLastToken;
  if (last.generation == gSourceGeneration + 1 && cursor() == last.start) {
    std::memcpy(buffer, source() + last.start, last.length);
    buffer[last.length] = '\0';
    tokenStart() = last.start;
    cursor() = last.end;
    return last.kind;
  }
  const std::int32_t kind = scanToken(buffer);
  if (kind == xxErrorToken || kind == xxEoF) {
    last.generation = 0;
  } else {
    last.generation = gSourceGeneration + 1;
    last.start = tokenStart();
    last.end = cursor();
    last.kind = kind;
    last.length = gScanLength;
    assert(buffer[last.length] == '\0' && std::memcmp(buffer, source() + last.start, last.length) == 0);
  }
  return kind;
}

namespace {

// The place after the comment that starts at `at`: after its closing pair
// of characters, or at the end of the line when it is not closed there.
std::size_t afterComment(const char *text, std::size_t at, const char (&close)[3]) {
  at += 2;
  while (text[at] && text[at] != '\n' && !(text[at] == close[0] && text[at + 1] == close[1])) ++at;
  if (text[at] == close[0]) at += 2;
  return at;
}

// Moves past blanks and comments to the start of the next token, reading
// a new line at the end of the text, and gives that start (the text and
// the place in it).  The position is moved on a local copy, stored back
// only where a comment ends or a line is read.  False at the end of an
// internal string: the token is then the end of input.
bool skipToToken(const char **textOut, std::size_t *atOut) {
  for (;;) {
    const char *text = source();
    std::size_t at = cursor();
    while (text[at] == ' ' || text[at] == '\t' || text[at] == '\r') ++at;
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == 0) {
      cursor() = at;
      if (xParsingInternalString()) {
        tokenStart() = at;
        return false;
      }
      xReadLine();
      continue;
    }
    const char second = text[at + 1];
    if (c == '-' && second == '-') {
      cursor() = afterComment(text, at, "--");
      continue;
    }
    if (c == '/' && second == '*') {
      cursor() = afterComment(text, at, "*/");
      continue;
    }
    *textOut = text;
    *atOut = at;
    return true;
  }
}

unsigned char charAt(const char *text, std::size_t i) { return static_cast<unsigned char>(text[i]); }

// A string in quotes starting at `at`, its quotes kept.  A quote is kept
// in the string when it is doubled, or when two capitals (or a capital and
// '_') follow it: the next quote then belongs to the string too.
std::int32_t scanString(const char *text, std::size_t at, char *buffer) {
  const std::size_t start = at;
  const unsigned char quote = charAt(text, at);
  // The characters that end a run: the quote, the end of the line and of
  // the text; one table per quote.
  using Ends = std::array<bool, 256>;
  static constexpr auto endsFor = [](unsigned char q) {
    Ends e{};
    e[q] = e['\n'] = e[0] = true;
    return e;
  };
  static constexpr Ends singleEnds = endsFor('\''), doubleEnds = endsFor('"');
  const Ends &ends = quote == '\'' ? singleEnds : doubleEnds;
  std::size_t n = 0;
  buffer[n++] = static_cast<char>(quote);
  ++at;
  bool keepNextQuote = false;
  constexpr std::size_t room = static_cast<std::size_t>(xTokenSize - 2);
  for (;;) {
    // The plain characters up to the next quote or the end of the line
    // are taken as one run.
    const std::size_t from = at;
    unsigned char d;
    while (!ends[d = charAt(text, at)]) ++at;
    if (at > from && n < room) {
      const std::size_t k = std::min(at - from, room - n);
      std::memcpy(buffer + n, text + from, k);
      n += k;
    }
    if (d == 0 || d == '\n') {
      buffer[n] = '\0';
      cursor() = at;
      if (unterminatedAt() != start) {
        unterminatedAt() = start;
        xPrint("Missing end of string\n");
      }
      return xxErrorToken;
    }
    ++at;
    if (n < room) buffer[n++] = static_cast<char>(d);
    if (keepNextQuote) {
      keepNextQuote = false;
      continue;
    }
    const unsigned char a = charAt(text, at), b = a ? charAt(text, at + 1) : 0;
    const bool upperA = a >= 'A' && a <= 'Z';
    const bool upperB = (b >= 'A' && b <= 'Z') || b == '_';
    if (a == quote || (upperA && upperB)) {
      keepNextQuote = true;
      continue;
    }
    buffer[n] = '\0';
    cursor() = at;
    gScanLength = n;
    return quote == '\'' ? xxString : xxASN1String;
  }
}

// Per first character, the entries of a table whose text begins with it,
// in table order; -1 ends each list.  A list holds at most Max - 1.
template <std::size_t Max, class Table, class TextOf>
constexpr std::array<std::array<std::int8_t, Max>, 256> indexByFirstChar(const Table &table, TextOf textOf) {
  std::array<std::array<std::int8_t, Max>, 256> by{};
  for (std::array<std::int8_t, Max> &list : by) list.fill(-1);
  for (std::size_t i = 0; i < std::size(table); ++i) {
    std::array<std::int8_t, Max> &list = by[static_cast<unsigned char>(textOf(table[i])[0])];
    std::size_t k = 0;
    while (k + 1 < list.size() && list[k] >= 0) ++k;
    list[k] = static_cast<std::int8_t>(i);
  }
  return by;
}

// The operator starting at `at`, if one does: its kind in `kind`.
// Operators are one or two characters long.
bool scanOperator(const char *text, std::size_t at, char *buffer, std::int32_t *kind) {
  // The operators of each first character, the two-character ones first.
  static constexpr auto operatorsBy = indexByFirstChar<4>(kOperators, [](const Operator &o) { return o.text; });
  const auto &candidates = operatorsBy[charAt(text, at)];
  if (candidates[0] < 0) return false;
  const unsigned char second = charAt(text, at + 1);
  for (const std::int8_t i : candidates) {
    if (i < 0) break;
    const Operator &op = kOperators[i];
    if (op.text[1] && static_cast<unsigned char>(op.text[1]) != second) continue;
    cursor() = at + (op.text[1] ? 2 : 1);
    if (op.kind == xxAt) {
      std::strcpy(buffer, "@");
      gScanLength = 1;
    }
    *kind = op.kind;
    return true;
  }
  return false;
}

// A word starting at `at`: a name, a number or a keyword.  Its characters
// are found first and copied as one run.  '-' and '.' end it before "->"
// and ".)".
std::int32_t scanWord(const char *text, std::size_t at, char *buffer) {
  enum : std::uint8_t { kEnds, kWord, kUnlessArrow, kUnlessParen };
  static constexpr std::array<std::uint8_t, 256> wordChar = [] {
    std::array<std::uint8_t, 256> is{};
    for (std::size_t c = 0; c < is.size(); ++c) is[c] = isKeywordChar(static_cast<unsigned char>(c)) ? kWord : kEnds;
    is['-'] = kUnlessArrow;
    is['.'] = kUnlessParen;
    return is;
  }();
  const std::size_t from = at;
  for (;;) {
    const std::uint8_t is = wordChar[charAt(text, at)];
    if (is == kWord) {
      ++at;
      continue;
    }
    if (is == kEnds || (is == kUnlessArrow && charAt(text, at + 1) == '>') ||
        (is == kUnlessParen && charAt(text, at + 1) == ')'))
      break;
    ++at;
  }
  const std::size_t n = std::min(at - from, static_cast<std::size_t>(xTokenSize - 1));
  std::memcpy(buffer, text + from, n);
  buffer[n] = '\0';
  if (n == 0) {
    cursor() = at + 1;  // a character that starts nothing: never loop on it
    return xxErrorToken;
  }
  cursor() = at;
  // A keyword keeps its text: where a name is wanted it is an ordinary word.
  // A keyword matches only a word of its own first letter (in either case)
  // and length.
  gScanLength = n;
  // The keywords of each first letter.
  static constexpr auto keywordsBy = indexByFirstChar<8>(kKeywords, [](const Keyword &k) { return k.word; });
  static constexpr std::array<std::size_t, std::size(kKeywords)> keywordLengths = [] {
    std::array<std::size_t, std::size(kKeywords)> lengths{};
    for (std::size_t i = 0; i < lengths.size(); ++i) lengths[i] = std::char_traits<char>::length(kKeywords[i].word);
    return lengths;
  }();
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  // The keywords are letters only: a word that is one of them has its
  // second letter too, but for the case.
  for (const std::int8_t i : keywordsBy[static_cast<unsigned char>(lower(buffer[0]))]) {
    if (i < 0) break;
    const Keyword &k = kKeywords[i];
    if (keywordLengths[i] == n && k.word[1] == lower(buffer[1]) && xNameMatch(buffer, k.word) == xExactMatch)
      return k.kind;
  }
  return xxId;
}

std::int32_t scanToken(char *buffer) {
  buffer[0] = '\0';
  gScanLength = 0;
  const char *text = nullptr;
  std::size_t at = 0;
  if (!skipToToken(&text, &at)) return xxEoF;
  tokenStart() = at;
  const unsigned char c = charAt(text, at);
  if (c == '\n') {
    cursor() = at + 1;
    return xxEoln;
  }
  if (c == '\'' || c == '"') return scanString(text, at, buffer);
  std::int32_t kind = xxErrorToken;
  if (scanOperator(text, at, buffer, &kind)) return kind;
  return scanWord(text, at, buffer);
}

}  // namespace

const char *xCursorText() { return source() + cursor(); }

void xAdvanceCursor(std::size_t n) {
  const char *s = source();
  std::size_t &at = cursor();
  while (n-- > 0 && s[at]) ++at;
}

void xTakeToken(std::size_t start, std::size_t n) {
  tokenStart() = cursor() + start;
  cursor() += n;
}

void xSetCommandLine(const char *text) { setLine(text ? text : ""); }

void xBeginInputCapture() {
  gCapturing = true;
  gCaptured.clear();
  gCaptureFrom = gInternal.empty() ? gTokenStart : std::strlen(gLine);
}

std::string_view xEndInputCapture() {
  if (!gCapturing) return {};
  const std::size_t length = std::strlen(gLine);
  const std::size_t end = std::min(gCursor, length);
  if (gCaptureFrom < end) gCaptured.append(gLine + gCaptureFrom, end - gCaptureFrom);
  gCapturing = false;
  return gCaptured;
}

xSavedLine xSaveLine() { return xSavedLine{gLine, gCursor, gTokenStart, gLineUnterminatedAt}; }

void xRestoreLine(const xSavedLine &saved) {
  const std::size_t n = std::min(saved.text.size(), static_cast<std::size_t>(xLineSize));
  std::memcpy(gLine, saved.text.data(), n);
  gLine[n] = '\0';
  gCursor = saved.cursor;
  gTokenStart = saved.tokenStart;
  gLineUnterminatedAt = saved.unterminatedAt;
  ++gSourceGeneration;
}

void xCloseIncludesAbove(std::int32_t depth) {
  while (gInclude && gIncludeDepth > depth) popInclude();
}

void xPeekWord(char *buffer) {
  std::size_t at = cursor();
  const char *s = source();
  while (s[at] == ' ' || s[at] == '\t') ++at;
  std::size_t n = 0;
  while (s[at] && s[at] != ' ' && s[at] != '\t' && s[at] != '\n' && s[at] != '\r' &&
         n < static_cast<std::size_t>(xTokenSize - 1))
    buffer[n++] = s[at++];
  buffer[n] = '\0';
}

void xSkipWord() {
  std::size_t &at = cursor();
  const char *s = source();
  while (s[at] == ' ' || s[at] == '\t') ++at;
  while (s[at] && s[at] != ' ' && s[at] != '\t' && s[at] != '\n' && s[at] != '\r') ++at;
}

bool xSkipToken(std::initializer_list<std::int32_t> kinds) {
  char buffer[xTokenSize];
  const std::int32_t kind = xGetToken(buffer);
  for (const std::int32_t wanted : kinds)
    if (kind == wanted) return true;
  xUngetToken(kind, buffer);
  return false;
}

void xUngetToken(std::int32_t kind, const char *) {
  if (kind == xxEoF && xParsingInternalString()) return;
  cursor() = tokenStart();
}
