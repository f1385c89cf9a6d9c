// Fuzz target of the whole monitor: the input is a command script (seeded
// with the command inputs of the monitor transcripts) fed to the running
// digest_request system, through the lexer, the command lookup, the prompts,
// the change commands and the stepping of the simulation.
//
// Every input starts from the same state: after each input the logs are
// closed, the state saved at start is restored (and must come back exactly:
// a state that no restore rebuilds is a finding of that input), the monitor
// settings get their start values and the files the input wrote are
// removed.  The leak checker runs after every few inputs.
//
// The script runs as an include file; whatever is read beyond its end comes
// from standard input, which holds nothing but lines of the command zzEnd.
// That command, added to the table here, ends the input: it leaves the
// command loop and stops every run and step count.  A run is further bounded by the number of main-loop steps
// (each a transition or an entry into the monitor), so Go-Forever,
// Proceed-Until and large step counts end too.
//
// Exit and Quit would end the program, and Cd would let a script write
// outside the working directory of the target: the three are taken out of
// the command table, and every '/' of an input becomes '_', so every file a
// script names lies in that directory.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/wiring.h"
#include "kernel/hooks.h"
#include "kernel/procedure.h"
#include "kernel/system.h"
#include "model/digest_request.h"
#include "monitor/breakpoints.h"
#include "monitor/coverage.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/console.h"
#include "monitor/statefile.h"
#include "msc/msc_log.h"
#include "platform/platform.h"
#include "predefined/writer.h"
#include "tests/fuzz/finish_restore.h"
#include "tests/monitor/start_monitor.h"

#include <sanitizer/lsan_interface.h>

namespace {

constexpr int kMaxSteps = 2000;
constexpr const char *kEndCommand = "zzEnd";

std::string gDir;
std::string gStdin;
std::string gScript;
std::string gInitial;  // the state saved at start
constexpr int kCheckEvery = 4;
std::string gRecent[kCheckEvery];  // the inputs since the last leak check
int gRecentCount = 0;
bool gEnded = false;
xEntityNode *gRemoved[3];  // kept reachable until the end
std::size_t gRemovedCount = 0;

void endInput(const char *, xCommandNode *) {
  gEnded = true;
  xMonState.goForever = 0;
  xMonState.proceedMode = xProceedNone;
  xMonState.stepSymbolCount = xMonState.stepStatementCount = 0;
  xMonState.nextSymbolCount = xMonState.nextStatementCount = 0;
  xMonState.finishPending = 0;
  xMonState.stopRequested = 1;
  xLeaveCommandLoop();
}
const xCommandEntry kEndEntry{kEndCommand, xCmd::Help, xcfAlways, {}};

void removeCommand(const char *name) {
  for (xEntityNode **c = &CommandTable.firstChild; *c; c = &(*c)->nextSibling)
    if (std::strcmp((*c)->name, name) == 0) {
      gRemoved[gRemovedCount++] = *c;
      *c = (*c)->nextSibling;
      return;
    }
  std::abort();  // the table has changed: the filter must follow it
}

std::string cEscaped(const std::string &text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 32 || c > 126) {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Runs Restore-State on the text until its restore ends (as the restore
// target does).
void restore(const std::string &text) {
  const std::string file = gDir + "/start.sta";
  if (std::FILE *f = std::fopen(file.c_str(), "w")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  runCommand(("Restore-State " + file + "\n").c_str());
  finishRestore();
  std::remove(file.c_str());
}

// An instance left inside a transition or a procedure (which Restore-State
// refuses to stop) is taken back, as a restart of the simulation would.
void releaseBusyInstances() {
  for (xProcessNode *process : {&xEnvProcessNode, &yProcess_digest_request})
    for (xProcessInstance *p = process->activeList; p; p = p->nextInProcess) {
      while (p->activeProcedure) xReturnProcedure(p);
      p->InTransition = 0;
    }
}

// The files a script wrote go, so that no input sees another's.
void removeWrittenFiles() {
  DIR *dir = opendir(gDir.c_str());
  if (!dir) std::abort();
  std::vector<std::string> names;
  while (const dirent *e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != ".." && gDir + "/" + name != gStdin) names.push_back(gDir + "/" + name);
  }
  closedir(dir);
  for (const std::string &name : names) std::remove(name.c_str());
}


void setUp() {
  // A directory of its own, under TMPDIR when it is set (the fuzz runs of
  // the test script give each target one, removed after the run).
  const char *temp = std::getenv("TMPDIR");
  std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/monitor-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  gDir = pattern;
  if (chdir(gDir.c_str()) != 0) std::abort();
  // No message router is found, and the coverage viewer's file stays here.
  setenv("VEDEVEVARE_DIR", gDir.c_str(), 1);
  setenv("TEMP", gDir.c_str(), 1);
  for (const char *name : {"POSTPID", "POSTPORT", "QDRDIR", "QDREXTSYNFILE", "QDRSCTHELP", "XDG_RUNTIME_DIR"})
    unsetenv(name);
  gScript = gDir + "/script.com";
  gStdin = gDir + "/stdin.txt";
  if (std::FILE *f = std::fopen(gStdin.c_str(), "w")) {
    for (int i = 0; i < 20000; ++i) std::fprintf(f, "%s\n", kEndCommand);
    std::fclose(f);
  }
  if (!std::freopen(gStdin.c_str(), "r", stdin)) std::abort();
  // The monitor's output is thrown away, unless it is asked for to follow
  // what an input (a crash found) does.
  if (!std::getenv("MONITOR_FUZZ_OUTPUT") && !std::freopen("/dev/null", "w", stdout)) std::abort();
  // As the program starts, without a message router.
  xResetHooks();
  xWireSimulator();
  xHooks.registerModel = xRegisterDigestRequest;
  char program[] = "sdlsim", noRouter[] = "-noqdr";
  char *arguments[] = {program, noRouter, nullptr};
  xStart(2, arguments);
  startMonitor();
  for (const char *name : {"Exit", "Quit", "Cd"}) removeCommand(name);
  xAddCommand(kEndEntry, endInput);
  gInitial = xStateText();
}

// Back to the state after set-up.
void reset() {
  xCloseAllIncludes();
  xClearLine();
  xStopMscLogAtExit();
  xCloseLogs();
  releaseBusyInstances();
  restore(gInitial);
  xClearBreakpoints();
  xClearCoverage();
  xWriter = xWriterSettings{};  // the notations (the monitor's start installs its encoders again)
  startMonitor();
  if (xStateText() != gInitial) {
    std::fprintf(stderr, "the state saved at start could not be restored; it is now:\n%s\ninstead of:\n%s\n",
                 xStateText().c_str(), gInitial.c_str());
    std::abort();
  }
  removeWrittenFiles();
  lseek(0, 0, SEEK_SET);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  for (char &c : text)
    if (c == '/') c = '_';
  if (std::FILE *f = std::fopen(gScript.c_str(), "w")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  xPlatformFile *script = xPlatformFileOpen(gScript.c_str(), xFileMode::Read);
  if (!script) std::abort();
  xPushInclude(script);
  gEnded = false;
  xMonState.stopRequested = 1;
  for (int steps = 0; steps < kMaxSteps && !gEnded; ++steps) xMainLoopStep();
  // The input is followed by the reset, so that a state no restore can
  // rebuild, and a leak, are found with the input that caused them.
  reset();
  // The kernel keeps some records for the whole run (the identities of
  // stopped instances), so an input often ends with more blocks allocated
  // than released even without a leak, and libFuzzer gives up its own leak
  // check after a while.  The leak check runs here, after every few inputs
  // (it costs more than an input); a leak found is reported with the inputs
  // run since the last check.
  gRecent[gRecentCount++] = text;
  if (gRecentCount == kCheckEvery) {
    gRecentCount = 0;
    if (__lsan_do_recoverable_leak_check() != 0) {
      std::fprintf(stderr, "a leak in one of these inputs (as C strings):\n");
      for (const std::string &input : gRecent) std::fprintf(stderr, "\"%s\"\n", cEscaped(input).c_str());
      std::abort();
    }
  }
  return 0;
}
