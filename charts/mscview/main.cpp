// mscview: the live MSC viewer.  It registers with the message router as the
// MSC editor (tool type 7000), answers a simulator's interactive MSC log
// (see service.h), and shows the chart it builds on a local web page that
// follows every statement as it arrives.
//
//   mscview [-p port] [-k]
//
//   -p port  the page's port on 127.0.0.1 (default: one the system chooses)
//   -k       keep serving the page when the router has gone (default: end)
//
// Once connected it prints "mscview pid <pid> url http://127.0.0.1:<port>/"
// on standard output.  It ends on SIGINT or SIGTERM, on the stop request
// 3101, and when the router goes away (unless -k).  Exit status: 0, or 1
// when the page or the router could not be had, 2 for a wrong command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "charts/mscview/service.h"
#include "charts/mscview/viewer.h"
#include "charts/mscview/web.h"
#include "platform/ipc.h"
#include "vedevevare/protocol/pmclient.h"

namespace {

const pmNamedNumber kPermitted[] = {
    {"msccreate reply", reply(xMsgMscCreate)},
    {"show reply", reply(xMsgShow)},
    {"mscinsertobject reply", reply(xMsgMscInsertObject)},
    {"showobject reply", reply(xMsgShowObject)},
    {"stop reply", reply(xMsgToolStop)},
    {nullptr, 0},
};

int usage() {
  std::fputs("usage: mscview [-p port] [-k]\n", stderr);
  return 2;
}

// Waits for a termination signal (when the router is gone and -k was given).
void awaitSignal(int signalFd) {
  for (;;) {
    xWaitItem item{signalFd, xWaitRead, 0};
    if (xPlatformWait(&item, 1, -1) < 0) return;
    bool terminate = false, childEnded = false;
    xPlatformTakeSignals(&terminate, &childEnded);
    if (terminate) return;
  }
}

}  // namespace

int main(int argc, char **argv) {
  int port = 0;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-k") == 0) {
      keep = true;
    } else if (std::strcmp(argv[i], "-p") == 0 && i + 1 < argc) {
      char *end = nullptr;
      const long v = std::strtol(argv[++i], &end, 10);
      if (!*argv[i] || *end || v < 0 || v > 65535) return usage();
      port = static_cast<int>(v);
    } else {
      return usage();
    }
  }

  const int signalFd = xPlatformSignalFd();
  mscview::Viewer viewer;
  mscview::WebServer web(viewer);
  if (signalFd < 0 || !web.start(port)) {
    std::fprintf(stderr, "mscview: cannot serve the page on 127.0.0.1 port %d\n", port);
    return 1;
  }
  const std::int32_t ownPid = pmConnect(xToolTypeMscEditor, argv[0], kPermitted);
  if (ownPid < 0) {
    std::fprintf(stderr, "mscview: no connection with the router: %s\n", pmErrorText(pmLastError()).c_str());
    return 1;
  }
  viewer.setAddress("http://127.0.0.1:" + std::to_string(web.port()) + "/");
  std::printf("mscview pid %d url %s\n", ownPid, viewer.address().c_str());
  std::fflush(stdout);

  bool routerGone = false;
  for (bool running = true; running;) {
    if (!pmMessageWaiting()) {
      xWaitItem items[2] = {{signalFd, xWaitRead, 0}, {pmWaitDescriptor(), xWaitRead, 0}};
      if (xPlatformWait(items, 2, -1) < 0) break;
      if (items[0].ready) {
        bool terminate = false, childEnded = false;
        xPlatformTakeSignals(&terminate, &childEnded);
        if (terminate) break;
      }
      if (!items[1].ready) continue;
    }
    pmMessage m{};
    if (pmReceive(0, &m) != 0) {
      const std::int32_t code = pmLastError();
      if (code == pmErrNoChannel || code == pmErrNotConnected) {
        routerGone = true;
        break;
      }
      continue;  // part of a message only
    }
    const mscview::Answer a = mscview::handleEditorMessage(
        viewer, m.sender, m.number, std::string_view(m.text ? m.text : "", m.text ? m.length : 0));
    if (a.reply) pmSendTo(m.sender, a.number, a.text.c_str(), static_cast<std::int32_t>(a.text.size() + 1));
    if (a.stop) running = false;
  }

  if (routerGone) {
    std::fprintf(stderr, "mscview: the router has gone%s\n", keep ? "; the page stays until Ctrl-C" : "");
    if (keep) awaitSignal(signalFd);
  } else {
    pmDisconnect();
  }
  web.stop();
  return 0;
}
