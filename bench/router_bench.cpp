// A 100-byte message between two processes: through the router over each
// transport, and over a raw Unix-domain socket pair (the floor, measured in
// the same run).
//
//   round trip:  send, the peer sends it back, receive
//   throughput:  1000 one-way messages, then one acknowledgement from the peer
//
// Figures are wall-clock times (the work is spread over several processes):
// round trip as router / raw, throughput as router messages per second /
// raw messages per second.
//
// The program is also its own peer: "router_bench --peer MODE ..." runs the
// other end of one benchmark.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "platform/ipc.h"
#include "vedevevare/protocol/pmclient.h"

namespace {

constexpr int kSize = 100;
constexpr int kBatch = 1000;
constexpr std::int32_t kData = 4711, kAck = 4712;
constexpr int kWaitMs = 10000;

std::string gSelf;  // this program's path
std::string gDir;   // private runtime directory of the run
int gRouterPort = 0;

// ---- the peer side ---------------------------------------------------------------

bool readExactly(int fd, char *buffer, std::size_t size) {
  while (size > 0) {
    const long n = xPlatformReadSome(fd, buffer, size);
    if (n == 0 || n == -1) return false;
    if (n == -2) {
      xWaitItem item{fd, xWaitRead, 0};
      if (xPlatformWait(&item, 1, kWaitMs) <= 0) return false;
      continue;
    }
    buffer += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Raw peer: connects to the window at path; echoes (mode "echo") or counts
// and acknowledges every batch with one byte (mode "sink").
int rawPeer(const std::string &mode, const std::string &path) {
  const int fd = xPlatformWindowConnect("", path);
  if (fd < 0) return 1;
  char message[kSize];
  if (mode == "echo") {
    while (readExactly(fd, message, kSize))
      if (!xPlatformWriteAll(fd, message, kSize)) return 0;
    return 0;
  }
  // The sink reads whatever is there, as the router's clients do.
  static char chunk[65536];
  for (std::size_t bytes = 0;;) {
    const long n = xPlatformReadSome(fd, chunk, sizeof chunk);
    if (n == 0 || n == -1) return 0;
    if (n == -2) {
      xWaitItem item{fd, xWaitRead, 0};
      if (xPlatformWait(&item, 1, kWaitMs) <= 0) return 0;
      continue;
    }
    const std::size_t before = bytes / (kSize * kBatch);
    bytes += static_cast<std::size_t>(n);
    for (std::size_t b = before; b < bytes / (kSize * kBatch); ++b)
      if (!xPlatformWriteAll(fd, "a", 1)) return 0;
  }
}

// Router peer: a client of the router (transport from the environment);
// prints its pid, then echoes or sinks like the raw peer.
int routerPeer(const std::string &mode) {
  const std::int32_t own = pmConnect(98000, "router_bench", nullptr);
  if (own < 0) return 1;
  std::printf("%d\n", own);
  std::fflush(stdout);
  pmMessage m{};
  for (int count = 0;;) {
    if (pmReceive(-1, &m) != 0) return 0;
    if (m.number != kData) continue;
    if (mode == "echo") {
      if (pmSendTo(m.sender, kData, m.text, m.length) != 0) return 0;
    } else if (++count % kBatch == 0) {
      if (pmSendTo(m.sender, kAck, nullptr, 0) != 0) return 0;
    }
  }
}

// ---- the measuring side ----------------------------------------------------------------

struct Peer {
  std::int64_t process = 0;
  int out = -1;
  std::int32_t pid = 0;
  ~Peer() {
    if (process > 0) {
      xPlatformSignalProcess(process, false);
      int status = 0;
      if (!xPlatformWaitChild(process, kWaitMs, &status)) xPlatformSignalProcess(process, true);
    }
    xPlatformCloseFd(out);
  }
};

bool readLine(int fd, std::string *line) {
  const std::int64_t deadline = xPlatformMonotonicMs() + kWaitMs;
  while (line->find('\n') == std::string::npos) {
    const std::int64_t left = deadline - xPlatformMonotonicMs();
    xWaitItem item{fd, xWaitRead, 0};
    if (left <= 0 || xPlatformWait(&item, 1, static_cast<int>(left)) <= 0) return false;
    char chunk[256];
    const long n = xPlatformReadSome(fd, chunk, sizeof chunk);
    if (n == 0 || n == -1) return false;
    if (n > 0) line->append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

std::vector<std::string> transportEnv(bool tcp) {
  return {tcp ? "POSTPORT=" + std::to_string(gRouterPort) : std::string("POSTPORT")};
}

void useTransport(bool tcp) {
  xPlatformSetEnv("POSTPORT", tcp ? std::to_string(gRouterPort).c_str() : nullptr);
}

// The raw pair: a socket in the run's directory, the peer started and
// connected to it.  -1 when the peer did not connect in time.
struct RawPair {
  explicit RawPair(const char *mode) : path(gDir + "/raw." + mode) {
    listener = xPlatformWindowListen(path);
    peer.process = xPlatformSpawn({gSelf, "--peer", "raw", mode, path}, {});
    xWaitItem item{listener, xWaitRead, 0};
    std::string ignored;
    std::int64_t peerProcess = 0;
    if (listener >= 0 && xPlatformWait(&item, 1, kWaitMs) > 0)
      fd = xPlatformWindowAccept(listener, &ignored, &peerProcess);
  }
  ~RawPair() {
    xPlatformCloseFd(fd);
    xPlatformCloseFd(listener);
    xPlatformRemoveFile(path);
  }
  std::string path;
  int listener = -1;
  int fd = -1;
  Peer peer;
};

void RawRoundTrip(benchmark::State &state) {
  RawPair pair("echo");
  const int fd = pair.fd;
  if (fd < 0) {
    state.SkipWithError("raw peer did not connect");
    return;
  }
  char message[kSize] = {};
  for (auto _ : state) {
    if (!xPlatformWriteAll(fd, message, kSize) || !readExactly(fd, message, kSize)) {
      state.SkipWithError("raw channel failed");
      break;
    }
  }
}

void RawThroughput(benchmark::State &state) {
  RawPair pair("sink");
  const int fd = pair.fd;
  if (fd < 0) {
    state.SkipWithError("raw peer did not connect");
    return;
  }
  char message[kSize] = {};
  char ack = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) xPlatformWriteAll(fd, message, kSize);
    if (!readExactly(fd, &ack, 1)) {
      state.SkipWithError("raw channel failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

bool startRouterPeer(Peer *peer, const char *mode, bool tcp) {
  peer->process = xPlatformSpawnPiped({gSelf, "--peer", "router", mode}, transportEnv(tcp),
                                      &peer->out);
  std::string line;
  if (peer->process <= 0 || !readLine(peer->out, &line)) return false;
  peer->pid = std::atoi(line.c_str());
  useTransport(tcp);
  return peer->pid > 0 && pmConnect(98000, "router_bench", nullptr) > 0;
}

void RouterRoundTrip(benchmark::State &state) {
  const bool tcp = state.range(0) != 0;
  Peer peer;
  if (!startRouterPeer(&peer, "echo", tcp)) {
    state.SkipWithError("router peer did not start");
    return;
  }
  char message[kSize] = {};
  pmMessage m{};
  for (auto _ : state) {
    if (pmSendTo(peer.pid, kData, message, kSize) != 0 || pmReceive(kWaitMs, &m) != 0) {
      state.SkipWithError("router channel failed");
      break;
    }
  }
  pmDisconnect();
}

void RouterThroughput(benchmark::State &state) {
  const bool tcp = state.range(0) != 0;
  Peer peer;
  if (!startRouterPeer(&peer, "sink", tcp)) {
    state.SkipWithError("router peer did not start");
    return;
  }
  char message[kSize] = {};
  pmMessage m{};
  for (auto _ : state) {
    bool ok = true;
    for (int i = 0; i < kBatch && ok; ++i) ok = pmSendTo(peer.pid, kData, message, kSize) == 0;
    if (!ok || pmReceive(kWaitMs, &m) != 0 || m.number != kAck) {
      state.SkipWithError("router channel failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  pmDisconnect();
}

BENCHMARK(RawRoundTrip)->UseRealTime();
BENCHMARK(RouterRoundTrip)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(RawThroughput)->UseRealTime();
BENCHMARK(RouterThroughput)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  gSelf = argv[0];
  if (argc >= 4 && std::strcmp(argv[1], "--peer") == 0) {
    if (std::strcmp(argv[2], "raw") == 0 && argc >= 5) return rawPeer(argv[3], argv[4]);
    return routerPeer(argv[3]);
  }
  benchmark::Initialize(&argc, argv);
  if (!xPlatformMakeTempDir(&gDir)) return 1;
  xPlatformSetEnv("VEDEVEVARE_DIR", gDir.c_str());
  for (const char *v : {"POSTPID", "qdrpostpid", "POSTHOST", "POSTPORT", "POSTDEBUG"})
    xPlatformSetEnv(v, nullptr);
  int routerOut = -1;
  const std::int64_t router = xPlatformSpawnPiped({VEDEVEVARE_PATH}, {}, &routerOut);
  std::string line;
  int routerPid = 0;
  if (router <= 0 || !readLine(routerOut, &line) ||
      std::sscanf(line.c_str(), "vedevevare pid %d port %d", &routerPid, &gRouterPort) != 2) {
    std::fprintf(stderr, "router_bench: the router did not start\n");
    return 1;
  }
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  xPlatformSignalProcess(router, false);
  int status = 0;
  xPlatformWaitChild(router, kWaitMs, &status);
  xPlatformCloseFd(routerOut);

  auto real = [&](const std::string &name) {
    auto it = reporter.realPerOp.find(name);
    return it == reporter.realPerOp.end() ? -1.0 : it->second;
  };
  const double rawRt = real("RawRoundTrip/real_time");
  const double rawTp = real("RawThroughput/real_time");
  std::printf("\nround trip of a 100-byte message, router / raw pair:\n");
  std::printf("  local  %.2f   (goal at most 2)\n", real("RouterRoundTrip/0/real_time") / rawRt);
  std::printf("  tcp    %.2f   (goal at most 2)\n", real("RouterRoundTrip/1/real_time") / rawRt);
  std::printf("one-way messages per second, router / raw pair:\n");
  std::printf("  local  %.2f   (goal at least 0.4)\n", rawTp / real("RouterThroughput/0/real_time"));
  std::printf("  tcp    %.2f   (goal at least 0.6)\n", rawTp / real("RouterThroughput/1/real_time"));
  return 0;
}
