/*
 * Cuts the text of a chart into statements as its characters arrive and turns each into a
 * Statement for the statement sink, while problems go to the error sink with their line. Reader is
 * a state machine that buffers one statement, up to the end of its semicolon's line; Parser then
 * reads that buffer through Lexer and takes the tags from the comments Lexer gathered on the way.
 * Both sides use CommentScan, so they agree on where a comment ends. After the last feed, flush
 * must be called, or a statement still in the buffer is neither delivered nor reported.
 */
#include "charts/mpr_reader.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace msc {

namespace detail {

bool CommentScan::step(char c) {
  if (c == '\n') {
    depth = 0;
    quote = 0;
    star = false;
    return false;
  }
  if (quote) {
    if (c == quote) quote = 0;
    return false;
  }
  if (star && c == '/') return true;
  star = c == '*';
  if (c == '(') {
    ++depth;
  } else if (c == ')') {
    if (depth > 0) --depth;
  } else if ((c == '\'' || c == '"') && depth > 0) {
    quote = c;
  }
  return false;
}

}  // namespace detail

namespace {

// At most this many times an unfinished quoted text or comment makes the
// reader go back to the line after the start of its statement (each costs a
// scan of the rest of the input).
constexpr int kMaxResyncs = 16;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// Digits are name characters, so a message number is a Name token too. Bytes from 0x80 up keep
// names in UTF-8 whole.
bool isNameChar(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '.' ||
         u >= 0x80;
}

std::string lower(std::string_view s) {
  std::string r(s);
  for (char &c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// A token of one statement's text.
struct Token {
  enum Type { End, Name, String, Qualifier, Punct, Other } type = End;
  std::string_view text;  // as written
  std::string value;      // String: the text with the quotes undone
  int line = 0;
  std::size_t end = 0;    // position after the token
};

// Tokens of one complete statement.  Comments are skipped and kept for the
// tags they may hold.
class Lexer {
 public:
  // Keeps only a view of the text, and tokens and comments are views into it as well, so the text
  // must outlive them all.
  Lexer(std::string_view text, int line) : text_(text), line_(line) {}

  // The line of a token is the one it starts on, taken after white space and comments are skipped.
  // At the end of the text it returns End, however often it is called.
  Token next() {
    skip();
    Token t;
    t.line = line_;
    if (pos_ >= text_.size()) {
      t.end = pos_;
      return t;
    }
    const std::size_t start = pos_;
    const char c = text_[pos_];
    if (isNameChar(c)) {
      while (pos_ < text_.size() && isNameChar(text_[pos_])) ++pos_;
      t.type = Token::Name;
    } else if (c == '\'' || c == '"') {
      t.type = Token::String;
      ++pos_;
      for (;;) {
        if (pos_ >= text_.size()) {
          t.type = Token::Other;  // an unclosed quote
          break;
        }
        const char d = text_[pos_++];
        if (d == '\n') ++line_;
        if (d == c) {
          // A doubled quote stands for one: 'it''s' gives the value it's. Any other matching quote
          // ends the text.
          if (pos_ < text_.size() && text_[pos_] == c) {
            t.value += c;
            ++pos_;
            continue;
          }
          break;
        }
        t.value += d;
      }
    } else if (c == '<' && text_.substr(pos_, 2) == "<<") {
      // Line ends inside a qualifier must be counted here, since the jump to its ">>" passes them
      // by. Without a ">>", just the "<<" becomes a token, of type Other.
      const std::size_t close = text_.find(">>", pos_ + 2);
      if (close == std::string_view::npos) {
        pos_ += 2;
        t.type = Token::Other;
      } else {
        for (std::size_t i = pos_; i < close; ++i)
          if (text_[i] == '\n') ++line_;
        pos_ = close + 2;
        t.type = Token::Qualifier;
      }
    } else if (c == ':' || c == ';' || c == ',' || c == '(' || c == ')') {
      ++pos_;
      t.type = Token::Punct;
    } else {
      ++pos_;
      t.type = Token::Other;
    }
    t.text = text_.substr(start, pos_ - start);
    t.end = pos_;
    return t;
  }

  // Reads a token and then undoes it. The comments are cut back too, otherwise one in front of the
  // token would be recorded again by the next read.
  Token peek() {
    const std::size_t pos = pos_;
    const int line = line_;
    const std::size_t comments = comments_.size();
    Token t = next();
    pos_ = pos;
    line_ = line;
    comments_.resize(comments);
    return t;
  }

  // After an opening bracket (already read): the text up to the matching
  // closing bracket, quotes respected, comments dropped, each run of white
  // space outside quotes made one blank.  False when the bracket is not
  // closed.
  bool bracketText(std::string *out) {
    // The opening bracket is already read, hence 1. From "a,  (b) )" the result is "a, (b)": the
    // inner pair is kept, the run of blanks shrinks to one and the blank before the closing
    // bracket is dropped.
    int depth = 1;
    char quote = 0;
    bool blank = false;
    out->clear();
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '\n') ++line_;
      if (quote) {
        // A doubled quote needs no case of its own: the first closes the text, the second opens it
        // again at once, and both are copied.
        if (c == quote) quote = 0;
        *out += c;
        continue;
      }
      if (c == '/' && pos_ < text_.size() && text_[pos_] == '*') {
        ++pos_;
        skipComment();
        blank = true;
        continue;
      }
      if (isSpace(c)) {
        blank = true;
        continue;
      }
      // The depth falls at each unquoted ')', but only the one that brings it to 0 ends the text;
      // the others are copied below.
      if (c == ')' && --depth == 0) return true;
      if (c == '(') ++depth;
      if (c == '\'' || c == '"') quote = c;
      // A blank is written only once something follows it, so the result neither starts nor ends
      // with white space from outside quotes.
      if (blank && !out->empty()) *out += ' ';
      blank = false;
      *out += c;
    }
    return false;
  }

  const std::vector<std::string_view> &comments() const { return comments_; }
  int line() const { return line_; }

 private:
  void skip() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (isSpace(c)) {
        if (c == '\n') ++line_;
        ++pos_;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '*') {
        pos_ += 2;
        skipComment();
      } else {
        break;
      }
    }
  }
  void skipComment() {
    detail::CommentScan scan;
    const std::size_t start = pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '\n') ++line_;
      if (scan.step(c)) {
        comments_.push_back(text_.substr(start, pos_ - 2 - start));
        return;
      }
    }
    // A comment left open is kept up to the end of the text, so complete tags in it can still be
    // read.
    comments_.push_back(text_.substr(start));
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_;
  std::vector<std::string_view> comments_;
};

// Reads the tags #QDRNAME(...) of a comment into the statement.
void readTags(std::string_view comment, Statement *s) {
  // A tag without a '(' is passed over, and one whose bracket is not closed ends the reading of
  // this comment. When a name occurs twice, the later value replaces the earlier.
  std::size_t pos = 0;
  while ((pos = comment.find("#QDR", pos)) != std::string_view::npos) {
    std::size_t p = pos + 4;
    while (p < comment.size() && comment[p] >= 'A' && comment[p] <= 'Z') ++p;
    const std::string_view name = comment.substr(pos + 4, p - pos - 4);
    if (p >= comment.size() || comment[p] != '(') {
      pos = p;
      continue;
    }
    Lexer lexer(comment.substr(p + 1), 0);
    std::string value;
    if (!lexer.bracketText(&value)) return;
    if (name == "STATUS") {
      s->status = value;
    } else if (name == "NOW") {
      s->now = value;
    } else if (name == "REF") {
      // The value is wrapped in its tag again, so ref holds the whole tag with its white space
      // evened out.
      s->ref = "#QDRREF(" + value + ")";
    } else if (name == "MSCPAR") {
      s->hasTimerParams = true;
      s->timerParams = value;
    }
    // The search goes on just inside the bracket, not after it, so a tag written within another's
    // value is found as well.
    pos = p + 1;
  }
}

// Shows a token in a message: quoted, and cut when long.
std::string shown(const Token &t) {
  if (t.type == Token::End) return "the end of the statement";
  std::string text(t.text.substr(0, 40));
  for (char &c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  if (t.text.size() > 40) text += "...";
  return "'" + text + "'";
}

// Recursive descent over one statement. The first failure is reported through fail, whose false is
// passed straight up, so a statement yields one error at most. It holds the error sink by
// reference and must not outlive it.
class Parser {
 public:
  Parser(std::string_view text, int line, const Reader::ErrorSink &errors)
      : lexer_(text, line), errors_(errors) {}

  // When this returns false, the Statement may be partly filled and must be dropped.
  bool parse(Statement *s) {
    s->line = lexer_.line();
    Token first = lexer_.next();
    s->line = first.line;
    if (first.type != Token::Name) return fail(first, "a statement begins with a name, not " + shown(first));
    const std::string word = lower(first.text);
    Token second = lexer_.peek();
    // The keywords are not reserved: the second token decides. "msc : stop;" is an event of an
    // instance named msc, whereas "msc m;" begins a chart. The same holds for endmsc and text
    // below.
    if (word == "msc" && second.type == Token::Name) {
      s->kind = StatementKind::Msc;
      s->name = std::string(lexer_.next().text);
    } else if (word == "endmsc" && !isPunct(second, ':')) {
      s->kind = StatementKind::EndMsc;
    } else if (word == "text" && second.type == Token::String) {
      s->kind = StatementKind::Text;
      s->text = lexer_.next().value;
    } else if (isPunct(second, ':')) {
      lexer_.next();
      s->instance = std::string(first.text);
      if (!event(s)) return false;
    } else {
      return fail(first, "':' expected after the instance name " + shown(first) + ", found " + shown(second));
    }
    Token t = lexer_.next();
    if (t.type == Token::Name && lower(t.text) == "comment") {
      Token c = lexer_.next();
      if (c.type != Token::String) return fail(c, "a quoted text expected after 'comment', found " + shown(c));
      s->comment = c.value;
      t = lexer_.next();
    }
    if (!isPunct(t, ';'))
      return fail(t, std::string("';' expected at the end of the ") + statementKeyword(s->kind) +
                         " statement, found " + shown(t));
    // Reading once more makes the lexer pass, and so record, the comments behind the semicolon.
    // Reader lets only white space and comments follow there.
    lexer_.next();  // the comments after the semicolon (nothing else follows it)
    // Tags are read last, when the comments from all places in the statement are known; a later
    // comment overrides an earlier one.
    for (std::string_view c : lexer_.comments()) readTags(c, s);
    return true;
  }

 private:
  static bool isPunct(const Token &t, char c) { return t.type == Token::Punct && t.text[0] == c; }

  bool fail(const Token &t, const std::string &message) {
    errors_(t.line, message);
    return false;
  }

  bool name(std::string *out, const char *what) {
    Token t = lexer_.next();
    if (t.type != Token::Name) return fail(t, std::string(what) + " expected, found " + shown(t));
    *out = std::string(t.text);
    return true;
  }

  // SIG[,N]
  bool identifier(Statement *s, const char *what) {
    // From "T,5" the name is "T" and the number "5". The number is any Name token, so it need not
    // consist of digits.
    if (!name(&s->name, what)) return false;
    if (isPunct(lexer_.peek(), ',')) {
      lexer_.next();
      if (!name(&s->number, "a number after ','")) return false;
    }
    return true;
  }

  // Having no parameters is a success. hasParams tells "()" from no brackets at all, as params is
  // empty in both cases. A missing ')' is reported at the line of the opening bracket, not where
  // the text ran out.
  bool optionalParams(Statement *s) {
    Token t = lexer_.peek();
    if (!isPunct(t, '(')) return true;
    lexer_.next();
    if (!lexer_.bracketText(&s->params)) return fail(t, "the parameters have no closing ')'");
    s->hasParams = true;
    return true;
  }

  // Called with the colon already read. It stops right after the event, leaving an optional
  // comment and the semicolon to parse.
  bool event(Statement *s) {
    Token key = lexer_.next();
    if (key.type != Token::Name) return fail(key, "an event keyword expected after ':', found " + shown(key));
    const std::string word = lower(key.text);
    if (word == "instancehead") {
      s->kind = StatementKind::InstanceHead;
      // Joins names and qualifiers with single blanks into text. The loop peeks, so the token that
      // ends it stays for parse; a head with nothing after the keyword is accepted with an empty
      // text.
      for (Token t = lexer_.peek(); t.type == Token::Name || t.type == Token::Qualifier; t = lexer_.peek()) {
        if (t.type == Token::Name && lower(t.text) == "comment") break;
        lexer_.next();
        if (!s->text.empty()) s->text += ' ';
        s->text += t.text;
      }
      return true;
    }
    if (word == "out" || word == "in") {
      const bool out = word == "out";
      s->kind = out ? StatementKind::Out : StatementKind::In;
      if (!identifier(s, "a signal name") || !optionalParams(s)) return false;
      Token dir = lexer_.next();
      const char *expected = out ? "to" : "from";
      if (dir.type != Token::Name || lower(dir.text) != expected)
        return fail(dir, std::string("'") + expected + "' expected, found " + shown(dir));
      Token peer = lexer_.next();
      if (peer.type != Token::Name) return fail(peer, "an instance name expected, found " + shown(peer));
      const std::string p = lower(peer.text);
      // "lost" is special only after "to", and "found" only after "from"; the other way round they
      // are ordinary instance names.
      if ((out && p == "lost") || (!out && p == "found")) {
        s->peerKind = out ? PeerKind::Lost : PeerKind::Found;
        // An instance name may follow, but in "to lost comment 'x'" the next word begins the
        // comment and must be left for parse.
        if (lexer_.peek().type == Token::Name && lower(lexer_.peek().text) != "comment")
          s->peer = std::string(lexer_.next().text);
      } else {
        s->peer = std::string(peer.text);
      }
      return true;
    }
    if (word == "create") {
      s->kind = StatementKind::Create;
      return name(&s->name, "the name of the created instance") && optionalParams(s);
    }
    if (word == "action") {
      s->kind = StatementKind::Action;
      Token t = lexer_.next();
      if (t.type != Token::String) return fail(t, "a quoted text expected after 'action', found " + shown(t));
      s->text = t.value;
      return true;
    }
    if (word == "set" || word == "reset" || word == "timeout") {
      s->kind = word == "set" ? StatementKind::Set : word == "reset" ? StatementKind::Reset : StatementKind::Timeout;
      return identifier(s, "a timer name") && optionalParams(s);
    }
    if (word == "stop") {
      s->kind = StatementKind::Stop;
      return true;
    }
    if (word == "condition") {
      s->kind = StatementKind::Condition;
      if (!name(&s->name, "a condition name")) return false;
      // Several conditions end up in the one name field: "a,b" becomes "a, b".
      while (isPunct(lexer_.peek(), ',')) {
        lexer_.next();
        std::string more;
        if (!name(&more, "a condition name")) return false;
        s->name += ", " + more;
      }
      return true;
    }
    return fail(key, "unknown keyword " + shown(key));
  }

  Lexer lexer_;
  const Reader::ErrorSink &errors_;
};

}  // namespace

const char *statementKeyword(StatementKind kind) {
  switch (kind) {
    case StatementKind::Msc: return "msc";
    case StatementKind::EndMsc: return "endmsc";
    case StatementKind::Text: return "text";
    case StatementKind::InstanceHead: return "instancehead";
    case StatementKind::Out: return "out";
    case StatementKind::In: return "in";
    case StatementKind::Create: return "create";
    case StatementKind::Action: return "action";
    case StatementKind::Set: return "set";
    case StatementKind::Reset: return "reset";
    case StatementKind::Timeout: return "timeout";
    case StatementKind::Stop: return "stop";
    case StatementKind::Condition: return "condition";
  }
  return "?";
}

Reader::Reader(StatementSink statements, ErrorSink errors)
    : statements_(std::move(statements)), errors_(std::move(errors)) {}

void Reader::feed(std::string_view text) {
  for (char c : text) step(c);
}

// Past the limit, characters are dropped but the state machine runs on, so the end of an oversized
// statement is still found and the next one is read normally.
void Reader::append(char c) {
  if (current_.size() >= kMaxStatement) {
    tooLong_ = true;
    return;
  }
  current_ += c;
}

// Does not touch scan_; the caller sets the state that follows. line_ is still the line of the
// current character, because step counts a line end only after it was taken.
void Reader::startStatement() {
  current_.clear();
  tooLong_ = false;
  startLine_ = line_;
  inner_ = Inner::Code;
}

// The line reported is where the statement began. current_ may be cleared only after parse, which
// works on a view of it.
void Reader::endStatement() {
  if (tooLong_) {
    char message[96];
    std::snprintf(message, sizeof message, "statement longer than %zu characters; not read", kMaxStatement);
    errors_(startLine_, message);
  } else {
    parse(current_, startLine_);
  }
  current_.clear();
  tooLong_ = false;
  scan_ = Scan::Lead;
}

void Reader::parse(std::string_view text, int line) {
  Statement s;
  Parser parser(text, line, errors_);
  if (parser.parse(&s)) statements_(std::move(s));
}

// One character of the input.  Lead: white space and comments between
// statements.  Body: a statement up to its semicolon, quoted texts and
// comments respected.  Tail: the rest of the semicolon's line, where
// comments still belong to the statement.
void Reader::step(char c) {
  // A handler that returns false has changed the state without using up the character, which is
  // then offered to the new state. In "a: stop; b: stop;" the 'b' first ends the statement in Tail
  // and is then read as the start of the next in Body.
  for (bool taken = false; !taken;) {
    switch (scan_) {
      case Scan::Lead: taken = takeLead(c); break;
      case Scan::LeadSlash: taken = takeLeadSlash(c); break;
      case Scan::LeadComment:
        // The comment is buffered although it is thrown away once closed: if it never closes,
        // reportUnfinished reads the text again from this buffer.
        append(c);
        if (comment_.step(c)) {
          current_.clear();
          // A closed comment between statements may be longer than the limit without being an
          // error.
          tooLong_ = false;
          scan_ = Scan::Lead;
        }
        taken = true;
        break;
      case Scan::Body: taken = takeBody(c); break;
      case Scan::Tail: taken = takeTail(c); break;
      case Scan::TailSlash: taken = takeTailSlash(c); break;
    }
  }
  if (c == '\n') ++line_;
}

// A '/' may open a comment or a statement. A statement is begun in either case, so that startLine_
// and the buffer are right whichever it turns out to be.
bool Reader::takeLead(char c) {
  if (c == '/') {
    startStatement();
    append(c);
    scan_ = Scan::LeadSlash;
  } else if (!isSpace(c)) {
    startStatement();
    scan_ = Scan::Body;
    return false;
  }
  return true;
}

bool Reader::takeLeadSlash(char c) {
  if (c != '*') {
    scan_ = Scan::Body;  // the '/' begins a statement
    inner_ = Inner::Code;
    return false;
  }
  append(c);
  comment_.start();
  scan_ = Scan::LeadComment;
  return true;
}

// Only a semicolon in Code ends the statement; one inside a quote or comment is just copied. A
// doubled quote closes and reopens the text, which leads to the same end as the Lexer's reading.
bool Reader::takeBody(char c) {
  switch (inner_) {
    case Inner::Code:
      append(c);
      if (c == '\'' || c == '"') {
        quote_ = c;
        inner_ = Inner::Quote;
      } else if (c == '/') {
        inner_ = Inner::Slash;
      } else if (c == ';') {
        scan_ = Scan::Tail;
        tailComment_ = false;
      }
      return true;
    case Inner::Slash:
      if (c != '*') {
        inner_ = Inner::Code;
        return false;
      }
      append(c);
      comment_.start();
      inner_ = Inner::Comment;
      return true;
    case Inner::Quote:
      append(c);
      if (c == quote_) inner_ = Inner::Code;
      return true;
    case Inner::Comment:
      append(c);
      if (comment_.step(c)) inner_ = Inner::Code;
      return true;
  }
  return true;
}

// The statement is held back after its semicolon until a line end, the start of another statement
// or flush, because comments up to there may carry its tags. A comment begun here may run over
// several lines.
bool Reader::takeTail(char c) {
  if (tailComment_) {
    append(c);
    if (comment_.step(c)) tailComment_ = false;
  } else if (c == '\n') {
    endStatement();
  } else if (c == '/') {
    scan_ = Scan::TailSlash;
  } else if (isSpace(c)) {
    append(c);
  } else {
    nextStatement();
    return false;
  }
  return true;
}

// The '/' was not buffered when it was seen, since only this character shows whose it is: with '*'
// it belongs to the finished statement's comment, otherwise it is the first character of the next
// statement.
bool Reader::takeTailSlash(char c) {
  if (c != '*') {
    nextStatement();
    append('/');
    inner_ = Inner::Slash;
    return false;
  }
  append('/');
  append(c);
  comment_.start();
  tailComment_ = true;
  scan_ = Scan::Tail;
  return true;
}

// The order matters: endStatement needs the old buffer and start line, which startStatement
// overwrites, and it leaves scan_ at Lead, so Body is set last.
void Reader::nextStatement() {
  endStatement();
  startStatement();
  scan_ = Scan::Body;
}

// Reports the text left over at the end of the input. After an open quote or comment, which may
// have swallowed good statements, it also reads the following lines again; a mere missing
// semicolon hides nothing that way.
void Reader::reportUnfinished() {
  const char *what = "statement not ended (';' missing)";
  bool resync = false;
  if (scan_ == Scan::LeadComment) {
    what = "comment not closed ('*/' missing)";
    resync = true;
  } else if (inner_ == Inner::Quote) {
    what = "statement not ended: a quoted text is not closed";
    resync = true;
  } else if (inner_ == Inner::Comment) {
    what = "statement not ended: a comment is not closed ('*/' missing)";
    resync = true;
  }
  if (tooLong_) what = "statement not ended (';' missing) and longer than the longest statement read";
  errors_(startLine_, what);
  const int line = startLine_;
  std::string rest;
  // An oversized statement is not read again, as its buffer lacks the dropped part. resyncs_ also
  // bounds the recursion through flush below, and each round has less text than the one before.
  if (resync && !tooLong_ && resyncs_ < kMaxResyncs) {
    const std::size_t nl = current_.find('\n');
    if (nl != std::string::npos) rest = current_.substr(nl + 1);
    ++resyncs_;
  }
  // The reader must be back in its starting state before rest is fed; rest is a copy because
  // feeding reuses current_.
  current_.clear();
  tooLong_ = false;
  scan_ = Scan::Lead;
  inner_ = Inner::Code;
  if (!rest.empty()) {
    // Read again from the line after the statement's start: the quote or
    // comment that was never closed is most likely a typing error there.
    const int saved = line_;
    line_ = line + 1;
    feed(rest);
    flush();
    line_ = saved;
  }
}

// Each path ends in Lead with the buffer done with, so the reader can be fed again afterwards.
void Reader::flush() {
  switch (scan_) {
    case Scan::Lead:
      return;
    case Scan::LeadSlash:
      // A lone '/' at the end of the input counts as a statement without its semicolon.
      scan_ = Scan::Body;
      inner_ = Inner::Code;
      reportUnfinished();
      return;
    case Scan::LeadComment:
    case Scan::Body:
      reportUnfinished();
      return;
    case Scan::Tail:
    case Scan::TailSlash:
      if (tailComment_) {
        // A trailing comment left open: the statement itself is complete.
        tailComment_ = false;
      }
      endStatement();
      return;
  }
}

}  // namespace msc
