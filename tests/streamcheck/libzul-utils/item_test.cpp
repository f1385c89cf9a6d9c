/*
 * Exercises zul::parseItem, which reads a text holding exactly one empty element and gives back
 * its tag and attributes, or no value when the syntax is broken. One table pairs accepted texts
 * with the expected result, a second lists texts that must be refused, and the last test looks up
 * attributes in a parsed item. Types and value ranges play no part at this level; only syntax is
 * judged.
 */
#include "zul/item.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// One accepted text with its expected outcome. The attributes are a list of pairs, so their order
// is compared as well as their content.
struct WellFormed {
  const char *text;
  const char *tag;
  Attributes attributes;
};

TEST(ItemParse, ReadsWellFormedItems) {
  // Beyond the plain forms, these pin down that blanks are allowed around the element and around
  // '=', that either quote may appear inside the other, that the five predefined entities are
  // decoded, and that '/' and '>' inside a quoted value do not end the element.
  const WellFormed cases[] = {
      {"<any_item name=\"GenOn\" type=\"sin\" freq=\"1000\" ampl=\"20\" />",
       "any_item",
       {{"name", "GenOn"}, {"type", "sin"}, {"freq", "1000"}, {"ampl", "20"}}},
      {"<any_item name=\"any_name\" type=\"file_out\" />", "any_item", {{"name", "any_name"}, {"type", "file_out"}}},
      {"<x/>", "x", {}},
      {"  \t<x a='1'\tb = \"2\"/>  \n", "x", {{"a", "1"}, {"b", "2"}}},
      {"<ns:el-1.x a=\"\" />", "ns:el-1.x", {{"a", ""}}},
      {"<x a=\"it's\" b='say \"hi\"' />", "x", {{"a", "it's"}, {"b", "say \"hi\""}}},
      {"<x a=\"&lt;&amp;&gt;&quot;&apos;\" />", "x", {{"a", "<&>\"'"}}},
      {"<x a=\"sp ace / >\" />", "x", {{"a", "sp ace / >"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    auto item = zul::parseItem(c.text);
    // Fatal, because reading the tag from an empty optional would be undefined.
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->tag, c.tag);
    EXPECT_EQ(item->attributes, c.attributes);
  }
}

TEST(ItemParse, RefusesBrokenSyntax) {
  const char *cases[] = {
      "",
      "   ",
      "any_item name=\"a\" />",           // no '<'
      "<any_item name=\"a\"",             // not closed
      "<any_item name=\"a\" >",           // not an empty element
      "<any_item name=\"a\"></any_item>",  // end tag after it
      "<any_item name=\"a\" /> trailing",
      "<any_item name=\"a\" /><b/>",
      "< any_item />",                    // space before the tag
      "<1item />",                        // tag starts with a digit
      "<any_item name=\"a\"type=\"b\" />",  // no space between attributes
      "<any_item name />",
      "<any_item name= />",
      "<any_item name=a />",              // unquoted value
      "<any_item name=\"a' />",           // mismatched quotes
      "<any_item name=\"a />",            // value never closed
      "<any_item name=\"a<b\" />",
      "<any_item name=\"a&b\" />",
      "<any_item name=\"&unknown;\" />",
      "<any_item name=\"a\" name=\"b\" />",  // repeated attribute
      "<any_item =\"a\" />",
      "<any_item name=\"a\" / >",
  };
  for (const char *text : cases) EXPECT_FALSE(zul::parseItem(text).has_value()) << text;
}

// Lookup must match the whole name and its case: neither the prefix "typ" nor "Type" may find
// "type". A missing attribute gives a null pointer, which keeps it distinct from one that is
// present but empty.
TEST(ItemParse, FindsAttributesByExactName) {
  auto item = zul::parseItem("<x name=\"n\" type=\"t\" />");
  ASSERT_TRUE(item.has_value());
  ASSERT_NE(item->find("type"), nullptr);
  EXPECT_EQ(*item->find("type"), "t");
  EXPECT_EQ(item->find("typ"), nullptr);
  EXPECT_EQ(item->find("Type"), nullptr);
}

}  // namespace
