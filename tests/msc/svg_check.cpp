/*
 * Turns SVG text into a tree of plain nodes and describes layout problems in it as readable
 * strings. parse lets libxml2 build a document, convert copies its elements into Node values, and
 * the document is freed, so a Picture keeps no libxml2 memory. The checks walk that tree:
 * collectOutside compares shapes with the view box, while crowding compares estimated text boxes
 * with each other and with arrow segments. Coordinates are taken as written, and no transform
 * attribute is applied.
 */
#include "svg_check.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace svgcheck {

namespace {

std::string str(const xmlChar *s) { return s ? std::string(reinterpret_cast<const char *>(s)) : std::string(); }

Node convert(xmlNode *e) {
  Node n;
  n.tag = str(e->name);
  for (xmlAttr *a = e->properties; a; a = a->next) {
    // libxml2 allocates this string for the caller, so it is copied and then released with
    // xmlFree.
    xmlChar *v = xmlNodeListGetString(e->doc, a->children, 1);
    n.attrs[str(a->name)] = str(v);
    xmlFree(v);
  }
  // The content includes the text of nested elements, so a text split into several tspan parts
  // still gives one string.
  if (n.tag == "text" || n.tag == "title" || n.tag == "style") {
    xmlChar *t = xmlNodeGetContent(e);
    n.text = str(t);
    xmlFree(t);
  }
  // Blanks and comments between elements are nodes too and are skipped; the elements keep document
  // order.
  for (xmlNode *c = e->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) n.children.push_back(convert(c));
  return n;
}

// Counts UTF-8 characters by skipping continuation bytes (binary 10xxxxxx): a two-byte letter
// counts once.
std::size_t cells(const std::string &s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Monospace text: every character at most 0.6 of the font size wide (plus a
// little), the baseline at y, ascent and descent within the size.
TextBox textBox(const Node &n, std::size_t item) {
  // Five characters give 5 * 12 * 0.61 = 36.6. With x = 100 the box spans 100 to 136.6, for middle
  // 81.7 to 118.3, for end 63.4 to 100.
  const double size = 12, width = static_cast<double>(cells(n.text)) * size * 0.61;
  double x0 = n.num("x");
  const std::string anchor = n.attr("text-anchor");
  if (anchor == "middle") x0 -= width / 2;
  if (anchor == "end") x0 -= width;
  return {x0, n.num("y") - size, x0 + width, n.num("y") + 3, n.text, item};
}

// item is handed down unchanged, so a text nested at any depth still carries the index of its
// top-level item.
void collectTexts(const Node &n, std::size_t item, std::vector<TextBox> *out) {
  if (n.tag == "text" && !n.text.empty()) out->push_back(textBox(n, item));
  for (const Node &c : n.children) collectTexts(c, item, out);
}

// Whether the segment a-b passes through the inside of the box (clipped
// against each side in turn).
bool crosses(Pt a, Pt b, const TextBox &box) {
  // t0 and t1 bound the part of the segment still inside, as fractions of the way from a to b.
  double t0 = 0, t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - box.x0, box.x1 - a.x, a.y - box.y0, box.y1 - a.y};
  for (int i = 0; i < 4; ++i) {
    // The segment runs parallel to this side: it is either wholly outside or not limited by it.
    // Lying exactly on the side counts as outside.
    if (p[i] == 0) {
      if (q[i] <= 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    // A negative p enters across this side, a positive one leaves. From (0,5) to (10,5) with a box
    // from x 2 to 6 and y 0 to 10, t0 becomes 0.2 and t1 0.6, so it crosses.
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
  }
  // Strict, so merely touching a corner (t0 equal to t1) is no crossing.
  return t0 < t1;
}

void collectOutside(const Node &n, double w, double h, std::vector<std::string> *out) {
  auto check = [&](double x, double y, const std::string &what) {
    // Points exactly on the border count as inside.
    if (x < 0 || y < 0 || x > w || y > h) {
      std::ostringstream s;
      s << n.tag << " " << what << " at (" << x << "," << y << ") outside 0 0 " << w << " " << h;
      out->push_back(s.str());
    }
  };
  if (n.tag == "line") {
    check(n.num("x1"), n.num("y1"), "start");
    check(n.num("x2"), n.num("y2"), "end");
  } else if (n.tag == "rect") {
    check(n.num("x"), n.num("y"), "corner");
    check(n.num("x") + n.num("width"), n.num("y") + n.num("height"), "corner");
  } else if (n.tag == "circle") {
    const double r = n.num("r");
    check(n.num("cx") - r, n.num("cy") - r, "box");
    check(n.num("cx") + r, n.num("cy") + r, "box");
  } else if (n.tag == "polyline" || n.tag == "polygon") {
    for (const Pt &p : points(n)) check(p.x, p.y, "point");
  } else if (n.tag == "text") {
    // Only the coordinates are used here, so the item index 0 has no effect.
    const TextBox box = textBox(n, 0);
    check(box.x0, box.y0, "text box \"" + n.text.substr(0, 40) + "\"");
    check(box.x1, box.y1, "text box \"" + n.text.substr(0, 40) + "\"");
  }
  for (const Node &c : n.children) collectOutside(c, w, h, out);
}

}  // namespace

// A missing attribute gives 0, and strtod ignores what follows the number, so "12px" gives 12.
double Node::num(const std::string &name) const { return std::strtod(attr(name).c_str(), nullptr); }

std::set<std::string> Node::classes() const {
  std::set<std::string> set;
  std::istringstream in(attr("class"));
  for (std::string c; in >> c;) set.insert(c);
  return set;
}

const Node *Node::child(const std::string &tag) const {
  for (const Node &c : children)
    if (c.tag == tag) return &c;
  return nullptr;
}

const Node *Node::childWithClass(const std::string &cls) const {
  for (const Node &c : children)
    if (c.hasClass(cls)) return &c;
  return nullptr;
}

std::string Node::texts() const {
  std::string all;
  for (const Node &c : children) {
    if (c.tag != "text") continue;
    if (!all.empty()) all += '\n';
    all += c.text;
  }
  return all;
}

// The pointers refer into items and stay valid only while that vector is not changed.
std::vector<const Node *> Picture::withClass(const std::string &cls) const {
  std::vector<const Node *> found;
  for (const Node &n : items)
    if (n.hasClass(cls)) found.push_back(&n);
  return found;
}

std::vector<std::string> Picture::outsideViewBox() const {
  std::vector<std::string> out;
  for (const Node &n : items) collectOutside(n, width, height, &out);
  return out;
}

std::vector<TextBox> Picture::textBoxes() const {
  std::vector<TextBox> boxes;
  for (std::size_t i = 0; i < items.size(); ++i) collectTexts(items[i], i, &boxes);
  return boxes;
}

std::vector<std::string> Picture::crowding() const {
  std::vector<std::string> found;
  const std::vector<TextBox> boxes = textBoxes();
  auto name = [](const TextBox &b) { return "\"" + b.text.substr(0, 40) + "\""; };
  for (std::size_t i = 0; i < boxes.size(); ++i)
    for (std::size_t j = i + 1; j < boxes.size(); ++j) {
      const TextBox &a = boxes[i], &b = boxes[j];
      // Strict comparisons: boxes that only share an edge do not overlap.
      if (a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1)
        found.push_back("text " + name(a) + " lies on text " + name(b));
    }
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i].hasClass("msg") && !items[i].hasClass("create")) continue;
    const Node *arrow = items[i].childWithClass("arrow");
    if (!arrow) continue;
    const std::vector<Pt> pts = points(*arrow);
    for (const TextBox &box : boxes) {
      // A text within the arrow's own item, such as its label, may touch the arrow.
      if (box.item == i) continue;
      for (std::size_t k = 1; k < pts.size(); ++k)
        if (crosses(pts[k - 1], pts[k], box)) {
          found.push_back("text " + name(box) + " lies on the arrow of " + items[i].attr("data-signal") + "," +
                          items[i].attr("data-number"));
          // One report per text and arrow is enough, even if several segments cross the box.
          break;
        }
    }
  }
  return found;
}

std::vector<Pt> points(const Node &n) {
  std::vector<Pt> pts;
  // Splits at blanks, so each pair must be written as "x,y" without a blank around the comma.
  std::istringstream in(n.attr("points"));
  std::string pair;
  while (in >> pair) {
    const std::size_t comma = pair.find(',');
    pts.push_back({std::strtod(pair.substr(0, comma).c_str(), nullptr),
                   std::strtod(pair.substr(comma + 1).c_str(), nullptr)});
  }
  return pts;
}

Picture parse(const std::string &svg) {
  Picture p;
  // Forbids network access and keeps the parser from printing; the error is still available from
  // xmlGetLastError.
  xmlDoc *doc = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "picture.svg", "UTF-8",
                              XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) {
    const xmlError *e = xmlGetLastError();
    p.error = e && e->message ? e->message : "not well-formed";
    return p;
  }
  xmlNode *root = xmlDocGetRootElement(doc);
  if (!root || str(root->name) != "svg") {
    p.error = "the root element is not svg";
    xmlFreeDoc(doc);
    return p;
  }
  Node r = convert(root);
  std::istringstream box(r.attr("viewBox"));
  // Reading from an empty stream leaves the -1 values in place, so a missing viewBox fails the
  // test below.
  double x0 = -1, y0 = -1;
  box >> x0 >> y0 >> p.width >> p.height;
  if (x0 != 0 || y0 != 0 || p.width <= 0 || p.height <= 0) p.error = "bad viewBox '" + r.attr("viewBox") + "'";
  // The items are filled in even when the view box was rejected; ok is then false.
  p.items = std::move(r.children);
  p.ok = p.error.empty();
  xmlFreeDoc(doc);
  return p;
}

}  // namespace svgcheck
