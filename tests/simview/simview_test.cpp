// simview without a router or a browser: what the router side reports and
// the pages ask meet in the hub (the console text, the state, the jobs and
// their order), and the web server refuses every request without the token,
// from another host or another page's origin.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <thread>

#include "simview/hub.h"
#include "simview/page.h"
#include "platform/json.h"
#include "simview/web.h"

namespace {

using simview::Hub;

// The events that follow the position (at, stamp), at once.
std::string eventsAfter(Hub &hub, std::uint64_t *at, int *stamp) {
  std::string events;
  hub.nextEvents(at, stamp, &events, 0);
  return events;
}

TEST(SimviewHub, TheConsoleComesAsEventsFromTheOffsetAPageHas) {
  Hub hub;
  std::uint64_t at = 0;
  int stamp = 0;
  EXPECT_EQ(eventsAfter(hub, &at, &stamp), "");
  hub.output("\nWelcome\n");
  hub.output("\nCommand :");
  hub.output(" ");
  EXPECT_EQ(eventsAfter(hub, &at, &stamp),
            "event: console\ndata: {\"at\":20,\"text\":\"\\nWelcome\\n\\nCommand : \"}\n\n");
  EXPECT_EQ(at, 20u);
  // A page that reconnects from an offset gets the rest only.
  std::uint64_t later = 9;
  int sameStamp = 0;
  EXPECT_NE(eventsAfter(hub, &later, &sameStamp).find("\"text\":\"\\nCommand : \""), std::string::npos);
  // Texts a page could mistake for markup or script stay text in JSON.
  hub.output("<b>\"q\"\\\x01");
  EXPECT_NE(eventsAfter(hub, &at, &stamp).find("\"text\":\"<b>\\\"q\\\"\\\\\\u0001\""), std::string::npos);
}

TEST(SimviewHub, StopsAreCountedForCommandsAndNotForQueries) {
  Hub hub;
  hub.setSimulator(7);
  hub.ready();  // the first prompt
  EXPECT_EQ(hub.stops(), 1);
  Hub::Job job;
  // A query goes only while the simulator waits and nothing else is on
  // its way.
  const int q = hub.submit(Hub::JobKind::query, "List-Process -");
  const int c = hub.submit(Hub::JobKind::command, "Go");
  ASSERT_TRUE(hub.takeJob(&job));
  EXPECT_EQ(job.kind, Hub::JobKind::query);
  EXPECT_EQ(job.id, q);
  // The command waits behind the query.
  EXPECT_FALSE(hub.takeJob(&job));
  hub.answer(q, "0 PId\n");
  // The prompt after a query is not the console's.
  hub.output("\nCommand :");
  hub.ready();
  EXPECT_EQ(hub.stops(), 1);
  std::string answer;
  EXPECT_TRUE(hub.awaitAnswer(q, &answer, 0));
  EXPECT_EQ(answer, "0 PId\n");
  ASSERT_TRUE(hub.takeJob(&job));
  EXPECT_EQ(job.id, c);
  EXPECT_EQ(job.text, "Go");
  EXPECT_FALSE(hub.isReady());
  hub.output("trace\n\nCommand :");
  hub.ready();
  EXPECT_EQ(hub.stops(), 2);
  std::uint64_t end = 0;
  // The command is echoed after the prompt, as a terminal does.
  EXPECT_EQ(hub.consoleFrom(0, &end), "Go\ntrace\n\nCommand :");
}

// A "[" query is answered from the monitor's tables with no prompt after it:
// the simulator still waits, and the next query goes at once.
TEST(SimviewHub, ABracketQueryLeavesTheSimulatorWaiting) {
  Hub hub;
  hub.setSimulator(7);
  hub.ready();
  const int first = hub.submit(Hub::JobKind::query, "[1 Auth_param");
  const int second = hub.submit(Hub::JobKind::query, "Scope");
  Hub::Job job;
  ASSERT_TRUE(hub.takeJob(&job));
  EXPECT_EQ(job.id, first);
  hub.answer(first, "0 1.(charstring)\n");
  EXPECT_TRUE(hub.isReady());
  ASSERT_TRUE(hub.takeJob(&job));
  EXPECT_EQ(job.id, second);
  EXPECT_EQ(hub.stops(), 1);
}

TEST(SimviewHub, AShownQueryWritesItsCommandAndOutputIntoTheConsole) {
  Hub hub;
  hub.setSimulator(7);
  hub.ready();
  const int id = hub.submit(Hub::JobKind::shown, "Output-To Auth_param x");
  Hub::Job job;
  ASSERT_TRUE(hub.takeJob(&job));
  EXPECT_EQ(job.kind, Hub::JobKind::shown);
  hub.answer(id, "0 Error in parameter 1\n");
  // A command waits for the prompt that follows.
  hub.submit(Hub::JobKind::command, "Go");
  EXPECT_FALSE(hub.takeJob(&job));
  hub.output("\nCommand :");
  hub.output(" ");
  hub.ready();
  std::uint64_t end = 0;
  EXPECT_EQ(hub.stops(), 2);
  ASSERT_TRUE(hub.takeJob(&job));
  EXPECT_EQ(hub.consoleFrom(0, &end), "Output-To Auth_param x\nError in parameter 1\n\nCommand : Go\n");
}

TEST(SimviewHub, AnInterruptGoesBeforeEverythingElseThatWaits) {
  Hub hub;
  hub.setSimulator(7);
  hub.ready();
  Hub::Job job;
  hub.submit(Hub::JobKind::command, "Go-Forever");
  ASSERT_TRUE(hub.takeJob(&job));
  hub.submit(Hub::JobKind::command, "Now");
  hub.submit(Hub::JobKind::interrupt, "");
  ASSERT_TRUE(hub.takeJob(&job));
  EXPECT_EQ(job.kind, Hub::JobKind::interrupt);
  ASSERT_TRUE(hub.takeJob(&job));
  EXPECT_EQ(job.text, "Now");
  // A command typed while Go-Forever ran started a run of its own before
  // the "ready" of the first came: the interrupt still goes.
  hub.output("\nCommand :");
  hub.ready();
  hub.submit(Hub::JobKind::interrupt, "");
  ASSERT_TRUE(hub.takeJob(&job));
  EXPECT_EQ(job.kind, Hub::JobKind::interrupt);
}

TEST(SimviewHub, AQueryThatDoesNotComeBackLeavesTheCommandLineFree) {
  Hub hub;
  hub.setSimulator(7);
  hub.ready();
  const int id = hub.submit(Hub::JobKind::query, "Breakpoint-Output Digest");
  Hub::Job job;
  ASSERT_TRUE(hub.takeJob(&job));
  hub.submit(Hub::JobKind::command, "env");
  EXPECT_FALSE(hub.takeJob(&job));
  std::string answer;
  EXPECT_FALSE(hub.awaitAnswer(id, &answer, 10));
  // The monitor asks for the rest: the user answers on the command line.
  ASSERT_TRUE(hub.takeJob(&job));
  EXPECT_EQ(job.text, "env");
}

// A view query goes whatever the simulator does: while it runs, and while
// a query is on its way; its answer comes by its own id.
TEST(SimviewHub, AViewQueryGoesAtOnceBesideQueriesAndCommands) {
  Hub hub;
  hub.setSimulator(7);
  hub.ready();
  Hub::Job job;
  const int query = hub.submit(Hub::JobKind::query, "List-Process -");
  ASSERT_TRUE(hub.takeJob(&job));
  EXPECT_EQ(job.id, query);
  const int view = hub.submit(Hub::JobKind::view, "panes");
  EXPECT_FALSE(hub.takeJob(&job));  // nothing else while the query is on its way
  ASSERT_TRUE(hub.takeView(&job));
  EXPECT_EQ(job.id, view);
  EXPECT_EQ(job.text, "panes");
  EXPECT_FALSE(hub.takeView(&job));
  hub.viewAnswer(view, "{\"stopped\":true}");
  std::string answer;
  EXPECT_TRUE(hub.awaitAnswer(view, &answer, 0));
  EXPECT_EQ(answer, "{\"stopped\":true}");
  // The view answer did not end the query.
  EXPECT_FALSE(hub.isReady());
  hub.answer(query, "0 PId\n");
  EXPECT_TRUE(hub.awaitAnswer(query, &answer, 0));
  // A view query not answered in time is forgotten.
  const int late = hub.submit(Hub::JobKind::view, "panes");
  EXPECT_FALSE(hub.awaitAnswer(late, &answer, 0));
  EXPECT_FALSE(hub.takeView(&job));
}

// A query whose command asks a question (found by the view query "asking"
// sent behind it) becomes a command typed on the console: the page that
// waits gets the question at once, the console shows the command and the
// question, the user's answer goes as a command, and the rest of the
// output follows in the console.
TEST(SimviewHub, AQueryThatAsksBecomesACommandTheUserAnswers) {
  for (const Hub::JobKind kind : {Hub::JobKind::query, Hub::JobKind::shown}) {
    Hub hub;
    hub.setSimulator(7);
    hub.output("\nCommand :");
    hub.output(" ");
    hub.ready();
    Hub::Job job;
    const int id = hub.submit(kind, "Assign-Value x");
    ASSERT_TRUE(hub.takeJob(&job));
    hub.queryAsks(id + 1, "Value : ");  // not the query on its way: nothing
    std::string answer;
    EXPECT_FALSE(hub.awaitAnswer(id + 1, &answer, 0));
    hub.queryAsks(id, "Value : ");
    ASSERT_TRUE(hub.awaitAnswer(id, &answer, 0));
    EXPECT_EQ(answer, "2 Value : ");
    std::uint64_t at = 0;
    int stamp = 0;
    EXPECT_NE(eventsAfter(hub, &at, &stamp).find("\"asking\":true"), std::string::npos);
    hub.submit(Hub::JobKind::command, "7");
    ASSERT_TRUE(hub.takeJob(&job)) << static_cast<int>(kind);
    EXPECT_EQ(job.text, "7");
    hub.answer(id, "0 Value : Value assigned\n");
    hub.output("\nCommand :");
    hub.output(" ");
    hub.ready();
    EXPECT_EQ(hub.stops(), 2);
    EXPECT_NE(eventsAfter(hub, &at, &stamp).find("\"asking\":false"), std::string::npos);
    std::uint64_t end = 0;
    EXPECT_EQ(hub.consoleFrom(0, &end), "\nCommand : Assign-Value x\nValue : 7\nValue assigned\n\nCommand : ");
  }
}

// A query the page asks while the monitor waits for the answer to a
// question cannot go before that answer: the answer typed after it goes
// first, and the query once the simulator is ready again.
TEST(SimviewHub, AnAnswerGoesBeforeAQueryThatWaitsForIt) {
  Hub hub;
  hub.setSimulator(7);
  hub.ready();
  Hub::Job job;
  const int asking = hub.submit(Hub::JobKind::shown, "Assign-Value x");
  ASSERT_TRUE(hub.takeJob(&job));
  hub.queryAsks(asking, "Value : ");
  const int later = hub.submit(Hub::JobKind::query, "[1 Auth_param");
  hub.submit(Hub::JobKind::command, "7");
  ASSERT_TRUE(hub.takeJob(&job));
  EXPECT_EQ(job.kind, Hub::JobKind::command);
  EXPECT_EQ(job.text, "7");
  EXPECT_FALSE(hub.takeJob(&job));  // the query waits for the stop
  hub.answer(asking, "0 Value : Value assigned\n");
  hub.ready();
  ASSERT_TRUE(hub.takeJob(&job));
  EXPECT_EQ(job.id, later);
  EXPECT_EQ(job.text, "[1 Auth_param");
}

// The panes asked at a stop come with its state event, while the
// simulator waits there; only a JSON object is taken.
TEST(SimviewHub, TheStateOfAStopCarriesItsPanes) {
  Hub hub;
  hub.setSimulator(7);
  std::uint64_t at = 0;
  int stamp = 0;
  hub.ready("{\"stopped\":true,\"scope\":\"x\"}");
  EXPECT_NE(eventsAfter(hub, &at, &stamp).find(",\"panes\":{\"stopped\":true,\"scope\":\"x\"}}\n\n"),
            std::string::npos);
  hub.submit(Hub::JobKind::command, "Go");
  Hub::Job job;
  ASSERT_TRUE(hub.takeJob(&job));
  EXPECT_EQ(eventsAfter(hub, &at, &stamp).find("\"panes\""), std::string::npos);
  for (const char *wrong : {"", "0 text", "{\"a\":1", "\"x\"}"}) {
    hub.ready(wrong);
    EXPECT_EQ(eventsAfter(hub, &at, &stamp).find("\"panes\""), std::string::npos) << wrong;
  }
}

TEST(SimviewJson, AStringFieldIsReadWithItsEscapesUndone) {
  struct Case {
    const char *json, *key;
    bool found;
    const char *value;
  } cases[] = {
      {"{\"asking\":true,\"printed\":\"Value : \"}", "printed", true, "Value : "},
      {"{\"printed\":\"a\\\"b\\\\c\\nd\\u0001\"}", "printed", true, "a\"b\\c\nd\x01"},
      {"{\"printed\":\"open", "printed", false, ""},
      {"{\"other\":\"x\"}", "printed", false, ""},
  };
  for (const Case &k : cases) {
    std::string value;
    EXPECT_EQ(simview::jsonStringField(k.json, k.key, &value), k.found) << k.json;
    if (k.found) {
      EXPECT_EQ(value, k.value) << k.json;
    }
    // What xAppendJsonString writes reads back the same.
    std::string written = "{\"printed\":";
    xAppendJsonString(&written, k.value);
    EXPECT_TRUE(simview::jsonStringField(written + "}", "printed", &value));
    EXPECT_EQ(value, k.value);
  }
}

TEST(SimviewHub, TheEndOfTheSimulatorAnswersEveryWaiter) {
  Hub hub;
  hub.setSimulator(7);
  const int id = hub.submit(Hub::JobKind::query, "Now");
  std::thread end([&] { hub.simulatorEnded("the simulator has ended"); });
  std::string answer;
  EXPECT_FALSE(hub.awaitAnswer(id, &answer, 10000));
  end.join();
  EXPECT_EQ(hub.submit(Hub::JobKind::command, "Go"), 0);
  std::uint64_t at = 0;
  int stamp = 0;
  EXPECT_NE(eventsAfter(hub, &at, &stamp).find("\"ended\":true,\"why\":\"the simulator has ended\""),
            std::string::npos);
}

TEST(SimviewHub, TheChartAddressIsTakenFromTheConsole) {
  Hub hub;
  hub.output("Starting MSC...\nMSC viewer at http://127.0.0.1:4");
  hub.output("0213/\n");
  std::uint64_t at = 0;
  int stamp = 0;
  EXPECT_NE(eventsAfter(hub, &at, &stamp).find("\"chart\":\"http://127.0.0.1:40213/\""), std::string::npos);
  // A line of the same form that names anything but a page on this machine
  // is not taken (a trace shows values the user typed).
  for (const char *line : {"MSC viewer at javascript:alert(1)//\n", "MSC viewer at http://example.com:80/\n",
                           "MSC viewer at http://127.0.0.1:80/x\n", "MSC viewer at http://127.0.0.1:/\n"}) {
    hub.output(line);
    hub.ready();  // a state event
    EXPECT_NE(eventsAfter(hub, &at, &stamp).find("\"chart\":\"http://127.0.0.1:40213/\""), std::string::npos)
        << line;
  }
}

TEST(SimviewToken, IsFreshHexadecimalAndComparedWhole) {
  const std::string a = simview::newToken(), b = simview::newToken();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_TRUE(simview::sameSecret(a, a));
  EXPECT_FALSE(simview::sameSecret(a, b));
  EXPECT_FALSE(simview::sameSecret(a, a.substr(0, 31)));
  EXPECT_FALSE(simview::sameSecret("", ""));
}

class SimviewServer : public ::testing::Test {
 protected:
  void SetUp() override {
    token = simview::newToken();
    web = std::make_unique<simview::WebServer>(hub, token);
    ASSERT_TRUE(web->start(0));
    hub.setSimulator(7);
  }
  void TearDown() override { web->stop(); }
  httplib::Client client() {
    httplib::Client c("127.0.0.1", web->port());
    c.set_connection_timeout(5);
    c.set_read_timeout(5);
    return c;
  }
  int status(const httplib::Result &r) { return r ? r->status : 0; }

  Hub hub;
  std::string token;
  std::unique_ptr<simview::WebServer> web;
};

TEST_F(SimviewServer, ThePageNeedsTheToken) {
  auto c = client();
  struct Case {
    std::string path;
    int status;
  } cases[] = {
      {"/", 403},
      {"/?token=", 403},
      {"/?token=" + simview::newToken(), 403},
      {"/?token=" + token.substr(1), 403},
      {"/console", 403},
      {"/events", 403},
      {"/?token=" + token, 200},
      {"/console?token=" + token, 200},
  };
  for (const Case &k : cases) EXPECT_EQ(status(c.Get(k.path)), k.status) << k.path;
  const auto page = c.Get("/?token=" + token);
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("<meta name=\"simview-token\" content=\"" + token + "\">"), std::string::npos);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
}

TEST_F(SimviewServer, ChangesNeedTheTokenInAHeaderAndThisPagesOrigin) {
  auto c = client();
  const std::string own = "http://127.0.0.1:" + std::to_string(web->port());
  struct Case {
    httplib::Headers headers;
    int status;
  } cases[] = {
      {{}, 403},
      {{{"X-Simview-Token", (token[0] == '0' ? "1" : "0") + token.substr(1)}}, 403},
      {{{"X-Simview-Token", token}, {"Origin", "http://example.com"}}, 403},
      {{{"X-Simview-Token", token}, {"Origin", "http://127.0.0.1:1"}}, 403},
      {{{"X-Simview-Token", token}, {"Origin", "null"}}, 403},
      {{{"X-Simview-Token", token}, {"Origin", own}}, 200},
      {{{"X-Simview-Token", token}}, 200},
  };
  int accepted = 0;
  for (const Case &k : cases) {
    EXPECT_EQ(status(c.Post("/api/command", k.headers, "Now", "text/plain")), k.status);
    if (k.status == 200) ++accepted;
  }
  // Only the accepted commands became jobs.
  hub.ready();
  Hub::Job job;
  int taken = 0;
  while (hub.takeJob(&job)) {
    EXPECT_EQ(job.text, "Now");
    ++taken;
  }
  EXPECT_EQ(taken, accepted);
  // The token in the address is not enough for a change.
  EXPECT_EQ(status(c.Post("/api/quit?token=" + token, "", "text/plain")), 403);
  EXPECT_FALSE(hub.quitRequested());
  EXPECT_EQ(status(c.Post("/api/quit", {{"X-Simview-Token", token}}, "", "text/plain")), 200);
  EXPECT_TRUE(hub.quitRequested());
}

TEST_F(SimviewServer, OnlyThisMachinesNameAndPortAndOneLineCommands) {
  auto c = client();
  const std::string port = std::to_string(web->port());
  EXPECT_EQ(status(c.Get("/?token=" + token, {{"Host", "example.com:" + port}})), 403);
  EXPECT_EQ(status(c.Get("/?token=" + token, {{"Host", "127.0.0.1:1"}})), 403);
  EXPECT_EQ(status(c.Get("/?token=" + token, {{"Host", "LocalHost:" + port}})), 200);
  const httplib::Headers auth = {{"X-Simview-Token", token}};
  EXPECT_EQ(status(c.Post("/api/command", auth, "Now\nQuit", "text/plain")), 400);
  EXPECT_EQ(status(c.Post("/api/command", auth, std::string(20000, 'x'), "text/plain")), 413);
  Hub::Job job;
  hub.ready();
  EXPECT_FALSE(hub.takeJob(&job));
}

TEST_F(SimviewServer, AQueryIsAnsweredWithTheWholeOutput) {
  hub.ready();
  std::thread router([&] {
    Hub::Job job;
    for (int i = 0; i < 500 && !hub.takeJob(&job); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    hub.answer(job.id, "0 Now = 0.0000\n");
  });
  auto c = client();
  const auto r = c.Post("/api/query", {{"X-Simview-Token", token}}, "Now", "text/plain");
  router.join();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "0 Now = 0.0000\n");
}

TEST_F(SimviewServer, TheEventStreamCarriesTheConsole) {
  hub.output("Signal Auth_param was sent to digest_request:1 from env:1\n");
  auto c = client();
  std::string received;
  c.Get("/events?token=" + token + "&at=0", [&](const char *data, std::size_t length) {
    received.append(data, length);
    return received.find("\n\n") == std::string::npos;  // the first event
  });
  EXPECT_NE(received.find("event: console\ndata: {\"at\":58,\"text\":\"Signal Auth_param was sent"),
            std::string::npos)
      << received;
}

}  // namespace
