/*
 * Carries out the help, working directory and delay commands, and reads the values of external
 * synonyms. The delay commands fill one shared table of delays by symbol kind and by single
 * symbol; while performance simulation is on, a kernel hook charges them by moving simulated time
 * forward. xInstallFacilities must run before the table is used, because it gives the kind delays
 * their first values. Synonyms have a shared state of their own: the first read settles which file
 * to use, and later reads search that file before they turn to the user. Help and News read the
 * help file anew at each command.
 */
#include "monitor/facilities.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/entity.h"
#include "kernel/hooks.h"
#include "kernel/instance.h"
#include "kernel/procedure.h"
#include "kernel/schedule.h"
#include "kernel/system.h"
#include "monitor/breakpoints.h"
#include "monitor/files.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/console.h"
#include "monitor/prompts.h"
#include "monitor/trace.h"
#include "platform/environment.h"
#include "predefined/numeric.h"
#include "predefined/reader.h"
#include "predefined/sorts.h"
#include "predefined/values.h"
#include "monitor/tool_port.h"

namespace {

// ---------------------------------------------------------------------------
// Help and News
// ---------------------------------------------------------------------------

constexpr const char *kHelpFileName = "help_sct.hlp";
// The news is an ordinary section of the help file, printed by the same code as the help of a
// command.
constexpr std::int32_t kNewsSection = 998;

// Opening the file is the test, so a file that exists but cannot be opened for reading counts as
// missing.
bool readable(const std::string &name) {
  xPlatformFile *f = xPlatformFileOpen(name.c_str(), xFileMode::Read);
  if (!f) return false;
  xPlatformFileClose(f);
  return true;
}

// Appends to the list without clearing it. Empty lines are kept, because the overview finds its
// headings by them. A carriage return before the line end is dropped, and a last line without a
// newline still counts: "a\r\n\nb" gives "a", "" and "b".
bool readLines(const std::string &name, std::vector<std::string> *lines) {
  xPlatformFile *f = xPlatformFileOpen(name.c_str(), xFileMode::Read);
  if (!f) return false;
  std::string line;
  for (int c = xPlatformFileGetChar(f);; c = xPlatformFileGetChar(f)) {
    if (c < 0 || c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (c == '\n' || !line.empty()) lines->push_back(line);
      line.clear();
      if (c < 0) break;
    } else {
      line += static_cast<char>(c);
    }
  }
  xPlatformFileClose(f);
  return true;
}

// Prints the command overview: headings as they are, every other line as
// up to three command names, each shown only when the command is in the
// table now (commands that need the tool link are left out stand-alone).
void printOverview(const std::vector<std::string> &lines) {
  // A heading is the first line or a line that follows an empty one. The overview ends at the
  // first line that starts with "#", where the numbered sections begin.
  bool afterEmpty = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string &line = lines[i];
    if (!line.empty() && line[0] == '#') break;
    if (line.empty()) {
      afterEmpty = true;
      continue;
    }
    if (i == 0 || afterEmpty) {
      xPrintf("%s%s\n", i == 0 ? "" : "\n", line.c_str());
      afterEmpty = false;
      continue;
    }
    char names[3][256] = {"", "", ""};
    // The width 255 leaves room for the terminating zero in each 256-byte name. A line with fewer
    // than three names leaves the others empty, and they are skipped below.
    std::sscanf(line.c_str(), "%255s%255s%255s", names[0], names[1], names[2]);
    std::string shown;
    for (int k = 0; k < 3; ++k) {
      if (!names[k][0]) continue;
      bool present = false;
      // The comparison is exact, so a name must be spelled in the help file as it is in the
      // command table, upper and lower case included.
      for (xEntityNode *c = CommandTable.firstChild; c && !present; c = c->nextSibling)
        present = std::strcmp(c->name, names[k]) == 0;
      if (!present) continue;
      char cell[300];
      // The first two names are padded to 27 columns, the third is not. A command that is left out
      // adds no blank cell, so the names after it move to the left.
      std::snprintf(cell, sizeof cell, k < 2 ? "%-27s" : "%s", names[k]);
      shown += cell;
    }
    if (!shown.empty()) xPrintf("%s\n", shown.c_str());
  }
}

// Prints the lines of section `number`.
void printSection(const std::vector<std::string> &lines, std::int32_t number) {
  // Still true after the loop only when the wanted section is the last one, since the next "#"
  // line returns at once. The message at the end is therefore printed just when no heading had the
  // number.
  bool inSection = false;
  for (const std::string &line : lines) {
    if (!line.empty() && line[0] == '#') {
      if (inSection) return;
      char *end = nullptr;
      const long n = std::strtol(line.c_str() + 1, &end, 10);
      // No digits were read after the "#". This is noticed only in headings before the wanted
      // section, because the search stops at the first one after it.
      if (end == line.c_str() + 1) {
        xPrint("Sorry, an error is found in the help file\n");
        return;
      }
      inSection = n == number;
      continue;
    }
    if (inSection) xPrintf("%s\n", line.c_str());
  }
  if (!inSection) xPrint("Sorry, no help is available about this\n");
}

bool loadHelp(std::vector<std::string> *lines) {
  const std::string name = xLocateHelpFile();
  // xLocateHelpFile has already told the user why there is no file.
  if (name.empty()) return false;
  if (!readLines(name, lines)) {
    xPrintf("File %s not found\n", name.c_str());
    return false;
  }
  return true;
}

void cmdHelp(const char *, xCommandNode *) {
  char token[xTokenSize];
  const std::int32_t kind = xGetToken(token);
  // The token that ended the command is put back, so that the next reader of the input still sees
  // the end of the line or the semicolon.
  if (kind == xxEoln || kind == xxEoF || kind == xxSemicolon) {
    xUngetToken(kind, token);
    std::vector<std::string> lines;
    if (loadHelp(&lines)) printOverview(lines);
    return;
  }
  xCommandNode *command = xFindCommand(token, kind);
  if (!command) {
    xPrint("Type help to get available commands\n");
    return;
  }
  std::vector<std::string> lines;
  if (loadHelp(&lines)) printSection(lines, command->number);
}

void cmdNews(const char *, xCommandNode *) {
  std::vector<std::string> lines;
  if (loadHelp(&lines)) printSection(lines, kNewsSection);
}

// ---------------------------------------------------------------------------
// Working directory
// ---------------------------------------------------------------------------

void cmdCd(const char *, xCommandNode *) {
  char name[xTokenSize];
  bool isDefault = false;
  if (!xAskDirectory("Working directory : ", name, &isDefault)) return;
  std::string error;
  // A default answer changes nothing and just shows the directory. After a failed change the
  // directory still in use is shown too.
  if (!isDefault && !xPlatformChangeDirectory(name, &error))
    xPrintf("Could not set current working directory : %s\n", error.c_str());
  std::string path;
  if (xPlatformCurrentDirectory(&path, &error)) xPrintf("Current working directory : %s\n", path.c_str());
  else xPrintf("Could not show current working directory : %s\n", error.c_str());
}

// ---------------------------------------------------------------------------
// Delays and performance simulation
// ---------------------------------------------------------------------------

constexpr std::int32_t kKinds = 36;

// Start values of the kind delays: 10 for actions, 20 for CREATE, 0 for
// START, inputs, NEXTSTATE, JOIN, the remote-call inputs and labels.
constexpr std::int32_t kStartDelays[kKinds] = {
    0,  0,  0,  0,  10, 10, 10, 10, 20, 10, 10, 10, 0,  10, 10, 10, 10, 10,
    10, 10, 10, 10, 10, 10, 10, 10, 0,  0,  10, 10, 0,  10, 10, 0,  0,  0,
};

const char *xSymbolRefOf(const xEntityNode *unit, std::int32_t number, std::int32_t *kind);

// The unit and the symbol number identify the symbol. The reference text is kept for listing and
// saving, and is not compared. Several entries may name the same symbol.
struct SymbolDelay {
  std::string reference;
  xEntityNode *unit;
  std::int32_t symbol;
  std::int32_t value;
};

// The kind delays are indexed by symbol kind and have no values until xInstallFacilities copies
// the start values in.
struct DelayState {
  std::int32_t kinds[kKinds];
  std::vector<SymbolDelay> symbols;
  bool on = false;
};

DelayState &delays() {
  static auto *state = new DelayState;  // for the whole run
  return *state;
}

// The flag and the hook must change together: the hook makes generated code report its symbols,
// and the charging functions do nothing while the flag is off.
void setPerformanceSimulation(bool on) {
  delays().on = on;
  // Installed only while on, so that generated code watches its symbol
  // steps only when something charges them.
  xHooks.chargeSymbolDelay = on ? xChargeSymbolDelay : xHookNoInt;
}

void cmdListDelay(const char *, xCommandNode *) {
  for (std::int32_t k = 0; k < kKinds; ++k) xPrintf("%s : %d\n", xSymbolKindName(k), delays().kinds[k]);
  std::int32_t number = 0;
  for (const SymbolDelay &d : delays().symbols) {
    // The kind is not stored with the delay, so it is asked of the unit again; the reference text
    // that comes with it is not needed.
    std::int32_t kind = xsNoSuchSymbolKind;
    (void)xSymbolRefOf(d.unit, d.symbol, &kind);
    xPrintf("\n%d\n", ++number);
    xPrintf("QDR reference : %s\n", d.reference.c_str());
    xPrintf("Object        : %s %s\nSymbol type   : %s\n", xEntityClassWord(d.unit->kind),
            xEntityText(d.unit).c_str(), xSymbolKindName(kind));
    xPrintf("Delay value   : %d\n", d.value);
  }
}

// Takes digits alone, so an empty text, a sign or "12a" is refused. The value is written only on
// success.
bool isNumber(std::int32_t kind, const char *text, std::int32_t *value) {
  if (kind != xxId || !*text) return false;
  for (const char *p = text; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  const long v = std::strtol(text, nullptr, 10);
  if (v > 2147483647L) return false;
  *value = static_cast<std::int32_t>(v);
  return true;
}

// Each value is stored as soon as it is read, in the order of the kinds. Input that stops early
// keeps what came before: two numbers and then a left bracket change kinds 0 and 1 and leave the
// other 34 as they were.
void cmdDefineDelay(const char *, xCommandNode *) {
  char token[xTokenSize];
  bool asked = false;
  for (std::int32_t k = 0; k < kKinds; ++k) {
    std::int32_t kind = xGetToken(token);
    // The first end of line gives one general prompt, so that the values can be typed on one line;
    // later ones prompt for the single kind that is due. Input from an internal string has no user
    // to ask, so the command stops there.
    if (kind == xxEoln && !asked) {
      asked = true;
      if (xParsingInternalString()) return;
      xPrint("Delay values : ");
      kind = xGetToken(token);
    }
    while (kind == xxQuestionMark || kind == xxEoln) {
      if (kind == xxEoln && xParsingInternalString()) return;
      xPrintf("Delay value for %s : ", xSymbolKindName(k));
      // After a question mark the rest of the line is dropped, so that the answer is read from a
      // new line. At an end of line there is nothing left to drop.
      if (kind != xxEoln) xSkipLine();
      kind = xGetToken(token);
    }
    if (kind == xxEoF) return;
    std::int32_t value = 0;
    if (!isNumber(kind, token, &value)) {
      if (kind != xxLBracket) xPrint("Illegal value\n");
      return;
    }
    delays().kinds[k] = value;
  }
}

void cmdSaveDelay(const char *, xCommandNode *) {
  char name[xFileNameSize];
  xOutFile file;
  if (!xAskOutFile(&file, name, "com")) return;
  // The file is a command script: one Define-Delay with all the kind values and one
  // Define-At-Delay for each symbol delay. Running it replaces the kind delays but adds the symbol
  // delays to those already defined.
  std::string text = "Define-Delay";
  for (std::int32_t k = 0; k < kKinds; ++k) text += " " + std::to_string(delays().kinds[k]);
  text += "\n";
  for (const SymbolDelay &d : delays().symbols)
    text += "Define-At-Delay " + d.reference + " " + std::to_string(d.value) + "\n";
  file.write(text);
  if (!file.close()) xPrint("Error saving delays\n");
  else xPrintf("Delays saved on file %s\n", name);
}

// A delay for one symbol, named by its symbol reference, charged besides
// the delay of the symbol's kind.
void cmdDefineAtDelay(const char *, xCommandNode *) {
  SymbolDelay d{};
  if (!xAskSymbolRef(&d.reference, &d.unit, &d.symbol)) return;
  char token[xTokenSize];
  const std::int32_t kind = xAsk("Delay value : ", "integer >= 0 : ", token);
  // Leaves without a message and before the list is touched.
  if (kind == xxEoF || kind == xxLBracket) return;
  if (!isNumber(kind, token, &d.value)) {
    xPrint("Illegal input\n");
    return;
  }
  std::int32_t symbolKind = xsNoSuchSymbolKind;
  (void)xSymbolRefOf(d.unit, d.symbol, &symbolKind);
  // An earlier delay of the same symbol is not replaced. Both are charged, so 3 and then 4 add up
  // to 7.
  delays().symbols.push_back(d);
  xPrintf("\nNew delay at : %s\n", d.reference.c_str());
  xPrintf("Object       : %s %s\nSymbol type  : %s\n", xEntityClassWord(d.unit->kind), xEntityText(d.unit).c_str(),
          xSymbolKindName(symbolKind));
  xPrintf("Delay value  : %d\n", d.value);
}

// Removes every delay of the symbol named (however its reference was
// typed when the delays were defined).
void cmdRemoveDelay(const char *, xCommandNode *) {
  std::vector<SymbolDelay> &list = delays().symbols;
  if (list.empty()) {
    xPrint("No graphical delays defined\n");
    return;
  }
  std::string reference;
  xEntityNode *unit = nullptr;
  std::int32_t number = 0;
  if (!xAskSymbolRef(&reference, &unit, &number)) return;
  // The count also covers repeated definitions of the symbol; zero is reported with the plural
  // text.
  const auto removed =
      static_cast<int>(std::erase_if(list, [&](const SymbolDelay &d) { return d.unit == unit && d.symbol == number; }));
  xPrintf(removed == 1 ? "\n%d delay removed\n" : "\n%d delays removed\n", removed);
}

void cmdPerformanceSimulation(const char *, xCommandNode *) {
  switch (xAskOnOff("Performance Simulation (on/off) : ", "On", "Off")) {
    case 1:
      setPerformanceSimulation(true);
      xPrint("Performance Simulation is now on\n");
      break;
    case 2:
      setPerformanceSimulation(false);
      xPrint("Performance Simulation is now off\n");
      break;
    default:
      xPrintf("Performance Simulation mode not changed (%s).\n", delays().on ? "On" : "Off");
      break;
  }
}

// The unit that runs the next symbol of the instance, and the symbol where
// it restarts.
xEntityNode *currentUnit(xProcessInstance *instance, std::int32_t *restart) {
  // The innermost unit wins: an active procedure before the service or process that called it.
  // While a service is active its own procedure is looked at, not that of the instance.
  xServiceInstance *service = instance->ActiveSrv;
  xProcedureInstance *procedure = service ? service->activeProcedure : instance->activeProcedure;
  if (procedure) {
    *restart = procedure->RestartAddress;
    return procedure->procedure;
  }
  if (service) {
    *restart = service->RestartAddress;
    return service->service;
  }
  *restart = instance->RestartAddress;
  return instance->process;
}

// The reference text and kind of a symbol of a unit.
const char *xSymbolRefOf(const xEntityNode *unit, std::int32_t number, std::int32_t *kind) {
  // Stays null for a unit that is no process, procedure or service, or that has no such function.
  // The kind is then "no such symbol" and the text is empty, so callers can print the result
  // without a test for null.
  xSymbolRefFn fn = nullptr;
  if (xIsProcessKind(unit)) fn = static_cast<const xProcessNode *>(unit)->symbolRefFn;
  else if (xIsProcedureKind(unit)) fn = static_cast<const xProcedureNode *>(unit)->symbolRefFn;
  else if (xIsServiceKind(unit)) fn = static_cast<const xServiceNode *>(unit)->symbolRefFn;
  *kind = xsNoSuchSymbolKind;
  const char *text = fn ? fn(number, kind) : "";
  return text ? text : "";
}

// Delays are whole seconds of simulated time; only the system clock moves and nothing waits.
void addSeconds(std::int32_t seconds) { xSysD.Now = xTimeAdd(xSysD.Now, xTimeMake(seconds, 0)); }

// ---------------------------------------------------------------------------
// External synonyms
// ---------------------------------------------------------------------------

struct SynonymState {
  // True until the question of the file has been settled, whatever the answer was.
  bool firstUse = true;
  // Once set, a synonym that is not found in a file gets a zero value without a question.
  bool aborted = false;
  // Empty when no file is in use; holds at most 1000 characters.
  char fileName[1001] = "";
};

SynonymState &synonyms() {
  static auto *state = new SynonymState;  // for the whole run
  return *state;
}

void abortSynonyms(const char *message) {
  synonyms().aborted = true;
  xPrint(message);
}

// The first use: the file named by QDREXTSYNFILE, or the user's answer.
void chooseSynonymFile() {
  SynonymState &s = synonyms();
  // Cleared before anything is asked, so that each way out of here, an abort included, settles the
  // question for later synonyms.
  s.firstUse = false;
  if (const char *env = xPlatformGetEnv("QDREXTSYNFILE")) {
    // Two left brackets in the variable mean the same as two typed at the prompt below: no file
    // and no questions.
    if (std::strcmp(env, "[[") == 0) {
      abortSynonyms("Aborted input of external synonyms according to environment variable \"QDREXTSYNFILE\".\n");
      return;
    }
    // The file is not tested here, unlike a name typed by the user. If it cannot be read,
    // synonymFromFile reports that and ends the program.
    std::snprintf(s.fileName, sizeof s.fileName, "%s", env);
    xPrintf("Using external synonym file \"%s\"", s.fileName);
    xPrint(" according to environment variable \"QDREXTSYNFILE\".\n");
    return;
  }
  char token[xTokenSize];
  for (;;) {
    std::int32_t kind = xAsk("External synonym file : ", " Name of existing file (*.syn) : ", token);
    // One bracket means no file, and the synonyms are then asked for one by one. A second bracket
    // aborts the input of all of them.
    if (kind == xxLBracket) {
      const std::int32_t next = xGetToken(token);
      if (next == xxLBracket) abortSynonyms("Aborted input of external synonyms\n");
      else xUngetToken(next, token);
      xSkipLine();
      return;
    }
    if (kind == xxMinus || kind == xxEoln || kind == xxEoF) {
      xSkipLine();
      return;
    }
    // The token is put back so that the file name is taken as one whole word and not token by
    // token.
    xUngetToken(kind, token);
    char word[xTokenSize];
    xPeekWord(word);
    xSkipWord();
    xSkipLine();
    if (readable(word)) {
      // A longer name is cut to what the record keeps.
      const std::size_t n = std::min(std::strlen(word), sizeof s.fileName - 1);
      std::memcpy(s.fileName, word, n);
      s.fileName[n] = '\0';
      return;
    }
    xPrintf("File %s not found\n", word);
  }
}

// Reads a value from text; true when read.
bool readValueFromText(void *value, const xTypeDescriptor *type, const char *text) {
  // From here to xEndInternalString the reader takes its input from the text. The result is kept
  // in a variable so that the normal input is restored after a failed read too.
  xBeginInternalString(text);
  const bool ok = xReadValue(value, type) != 0;
  xEndInternalString();
  return ok;
}

void zeroValue(void *value, const xTypeDescriptor *type) {
  // The size comes from the resolved type. When that gives no type or no positive size, the value
  // is left as it is.
  const xTypeDescriptor *base = xResolveType(type);
  if (base && base->valueSize > 0) std::memset(value, 0, static_cast<std::size_t>(base->valueSize));
}

const char *sortNameOf(const xTypeDescriptor *type) { return type && type->name ? type->name : ""; }

// Looks the synonym up in the file: true when a line named it (the value
// is then read, or the program ends on a reading error).
bool synonymFromFile(void *value, const xTypeDescriptor *type, const char *name) {
  // The file is read again for each synonym, so it must stay readable while synonyms are still
  // being read.
  std::vector<std::string> lines;
  if (!readLines(synonyms().fileName, &lines)) {
    xPrintf("Cannot reopen external synonym file (%s)", synonyms().fileName);
    xPrint(" for reading more synonyms\n");
    xExitProgram();
    return false;
  }
  for (const std::string &line : lines) {
    const std::size_t nameEnd = line.find_first_of(" \t");
    // The name must start in the first column and end at the first blank or tab: for the synonym
    // "Size", the line "Size 5" matches, while "Size2 5" and a bare "Size" do not. The first
    // matching line is used.
    if (nameEnd == std::string::npos || line.compare(0, nameEnd, name) != 0 || std::strlen(name) != nameEnd)
      continue;
    std::size_t start = line.find_first_not_of(" \t", nameEnd);
    std::string text = start == std::string::npos ? std::string() : line.substr(start);
    if (text.size() > 998) text.resize(998);
    if (!readValueFromText(value, type, text.c_str())) {
      xPrintf("Error in value for %s (%s)\n", name, sortNameOf(type));
      xExitProgram();
    }
    return true;
  }
  // Not fatal, unlike an error in the value: false makes the caller go on to synonymFromUser.
  xPrintf("Value not found for %s (%s)\n", name, sortNameOf(type));
  return false;
}

void synonymFromUser(void *value, const xTypeDescriptor *type, const char *name) {
  if (synonyms().aborted) {
    zeroValue(value, type);
    return;
  }
  char prompt[600];
  std::snprintf(prompt, sizeof prompt, "Synonym %s (%s) : ", name, sortNameOf(type));
  char token[xTokenSize];
  for (;;) {
    std::int32_t kind = xAsk(prompt, nullptr, token);
    // One bracket gives just this synonym a zero value; two do the same and also stop the
    // questions for later ones.
    if (kind == xxLBracket) {
      const std::int32_t next = xGetToken(token);
      if (next == xxLBracket) abortSynonyms("Aborted input of external synonyms\n");
      else xUngetToken(next, token);
      xSkipLine();
      zeroValue(value, type);
      return;
    }
    // The token was read only to look for a bracket; the value reader must see the input from its
    // start.
    xUngetToken(kind, token);
    if (xReadValue(value, type)) {
      xSkipLine();
      return;
    }
    xSkipLine();
    xPrint("Error in value\n");
  }
}

const xCommandRow kRows[] = {
    {"Help", xCmd::Help, cmdHelp},
    {"News", xCmd::News, cmdNews},
    {"Cd", xCmd::Cd, cmdCd},
    {"List-Delay", xCmd::ListDelay, cmdListDelay},
    {"Define-Delay", xCmd::DefineDelay, cmdDefineDelay},
    {"Save-Delay", xCmd::SaveDelay, cmdSaveDelay},
    {"Define-At-Delay", xCmd::DefineAtDelay, cmdDefineAtDelay},
    {"Remove-Delay", xCmd::RemoveDelay, cmdRemoveDelay},
    {"Performance-Simulation", xCmd::PerformanceSimulation, cmdPerformanceSimulation},
};

}  // namespace

// Places named by the tool router or the environment are tried before those relative to the
// program, so a setting overrides the installed file. Gives an empty string after printing a
// message when no file can be read.
std::string xLocateHelpFile() {
  const std::string file = kHelpFileName;
  std::vector<std::string> candidates;
  // The installation directory that the tool router gives comes first when
  // connected.
  const std::string routerDirectory = xMonTools.helpDirectory();
  if (!routerDirectory.empty()) candidates.push_back(routerDirectory + "/qdr/qdrdir/wini386/" + file);
  const char *help = xPlatformGetEnv("QDRSCTHELP");
  if (help) candidates.push_back(std::string(help) + "/" + file);
  const char *dir = xPlatformGetEnv("QDRDIR");
  if (dir) {
    // Tried with and without a separator, because the variable may already end in one.
    candidates.push_back(std::string(dir) + file);
    candidates.push_back(std::string(dir) + "/" + file);
  }
  // The file installed with the program: next to it in the build tree,
  // and under the share directory of the install prefix.
  const std::string program = xPlatformProgramDirectory();
  // Kept apart from the candidates, so that the message at the end names a place that was
  // configured and not one of these.
  std::vector<std::string> installed;
  if (!program.empty()) {
    installed.push_back(program + "/" + file);
    installed.push_back(program + "/../share/sdlsim/" + file);
  }
  for (const std::string &name : candidates)
    if (readable(name)) return name;
  for (const std::string &name : installed)
    if (readable(name)) return name;
  if (!help && !dir && routerDirectory.empty()) {
    xPrint("Sorry, the help file is not available.\n");
    xPrint("Environment variable \"QDRSCTHELP\" is not set.\n");
    xPrint("\nPlease set the environment variable \"QDRSCTHELP\" to:\n");
    xPrint("<ORV installation>/qdr/qdrdir/wini386\n");
    return "";
  }
  // The list cannot be empty here, because at least one of the three settings is present and each
  // adds a candidate.
  xPrintf("File %s not found\n", candidates.back().c_str());
  return "";
}

void xChargeSymbolDelay(std::int32_t symbolNumber) {
  DelayState &d = delays();
  xProcessInstance *instance = xRunningInstance();
  if (!d.on || !instance) return;
  std::int32_t restart = 0;
  xEntityNode *unit = currentUnit(instance, &restart);
  // A negative number stands for the symbol where the unit restarts; xChargeTransitionStart uses
  // this.
  const std::int32_t number = symbolNumber >= 0 ? symbolNumber : restart;
  std::int32_t kind = xsNoSuchSymbolKind;
  const char *reference = xSymbolRefOf(unit, number, &kind);
  // Guards the index into the kind delays. A symbol without a known kind is charged nothing, not
  // even a delay of its own.
  if (kind < 0 || kind >= kKinds) return;
  // Goes through the whole list, as a symbol may have several delays, and the delay of the kind
  // comes on top. Symbol delays 3 and 4 with a kind delay of 10 move time by 17 seconds.
  for (const SymbolDelay &s : d.symbols) {
    if (s.unit != unit || s.symbol != number) continue;
    if (xTraceWanted(xtPerformance, instance)) xPrintf("Executing at %s. Adding %d\n", reference, s.value);
    addSeconds(s.value);
  }
  if (xTraceWanted(xtPerformance, instance))
    xPrintf("Executing a %s symbol. Adding %d\n", xSymbolKindName(kind), d.kinds[kind]);
  addSeconds(d.kinds[kind]);
}

void xChargeTransitionStart() {
  if (!delays().on) return;
  xProcessInstance *instance = xRunningInstance();
  // Within a transition, of the instance or of its active service, the start must not be charged a
  // second time.
  if (!instance || instance->InTransition || (instance->ActiveSrv && instance->ActiveSrv->InTransition)) return;
  // A due timer is delivered first; the transition starts at a later check.
  if (const xTimerInstance *timer = xFirstTimer(); timer && xTimeLE(timer->expiry, xSysD.Now)) return;
  xChargeSymbolDelay(-1);
}

// The file comes first and the user second. After an abort at the first use there is no file name,
// so synonymFromUser sets zero without asking.
void xReadExternalSynonym(void *value, const xTypeDescriptor *type, const char *name) {
  if (synonyms().firstUse) chooseSynonymFile();
  if (synonyms().fileName[0] && synonymFromFile(value, type, name)) return;
  synonymFromUser(value, type, name);
}

xCommandRows xFacilityCommands() { return kRows; }

// A further call puts everything back to the start: the kind delays at their start values, no
// symbol delays, and performance simulation off.
void xInstallFacilities() {
  DelayState &d = delays();
  std::memcpy(d.kinds, kStartDelays, sizeof d.kinds);
  d.symbols.clear();
  setPerformanceSimulation(false);
}

// Forgets the file and any abort, so the next synonym read chooses a file again.
void xResetExternalSynonyms() { synonyms() = SynonymState{}; }
