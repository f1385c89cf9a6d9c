// Save-State and Restore-State on a synthetic system, in one process: at
// every moment of a scripted run (between transitions and inside them) the
// state is saved, the run is continued at trace level 6, the saved state is
// restored, saved again (the two texts must be identical) and the same
// continuation is run again (the two traces must be identical).  The
// system has an exported variable, a remote procedure call that waits for
// its reply and a process made of two services.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "kernel/alloc.h"
#include "kernel/hooks.h"
#include "kernel/schedule.h"
#include "kernel/system.h"
#include "kit/kit.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/console.h"
#include "monitor/scope.h"
#include "monitor/statefile.h"
#include "predefined/charstring.h"
#include "predefined/predefined.h"
#include "predefined/values.h"
#include "console.h"
#include "start_monitor.h"
#include "../predefined/reader_sorts.h"

namespace {

std::int32_t gStopsWanted = 0;

// The stop check of these tests: stops before the next symbol when asked.
std::int32_t stopWhenAsked(std::int32_t) {
  if (gStopsWanted <= 0) return 0;
  --gStopsWanted;
  return 1;
}

class StateFixture : public ::testing::Test {
 protected:
  kit::Model m;
  Console console;
  std::deque<xVariableNode> params;
  std::filesystem::path dir;

  // A parameter of the signal or timer: an Integer after the header.
  void integerParameter(xSignalNode *signal) {
    const std::int32_t header = signal->kind == xEntityKind::Timer ? static_cast<std::int32_t>(sizeof(xTimerInstance))
                                                                   : static_cast<std::int32_t>(sizeof(xSignalInstance));
    params.push_back(xVariableNode{{xEntityKind::SignalParameter, nullptr, nullptr, signal, " "},
                                   &xSortInteger, &xTypeInteger, header, 0, 0});
    xRegisterNode(&params.back());
  }
  static std::int32_t param(xProcessInstance *p) {
    return kit::param<std::int32_t>(p->SignalEntry);
  }

  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("sdlsim-state-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);

    xSignalNode *ping = m.signal("Ping", 4);
    xSignalNode *note = m.signal("Note");
    // P counts what it is sent; while busy it saves pings; a count above
    // 100 is taken back to 0 by a continuous signal; tick doubles the count.
    // P exports count; its tick transition copies count to the exported
    // copy, which therefore lags behind.
    auto &p = m.process("P", {.maxInstances = 2, .variableBytes = 24});
    p.exports(m.remoteVariable("count", 4), 16);
    xSignalNode *tick = m.timer("tick", 4);
    tick->parent = p.node();
    p.variable("count", &xSortInteger, &xTypeInteger, 0).variable("seen", &xSortInteger, &xTypeInteger, 4);
    // A reference into the instance's own data: saved relative to it.
    p.variable("here", nullptr, &rs::kIntRef, 8);
    p.state("idle").state("busy");
    p.start()
        .then([](xProcessInstance *self) {
          kit::var<std::int32_t>(self, 0) = 1;
          kit::var<std::int32_t *>(self, 8) = &kit::var<std::int32_t>(self, 4);
        })
        .nextstate("idle");
    p.input("idle", ping)
        .then([](xProcessInstance *self) { kit::var<std::int32_t>(self, 0) += param(self); })
        .then([](xProcessInstance *self) { ++kit::var<std::int32_t>(self, 4); })
        .nextstate("busy");
    p.save("busy", ping);
    p.input("busy", tick)
        .then([](xProcessInstance *self) { kit::var<std::int32_t>(self, 0) *= 2; })
        .then([](xProcessInstance *self) { kit::var<std::int32_t>(self, 4) += param(self); })
        .then([](xProcessInstance *self) { kit::var<std::int32_t>(self, 16) = kit::var<std::int32_t>(self, 0); },
              xsExport)
        .nextstate("idle");
    p.input("busy", note).nextstate("idle");
    p.continuous("idle", 1, [](xProcessInstance *self) { return kit::var<std::int32_t>(self, 0) > 100; })
        .then([](xProcessInstance *self) { kit::var<std::int32_t>(self, 0) = 0; })
        .nextstate("idle");
    // Q stops at its first ping; two of them are there from the start.
    auto &q = m.process("Q", {.initialInstances = 2});
    q.state("wait");
    q.start().nextstate("wait");
    q.input("wait", ping).then([](xProcessInstance *) {}).then([](xProcessInstance *) {}).stop();
    q.input("wait", note).nextstate("wait");
    // C calls get at S for every Go and counts the answers once the reply
    // is in.
    xSignalNode *go = m.signal("Go");
    xSignalNode *call = m.signal("pCALL_get");
    xSignalNode *reply = m.signal("pREPLY_get");
    auto &server = m.process("S");
    server.state("serve");
    server.start().nextstate("serve");
    server.input("serve", call).output(reply, kit::toSender).nextstate("serve");
    auto &client = m.process("C");
    client.variable("answers", &xSortInteger, &xTypeInteger, 0);
    client.state("ready");
    client.accepts({reply});
    client.start().nextstate("ready");
    client.input("ready", go)
        .call(call, [&server](xProcessInstance *) { return server.first()->Self; }, reply)
        .then([](xProcessInstance *self) { ++kit::var<std::int32_t>(self, 0); })
        .nextstate("ready");
    m.route("cs", client, server.node(), {call});
    m.route("sc", server, client.node(), {reply});
    // V is made of services: A adds up pings, B counts notes and stops at
    // its second one.
    auto &v = m.process("V");
    v.accepts({ping, note});
    v.start().startServices();
    auto &a = v.serviceUnit("A");
    a.variable("sum", &xSortInteger, &xTypeInteger, 0);
    a.state("on");
    a.start().nextstate("on");
    a.input("on", ping).then([](xProcessInstance *self) { kit::var<std::int32_t>(self->ActiveSrv, 0) += param(self); })
        .nextstate("on");
    auto &b = v.serviceUnit("B");
    b.variable("notes", &xSortInteger, &xTypeInteger, 0);
    b.state("off").state("once");
    b.start().nextstate("off");
    b.input("off", note).then([](xProcessInstance *self) { ++kit::var<std::int32_t>(self->ActiveSrv, 0); })
        .nextstate("once");
    b.input("once", note).stop();
    m.start();
    integerParameter(ping);
    integerParameter(tick);
    startMonitor();
    xHooks.checkStop = stopWhenAsked;
    gStopsWanted = 0;
    console.printed();
  }

  void TearDown() override {
    gStopsWanted = 0;
    xRestoreInProgress = 0;
    std::filesystem::remove_all(dir);
  }

  std::string command(const std::string &line) {
    xSetPendingCommand((line + "\n").c_str());
    char word[xTokenSize];
    while (!xAtEndOfLine() || xCommandPending()) {
      const std::int32_t kind = xGetToken(word);
      if (kind == xxEoln) break;
      EXPECT_EQ(kind, xxId) << line;
      if (kind != xxId || !xDispatchCommand(word)) break;
      xSkipToNextCommand();
    }
    xClearLine();
    return printed();
  }
  // What was printed since the last call; everything printed is also kept
  // in `transcript`.
  std::string printed() {
    std::string text = console.printed();
    transcript += text;
    return text;
  }
  std::string transcript;

  // One line of a script: a monitor command, or "#step" (one main-loop
  // step), "#symbol" (one main-loop step that stops before the next
  // symbol of a transition) or "#run" (steps until nothing is left).
  void act(const std::string &line) {
    if (line == "#step") {
      xMainLoopStep();
    } else if (line == "#symbol") {
      gStopsWanted = 1;
      xMainLoopStep();
      gStopsWanted = 0;
    } else if (line == "#run") {
      m.run();
    } else {
      command(line);
    }
  }

  // The continuation: trace 6, the rest of the script, then to the end.
  std::string continueFrom(const std::vector<std::string> &script, std::size_t from) {
    printed();
    const std::size_t start = transcript.size();
    command("Set-Trace 6");
    for (std::size_t i = from; i < script.size(); ++i) act(script[i]);
    m.run();
    printed();
    return transcript.substr(start);
  }

  // Restores the text as Restore-State does from a file: the file's lines
  // run as commands until its xSet RestoreDone.
  std::string restore(const std::string &text, const std::string &name) {
    const std::filesystem::path file = dir / (name + ".sta");
    if (std::FILE *f = std::fopen(file.c_str(), "w")) {
      std::fputs(text.c_str(), f);
      std::fclose(f);
    }
    std::string said = command("Restore-State " + file.string());
    char word[xTokenSize];
    while (xRestoreInProgress && xIncludeDepth() > 0) {
      const std::int32_t kind = xGetToken(word);
      if (kind == xxEoln) continue;
      if (kind != xxId || !xDispatchCommand(word)) xSkipLine();
      else xSkipToNextCommand();
    }
    xCloseAllIncludes();
    xClearLine();
    return said + printed();
  }
};

const std::vector<std::string> kScript = {
    "Output-Internal Ping (5) P:1 null",
    "Output-Internal Ping (6) Q:1 null",
    "Set-Scope P:1; Set-Timer tick (7) 5",
    "#symbol",
    "#symbol",
    "#step",
    "Output-Internal Ping (200) P:1 null",
    "Output-Internal Ping (1) P:1 null",
    "Output-Internal Note P:1 null",
    "#step",
    "#symbol",
    "Create P null",
    "Create P null yes",
    "#step",
    "Output-Internal Ping (3) P:3 null",
    "#step",
    "#step",
    "#symbol",
    "#step",
    "Output-Internal Ping (9) Q:2 null",
    "Set-Scope P:2; Set-Timer tick (8) 9",
    "#step",
    "#symbol",
    "#symbol",
    "#step",
    "#run",
    "Output-Internal Note P:1 null",
    "Output-Internal Ping (150) P:1 null",
    "#step",
    "Output-Internal Note P:1 null",
    "#step",
    "#symbol",
    "#step",
    "#step",
    "#step",
    "Output-Internal Go C:1 null",
    "#step",
    "#symbol",
    "#step",
    "Output-Internal Go C:1 null",
    "Output-Internal Ping (4) V:1 null",
    "Output-Internal Note V:1 null",
    "#step",
    "#symbol",
    "#step",
    "#step",
    "Output-Internal Note V:1 null",
    "Output-Internal Ping (2) V:1 null",
    "#symbol",
    "#step",
    "#step",
    "#step",
    "#run",
};

class StateRoundTrip : public StateFixture, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(StateRoundTrip, SavedRestoredSavedAgainAndContinuedAlike) {
  const std::size_t moment = GetParam();
  for (std::size_t i = 0; i < moment; ++i) act(kScript[i]);
  const std::string saved = xStateText();
  ASSERT_EQ(saved.rfind("! System ", 0), 0u) << saved;
  const std::string original = continueFrom(kScript, moment);
  if (moment + 1 < kScript.size()) {
    EXPECT_NE(original.find("*** TRANSITION START"), std::string::npos) << original;
  }

  const std::string said = restore(saved, "a");
  EXPECT_EQ(said, "") << "a restore runs silently";
  EXPECT_EQ(xRestoreInProgress, 0);
  const std::string again = xStateText();
  EXPECT_EQ(again, saved) << "at moment " << moment;
  const std::string restored = continueFrom(kScript, moment);
  EXPECT_EQ(restored, original) << "at moment " << moment << "\nstate:\n" << saved;
}

// The moments of the script include what the round trip is there to
// carry: an exported copy that differs from its variable, a call waiting
// for its reply, the reply waiting in the port, and a process made of
// services with one of them stopped.
TEST_F(StateFixture, TheScriptReachesExportedCopiesWaitingCallsAndServices) {
  bool copyBehind = false, waiting = false, replyInPort = false, services = false, serviceStopped = false;
  for (std::size_t i = 0; i <= kScript.size(); ++i) {
    const std::string saved = xStateText();
    const std::size_t count = saved.find("Assign-Value count ");
    const std::size_t copy = saved.find("xSet ExportedValue count ");
    if (count != std::string::npos && copy != std::string::npos)
      copyBehind = copyBehind || std::atoi(saved.c_str() + count + 19) != std::atoi(saved.c_str() + copy + 25);
    waiting = waiting || saved.find("xSet pREPLY_Waited_For pREPLY_get\n") != std::string::npos;
    replyInPort = replyInPort || saved.find("Output-Internal pREPLY_get C:1 S:1\n") != std::string::npos;
    services = services || saved.find("\nSet-Scope V:1 B\n") != std::string::npos;
    serviceStopped = serviceStopped || saved.find("xSet Stop V:1 B\n") != std::string::npos;
    if (i < kScript.size()) act(kScript[i]);
  }
  EXPECT_TRUE(copyBehind);
  EXPECT_TRUE(waiting);
  EXPECT_TRUE(replyInPort);
  EXPECT_TRUE(services);
  EXPECT_TRUE(serviceStopped);
}

// The exported copy comes back from the file, apart from its variable.
TEST_F(StateFixture, ExportedCopyIsSavedAndRebuilt) {
  act("Output-Internal Ping (5) P:1 null");
  act("Set-Scope P:1; Set-Timer tick (7) 5");
  act("#run");
  printed();
  xProcessInstance *p1 = nullptr;
  for (xEntityNode *n = m.system()->firstChild; n; n = n->nextSibling)
    if (n->kind == xEntityKind::Process && std::string(n->name) == "P")
      p1 = xInstanceWithNumber(static_cast<xProcessNode *>(n), 1);
  ASSERT_NE(p1, nullptr);
  // count: 1 + 5, doubled by tick and exported (12), then 4 more.
  kit::var<std::int32_t>(p1, 0) += 4;
  const std::string saved = xStateText();
  EXPECT_NE(saved.find("Assign-Value count 16\nxSet ExportedValue count 12\n"), std::string::npos) << saved;
  EXPECT_EQ(restore(saved, "exported"), "");
  xProcessNode *process = p1->process;
  xProcessInstance *restored = xInstanceWithNumber(process, 1);
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(kit::var<std::int32_t>(restored, 0), 16);
  EXPECT_EQ(kit::var<std::int32_t>(restored, 16), 12);
  EXPECT_EQ(xStateText(), saved);
  // A variable that is not exported, or no variable: nothing is assigned.
  std::string wrong = saved;
  const std::size_t at = wrong.find("xSet ExportedValue count 12\n");
  wrong.replace(at, std::strlen("xSet ExportedValue count 12\n"),
                "xSet ExportedValue seen 99\nxSet ExportedValue nothing 99\nxSet ExportedValue count 12\n");
  EXPECT_EQ(restore(wrong, "wrong"), "");
  restored = xInstanceWithNumber(process, 1);
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(xStateText(), saved);
}

TEST_F(StateFixture, ReferenceIntoTheInstanceIsSavedRelativeToItAndRebuilt) {
  act("#run");
  printed();
  const std::string saved = xStateText();
  char expected[64];
  std::snprintf(expected, sizeof expected, "Assign-Value here Ref Process P:1 %zx\n", sizeof(xProcessInstance) + 4);
  EXPECT_NE(saved.find(expected), std::string::npos) << saved;
  EXPECT_EQ(restore(saved, "ref"), "");
  xProcessNode *process = nullptr;
  for (xEntityNode *n = m.system()->firstChild; n; n = n->nextSibling)
    if (n->kind == xEntityKind::Process && std::string(n->name) == "P") process = static_cast<xProcessNode *>(n);
  ASSERT_NE(process, nullptr);
  xProcessInstance *restored = xInstanceWithNumber(process, 1);
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(kit::var<std::int32_t *>(restored, 8), &kit::var<std::int32_t>(restored, 4));
  EXPECT_EQ(xStateText(), saved);
}

TEST_F(StateFixture, MisplacedLinesOfAStateFileAreRefused) {
  // A reference or an address outside its record, a static father of the
  // wrong procedure, a number that is no number: refused, nothing built.
  act("#run");
  printed();
  const std::string saved = xStateText();
  std::string broken = saved;
  const std::string line = "Assign-Value here Ref Process P:1 ";
  const std::size_t at = broken.find(line);
  ASSERT_NE(at, std::string::npos);
  broken.replace(at + line.size(), broken.find('\n', at) - at - line.size(), "fffff");
  EXPECT_EQ(restore(broken, "bad"), "");
  EXPECT_EQ(xRestoreInProgress, 0);
  EXPECT_EQ(xStateText().find("Assign-Value here Ref Process P:1 fffff"), std::string::npos);
  EXPECT_NE(xStateText().find("Assign-Value here Null\n"), std::string::npos) << xStateText();
}

// Values longer than a state file's line, of every string-like sort, in
// the variables of an instance and in the parameters of a signal waiting
// in its port: Save-State writes lines the reader takes whole (long texts
// in pieces joined by "//"), and the restore rebuilds every value, so that
// saving again gives the same text, byte for byte.  Before, such a value
// made a line too long to restore.
class LongValues : public ::testing::Test {
 protected:
  kit::Model m;
  Console console;
  std::filesystem::path dir;
  xSignalNode *carrier = nullptr;
  kit::Process *process = nullptr;

  // The string-like sorts and a long value of each (about 20,000
  // characters as the writer writes them).
  struct Sort {
    const xTypeDescriptor *type;
    std::string value;  // the text, or the bytes (bits as 0 and 1)
  };
  static std::vector<Sort> sorts() {
    std::string text, ia5, numeric, printable, visible, octets, bits;
    for (int i = 0; i < 12000; ++i) text += static_cast<char>('a' + i % 26);
    text.replace(100, 2, "''");   // doubled quotes
    text[5000] = '\n';            // characters written by name
    text[5001] = '\t';
    for (int i = 0; i < 4000; ++i) ia5 += static_cast<char>(i % 5 == 0 ? 1 + i % 31 : 'A' + i % 26);
    for (int i = 0; i < 15000; ++i) numeric += static_cast<char>('0' + i % 10);
    for (int i = 0; i < 11000; ++i) printable += static_cast<char>(i % 7 == 0 ? ' ' : 'A' + i % 26);
    for (int i = 0; i < 10500; ++i) visible += static_cast<char>('!' + i % 94);
    for (int i = 0; i < 9000; ++i) octets += static_cast<char>(i * 37 % 256);
    for (int i = 0; i < 21000; ++i) bits += static_cast<char>(i % 3 == 0);
    return {{&xTypeCharstring, text},        {&xTypeIA5String, ia5},     {&xTypeNumericString, numeric},
            {&xTypePrintableString, printable}, {&xTypeVisibleString, visible}, {&xTypeOctetString, octets},
            {&xTypeBitString, bits}};
  }
  static bool isText(const xTypeDescriptor *t) { return t != &xTypeOctetString && t != &xTypeBitString; }
  // Stores the value (the old one released).
  static void store(void *at, const Sort &sort) {
    xValueFree(at, sort.type);
    if (isText(sort.type)) {
      SDL_Charstring s = xCharstringFromChars(sort.value.data(), static_cast<std::int32_t>(sort.value.size()));
      s[0] = 'V';
      std::memcpy(at, &s, sizeof s);
      return;
    }
    SDL_Bit_String s{static_cast<std::int32_t>(sort.value.size()), 1,
                     static_cast<unsigned char *>(xAlloc(sort.value.size()))};
    std::memcpy(s.bits, sort.value.data(), sort.value.size());
    std::memcpy(at, &s, sizeof s);
  }
  static std::string valueAt(const void *at, const xTypeDescriptor *type) {
    if (isText(type)) {
      const char *s = *static_cast<const char *const *>(at);
      return s && s[0] ? std::string(s + 1) : std::string();
    }
    const auto *b = static_cast<const SDL_Bit_String *>(at);
    return b->bits ? std::string(reinterpret_cast<const char *>(b->bits), static_cast<std::size_t>(b->length))
                   : std::string();
  }

  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("sdlsim-long-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<const xTypeDescriptor *> types;
    for (const Sort &sort : sorts()) types.push_back(sort.type);
    carrier = m.signalWith("Texts", types);
    auto &p = m.process("L", {.variableBytes = 16 * static_cast<std::int32_t>(types.size())});
    process = &p;
    for (std::size_t i = 0; i < types.size(); ++i)
      p.variable("v" + std::to_string(i), nullptr, types[i], 16 * static_cast<std::int32_t>(i));
    p.state("idle");
    p.accepts({carrier});
    p.start().nextstate("idle");
    m.start();
    m.run();  // the start transition, before the monitor: L waits in idle
    startMonitor();
    console.printed();
  }
  void TearDown() override {
    xRestoreInProgress = 0;
    std::filesystem::remove_all(dir);
  }

  std::string restore(const std::string &text) {
    const std::filesystem::path file = dir / "long.sta";
    if (std::FILE *f = std::fopen(file.c_str(), "w")) {
      std::fputs(text.c_str(), f);
      std::fclose(f);
    }
    xSetPendingCommand(("Restore-State " + file.string() + "\n").c_str());
    char word[xTokenSize];
    if (xGetToken(word) == xxId) xDispatchCommand(word);
    while (xRestoreInProgress && xIncludeDepth() > 0) {
      const std::int32_t kind = xGetToken(word);
      if (kind == xxEoln) continue;
      if (kind != xxId || !xDispatchCommand(word)) xSkipLine();
      else xSkipToNextCommand();
    }
    xCloseAllIncludes();
    xClearLine();
    return console.printed();
  }
  std::vector<const xVariableNode *> parameters() const {
    std::vector<const xVariableNode *> out;
    for (const xEntityNode *c = carrier->firstChild; c; c = c->nextSibling)
      if (c->kind == xEntityKind::SignalParameter) out.push_back(static_cast<const xVariableNode *>(c));
    return out;
  }
};

TEST_F(LongValues, OfEveryStringSortSurviveSaveAndRestoreByteForByte) {
  const std::vector<Sort> all = sorts();
  xProcessInstance *p = process->first();
  ASSERT_NE(p, nullptr);
  auto *base = reinterpret_cast<unsigned char *>(p) + sizeof(xProcessInstance);
  for (std::size_t i = 0; i < all.size(); ++i) store(base + 16 * i, all[i]);
  xSignalInstance *signal = xAllocSignal(carrier, p->Self, p->Self);
  const std::vector<const xVariableNode *> params = parameters();
  ASSERT_EQ(params.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) store(reinterpret_cast<char *>(signal) + params[i]->offset, all[i]);
  xPortAppend(&p->InputPort, signal);

  const std::string saved = xStateText();
  std::size_t longest = 0, pieces = 0;
  for (std::size_t at = 0; at < saved.size();) {
    const std::size_t end = saved.find('\n', at);
    longest = std::max(longest, (end == std::string::npos ? saved.size() : end) - at);
    at = end == std::string::npos ? saved.size() : end + 1;
  }
  for (std::size_t at = saved.find(" //\n"); at != std::string::npos; at = saved.find(" //\n", at + 1)) ++pieces;
  EXPECT_LT(longest, 9999u) << "a line the reader cannot take whole";
  EXPECT_GT(pieces, 2 * all.size()) << "the long values are written in pieces";

  // The kit's processes and signals leave their values to the test: they
  // go with the instance that the restore stops.
  for (std::size_t i = 0; i < all.size(); ++i) {
    xValueFree(base + 16 * i, all[i].type);
    xValueFree(reinterpret_cast<char *>(signal) + params[i]->offset, all[i].type);
  }
  EXPECT_EQ(restore(saved), "") << "a restore runs silently";
  EXPECT_EQ(xRestoreInProgress, 0);
  const std::string again = xStateText();
  EXPECT_TRUE(again == saved) << "saved again differently (" << again.size() << " and " << saved.size()
                              << " bytes)";
  p = process->first();
  ASSERT_NE(p, nullptr);
  base = reinterpret_cast<unsigned char *>(p) + sizeof(xProcessInstance);
  ASSERT_FALSE(xPortEmpty(&p->InputPort)) << "the signal was lost";
  const xSignalInstance *back = p->InputPort.next;
  ASSERT_EQ(back->signal, carrier);
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_TRUE(valueAt(base + 16 * i, all[i].type) == all[i].value) << "variable v" << i;
    EXPECT_TRUE(valueAt(reinterpret_cast<const char *>(back) + params[i]->offset, all[i].type) == all[i].value)
        << "parameter " << i + 1;
  }
  for (std::size_t i = 0; i < all.size(); ++i) xValueFree(base + 16 * i, all[i].type);
}

INSTANTIATE_TEST_SUITE_P(EveryMoment, StateRoundTrip, ::testing::Range<std::size_t>(0, kScript.size() + 1));

}  // namespace
