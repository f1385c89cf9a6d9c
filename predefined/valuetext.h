// A short text for a value of the predefined scalar sorts (and
// enumerations), written into a caller's bounded buffer.  Used by the
// run-time reports until the full value writer takes over; values of other
// classes are written as "(value of sort <name>)".
#pragma once
#include <cstddef>

struct xTypeDescriptor;

// Always NUL-terminates (when size > 0); a text that does not fit is cut.
void xScalarValueText(const void *value, const xTypeDescriptor *type, char *buffer, std::size_t size);
