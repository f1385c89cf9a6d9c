// The processor time of an idle sdlsim waiting at its prompt, connected to
// the router (one wait on the console and the link together), against the
// stand-alone simulator waiting on the console alone, measured over the
// same 10 s.  Not a Google Benchmark: it watches child processes.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ipc.h"

namespace {

// Each awaitText call gets the full start limit for itself, and the destructor of Child uses the
// same limit again for a child's exit.
constexpr int kMeasureMs = 10000;
constexpr int kStartMs = 10000;

// Reads from fd until `text` appears; false after kStartMs.
bool awaitText(int fd, const std::string &text, std::string *seen) {
  const std::int64_t deadline = xPlatformMonotonicMs() + kStartMs;
  // The search covers all text gathered so far, so a text split over two reads is still found, and
  // one that an earlier call already read is found without waiting.
  while (seen->find(text) == std::string::npos) {
    const std::int64_t left = deadline - xPlatformMonotonicMs();
    xWaitItem item{fd, xWaitRead, 0};
    if (left <= 0 || xPlatformWait(&item, 1, static_cast<int>(left)) <= 0) return false;
    char chunk[4096];
    const long n = xPlatformReadSome(fd, chunk, sizeof chunk);
    // 0 and -1 end the wait; any other negative result goes round again with the remaining time
    // worked out afresh.
    if (n == 0 || n == -1) return false;
    if (n > 0) seen->append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

// Owns one child and its pipe ends; a copy would signal the child and close the descriptors twice.
struct Child {
  std::int64_t pid = -1;
  int out = -1;
  int in = -1;
  std::string seen;
  ~Child() {
    // A pid of 0 or less means that nothing was started, so there is nothing to signal or wait
    // for.
    if (pid > 0) {
      xPlatformSignalProcess(pid, true);
      int status = 0;
      xPlatformWaitChild(pid, kStartMs, &status);
    }
    xPlatformCloseFd(out);
    xPlatformCloseFd(in);
  }
};

}  // namespace

int main() {
  std::string dir;
  if (!xPlatformMakeTempDir(&dir)) return 1;
  xPlatformSetEnv("VEDEVEVARE_DIR", dir.c_str());
  for (const char *v : {"POSTPID", "qdrpostpid", "POSTHOST", "POSTPORT"}) xPlatformSetEnv(v, nullptr);
  int result = 1;
  {
    // The inner block ends the children before their directory is removed. Destruction runs in
    // reverse order, so the router goes last.
    Child router, connected, alone;
    router.pid = xPlatformSpawnPiped({VEDEVEVARE_PATH, "-n"}, {}, &router.out);
    if (router.pid > 0 && awaitText(router.out, "\n", &router.seen)) {
      connected.pid = xPlatformSpawnPiped({SDLSIM_PATH}, {}, &connected.out, &connected.in);
      alone.pid = xPlatformSpawnPiped({SDLSIM_PATH, "-noqdr"}, {}, &alone.out, &alone.in);
    }
    if (connected.pid > 0 && alone.pid > 0 &&
        awaitText(connected.out, "Connected with the Vedevevare.\n", &connected.seen) &&
        awaitText(connected.out, "\nCommand : ", &connected.seen) &&
        awaitText(alone.out, "\nCommand : ", &alone.seen)) {
      std::int64_t c0 = 0, c1 = 0, a0 = 0, a1 = 0;
      const std::int64_t start = xPlatformMonotonicMs();
      // The counters are cumulative, so the readings taken here keep the start-up cost out of the
      // differences.
      const bool before = xPlatformProcessCpuMs(connected.pid, &c0) && xPlatformProcessCpuMs(alone.pid, &a0);
      xPlatformSleepMs(kMeasureMs);
      const bool after = xPlatformProcessCpuMs(connected.pid, &c1) && xPlatformProcessCpuMs(alone.pid, &a1);
      // The shares use the time that really passed, not the nominal 10 s: 50 ms over 10,000 ms
      // gives 0.5 %.
      const double wall = static_cast<double>(xPlatformMonotonicMs() - start);
      if (before && after) {
        std::printf("idle at the prompt over %.1f s (processor time, share of one core)\n", wall / 1000);
        std::printf("  connected sdlsim           %6lld ms  %6.3f %%\n", static_cast<long long>(c1 - c0),
                    100.0 * static_cast<double>(c1 - c0) / wall);
        std::printf("  stand-alone sdlsim (ref.)  %6lld ms  %6.3f %%\n", static_cast<long long>(a1 - a0),
                    100.0 * static_cast<double>(a1 - a0) / wall);
        std::printf("  difference connected - stand-alone: %lld ms\n",
                    static_cast<long long>((c1 - c0) - (a1 - a0)));
        result = 0;
      }
    }
    if (result != 0) std::fprintf(stderr, "link_idle_bench: the processes did not start\n");
  }
  // With an error code the removal doesn't throw, and a failure leaves the result as it is.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return result;
}
