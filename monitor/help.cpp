#include "monitor/help.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/entity.h"
#include "monitor/console.h"
#include "monitor/files.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/prompts.h"
#include "monitor/tool_port.h"
#include "platform/environment.h"
#include "platform/platform.h"

namespace {

// ---------------------------------------------------------------------------
// Help and News
// ---------------------------------------------------------------------------

constexpr const char *kHelpFileName = "help_sct.hlp";
constexpr std::int32_t kNewsSection = 998;

// Prints the command overview: headings as they are, every other line as
// up to three command names, each shown only when the command is in the
// table now.  A command that needs the tool link (so the list says) is
// shown whether connected or not, on a line of its own with that need, so
// that the overview is the same in both runs.
void printOverview(const std::vector<std::string> &lines) {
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
    std::sscanf(line.c_str(), "%255s%255s%255s", names[0], names[1], names[2]);
    // A name left-aligned in 27 columns, as "%-27s" writes it.
    auto column = [](const char *name) {
      const std::string text = name;
      return text.size() < 27 ? text + std::string(27 - text.size(), ' ') : text;
    };
    std::string shown;
    std::string needLink;
    for (int k = 0; k < 3; ++k) {
      if (!names[k][0]) continue;
      const xCommandEntry *entry = xCommandNamed(names[k]);
      if (entry && (entry->flags & xcfLinkOnly)) {
        needLink += column(names[k]) + "(needs the Vedevevare)\n";
        continue;
      }
      bool present = false;
      for (xEntityNode *c = CommandTable.firstChild; c && !present; c = c->nextSibling)
        present = std::strcmp(c->name, names[k]) == 0;
      if (present) shown += k < 2 ? column(names[k]) : std::string(names[k]);
    }
    if (!shown.empty()) xPrintf("%s\n", shown.c_str());
    if (!needLink.empty()) xPrint(needLink.c_str());
  }
}

// Prints the lines of section `number`.
void printSection(const std::vector<std::string> &lines, std::int32_t number) {
  bool inSection = false;
  for (const std::string &line : lines) {
    if (!line.empty() && line[0] == '#') {
      if (inSection) return;
      char *end = nullptr;
      const long n = std::strtol(line.c_str() + 1, &end, 10);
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
  if (name.empty()) return false;
  if (!xReadFileLines(name, lines)) {
    xPrintf("File %s not found\n", name.c_str());
    return false;
  }
  return true;
}

void cmdHelp(const char *, xCommandNode *) {
  char token[xTokenSize];
  const std::int32_t kind = xGetToken(token);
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
  if (!isDefault && !xPlatformChangeDirectory(name, &error))
    xPrintf("Could not set current working directory : %s\n", error.c_str());
  std::string path;
  if (xPlatformCurrentDirectory(&path, &error)) xPrintf("Current working directory : %s\n", path.c_str());
  else xPrintf("Could not show current working directory : %s\n", error.c_str());
}

// The commands of help and of the working directory.
const xCommandRow kRows[] = {
    {xCmd::Help, cmdHelp},
    {xCmd::News, cmdNews},
    {xCmd::Cd, cmdCd},
};

}  // namespace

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
    candidates.push_back(std::string(dir) + file);
    candidates.push_back(std::string(dir) + "/" + file);
  }
  // The file installed with the program: next to it in the build tree,
  // and under the share directory of the install prefix.
  const std::string program = xPlatformProgramDirectory();
  std::vector<std::string> installed;
  if (!program.empty()) {
    installed.push_back(program + "/" + file);
    installed.push_back(program + "/../share/sdlsim/" + file);
  }
  for (const std::string &name : candidates)
    if (xFileReadable(name)) return name;
  for (const std::string &name : installed)
    if (xFileReadable(name)) return name;
  if (!help && !dir && routerDirectory.empty()) {
    xPrint("Sorry, the help file is not available.\n");
    xPrint("Environment variable \"QDRSCTHELP\" is not set.\n");
    xPrint("\nPlease set the environment variable \"QDRSCTHELP\" to:\n");
    xPrint("<ORV installation>/qdr/qdrdir/wini386\n");
    return "";
  }
  xPrintf("File %s not found\n", candidates.back().c_str());
  return "";
}

xCommandRows xHelpCommands() { return kRows; }
