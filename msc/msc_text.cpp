/*
 * Turns already written values into the parameter list of a statement and prepares quotes for two
 * kinds of reader. Values are gathered one at a time until the text exceeds the limit; cutting,
 * dots and closers come only in the finishing step, so the gathered text may overshoot the limit
 * by a whole value. The closers are found by scanning the cut text with a stack. No state is kept
 * between calls, and warnings are appended to the caller's list.
 */
#include "msc/msc_text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Each opener pushes its closer, and inside a string only the matching quote counts, so brackets
// there are ignored. For f("a the stack becomes ) then ", and reading it backwards gives ") as the
// text to append.
std::string xMscMissingClosers(const std::string &text, std::vector<std::string> *warnings) {
  std::string stack;  // closers, innermost last
  char inString = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c != inString) continue;
      if (i + 1 < text.size() && text[i + 1] == inString) {
        ++i;  // a doubled quote stands for the quote itself
        continue;
      }
      const char top = stack.empty() ? 0 : stack.back();
      if (!stack.empty()) stack.pop_back();
      if (top != c) warnings->push_back("Warning: MCATSignalParams - stack missing '\"'\n");
      inString = 0;
      continue;
    }
    if (c == '(') {
      stack.push_back(')');
    } else if (c == ')') {
      if (stack.empty()) {
        warnings->push_back("Warning: MCATSignalParams - too many ending ')' \n");
        continue;
      }
      const char top = stack.back();
      stack.pop_back();
      if (top != ')') warnings->push_back("Warning: MCATSignalParams - stack missing ')'\n");
    } else if (c == '"' || c == '\'') {
      stack.push_back(c);
      inString = c;
    }
  }
  return std::string(stack.rbegin(), stack.rend());
}

void xMscParameterText::add(const char *value, std::size_t length) {
  // The separator depends on a flag rather than on the gathered text, because a first value may
  // itself be empty.
  if (!empty_) text_ += ", ";
  empty_ = false;
  text_.append(value, length);
}

// With limit 8 the ten characters "abcdefgh" (quotes included) are cut to five, then three dots
// and the missing quote follow: ("abcd..."). The closers come on top of the limit, so the result
// can be longer than it.
std::string xMscParameterText::finish(std::vector<std::string> *warnings) const {
  if (limit_ == 0) return "()";
  std::string text = text_;
  if (limit_ > 0 && text.size() > static_cast<std::size_t>(limit_)) {
    const auto max = static_cast<std::size_t>(limit_);
    const std::size_t dots = max < 3 ? max : 3;
    text.resize(max - dots);
    const std::string closers = limit_ > 3 ? xMscMissingClosers(text, warnings) : std::string();
    text.append(dots, '.');
    text += closers;
  }
  return "(" + text + ")";
}

std::string xMscParameterList(const std::vector<std::string> &values, std::int32_t limit,
                              std::vector<std::string> *warnings) {
  xMscParameterText list(limit);
  for (std::size_t i = 0; i < values.size() && list.wantsMore(); ++i) list.add(values[i].data(), values[i].size());
  return list.finish(warnings);
}

std::int32_t xMscParameterLimit(const char *text, std::vector<std::string> *warnings) {
  if (!text) return -1;
  char *end = nullptr;
  // strtol reports overflow only through errno, which therefore has to be cleared first.
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || errno != 0 || value < 0 || value > INT32_MAX) {
    warnings->push_back(std::string("Warning: Environment variable QDRMSCMAXPARAMLENGTH has illegal value '") +
                        text + "'\n");
    warnings->push_back("         Value '0' is used instead as max MSC trace parameter length\n");
    return 0;
  }
  return static_cast<std::int32_t>(value);
}

void xMscAppendDoubled(std::string &out, const char *text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    out += text[i];
    if (text[i] == '\'') out += '\'';
  }
}

void xMscAppendDoubled(xTextBuffer *out, const char *text, std::size_t length) {
  const char *end = text + length;
  // Copies whole runs up to and including a quote, then adds the second one: it's is written as
  // it', then ', then s.
  while (text < end) {
    const char *quote = static_cast<const char *>(std::memchr(text, '\'', static_cast<std::size_t>(end - text)));
    const char *stop = quote ? quote + 1 : end;
    xtbPut(out, text, static_cast<std::int32_t>(stop - text));
    if (quote) xtbPutChar(out, '\'');
    text = stop;
  }
}

std::string xMscEscape(const std::string &statement) {
  std::string out;
  out.reserve(statement.size() + 8);
  for (char c : statement) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}
