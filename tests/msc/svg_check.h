// The SVG picture as the tests see it: parsed by an XML library (so a
// picture that is not well-formed XML fails), then reduced to its top-level
// items with their classes, data attributes and parts.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

namespace svgcheck {

struct Node {
  std::string tag;
  std::map<std::string, std::string> attrs;
  std::string text;  // text content (text and title elements)
  std::vector<Node> children;

  std::string attr(const std::string &name) const {
    auto it = attrs.find(name);
    return it == attrs.end() ? std::string() : it->second;
  }
  double num(const std::string &name) const;
  std::set<std::string> classes() const;
  bool hasClass(const std::string &c) const { return classes().count(c) != 0; }
  // The first child with this tag (or class), or nullptr.
  const Node *child(const std::string &tag) const;
  const Node *childWithClass(const std::string &cls) const;
  // Text of all <text> children, joined by '\n'.
  std::string texts() const;
};

// Points of a polyline or polygon.
struct Pt {
  double x, y;
};

// The estimated box of a text and the top-level item that holds it.
struct TextBox {
  double x0, y0, x1, y1;
  std::string text;
  std::size_t item;
};

struct Picture {
  bool ok = false;
  std::string error;
  double width = 0, height = 0;  // of the view box
  std::vector<Node> items;       // children of <svg>

  // Items whose class list holds cls (a <g> group or a single element).
  std::vector<const Node *> withClass(const std::string &cls) const;
  // Descriptions of drawn elements (and estimated text boxes) that reach
  // outside the view box; empty when everything is inside.
  std::vector<std::string> outsideViewBox() const;
  // The boxes of all texts, in the order drawn.
  std::vector<TextBox> textBoxes() const;
  // Descriptions of texts whose boxes intersect, and of texts that an arrow
  // of another message or create line crosses; empty when none.
  std::vector<std::string> crowding() const;
};

Picture parse(const std::string &svg);

std::vector<Pt> points(const Node &n);

}  // namespace svgcheck
