#include "platform/line_editor.h"

#include <sys/stat.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/platform.h"

#ifdef SDLSIM_HAVE_LIBEDIT
#include <histedit.h>
#endif

std::string xHistoryFilePath() {
  const char *data = xPlatformGetEnv("XDG_DATA_HOME");
  if (data && data[0] == '/') return std::string(data) + "/sdlsim/history";
  const char *home = xPlatformGetEnv("HOME");
  if (home && home[0]) return std::string(home) + "/.local/share/sdlsim/history";
  return std::string();
}

#ifdef SDLSIM_HAVE_LIBEDIT

namespace {

struct Editor {
  EditLine *el = nullptr;
  History *history = nullptr;
  HistEvent event{};
  xConsoleWaiter wait = nullptr;
  xCompleter complete = nullptr;
  std::string prompt;        // the prompt of the line being read
  std::string historyPath;   // "" when the history is not kept
  bool cancelled = false;    // Ctrl-C emptied the line
  bool terminate = false;    // SIGTERM or SIGHUP while reading
  bool leaving = false;      // the line is being left (the wait said so)
  bool left = false;         // the last read left its line
  std::string kept;          // the text of a line left, typed on at the next read
  std::mbstate_t shift{};    // decoding of multibyte input
  int sequence = 0;          // 1 after Escape, 2 in an Escape [ or Escape O sequence
} gEditor;

bool gOpened = false;

const char *promptText(EditLine *) { return gEditor.prompt.c_str(); }

// Creates the directories of the history file that are missing.
void makeParents(const std::string &path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0700);
}

// The editor draws the whole line again for a character typed amid it: a
// paste into a long line costs the square of its length, and a Ctrl-C
// behind the paste reaches the program only when the paste before it is
// read.  So a line holds at most xEditedLineLimit characters; printable
// characters beyond are dropped unread by the editor (not those of a key's
// Escape sequence, which are keys, not text).  The limit is one more than
// the monitor reads of a line, so that it says the line is too long.
bool tooLong(EditLine *el, wchar_t c) {
  const int state = gEditor.sequence;
  if (state == 0) gEditor.sequence = c == L'\033' ? 1 : 0;
  else if (state == 1) gEditor.sequence = c == L'[' || c == L'O' ? 2 : 0;
  else if (c >= 0x40 && c <= 0x7e) gEditor.sequence = 0;
  if (state != 0 || c < 0x20 || c == 0x7f) return false;
  const LineInfoW *info = el_wline(el);
  return info->lastchar - info->buffer >= static_cast<std::ptrdiff_t>(xEditedLineLimit);
}

// Reads one character for the editor through the monitor's wait for the
// console, so tool messages are served while a line is typed.  A Ctrl-C
// arrives as the character bound to cancelLine; a SIGTERM or SIGHUP ends
// the line as an end of input.  When the wait says the line must be left,
// its text is kept and a newline ends it (as Return would, so the display
// moves below the line); further reads give newlines until the editor
// returns (a newline only ends a search or a key sequence first).
int readCharacter(EditLine *el, wchar_t *out) {
  for (;;) {
    if (gEditor.leaving) {
      const LineInfo *info = el_line(el);
      gEditor.kept.assign(info->buffer, static_cast<std::size_t>(info->lastchar - info->buffer));
      *out = L'\n';
      return 1;
    }
    if (xPlatformTakeResize()) el_resize(el);
    if (xPlatformTerminateRequested()) {
      gEditor.terminate = true;
      return 0;
    }
    if (xPlatformTakeInterrupt()) {
      // The rest of a paste is dropped with the line, as a terminal drops
      // what it holds at Ctrl-C.
      xPlatformConsoleDiscardInput();
      gEditor.shift = std::mbstate_t{};
      gEditor.sequence = 0;
      *out = L'\003';
      return 1;
    }
    if (!xPlatformConsoleHasInput()) {
      if (!gEditor.wait()) gEditor.leaving = true;
      continue;
    }
    const int c = xPlatformConsoleGetChar();
    if (c == xConsoleSignal) continue;
    if (c < 0) return 0;
    const char byte = static_cast<char>(c);
    wchar_t wide = 0;
    const std::size_t n = std::mbrtowc(&wide, &byte, 1, &gEditor.shift);
    if (n == static_cast<std::size_t>(-2)) continue;  // more bytes of the character follow
    if (n == static_cast<std::size_t>(-1)) {
      gEditor.shift = std::mbstate_t{};
      wide = static_cast<unsigned char>(byte);
    }
    if (tooLong(el, wide)) continue;
    *out = wide;
    return 1;
  }
}

// Ctrl-C: the line typed so far is dropped and the prompt starts again on
// a new line, as in a shell.  The editor counts characters, not bytes: the
// line is measured as it holds it.
unsigned char cancelLine(EditLine *el, int) {
  const LineInfoW *info = el_wline(el);
  el_cursor(el, static_cast<int>(info->lastchar - info->cursor));
  el_wdeletestr(el, static_cast<int>(info->lastchar - info->buffer));
  std::fputs("^C\n", stdout);
  std::fflush(stdout);
  return CC_REDISPLAY;
}

// Shows the names of a listing in columns below the line.
void showListing(const std::vector<std::string> &names) {
  int columns = 80;
  if (const char *c = xPlatformGetEnv("COLUMNS")) columns = std::atoi(c) > 0 ? std::atoi(c) : 80;
  std::size_t width = 1;
  for (const std::string &name : names) width = name.size() + 2 > width ? name.size() + 2 : width;
  std::size_t perLine = static_cast<std::size_t>(columns) / width;
  if (perLine == 0) perLine = 1;
  std::fputc('\n', stdout);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool last = (i + 1) % perLine == 0 || i + 1 == names.size();
    if (last) std::fprintf(stdout, "%s\n", names[i].c_str());
    else std::fprintf(stdout, "%-*s", static_cast<int>(width), names[i].c_str());
  }
  std::fflush(stdout);
}

// The number of characters of a text as the editor gives it (its bytes
// when it is no valid multibyte text).
int characters(const std::string &text) {
  const std::size_t n = std::mbstowcs(nullptr, text.c_str(), 0);
  return static_cast<int>(n == static_cast<std::size_t>(-1) ? text.size() : n);
}

// TAB: asks the completer about the text before the cursor.
unsigned char completeWord(EditLine *el, int) {
  const LineInfo *info = el_line(el);
  const std::string before(info->buffer, static_cast<std::size_t>(info->cursor - info->buffer));
  const xCompletion result = gEditor.complete ? gEditor.complete(before) : xCompletion{};
  unsigned char status = CC_REFRESH;
  if (result.replace && result.wordStart <= before.size()) {
    el_deletestr(el, characters(before.substr(result.wordStart)));
    if (!result.replacement.empty()) el_insertstr(el, result.replacement.c_str());
  }
  if (!result.listing.empty()) {
    showListing(result.listing);
    status = CC_REDISPLAY;
  }
  if (!result.replace && result.listing.empty()) status = CC_REFRESH_BEEP;
  return status;
}

// Keeps only the lines of the history that are not too long (a file
// written before the bound was kept may hold longer ones), oldest first.
void dropLongHistoryLines() {
  std::vector<std::string> kept;
  bool dropped = false;
  for (int more = history(gEditor.history, &gEditor.event, H_LAST); more >= 0;
       more = history(gEditor.history, &gEditor.event, H_PREV)) {
    if (std::strlen(gEditor.event.str) > xHistoryLineLimit) dropped = true;
    else kept.emplace_back(gEditor.event.str);
  }
  if (!dropped) return;
  history(gEditor.history, &gEditor.event, H_CLEAR);
  for (const std::string &line : kept) history(gEditor.history, &gEditor.event, H_ENTER, line.c_str());
}

void saveHistory() {
  if (gEditor.historyPath.empty()) return;
  makeParents(gEditor.historyPath);
  history(gEditor.history, &gEditor.event, H_SAVE, gEditor.historyPath.c_str());
}

}  // namespace

bool xLineEditorActive() { return xPlatformConsoleIsTerminal(); }

void xLineEditorOpen(xConsoleWaiter wait, xCompleter complete) {
  if (gOpened || !xLineEditorActive()) return;
  gOpened = true;
  // Multibyte characters are decoded as the user's terminal sends them.
  std::setlocale(LC_CTYPE, "");
  gEditor.wait = wait;
  gEditor.complete = complete;
  gEditor.history = history_init();
  history(gEditor.history, &gEditor.event, H_SETSIZE, xHistoryLimit);
  history(gEditor.history, &gEditor.event, H_SETUNIQUE, 1);
  gEditor.historyPath = xHistoryFilePath();
  if (!gEditor.historyPath.empty()) history(gEditor.history, &gEditor.event, H_LOAD, gEditor.historyPath.c_str());
  dropLongHistoryLines();

  gEditor.el = el_init("sdlsim", stdin, stdout, stderr);
  el_set(gEditor.el, EL_EDITOR, "emacs");
  el_set(gEditor.el, EL_PROMPT, promptText);
  el_set(gEditor.el, EL_HIST, history, gEditor.history);
  el_set(gEditor.el, EL_GETCFN, readCharacter);
  el_set(gEditor.el, EL_ADDFN, "sdlsim-complete", "Complete the word before the cursor", completeWord);
  el_set(gEditor.el, EL_ADDFN, "sdlsim-cancel", "Drop the line being typed", cancelLine);
  el_set(gEditor.el, EL_BIND, "^I", "sdlsim-complete", nullptr);
  el_set(gEditor.el, EL_BIND, "^C", "sdlsim-cancel", nullptr);
  // Characters U+0080 to U+00FF are letters to insert (as a terminal sends
  // them in UTF-8, or bytes that are no UTF-8), not Meta keys: otherwise
  // typing or pasting them edits, searches or opens the editor's own
  // command line.  Alt keys arrive as Escape sequences, bound as before.
  for (wchar_t c = 0x80; c <= 0xff; ++c) {
    const wchar_t key[2] = {c, L'\0'};
    el_wset(gEditor.el, EL_BIND, key, L"ed-insert", nullptr);
  }
  // The editor's own command line (Esc x) runs its settings commands
  // (terminal modes among them) from any pasted text.
  el_set(gEditor.el, EL_BIND, "\\ex", "ed-unassigned", nullptr);
  el_set(gEditor.el, EL_BIND, "\\eX", "ed-unassigned", nullptr);
  // Ctrl-R recalls the last earlier line holding the text before the
  // cursor.  The editor's incremental search costs the square of the line's
  // length at every key: a pasted line of 20,000 characters keeps it busy
  // for minutes, deaf to Ctrl-C.
  el_set(gEditor.el, EL_BIND, "^R", "ed-search-prev-history", nullptr);
  // The user's own key bindings (~/.editrc) come last.
  el_source(gEditor.el, nullptr);
}

xEditedLine xLineEditorRead(std::string &line) {
  line.clear();
  // A line left earlier is taken up again, after the same prompt unless
  // another one was written meanwhile; its text is typed in again.
  std::string prompt = xPlatformTakeHeldPrompt();
  if (!prompt.empty() || !gEditor.left) gEditor.prompt = std::move(prompt);
  gEditor.left = false;
  if (!gEditor.kept.empty()) el_push(gEditor.el, gEditor.kept.c_str());
  gEditor.kept.clear();
  xPlatformFlush();
  gEditor.terminate = false;
  gEditor.leaving = false;
  int count = 0;
  const char *text = el_gets(gEditor.el, &count);
  if (gEditor.leaving) {
    gEditor.leaving = false;
    gEditor.left = true;
    return xEditedLine::Left;
  }
  if (gEditor.terminate) {
    std::fputc('\n', stdout);
    return xEditedLine::Terminate;
  }
  if (!text || count <= 0) {
    std::fputc('\n', stdout);
    return xEditedLine::EndOfInput;
  }
  line.assign(text, static_cast<std::size_t>(count));
  if (!line.empty() && line.back() == '\n') line.pop_back();
  bool blank = true;
  for (char c : line)
    if (c != ' ' && c != '\t') blank = false;
  if (!blank && line.size() <= xHistoryLineLimit) {
    history(gEditor.history, &gEditor.event, H_ENTER, line.c_str());
    saveHistory();
  }
  return xEditedLine::Line;
}

void xLineEditorClose() {
  if (!gOpened) return;
  gOpened = false;
  el_end(gEditor.el);
  history_end(gEditor.history);
  gEditor.el = nullptr;
  gEditor.history = nullptr;
}

#else  // built without the line-editing library: the console is read raw

bool xLineEditorActive() { return false; }
void xLineEditorOpen(xConsoleWaiter, xCompleter) {}
xEditedLine xLineEditorRead(std::string &line) {
  line.clear();
  return xEditedLine::EndOfInput;
}
void xLineEditorClose() {}

#endif
