// Reader of event-oriented MSC/PR text: the statements that the MSC log
// writes (chart header, text, instance heads, out/in with signal numbers and
// parameters, create, action, set/reset/timeout, stop, condition, endmsc)
// with the tags of their trailing comments (#QDRSTATUS, #QDRNOW, #QDRREF,
// #QDRMSCPAR), and what a hand-written chart of the same statements holds:
// any white space and line breaks between tokens, comments anywhere, a
// `comment '...'` before the semicolon.
//
// The reader is incremental: text is fed in pieces of any size (a file read
// in chunks, or one statement at a time as a live log delivers them), and
// every complete statement is handed to a sink at once.  A statement is
// complete at the end of the line of its semicolon (comments that begin on
// that line belong to it), when the next statement begins, or at flush().
// Work and memory are linear in the input: the text is scanned once, and
// only the current statement is kept.
//
// Text that cannot be read gives a diagnostic naming its line; reading goes
// on after the next semicolon, so everything else is still delivered.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace msc {

enum class StatementKind {
  Msc,           // msc NAME;
  EndMsc,        // endmsc;
  Text,          // text 'TEXT';
  InstanceHead,  // I : instancehead [KIND ...];
  Out,           // I : out SIG[,N] [(PARAMS)] to PEER;
  In,            // I : in SIG[,N] [(PARAMS)] from PEER;
  Create,        // I : create CHILD [(PARAMS)];
  Action,        // I : action 'TEXT';
  Set,           // I : set TIMER[,N] [(DURATION)];
  Reset,         // I : reset TIMER[,N];
  Timeout,       // I : timeout TIMER[,N];
  Stop,          // I : stop;
  Condition,     // I : condition NAME;
};

// The other side of an out or in: a named instance, or the lost / found
// ends of a message that has no sender or receiver.
enum class PeerKind { Instance, Lost, Found };

struct Statement {
  StatementKind kind = StatementKind::Msc;
  int line = 0;           // line of the statement's first token (1-based)
  std::string instance;   // the acting instance (events only)
  std::string name;       // chart, signal, timer, created instance or condition name
  std::string number;     // signal or timer number ("" when none)
  bool hasParams = false;
  std::string params;     // parameter (or set duration) text, without the outer brackets
  PeerKind peerKind = PeerKind::Instance;
  std::string peer;       // receiver of out, sender of in ("" for lost/found without name)
  std::string text;       // action or text statement (quotes undone); instance head: its kind
  std::string comment;    // the text of `comment '...'`
  // Tags of the comments: the text between the brackets of #QDRSTATUS(...),
  // #QDRNOW(...), #QDRREF(...) (the whole reference, "#QDRREF(...)"),
  // #QDRMSCPAR(...) (the timer parameters, without brackets).
  std::string status;
  std::string now;
  std::string ref;
  bool hasTimerParams = false;
  std::string timerParams;
};

const char *statementKeyword(StatementKind kind);

namespace detail {
// How a comment ends: at "*/", except inside a quoted text that opens within
// brackets (the tags of the log's comments carry parameter values, which may
// hold "*/" in a character string).  A line break ends any quoted text or
// bracket of a comment, so that free text in a comment cannot swallow the
// rest of the input.
struct CommentScan {
  int depth = 0;
  char quote = 0;
  bool star = false;

  void start() { *this = CommentScan{}; }
  bool step(char c);  // true when c ends the comment
};
}  // namespace detail

class Reader {
 public:
  using StatementSink = std::function<void(Statement &&)>;
  // line, message (the message names what is wrong, not the line)
  using ErrorSink = std::function<void(int, const std::string &)>;

  // A statement longer than this is reported and skipped (up to its
  // semicolon) rather than kept.
  static constexpr std::size_t kMaxStatement = std::size_t{16} << 20;

  Reader(StatementSink statements, ErrorSink errors);

  void feed(std::string_view text);
  // Ends the current statement: a complete one is delivered, an unfinished
  // one is reported.  Reading may go on afterwards (a live viewer flushes
  // after every statement it receives).
  void flush();

 private:
  enum class Scan { Lead, LeadSlash, LeadComment, Body, Tail, TailSlash };
  enum class Inner { Code, Slash, Quote, Comment };

  void step(char c);
  // Each reads c in its state: true when c is taken, false when the state
  // changed and c is to be read again in the new one.
  bool takeLead(char c);
  bool takeLeadSlash(char c);
  bool takeBody(char c);
  bool takeTail(char c);
  bool takeTailSlash(char c);
  // A statement ends and the next begins with the character at hand.
  void nextStatement();
  void append(char c);
  void startStatement();
  void endStatement();
  void parse(std::string_view text, int line);
  void reportUnfinished();

  StatementSink statements_;
  ErrorSink errors_;
  Scan scan_ = Scan::Lead;
  Inner inner_ = Inner::Code;  // inside Body and in trailing comments
  char quote_ = 0;
  detail::CommentScan comment_;
  bool tailComment_ = false;   // in a trailing comment (Tail state)
  int line_ = 1;               // line of the next character
  int startLine_ = 0;          // line of the current statement
  std::string current_;        // text of the current statement
  bool tooLong_ = false;
  int resyncs_ = 0;
};

}  // namespace msc
