// msc2svg: draws an MSC/PR chart as an SVG picture.
//
//   msc2svg [in.mpr|-] [out.svg|-]
//
// Reads the chart from the file (standard input when it is absent or "-")
// and writes the picture to the file (standard output when it is absent or
// "-").  Text that cannot be read is reported on standard error with its
// line, and the picture still shows everything else (with the problems
// marked in it).  Exit status: 0 when all was read, 1 when some text could
// not be read, 2 when the input or output could not be used.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "charts/chart.h"
#include "charts/mpr_reader.h"
#include "charts/svg.h"

namespace {

constexpr int kMaxShownErrors = 100;

int usage(std::FILE *to, int status) {
  std::fputs("usage: msc2svg [in.mpr|-] [out.svg|-]\n", to);
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) return usage(stdout, 0);
  if (argc > 3) return usage(stderr, 2);
  const std::string inName = argc > 1 ? argv[1] : "-";
  const std::string outName = argc > 2 ? argv[2] : "-";
  const bool inStd = inName == "-", outStd = outName == "-";
  const std::string shownIn = inStd ? "<stdin>" : inName;

  std::FILE *in = inStd ? stdin : std::fopen(inName.c_str(), "rb");
  if (!in) {
    std::fprintf(stderr, "msc2svg: cannot open %s: %s\n", inName.c_str(), std::strerror(errno));
    return 2;
  }

  int problems = 0;
  msc::Chart chart([&](int line, const std::string &message) {
    if (++problems <= kMaxShownErrors) std::fprintf(stderr, "%s:%d: %s\n", shownIn.c_str(), line, message.c_str());
  });
  msc::Reader reader([&](msc::Statement &&s) { chart.add(s); },
                     [&](int line, const std::string &message) { chart.report(line, message); });

  static char buffer[1 << 16];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) reader.feed(std::string_view(buffer, got));
  const bool readFailed = std::ferror(in) != 0;
  if (!inStd) std::fclose(in);
  reader.flush();
  if (readFailed) {
    std::fprintf(stderr, "msc2svg: error reading %s; the picture shows what was read before it\n", shownIn.c_str());
  }
  if (problems > kMaxShownErrors) {
    std::fprintf(stderr, "msc2svg: %d more problems in %s not shown\n", problems - kMaxShownErrors, shownIn.c_str());
  }

  std::string svg;
  msc::writeSvg(chart, &svg);
  std::FILE *out = outStd ? stdout : std::fopen(outName.c_str(), "wb");
  if (!out) {
    std::fprintf(stderr, "msc2svg: cannot create %s: %s\n", outName.c_str(), std::strerror(errno));
    return 2;
  }
  const bool written = std::fwrite(svg.data(), 1, svg.size(), out) == svg.size();
  const bool closed = outStd ? std::fflush(out) == 0 : std::fclose(out) == 0;
  if (!written || !closed) {
    std::fprintf(stderr, "msc2svg: error writing %s\n", outStd ? "<stdout>" : outName.c_str());
    return 2;
  }
  return readFailed ? 2 : problems > 0 ? 1 : 0;
}
