// Text pieces of MSC statements that depend on nothing but their input:
// the parameter list with its length limit, the quote doubling of action
// texts, and the escaping of a statement for the MSC editor.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "predefined/writer.h"

// The parameter list "(v1, v2)" of already written values.  A negative
// limit means no limit.  With a limit L the text after "(" is cut to
// L - min(L, 3) characters and filled up with min(L, 3) dots once it
// exceeds L; when L > 3 the brackets and quotes left open by the cut are
// closed.  Warnings about unbalanced text go to `warnings` (one text each).
std::string xMscParameterList(const std::vector<std::string> &values, std::int32_t limit,
                              std::vector<std::string> *warnings);

// The same list built one value at a time, so that values beyond the cut
// need not be written at all: add values while wantsMore() says so, then
// take the list from finish().
class xMscParameterText {
 public:
  explicit xMscParameterText(std::int32_t limit) : limit_(limit) {}
  // Whether another value can still change the list: no limit, or the
  // text after "(" has not exceeded the limit yet.
  bool wantsMore() const {
    return limit_ < 0 || (limit_ > 0 && text_.size() <= static_cast<std::size_t>(limit_));
  }
  void add(const char *value, std::size_t length);
  std::string finish(std::vector<std::string> *warnings) const;

 private:
  std::int32_t limit_;
  std::string text_;
  bool empty_ = true;
};

// The closers (")", "'" or "\"") that the text leaves open, innermost
// first; warnings as above.
std::string xMscMissingClosers(const std::string &text, std::vector<std::string> *warnings);

// The limit given by the text of QDRMSCMAXPARAMLENGTH: -1 for no text (no
// limit), the number, or 0 with the two warning lines when the text is
// negative or not a number.
std::int32_t xMscParameterLimit(const char *text, std::vector<std::string> *warnings);

// Appends the text with every "'" doubled.
void xMscAppendDoubled(std::string &out, const char *text, std::size_t length);
void xMscAppendDoubled(xTextBuffer *out, const char *text, std::size_t length);

// A statement as the MSC editor receives it: a backslash before every
// "\"" and "\\".
std::string xMscEscape(const std::string &statement);
