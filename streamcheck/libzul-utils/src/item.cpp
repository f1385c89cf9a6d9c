/*
 * Parses a one-element item description in a single pass, without backtracking over what was
 * accepted. parseItem() sets the grammar and asks a Reader for the pieces; the Reader moves its
 * position forward as pieces match. The first mismatch makes the whole parse return nothing, so a
 * caller gets no partial item.
 */
#include "zul/item.h"

namespace zul {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

class Reader {
public:
  explicit Reader(std::string_view text) : m_text(text) {}

  bool atEnd() const { return m_pos >= m_text.size(); }
  // The '\0' at the end is neither a name start nor a quote, so name() and quotedValue() fail
  // there without a test of their own.
  char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }

  // Skips white space; true when there was some.
  bool skipSpace() {
    std::size_t start = m_pos;
    while (!atEnd() && isSpace(m_text[m_pos])) ++m_pos;
    return m_pos != start;
  }

  // The position moves only on a full match, so a caller can try one literal after another.
  bool accept(std::string_view literal) {
    if (m_text.substr(m_pos, literal.size()) != literal) return false;
    m_pos += literal.size();
    return true;
  }

  std::optional<std::string> name() {
    if (!isNameStart(peek())) return std::nullopt;
    std::size_t start = m_pos;
    while (!atEnd() && isNameChar(m_text[m_pos])) ++m_pos;
    return std::string(m_text.substr(start, m_pos - start));
  }

  std::optional<std::string> quotedValue() {
    char quote = peek();
    if (quote != '"' && quote != '\'') return std::nullopt;
    ++m_pos;
    std::string value;
    for (;;) {
      if (atEnd()) return std::nullopt;
      char c = m_text[m_pos];
      if (c == quote) {
        ++m_pos;
        return value;
      }
      if (c == '<') return std::nullopt;
      if (c == '&') {
        // reference() has already moved past the whole reference, so the loop goes on without
        // another step: a&lt;b yields a<b, and the decoded '<' is not tested again.
        auto ch = reference();
        if (!ch) return std::nullopt;
        value += *ch;
        continue;
      }
      value += c;
      ++m_pos;
    }
  }

private:
  std::optional<char> reference() {
    static constexpr std::pair<std::string_view, char> kRefs[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (const auto &[text, ch] : kRefs)
      if (accept(text)) return ch;
    return std::nullopt;
  }

  // A view, not a copy: the text must outlive the Reader.
  std::string_view m_text;
  std::size_t m_pos = 0;
};

}  // namespace

const std::string *Item::find(std::string_view attribute) const {
  // The result points into the item and is valid while its attributes stay unchanged.
  for (const auto &[key, value] : attributes)
    if (key == attribute) return &value;
  return nullptr;
}

std::optional<Item> parseItem(std::string_view text) {
  Reader in(text);
  in.skipSpace();
  if (!in.accept("<")) return std::nullopt;
  auto tag = in.name();
  if (!tag) return std::nullopt;
  Item item{*tag, {}};
  for (;;) {
    // The space is noted before the end is tried, because "/>" may follow directly, as in <a/>,
    // while a further attribute may not: <a b="1"c="2"/> is refused.
    bool spaced = in.skipSpace();
    if (in.accept("/>")) break;
    if (!spaced) return std::nullopt;  // attributes need white space before them
    auto key = in.name();
    if (!key) return std::nullopt;
    in.skipSpace();
    if (!in.accept("=")) return std::nullopt;
    in.skipSpace();
    auto value = in.quotedValue();
    if (!value) return std::nullopt;
    // Must come before the moves below, which leave key and value emptied.
    if (item.find(*key)) return std::nullopt;
    item.attributes.emplace_back(std::move(*key), std::move(*value));
  }
  in.skipSpace();
  if (!in.atEnd()) return std::nullopt;
  return item;
}

}  // namespace zul
