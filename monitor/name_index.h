// Entities grouped by the first letter of their name, for lookups by a typed
// name or abbreviation.  xNameMatch accepts a name only when the typed text
// starts with the name's first letter (in either case), unless the text is
// empty or starts with a separator ('-' or '_'); so a lookup looks at the one
// group of that letter, and at every entity only in the other cases.  Within
// a group the entities keep the order in which they were added.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "kernel/entity.h"

class xNameIndex {
 public:
  void clear() {
    all_.clear();
    for (auto &group : groups_) group.clear();
  }

  void add(xEntityNode *node) {
    all_.push_back(node);
    if (node->name && node->name[0]) groups_[key(node->name[0])].push_back(node);
  }

  bool empty() const { return all_.empty(); }

  // The entities whose names the typed text may match, in the order added.
  const std::vector<xEntityNode *> &candidates(const char *typed) const {
    const char first = typed ? typed[0] : '\0';
    if (first == '\0' || first == ' ' || first == '-' || first == '_') return all_;
    return groups_[key(first)];
  }

 private:
  static std::uint8_t key(char c) {
    const auto u = static_cast<std::uint8_t>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<std::uint8_t>(u + 32) : u;
  }

  std::vector<xEntityNode *> all_;
  std::array<std::vector<xEntityNode *>, 256> groups_;
};
