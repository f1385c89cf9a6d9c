#include "predefined/valuetext.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kernel/hooks.h"
#include "predefined/numeric.h"
#include "predefined/sorts.h"

namespace {

// Appends to a fixed buffer; what does not fit is dropped.
struct BoundedText {
  char *buffer;
  std::size_t size;
  std::size_t length = 0;

  void put(const char *text) {
    for (; *text && length + 1 < size; ++text) buffer[length++] = *text;
    buffer[length] = '\0';
  }
  void putChar(char c) {
    const char text[2] = {c, '\0'};
    put(text);
  }
  void format(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
    char piece[64];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(piece, sizeof piece, fmt, args);
    va_end(args);
    put(piece);
  }
};

void writeTime(BoundedText &out, xTime t) {
  std::int64_t s = t.s, ns = t.ns;
  const bool negative = s < 0 || ns < 0;
  if (negative) {
    s = -s;
    ns = -ns;
  }
  ns += 50000;
  if (ns >= 1000000000) {
    ns -= 1000000000;
    s += 1;
  }
  char text[40];
  std::snprintf(text, sizeof text, "%lld.%09lld", static_cast<long long>(s), static_cast<long long>(ns));
  text[std::strlen(text) - 5] = '\0';  // four decimals
  if (negative) out.putChar('-');
  out.put(text);
}

void writeCharacter(BoundedText &out, unsigned char c) {
  if (const char *name = xCharacterName(c)) {
    out.put(name);
    return;
  }
  out.putChar('\'');
  if (c == '\'') out.putChar('\'');
  out.putChar(static_cast<char>(c));
  out.putChar('\'');
}

void writeCharstring(BoundedText &out, const char *text) {
  out.putChar('\'');
  if (text) {
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text) + 1; *p; ++p) {
      if (const char *name = xCharacterName(*p)) {
        out.putChar('\'');
        out.put(name);
        out.putChar('\'');
      } else {
        if (*p == '\'') out.putChar('\'');
        out.putChar(static_cast<char>(*p));
      }
    }
  }
  out.putChar('\'');
}

}  // namespace

void xScalarValueText(const void *value, const xTypeDescriptor *type, char *buffer, std::size_t size) {
  if (!buffer || size == 0) return;
  buffer[0] = '\0';
  BoundedText out{buffer, size};
  const xTypeDescriptor *d = xResolveType(type);
  if (!value || !d) {
    out.put("?");
    return;
  }
  switch (d->sortClass) {
    case scInteger:
    case scNatural:
      out.format("%d", *static_cast<const std::int32_t *>(value));
      break;
    case scReal:
      out.format("%.4f", *static_cast<const double *>(value));
      break;
    case scBoolean:
      out.put(*static_cast<const std::int32_t *>(value) ? "true" : "false");
      break;
    case scCharacter:
      writeCharacter(out, *static_cast<const unsigned char *>(value));
      break;
    case scTime:
    case scDuration:
      writeTime(out, *static_cast<const xTime *>(value));
      break;
    case scPId: {
      char text[160];
      xHooks.pidText(*static_cast<const xPId *>(value), text, sizeof text);
      out.put(text);
      break;
    }
    case scCharstring:
    case scIA5String:
    case scNumericString:
    case scPrintableString:
    case scVisibleString:
      writeCharstring(out, *static_cast<char *const *>(value));
      break;
    case scBit:
      out.put(*static_cast<const unsigned char *>(value) ? "1" : "0");
      break;
    case scOctet:
      out.format("%02X", *static_cast<const unsigned char *>(value));
      break;
    case scNull:
      out.put(*static_cast<const std::int32_t *>(value) == 0 ? "Null" : "Illegal Null value");
      break;
    case scEnum:
    case scChoicePresent: {
      const auto *e = static_cast<const xEnumDescriptor *>(d);
      const std::int32_t v = xGetTag(value, d->valueSize);
      for (std::int32_t i = 0; i < e->literalCount; ++i)
        if (e->literals[i].value == v) {
          out.put(e->literals[i].name);
          return;
        }
      out.format("%d", v);
      break;
    }
    default:
      out.put("(value of sort ");
      out.put(type->name ? type->name : "");
      out.put(")");
      break;
  }
}
