// A text written as a JSON string, for the web pages and the tools' JSON
// queries: quotes, backslashes and newlines get their short escapes, the
// other control characters \u00XX; everything else (UTF-8 included) is
// written as it is.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

inline void xAppendJsonString(std::string *out, std::string_view text) {
  *out += '"';
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      *out += '\\';
      *out += c;
    } else if (c == '\n') {
      *out += "\\n";
    } else if (u < 0x20 || u == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      *out += escaped;
    } else {
      *out += c;
    }
  }
  *out += '"';
}
