// Fuzz target of the MSC/PR reader and the chart behind it: arbitrary text
// read as a chart and drawn as SVG.  The first byte chooses the size of the
// pieces in which the text is fed; the picture must be the same as when the
// text is fed at once (the reader keeps its state across pieces), and must
// be a complete document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "charts/chart.h"
#include "charts/mpr_reader.h"
#include "charts/svg.h"

namespace {

std::string draw(std::string_view text, std::size_t piece) {
  msc::Chart chart;
  msc::Reader reader([&](msc::Statement &&s) { chart.add(s); },
                     [&](int line, const std::string &m) { chart.report(line, m); });
  for (std::size_t i = 0; i < text.size(); i += piece) reader.feed(text.substr(i, piece));
  reader.flush();
  std::string svg;
  msc::writeSvg(chart, &svg);
  return svg;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = data[0] % 16 + 1;
  const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
  const std::string whole = draw(text, text.size() + 1);
  const std::string pieces = draw(text, piece);
  if (whole != pieces) std::abort();
  if (whole.rfind("<?xml", 0) != 0 || whole.size() < 7 || whole.compare(whole.size() - 7, 7, "</svg>\n") != 0)
    std::abort();
  return 0;
}
