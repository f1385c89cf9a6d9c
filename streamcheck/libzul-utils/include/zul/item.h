// Item descriptions: one empty XML element on one line,
//
//   <tag name="value" other='value' />
//
// with any element name, attributes separated by white space, values in
// double or single quotes, and the references &amp; &lt; &gt; &quot; &apos;
// in values.  Anything else (text or a second element after it, an end tag,
// a repeated attribute, a '<' or a stray '&' in a value) is not well formed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zul {

struct Item {
  std::string tag;
  std::vector<std::pair<std::string, std::string>> attributes;  // in written order

  // The value of an attribute, or null when the item has none of that name.
  const std::string *find(std::string_view attribute) const;
};

// The parsed item, or nothing when the text is not well formed.
std::optional<Item> parseItem(std::string_view text);

}  // namespace zul
