// Fuzz target of Restore-State: the input is a state file (seeded with
// files of the round-trip tests, then mutated and cut), restored into the
// running digest_request system.  After the restore the state is saved
// again, which walks every record the restore built, so the sanitizers see
// every bad pointer the file could leave, and the restored system runs a
// bounded number of steps; then the state saved at start is
// restored, and saving it again must give the same text: the simulation is
// still usable.
//
// The file runs as an include file; whatever a command reads beyond its
// end comes from standard input, which holds nothing but "xSet RestoreDone"
// lines, so every restore ends.  Files that would end the program (Exit,
// Quit) are skipped.
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/wiring.h"
#include "kernel/hooks.h"
#include "kernel/procedure.h"
#include "kernel/system.h"
#include "model/digest_request.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/console.h"
#include "monitor/statefile.h"
#include "predefined/predefined.h"
#include "predefined/writer.h"
#include "tests/fuzz/finish_restore.h"
#include "tests/monitor/start_monitor.h"

namespace {

std::string gDir;
std::string gFile;
std::string gStdin;


void setUp() {
  char pattern[] = "/tmp/restore-fuzz-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  gDir = pattern;
  if (chdir(gDir.c_str()) != 0) std::abort();
  gFile = gDir + "/in.sta";
  gStdin = gDir + "/stdin.txt";
  if (std::FILE *f = std::fopen(gStdin.c_str(), "w")) {
    for (int i = 0; i < 20000; ++i) std::fputs("xSet RestoreDone\n", f);
    std::fclose(f);
  }
  if (!std::freopen(gStdin.c_str(), "r", stdin)) std::abort();
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  xHooks.registerPredefined = xRegisterPredefined;
  xHooks.registerModel = xRegisterDigestRequest;
  xStart(0, nullptr);
  startMonitor();
}

// A word that may be the command Exit or Quit (or an abbreviation of it):
// one that begins with "exi" or "q".  Names such as digest_request, which
// hold those letters inside a word, do not end the program.
bool endsTheProgram(const std::string &text) {
  std::string word;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const unsigned char c = i < text.size() ? static_cast<unsigned char>(text[i]) : ' ';
    if (std::isalnum(c) || c == '_' || c == '-') {
      word += static_cast<char>(std::tolower(c));
      continue;
    }
    if (word.rfind("exi", 0) == 0 || word.rfind('q', 0) == 0) return true;
    word.clear();
  }
  return false;
}

// Runs Restore-State on the text until its restore ends.
void restore(const std::string &text) {
  if (std::FILE *f = std::fopen(gFile.c_str(), "w")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  lseek(0, 0, SEEK_SET);
  runCommand(("Restore-State " + gFile + "\n").c_str());
  finishRestore();
}

// Runs the restored system for a bounded number of main-loop steps (timers
// and transitions), without the monitor, so that a state the kernel cannot
// run (a transition reading a signal it was not given) shows itself here.
void runRestored() {
  const auto monitor = xHooks.monitor;
  const auto pollTools = xHooks.pollTools;
  xHooks.monitor = [] {};
  xHooks.pollTools = [] {};
  for (int step = 0; step < 200; ++step) xMainLoopStep();
  xHooks.monitor = monitor;
  xHooks.pollTools = pollTools;
}

// What a file may leave that no restore can stop (an instance inside a
// transition or a procedure, which Restore-State refuses to stop) is taken
// back, as a restart of the simulation would.
void releaseBusyInstances() {
  for (xProcessNode *process : {&xEnvProcessNode, &yProcess_digest_request})
    for (xProcessInstance *p = process->activeList; p; p = p->nextInProcess) {
      while (p->activeProcedure) xReturnProcedure(p);
      p->InTransition = 0;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const std::string initial = [] {
    setUp();
    return xStateText();
  }();
  std::string text(reinterpret_cast<const char *>(data), size);
  if (endsTheProgram(text)) return 0;
  restore(text);
  const std::string saved = xStateText();
  (void)saved;
  runRestored();
  releaseBusyInstances();
  // A file may switch the notations (ASN1-Value-Notation and the like): the
  // state saved at start is compared in the notations of the start.
  const xWriterSettings start;
  xWriter.notation = start.notation;
  xWriter.refNotation = start.refNotation;
  xWriter.integerMode = start.integerMode;
  xWriter.arrayWithIndex = start.arrayWithIndex;
  xWriter.printDefaultComponents = start.printDefaultComponents;
  restore(initial);
  if (xStateText() != initial) {
    std::fprintf(stderr, "the state saved at start could not be restored after:\n%s\n", text.c_str());
    std::abort();
  }
  return 0;
}
