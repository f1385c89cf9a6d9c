// vedevevare: the message router of the tool world.
//
//   vedevevare [-a address] [-p port] [-n] [-t tool-table] [-h help-dir] [-v]
//
// Listens on its local window and on TCP (loopback unless -a names another
// address; port 0, the default, lets the system choose; -n: no TCP), then
// prints one line "vedevevare pid <pid> port <port>" and routes until SIGINT
// or SIGTERM.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vedevevare/router.h"

#ifndef VEDEVEVARE_DEFAULT_TOOLS
#define VEDEVEVARE_DEFAULT_TOOLS ""
#endif

namespace {
int usage() {
  std::fprintf(stderr,
               "usage: vedevevare [-a address] [-p port] [-n] [-t tool-table] [-h help-dir] [-v]\n");
  return 2;
}
}  // namespace

int main(int argc, char **argv) {
  RouterOptions options;
  options.toolTable = VEDEVEVARE_DEFAULT_TOOLS;
  options.helpDirectory = ".";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "-a" && hasValue) {
      options.address = argv[++i];
    } else if (a == "-p" && hasValue) {
      char *end = nullptr;
      const long port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) return usage();
      options.port = static_cast<int>(port);
    } else if (a == "-n") {
      options.tcp = false;
    } else if (a == "-t" && hasValue) {
      options.toolTable = argv[++i];
    } else if (a == "-h" && hasValue) {
      options.helpDirectory = argv[++i];
    } else if (a == "-v") {
      options.verbose = true;
    } else {
      return usage();
    }
  }
  Router router(options);
  if (!router.start()) return 1;
  std::printf("vedevevare pid %d port %d\n", router.pid(), router.tcpPort());
  std::fflush(stdout);
  return router.run();
}
