/*
 * Finds printable names of sorts by falling back from one descriptor field to the next, and moves
 * tags of 1, 2 or 4 bytes in and out of a 32-bit number. The name functions end in an empty
 * string, so their result needs no null test. A tag comes back unchanged only if it is read with
 * the size it was written with.
 */
#include "predefined/sorts.h"

#include <cstring>

const char *xSortClassListingWord(std::int32_t c) {
  if (xIsPredefinedClass(c)) return "xPredef";
  switch (c) {
    case scEnum: return "xEnum";
    case scStruct: return "xStruct";
    case scUnion: return "xUnion";
    case scUnionC: return "xUnionC";
    case scChoice: return "xChoice";
    case scChoicePresent: return "xChoicePresent";
    case scUserdef: return "xUserdef";
    case scEmptyType: return "xEmptyType";
    default: return nullptr;
  }
}

const char *xSortName(const xTypeDescriptor *type) { return type && type->name ? type->name : ""; }

const char *xSortTableName(const xTypeDescriptor *type) {
  return type && type->sortNode && type->sortNode->name ? type->sortNode->name : xSortName(type);
}

const char *xVariableSortName(const xVariableNode *variable) {
  if (variable->sort && variable->sort->name) return variable->sort->name;
  return xSortName(variable->typeDescriptor);
}

std::int32_t xGetTag(const void *address, std::int32_t size) {
  switch (size) {
    case 1: {
      unsigned char v;
      std::memcpy(&v, address, 1);
      return v;
    }
    case 2: {
      std::int16_t v;
      std::memcpy(&v, address, 2);
      return v;
    }
    // Sizes other than 1 and 2 are read as 4 bytes. memcpy spares the address any alignment.
    default: {
      std::int32_t v;
      std::memcpy(&v, address, 4);
      return v;
    }
  }
}

void xSetTag(void *address, std::int32_t size, std::int32_t value) {
  switch (size) {
    case 1: {
      // Higher bits are lost: 300 is stored as 44 and reads back as 44.
      auto v = static_cast<unsigned char>(value);
      std::memcpy(address, &v, 1);
      break;
    }
    case 2: {
      auto v = static_cast<std::int16_t>(value);
      std::memcpy(address, &v, 2);
      break;
    }
    default:
      std::memcpy(address, &value, 4);
      break;
  }
}
