/*
 * Supplies the values of external synonyms by searching a chosen text file first and then
 * prompting the user. The first read picks the file, and the outcome stays in one shared record
 * that later reads consult. A name the file lacks falls through to the prompt loop, which writes
 * zero bytes instead of asking once input has been aborted. A reset makes the next read choose a
 * file again.
 */
#include "monitor/synonyms.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/hooks.h"
#include "monitor/console.h"
#include "monitor/files.h"
#include "monitor/input.h"
#include "monitor/prompts.h"
#include "platform/environment.h"
#include "predefined/reader.h"
#include "predefined/values.h"

namespace {

// ---------------------------------------------------------------------------
// External synonyms
// ---------------------------------------------------------------------------

struct SynonymState {
  // Cleared as soon as the choice begins, so the user is not asked for a file again even when the
  // choice ended without one.
  bool firstUse = true;
  // Once set, synonymFromUser zeroes values without a prompt; a file already chosen is still
  // searched first.
  bool aborted = false;
  // An empty name means that no file is in use. At most 1000 characters fit before the terminator.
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
  s.firstUse = false;
  if (const char *env = xPlatformGetEnv("QDREXTSYNFILE")) {
    if (std::strcmp(env, "[[") == 0) {
      abortSynonyms("Aborted input of external synonyms according to environment variable \"QDREXTSYNFILE\".\n");
      return;
    }
    std::snprintf(s.fileName, sizeof s.fileName, "%s", env);
    xPrintf("Using external synonym file \"%s\"", s.fileName);
    xPrint(" according to environment variable \"QDREXTSYNFILE\".\n");
    return;
  }
  char token[xTokenSize];
  for (;;) {
    std::int32_t kind = xAsk("External synonym file : ", " Name of existing file (*.syn) : ", token);
    if (kind == xxLBracket) {
      // One bracket ends the choice without a file, leaving each value to be prompted for; a
      // second one aborts the prompts too.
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
    // xAsk has already consumed the token, so it is given back before the file name is read as a
    // word.
    xUngetToken(kind, token);
    char word[xTokenSize];
    xPeekWord(word);
    xSkipWord();
    xSkipLine();
    if (xFileReadable(word)) {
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
  xBeginInternalString(text);
  // The result is held until xEndInternalString has run, so the input source is restored after a
  // failed read too.
  const bool ok = xReadValue(value, type) != 0;
  xEndInternalString();
  return ok;
}

void zeroValue(void *value, const xTypeDescriptor *type) {
  const xTypeDescriptor *base = xResolveType(type);
  // A type that does not resolve, or has no positive size, leaves the value untouched.
  if (base && base->valueSize > 0) std::memset(value, 0, static_cast<std::size_t>(base->valueSize));
}

const char *sortNameOf(const xTypeDescriptor *type) { return type && type->name ? type->name : ""; }

// Looks the synonym up in the file: true when a line named it (the value
// is then read, or the program ends on a reading error).
bool synonymFromFile(void *value, const xTypeDescriptor *type, const char *name) {
  std::vector<std::string> lines;
  if (!xReadFileLines(synonyms().fileName, &lines)) {
    xPrintf("Cannot reopen external synonym file (%s)", synonyms().fileName);
    xPrint(" for reading more synonyms\n");
    xExitProgram();
    return false;
  }
  for (const std::string &line : lines) {
    const std::size_t nameEnd = line.find_first_of(" \t");
    // The whole first word must match: for the name max, "max 10" yields the text "10", while
    // "maxlen 10", an indented line and a line without a blank are passed over. The first match
    // wins.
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
    if (kind == xxLBracket) {
      const std::int32_t next = xGetToken(token);
      if (next == xxLBracket) abortSynonyms("Aborted input of external synonyms\n");
      else xUngetToken(next, token);
      xSkipLine();
      zeroValue(value, type);
      return;
    }
    xUngetToken(kind, token);
    // After a failed read the rest of the line is dropped, so that the repeated prompt starts with
    // fresh input.
    if (xReadValue(value, type)) {
      xSkipLine();
      return;
    }
    xSkipLine();
    xPrint("Error in value\n");
  }
}

}  // namespace

void xReadExternalSynonym(void *value, const xTypeDescriptor *type, const char *name) {
  if (synonyms().firstUse) chooseSynonymFile();
  if (synonyms().fileName[0] && synonymFromFile(value, type, name)) return;
  synonymFromUser(value, type, name);
}

void xResetExternalSynonyms() { synonyms() = SynonymState{}; }

