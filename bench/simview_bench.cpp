// simview in headless Chromium: the time from a Next-Transition click to
// the panes refreshed (instances, queue and timers, scope, variables,
// breakpoints, receivers; they come with the stop's state event), and the console with 100,000 lines: the time to draw after
// each jump of the scroll position, layout included.  Goals: at most 50 ms
// for the click, no draw over 50 ms.  The figures are printed; nothing is
// asserted (not a test).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ipc.h"
#include "platform/platform.h"
#include "tests/msc/browser.h"

namespace {

// Used for simview's first output line and, separately, for each wait on its exit.
constexpr int kWaitMs = 20000;

// Text that does not start with a number gives 0, so such a reply counts as 0 ms in the figures.
double number(const std::string &text) { return std::atof(text.c_str()); }

// Takes its own copy of the values because it sorts them. With an even count the median is the
// upper of the two middle values: for 30 figures, index 15, the 16th smallest.
void report(const char *what, std::vector<double> values, const char *unit) {
  if (values.empty()) {
    std::printf("%-44s no figures\n", what);
    return;
  }
  std::sort(values.begin(), values.end());
  double sum = 0;
  for (double v : values) sum += v;
  std::printf("%-44s median %7.2f %s  mean %7.2f %s  max %7.2f %s  (%zu)\n", what, values[values.size() / 2], unit,
              sum / static_cast<double>(values.size()), unit, values.back(), unit, values.size());
}

}  // namespace

int main() {
  if (std::string(CHROMIUM_PATH).empty()) {
    std::puts("simview_bench: no chromium was found when the build was configured");
    return 0;
  }
  std::string dir;
  if (!xPlatformMakeTempDir(&dir)) return 1;
  xPlatformSetEnv("VEDEVEVARE_DIR", dir.c_str());
  for (const char *v : {"POSTPID", "qdrpostpid", "POSTHOST", "POSTPORT", "POSTDEBUG"}) xPlatformSetEnv(v, nullptr);

  int out = -1;
  const std::int64_t simview = xPlatformSpawnPiped({SIMVIEW_PATH}, {}, &out);
  std::string line;
  const std::int64_t deadline = xPlatformMonotonicMs() + kWaitMs;
  // Waits in slices of at most a second so that the deadline is checked again while simview is
  // silent. End of output or a read error leaves the loop early, and the search for the address
  // below then decides whether the start succeeded.
  while (line.find('\n') == std::string::npos && xPlatformMonotonicMs() < deadline) {
    xWaitItem item{out, xWaitRead, 0};
    if (xPlatformWait(&item, 1, 1000) <= 0) continue;
    char chunk[512];
    const long n = xPlatformReadSome(out, chunk, sizeof chunk);
    if (n <= 0) break;
    line.append(chunk, static_cast<std::size_t>(n));
  }
  const std::size_t at = line.find(" url ");
  if (simview <= 0 || at == std::string::npos) {
    std::fprintf(stderr, "simview_bench: simview did not start: %s\n", line.c_str());
    return 1;
  }
  // Skips the five characters of " url " and stops before the newline. For "simview url U" and a
  // newline, at is 7 and the newline is at 13, so one character is taken from position 12.
  const std::string url = line.substr(at + 5, line.find('\n') - at - 5);

  // Set inside the block and returned at the end, so a page that fails to load still goes through
  // the same shutdown and removal of the directory.
  int status = 0;
  {
    // The block ends the browser object's life before dir, which contains the browser's directory,
    // is removed.
    browser::Chromium chromium(CHROMIUM_PATH, dir + "/browser");
    if (!chromium.started() || !chromium.open(url) ||
        chromium.waitFor("document.readyState == 'complete' && simview.refreshes > 0", "true") != "true") {
      std::fprintf(stderr, "simview_bench: the page did not come up\n");
      status = 1;
    } else {
      // Signals for the transitions to run.
      const int kSignals = 30;
      // The script below fills the inputs by index from an array of six texts, so all six must
      // exist first. The single quotes are part of each value typed in.
      chromium.waitFor("document.querySelectorAll('#params input').length", "6");
      chromium.evaluate(
          "(function(){var v=['\\'alice\\'','\\'example.org\\'','\\'secret\\'','\\'REGISTER\\'',"
          "'\\'example.com\\'','\\'nonce\\''];document.querySelectorAll('#params input').forEach("
          "function(i,k){i.value=v[k];});return 1;})()");
      for (int i = 0; i < kSignals; ++i) {
        // The count is read before the click, so a refresh that finishes before the wait begins is
        // still noticed.
        const std::string sent = chromium.evaluate("simview.refreshes");
        chromium.evaluate("document.getElementById('send').click()");
        chromium.waitFor("simview.refreshes > " + sent + " && !simview.busy", "true");
      }
      std::vector<double> click, stop, queries;
      for (int i = 0; i < kSignals; ++i) {
        const std::string before = chromium.evaluate("simview.refreshes");
        chromium.evaluate("document.querySelector('button[data-command=\"Next-Transition\"]').click()");
        // Leaving before the first push_back keeps the three lists equally long; the report then
        // covers only the completed clicks.
        if (chromium.waitFor("simview.refreshes > " + before + " && !simview.busy", "true") != "true") break;
        click.push_back(number(chromium.evaluate("simview.commandToPanesMs")));
        stop.push_back(number(chromium.evaluate("simview.commandToStopMs")));
        queries.push_back(click.back() - stop.back());
      }
      report("Next-Transition click to panes refreshed", click, "ms");
      report("  of it: click to the stop seen by the page", stop, "ms");
      report("  of it: the panes shown after the stop", queries, "ms");

      chromium.evaluate("simview.addLines(100000)");
      // Only the leading digits are compared, so a total such as 100042, with earlier lines
      // included, also passes.
      chromium.waitFor("document.getElementById('lines').textContent.indexOf('1000') == 0", "true");
      std::vector<double> draws;
      // Jumps over the whole console, then small steps as a wheel makes.
      for (int i = 0; i <= 200; ++i)
        draws.push_back(number(chromium.evaluate("simview.scrollTo(" + std::to_string(i * 500) + ")")));
      // Moves from 50000 to 50597 in steps of 3; with the 201 jumps above, the report covers 401
      // draws.
      for (int i = 0; i < 200; ++i)
        draws.push_back(number(chromium.evaluate("simview.scrollTo(" + std::to_string(50000 + i * 3) + ")")));
      report("100,000 console lines: draw after a scroll", draws, "ms");
      std::printf("rows drawn for 100,000 lines: %s\n", chromium.evaluate("simview.drawnRows()").c_str());
    }
    chromium.close();
  }
  xPlatformSignalProcess(simview, false);
  int exitStatus = 0;
  // The second signal, with true, is sent only if simview has not ended in time, and the second
  // wait collects its exit.
  if (!xPlatformWaitChild(simview, kWaitMs, &exitStatus)) {
    xPlatformSignalProcess(simview, true);
    xPlatformWaitChild(simview, kWaitMs, &exitStatus);
  }
  // Closed after the wait, so simview keeps a reader for its output while it shuts down.
  xPlatformCloseFd(out);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return status;
}
