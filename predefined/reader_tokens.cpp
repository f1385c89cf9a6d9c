// The value reader's tokens and messages: the pool of token buffers, the
// words of the lexer's keyword tokens, and the reader's output through the
// monitor's print routine.
#include "predefined/reader_impl.h"

#include <cstdarg>

namespace xreader {

namespace {

// Owns the token buffers that wait for reuse, at most 16. Copying is deleted because two pools
// with the same pointers would delete them twice.
struct SparedTokens {
  Token *items[16] = {};
  std::size_t count = 0;
  SparedTokens() = default;
  SparedTokens(const SparedTokens &) = delete;
  SparedTokens &operator=(const SparedTokens &) = delete;
  ~SparedTokens() {
    while (count > 0) delete items[--count];
  }
} gSparedTokens;

// The words that the lexer turns into keyword tokens, by kind.
const char *keywordWord(std::int32_t kind) {
  switch (kind) {
    case xxSystem: return "system";
    case xxPackage: return "package";
    case xxBlock: return "block";
    case xxProcess: return "process";
    case xxService: return "service";
    case xxProcedure: return "procedure";
    case xxOperator: return "operator";
    case xxSubstructure: return "substructure";
    case xxChannel: return "channel";
    case xxSignalroute: return "signalroute";
    case xxType: return "type";
    case xxNull: return "null";
    case xxEnv: return "env";
    case xxSelf: return "self";
    case xxParent: return "parent";
    case xxOffspring: return "offspring";
    case xxSender: return "sender";
    default: return nullptr;
  }
}

}  // namespace

// Takes back a buffer that newToken handed out: with 15 spared it becomes the 16th, with 16 spared
// it is deleted.
void TokenReturn::operator()(Token *t) const {
  if (gSparedTokens.count < std::size(gSparedTokens.items)) gSparedTokens.items[gSparedTokens.count++] = t;
  else delete t;
}

TokenPtr newToken() {
  Token *t = nullptr;
  if (gSparedTokens.count > 0) {
    t = gSparedTokens.items[--gSparedTokens.count];
    // A reused buffer still carries its last token, so the kind is reset here and the text is cut
    // to empty below.
    t->kind = xxEoF;
  } else {
    t = new Token;
  }
  t->text[0] = '\0';
  return TokenPtr(t);
}

void say(const char *text) { xHooks.print(text); }

void sayf(const char *format, ...) {
  // vsnprintf cuts a longer message to 599 characters and the terminating zero.
  char text[600];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  say(text);
}

// A keyword token gives its own text if it has one, else the word from the table; other kinds
// apart from xxId give null.
const char *wordOf(const Token &t) {
  if (t.kind == xxId) return t.text;
  const char *keyword = keywordWord(t.kind);
  return keyword && t.text[0] ? t.text : keyword;
}

bool isWord(const Token &t, const char *word) {
  // A token without a word matches nothing, and the comparison is case-sensitive.
  const char *w = wordOf(t);
  return w && std::strcmp(w, word) == 0;
}

}  // namespace xreader
