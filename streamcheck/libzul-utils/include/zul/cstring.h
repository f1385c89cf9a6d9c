// CString: the library's text type.  A small owning string that converts
// implicitly from a standard string and from a C string, so callers can hand
// either to the factory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

class CString {
public:
  CString() = default;
  CString(const char *text) : m_text(text ? text : "") {}
  CString(const std::string &text) : m_text(text) {}
  CString(std::string &&text) : m_text(std::move(text)) {}

  const char *c_str() const { return m_text.c_str(); }
  std::size_t length() const { return m_text.size(); }
  bool isEmpty() const { return m_text.empty(); }
  std::string_view view() const { return m_text; }
  const std::string &str() const { return m_text; }

  friend bool operator==(const CString &a, const CString &b) { return a.m_text == b.m_text; }

private:
  std::string m_text;
};
