/*
 * Strips syntype and inherits layers; a null type or parent yields null.
 */
#include "kernel/types.h"

const xTypeDescriptor *xResolveType(const xTypeDescriptor *type) {
  while (type && (type->sortClass == scSyntype || type->sortClass == scInherits))
    type = static_cast<const xSyntypeDescriptor *>(type)->parent;
  return type;
}
