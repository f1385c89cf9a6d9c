// SVG picture of a chart.  Each shape becomes one element (a group where it
// has several parts) whose class names what it is and whose data attributes
// name its instances, signal and number, so that a page can find and update
// it, and tests can check the picture by structure.
#pragma once
#include <string>
#include <string_view>

#include "charts/chart.h"

namespace msc {

// Text made safe inside XML (and HTML) text and attribute values.
void appendEscaped(std::string *out, std::string_view text);

// The whole picture: an SVG document whose view box holds every shape.
void writeSvg(const Chart &chart, std::string *out);

// The opening of the picture: the <svg> element sized to the chart, its
// style and its background.  writeSvg follows it with the lifelines, then
// every other shape in the chart's order, and "</svg>".
void writeSvgStart(const Chart &chart, std::string *out);

// One shape, as it appears inside the picture's <svg> element.
void writeShape(const Chart &chart, const Shape &shape, std::string *out);

}  // namespace msc
