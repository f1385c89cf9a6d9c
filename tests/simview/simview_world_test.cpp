// simview in the tool world: the real program starts a router of its own
// when none runs, has the router start the simulator for it, serves the
// page behind its token and ends what it started; a simulator's Start-VadAR
// starts it through the router; and a whole session in headless Chromium,
// clicked and typed as a user would.
#include <httplib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/msc/browser.h"
#include "tests/toolcom/world.h"

namespace {

using namespace world;

// The MD5 of "alice", as the trace writes the digest.
const char kDigest[] = "63, 84, E2, B2, 18, 4B, CB, F5, 8E, CC, F1, 0C, A7, A6, 56, 3C";
const char kAuthParam[] =
    "Output-To Auth_param 'alice' 'example.org' 'secret' 'REGISTER' 'example.com' 'nonce' digest_request";

// The page's address as simview printed it.
struct Address {
  std::int32_t pid = 0;
  int port = 0;
  std::string token;
  std::string url;
};

// Reads "simview pid <pid> url http://127.0.0.1:<port>/?token=<token>" from
// a text; false when it is not there whole.
bool readAddress(const std::string &text, Address *a) {
  const std::size_t at = text.find("simview pid ");
  if (at == std::string::npos) return false;
  const std::size_t end = text.find('\n', at);
  if (end == std::string::npos) return false;
  const std::string line = text.substr(at, end - at);
  int pid = 0, port = 0;
  char token[64] = {0};
  if (std::sscanf(line.c_str(), "simview pid %d url http://127.0.0.1:%d/?token=%63s", &pid, &port, token) != 3)
    return false;
  a->pid = pid;
  a->port = port;
  a->token = token;
  a->url = "http://127.0.0.1:" + std::to_string(port) + "/?token=" + a->token;
  return line == "simview pid " + std::to_string(pid) + " url " + a->url && a->token.size() == 32;
}

// The program itself, started by the test.
class SimviewProcess {
 public:
  explicit SimviewProcess(const std::vector<std::string> &args = {}) {
    std::vector<std::string> argv = {SIMVIEW_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = xPlatformSpawnPiped(argv, {}, &out_);
    if (pid_ > 0 && readUntil(out_, &output_, "\n", kWaitMs)) readAddress(output_, &address_);
  }
  ~SimviewProcess() {
    if (pid_ > 0) {
      xPlatformSignalProcess(pid_, false);
      int status = 0;
      if (!xPlatformWaitChild(pid_, kWaitMs, &status)) {
        xPlatformSignalProcess(pid_, true);
        xPlatformWaitChild(pid_, kWaitMs, &status);
      }
    }
    xPlatformCloseFd(out_);
  }
  bool started() const { return address_.port > 0; }
  const Address &address() const { return address_; }
  const std::string &output() const { return output_; }
  void terminate() { xPlatformSignalProcess(pid_, false); }
  // Waits for its end: the exit status, -1 on time-out.
  int finish() {
    int status = -1;
    if (pid_ > 0 && xPlatformWaitChild(pid_, kWaitMs, &status)) pid_ = 0;
    else status = -1;
    return status;
  }

 private:
  std::int64_t pid_ = 0;
  int out_ = -1;
  std::string output_;
  Address address_;
};

// HTTP to the page's server, every wait bounded.
class Page {
 public:
  explicit Page(const Address &a) : a_(a) {}
  httplib::Result get(const std::string &path) {
    auto c = client();
    return c.Get(path);
  }
  std::string console() {
    const auto r = get("/console?token=" + a_.token);
    return r && r->status == 200 ? r->body : std::string();
  }
  int post(const std::string &path, const std::string &body, std::string *answer = nullptr) {
    auto c = client();
    const auto r = c.Post(path, {{"X-Simview-Token", a_.token}}, body, "text/plain");
    if (answer) *answer = r ? r->body : std::string();
    return r ? r->status : 0;
  }
  // Waits until the console shows the text (after `from`).
  bool awaitConsole(const std::string &text, std::size_t from = 0) {
    const std::int64_t deadline = xPlatformMonotonicMs() + kWaitMs;
    for (;;) {
      const std::string now = console();
      if (now.size() > from && now.find(text, from) != std::string::npos) return true;
      if (xPlatformMonotonicMs() > deadline) return false;
      xPlatformSleepMs(50);
    }
  }

 private:
  httplib::Client client() {
    httplib::Client c("127.0.0.1", a_.port);
    c.set_connection_timeout(kWaitMs / 1000);
    c.set_read_timeout(20);
    return c;
  }
  Address a_;
};

// The pid of the running tool of a type once the router lists it (a tool
// that was just started registers a moment later); 0 on time-out.
std::int32_t awaitTool(std::int32_t type) {
  const std::int64_t deadline = xPlatformMonotonicMs() + kWaitMs;
  std::int32_t pid = 0;
  while ((pid = listedTool(type)) == 0 && xPlatformMonotonicMs() < deadline) xPlatformSleepMs(50);
  return pid;
}

// Whether a router still listens in the runtime directory.
bool routerAlive(const std::string &dir) {
  for (const std::string &title : xPlatformWindowTitles(dir, pmRouterWindowClass)) {
    std::string path;
    if (xPlatformWindowPath(dir, pmRouterWindowClass, title, &path) && xPlatformWindowAlive(path)) return true;
  }
  return false;
}

// Alone: simview starts the router and, through it, the simulator; a whole
// digest over HTTP; the page's Quit ends all three.
TEST(SimviewProgram, StartsARouterAndASimulatorAndEndsThemOnQuit) {
  RuntimeDir dir;
  ASSERT_FALSE(routerAlive(dir.path()));
  SimviewProcess simview;
  ASSERT_TRUE(simview.started()) << simview.output();
  EXPECT_TRUE(routerAlive(dir.path()));
  EXPECT_EQ(listedTool(18000), simview.address().pid);
  const std::int32_t simulator = awaitTool(26000);
  EXPECT_GT(simulator, 0);

  Page page(simview.address());
  // Without the token nothing is read or changed.
  const auto refused = page.get("/");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  httplib::Client bare("127.0.0.1", simview.address().port);
  const auto refusedCommand = bare.Post("/api/command", "Go", "text/plain");
  ASSERT_TRUE(refusedCommand);
  EXPECT_EQ(refusedCommand->status, 403);
  const auto ok = page.get("/?token=" + simview.address().token);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);

  ASSERT_TRUE(page.awaitConsole("Welcome to the ZOD IVUVAVARE. Simulating system digest_request.\n\nCommand : "))
      << page.console();
  EXPECT_EQ(page.post("/api/command", "Set-Trace 6"), 200);
  std::string answer;
  EXPECT_EQ(page.post("/api/shown", kAuthParam, &answer), 200);
  EXPECT_EQ(answer, "0 Signal Auth_param was sent to digest_request:1 from env:1\n");
  EXPECT_EQ(page.post("/api/command", "Go"), 200);
  // Echoed when it is sent to the simulator.
  ASSERT_TRUE(page.awaitConsole("Command : Go\n"));
  ASSERT_TRUE(page.awaitConsole("*** NEXTSTATE  wait_signal\n\nCommand : ", page.console().find("Command : Go\n")))
      << page.console();
  const std::string console = page.console();
  // The console reads as the terminal would: commands after their prompts.
  EXPECT_NE(console.find("Command : Set-Trace 6\nDefault trace set to 6\n\nCommand : " + std::string(kAuthParam) +
                         "\nSignal Auth_param was sent to digest_request:1 from env:1\n\nCommand : Go\n"),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("*   CALL EXTERNAL PROCEDURE MDString\n*   ASSIGN  digest_array := (: " +
                         std::string(kDigest) + " :)\n"),
            std::string::npos);
  // A query's output comes back whole and leaves the console alone.
  EXPECT_EQ(page.post("/api/query", "List-Process digest_request", &answer), 200);
  EXPECT_NE(answer.find("digest_request:1            wait_signal"), std::string::npos) << answer;
  EXPECT_EQ(page.console(), console);

  EXPECT_EQ(page.post("/api/quit", ""), 200);
  EXPECT_EQ(simview.finish(), 0);
  EXPECT_FALSE(routerAlive(dir.path()));
}

// With a router running, simview uses it, and SIGTERM ends the simulator
// it asked for but leaves the router.
TEST(SimviewProgram, UsesARunningRouterAndEndsOnlyItsSimulatorOnSigterm) {
  RuntimeDir dir;
  RouterProcess router;
  ASSERT_TRUE(router.started());
  SimviewProcess simview;
  ASSERT_TRUE(simview.started()) << simview.output();
  const std::int32_t simulator = awaitTool(26000);
  ASSERT_GT(simulator, 0);
  Page page(simview.address());
  ASSERT_TRUE(page.awaitConsole("\nCommand : "));
  simview.terminate();
  EXPECT_EQ(simview.finish(), 0);
  EXPECT_EQ(listedTool(26000), 0);
  EXPECT_EQ(listedTool(18000), 0);
  EXPECT_TRUE(routerAlive(dir.path()));
}

// Quit typed on the page ends the simulator; the page stays and says so,
// refuses commands, and simview ends on its own Quit.
TEST(SimviewProgram, ASimulatorThatEndsLeavesThePageUpUntilQuit) {
  RuntimeDir dir;
  SimviewProcess simview;
  ASSERT_TRUE(simview.started()) << simview.output();
  ASSERT_GT(awaitTool(26000), 0);
  Page page(simview.address());
  ASSERT_TRUE(page.awaitConsole("\nCommand : "));
  EXPECT_EQ(page.post("/api/command", "Quit"), 200);
  EXPECT_TRUE(page.awaitConsole("Command : Quit\nSimulation terminated\n")) << page.console();
  int status = 0;
  const std::int64_t deadline = xPlatformMonotonicMs() + kWaitMs;
  while ((status = page.post("/api/command", "Now")) == 200 && xPlatformMonotonicMs() < deadline)
    xPlatformSleepMs(50);
  EXPECT_EQ(status, 409);
  EXPECT_EQ(listedTool(26000), 0);
  EXPECT_TRUE(page.awaitConsole("Simulation terminated\n"));
  EXPECT_EQ(page.post("/api/quit", ""), 200);
  EXPECT_EQ(simview.finish(), 0);
  EXPECT_FALSE(routerAlive(dir.path()));
}

TEST(SimviewProgram, RefusesAWrongCommandLine) {
  RuntimeDir dir;
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {"-x"}, {"-p"}, {"-p", "70000"}, {"simulator", "digest_request", "x"}}) {
    std::vector<std::string> argv = {SIMVIEW_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(runProgram(argv).status, 2) << args[0];
  }
}

// A simulator on a console starts the page with Start-VadAR: the router
// starts simview for it, the output then goes to the page, and the page's
// commands run in that simulator.
TEST(SimviewProgram, StartVadARStartsThePageForTheConsolesSimulator) {
  RuntimeDir dir;
  RouterProcess router;
  ASSERT_TRUE(router.started());
  SimProcess sim({}, {});
  ASSERT_TRUE(sim.awaitOutput("Connected with the Vedevevare.\n"));
  ASSERT_TRUE(sim.awaitOutput("\nCommand : "));
  sim.type("Start-VadAR\n");
  ASSERT_TRUE(router.awaitOutput("\n")) << router.output();
  ASSERT_TRUE(router.awaitOutput(" url http://127.0.0.1:")) << router.output();
  ASSERT_TRUE(router.awaitOutput("\n", kWaitMs));
  Address a;
  const std::int64_t deadline = xPlatformMonotonicMs() + kWaitMs;
  while (!readAddress(router.output(), &a) && xPlatformMonotonicMs() < deadline) router.awaitOutput("\n", 100);
  ASSERT_GT(a.port, 0) << router.output();
  Page page(a);
  ASSERT_TRUE(page.awaitConsole("VadAR started\n")) << page.console();
  std::string answer;
  EXPECT_EQ(page.post("/api/query", "Now", &answer), 200);
  EXPECT_EQ(answer, "0 Now = 0.0000\n");
  // The page's Quit leaves the simulator on its console.
  EXPECT_EQ(page.post("/api/quit", ""), 200);
  sim.type("Now\n");
  EXPECT_TRUE(sim.awaitOutput("Now = 0.0000\n")) << sim.output();
  sim.type("Exit\n");
  EXPECT_EQ(sim.finish(), 0);
}

// ---- the page in headless Chromium ----

class SimviewBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(CHROMIUM_PATH).empty()) GTEST_SKIP() << "no chromium found when the build was configured";
    simview = std::make_unique<SimviewProcess>();
    ASSERT_TRUE(simview->started()) << simview->output();
    chromium = std::make_unique<browser::Chromium>(CHROMIUM_PATH, dir.path() + "/browser");
    ASSERT_TRUE(chromium->started());
    ASSERT_TRUE(chromium->open(simview->address().url));
    ASSERT_EQ(chromium->waitFor("document.readyState == 'complete' && simview.refreshes > 0", "true"), "true");
    ASSERT_EQ(chromium->evaluate("simview.errors.join()"), "");
  }
  void TearDown() override {
    if (chromium) chromium->close();
  }
  std::string eval(const std::string &e) { return chromium->evaluate(e); }
  std::string waitFor(const std::string &e, const std::string &wanted) { return chromium->waitFor(e, wanted); }
  // Clicks the button that sends the command as a user would: once it is enabled (the run
  // buttons wait for the simulation to be ready; a disabled button ignores
  // a click).
  void click(const std::string &command) {
    ASSERT_EQ(waitFor("(function(){var b=document.querySelector('button[data-command=\"" + command +
                          "\"]'); return !!b && !b.disabled;})()",
                      "true"),
              "true")
        << command;
    ASSERT_EQ(eval("(function(){var b=document.querySelector('button[data-command=\"" + command +
                   "\"]'); if(!b) return 'none'; b.click(); return 'ok';})()"),
              "ok")
        << command;
  }
  // Types into an input as a user would (the input event included).
  void type(const std::string &selector, const std::string &text) {
    std::string quoted;
    for (char c : text) {
      if (c == '\'' || c == '\\') quoted += '\\';
      quoted += c;
    }
    ASSERT_EQ(eval("(function(){var i=document.querySelector('" + selector + "'); i.value='" + quoted +
                   "'; i.dispatchEvent(new Event('input')); return 'ok';})()"),
              "ok")
        << selector;
  }
  // Chooses an entry of a select as a user would (the change event
  // included).
  void choose(const std::string &id, const std::string &value) {
    ASSERT_EQ(eval("(function(){var s=document.getElementById('" + id + "'); s.value='" + value +
                   "'; if (s.value != '" + value + "') return 'missing'; s.dispatchEvent(new Event('change'));"
                   " return 'ok';})()"),
              "ok")
        << id << " " << value;
  }
  // Fills the send-signal form's fields with the values.
  void fillSignal(const std::vector<std::string> &values) {
    for (std::size_t i = 0; i < values.size(); ++i)
      type("#params .field:nth-child(" + std::to_string(i + 1) + ") input", values[i]);
    // The receivers come from a query of their own: Send is enabled once
    // they are there (a disabled button ignores a click).
    ASSERT_EQ(waitFor("document.getElementById('receiver').value != '' && "
                      "!document.getElementById('send').disabled",
                      "true"),
              "true");
  }
  // Fills the form with the values and clicks Send.
  void sendSignal(const std::vector<std::string> &values) {
    fillSignal(values);
    eval("document.getElementById('send').click()");
  }
  // Sends the first Auth_param of a test and waits until the instance's
  // input port (the expression `port`) shows it.
  void queueFirstSignal(const std::string &port) {
    ASSERT_EQ(waitFor("document.querySelectorAll('#params input').length", "6"), "6");
    sendSignal({"'alice'", "'example.org'", "'secret'", "'REGISTER'", "'example.com'", "'nonce'"});
    ASSERT_EQ(waitFor(consoleHas("Signal Auth_param was sent to digest_request:1 from env:1"), "true"), "true");
    eval("simview.refresh()");
    ASSERT_EQ(waitFor(port, "1"), "1");
  }
  std::string consoleHas(const std::string &text) {
    std::string quoted;
    for (char c : text) {
      if (c == '\'' || c == '\\') quoted += '\\';
      quoted += c;
    }
    return "simview.consoleText().indexOf('" + quoted + "') >= 0";
  }
  // Waits until the panes were refreshed after the stop number `stop`.
  void awaitRefreshAfter(const std::string &stops) {
    ASSERT_EQ(waitFor("simview.stop > " + stops + " && !simview.busy", "true"), "true");
  }

  RuntimeDir dir;
  std::unique_ptr<SimviewProcess> simview;
  std::unique_ptr<browser::Chromium> chromium;
};

TEST_F(SimviewBrowser, AWholeDigestSessionClickedAndTyped) {
  const std::vector<std::string> alice = {"'alice'", "'example.org'", "'secret'", "'REGISTER'", "'example.com'",
                                          "'nonce'"};
  // The form is built from the signal's parameter sorts.
  ASSERT_EQ(waitFor("document.querySelectorAll('#params input').length", "6"), "6");
  EXPECT_EQ(eval("document.getElementById('signal').value"), "Auth_param");
  EXPECT_EQ(eval("document.querySelector('#params label').textContent"), "1. charstring");
  // The receivers come from a query of their own, after the form.
  EXPECT_EQ(waitFor("document.getElementById('receiver').value", "digest_request:1"), "digest_request:1");
  // The instances pane: both instances and their states.
  EXPECT_EQ(eval("Array.from(document.querySelectorAll('#instances tbody tr')).map(function(r){"
                 "return r.cells[0].textContent + '=' + r.cells[1].textContent;}).join(' ')"),
            "env:1=start state digest_request:1=start state");

  // The live chart in its pane, started with one click.
  click("Start-Interactive-MSC-Log 1");
  ASSERT_EQ(waitFor("document.getElementById('chart').src.indexOf('http://127.0.0.1:') == 0 && "
                    "!document.getElementById('chart').hidden",
                    "true"),
            "true");
  const int chartPort = std::atoi(eval("document.getElementById('chart').src.split(':')[2]").c_str());
  ASSERT_GT(chartPort, 0);
  ASSERT_EQ(waitFor("!simview.busy && simview.ready", "true"), "true");

  // A wrong value: the reader's message at its field, nothing sent.
  fillSignal({"'alice'", "'example.org'", "secret", "'REGISTER'", "'example.com'", "'nonce'"});
  EXPECT_EQ(eval("document.getElementById('sendcmd').textContent"),
            "Output-To Auth_param 'alice' 'example.org' secret 'REGISTER' 'example.com' 'nonce' digest_request:1");
  eval("document.getElementById('send').click()");
  EXPECT_EQ(waitFor("document.querySelector('#params .field:nth-child(3) .err').textContent",
                    "Charstring value should start with ' or \""),
            "Charstring value should start with ' or \"");
  EXPECT_EQ(eval("document.querySelector('#params .field:nth-child(1) .err').textContent"), "");
  ASSERT_EQ(waitFor("!simview.busy && simview.ready", "true"), "true");
  std::string answer;
  Page page(simview->address());
  EXPECT_EQ(page.post("/api/query", "List-Input-Port digest_request:1", &answer), 200);
  EXPECT_EQ(answer.find("Auth_param"), std::string::npos) << answer;

  // Trace level 6, the right values, Go: the digest in the console.
  choose("trace", "6");
  click("Set-Trace 6");
  sendSignal(alice);
  ASSERT_EQ(waitFor(consoleHas("Signal Auth_param was sent to digest_request:1 from env:1"), "true"), "true");
  EXPECT_EQ(eval("document.getElementById('senderr').textContent"), "");
  const std::string stops = eval("simview.stop");
  click("Go");
  ASSERT_EQ(waitFor(consoleHas("*   ASSIGN  digest_array := (: " + std::string(kDigest) + " :)"), "true"), "true");
  EXPECT_EQ(waitFor(consoleHas("*   OUTPUT of Digest to env:1 from digest_request:1"), "true"), "true");
  awaitRefreshAfter(stops);
  {
    // The chart has the Digest answer.
    httplib::Client chart("127.0.0.1", chartPort);
    chart.set_read_timeout(kWaitMs / 1000);
    const auto mpr = chart.Get("/diagram/1.mpr");
    ASSERT_TRUE(mpr);
    EXPECT_NE(mpr->body.find("out Digest,"), std::string::npos) << mpr->body;
  }
  EXPECT_EQ(eval("document.querySelector('#instances tbody tr[data-pid=\"digest_request:1\"]').cells[1]"
                 ".textContent"),
            "wait_signal");

  // A breakpoint on the transition; sent again, Go stops there, and the
  // variables pane shows the digest once the procedure has made it.
  choose("bpkind", "transition");
  type("#bpfields .field:nth-child(1) input", "digest_request");
  type("#bpfields .field:nth-child(2) input", "wait_signal");
  type("#bpfields .field:nth-child(3) input", "Auth_param");
  EXPECT_EQ(eval("document.getElementById('bpcmd').textContent"),
            "Breakpoint-Transition digest_request - - wait_signal Auth_param - - - -");
  std::string before = eval("simview.stop");
  eval("document.getElementById('bpadd').click()");
  awaitRefreshAfter(before);
  EXPECT_EQ(eval("document.querySelectorAll('#breakpoints li').length"), "1");
  EXPECT_EQ(eval("document.querySelector('#breakpoints li button').textContent"), "Remove-Breakpoint 1");

  sendSignal(alice);
  ASSERT_EQ(waitFor("simview.consoleText().split('was sent to digest_request:1').length", "3"), "3");
  before = eval("simview.stop");
  click("Go");
  ASSERT_EQ(waitFor(consoleHas("Breakpoint matched by transition"), "true"), "true");
  awaitRefreshAfter(before);
  // Into the procedure, statement by statement, until the digest is there.
  for (int i = 0; i < 400; ++i) {
    if (eval("Array.from(document.querySelectorAll('#variables td.value')).some(function(v){"
             "return v.dataset.name == 'digest_array' && v.textContent.indexOf('63, 84') >= 0;})") == "true")
      break;
    before = eval("simview.stop");
    click("Step-Symbol");
    awaitRefreshAfter(before);
  }
  EXPECT_EQ(eval("Array.from(document.querySelectorAll('#variables td.value')).filter(function(v){"
                 "return v.dataset.name == 'digest_array';}).map(function(v){return v.textContent;}).join()"),
            "(: " + std::string(kDigest) + " :)");
  // Changed since the last stop: marked.
  EXPECT_EQ(eval("document.querySelector('#variables td.value[data-name=\"digest_array\"]').classList"
                 ".contains('changed')"),
            "true");

  // A request without the token is refused from the page's own origin too.
  EXPECT_EQ(eval("(function(){var x=new XMLHttpRequest(); x.open('POST','api/command',false); x.send('Go');"
                 "return x.status;})()"),
            "403");

  // The state saved to the file named.
  const std::string stateFile = dir.path() + "/digest.sta";
  type("#file", stateFile);
  before = eval("simview.stop");
  ASSERT_EQ(eval("(function(){var b=Array.from(document.querySelectorAll('#files button')).filter(function(b){"
                 "return b.textContent == 'Save-State <file>';})[0]; b.click(); return 'ok';})()"),
            "ok");
  awaitRefreshAfter(before);
  EXPECT_EQ(waitFor(consoleHas("Command : Save-State " + stateFile), "true"), "true");
  EXPECT_NE(fileText(stateFile), "");

  // Quit ends the program.
  eval("document.getElementById('quit').click()");
  EXPECT_EQ(simview->finish(), 0);
}

TEST_F(SimviewBrowser, TheCommandLineCompletesAsTheMonitorDoesAndRecallsLines) {
  const std::string tab = "document.getElementById('cmd').dispatchEvent(new KeyboardEvent('keydown',{key:'Tab'}))";
  // The word before the cursor, completed by the monitor: command names,
  // then what the command asks (signals, PIds, variables of the scope).
  struct Case {
    const char *typed, *completed;
  } cases[] = {
      {"Next-T", "Next-Transition "},
      {"Output-To Auth", "Output-To Auth_param "},
      {"Examine-Variable digest_u", "Examine-Variable digest_uri_value "},
      {"Set-Scope digest_request:", "Set-Scope digest_request:1 "},
      {"List-Process dig", "List-Process digest_request "},
  };
  for (const Case &k : cases) {
    type("#cmd", k.typed);
    const std::string completions = eval("simview.completions || 0");
    eval(tab);
    ASSERT_EQ(waitFor("(simview.completions || 0) > " + completions, "true"), "true") << k.typed;
    EXPECT_EQ(eval("document.getElementById('cmd').value"), k.completed) << k.typed;
  }
  // Several fit and nothing more is common: they are listed.
  type("#cmd", "Set-T");
  const std::string completions = eval("simview.completions || 0");
  eval(tab);
  ASSERT_EQ(waitFor("(simview.completions || 0) > " + completions, "true"), "true");
  EXPECT_EQ(eval("document.getElementById('cmd').value"), "Set-T");
  EXPECT_EQ(eval("/Set-Timer Set-Trace|Set-Trace Set-Timer/.test(simview.consoleText())"), "true");
  // A line run, then recalled with Up.
  type("#cmd", "Now");
  eval("document.getElementById('cmdform').requestSubmit()");
  ASSERT_EQ(waitFor(consoleHas("Now = 0.0000"), "true"), "true");
  EXPECT_EQ(eval("document.getElementById('cmd').value"), "");
  eval("document.getElementById('cmd').dispatchEvent(new KeyboardEvent('keydown',{key:'ArrowUp'}))");
  EXPECT_EQ(eval("document.getElementById('cmd').value"), "Now");
}

// The receivers offered are those the chosen signal can go to: the
// system's instances that a path from the environment reaches, and the
// environment (which Output-To takes for any signal it sends) last; a
// signal that the environment does not send has none, and Send waits.
TEST_F(SimviewBrowser, TheSendFormOffersTheReceiversTheSignalCanGoTo) {
  const std::string receivers =
      "Array.from(document.getElementById('receiver').options).map(function(o){return o.value;}).join(' ')";
  ASSERT_EQ(waitFor(receivers, "digest_request:1 env:1"), "digest_request:1 env:1");
  EXPECT_EQ(eval("document.getElementById('send').disabled"), "false");
  choose("signal", "Digest");
  EXPECT_EQ(waitFor(receivers, ""), "");
  EXPECT_EQ(waitFor("document.getElementById('send').disabled", "true"), "true");
  choose("signal", "Auth_param");
  EXPECT_EQ(waitFor(receivers, "digest_request:1 env:1"), "digest_request:1 env:1");
  EXPECT_EQ(waitFor("document.getElementById('send').disabled", "false"), "false");
}

// The output, variable and symbol breakpoint forms, clicked: the list
// shows the breakpoint, Go stops there, the list's button removes it.
TEST_F(SimviewBrowser, TheBreakpointFormsStopGoWhereTheySay) {
  ASSERT_EQ(waitFor("document.querySelectorAll('#params input').length", "6"), "6");
  struct Case {
    const char *kind;
    std::vector<std::string> fields;
    const char *command, *listed, *matched;
  } cases[] = {
      {"output", {"Digest"}, "Breakpoint-Output Digest - - - - - -", "Digest", "Breakpoint matched by output of Digest"},
      {"variable", {"digest_uri_value"}, "Breakpoint-Variable digest_uri_value -", "digest_uri_value",
       "Breakpoint matched by variable change."},
      {"symbol", {"152"}, "Breakpoint-At 152 -", "152", "Breakpoint matched at 152"},
  };
  int sent = 0;
  for (const Case &k : cases) {
    SCOPED_TRACE(k.kind);
    // The variable is one of the scope's.
    std::string before = eval("simview.stop");
    eval("document.querySelector('#instances tr[data-pid=\"digest_request:1\"]').click()");
    awaitRefreshAfter(before);
    choose("bpkind", k.kind);
    for (std::size_t i = 0; i < k.fields.size(); ++i)
      type("#bpfields .field:nth-child(" + std::to_string(i + 1) + ") input", k.fields[i]);
    EXPECT_EQ(eval("document.getElementById('bpcmd').textContent"), k.command);
    before = eval("simview.stop");
    eval("document.getElementById('bpadd').click()");
    awaitRefreshAfter(before);
    ASSERT_EQ(eval("document.querySelectorAll('#breakpoints li').length"), "1");
    EXPECT_NE(eval("document.querySelector('#breakpoints li pre').textContent").find(k.listed), std::string::npos)
        << eval("document.querySelector('#breakpoints li pre').textContent");

    // Another address each time: the variable changes in every run.
    sendSignal({"'alice'", "'example.org'", "'secret'", "'REGISTER'", "'host" + std::to_string(sent) + ".org'",
                "'nonce'"});
    ++sent;
    ASSERT_EQ(waitFor("simview.consoleText().split('was sent to digest_request:1').length", std::to_string(sent + 1)),
              std::to_string(sent + 1));
    ASSERT_EQ(waitFor("!simview.busy && simview.ready", "true"), "true");
    before = eval("simview.stop");
    click("Go");
    ASSERT_EQ(waitFor(consoleHas(k.matched), "true"), "true");
    awaitRefreshAfter(before);
    // Not at the end of the transition: the instance is still in it.
    EXPECT_EQ(eval("simview.consoleText().split('" + std::string(k.matched) + "').length"), "2");

    // Removed with its button, and Go runs to the end.
    before = eval("simview.stop");
    eval("document.querySelector('#breakpoints li button').click()");
    awaitRefreshAfter(before);
    EXPECT_EQ(eval("document.querySelectorAll('#breakpoints li').length"), "0");
    before = eval("simview.stop");
    click("Go");
    awaitRefreshAfter(before);
    ASSERT_EQ(waitFor("document.querySelector('#instances tbody tr[data-pid=\"digest_request:1\"]').cells[1]"
                      ".textContent",
                      "wait_signal"),
              "wait_signal");
    EXPECT_EQ(eval("simview.consoleText().split('" + std::string(k.matched) + "').length"), "2");
  }
}

// The buttons of the state and log files, clicked with the file named:
// Restore-State takes the simulation back to the state saved, Log-On and
// the batch MSC log write their files.
TEST_F(SimviewBrowser, TheStateAndLogButtonsWriteAndRestoreTheirFiles) {
  const auto press = [&](const std::string &label, const std::string &file) {
    type("#file", file);
    const std::string before = eval("simview.stop");
    ASSERT_EQ(eval("(function(){var b=Array.from(document.querySelectorAll('#files button')).filter(function(b){"
                   "return b.textContent == '" +
                   label + "';})[0]; if(!b) return 'none'; b.click(); return 'ok';})()"),
              "ok")
        << label;
    awaitRefreshAfter(before);
  };
  const std::string port = "document.querySelector('#instances tbody tr[data-pid=\"digest_request:1\"]').cells[2]"
                           ".textContent";
  ASSERT_EQ(waitFor(port, "0"), "0");
  const std::string log = dir.path() + "/session.log", state = dir.path() + "/start.sta",
                    chart = dir.path() + "/session.mpr";
  press("Save-State <file>", state);
  EXPECT_NE(fileText(state), "");

  // A signal in the port, then the state saved before it restored.
  ASSERT_NO_FATAL_FAILURE(queueFirstSignal(port));
  press("Restore-State <file>", state);
  EXPECT_EQ(waitFor(port, "0"), "0");
  EXPECT_EQ(waitFor(consoleHas("Command : Restore-State " + state), "true"), "true");
  press("Log-On <file>", log);
  press("Start-Batch-MSC-Log 0 <file>", chart);

  // Sent again and run: the log and the chart have it once they are closed.
  sendSignal({"'alice'", "'example.org'", "'secret'", "'REGISTER'", "'example.com'", "'nonce'"});
  ASSERT_EQ(waitFor("simview.consoleText().split('was sent to digest_request:1').length", "3"), "3");
  ASSERT_EQ(waitFor("!simview.busy && simview.ready", "true"), "true");
  const std::string before = eval("simview.stop");
  click("Go");
  awaitRefreshAfter(before);
  press("Stop-MSC-Log", "");
  press("Log-Off", "");
  const std::string logText = fileText(log);
  EXPECT_NE(logText.find("Start-Batch-MSC-Log 0 " + chart), std::string::npos) << logText;
  EXPECT_NE(logText.find("Output-To Auth_param 'alice'"), std::string::npos) << logText;
  EXPECT_NE(logText.find("*      Input  : Auth_param"), std::string::npos) << logText;
  const std::string chartText = fileText(chart);
  EXPECT_NE(chartText.find("Auth_param"), std::string::npos) << chartText;
  EXPECT_NE(chartText.find("Digest"), std::string::npos) << chartText;
}

// Back takes the whole system one point back and Redo forward again: the
// signal taken by the last transition is in the port again after Back, gone
// after Redo, and the console says where the system went.
TEST_F(SimviewBrowser, BackAndRedoMoveTheSystemAlongItsHistory) {
  const std::string port = "document.querySelector('#instances tbody tr[data-pid=\"digest_request:1\"]').cells[2]"
                           ".textContent";
  const std::string state = "document.querySelector('#instances tbody tr[data-pid=\"digest_request:1\"]').cells[1]"
                            ".textContent";
  ASSERT_EQ(waitFor(port, "0"), "0");
  ASSERT_NO_FATAL_FAILURE(queueFirstSignal(port));

  // Clicks a run button and waits for the panes of the stop it makes.
  const auto run = [&](const std::string &command) {
    const std::string before = eval("simview.stop");
    click(command);
    awaitRefreshAfter(before);
  };
  // Go runs the start transition and the Auth_param one.
  run("Go");
  ASSERT_EQ(waitFor(port, "0"), "0");
  ASSERT_EQ(waitFor(state, "wait_signal"), "wait_signal");

  run("Back");
  EXPECT_EQ(waitFor(consoleHas("*** BACK TO point "), "true"), "true");
  EXPECT_EQ(waitFor(consoleHas(", Now 0.0000: transition digest_request:1 start"), "true"), "true");
  EXPECT_EQ(waitFor(port, "1"), "1");

  run("Redo");
  EXPECT_EQ(waitFor(consoleHas("*** FORWARD TO point "), "true"), "true");
  EXPECT_EQ(waitFor(consoleHas(", Now 0.0000: transition digest_request:1 input Auth_param"), "true"), "true");
  EXPECT_EQ(waitFor(port, "0"), "0");
}

// A command of a form that asks the monitor a question does not block the
// page: the console shows the question, the panes are refreshed while it
// waits, and the answer typed on the command line ends it.
TEST_F(SimviewBrowser, AFormCommandThatAsksIsAnsweredOnTheCommandLine) {
  std::string before = eval("simview.stop");
  eval("document.querySelector('#instances tr[data-pid=\"digest_request:1\"]').click()");
  awaitRefreshAfter(before);
  const std::string cell = "document.querySelector('#variables td.value[data-name=\"digest_uri_value\"]')";
  ASSERT_EQ(waitFor(cell + ".textContent", "''"), "''");
  eval(cell + ".dispatchEvent(new MouseEvent('dblclick', {bubbles: true}))");
  type("#variables td.value input", "");
  const std::string refreshes = eval("simview.refreshes");
  eval("document.querySelector('#variables td.value input').dispatchEvent("
       "new KeyboardEvent('keydown', {key: 'Enter'}))");
  // The question, in the console after the command, and the state says so.
  ASSERT_EQ(waitFor(consoleHas("Command : Assign-Value digest_uri_value "), "true"), "true")
      << eval("simview.consoleText()");
  EXPECT_EQ(waitFor(consoleHas("Value (Charstring) : "), "true"), "true");
  EXPECT_EQ(waitFor("simview.asking", "true"), "true");
  // The panes are refreshed while the monitor waits for the answer.
  EXPECT_EQ(waitFor("simview.refreshes > " + refreshes + " && !simview.busy", "true"), "true");
  EXPECT_EQ(eval("document.querySelectorAll('#instances tbody tr').length"), "2");
  type("#cmd", "'sip:y'");
  before = eval("simview.stop");
  eval("document.getElementById('cmdform').requestSubmit()");
  awaitRefreshAfter(before);
  EXPECT_EQ(eval("simview.asking"), "false");
  EXPECT_EQ(waitFor(cell + ".textContent", "'sip:y'"), "'sip:y'");
  EXPECT_EQ(eval("simview.errors.join()"), "");
}

TEST_F(SimviewBrowser, AValueIsChangedInPlaceWithTheReadersMessageWhenWrong) {
  // Choosing the instance sets the scope.
  std::string before = eval("simview.stop");
  eval("document.querySelector('#instances tr[data-pid=\"digest_request:1\"]').click()");
  awaitRefreshAfter(before);
  ASSERT_EQ(waitFor(consoleHas("Command : Set-Scope digest_request:1"), "true"), "true");
  EXPECT_EQ(eval("document.querySelector('#instances tr.scope').dataset.pid"), "digest_request:1");
  const std::string cell = "document.querySelector('#variables td.value[data-name=\"digest_uri_value\"]')";
  ASSERT_EQ(waitFor(cell + ".textContent", "''"), "''");
  // A wrong text: the reader's message beside the variables, the value kept.
  const auto edit = [&](const std::string &text) {
    // The answer is shown, then the panes are refreshed.
    const std::string assignments = eval("simview.assignments || 0");
    eval(cell + ".dispatchEvent(new MouseEvent('dblclick', {bubbles: true}))");
    type("#variables td.value input", text);
    eval("document.querySelector('#variables td.value input').dispatchEvent("
         "new KeyboardEvent('keydown', {key: 'Enter'}))");
    EXPECT_EQ(waitFor("(simview.assignments || 0) > " + assignments + " && !simview.busy", "true"), "true");
  };
  edit("'sip:x");
  EXPECT_EQ(eval("document.getElementById('assignerr').textContent.indexOf('digest_uri_value: ') == 0 && "
                 "document.getElementById('assignerr').textContent.indexOf('Value not assigned') > 0"),
            "true")
      << eval("document.getElementById('assignerr').textContent");
  EXPECT_EQ(eval(cell + ".textContent"), "''");
  edit("'sip:x'");
  EXPECT_EQ(eval("document.getElementById('assignerr').textContent"), "");
  EXPECT_EQ(eval(cell + ".textContent"), "'sip:x'");
  EXPECT_EQ(eval(cell + ".classList.contains('changed')"), "true");
  EXPECT_EQ(waitFor(consoleHas("Command : Assign-Value digest_uri_value 'sip:x'"), "true"), "true");
}

TEST_F(SimviewBrowser, TheConsoleDrawsOnlyWhatIsVisibleOf100000Lines) {
  eval("simview.addLines(100000)");
  ASSERT_EQ(waitFor("document.getElementById('lines').textContent.indexOf('1000') == 0", "true"), "true");
  const int drawn = std::atoi(eval("simview.drawnRows()").c_str());
  EXPECT_GT(drawn, 10);
  EXPECT_LT(drawn, 200);
  // Search finds a line far up and brings it into view.
  type("#find", "line 123 :=");
  eval("document.getElementById('findnext').click()");
  EXPECT_EQ(waitFor("document.querySelector('#rows div.hit') ? document.querySelector('#rows div.hit').textContent"
                    " : ''",
                    "*   ASSIGN  line 123 := 123"),
            "*   ASSIGN  line 123 := 123");
}

}  // namespace
