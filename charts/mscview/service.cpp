/*
 * Turns one message from a tool into a call on the viewer and an Answer for the caller to send.
 * The message number selects the case, Fields reads the text from left to right, and the viewer is
 * called only after the fields have been read and checked. Replies begin with a status digit,
 * except the empty one to a stop.
 */
#include "charts/mscview/service.h"

#include <cctype>
#include <cstdlib>

namespace mscview {

namespace {

// Reads the fields of a message text one by one.
class Fields {
 public:
  // Keeps a view, not a copy, so the text must outlive this object. The readers share one position
  // and do not restore it on failure; a failed read therefore ends the parse.
  explicit Fields(std::string_view text) : text_(text) {}

  bool integer(int *value) {
    skipBlanks();
    const std::size_t start = at_;
    if (at_ < text_.size() && (text_[at_] == '-' || text_[at_] == '+')) ++at_;
    const std::size_t digits = at_;
    while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
    // Nine digits at most, the sign not counted, keep the value within a 32-bit int; ten digits
    // are refused even with leading zeros.
    if (at_ == digits || at_ - digits > 9) return false;
    *value = std::atoi(std::string(text_.substr(start, at_ - start)).c_str());
    return true;
  }
  // Stops before a double quote as well as at white space, so abc"f" yields abc and leaves "f" for
  // quoted().
  bool word(std::string *value) {
    skipBlanks();
    const std::size_t start = at_;
    while (at_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[at_])) && text_[at_] != '"') ++at_;
    *value = std::string(text_.substr(start, at_ - start));
    return !value->empty();
  }
  // A text in double quotes in which a backslash takes the next character
  // as it is.
  bool quoted(std::string *value) {
    skipBlanks();
    if (at_ >= text_.size() || text_[at_] != '"') return false;
    value->clear();
    for (++at_; at_ < text_.size(); ++at_) {
      char c = text_[at_];
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c == '\\') {
        // A backslash at the very end has no character to take, so the text counts as
        // unterminated.
        if (++at_ >= text_.size()) return false;
        c = text_[at_];
      }
      *value += c;
    }
    return false;
  }
  bool end() {
    skipBlanks();
    return at_ == text_.size();
  }

 private:
  void skipBlanks() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  std::string_view text_;
  std::size_t at_ = 0;
};

Answer replyTo(std::int32_t request, std::string text) {
  Answer a;
  a.reply = true;
  a.number = reply(request);
  a.text = std::move(text);
  return a;
}

// The reason is put between quotes without escaping, so it must hold no quote or backslash itself.
Answer failure(std::int32_t request, const char *reason) {
  return replyTo(request, std::string("1 \"") + reason + "\"");
}

}  // namespace

Answer handleEditorMessage(Viewer &viewer, std::int32_t sender, std::int32_t number, std::string_view text) {
  // The text ends at its NUL.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  Fields f(text);
  switch (number) {
    case xMsgMscCreate: {
      int kind = 0;
      std::string name, file;
      // The kind and the file must be present and readable, but just the name goes to the viewer.
      if (!f.integer(&kind) || !f.word(&name) || !f.quoted(&file) || !f.end())
        return failure(number, "Cannot read the diagram to create");
      return replyTo(number, "0 " + std::to_string(viewer.create(sender, name)));
    }
    case xMsgShow: {
      int diagram = 0;
      std::string file;
      if (!f.integer(&diagram) || !f.quoted(&file) || !f.end()) return failure(number, "Cannot read the diagram");
      if (!viewer.show(diagram)) return failure(number, "No such diagram");
      // Without an address the reply is the bare status, not an empty quoted text.
      if (viewer.address().empty()) return replyTo(number, "0");
      return replyTo(number, "0 \"" + viewer.address() + "\"");
    }
    case xMsgMscInsertObject: {
      int diagram = 0, position = 0;
      std::string statement;
      if (!f.integer(&diagram) || !f.integer(&position) || !f.quoted(&statement) || !f.end())
        return failure(number, "Cannot read the object to insert");
      const int object = viewer.insert(diagram, statement);
      // Object number 0 is the viewer's sign of failure, so it never goes out as a valid object.
      if (object == 0) return failure(number, "No such diagram");
      return replyTo(number, "0 " + std::to_string(object));
    }
    case xMsgShowObject: {
      int diagram = 0, object = 0, x = 0, y = 0;
      if (!f.integer(&diagram) || !f.integer(&object)) return failure(number, "Cannot read the object to show");
      // The two coordinates come together or not at all: "5 12" and "5 12 0 0" pass, "5 12 0" is
      // refused. Testing end() first is harmless, since it skips blanks only.
      if (!f.end() && (!f.integer(&x) || !f.integer(&y) || !f.end()))
        return failure(number, "Cannot read the object to show");
      if (!viewer.showObject(diagram, object)) return failure(number, "No such object");
      return replyTo(number, "0");
    }
    // This case and the next are notifications: the default Answer has reply false, so nothing is
    // sent back.
    case xMsgRaise:
      viewer.notice(sender, "its MSC log runs already");
      return {};
    case xMsgToolEnded:
      viewer.ownerEnded(sender);
      return {};
    case xMsgToolStop: {
      // The reply and the stop flag travel in one Answer, which lets the caller send the reply
      // before it leaves its loop.
      Answer a = replyTo(number, "");
      a.stop = true;
      return a;
    }
    default:
      if (isRequest(number)) return replyTo(number, "2 \"Service not supported\"");
      return {};
  }
}

}  // namespace mscview
