/*
 * Works out what TAB offers for the word before the cursor. The innermost prompt supplies a
 * source; when that is the command table and a command word is already typed, the command's entry
 * decides the source of the next word instead. The source is then turned into names that fit the
 * typed word, and the result either replaces the word or lists the candidates. Prompts share one
 * stack of sources, so nothing is offered while no prompt is registered.
 */
#include "monitor/completion.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <string_view>

#include "kernel/system.h"
#include "monitor/commands.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/scope.h"
#include "platform/environment.h"
#include "predefined/sorts.h"

namespace {

// The lists of the prompts that are reading, innermost last.
std::vector<xCompletionSource> gPrompts;

// What a command asks after its name: its words of the command list.
using Arg = xCommandArg;

// Used both to offer signals and to look up the one typed, so the parameters of any kind offered
// here can be completed afterwards.
constexpr xKindMask kSignalKinds =
    xMaskOf(xEntityKind::Signal) | xMaskOf(xEntityKind::Timer) | xMaskOf(xEntityKind::RPCSignal);

bool separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '(' || c == ')' || c == ';'; }

// The words of a text; a quoted string (blanks and all) is part of its word.
std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && separator(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !separator(text[i])) {
      const char c = text[i++];
      // A quote runs to its partner, separators included, so 'a b' stays one word with its quotes;
      // an unclosed quote takes the rest of the text.
      if (c != '\'' && c != '"') continue;
      while (i < text.size() && text[i] != c) ++i;
      if (i < text.size()) ++i;
    }
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// The node of `nodes` that a word names, without a word printed: an exact
// name, or the only name the word abbreviates; null for none.
template <typename Node, typename Nodes>
const Node *uniquelyNamed(const std::string &word, const Nodes &nodes) {
  // An exact match wins at once, even after several abbreviations were seen, so a name that begins
  // a longer name can still be chosen. Without one, two or more abbreviations count as no answer.
  const Node *found = nullptr;
  int abbreviations = 0;
  for (const Node *n : nodes) {
    const auto m = xNameMatch(word.c_str(), n->name);
    if (m == xExactMatch) return n;
    if (m == xAbbreviationMatch) {
      found = n;
      ++abbreviations;
    }
  }
  return abbreviations == 1 ? found : nullptr;
}

// The command a word names.
const xCommandNode *commandNamed(const std::string &word) {
  std::vector<const xCommandNode *> commands;
  // The cast relies on the children of CommandTable being xCommandNode objects, as xAddCommand
  // makes them. Commands left out of the table are not found here either.
  for (const xEntityNode *c = CommandTable.firstChild; c; c = c->nextSibling)
    commands.push_back(static_cast<const xCommandNode *>(c));
  return uniquelyNamed<xCommandNode>(word, commands);
}

// The process a word names ("name" or "name:number").
xEntityNode *processNamed(std::string word) {
  // Without a colon, find gives npos and the whole word is kept; "P:2" becomes "P".
  word = word.substr(0, word.find(':'));
  std::int32_t status = xNotFound;
  return xFindEntity(word.c_str(), &xSymbolTableRoot, xMaskOf(xEntityKind::Process), nullptr, &status);
}

xCompletionSource literalsOf(const xTypeDescriptor *sort) {
  xCompletionSource s{xCompletionSource::Kind::Literals};
  s.sort = sort;
  return s;
}

// The variable of the current scope that a word names.
const xVariableNode *variableNamed(const std::string &word) {
  return uniquelyNamed<xVariableNode>(word, xScopeVariables());
}

xCompletionSource entities(xKindMask mask, xEntityNode *start = &xSymbolTableRoot,
                           xEntityNode *restriction = nullptr) {
  xCompletionSource s{xCompletionSource::Kind::Entities};
  s.mask = mask;
  s.start = start;
  s.restriction = restriction;
  return s;
}

xCompletionSource listOf(xCompletionSource::Kind kind) { return xCompletionSource{kind}; }

// The list of the word at `index` after the command (0: the first word);
// none when the command asks nothing there.
std::optional<xCompletionSource> sourceOfArgument(const xCommandNode *command, std::size_t index,
                                                  const std::vector<std::string> &words) {
  using Kind = xCompletionSource::Kind;
  // The word asked at `index`: the last one the list gives stands for every
  // later word.
  const auto &asks = command->entry->asks;
  // Counts the words asked before the first None. With two given, index 3 becomes min(3, 1) = 1,
  // the second; with one given, every index becomes 0. The zero case must return first, because
  // given - 1 would wrap around.
  std::size_t given = 0;
  while (given < std::size(asks) && asks[given] != Arg::None) ++given;
  if (given == 0) return std::nullopt;
  switch (asks[std::min(index, given - 1)]) {
    case Arg::None:
      return std::nullopt;
    case Arg::Command:
      return listOf(Kind::Commands);
    case Arg::Process:
      return entities(xMaskOf(xEntityKind::Process));
    case Arg::Pid:
      return listOf(Kind::Pids);
    case Arg::Signal:
      return entities(kSignalKinds);
    case Arg::EnvSignal:
      return entities(kSignalKinds, &xSymbolTableRoot, &xEnvProcessNode);
    case Arg::Timer: {
      xEntityNode *unit = &xSymbolTableRoot;
      // The search starts at the narrowest unit in scope: the service if there is one, else the
      // instance's process, else the whole symbol table.
      if (xCurrentScope.service) unit = xCurrentScope.service->service;
      else if (xCurrentScope.instance) unit = xCurrentScope.instance->process;
      return entities(xMaskOf(xEntityKind::Timer), unit);
    }
    case Arg::State: {
      // The word just before the state is taken as its process; if it names none, states are
      // searched from the root.
      xEntityNode *owner = words.empty() ? nullptr : processNamed(words.back());
      return entities(xMaskOf(xEntityKind::State), owner ? owner : &xSymbolTableRoot);
    }
    case Arg::Variable:
      return listOf(Kind::Variables);
    case Arg::Sort:
      return entities(xMaskOf(xEntityKind::Sort) | xMaskOf(xEntityKind::Syntype));
    case Arg::Procedure:
      return entities(xMaskOf(xEntityKind::Procedure));
    case Arg::File:
      return listOf(Kind::Files);
    case Arg::SignalParameters: {
      std::int32_t status = xNotFound;
      xEntityNode *signal =
          words.empty() ? nullptr : xFindEntity(words.front().c_str(), &xSymbolTableRoot, kSignalKinds, nullptr, &status);
      // Index 0 was the signal itself, so parameters count from 1. For a signal with two children,
      // indexes 1 and 2 give literals of their sorts, and index 3 falls out of the loop to the
      // PIds of the receiver. An unknown signal has no children to walk and goes straight to the
      // PIds.
      std::size_t parameter = 1;
      for (xEntityNode *c = signal ? signal->firstChild : nullptr; c; c = c->nextSibling, ++parameter)
        if (parameter == index) return literalsOf(static_cast<const xVariableNode *>(c)->typeDescriptor);
      return listOf(Kind::Pids);
    }
    case Arg::VariableValue: {
      // The variable is always the first word, so every later word is completed with literals of
      // that same sort.
      const xVariableNode *variable = words.empty() ? nullptr : variableNamed(words.front());
      if (!variable) return std::nullopt;
      return literalsOf(variable->typeDescriptor);
    }
    case Arg::OnOff: {
      xCompletionSource s = listOf(Kind::Words);
      s.words = {"On", "Off"};
      return s;
    }
  }
  return std::nullopt;
}

void addUnique(std::vector<std::string> &names, std::string name) {
  // The first occurrence keeps its place, so the order in which names are gathered is the order
  // listed.
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
}

// The numbers of the live instances of a process after `prefix`, the
// oldest first, as "?" lists them.
void addInstanceNumbers(std::vector<std::string> &names, const xProcessNode *process, const std::string &prefix) {
  // Inserting at the front reverses activeList. The separate vector keeps that reversal from
  // moving numbers ahead of names already gathered.
  std::vector<std::string> numbers;
  for (const xProcessInstance *p = process->activeList; p; p = p->nextInProcess)
    numbers.insert(numbers.begin(), prefix + std::to_string(p->Self.record->instanceNumber));
  for (std::string &n : numbers) addUnique(names, std::move(n));
}

std::vector<std::string> fileNames(const std::string &word) {
  const std::size_t slash = word.rfind('/');
  // The slash stays with the directory, so "src/ma" splits into "src/" and "ma", and joining
  // directory and entry gives a replacement for the whole word.
  const std::string directory = slash == std::string::npos ? std::string() : word.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? word : word.substr(slash + 1);
  std::vector<std::string> names;
  for (const std::string &entry : xPlatformDirectoryEntries(directory.empty() ? "." : directory)) {
    if (entry.compare(0, base.size(), base) != 0) continue;
    // Entries that start with a dot appear only when the typed base starts with one too.
    if (entry[0] == '.' && (base.empty() || base[0] != '.')) continue;
    names.push_back(directory + entry);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The cast matters because tolower is undefined for negative values other than EOF, which a plain
// char may hold.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The longest beginning that all names share (letter case ignored; the
// first name's letters are kept).
std::string sharedBeginning(const std::vector<std::string> &names) {
  // Needs at least one name, since front() on an empty vector is undefined. Each pass can only
  // shorten the text: "List-A" and "list-B" leave "List-".
  std::string shared = names.front();
  for (const std::string &n : names) {
    std::size_t i = 0;
    while (i < shared.size() && i < n.size() && lower(shared[i]) == lower(n[i])) ++i;
    shared.resize(i);
  }
  return shared;
}

}  // namespace

xPromptCompletion::xPromptCompletion(xCompletionSource source) { gPrompts.push_back(std::move(source)); }
// Pops whatever is last, so these objects must be destroyed in the reverse order of their
// creation, as nested local objects are.
xPromptCompletion::~xPromptCompletion() { gPrompts.pop_back(); }

std::vector<std::string> xCompletionNames(const xCompletionSource &source, const std::string &word) {
  std::vector<std::string> names;
  switch (source.kind) {
    case xCompletionSource::Kind::Commands:
      for (xEntityNode *c = CommandTable.firstChild; c; c = c->nextSibling) addUnique(names, c->name);
      break;
    case xCompletionSource::Kind::Entities:
      xForEachListedEntity(source.mask, source.start, source.restriction,
                           [&names](const xEntityNode *n) { addUnique(names, n->name); });
      break;
    case xCompletionSource::Kind::Pids:
      xForEachListedEntity(xMaskOf(xEntityKind::Process), &xSymbolTableRoot, nullptr, [&names](const xEntityNode *n) {
        const auto *process = static_cast<const xProcessNode *>(n);
        // A process without live instances is skipped; one with instances 1 and 2 gives "P", "P:1"
        // and "P:2".
        if (!process->activeList) return;
        addUnique(names, n->name);
        addInstanceNumbers(names, process, std::string(n->name) + ":");
      });
      break;
    case xCompletionSource::Kind::InstanceNumbers:
      if (source.process) addInstanceNumbers(names, source.process, "");
      break;
    case xCompletionSource::Kind::Variables:
      for (const xVariableNode *v : xScopeVariables()) addUnique(names, v->name);
      break;
    case xCompletionSource::Kind::Words:
      for (const std::string &w : source.words) addUnique(names, w);
      break;
    case xCompletionSource::Kind::Literals: {
      // Syntypes are followed up to the first sort that is not one, and the literals are searched
      // under that sort's node.
      const xTypeDescriptor *type = source.sort;
      while (type && type->sortClass == scSyntype) type = static_cast<const xSyntypeDescriptor *>(type)->parent;
      if (type && type->sortNode)
        xForEachListedEntity(xMaskOf(xEntityKind::Literal), type->sortNode, nullptr,
                             [&names](const xEntityNode *n) { addUnique(names, n->name); });
      break;
    }
    case xCompletionSource::Kind::Files:
      // Returns before the filter below, because fileNames has already matched by plain,
      // case-sensitive prefix and not by the abbreviation rule.
      return fileNames(word);
  }
  std::vector<std::string> matching;
  for (std::string &n : names)
    if (word.empty() || xNameMatch(word.c_str(), n.c_str()) != xNoMatch) matching.push_back(std::move(n));
  return matching;
}

xCompletion xCompleteLine(const std::string &beforeCursor) {
  xCompletion result;
  if (gPrompts.empty()) return result;
  // After a separator the word is empty, which every name fits, so TAB after a blank offers the
  // whole next list.
  std::size_t wordStart = beforeCursor.size();
  while (wordStart > 0 && !separator(beforeCursor[wordStart - 1])) --wordStart;
  result.wordStart = wordStart;
  const std::string word = beforeCursor.substr(wordStart);
  // The words of the command being typed (after the last ';').
  const std::size_t commandStart = beforeCursor.rfind(';', wordStart) == std::string::npos
                                       ? 0
                                       : beforeCursor.rfind(';', wordStart) + 1;
  // For "A; B x" the word starts at 5 and the command at 2, just past the semicolon, which leaves
  // "B" as the only earlier word.
  const std::vector<std::string> before =
      splitWords(std::string_view(beforeCursor).substr(commandStart, wordStart - commandStart));

  // A copy, so that replacing it with an argument's source leaves the prompt's own entry on the
  // stack unchanged.
  xCompletionSource source = gPrompts.back();
  if (source.kind == xCompletionSource::Kind::Commands) {
    if (!before.empty()) {
      const xCommandNode *command = commandNamed(before.front());
      if (!command) return result;
      const std::vector<std::string> rest(before.begin() + 1, before.end());
      // The word being typed is not in rest, so its size is the index of that word: 0 directly
      // after the command.
      const std::optional<xCompletionSource> argument = sourceOfArgument(command, rest.size(), rest);
      if (!argument) return result;
      source = *argument;
    }
  } else if (!before.empty()) {
    return result;  // a prompt's list is for the first word of its answer
  }

  const std::vector<std::string> names = xCompletionNames(source, word);
  if (names.empty()) return result;
  const bool files = source.kind == xCompletionSource::Kind::Files;
  if (names.size() == 1) {
    result.replace = true;
    result.replacement = names.front();
    // The blank ends the word so the next can follow; a file name ending in a slash gets none, so
    // the path can go on.
    if (!files || result.replacement.back() != '/') result.replacement += ' ';
    return result;
  }
  std::string shared = sharedBeginning(names);
  // Names grow by whole parts: a shared beginning that ends in a hyphen
  // stops before it, so the next part is typed as "-T".
  if (!files && !shared.empty() && (shared.back() == '-' || shared.back() == '_')) shared.pop_back();
  // Replacing must make the word longer. With "Output" typed and "Output" shared, 6 > 6 fails and
  // the names are listed; the same happens when an abbreviation is longer than the shared
  // beginning, so typed text is not cut.
  if (shared.size() > word.size()) {
    result.replace = true;
    result.replacement = shared;
    return result;
  }
  result.listing = names;
  return result;
}
