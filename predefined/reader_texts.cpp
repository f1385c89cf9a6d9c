// The value reader for texts, bits and octets: the Charstring family, C
// strings, Bit, Bit_string, Octet, Octet_string and Null.
#include "predefined/reader_impl.h"

namespace xreader {

// ---------------------------------------------------------------------------
// Texts, bits and octets
// ---------------------------------------------------------------------------

namespace {

// The characters of a quoted token: doubled quotes and quoted character
// names.  False (with the message) for an unknown name; out then holds the
// characters read so far.
bool quotedChars(const char *token, std::vector<char> &out) {
  const char q = token[0];
  std::size_t end = std::strlen(token);
  if (end >= 2 && token[end - 1] == q) --end;  // the closing quote
  for (std::size_t i = 1; i < end;) {
    const char c = token[i];
    if (c != q) {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 < end && token[i + 1] == q) {
      out.push_back(q);
      i += 2;
      continue;
    }
    // A name between quotes: at most 5 characters.
    char name[8];
    std::size_t n = 0, j = i + 1;
    while (j < end && token[j] != q && n < 6) name[n++] = token[j++];
    name[n] = '\0';
    const std::int32_t named = (j < end || (j == end && j < std::strlen(token))) && token[j] == q && n <= 5
                                   ? xCharacterFromName(name)
                                   : -1;
    if (named < 0) {
      say("Illegal unprintable character in charstring\n");
      return false;
    }
    out.push_back(static_cast<char>(named));
    i = j + 1;
  }
  return true;
}

}  // namespace

void charstringFromChars(void *v, const xTypeDescriptor *d, const char *chars, std::size_t count) {
  // Without operations of its own, an empty text has nothing to release.
  if (d->ops || *static_cast<char *const *>(v)) xValueFree(v, d);
  SDL_Charstring s = xCharstringFromChars(chars, static_cast<std::int32_t>(count));
  if (s) s[0] = 'V';
  std::memcpy(v, &s, sizeof s);
}

// The held text of a quoted token into v, the old value released.  False
// (with the message) for an unknown character name.
bool charstringFromToken(void *v, const xTypeDescriptor *d, const char *text) {
  // Most texts hold no quote between their quotes: their characters are
  // then taken straight from the token.
  std::size_t length = std::strlen(text);
  if (length >= 2 && text[length - 1] == text[0]) --length;  // the closing quote
  bool ok = true;
  const char *chars = text + 1;
  std::size_t count = length > 0 ? length - 1 : 0;
  if (std::memchr(chars, text[0], count)) {
    // Kept between values: reading one needs then no allocation of its own.
    static std::vector<char> unquoted;
    unquoted.clear();
    ok = quotedChars(text, unquoted);
    chars = unquoted.data();
    count = unquoted.size();
  }
  charstringFromChars(v, d, chars, count);
  return ok;
}

namespace {

// The test tool's class letter after a restricted string sort's text.
void skipClassLetter(Token &t, const xTypeDescriptor *d) {
  const char *suffix = d->sortClass == scNumericString     ? "N"
                       : d->sortClass == scPrintableString ? "P"
                       : d->sortClass == scVisibleString   ? "V"
                                                           : nullptr;
  if (suffix) {
    skipIf(t, [&](std::int32_t) { return isWord(t, suffix); });
  }
}

}  // namespace

bool concatenationFollows() {
  auto t = newToken();
  if (get(*t) != xxSlash) {
    unget(*t);
    return false;
  }
  if (get(*t) == xxSlash) return true;
  unget(*t);  // a lone "/" after a value has no meaning: it is dropped
  return false;
}

bool appendTextPieces(void *v, const xTypeDescriptor *d) {
  if (!concatenationFollows()) return true;
  const char *const *held = static_cast<const char *const *>(v);
  std::string text = *held && (*held)[0] ? *held + 1 : "";
  auto t = newToken();
  do {
    askValue(*t, " (charstring) : ");
    if (t->kind != xxString && t->kind != xxASN1String) {
      say("Charstring value should start with ' or \"\n");
      return false;
    }
    std::vector<char> chars;
    const bool ok = quotedChars(t->text, chars);
    text.append(chars.data(), chars.size());
    if (!ok) return false;
    skipClassLetter(*t, d);
  } while (concatenationFollows());
  if (d->ops || *static_cast<char *const *>(v)) xValueFree(v, d);
  SDL_Charstring s = xCharstringFromChars(text.data(), static_cast<std::int32_t>(text.size()));
  if (s) s[0] = 'V';
  std::memcpy(v, &s, sizeof s);
  return true;
}

// Charstring family: the old value is released and a held text built.  A
// text may be given in pieces joined by "//" (the state file writes long
// texts so, a line at most per piece).
std::int32_t readCharstring(void *v, const xTypeDescriptor *d) {
  auto t = newToken();
  askValue(*t, " (charstring) : ");
  if (t->kind != xxString && t->kind != xxASN1String) {
    say("Charstring value should start with ' or \"\n");
    return 0;
  }
  if (!charstringFromToken(v, d, t->text)) return 0;
  skipClassLetter(*t, d);
  return appendTextPieces(v, d) ? 1 : 0;
}

std::int32_t readCharstar(void *v) {
  SDL_Charstring s = nullptr;
  const std::int32_t ok = readCharstring(&s, &xTypeCharstring);
  char *text = nullptr;
  if (ok && s) {
    const std::size_t n = std::strlen(s + 1);
    text = static_cast<char *>(xAlloc(n + 1));
    std::memcpy(text, s + 1, n);
  }
  xValueFree(&s, &xTypeCharstring);
  if (ok) std::memcpy(v, &text, sizeof text);
  return ok;
}

namespace {

bool isOneLetter(const Token &t, const char *letters) {
  return t.kind == xxId && std::strlen(t.text) == 1 && std::strchr(letters, t.text[0]);
}

// The content of a token in single quotes, without them.
std::string quotedContent(const Token &t) {
  std::string s = t.text;
  if (s.size() >= 2 && s.back() == '\'') s.pop_back();
  return s.substr(1);
}

}  // namespace

std::int32_t readBit(void *v) {
  auto t = newToken();
  get(*t);
  if (t->kind == xxString) {
    const std::string c = quotedContent(*t);
    if (c.size() != 1) {
      say("Bit length should be 1\n");
      return 0;
    }
    if (c[0] != '0' && c[0] != '1') {
      say("Bit value should should be '0' or '1'\n");
      return 0;
    }
    get(*t);
    if (!isOneLetter(*t, "Bb")) {
      say("Bit value should end with 'B'\n");
      return 0;
    }
    *static_cast<unsigned char *>(v) = static_cast<unsigned char>(c[0] - '0');
    return 1;
  }
  unget(*t);
  askValue(*t, " (bit) : ");
  std::int64_t value = -1;
  if (t->kind != xxId || !convertInteger(t->text, 10, 0, 1, &value)) {
    say("Bit value should be 0 or 1\n");
    return 0;
  }
  *static_cast<unsigned char *>(v) = static_cast<unsigned char>(value);
  return 1;
}

namespace {

void storeBytes(void *v, const xTypeDescriptor *d, const std::vector<unsigned char> &bytes) {
  xValueFree(v, d);
  SDL_Bit_String s{static_cast<std::int32_t>(bytes.size()), 1, nullptr};
  if (!bytes.empty()) {
    s.bits = static_cast<unsigned char *>(xAlloc(bytes.size()));
    std::memcpy(s.bits, bytes.data(), bytes.size());
  }
  std::memcpy(v, &s, sizeof s);
}

}  // namespace

namespace {

// The bits of one quoted piece of a Bit_string ('...'B or '...'H), appended
// to `bits`; false with the message for a malformed one.
bool bitStringPiece(Token &t, std::vector<unsigned char> &bits) {
  askValue(t, " (bit_string) : ");
  if (t.kind != xxString) {
    say("Bit_String value should be enclosed in '\n");
    return false;
  }
  const std::string content = quotedContent(t);
  get(t);
  if (!isOneLetter(t, "BbHh")) {
    say("Bit_String value should end with B or H\n");
    return false;
  }
  if (t.text[0] == 'B' || t.text[0] == 'b') {
    for (char c : content) {
      if (c != '0' && c != '1') {
        say("Only 0 and 1 allowed in Bit_String value with ''B format\n");
        return false;
      }
      bits.push_back(static_cast<unsigned char>(c - '0'));
    }
  } else {
    for (char c : content) {
      const std::int32_t h = xHexDigitValue(c);
      if (h < 0) {
        say("Only 0-9, A-F allowed in Bit_String value with ''H format\n");
        return false;
      }
      for (int b = 3; b >= 0; --b) bits.push_back(static_cast<unsigned char>((h >> b) & 1));
    }
  }
  return true;
}

// The octets of one quoted piece of an Octet_string ('...'H), appended to
// `octets`; false with the message for a malformed one.
bool octetStringPiece(Token &t, std::vector<unsigned char> &octets) {
  askValue(t, " (octet_string) : ");
  if (t.kind != xxString) {
    say("Octet_String value should be enclosed in '\n");
    return false;
  }
  std::string content = quotedContent(t);
  get(t);
  if (!isOneLetter(t, "HhOo")) {
    say("Octet_String value should end with H\n");
    return false;
  }
  if (content.size() % 2) content += '0';
  for (std::size_t i = 0; i < content.size(); i += 2) {
    const std::int32_t hi = xHexDigitValue(content[i]), lo = xHexDigitValue(content[i + 1]);
    if (hi < 0 || lo < 0) {
      say("Octet_String value should consist of HEX values: 0-9, A-F\n");
      return false;
    }
    octets.push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
  return true;
}

}  // namespace

// A Bit_string or Octet_string may be given in pieces joined by "//", as
// the state file writes long ones.
std::int32_t readBitString(void *v, const xTypeDescriptor *d) {
  auto t = newToken();
  std::vector<unsigned char> bits;
  do {
    if (!bitStringPiece(*t, bits)) return 0;
  } while (concatenationFollows());
  storeBytes(v, d, bits);
  return 1;
}

std::int32_t readOctet(void *v) {
  auto t = newToken();
  get(*t);
  if (t->kind == xxString) {
    const std::string c = quotedContent(*t);
    if (c.size() != 2) {
      say("Octet length should be 2\n");
      return 0;
    }
    if (xHexDigitValue(c[0]) < 0 || xHexDigitValue(c[1]) < 0) {
      say("Octet value should consist of HEX values: 0-9, A-F\n");
      return 0;
    }
    get(*t);
    if (!isOneLetter(*t, "HhOo")) {
      say("Octet value should end with 'H'\n");
      return 0;
    }
    *static_cast<unsigned char *>(v) = static_cast<unsigned char>(xHexDigitValue(c[0]) * 16 + xHexDigitValue(c[1]));
    return 1;
  }
  unget(*t);
  askValue(*t, " (octet) : ");
  const std::size_t n = t->kind == xxId ? std::strlen(t->text) : 0;
  if (n < 1 || n > 2 || xHexDigitValue(t->text[0]) < 0 || (n == 2 && xHexDigitValue(t->text[1]) < 0)) {
    say("Illegal Octet value. It should be two HEX values.\n");
    return 0;
  }
  std::int32_t value = xHexDigitValue(t->text[0]);
  if (n == 2) value = value * 16 + xHexDigitValue(t->text[1]);
  *static_cast<unsigned char *>(v) = static_cast<unsigned char>(value);
  return 1;
}

std::int32_t readOctetString(void *v, const xTypeDescriptor *d) {
  auto t = newToken();
  std::vector<unsigned char> octets;
  do {
    if (!octetStringPiece(*t, octets)) return 0;
  } while (concatenationFollows());
  storeBytes(v, d, octets);
  return 1;
}

std::int32_t readNull(void *v) {
  auto t = newToken();
  askValue(*t, " (null) : ");
  if (t->kind != xxNull) {
    say("Illegal Null value. Null is the only legal value.\n");
    return 0;
  }
  const std::int32_t zero = 0;
  std::memcpy(v, &zero, sizeof zero);
  return 1;
}

}  // namespace xreader
