// The live viewer in the tool world: the real router starts mscview for the
// MSC editor's tool type when the interactive log's own code asks for an
// editor; the log's statements of the digest model travel through the
// router; the page and the pictures come from the viewer's web server, and
// headless Chromium shows the page following the statements without a
// reload.
#include <httplib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "browser.h"
#include "mpr_check.h"
#include "msc/msc_editor.h"
#include "svg_check.h"
#include "tests/toolcom/world.h"
#include "toolcom/toollink.h"

namespace {

using namespace world;

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits for message `number` from `from` (other messages are passed over).
bool awaitMessage(std::int32_t number, std::int32_t from, std::string *text) {
  const std::int64_t deadline = xPlatformMonotonicMs() + kWaitMs;
  for (;;) {
    const std::int64_t left = deadline - xPlatformMonotonicMs();
    pmMessage m{};
    if (left <= 0 || pmReceive(static_cast<std::int32_t>(left), &m) != 0) return false;
    if (m.number != number || m.sender != from) continue;
    if (text) *text = m.text ? m.text : "";
    return true;
  }
}

// The interactive log's tool operations over this process's router client,
// each wait bounded.
bool request(std::int32_t pid, std::int32_t number, const std::string &text, std::string *reply) {
  const int rc = pid == 0 ? pmSend(number, text.c_str(), static_cast<std::int32_t>(text.size() + 1))
                          : pmSendTo(pid, number, text.c_str(), static_cast<std::int32_t>(text.size() + 1));
  return rc == 0 && awaitMessage(number + 100, pid, reply) && std::atoi(reply->c_str()) == 0;
}

// The n-th number of a router's reply to a request about a tool type or pid.
std::int32_t routerNumber(std::int32_t number, std::int32_t argument, int n) {
  std::string reply;
  if (!request(0, number, std::to_string(argument), &reply)) return 0;
  std::istringstream fields(reply);
  std::int32_t value = 0;
  for (int i = 0; i <= n && fields >> value;) ++i;
  return value;
}

void useRouterClient() {
  xMscEditor.connected = [] { return true; };
  xMscEditor.toolAlive = [](std::int32_t pid) { return routerNumber(xMsgToolAlive, pid, 1) != 0; };
  xMscEditor.findTool = [](std::int32_t type) { return routerNumber(xMsgToolFind, type, 2); };
  xMscEditor.startTool = [](std::int32_t type) { return routerNumber(xMsgToolStart, type, 1); };
  xMscEditor.request = request;
  xMscEditor.send = [](std::int32_t pid, std::int32_t number, const std::string &text) {
    return pmSendTo(pid, number, text.c_str(), static_cast<std::int32_t>(text.size() + 1)) == 0;
  };
}

class MscViewWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(router.started());
    // A client of the simulator's tool type, with the interactive log's
    // own code for the exchange with the MSC editor.
    ownPid = pmConnect(26000, "sdlsim", nullptr);
    ASSERT_GT(ownPid, 0);
    xToolLink = xToolLinkState{};
    xToolLink.connected = 1;
    xToolLink.ownPid = ownPid;
    useRouterClient();
    statements = mprStatements(readFile(std::string(MSC_TRANSCRIPT_DIR) + "/digest_batch.digest.mpr"));
    ASSERT_GT(statements.size(), 50u);
  }
  void TearDown() override {
    xResetMscEditorLink();
    xToolLink = xToolLinkState{};
    pmDisconnect();
  }
  // Opens the diagram (the router starts mscview) and reads the page's
  // port from the viewer's line on the router's output.
  void openViewer() {
    ASSERT_TRUE(xMscEditorOpen());
    viewerPid = xToolLink.mscEditorPid;
    ASSERT_GT(viewerPid, 0);
    const std::string line = "mscview pid " + std::to_string(viewerPid) + " url http://127.0.0.1:";
    ASSERT_TRUE(router.awaitOutput(line));
    port = std::atoi(router.output().c_str() + router.output().find(line) + line.size());
    ASSERT_GT(port, 0);
  }
  std::string get(const std::string &path, int *status = nullptr, const std::string &host = "") {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(kWaitMs / 1000);
    client.set_read_timeout(kWaitMs / 1000);
    httplib::Headers headers;
    if (!host.empty()) headers.emplace("Host", host);
    const auto result = client.Get(path, headers);
    if (status) *status = result ? result->status : 0;
    return result && result->status == 200 ? result->body : std::string();
  }
  // The statements [from, to) through the interactive log's code.
  void insert(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) xMscEditorInsert(statements[i]);
  }
  std::string expectedText(std::size_t count) const {
    std::string text = "msc SimulatorTrace;\n";
    for (std::size_t i = 0; i < count; ++i) text += statements[i] + "\n";
    return text;
  }

  RuntimeDir dir;
  RouterProcess router;
  std::int32_t ownPid = 0;
  std::int32_t viewerPid = 0;
  int port = 0;
  std::vector<std::string> statements;
};

TEST_F(MscViewWorld, TheRouterStartsTheViewerWhichDrawsTheLogAndStopsWhenAsked) {
  openViewer();
  EXPECT_EQ(xToolLink.mscDiagramId, 1);
  // Found again, not started again.
  EXPECT_EQ(xMscEditor.findTool(xToolTypeMscEditor), viewerPid);
  insert(0, statements.size());

  EXPECT_EQ(get("/diagram/1.mpr"), expectedText(statements.size()));
  const svgcheck::Picture picture = svgcheck::parse(get("/diagram/1.svg"));
  ASSERT_TRUE(picture.ok) << picture.error;
  std::vector<std::string> signals;
  for (const svgcheck::Node *m : picture.withClass("msg")) signals.push_back(m->attr("data-signal"));
  EXPECT_EQ(signals, (std::vector<std::string>{"Auth_param", "Digest"}));
  EXPECT_EQ(picture.withClass("head").size(), 2u);

  const std::string page = get("/");
  EXPECT_NE(page.find("SimulatorTrace (diagram 1): " + std::to_string(statements.size()) + " statements"),
            std::string::npos);
  EXPECT_NE(page.find("data-signal=\"Digest\""), std::string::npos);

  // Only the loopback address and localhost with this port may ask.
  struct Case {
    std::string host;
    int status;
  };
  const Case cases[] = {{"localhost:" + std::to_string(port), 200},
                        {"evil.example:" + std::to_string(port), 403},
                        {"127.0.0.1", 403},
                        {"127.0.0.1:1", 403}};
  for (const Case &c : cases) {
    int status = 0;
    get("/diagram/1.mpr", &status, c.host);
    EXPECT_EQ(status, c.status) << c.host;
  }
  int status = 0;
  get("/diagram/2.svg", &status);
  EXPECT_EQ(status, 404);

  // The scripted client asks the viewer as well: the reply's text, and
  // failure on a non-zero status.
  const std::string viewer = std::to_string(viewerPid);
  ToolRun run = runTool({"ask", viewer, "4105", "1 \"\""});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "0 \"http://127.0.0.1:" + std::to_string(port) + "/\"\n");
  run = runTool({"ask", viewer, "4111", "1 999 0 0"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "1 \"No such object\"\n");

  // The notice that the log runs already, then the stop request: answered,
  // and the router tells that the viewer has ended.
  xMscEditorNoteRunning();
  std::string reply = "unset";
  ASSERT_TRUE(request(viewerPid, 3101, "1", &reply));
  EXPECT_EQ(reply, "");
  EXPECT_TRUE(awaitMessage(xMsgToolEnded, viewerPid, nullptr));
}

TEST_F(MscViewWorld, ThePageInHeadlessChromiumFollowsTheStatementsWithoutReloading) {
  if (std::string(CHROMIUM_PATH).empty()) GTEST_SKIP() << "no chromium found when the build was configured";
  openViewer();
  insert(0, 4);  // the chart's text, the instance heads, the first state

  browser::Chromium chromium(CHROMIUM_PATH, dir.path() + "/browser");
  ASSERT_TRUE(chromium.started());
  ASSERT_TRUE(chromium.open("http://127.0.0.1:" + std::to_string(port) + "/"));
  ASSERT_EQ(chromium.waitFor("document.readyState == 'complete' && document.getElementById('link').textContent",
                             "live"),
            "live");
  EXPECT_EQ(chromium.evaluate("document.querySelectorAll('#view g.head').length"), "2");
  EXPECT_EQ(chromium.evaluate("document.querySelectorAll('#view g.msg').length"), "0");
  // A mark that a reload would wipe out.
  ASSERT_EQ(chromium.evaluate("window.notReloaded = 'yes'"), "yes");

  insert(4, statements.size());
  EXPECT_EQ(chromium.waitFor("document.querySelectorAll('#view g.msg[data-signal=\"Digest\"]').length", "1"), "1");
  EXPECT_EQ(chromium.waitFor("document.getElementById('status').textContent",
                             "SimulatorTrace (diagram 1): " + std::to_string(statements.size()) + " statements"),
            "SimulatorTrace (diagram 1): " + std::to_string(statements.size()) + " statements");
  EXPECT_EQ(chromium.evaluate("window.notReloaded"), "yes");
  EXPECT_EQ(chromium.evaluate("performance.getEntriesByType('navigation').length"), "1");
  EXPECT_NE(chromium.evaluate("view.dataset.updates"), "");

  // The page holds what the whole picture holds, shape for shape.
  const svgcheck::Picture picture = svgcheck::parse(get("/diagram/1.svg"));
  ASSERT_TRUE(picture.ok) << picture.error;
  std::size_t shapes = 0;
  for (const svgcheck::Node &item : picture.items)
    if (item.tag != "style" && !item.hasClass("background")) ++shapes;
  EXPECT_EQ(chromium.evaluate("document.querySelectorAll('#lifelines > g, #shapes > g').length"),
            std::to_string(shapes));
  EXPECT_EQ(chromium.evaluate("Array.from(document.querySelectorAll('#view g.msg')).map(function (m) {"
                              " return m.getAttribute('data-signal') + (m.classList.contains('pending') ? '?' : ''); })"
                              ".join(' ')"),
            "Auth_param Digest");
  chromium.close();
}

// The port of the page address that the simulator's console shows after
// "Starting MSC...", once the viewer has answered; 0 when it shows none.
int awaitPageAddress(SimProcess &sim) {
  const std::string line = "Starting MSC...\nMSC viewer at http://127.0.0.1:";
  if (!sim.awaitOutput(line) || !sim.awaitOutput("/\n\nCommand : ")) return 0;
  const std::size_t at = sim.output().rfind(line) + line.size();
  char *end = nullptr;
  const long port = std::strtol(sim.output().c_str() + at, &end, 10);
  if (std::string_view(end).substr(0, 2) != "/\n") return 0;
  sim.clearOutput();
  return static_cast<int>(port);
}

// The simulator, connected with the router, starts its interactive MSC log:
// the page's port from its console, 0 when that did not happen in time.
int startInteractiveLog(SimProcess &sim) {
  if (!sim.started() || !sim.awaitOutput("Connected with the Vedevevare.\n") || !sim.awaitOutput("\nCommand : "))
    return 0;
  sim.type("Start-Interactive-MSC-Log 1\n");
  return awaitPageAddress(sim);
}

// The simulator's console tells where the viewer's page is, and the page
// answers there; a log started again on the same viewer tells it again.
TEST(MscViewSimulation, TheConsoleShowsThePageAddressThatAnswers) {
  RuntimeDir dir;
  RouterProcess router;
  ASSERT_TRUE(router.started());
  SimProcess sim({}, {});
  const int port = startInteractiveLog(sim);
  ASSERT_GT(port, 0) << sim.output();
  // The same address as the viewer's own line on the router's output.
  EXPECT_TRUE(router.awaitOutput(" url http://127.0.0.1:" + std::to_string(port) + "/\n")) << router.output();

  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(kWaitMs / 1000);
  client.set_read_timeout(kWaitMs / 1000);
  const auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("SimulatorTrace (diagram 1)"), std::string::npos);

  sim.type("Stop-MSC-Log\nStart-Interactive-MSC-Log 1\n");
  EXPECT_EQ(awaitPageAddress(sim), port);
  sim.type("Exit\n");
  EXPECT_EQ(sim.finish(), 0);
}

// The whole way: the simulator, connected to the router, starts its
// interactive MSC log; the router starts the viewer for it; the page, open
// in the browser, shows the digest model's answer to an Auth_param signal
// as the simulator runs, and that the simulator has ended, without a
// reload.
TEST(MscViewSimulation, ThePageShowsTheRunningSimulationsMessagesWithoutReloading) {
  if (std::string(CHROMIUM_PATH).empty()) GTEST_SKIP() << "no chromium found when the build was configured";
  RuntimeDir dir;
  RouterProcess router;
  ASSERT_TRUE(router.started());
  SimProcess sim({}, {});
  const int port = startInteractiveLog(sim);
  ASSERT_GT(port, 0) << sim.output();

  browser::Chromium chromium(CHROMIUM_PATH, dir.path() + "/browser");
  ASSERT_TRUE(chromium.started());
  ASSERT_TRUE(chromium.open("http://127.0.0.1:" + std::to_string(port) + "/"));
  ASSERT_EQ(chromium.waitFor("document.readyState == 'complete' && document.getElementById('link').textContent",
                             "live"),
            "live");
  EXPECT_EQ(chromium.evaluate("document.querySelectorAll('#view g.head').length"), "2");
  EXPECT_EQ(chromium.evaluate("document.querySelectorAll('#view g.msg').length"), "0");
  ASSERT_EQ(chromium.evaluate("window.notReloaded = 'yes'"), "yes");

  sim.type("Output-To Auth_param 'alice' 'example.org' 'secret' 'REGISTER' 'example.com' 'nonce' digest_request\n"
           "Go\n");
  ASSERT_TRUE(sim.awaitOutput("OUTPUT of Digest to env:1 from digest_request:1\n")) << sim.output();
  const std::string messages = "Array.from(document.querySelectorAll('#view g.msg')).map(function (m) {"
                               " return m.getAttribute('data-signal') + (m.classList.contains('pending') ? '?' : ''); })"
                               ".join(' ')";
  EXPECT_EQ(chromium.waitFor(messages, "Auth_param Digest"), "Auth_param Digest");
  EXPECT_EQ(chromium.evaluate("document.querySelectorAll('#view g.condition').length"), "2");

  sim.type("Exit\n");
  EXPECT_EQ(sim.finish(), 0);
  EXPECT_EQ(chromium.waitFor("document.getElementById('status').textContent.indexOf('the simulator has ended') >= 0",
                             "true"),
            "true");
  EXPECT_EQ(chromium.evaluate("window.notReloaded"), "yes");
  EXPECT_EQ(chromium.evaluate("performance.getEntriesByType('navigation').length"), "1");
  chromium.close();
}

// The viewer's web server under many connections: the real mscview process
// with the real router, raw requests over TCP.
class MscViewServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(router.started());
    pid = xPlatformSpawnPiped({MSCVIEW_PATH}, {}, &out);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(readUntil(out, &banner, "/\n", kWaitMs)) << banner;
    ASSERT_EQ(std::sscanf(banner.c_str(), "mscview pid %*d url http://127.0.0.1:%d/", &port), 1);
  }
  void TearDown() override {
    for (int fd : open) xPlatformCloseFd(fd);
    if (pid > 0) {
      xPlatformSignalProcess(pid, true);
      int status = 0;
      xPlatformWaitChild(pid, kWaitMs, &status);
    }
    xPlatformCloseFd(out);
  }
  // A connection that has sent `request`; -1 when it could not.
  int send(const std::string &request) {
    int fd = -1;
    if (xPlatformTcpConnect("127.0.0.1", port, 1, 0, &fd) != xTcpConnectResult::ok) return -1;
    open.push_back(fd);
    std::size_t at = 0;
    const std::int64_t deadline = xPlatformMonotonicMs() + kWaitMs;
    while (at < request.size() && xPlatformMonotonicMs() < deadline) {
      const long n = xPlatformWriteSome(fd, request.data() + at, request.size() - at);
      if (n == -1) return -1;
      if (n > 0) at += static_cast<std::size_t>(n);
    }
    return at == request.size() ? fd : -1;
  }
  std::string get(const std::string &path, const std::string &hosts) {
    return "GET " + path + " HTTP/1.1\r\n" + hosts + "\r\n";
  }
  std::string host() { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }
  // The status line of the answer on fd, read within timeoutMs.
  static std::string statusLine(int fd, int timeoutMs) {
    std::string text;
    readUntil(fd, &text, "\r\n", timeoutMs);
    return text.substr(0, text.find("\r\n"));
  }
  RuntimeDir dir;
  RouterProcess router;
  std::int64_t pid = 0;
  int out = -1;
  std::string banner;
  int port = 0;
  std::vector<int> open;
};

TEST_F(MscViewServer, ManyEventStreamsLeaveThePageAndTheDiagramsServed) {
  constexpr int kStreams = 40;
  std::vector<int> streams;
  for (int i = 0; i < kStreams; ++i) {
    const int fd = send(get("/events", host()));
    ASSERT_GE(fd, 0);
    streams.push_back(fd);
  }
  // With the streams open the page and the pictures are still served.
  for (const char *path : {"/diagram/1.mpr", "/"}) {
    const std::int64_t start = xPlatformMonotonicMs();
    const int fd = send(get(path, host()));
    ASSERT_GE(fd, 0);
    const std::string status = statusLine(fd, kWaitMs);
    EXPECT_TRUE(status == "HTTP/1.1 200 OK" || status == "HTTP/1.1 404 Not Found") << path << ": " << status;
    EXPECT_LT(xPlatformMonotonicMs() - start, 2000) << path;
  }
  // 16 are served and stay open; the others are refused and closed at once.
  int served = 0, refused = 0;
  for (int fd : streams) {
    const std::string status = statusLine(fd, kWaitMs);
    if (status == "HTTP/1.1 200 OK") ++served;
    if (status != "HTTP/1.1 503 Service Unavailable") continue;
    std::string rest;
    const std::int64_t start = xPlatformMonotonicMs();
    readUntil(fd, &rest, std::string(1, '\0'), kWaitMs);  // to the end of the stream
    if (xPlatformMonotonicMs() - start < 1000) ++refused;
  }
  EXPECT_EQ(served, 16);
  EXPECT_EQ(refused, kStreams - 16);
}

TEST_F(MscViewServer, TheHostMustNameThisMachineOnceInAnyCase) {
  const std::string p = std::to_string(port);
  const struct {
    std::string hosts;
    const char *status;
  } cases[] = {
      {"Host: 127.0.0.1:" + p + "\r\n", "HTTP/1.1 200 OK"},
      {"Host: localhost:" + p + "\r\n", "HTTP/1.1 200 OK"},
      {"Host: LOCALHOST:" + p + "\r\n", "HTTP/1.1 200 OK"},
      {"Host: LocalHost:" + p + "\r\n", "HTTP/1.1 200 OK"},
      {"Host: example.org:" + p + "\r\n", "HTTP/1.1 403 Forbidden"},
      {"Host: localhost:" + p + "\r\nHost: example.org:" + p + "\r\n", "HTTP/1.1 403 Forbidden"},
      {"Host: 127.0.0.1:" + p + "\r\nHost: 127.0.0.1:" + p + "\r\n", "HTTP/1.1 403 Forbidden"},
      {"", "HTTP/1.1 403 Forbidden"},
  };
  for (const auto &c : cases) {
    const int fd = send(get("/", c.hosts));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(statusLine(fd, kWaitMs), c.status) << c.hosts;
  }
}

TEST(MscViewProgram, RefusesAWrongCommandLineAndEndsWithoutARouter) {
  RuntimeDir dir;  // no router in it
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string output;
  };
  const Case cases[] = {{{"-x"}, 2, ""}, {{"-p"}, 2, ""}, {{"-p", "70000"}, 2, ""}, {{"-p", "1x"}, 2, ""}, {{}, 1, ""}};
  for (const Case &c : cases) {
    std::vector<std::string> argv = {MSCVIEW_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    int out = -1, status = -1;
    const std::int64_t pid = xPlatformSpawnPiped(argv, {}, &out);
    ASSERT_GT(pid, 0);
    std::string output;
    readUntil(out, &output, std::string(1, '\0'), kWaitMs);
    if (!xPlatformWaitChild(pid, kWaitMs, &status)) xPlatformSignalProcess(pid, true);
    xPlatformCloseFd(out);
    EXPECT_EQ(status, c.status) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(output, c.output);
  }
}

}  // namespace
