#include "predefined/valuetext.h"

#include <cstring>

#include "predefined/writer.h"

// The text comes from the value writer, in its current settings, and is
// cut to the caller's buffer.
void xScalarValueText(const void *value, const xTypeDescriptor *type, char *buffer, std::size_t size) {
  if (!buffer || size == 0) return;
  buffer[0] = '\0';
  if (!value || !type) {
    if (size > 1) std::strcpy(buffer, "?");
    return;
  }
  xTextBuffer *text = xtbNew(static_cast<std::int32_t>(size < 256 ? 256 : (size > 65536 ? 65536 : size)));
  xWriteValue(text, value, type);
  std::size_t n = static_cast<std::size_t>(xtbLength(text));
  if (n >= size) n = size - 1;
  std::memcpy(buffer, xtbText(text), n);
  buffer[n] = '\0';
  xtbFree(&text);
}
