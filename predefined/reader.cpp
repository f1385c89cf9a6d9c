#include "predefined/reader.h"

#include <algorithm>
#include <cinttypes>
#include <initializer_list>
#include <iterator>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "kernel/alloc.h"
#include "kernel/hooks.h"
#include "kernel/owned.h"
#include "kernel/system.h"
#include "predefined/charstring.h"
#include "predefined/generators.h"
#include "predefined/numeric.h"
#include "predefined/predefined.h"
#include "predefined/values.h"
#include "predefined/writer.h"

namespace {

const xReaderInput *gInput = nullptr;

// Nesting of xReadValue calls (the reference list lives for the outermost)
// and of xReadValueOf calls (the guard against deep values).
std::int32_t gReadDepth = 0;
std::int32_t gValueDepth = 0;

// Blocks made by new ( ... ) in the current top-level read (or restore):
// old N refers to entry N.  `owned` blocks belong to an Own value (they are
// released through it); the others are released here when the read fails.
struct RefEntry {
  void *block;
  const xTypeDescriptor *referenced;
  bool owned;
};
std::vector<RefEntry> gRefs;

// A token with its text.
struct Token {
  std::int32_t kind = xxEoF;
  char text[xTokenSize];
};
// Tokens are large (a whole line fits); the reader keeps the ones it has
// used for the next values instead of allocating and freeing one per token.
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
struct TokenReturn {
  void operator()(Token *t) const {
    if (gSparedTokens.count < std::size(gSparedTokens.items)) gSparedTokens.items[gSparedTokens.count++] = t;
    else delete t;
  }
};
using TokenPtr = std::unique_ptr<Token, TokenReturn>;
// The text buffer is not cleared (every read fills it), only its first
// character.
TokenPtr newToken() {
  Token *t = nullptr;
  if (gSparedTokens.count > 0) {
    t = gSparedTokens.items[--gSparedTokens.count];
    t->kind = xxEoF;
  } else {
    t = new Token;
  }
  t->text[0] = '\0';
  return TokenPtr(t);
}

void say(const char *text) { xHooks.print(text); }
void sayf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void sayf(const char *format, ...) {
  char text[600];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  say(text);
}

std::int32_t get(Token &t) { return t.kind = gInput->getToken(t.text); }
void unget(const Token &t) { gInput->ungetToken(t.kind, t.text); }
// Reads a token and keeps it when `accept` takes its kind; otherwise gives
// it back.  True when kept; either way t holds the token.
template <typename Accept>
bool skipIf(Token &t, Accept accept) {
  if (accept(get(t))) return true;
  unget(t);
  return false;
}
// The same for a token of one of the kinds.
bool skip(Token &t, std::initializer_list<std::int32_t> kinds) {
  return skipIf(t, [kinds](std::int32_t kind) { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); });
}
// Prompt with the text as prompt and help text.
std::int32_t askValue(Token &t, const char *prompt) { return t.kind = gInput->ask(prompt, prompt, t.text); }
bool inInclude() { return gInput->includeOpen(); }
bool internalString() { return gInput->parsingInternalString(); }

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

// The text of a word token (keywords included), or null for other tokens.
const char *wordOf(const Token &t) {
  if (t.kind == xxId) return t.text;
  const char *keyword = keywordWord(t.kind);
  return keyword && t.text[0] ? t.text : keyword;
}

bool isWord(const Token &t, const char *word) {
  const char *w = wordOf(t);
  return w && std::strcmp(w, word) == 0;
}

bool isCloser(std::int32_t kind) {
  return kind == xxRParDot || kind == xxRBracket || kind == xxRParColon || kind == xxRCurlyBracket;
}


std::size_t sizeOf(const xTypeDescriptor *d) {
  return d && d->valueSize > 0 ? static_cast<std::size_t>(d->valueSize) : 0;
}

unsigned char *at(void *v, std::int64_t offset) { return static_cast<unsigned char *>(v) + offset; }

// A zeroed, suitably aligned area for one value of the sort.
struct Scratch {
  std::unique_ptr<std::max_align_t[]> storage;
  explicit Scratch(const xTypeDescriptor *d) {
    const std::size_t n = (sizeOf(d) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t) + 1;
    storage.reset(new std::max_align_t[n]);
    std::memset(storage.get(), 0, n * sizeof(std::max_align_t));
  }
  void *get() { return storage.get(); }
};

// Discrete values (tags, indexes, powerset elements) of 1, 2 or 4 bytes.
bool discreteSize(const xTypeDescriptor *d) {
  const xTypeDescriptor *r = xResolveType(d);
  return r && (r->valueSize == 1 || r->valueSize == 2 || r->valueSize == 4);
}

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

// Converts the leading number of a text as the scanf conversions %d (base
// 10) or %i (base 0: 0x hexadecimal, 0 octal) do; trailing characters are
// ignored.  False when no digit is found or the value is outside the range.
bool convertInteger(const char *text, int base, std::int64_t low, std::int64_t high, std::int64_t *result) {
  const char *p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (base == 0) {
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && xHexDigitValue(p[2]) >= 0) {
      base = 16;
      p += 2;
    } else if (p[0] == '0') {
      base = 8;
    } else {
      base = 10;
    }
  }
  std::int64_t value = 0;
  bool digits = false;
  for (;; ++p) {
    const std::int32_t d = xHexDigitValue(*p);
    if (d < 0 || d >= base) break;
    digits = true;
    value = value * base + d;
    if (value > INT64_C(1) << 40) return false;
  }
  if (!digits) return false;
  if (negative) value = -value;
  if (value < low || value > high) return false;
  *result = value;
  return true;
}

int integerBase() { return xWriter.integerMode == xIntegerOutputMode::Dec ? 10 : 0; }

std::int32_t readInteger(void *v, const xTypeDescriptor *d) {
  const char *prompt = " (integer) : ";
  const char *error = "Illegal Integer value\n";
  std::int64_t low = INT32_MIN, high = INT32_MAX;
  int base = integerBase();
  bool isSigned = true;
  std::int32_t width = 4;
  switch (d->sortClass) {
    case scNatural:
      prompt = " (natural) : ";
      error = "Illegal Natural value\n";
      low = 0;
      break;
    case scShortInt:
      prompt = " (ShortInt) : ";
      error = "Illegal ShortInt value\n";
      low = INT16_MIN;
      high = INT16_MAX;
      base = 10;
      width = 2;
      break;
    case scLongInt:
      prompt = " (LongInt) : ";
      error = "Illegal LongInt value\n";
      base = 10;
      break;
    case scUnsignedShortInt:
      prompt = " (UnsignedShortInt) : ";
      error = "Illegal UnsignedShortInt value\n";
      low = 0;
      high = UINT16_MAX;
      base = 10;
      isSigned = false;
      width = 2;
      break;
    case scUnsignedInt:
    case scUnsignedLongInt:
      prompt = d->sortClass == scUnsignedInt ? " (UnsignedInt) : " : " (UnsignedLongInt) : ";
      error = d->sortClass == scUnsignedInt ? "Illegal UnsignedInt value\n" : "Illegal UnsignedLongInt value\n";
      low = 0;
      high = UINT32_MAX;
      base = 10;
      isSigned = false;
      break;
    default:
      break;
  }
  auto t = newToken();
  askValue(*t, prompt);
  bool negative = false;
  if (t->kind == xxPlus) {
    get(*t);
  } else if (t->kind == xxMinus && isSigned) {
    negative = true;
    get(*t);
  }
  if (t->kind != xxId) {
    say(error);
    return 0;
  }
  char text[xTokenSize + 1];
  std::snprintf(text, sizeof text, "%s%s", negative ? "-" : "", t->text);
  std::int64_t value = 0;
  if (!convertInteger(text, base, low, high, &value)) {
    say(error);
    return 0;
  }
  if (width == 2) {
    const std::uint16_t bits = static_cast<std::uint16_t>(value);
    std::memcpy(v, &bits, sizeof bits);
  } else {
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    std::memcpy(v, &bits, sizeof bits);
  }
  return 1;
}

// mantissa x base^exponent by repeated multiplication or division; the
// loop ends once the factor cannot change any more.
double scaled(std::int64_t mantissa, std::int64_t base, std::int64_t exponent) {
  double factor = 1.0;
  const std::int64_t n = exponent < 0 ? -exponent : exponent;
  for (std::int64_t i = 0; i < n; ++i) {
    factor = exponent < 0 ? factor / static_cast<double>(base) : factor * static_cast<double>(base);
    if (factor == 0.0 || std::isinf(factor)) break;
  }
  return static_cast<double>(mantissa) * factor;
}

// {mantissa M, base B, exponent E}; the "{" has been read.
std::int32_t readAsn1Real(double *result) {
  auto t = newToken();
  std::int64_t mantissa = 0, base = 0, exponent = 0;
  get(*t);
  if (isWord(*t, "mantissa")) get(*t);
  bool negative = false;
  if (t->kind == xxMinus) {
    negative = true;
    get(*t);
  }
  if (t->kind != xxId || !convertInteger(t->text, 10, INT32_MIN, INT32_MAX, &mantissa)) {
    say("Illegal syntax, word mantissa or integer value expected.\n");
    return 0;
  }
  if (negative) mantissa = -mantissa;
  get(*t);
  if (t->kind == xxComma) get(*t);
  if (isWord(*t, "base")) get(*t);
  if (t->kind != xxId || !convertInteger(t->text, 10, INT32_MIN, INT32_MAX, &base) || (base != 2 && base != 10)) {
    say("Illegal syntax, word base or 2 or 10 expected.\n");
    return 0;
  }
  get(*t);
  if (t->kind == xxComma) get(*t);
  if (isWord(*t, "exponent")) get(*t);
  negative = false;
  if (t->kind == xxMinus) {
    negative = true;
    get(*t);
  }
  if (t->kind != xxId || !convertInteger(t->text, 10, INT32_MIN, INT32_MAX, &exponent)) {
    say("Illegal syntax, word exponent or integer value expected.\n");
    return 0;
  }
  if (negative) exponent = -exponent;
  skip(*t, {xxRCurlyBracket});
  *result = scaled(mantissa, base, exponent);
  return 1;
}

std::int32_t readReal(double *result) {
  auto t = newToken();
  askValue(*t, " (real) : ");
  if (t->kind == xxLCurlyBracket) return readAsn1Real(result);
  bool negative = false;
  if (t->kind == xxPlus) {
    get(*t);
  } else if (t->kind == xxMinus) {
    negative = true;
    get(*t);
  }
  if (t->kind != xxId) {
    say("Illegal Real value\n");
    return 0;
  }
  // The names the writer gives the values without mantissa and exponent.
  double value;
  if (std::strcmp(t->text, "PLUS-INFINITY") == 0) {
    value = HUGE_VAL;
  } else if (std::strcmp(t->text, "MINUS-INFINITY") == 0) {
    value = -HUGE_VAL;
  } else if (std::strcmp(t->text, "NOT-A-NUMBER") == 0) {
    value = std::nan("");
  } else {
    char *end = nullptr;
    value = std::strtod(t->text, &end);
    if (end == t->text) {
      say("Illegal Real value\n");
      return 0;
    }
  }
  *result = negative ? -value : value;
  return 1;
}

// ---------------------------------------------------------------------------
// Boolean, Character, Time
// ---------------------------------------------------------------------------

std::int32_t readBoolean(void *v) {
  auto t = newToken();
  askValue(*t, " (boolean) : ");
  const char *w = wordOf(*t);
  char upper[8] = "";
  if (w && std::strlen(w) < sizeof upper) {
    for (std::size_t i = 0; w[i]; ++i) upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[i])));
    upper[std::strlen(w)] = '\0';
  }
  std::int32_t value;
  if (std::strcmp(upper, "TRUE") == 0 || std::strcmp(upper, "T") == 0) {
    value = 1;
  } else if (std::strcmp(upper, "FALSE") == 0 || std::strcmp(upper, "F") == 0) {
    value = 0;
  } else {
    say("Illegal Boolean value\n");
    return 0;
  }
  std::memcpy(v, &value, sizeof value);
  return 1;
}

std::int32_t readCharacter(void *v) {
  auto t = newToken();
  askValue(*t, " (character) : ");
  std::int32_t c = -1;
  if (const char *w = wordOf(*t)) {
    if (t->kind == xxId && std::strlen(w) == 1) c = static_cast<unsigned char>(w[0]);
    else c = xCharacterFromName(w);
  } else if (t->kind == xxString || t->kind == xxASN1String) {
    const std::size_t n = std::strlen(t->text);
    const char q = t->text[0];
    if (n == 3 && t->text[2] == q && t->text[1] != q) c = static_cast<unsigned char>(t->text[1]);
    else if (n == 4 && t->text[1] == q && t->text[2] == q && t->text[3] == q) c = static_cast<unsigned char>(q);
  } else {
    switch (t->kind) {
      case xxSlash: c = '/'; break;
      case xxColon: c = ':'; break;
      case xxMinus: c = '-'; break;
      case xxPlus: c = '+'; break;
      case xxStar: c = '*'; break;
      case xxComma: c = ','; break;
      case xxSemicolon: c = ';'; break;
      case xxArrowHead: c = '^'; break;
      case xxLPar: c = '('; break;
      case xxRPar: c = ')'; break;
      case xxDot: c = '.'; break;
      case xxRBracket: c = ']'; break;
      case xxLCurlyBracket: c = '{'; break;
      case xxRCurlyBracket: c = '}'; break;
      case xxExclMark: c = '!'; break;
      case xxAt: c = '@'; break;
      default: break;
    }
  }
  if (c < 0) {
    say("Illegal character value\n");
    return 0;
  }
  *static_cast<unsigned char *>(v) = static_cast<unsigned char>(c);
  return 1;
}

std::int32_t readTime(void *v, bool duration) {
  auto t = newToken();
  askValue(*t, duration ? " (duration) : " : " (time) : ");
  unget(*t);
  get(*t);
  std::int32_t sign = 0;
  if (t->kind == xxPlus || t->kind == xxMinus) {
    sign = t->kind == xxPlus ? 1 : -1;
    get(*t);
  }
  if (t->kind != xxId) {
    say("Illegal syntax\n");
    return 0;
  }
  const char *p = t->text;
  std::int64_t seconds = 0;
  bool digits = false, overflow = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    digits = true;
    seconds = seconds * 10 + (*p - '0');
    if (seconds > INT32_MAX) overflow = true, seconds = INT32_MAX;
  }
  std::int32_t nanoseconds = 0;
  if (*p == '.') {
    ++p;
    std::int32_t scale = 100000000;
    for (int i = 0; i < 9 && *p >= '0' && *p <= '9'; ++i, ++p, scale /= 10) {
      digits = true;
      nanoseconds += (*p - '0') * scale;
    }
  }
  if (!digits) {
    say("Illegal syntax\n");
    return 0;
  }
  if (overflow) {
    say("Integer overflow\n");
    return 0;
  }
  xTime value{static_cast<std::int32_t>(seconds), nanoseconds};
  if (sign > 0) value = xTimeAdd(xSysD.Now, value);
  else if (sign < 0) value = xTimeAdd(xSysD.Now, xTimeNegate(value));
  std::memcpy(v, &value, sizeof value);
  return 1;
}

std::int32_t readPId(void *v) {
  xPId pid = xNullPId;
  if (xWriter.rawPId) {
    auto t = newToken();
    std::int64_t node = 0;
    get(*t);
    if (t->kind != xxId || !convertInteger(t->text, 10, INT32_MIN, INT32_MAX, &node)) return 0;
    get(*t);
    if (t->kind != xxId) return 0;
    char *end = nullptr;
    const unsigned long long record = std::strtoull(t->text, &end, 10);
    if (end == t->text) return 0;
    pid.node = static_cast<std::int32_t>(node);
    pid.record = reinterpret_cast<xPIdRecord *>(static_cast<std::uintptr_t>(record));
    // A record of this node is an address that only this program can
    // vouch for: one that is not among its identity records names no
    // instance.
    if (pid.node == xGlobalNodeNumber() && pid.record && !xIsIdentityRecord(pid.record))
      pid.record = xStoppedIdentity();
  } else if (!gInput->askPId(&pid)) {
    return 0;
  }
  std::memcpy(v, &pid, sizeof pid);
  return 1;
}

// ---------------------------------------------------------------------------
// Texts, bits and octets
// ---------------------------------------------------------------------------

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

// The held text of a quoted token into v, the old value released.  False
// (with the message) for an unknown character name.
bool charstringFromToken(void *v, const xTypeDescriptor *d, const char *text) {
  // Without operations of its own, an empty text has nothing to release.
  if (d->ops || *static_cast<char *const *>(v)) xValueFree(v, d);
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
  SDL_Charstring s = xCharstringFromChars(chars, static_cast<std::int32_t>(count));
  if (s) s[0] = 'V';
  std::memcpy(v, &s, sizeof s);
  return ok;
}

// Charstring family: the old value is released and a held text built.
std::int32_t readCharstring(void *v, const xTypeDescriptor *d) {
  auto t = newToken();
  askValue(*t, " (charstring) : ");
  if (t->kind != xxString && t->kind != xxASN1String) {
    say("Charstring value should start with ' or \"\n");
    return 0;
  }
  if (!charstringFromToken(v, d, t->text)) return 0;
  const char *suffix = d->sortClass == scNumericString     ? "N"
                       : d->sortClass == scPrintableString ? "P"
                       : d->sortClass == scVisibleString   ? "V"
                                                           : nullptr;
  if (suffix) {
    skipIf(*t, [&](std::int32_t) { return isWord(*t, suffix); });
  }
  return 1;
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

bool isOneLetter(const Token &t, const char *letters) {
  return t.kind == xxId && std::strlen(t.text) == 1 && std::strchr(letters, t.text[0]);
}

// The content of a token in single quotes, without them.
std::string quotedContent(const Token &t) {
  std::string s = t.text;
  if (s.size() >= 2 && s.back() == '\'') s.pop_back();
  return s.substr(1);
}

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

void storeBytes(void *v, const xTypeDescriptor *d, const std::vector<unsigned char> &bytes) {
  xValueFree(v, d);
  SDL_Bit_String s{static_cast<std::int32_t>(bytes.size()), 1, nullptr};
  if (!bytes.empty()) {
    s.bits = static_cast<unsigned char *>(xAlloc(bytes.size()));
    std::memcpy(s.bits, bytes.data(), bytes.size());
  }
  std::memcpy(v, &s, sizeof s);
}

std::int32_t readBitString(void *v, const xTypeDescriptor *d) {
  auto t = newToken();
  askValue(*t, " (bit_string) : ");
  if (t->kind != xxString) {
    say("Bit_String value should be enclosed in '\n");
    return 0;
  }
  const std::string content = quotedContent(*t);
  get(*t);
  if (!isOneLetter(*t, "BbHh")) {
    say("Bit_String value should end with B or H\n");
    return 0;
  }
  std::vector<unsigned char> bits;
  if (t->text[0] == 'B' || t->text[0] == 'b') {
    for (char c : content) {
      if (c != '0' && c != '1') {
        say("Only 0 and 1 allowed in Bit_String value with ''B format\n");
        return 0;
      }
      bits.push_back(static_cast<unsigned char>(c - '0'));
    }
  } else {
    for (char c : content) {
      const std::int32_t h = xHexDigitValue(c);
      if (h < 0) {
        say("Only 0-9, A-F allowed in Bit_String value with ''H format\n");
        return 0;
      }
      for (int b = 3; b >= 0; --b) bits.push_back(static_cast<unsigned char>((h >> b) & 1));
    }
  }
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
  askValue(*t, " (octet_string) : ");
  if (t->kind != xxString) {
    say("Octet_String value should be enclosed in '\n");
    return 0;
  }
  std::string content = quotedContent(*t);
  get(*t);
  if (!isOneLetter(*t, "HhOo")) {
    say("Octet_String value should end with H\n");
    return 0;
  }
  if (content.size() % 2) content += '0';
  std::vector<unsigned char> octets;
  for (std::size_t i = 0; i < content.size(); i += 2) {
    const std::int32_t hi = xHexDigitValue(content[i]), lo = xHexDigitValue(content[i + 1]);
    if (hi < 0 || lo < 0) {
      say("Octet_String value should consist of HEX values: 0-9, A-F\n");
      return 0;
    }
    octets.push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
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

// ---------------------------------------------------------------------------
// Components
// ---------------------------------------------------------------------------

// xReadComponent, telling an empty component before "," from the end of
// input.
xComponentResult componentOf(const xTypeDescriptor *d, const char *prompt, void *v) {
  auto t = newToken();
  skip(*t, {xxComma});
  t->kind = gInput->ask(prompt, nullptr, t->text);
  if (t->kind == xx2QuestionMark) {
    xTextBuffer *text = xtbNew(100);
    xWriteValue(text, v, d);
    sayf(" (%s) = ", xSortName(d));
    say(xtbText(text));
    say(" : ");
    xtbFree(&text);
  } else {
    unget(*t);
    if (isCloser(t->kind)) return xComponentClosed;
    if (t->kind == xxComma) return xComponentEmpty;
    if (t->kind == xxEoF) return xComponentEndOfInput;
  }
  return xReadValue(v, d) ? xComponentRead : xComponentFailed;
}

// ---------------------------------------------------------------------------
// Lists: String, Object_identifier, GPowerset, Bag
// ---------------------------------------------------------------------------

xListValue &listOf(void *v) { return *static_cast<xListValue *>(v); }

void *elementOf(const xListDescriptor *l, xListNode *n) { return at(n, l->elementOffset); }

xListNode *findElement(const xListDescriptor *l, xListValue &list, const void *element) {
  for (xListNode *n = list.first; n; n = n->next)
    if (xValueEqualKeep(elementOf(l, n), element, l->element)) return n;
  return nullptr;
}

// Stores a copy of the element as a new last node; returns the node.
xListNode *appendCopy(const xListDescriptor *l, xListValue &list, void *element) {
  const std::size_t size = l->nodeSize > 0 ? static_cast<std::size_t>(l->nodeSize) : sizeof(xListNode);
  auto *node = static_cast<xListNode *>(xAlloc(size));
  xValueAssign(elementOf(l, node), element, xafCopy | xafHeld, l->element);
  if (list.last) list.last->next = node;
  else list.first = node;
  list.last = node;
  ++list.length;
  return node;
}

std::int32_t &bagCount(xListNode *node) {
  return *reinterpret_cast<std::int32_t *>(at(node, sizeof(xListNode)));
}

std::int32_t readList(void *v, const xListDescriptor *l) {
  const std::int32_t c = l->sortClass;
  const bool oid = c == scObjectIdentifier;
  xValueFree(v, l);
  std::memset(v, 0, sizeof(xListValue));
  xListValue &list = listOf(v);
  auto t = newToken();
  get(*t);
  std::int32_t closer = xxRParDot;
  if (c == scGPowerSet || c == scBag) {
    closer = xxRBracket;
    if (t->kind == xxLBracket) {
    } else if (c == scBag && t->kind == xxLCurlyBracket) {
      closer = xxRCurlyBracket;
    } else {
      unget(*t);
    }
  } else if (t->kind == xxLParDot) {
    closer = xxRParDot;
  } else if (t->kind == xxLParColon) {
    closer = xxRParColon;
  } else if (t->kind == xxLCurlyBracket) {
    closer = xxRCurlyBracket;
  } else {
    unget(*t);
  }
  auto closes = [&](std::int32_t kind) {
    if (oid) return kind == xxRParDot || kind == xxRParColon || kind == xxRCurlyBracket;
    if (c == scBag) return kind == xxRBracket || kind == xxRCurlyBracket;
    return kind == closer;
  };
  char prompt[300];
  if (oid) std::snprintf(prompt, sizeof prompt, " (natural) : ");
  else std::snprintf(prompt, sizeof prompt, " (%s) : ", xSortName(l));
  const bool set = c == scGPowerSet || c == scBag;
  for (;;) {
    Scratch scratch(l->element);
    const xComponentResult r = componentOf(l->element, prompt, scratch.get());
    if (r == xComponentFailed || r == xComponentEndOfInput) {
      xValueFree(scratch.get(), l->element);
      return 0;
    }
    if (r == xComponentClosed) {
      xValueFree(scratch.get(), l->element);
      get(*t);
      if (!closes(t->kind)) {
        if (!oid && c != scBag) say("Wrong end token\n");
        return 0;
      }
      break;
    }
    std::int32_t times = 1;
    if (c == scBag) {
      get(*t);
      if (t->kind == xxColon) {
        get(*t);
        std::int64_t n = 0;
        if (t->kind != xxId || !convertInteger(t->text, 10, 1, INT32_MAX, &n)) {
          say("Illegal syntax for number of items");
          xValueFree(scratch.get(), l->element);
          return 0;
        }
        times = static_cast<std::int32_t>(n);
      } else {
        unget(*t);
      }
    }
    if (set) {
      xListNode *node = findElement(l, list, scratch.get());
      if (!node) node = appendCopy(l, list, scratch.get());
      else if (c == scGPowerSet) times = 0;
      if (c == scBag) {
        std::int32_t &count = bagCount(node);
        count = count > INT32_MAX - times ? INT32_MAX : count + times;
      }
    } else {
      appendCopy(l, list, scratch.get());
    }
    xValueFree(scratch.get(), l->element);
    get(*t);
    if (closes(t->kind)) break;
    unget(*t);
  }
  list.isAssigned = 1;
  return 1;
}

// LString: slots 0, 1, ... up to maxLength.
std::int32_t readLString(void *v, const xLStringDescriptor *l) {
  auto t = newToken();
  skip(*t, {xxLParColon, xxLParDot, xxLCurlyBracket});
  auto closes = [](std::int32_t k) { return k == xxRParColon || k == xxRParDot || k == xxRCurlyBracket; };
  char prompt[300];
  std::snprintf(prompt, sizeof prompt, " (%s) : ", xSortName(l->element));
  const std::size_t es = sizeOf(l->element);
  std::int32_t length = 0;
  std::memcpy(at(v, 0), &length, sizeof length);
  bool closed = false;
  while (length < l->maxLength) {
    void *slot = at(v, l->elementsOffset + static_cast<std::int64_t>(length) * static_cast<std::int64_t>(es));
    xValueFree(slot, l->element);
    std::memset(slot, 0, es);
    const xComponentResult r = componentOf(l->element, prompt, slot);
    if (r == xComponentFailed || r == xComponentEndOfInput) {
      std::memcpy(at(v, 0), &length, sizeof length);
      return 0;
    }
    if (r == xComponentClosed) {
      get(*t);
      if (!closes(t->kind)) {
        std::memcpy(at(v, 0), &length, sizeof length);
        return 0;
      }
      closed = true;
      break;
    }
    ++length;
    std::memcpy(at(v, 0), &length, sizeof length);
    get(*t);
    if (closes(t->kind)) {
      closed = true;
      break;
    }
    unget(*t);
  }
  if (!closed) {
    // Full: the closing bracket that follows belongs to this value.
    skipIf(*t, closes);
  }
  std::memcpy(at(v, 0), &length, sizeof length);
  return 1;
}

// ---------------------------------------------------------------------------
// PowerSet, arrays, GArray
// ---------------------------------------------------------------------------

std::int32_t readPowerSet(void *v, const xPowerSetDescriptor *p) {
  std::memset(v, 0, sizeOf(p));
  const xTypeDescriptor *element = xResolveType(p->element);
  if (!discreteSize(element)) return 0;
  auto t = newToken();
  skip(*t, {xxLBracket});
  for (;;) {
    get(*t);
    if (t->kind == xxComma) get(*t);
    if (t->kind == xxRBracket) return 1;
    if (t->kind == xxEoF) return 0;
    unget(*t);
    Scratch scratch(element);
    if (!xReadValueOf(scratch.get(), element)) return 0;
    const std::int64_t bit = static_cast<std::int64_t>(xGetTag(scratch.get(), element->valueSize)) - p->lowest;
    if (bit < 0) {
      say("Powerset value smaller than minimum.\n");
      return 0;
    }
    if (bit >= p->bitCount || 4 * (bit / 32) + 4 > p->valueSize) {
      say("Powerset value too large.\n");
      return 0;
    }
    std::uint32_t word;
    std::memcpy(&word, at(v, 4 * (bit / 32)), sizeof word);
    word |= 1u << (bit % 32);
    std::memcpy(at(v, 4 * (bit / 32)), &word, sizeof word);
  }
}

// Reads a discrete index with the index descriptor; false on failure.
bool readIndex(const xTypeDescriptor *index, std::int32_t *result) {
  const xTypeDescriptor *r = xResolveType(index);
  if (!discreteSize(r)) return false;
  Scratch scratch(r);
  if (!xReadValueOf(scratch.get(), index)) return false;
  *result = xGetTag(scratch.get(), r->valueSize);
  return true;
}

// The word others, in any letter case.
bool isOthers(const char *text) {
  static const char kOthers[] = "others";
  for (std::size_t i = 0; i < sizeof kOthers; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != kOthers[i]) return false;
  return true;
}

void printIndex(const xTypeDescriptor *index, std::int32_t value) {
  const xTypeDescriptor *r = xResolveType(index);
  xTextBuffer *text = xtbNew(40);
  if (discreteSize(r)) {
    alignas(8) unsigned char storage[8] = {};
    xSetTag(storage, r->valueSize, value);
    xWriteValue(text, storage, index);
  } else {
    xtbPutFormat(text, 16, "%d", value);
    xtbTerminate(text);
  }
  sayf(" Index=%s : ", xtbText(text));
  xtbFree(&text);
}

// Array, Carray and the elements of a ComBuf (base: the first element).
std::int32_t readArrayElements(unsigned char *base, const xArrayDescriptor *a) {
  const std::size_t es = sizeOf(a->element);
  auto element = [&](std::int64_t i) { return base + i * static_cast<std::int64_t>(es); };
  auto closes = [](std::int32_t k) { return k == xxRParColon || k == xxRCurlyBracket; };
  auto t = newToken();
  skip(*t, {xxLParColon, xxLCurlyBracket});
  get(*t);
  bool others = false;
  if (t->kind == xxLPar) {
    get(*t);
    if (t->kind == xxId && isOthers(t->text)) others = true;
    else unget(*t);
  } else if (t->kind == xxId && isOthers(t->text)) {
    others = true;
  } else {
    unget(*t);
  }
  if (!others) {
    for (std::int32_t i = 0; i < a->length; ++i) {
      get(*t);
      if (t->kind == xxComma) get(*t);
      if (t->kind == xxEoln) {
        if (internalString()) return 0;
        if (!inInclude()) printIndex(a->index, a->lowest + i);
        get(*t);
      }
      if (closes(t->kind)) {
        say("Rest of array is set to NULL\n");
        for (std::int32_t j = i; j < a->length; ++j) {
          xValueFree(element(j), a->element);
          std::memset(element(j), 0, es);
        }
        return 1;
      }
      unget(*t);
      if (!xReadValueOf(element(i), a->element)) return 0;
    }
    skipIf(*t, closes);
    return 1;
  }
  char elementName[300];
  std::snprintf(elementName, sizeof elementName, "%s", xSortName(a->element));
  for (bool first = true;; first = false) {
    std::int32_t position = 0;
    if (!first) {
      get(*t);
      if (t->kind == xxComma) get(*t);
      if (t->kind == xxLPar) get(*t);
      if (closes(t->kind)) return 1;
      if (t->kind == xxEoln || t->kind == xxQuestionMark) {
        if (internalString()) return 0;
        if (t->kind == xxQuestionMark) gInput->skipLine();
        say("Index (Integer) : ");
        get(*t);
      }
      if (t->kind == xxEoF) return 0;
      unget(*t);
      std::int32_t index = 0;
      if (!readIndex(a->index, &index)) {
        say("Illegal index value\n");
        return 0;
      }
      if (static_cast<std::int64_t>(index) < a->lowest ||
          static_cast<std::int64_t>(index) >= static_cast<std::int64_t>(a->lowest) + a->length) {
        say("Array index out of range\n");
        return 0;
      }
      position = index - a->lowest;
    }
    get(*t);
    if (t->kind == xxColon) get(*t);
    if ((t->kind == xxEoln || t->kind == xxQuestionMark) && !inInclude()) {
      if (t->kind == xxEoln && internalString()) return 0;
      if (t->kind == xxQuestionMark) gInput->skipLine();
      sayf(first ? "Others component (%s) : " : "Component (%s) : ", elementName);
      get(*t);
    }
    unget(*t);
    xValueFree(element(position), a->element);
    std::memset(element(position), 0, es);
    if (!xReadValueOf(element(position), a->element)) return 0;
    if (first)
      for (std::int32_t i = 1; i < a->length; ++i)
        xValueAssign(element(i), element(0), xafCopy | xafHeld | xafFreeOld, a->element);
    skip(*t, {xxRPar});
  }
}

std::int32_t readArray(void *v, const xArrayDescriptor *a) {
  if (a->sortClass != scComBuf) return readArrayElements(static_cast<unsigned char *>(v), a);
  auto t = newToken();
  get(*t);
  if (t->kind == xxNull) {
    void *none = nullptr;
    std::memcpy(v, &none, sizeof none);
    return 1;
  }
  unget(*t);
  unsigned char *block;
  std::memcpy(&block, v, sizeof block);
  if (!block) {
    // A header word, then the elements.
    const std::size_t size = sizeof(std::int32_t) + static_cast<std::size_t>(a->length > 0 ? a->length : 0) *
                                                        (sizeOf(a->element) > 0 ? sizeOf(a->element) : 4);
    block = static_cast<unsigned char *>(xAlloc(size));
    const std::int32_t header = 1;
    std::memcpy(block, &header, sizeof header);
    std::memcpy(v, &block, sizeof block);
  }
  return readArrayElements(block + sizeof(std::int32_t), a);
}

struct GArrayValue {
  xListNode *first;
  xListNode *last;
  std::int32_t isAssigned;
};

std::int32_t readGArray(void *v, const xGArrayDescriptor *g) {
  auto closes = [](std::int32_t k) { return k == xxRParColon || k == xxRCurlyBracket; };
  auto t = newToken();
  skip(*t, {xxLParColon, xxLCurlyBracket});
  char prompt[300];
  for (bool first = true;; first = false) {
    Scratch index(g->index);
    get(*t);
    if (t->kind == xxLPar) get(*t);
    if (first) {
      if (t->kind == xxEoln || t->kind == xxQuestionMark) {
        if (t->kind == xxEoln && internalString()) return 0;
        if (t->kind == xxQuestionMark) gInput->skipLine();
        say(" others");
      } else if (!(t->kind == xxId && isOthers(t->text))) {
        say("others expected\n");
        return 0;
      }
    } else {
      if (t->kind == xxEoln || t->kind == xxQuestionMark) {
        if (t->kind == xxEoln && internalString()) return 0;
        if (t->kind == xxQuestionMark) gInput->skipLine();
        if (!inInclude()) sayf(" Index (%s) : ", xSortName(g->index));
        get(*t);
      }
      if (closes(t->kind)) break;
      if (t->kind == xxEoF) return 0;
      unget(*t);
      if (!xReadValueOf(index.get(), g->index)) {
        xValueFree(index.get(), g->index);
        say("Illegal index value\n");
        return 0;
      }
    }
    skip(*t, {xxColon});
    std::snprintf(prompt, sizeof prompt, first ? " Others component (%s) : " : " Component (%s) : ",
                  xSortName(g->element));
    Scratch element(g->element);
    const xComponentResult r = componentOf(g->element, prompt, element.get());
    if (r != xComponentRead) {
      xValueFree(element.get(), g->element);
      xValueFree(index.get(), g->index);
      say("Illegal component value\n");
      return 0;
    }
    if (first) {
      xValueFree(v, g);
      std::memset(v, 0, sizeOf(g));
      xValueAssign(at(v, g->othersOffset), element.get(), xafCopy | xafHeld, g->element);
    } else {
      void *slot = xGArrayModify(v, index.get(), g);
      xValueAssign(slot, element.get(), xafCopy | xafHeld | xafFreeOld, g->element);
    }
    xValueFree(element.get(), g->element);
    xValueFree(index.get(), g->index);
    skip(*t, {xxRPar});
    skip(*t, {xxComma});
  }
  static_cast<GArrayValue *>(v)->isAssigned = 1;
  return 1;
}

// ---------------------------------------------------------------------------
// Struct, Union, Choice, Enumeration
// ---------------------------------------------------------------------------

bool optional(const xComponentInfo &c) { return c.offset != -1 && c.extra && c.extra->presentOffset != 0; }

void setPresent(void *v, const xComponentInfo &c, std::int32_t present) {
  std::memcpy(at(v, c.extra->presentOffset), &present, sizeof present);
}

// Reads component i of a struct.
xComponentResult readStructComponent(void *v, const xStructDescriptor *s, std::int32_t i) {
  const xComponentInfo &c = s->components[i];
  char prompt[600];
  std::snprintf(prompt, sizeof prompt, " %s (%s) : ", c.name ? c.name : "", xSortName(c.type));
  if (c.offset == -1) {
    std::int32_t field = c.extra && c.extra->getFn ? c.extra->getFn(v) : 0;
    const xComponentResult r = componentOf(c.type ? c.type : &xTypeInteger, prompt, &field);
    if (r == xComponentRead && c.extra && c.extra->setFn) c.extra->setFn(v, field);
    return r;
  }
  const xComponentResult r = componentOf(c.type, prompt, at(v, c.offset));
  if (r == xComponentRead && optional(c)) setPresent(v, c, 1);
  return r;
}

// Component whose name the typed text abbreviates (letter case ignored;
// an exact match wins); -1 not found, -2 ambiguous.
std::int32_t findComponent(const xStructDescriptor *s, const char *typed) {
  const std::size_t n = std::strlen(typed);
  std::int32_t found = -1;
  for (std::int32_t i = 0; i < s->componentCount; ++i) {
    const char *name = s->components[i].name ? s->components[i].name : "";
    if (strncasecmp(name, typed, n) != 0) continue;
    if (name[n] == '\0') return i;
    found = found == -1 ? i : -2;
  }
  // An exact match later in the table wins over an earlier abbreviation.
  return found;
}

std::int32_t readStruct(void *v, const xStructDescriptor *s) {
  auto t = newToken();
  get(*t);
  bool named = xWriter.notation == xValueNotation::ASN1;
  if (t->kind == xxLParDot) named = false;
  else if (t->kind == xxLCurlyBracket) named = true;
  else unget(*t);
  for (std::int32_t i = 0; i < s->componentCount; ++i)
    if (optional(s->components[i])) setPresent(v, s->components[i], 0);

  if (!named) {
    for (std::int32_t i = 0; i < s->componentCount; ++i) {
      const xComponentInfo &c = s->components[i];
      if (c.offset != -1 && c.extra && c.extra->defaultValue)
        xValueAssign(at(v, c.offset), const_cast<void *>(c.extra->defaultValue), xafCopy | xafHeld | xafFreeOld,
                     c.type);
      if (i == 0) {
        get(*t);
        if (t->kind == xxComma) continue;
        unget(*t);
      }
      if (readStructComponent(v, s, i) == xComponentFailed) return 0;
    }
    skip(*t, {xxRParDot});
    return 1;
  }

  for (;;) {
    get(*t);
    if (t->kind == xxEoln) {
      if (internalString()) return 0;
      if (!inInclude()) say("Component : ");
      get(*t);
    }
    if (t->kind == xxComma) get(*t);
    if (t->kind == xxRCurlyBracket) return 1;
    if (t->kind == xxMinus) {
      say("Default name not allowed\n");
      return 0;
    }
    while (t->kind == xxEoln || t->kind == xxQuestionMark) {
      if (t->kind == xxEoln && internalString()) return 0;
      for (std::int32_t i = 0; i < s->componentCount; ++i) sayf("%s ", s->components[i].name);
      say(": ");
      if (t->kind == xxQuestionMark) gInput->skipLine();
      get(*t);
    }
    const char *w = wordOf(*t);
    if (!w) {
      if (t->kind != xxEoF) say("Name was not found\n");
      return 0;
    }
    const std::int32_t i = findComponent(s, w);
    if (i == -2) {
      say("Name was ambiguous\n");
      return 0;
    }
    if (i < 0) {
      say("Name was not found\n");
      return 0;
    }
    if (readStructComponent(v, s, i) != xComponentRead) return 0;
  }
}

// Alternative by prefix (letter case kept; an exact match wins); -1 not
// found, -2 ambiguous.
std::int32_t findAlternative(const xUnionDescriptor *u, const char *typed) {
  const std::size_t n = std::strlen(typed);
  std::int32_t found = -1;
  bool several = false;
  for (std::int32_t i = 0; i < u->alternativeCount; ++i) {
    const char *name = u->alternatives[i].name ? u->alternatives[i].name : "";
    if (std::strncmp(name, typed, n) != 0) continue;
    if (name[n] == '\0') return i;
    if (found >= 0) several = true;
    else found = i;
  }
  return several ? -2 : found;
}

std::int32_t readUnion(void *v, const xUnionDescriptor *u) {
  auto t = newToken();
  const bool choice = u->sortClass == scChoice;
  xValueFree(v, u);
  std::memset(v, 0, sizeOf(u));
  std::int32_t tag = 0;
  std::int32_t opened = 0;
  if (!choice) {
    if (skip(*t, {xxLParDot, xxLCurlyBracket})) opened = t->kind;
    const xTypeDescriptor *tagType = u->tagDescriptor ? u->tagDescriptor : &xTypeInteger;
    if (!discreteSize(tagType)) return 0;
    char prompt[300];
    std::snprintf(prompt, sizeof prompt, "%s (%s)", "Present", xSortName(tagType));
    Scratch scratch(tagType);
    if (componentOf(tagType, prompt, scratch.get()) != xComponentRead) return 0;
    tag = xGetTag(scratch.get(), xResolveType(tagType)->valueSize);
    if (tag < 0 || tag >= u->alternativeCount) {
      say("Error: tag value out of range!\n");
      return 0;
    }
  } else {
    get(*t);
    if (t->kind == xxComma) get(*t);
    if (t->kind == xxEoln) {
      if (internalString()) return 0;
      if (!inInclude()) sayf("Present (%spresent) : ", xSortName(u));
      get(*t);
    }
    while (t->kind == xxEoln || t->kind == xxQuestionMark) {
      if (t->kind == xxEoln && internalString()) return 0;
      if (t->kind == xxQuestionMark) {
        sayf("Present (%spresent) : ", xSortName(u));
        gInput->skipLine();
      }
      for (std::int32_t i = 0; i < u->alternativeCount; ++i) sayf("%s ", u->alternatives[i].name);
      say(": ");
      get(*t);
    }
    const char *w = wordOf(*t);
    tag = w ? findAlternative(u, w) : -1;
    if (tag == -2) {
      say("Name was ambiguous\n");
      return 0;
    }
    if (tag < 0) {
      if (t->kind != xxEoF) say("Name was not found\n");
      return 0;
    }
  }
  xSetTag(v, u->tagSize, tag);
  skip(*t, {xxColon, xxComma});
  const xAlternativeInfo &alt = u->alternatives[tag];
  char prompt[600];
  std::snprintf(prompt, sizeof prompt, " %s (%s) : ", alt.name ? alt.name : "", xSortName(alt.type));
  const xComponentResult r = componentOf(alt.type, prompt, at(v, u->valueOffset));
  if (r == xComponentFailed) return 0;
  if (opened) {
    skip(*t, {xxRParDot, xxRCurlyBracket});
  }
  return 1;
}

std::int32_t readEnum(void *v, const xEnumDescriptor *e) {
  auto t = newToken();
  get(*t);
  if (t->kind == xxEoln) {
    if (internalString()) return 0;
    if (!inInclude()) sayf(" (%s) : ", xSortName(e));
    get(*t);
  }
  for (;;) {
    if (t->kind == xxMinus) {
      say("Default name not allowed\n");
      return 0;
    }
    if (t->kind != xxEoln && t->kind != xxQuestionMark) break;
    if (t->kind == xxEoln && internalString()) return 0;
    for (std::int32_t i = 0; i < e->literalCount; ++i) sayf("%s ", e->literals[i].name);
    say(": ");
    if (t->kind == xxQuestionMark) gInput->skipLine();
    get(*t);
  }
  const char *w = wordOf(*t);
  if (!w) {
    if (t->kind != xxEoF) say("Name was not found\n");
    return 0;
  }
  const std::size_t n = std::strlen(w);
  std::int32_t chosen = -1;
  bool chosenExact = false;
  for (std::int32_t i = 0; i < e->literalCount; ++i) {
    const char *name = e->literals[i].name ? e->literals[i].name : "";
    if (std::strncmp(name, w, n) != 0) continue;
    const bool exact = name[n] == '\0';
    if (chosen < 0 || exact) {
      chosen = i;
      chosenExact = exact;
    } else if (!chosenExact) {
      say("Name was ambiguous\n");
      return 0;
    }
  }
  if (chosen < 0) {
    say("Name was not found\n");
    return 0;
  }
  const std::int32_t value = e->literals[chosen].value;
  if (e->valueSize == 1 || e->valueSize == 2 || e->valueSize == 4) xSetTag(v, e->valueSize, value);
  else std::memcpy(v, &value, sizeOf(e) < sizeof value ? sizeOf(e) : sizeof value);
  return 1;
}

// ---------------------------------------------------------------------------
// References, EmptyType, HEX form
// ---------------------------------------------------------------------------

void traceOwnBlock(std::int32_t alloc, const xRefDescriptor *r, const void *block) {
  xHooks.traceOwnData(alloc, xSortName(r), block);
}

// Releases what a block made by new holds, and the block.
void releaseBlock(void *block, const xTypeDescriptor *referenced) {
  if (!block) return;
  xValueFree(block, referenced);
  xFree(&block);
}

// Forgets the entries from `mark` on; the blocks that no Own value holds
// are released (an Own block is released by the value that holds it).
void dropRefs(std::size_t mark) {
  while (gRefs.size() > mark) {
    RefEntry e = gRefs.back();
    gRefs.pop_back();
    if (!e.owned) releaseBlock(e.block, e.referenced);
  }
}

bool sameSort(const xTypeDescriptor *a, const xTypeDescriptor *b) { return a == b || xResolveType(a) == xResolveType(b); }

// Is an address typed by the user one that the reference may take?  Only
// null, the value's own current reference, blocks read in this read, and
// (for Oref and Ref) owned data of the same sort: an arbitrary address
// would be dereferenced by every later use of the value.
bool knownAddress(const void *address, const void *current, const xRefDescriptor *r) {
  if (!address || address == current) return true;
  if (r->sortClass == scOwn) return false;
  for (const RefEntry &e : gRefs)
    if (e.block == address && sameSort(e.referenced, r->referenced)) return true;
  for (const xOwnEntry *o = xOwnList; o; o = o->next)
    if (o->data == address && sameSort(o->descriptor, r->referenced)) return true;
  return false;
}

std::int32_t readHex(void *v, const xTypeDescriptor *d, bool reference);

// Stores a reference; for Own the old block is released first.
void storeReference(void *v, const xRefDescriptor *r, void *reference) {
  if (r->sortClass == scOwn) xValueFree(v, r);
  std::memcpy(v, &reference, sizeof reference);
}

// The referenced value of new ( ... ) (or of the dereferenced notation).
std::int32_t readNewBlock(void *v, const xRefDescriptor *r, bool bracketsAllowed) {
  auto t = newToken();
  bool bracket = false;
  if (bracketsAllowed) {
    bracket = skip(*t, {xxLPar});
  }
  const std::size_t size = sizeOf(r->referenced) > 0 ? sizeOf(r->referenced) : 1;
  void *block = xAlloc(size);
  const std::size_t mark = gRefs.size();
  const bool own = r->sortClass == scOwn;
  gRefs.push_back(RefEntry{block, r->referenced, own});
  if (!xReadValueOf(block, r->referenced)) {
    say("Illegal value\n");
    dropRefs(mark + 1);
    gRefs.pop_back();
    releaseBlock(block, r->referenced);
    return 0;
  }
  if (own) {
    traceOwnBlock(1, r, block);
    xAddOwned(block, r->referenced);
  }
  storeReference(v, r, block);
  if (bracket) {
    skip(*t, {xxRPar});
  }
  return 1;
}

std::int32_t readReference(void *v, const xRefDescriptor *r) {
  auto t = newToken();
  get(*t);
  const char *w = wordOf(*t);
  if (w && (!std::strcmp(w, "new") || !std::strcmp(w, "New") || !std::strcmp(w, "NEW")))
    return readNewBlock(v, r, true);
  if (w && (!std::strcmp(w, "old") || !std::strcmp(w, "Old") || !std::strcmp(w, "OLD"))) {
    get(*t);
    const bool bracket = t->kind == xxLPar;
    if (bracket) get(*t);
    std::int64_t n = 0;
    if (t->kind != xxId || !convertInteger(t->text, 10, 1, static_cast<std::int64_t>(gRefs.size()), &n) ||
        !sameSort(gRefs[static_cast<std::size_t>(n - 1)].referenced, r->referenced)) {
      say("Illegal value\n");
      return 0;
    }
    const RefEntry &e = gRefs[static_cast<std::size_t>(n - 1)];
    if (r->sortClass == scOwn) {
      // An Own value holds its block alone: it gets a copy.
      void *copy = xCopyOwn(e.block, r);
      storeReference(v, r, copy);
    } else {
      storeReference(v, r, e.block);
    }
    if (bracket) {
      skip(*t, {xxRPar});
    }
    return 1;
  }
  if (w && t->kind == xxId && !std::strcmp(w, "Ref") && gInput->restoreInProgress()) {
    void *reference = nullptr;
    if (!gInput->readRestoreRef || !gInput->readRestoreRef(&reference, r->referenced)) return 0;
    storeReference(v, r, reference);
    return 1;
  }
  if (t->kind == xxNull) {
    storeReference(v, r, nullptr);
    return 1;
  }
  if (xWriter.refNotation == xRefNotation::DerefValue) {
    unget(*t);
    return readNewBlock(v, r, false);
  }
  if (t->kind != xxId) {
    unget(*t);
    return readHex(v, r, true);
  }
  void *current;
  std::memcpy(&current, v, sizeof current);
  char *end = nullptr;
  const unsigned long long address = std::strtoull(t->text, &end, 16);
  if (end == t->text) return 0;
  void *reference = reinterpret_cast<void *>(static_cast<std::uintptr_t>(address));
  if (!knownAddress(reference, current, r)) {
    say("Illegal value\n");
    return 0;
  }
  if (reference != current) storeReference(v, r, reference);
  return 1;
}

std::int32_t readEmptyType() {
  auto t = newToken();
  get(*t);
  if (t->kind != xxLParDot && t->kind != xxLCurlyBracket) {
    say("Illegal EmptyType value\n");
    return 0;
  }
  const std::int32_t closer = t->kind == xxLParDot ? xxRParDot : xxRCurlyBracket;
  do get(*t);
  while (t->kind == xxEoln && !internalString());
  if (t->kind != closer) {
    say("Illegal EmptyType value\n");
    return 0;
  }
  return 1;
}

std::int32_t readAddress(void *v) {
  auto t = newToken();
  get(*t);
  if (t->kind == xxNull) {
    void *none = nullptr;
    std::memcpy(v, &none, sizeof none);
    return 1;
  }
  if (t->kind != xxId) return 0;
  char *end = nullptr;
  const unsigned long long address = std::strtoull(t->text, &end, 16);
  if (end == t->text) return 0;
  void *p = reinterpret_cast<void *>(static_cast<std::uintptr_t>(address));
  std::memcpy(v, &p, sizeof p);
  return 1;
}

std::int32_t readHex(void *v, const xTypeDescriptor *d, bool reference) {
  char prompt[300];
  std::snprintf(prompt, sizeof prompt, " (%s in HEX) : ", xSortName(d));
  auto t = newToken();
  askValue(*t, prompt);
  if (isWord(*t, "HEX")) get(*t);
  if (t->kind == xxLPar) get(*t);
  if (t->kind != xxId) {
    say("Illegal start of HEX string\n");
    return 0;
  }
  const std::size_t size = sizeOf(d);
  std::vector<unsigned char> bytes;
  const char *p = t->text;
  for (; *p; p += 2) {
    const std::int32_t hi = xHexDigitValue(p[0]);
    if (hi < 0) {
      sayf("Illegal character (%c) in HEX string\n", p[0]);
      return 0;
    }
    std::int32_t lo = 0;
    if (p[1]) {
      lo = xHexDigitValue(p[1]);
      if (lo < 0) {
        sayf("Illegal character (%c) in HEX string\n", p[1]);
        return 0;
      }
    }
    if (bytes.size() >= size) {
      say("HEX string too long\n");
      return 0;
    }
    bytes.push_back(static_cast<unsigned char>(hi * 16 + lo));
    if (!p[1]) break;
  }
  if (reference && bytes.size() < size) {
    say("HEX string too short\n");
    return 0;
  }
  if (reference) {
    const auto *r = static_cast<const xRefDescriptor *>(d);
    void *address, *current;
    std::memcpy(&address, bytes.data(), sizeof address);
    std::memcpy(&current, v, sizeof current);
    if (!knownAddress(address, current, r)) {
      say("Illegal value\n");
      return 0;
    }
    if (address != current) storeReference(v, r, address);
  } else if (!bytes.empty()) {
    std::memcpy(v, bytes.data(), bytes.size());
  }
  skip(*t, {xxRPar});
  return 1;
}

// ---------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------

// Real and Float values: a real number stored as double or as float.
std::int32_t readDouble(void *v) {
  double x = 0;
  if (!readReal(&x)) return 0;
  std::memcpy(v, &x, sizeof x);
  return 1;
}

std::int32_t readFloat(void *v) {
  double x = 0;
  if (!readReal(&x)) return 0;
  const float f = static_cast<float>(x);
  std::memcpy(v, &f, sizeof f);
  return 1;
}

std::int32_t readByClass(void *v, const xTypeDescriptor *d) {
  switch (d->sortClass) {
    case scInteger:
    case scNatural:
    case scShortInt:
    case scLongInt:
    case scUnsignedShortInt:
    case scUnsignedInt:
    case scUnsignedLongInt: return readInteger(v, d);
    case scReal: return readDouble(v);
    case scFloat: return readFloat(v);
    case scBoolean: return readBoolean(v);
    case scCharacter: return readCharacter(v);
    case scTime:
    case scDuration: return readTime(v, d->sortClass == scDuration);
    case scPId: return readPId(v);
    case scCharstring:
    case scIA5String:
    case scNumericString:
    case scPrintableString:
    case scVisibleString: return readCharstring(v, d);
    // A plain C string, without the flag character of a Charstring.
    case scCharstar: return readCharstar(v);
    case scVoidstar:
    case scVoidstarstar: return readAddress(v);
    case scBit: return readBit(v);
    case scBitString: return readBitString(v, d);
    case scOctet: return readOctet(v);
    case scOctetString: return readOctetString(v, d);
    case scNull: return readNull(v);
    case scObjectIdentifier:
    case scString:
    case scGPowerSet:
    case scBag: return readList(v, static_cast<const xListDescriptor *>(d));
    case scLString: return readLString(v, static_cast<const xLStringDescriptor *>(d));
    case scPowerSet: return readPowerSet(v, static_cast<const xPowerSetDescriptor *>(d));
    case scArray:
    case scCarray:
    case scComBuf: return readArray(v, static_cast<const xArrayDescriptor *>(d));
    case scGArray: return readGArray(v, static_cast<const xGArrayDescriptor *>(d));
    case scStruct: return readStruct(v, static_cast<const xStructDescriptor *>(d));
    case scUnion:
    case scChoice: return readUnion(v, static_cast<const xUnionDescriptor *>(d));
    // The present-field of a CHOICE is an enumeration of its alternatives.
    case scEnum:
    case scChoicePresent: return readEnum(v, static_cast<const xEnumDescriptor *>(d));
    case scOwn:
    case scOref:
    case scRef: return readReference(v, static_cast<const xRefDescriptor *>(d));
    case scEmptyType: return readEmptyType();
    // A sort without a class of its own: its bytes in hexadecimal.
    default: return readHex(v, d, false);
  }
}

}  // namespace

void xSetReaderInput(const xReaderInput *input) { gInput = input; }
const xReaderInput *xGetReaderInput() { return gInput; }

std::int32_t xReadValueOf(void *value, const xTypeDescriptor *type) {
  if (!gInput || !value || !type) return 0;
  const xTypeOps *ops = nullptr;
  const xTypeDescriptor *d = xResolveTypeFor(type, &xTypeOps::read, &ops);
  if (ops) return ops->read(value);
  if (!d) return 0;
  if (gValueDepth >= xReadNestingLimit) {
    say("Value nested too deeply\n");
    return 0;
  }
  ++gValueDepth;
  const std::int32_t r = readByClass(value, d);
  --gValueDepth;
  return r;
}

bool xReadCharstringToken(void *value, const xTypeDescriptor *type, const char *token, std::int32_t *result) {
  if (!gInput || !value || !type || !token || (token[0] != '\'' && token[0] != '"')) return false;
  const xTypeOps *ops = nullptr;
  const xTypeDescriptor *d = xResolveTypeFor(type, &xTypeOps::read, &ops);
  if (ops || !d || d->sortClass != scCharstring) return false;
  *result = charstringFromToken(value, d, token) ? 1 : 0;
  return true;
}

std::int32_t xReadValue(void *value, const xTypeDescriptor *type) {
  const std::size_t mark = gRefs.size();
  ++gReadDepth;
  const std::int32_t r = xReadValueOf(value, type);
  --gReadDepth;
  // The blocks of a failed read belong to nobody: release them (the Own
  // ones go with the destination, which the caller releases).
  if (!r && gReadDepth == 0) dropRefs(mark);
  if (gReadDepth == 0 && !(gInput && gInput->restoreInProgress())) xReleaseReadRefs();
  return r;
}

xComponentResult xReadComponent(const xTypeDescriptor *type, const char *prompt, void *value) {
  if (!gInput) return xComponentFailed;
  const xComponentResult r = componentOf(type, prompt, value);
  return r == xComponentEndOfInput ? xComponentEmpty : r;
}

void xReleaseReadRefs() {
  gRefs.clear();
  gRefs.shrink_to_fit();
}

std::int32_t xReadRefCount() { return static_cast<std::int32_t>(gRefs.size()); }
