// The MSC log on test-kit models: each model runs with a batch log on a
// file, and the file must equal its golden text in tests/msc/golden and be
// well-formed MSC/PR.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kernel/output.h"
#include "kernel/system.h"
#include "monitor/console.h"
#include "monitor/trace.h"
#include "mpr_check.h"
#include "kernel/hooks.h"
#include "msc/msc_editor.h"
#include "msc/msc_log.h"
#include "msc/msc_text.h"
#include "toolcom/toollink.h"
#include "kit/kit.h"
#include "platform/ipc.h"
#include "predefined/charstring.h"
#include "predefined/predefined.h"

namespace {

namespace fs = std::filesystem;
using kit::Model;

std::string readFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a batch log on a private file; `text()` is what it wrote.
class LogFile {
 public:
  LogFile() {
    dir_ = fs::temp_directory_path() / ("msc_log_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  ~LogFile() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void start(std::int32_t symbolLevel, const char *name = "log.mpr") {
    path_ = dir_ / name;
    xPlatformFile *f = xPlatformFileOpen(path_.c_str(), xFileMode::Write);
    ASSERT_NE(f, nullptr);
    xStartBatchMscLog(symbolLevel, f, false, path_.c_str());
  }
  std::string stop() {
    xStopMscLog();
    return readFile(path_);
  }

 private:
  fs::path dir_, path_;
};

// The golden text of a model's log.
std::string golden(const char *name) { return readFile(fs::path(MSC_GOLDEN_DIR) / name); }

void expectWellFormed(const std::string &text) {
  const std::vector<std::string> faults = mprCheck(text);
  EXPECT_TRUE(faults.empty()) << faults.front();
}

class MscLog : public ::testing::Test {
 protected:
  void SetUp() override {
    xResetTraceSettings();
    xResetMscLog();
  }
  void TearDown() override {
    xResetMscLog();
    xResetTraceSettings();
  }
  LogFile log;
};

// Two processes exchange signals; the second log continues the numbering
// of signals and instances.
TEST_F(MscLog, TwoProcessesExchangeSignalsAndASecondLogContinuesTheNumbers) {
  Model m;
  auto *ping = m.signal("Ping");
  auto *pong = m.signal("Pong");
  auto &p = m.process("P");
  auto &q = m.process("Q");
  p.state("idle");
  q.state("idle");
  p.start().output(ping, [&q](xProcessInstance *) { return q.first()->Self; }).nextstate("idle");
  p.input("idle", pong).nextstate("idle");
  q.start().nextstate("idle");
  q.input("idle", ping).output(pong, kit::toSender).nextstate("idle");
  m.route("pq", p, q.node(), {ping});
  m.route("qp", q, p.node(), {pong});
  m.start();
  log.start(1);
  m.run();
  const std::string first = log.stop();
  EXPECT_EQ(first, golden("ping_pong.mpr"));
  expectWellFormed(first);

  // A signal sent before the log starts is not drawn at its input; the
  // monitor is told so.  Q's answer to the environment has no path: a lost
  // output.
  kit::sendFromEnv(ping, q.first()->Self);
  log.start(0, "second.mpr");
  xStartReplyCapture(0);
  m.run();
  EXPECT_EQ(xStopReplyCapture(), "0 \nSignal Ping is sent before MSC trace started,\n  not displayed in MSCE.\n");
  kit::sendFromEnv(ping, q.first()->Self);
  m.run();
  const std::string second = log.stop();
  EXPECT_EQ(second, golden("ping_pong_second.mpr"));
  expectWellFormed(second);
}

// A timer that is set, set again while active (implicit reset), reset,
// set once more and expires.
TEST_F(MscLog, TimerSetResetAndSetAgain) {
  Model m;
  auto *tick = m.timer("Tick");
  auto &t = m.process("T");
  t.state("idle");
  t.start()
      .set(tick, xTimeMake(5, 0))
      .set(tick, xTimeMake(10, 0))
      .reset(tick)
      .set(tick, xTimeMake(2, 500000000))
      .nextstate("idle");
  t.input("idle", tick).nextstate("idle");
  m.start();
  log.start(1);
  m.run();
  const std::string text = log.stop();
  EXPECT_EQ(text, golden("timer.mpr"));
  expectWellFormed(text);
}

// A created instance stops with a signal in its port; a later signal to it
// is drawn as a lost output from the sender to itself.
TEST_F(MscLog, CreatedInstanceStopsAndALaterSignalToItIsLost) {
  Model m;
  auto *ping = m.signal("Ping");
  auto *go = m.signal("Go");
  auto &p = m.process("P");
  auto &q = m.process("Q", {.initialInstances = 0});
  p.state("s");
  p.accepts({go});
  p.start().create(q).output(ping, kit::toOffspring).nextstate("s");
  p.input("s", go).output(ping, kit::toOffspring).nextstate("s");
  q.state("never");
  q.accepts({ping});
  q.start().stop();
  m.route("pq", p, q.node(), {ping});
  m.start();
  log.start(1);
  m.run();
  kit::sendFromEnv(go, p.first()->Self);
  m.run();
  const std::string text = log.stop();
  EXPECT_EQ(text, golden("create_stop.mpr"));
  expectWellFormed(text);
}

// A process made of services: the nextstate of a service is drawn as a
// condition of the process instance with the service named in a comment.
TEST_F(MscLog, NextstateOfAServiceNamesTheServiceInItsComment) {
  Model m;
  auto *ping = m.signal("Ping");
  auto *note = m.signal("Note");
  auto &p = m.process("P");
  auto &v = m.process("V");
  auto toV = [&v](xProcessInstance *) { return v.first()->Self; };
  p.state("idle");
  p.start().output(ping, toV).output(note, toV).nextstate("idle");
  v.accepts({ping, note});
  v.start().startServices();
  auto &a = v.serviceUnit("A");
  a.state("on");
  a.start().nextstate("on");
  a.input("on", ping).nextstate("on");
  auto &b = v.serviceUnit("B");
  b.state("off").state("done");
  b.start().nextstate("off");
  b.input("off", note).nextstate("done");
  m.route("pv", p, v.node(), {ping, note});
  m.start();
  log.start(1);
  m.run();
  const std::string text = log.stop();
  EXPECT_EQ(text, golden("services.mpr"));
  expectWellFormed(text);
}

// Blocks at level 3: only signals between different blocks are drawn, by
// the blocks' names; an untraced receiver at level 2 is the void instance,
// whose head comes once per log.
TEST_F(MscLog, BlocksAtLevelThreeAndTheVoidInstance) {
  Model m;
  auto *ping = m.signal("Ping");
  auto *inner = m.signal("Inner");
  xBlockNode *ba = m.block("BA");
  xBlockNode *bb = m.block("BB");
  auto &a = m.process("A", {}, ba);
  auto &a2 = m.process("A2", {}, ba);
  auto &b = m.process("B", {}, bb);
  auto &v = m.process("V", {}, bb);
  for (kit::Process *proc : {&a, &a2, &b, &v}) proc->state("idle");
  a.start()
      .output(inner, [&a2](xProcessInstance *) { return a2.first()->Self; })
      .output(ping, [&b](xProcessInstance *) { return b.first()->Self; })
      .nextstate("idle");
  a2.start().nextstate("idle");
  a2.input("idle", inner).nextstate("idle");
  b.start()
      .output(ping, [&v](xProcessInstance *) { return v.first()->Self; })
      .output(ping, [&v](xProcessInstance *) { return v.first()->Self; })
      .nextstate("idle");
  b.input("idle", ping).nextstate("idle");
  v.start().nextstate("idle");
  v.input("idle", ping).nextstate("idle");
  m.route("aa", a, a2.node(), {inner});
  m.route("ab", a, b.node(), {ping});
  m.route("bv", b, v.node(), {ping});
  m.start();
  ba->mscTraceLevel = 3;
  b.node()->mscTraceLevel = 2;
  v.node()->mscTraceLevel = 0;
  log.start(1);
  m.run();
  const std::string text = log.stop();
  EXPECT_EQ(text, golden("blocks_void.mpr"));
  expectWellFormed(text);
}

// The interactive log sends the statements of the batch log, one by one,
// escaped, in the same order (the tool link's operations replaced by a
// scripted MSC editor).
TEST_F(MscLog, InteractiveLogSendsTheBatchStatementsEscaped) {
  struct Sent {
    std::int32_t number;
    std::string text;
  };
  static std::vector<Sent> sent;
  sent.clear();
  xToolLink = xToolLinkState{};
  xMscEditor.toolAlive = [](std::int32_t) { return true; };
  xMscEditor.findTool = [](std::int32_t) { return 5; };
  xMscEditor.request = [](std::int32_t, std::int32_t number, const std::string &text, std::string *reply) {
    sent.push_back({number, text});
    *reply = number == 7103 ? "0 3" : number == 4106 ? "0 " + std::to_string(sent.size()) : "0";
    return true;
  };
  auto run = [](bool interactive) {
    Model m;
    auto *tick = m.timer("Tick");
    auto &t = m.process("T");
    t.state("idle");
    t.start().set(tick, xTimeMake(1, 0)).then([](xProcessInstance *) { xHooks.mscAction("say \"it's\" \\ done"); })
        .nextstate("idle");
    t.input("idle", tick).stop();
    m.start();
    LogFile file;
    if (interactive) EXPECT_TRUE(xStartInteractiveMscLog(2));
    else file.start(2);
    m.run();
    if (interactive) {
      xStopMscLog();
      return std::string();
    }
    return file.stop();
  };
  const std::string batch = run(false);
  xResetMscLog();
  run(true);
  xResetMscEditorLink();
  xToolLink = xToolLinkState{};

  // The batch statements without the chart's opening and closing lines,
  // each escaped as the editor receives it.
  std::vector<std::string> expected;
  for (const std::string &statement : mprStatements(batch)) expected.push_back("3 0 \"" + xMscEscape(statement) + "\"");
  std::vector<std::string> inserted;
  for (const Sent &s : sent)
    if (s.number == 4106) inserted.push_back(s.text);
  EXPECT_EQ(inserted, expected);
  EXPECT_GE(inserted.size(), 6u);
  EXPECT_EQ(sent.front().number, 7103);
}

// The checker finds the faults it exists for.
// The parameter text of a logged signal under every limit from 0 to past
// the whole text (63 characters after "("): values are added until the text
// exceeds the limit, which cuts it to limit - 3 characters (fewer dots
// below 4) and closes the quote left open.  The fifth and sixth values
// must not vanish uncut when the fourth ends at or just below the limit.
TEST_F(MscLog, ParameterTextCutAtEveryLimit) {
  Model m;
  xSignalNode *auth = m.signalWith("Auth", {&xTypeCharstring, &xTypeCharstring, &xTypeCharstring, &xTypeCharstring,
                                            &xTypeCharstring, &xTypeCharstring});
  auto &p = m.process("P");
  p.state("idle");
  // The input takes the texts over (as a transition that stores them
  // would) and releases them.
  p.input("idle", auth)
      .then([](xProcessInstance *self) {
        xSignalInstance *s = self->SignalEntry;
        for (xEntityNode *c = s->signal->firstChild; c; c = c->nextSibling)
          xCharstringFree(reinterpret_cast<SDL_Charstring *>(reinterpret_cast<char *>(s) +
                                                             static_cast<xVariableNode *>(c)->offset));
      })
      .nextstate("idle");
  m.start();
  m.run();

  const struct {
    std::int32_t limit;
    const char *list;
  } rows[] = {
      {0, "()"},
      {1, "(.)"},
      {2, "(..)"},
      {3, "(...)"},
      {4, "('...')"},
      {5, "('a...')"},
      {6, "('ab...')"},
      {7, "('abc...')"},
      {8, "('abcd...')"},
      {9, "('abcde...')"},
      {10, "('abcdef...')"},
      {11, "('abcdefg...')"},
      {12, "('abcdefgh...')"},
      {13, "('abcdefghi...')"},
      {14, "('abcdefghij...')"},
      {15, "('abcdefghij'...)"},
      {16, "('abcdefghij',...)"},
      {17, "('abcdefghij', ...)"},
      {18, "('abcdefghij', '...')"},
      {19, "('abcdefghij', 'r...')"},
      {20, "('abcdefghij', 're...')"},
      {21, "('abcdefghij', 'rea...')"},
      {22, "('abcdefghij', 'real...')"},
      {23, "('abcdefghij', 'realm...')"},
      {24, "('abcdefghij', 'realm'...)"},
      {25, "('abcdefghij', 'realm',...)"},
      {26, "('abcdefghij', 'realm', ...)"},
      {27, "('abcdefghij', 'realm', '...')"},
      {28, "('abcdefghij', 'realm', 'p...')"},
      {29, "('abcdefghij', 'realm', 'pw...')"},
      {30, "('abcdefghij', 'realm', 'pw'...)"},
      {31, "('abcdefghij', 'realm', 'pw',...)"},
      {32, "('abcdefghij', 'realm', 'pw', ...)"},
      {33, "('abcdefghij', 'realm', 'pw', '...')"},
      {34, "('abcdefghij', 'realm', 'pw', 'R...')"},
      {35, "('abcdefghij', 'realm', 'pw', 'RE...')"},
      {36, "('abcdefghij', 'realm', 'pw', 'REG...')"},
      {37, "('abcdefghij', 'realm', 'pw', 'REGI...')"},
      {38, "('abcdefghij', 'realm', 'pw', 'REGIS...')"},
      {39, "('abcdefghij', 'realm', 'pw', 'REGIST...')"},
      {40, "('abcdefghij', 'realm', 'pw', 'REGISTE...')"},
      {41, "('abcdefghij', 'realm', 'pw', 'REGISTER...')"},
      {42, "('abcdefghij', 'realm', 'pw', 'REGISTER'...)"},
      {43, "('abcdefghij', 'realm', 'pw', 'REGISTER',...)"},
      {44, "('abcdefghij', 'realm', 'pw', 'REGISTER', ...)"},
      {45, "('abcdefghij', 'realm', 'pw', 'REGISTER', '...')"},
      {46, "('abcdefghij', 'realm', 'pw', 'REGISTER', 'e...')"},
      {47, "('abcdefghij', 'realm', 'pw', 'REGISTER', 'ex...')"},
      {48, "('abcdefghij', 'realm', 'pw', 'REGISTER', 'exa...')"},
      {49, "('abcdefghij', 'realm', 'pw', 'REGISTER', 'exam...')"},
      {50, "('abcdefghij', 'realm', 'pw', 'REGISTER', 'examp...')"},
      {51, "('abcdefghij', 'realm', 'pw', 'REGISTER', 'exampl...')"},
      {52, "('abcdefghij', 'realm', 'pw', 'REGISTER', 'example...')"},
      {53, "('abcdefghij', 'realm', 'pw', 'REGISTER', 'example....')"},
      {54, "('abcdefghij', 'realm', 'pw', 'REGISTER', 'example.c...')"},
      {55, "('abcdefghij', 'realm', 'pw', 'REGISTER', 'example.co...')"},
      {56, "('abcdefghij', 'realm', 'pw', 'REGISTER', 'example.com...')"},
      {57, "('abcdefghij', 'realm', 'pw', 'REGISTER', 'example.com'...)"},
      {58, "('abcdefghij', 'realm', 'pw', 'REGISTER', 'example.com',...)"},
      {59, "('abcdefghij', 'realm', 'pw', 'REGISTER', 'example.com', ...)"},
      {60, "('abcdefghij', 'realm', 'pw', 'REGISTER', 'example.com', '...')"},
      {61, "('abcdefghij', 'realm', 'pw', 'REGISTER', 'example.com', 'n...')"},
      {62, "('abcdefghij', 'realm', 'pw', 'REGISTER', 'example.com', 'no...')"},
      {63, "('abcdefghij', 'realm', 'pw', 'REGISTER', 'example.com', 'nonce')"},
      {64, "('abcdefghij', 'realm', 'pw', 'REGISTER', 'example.com', 'nonce')"},
      {65, "('abcdefghij', 'realm', 'pw', 'REGISTER', 'example.com', 'nonce')"},
  };
  const char *const texts[] = {"abcdefghij", "realm", "pw", "REGISTER", "example.com", "nonce"};
  for (const auto &row : rows) {
    const std::string limit = std::to_string(row.limit);
    xPlatformSetEnv("QDRMSCMAXPARAMLENGTH", limit.c_str());
    xResetMscLog();  // the limit is read again at its next use
    log.start(0, ("limit" + limit + ".mpr").c_str());
    xSignalInstance *signal = xAllocSignal(auth, p.first()->Self, xEnvPId);
    std::int32_t i = 0;
    for (xEntityNode *c = auth->firstChild; c; c = c->nextSibling, ++i)
      *reinterpret_cast<SDL_Charstring *>(reinterpret_cast<char *>(signal) + static_cast<xVariableNode *>(c)->offset) =
          xCharstringFromChars(texts[i], static_cast<std::int32_t>(std::strlen(texts[i])));
    ++xMonKernel.sentByMonitor;
    xOutput(signal, nullptr);
    --xMonKernel.sentByMonitor;
    m.run();
    const std::string text = log.stop();
    const std::string out = "env_0 : out Auth,";
    const std::size_t at = text.find(out);
    ASSERT_NE(at, std::string::npos) << row.limit << "\n" << text;
    const std::size_t from = text.find(' ', at + out.size()) + 1;
    const std::size_t to = text.find(" to P_", from);
    ASSERT_NE(to, std::string::npos) << row.limit << "\n" << text;
    EXPECT_EQ(text.substr(from, to - from), row.list) << "QDRMSCMAXPARAMLENGTH=" << row.limit;
  }
  unsetenv("QDRMSCMAXPARAMLENGTH");
}

TEST(MprCheck, FindsMalformedText) {
  struct Case {
    const char *text;
    const char *fault;
  } cases[] = {
      {"msc m;\na : stop;\nendmsc;\n", "used before its head"},
      {"msc m;\na : instancehead;\na : stop;\na : stop;\nendmsc;\n", "used after its stop"},
      {"msc m;\na : instancehead;\na : in S,1 from a;\nendmsc;\n", "not sent"},
      {"msc m;\na : instancehead;\na : out S,1 ('x) to a;\nendmsc;\n", "line 3"},
      {"msc m;\na : instancehead;\na : timeout T,2;\nendmsc;\n", "not set"},
      {"msc m;\na : instancehead;\na : jump;\nendmsc;\n", "line 3"},
      {"msc m;\na : instancehead;\n", "no endmsc"},
  };
  for (const Case &c : cases) {
    const std::vector<std::string> faults = mprCheck(c.text);
    ASSERT_FALSE(faults.empty()) << c.text;
    EXPECT_NE(faults.front().find(c.fault), std::string::npos) << faults.front();
  }
  EXPECT_TRUE(mprCheck("msc m;\ntext 'a;b';\na : instancehead;\na : out S,1 ('x;y') to a; /* ; */\n"
                       "a : in S,1('x;y') from a;\nendmsc;\n")
                  .empty());
}

// The golden files of the monitor transcripts are well-formed.
TEST(MprCheck, GoldenLogsOfTheMonitorAreWellFormed) {
  int files = 0;
  for (const auto &entry : fs::directory_iterator(MSC_TRANSCRIPT_DIR)) {
    if (entry.path().extension() != ".mpr") continue;
    ++files;
    const std::vector<std::string> faults = mprCheck(readFile(entry.path()));
    EXPECT_TRUE(faults.empty()) << entry.path() << ": " << faults.front();
  }
  EXPECT_GE(files, 2);
}

}  // namespace
