// The value reader for the scalar sorts: the integer sorts, Real and Float,
// Boolean, Character, Time, Duration and PId.
#include "predefined/reader_impl.h"

namespace xreader {

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

// Converts the leading number of a text as the scanf conversions %d (base
// 10) or %i (base 0: 0x hexadecimal, 0 octal) do; trailing characters are
// ignored.  False when no digit is found or the value is outside the range.
bool convertInteger(const char *text, int base, std::int64_t low, std::int64_t high, std::int64_t *result) {
  const char *p = text;
  bool negative = false;
  // At most one sign is taken, before the base is determined, so "-0x10" in base 0 is -16.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (base == 0) {
    // The prefix counts only when a hexadecimal digit follows. In base 0, "0x1F" gives 31 and
    // "017" gives 15, while "0xg" falls to the octal branch and gives 0, the rest being ignored.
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
    // One digit lookup serves all bases, and a digit too large for the base ends the number:
    // "0129" in base 0 stops at the 9 and gives 1 * 8 + 2 = 10.
    if (d < 0 || d >= base) break;
    digits = true;
    value = value * base + d;
    // Stopping above 2^40 keeps the next multiplication far from 64-bit overflow however long the
    // text is. Limits beyond 2^40 can therefore not be used to admit larger values.
    if (value > INT64_C(1) << 40) return false;
  }
  if (!digits) return false;
  // The range is checked after the sign is applied, so -32768 passes a lower limit of INT16_MIN.
  // On any failure *result is left untouched.
  if (negative) value = -value;
  if (value < low || value > high) return false;
  *result = value;
  return true;
}

namespace {

// Base 0 lets convertInteger recognise the hexadecimal and octal prefixes; decimal output mode
// turns that off for input too.
int integerBase() { return xWriter.integerMode == xIntegerOutputMode::Dec ? 10 : 0; }

}  // namespace

// The switch selects prompt, message, range, base and storage width; the reading after it is
// common to all integer sorts. v is written only on success.
std::int32_t readInteger(void *v, const xTypeDescriptor *d) {
  const char *prompt = " (integer) : ";
  const char *error = "Illegal Integer value\n";
  // These settings serve Integer and any sort class without a case of its own.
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
      // The sorts that fix base 10 take leading zeros as plain decimal: "010" is 10 for a
      // ShortInt, but 8 for an Integer when integerBase() returns 0.
      base = 10;
      width = 2;
      break;
    case scLongInt:
      prompt = " (LongInt) : ";
      // LongInt keeps the 32-bit range and the four-byte width of the defaults.
      error = "Illegal LongInt value\n";
      base = 10;
      break;
    case scUnsignedShortInt:
      prompt = " (UnsignedShortInt) : ";
      error = "Illegal UnsignedShortInt value\n";
      low = 0;
      high = UINT16_MAX;
      base = 10;
      // A minus is then not consumed and fails the xxId test below. Natural stays signed here, so
      // "-5" is refused by its range instead, while "-0" is accepted as 0.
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
  // The sign was a token of its own; it is put back before the digits so that convertInteger
  // checks the signed value against the range.
  std::snprintf(text, sizeof text, "%s%s", negative ? "-" : "", t->text);
  std::int64_t value = 0;
  if (!convertInteger(text, base, low, high, &value)) {
    say(error);
    return 0;
  }
  // The width must match the storage of the sort, since writing four bytes to a short would
  // overwrite its neighbour. The unsigned cast keeps the bit pattern: -1 is stored as 0xFFFF.
  if (width == 2) {
    const std::uint16_t bits = static_cast<std::uint16_t>(value);
    std::memcpy(v, &bits, sizeof bits);
  } else {
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    std::memcpy(v, &bits, sizeof bits);
  }
  return 1;
}

namespace {

// mantissa x base^exponent by repeated multiplication or division; the
// loop ends once the factor cannot change any more.
double scaled(std::int64_t mantissa, std::int64_t base, std::int64_t exponent) {
  // For mantissa 15, base 10 and exponent -1 the factor becomes 0.1 and the result 1.5.
  double factor = 1.0;
  const std::int64_t n = exponent < 0 ? -exponent : exponent;
  for (std::int64_t i = 0; i < n; ++i) {
    factor = exponent < 0 ? factor / static_cast<double>(base) : factor * static_cast<double>(base);
    // Without this exit an exponent near INT32_MAX would run about two thousand million rounds;
    // base 10 reaches infinity at exponent 309.
    if (factor == 0.0 || std::isinf(factor)) break;
  }
  return static_cast<double>(mantissa) * factor;
}

// {mantissa M, base B, exponent E}; the "{" has been read.
std::int32_t readAsn1Real(double *result) {
  // The three words and the commas are optional, so {mantissa 15, base 10, exponent -1} and {15 10
  // -1} both give 1.5. Only a minus is accepted as a sign.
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
  // Limiting the base to 2 or 10 also keeps scaled() from dividing by zero.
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
  // The 64-bit type holds the negation of every value in the 32-bit range.
  if (negative) exponent = -exponent;
  // The closing bracket is taken when present; the value does not depend on it.
  skip(*t, {xxRCurlyBracket});
  *result = scaled(mantissa, base, exponent);
  return 1;
}

}  // namespace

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
  // These names are compared with letter case kept and before strtod, which has its own spellings
  // for infinity and NaN.
  if (std::strcmp(t->text, "PLUS-INFINITY") == 0) {
    value = HUGE_VAL;
  } else if (std::strcmp(t->text, "MINUS-INFINITY") == 0) {
    value = -HUGE_VAL;
  } else if (std::strcmp(t->text, "NOT-A-NUMBER") == 0) {
    value = std::nan("");
  } else {
    char *end = nullptr;
    value = std::strtod(t->text, &end);
    // Only a text that does not start with a number is refused; characters after one are ignored,
    // so "1.5abc" gives 1.5.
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
  // Stays empty for a token that is no word or a word of eight or more letters, which then falls
  // through to the error.
  char upper[8] = "";
  if (w && std::strlen(w) < sizeof upper) {
    // toupper needs a non-negative argument, hence the cast for characters above 127.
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
  // -1 means not recognised; each branch leaves or makes c negative for what it cannot interpret.
  std::int32_t c = -1;
  if (const char *w = wordOf(*t)) {
    // A single-character identifier stands for itself; longer words are looked up as character
    // names.
    if (t->kind == xxId && std::strlen(w) == 1) c = static_cast<unsigned char>(w[0]);
    else c = xCharacterFromName(w);
  } else if (t->kind == xxString || t->kind == xxASN1String) {
    // The token text still has its quotes. 'a' is three characters and gives the middle one; a
    // quote must be doubled inside quotes, so '''' is four and gives the quote itself.
    const std::size_t n = std::strlen(t->text);
    const char q = t->text[0];
    if (n == 3 && t->text[2] == q && t->text[1] != q) c = static_cast<unsigned char>(t->text[1]);
    else if (n == 4 && t->text[1] == q && t->text[2] == q && t->text[3] == q) c = static_cast<unsigned char>(q);
  } else {
    // Punctuation typed without quotes arrives as a token kind with no word, so it is mapped back
    // to its character.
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
  // A sign makes the value relative to xSysD.Now: with Now at 100 seconds, "+5" gives 105 and "-5"
  // gives 95. Without a sign the number is taken as it stands.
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
    // Clamping keeps seconds from overflowing on further digits, which are still consumed so that
    // the fraction is found; the flag causes the refusal later.
    if (seconds > INT32_MAX) overflow = true, seconds = INT32_MAX;
  }
  std::int32_t nanoseconds = 0;
  if (*p == '.') {
    ++p;
    // Weight of the first decimal: ".25" adds 2 * 100000000 and 5 * 10000000, giving 250000000
    // nanoseconds. Digits after the ninth are dropped without rounding.
    std::int32_t scale = 100000000;
    for (int i = 0; i < 9 && *p >= '0' && *p <= '9'; ++i, ++p, scale /= 10) {
      digits = true;
      nanoseconds += (*p - '0') * scale;
    }
  }
  // Digits on either side of the point suffice, so ".5" and "5." pass and a lone "." does not.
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
  // The value is built in a local, so v is unchanged when reading fails.
  xPId pid = xNullPId;
  // The raw form is two decimal tokens, the node number and then the record address; the other
  // form is left to the input's askPId.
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

}  // namespace xreader
