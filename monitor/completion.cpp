#include "monitor/completion.h"

#include <algorithm>
#include <cctype>
#include <iterator>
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
      if (c != '\'' && c != '"') continue;
      while (i < text.size() && text[i] != c) ++i;
      if (i < text.size()) ++i;
    }
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// The command a word names, without a word printed: an exact name, or the
// only name the word abbreviates.
const xCommandNode *commandNamed(const std::string &word) {
  const xCommandNode *found = nullptr;
  int abbreviations = 0;
  for (xEntityNode *c = CommandTable.firstChild; c; c = c->nextSibling) {
    const auto m = xNameMatch(word.c_str(), c->name);
    if (m == xExactMatch) return static_cast<const xCommandNode *>(c);
    if (m == xAbbreviationMatch) {
      found = static_cast<const xCommandNode *>(c);
      ++abbreviations;
    }
  }
  return abbreviations == 1 ? found : nullptr;
}

// The process a word names ("name" or "name:number").
xEntityNode *processNamed(std::string word) {
  word = word.substr(0, word.find(':'));
  std::int32_t status = xNotFound;
  return xFindEntity(word.c_str(), &xSymbolTableRoot, xMaskOf(xEntityKind::Process), nullptr, &status);
}

xCompletionSource literalsOf(const xTypeDescriptor *sort) {
  xCompletionSource s{xCompletionSource::Kind::Literals};
  s.sort = sort;
  return s;
}

// The variable of the current scope that a word names (exact, or the only
// one it abbreviates).
const xVariableNode *variableNamed(const std::string &word) {
  const xVariableNode *found = nullptr;
  int abbreviations = 0;
  for (const xVariableNode *v : xScopeVariables()) {
    const auto m = xNameMatch(word.c_str(), v->name);
    if (m == xExactMatch) return v;
    if (m == xAbbreviationMatch) {
      found = v;
      ++abbreviations;
    }
  }
  return abbreviations == 1 ? found : nullptr;
}

xCompletionSource entities(xKindMask mask, xEntityNode *start = &xSymbolTableRoot,
                           xEntityNode *restriction = nullptr) {
  xCompletionSource s{xCompletionSource::Kind::Entities};
  s.mask = mask;
  s.start = start;
  s.restriction = restriction;
  return s;
}

// The list of the word at `index` after the command (0: the first word).
bool sourceOfArgument(const xCommandNode *command, std::size_t index, const std::vector<std::string> &words,
                      xCompletionSource *source) {
  // The word asked at `index`: the last one the list gives stands for every
  // later word.
  const auto &asks = command->entry->asks;
  std::size_t given = 0;
  while (given < std::size(asks) && asks[given] != Arg::None) ++given;
  if (given == 0) return false;
  switch (asks[std::min(index, given - 1)]) {
    case Arg::None:
      return false;
    case Arg::Command:
      *source = xCompletionSource{xCompletionSource::Kind::Commands};
      return true;
    case Arg::Process:
      *source = entities(xMaskOf(xEntityKind::Process));
      return true;
    case Arg::Pid:
      *source = xCompletionSource{xCompletionSource::Kind::Pids};
      return true;
    case Arg::Signal:
      *source = entities(kSignalKinds);
      return true;
    case Arg::EnvSignal:
      *source = entities(kSignalKinds, &xSymbolTableRoot, &xEnvProcessNode);
      return true;
    case Arg::Timer: {
      xEntityNode *unit = &xSymbolTableRoot;
      if (xCurrentScope.service) unit = xCurrentScope.service->service;
      else if (xCurrentScope.instance) unit = xCurrentScope.instance->process;
      *source = entities(xMaskOf(xEntityKind::Timer), unit);
      return true;
    }
    case Arg::State: {
      xEntityNode *owner = words.empty() ? nullptr : processNamed(words.back());
      *source = entities(xMaskOf(xEntityKind::State), owner ? owner : &xSymbolTableRoot);
      return true;
    }
    case Arg::Variable:
      *source = xCompletionSource{xCompletionSource::Kind::Variables};
      return true;
    case Arg::Sort:
      *source = entities(xMaskOf(xEntityKind::Sort) | xMaskOf(xEntityKind::Syntype));
      return true;
    case Arg::Procedure:
      *source = entities(xMaskOf(xEntityKind::Procedure));
      return true;
    case Arg::File:
      *source = xCompletionSource{xCompletionSource::Kind::Files};
      return true;
    case Arg::SignalParameters: {
      std::int32_t status = xNotFound;
      xEntityNode *signal =
          words.empty() ? nullptr : xFindEntity(words.front().c_str(), &xSymbolTableRoot, kSignalKinds, nullptr, &status);
      std::size_t parameter = 1;
      for (xEntityNode *c = signal ? signal->firstChild : nullptr; c; c = c->nextSibling, ++parameter)
        if (parameter == index) {
          *source = literalsOf(static_cast<const xVariableNode *>(c)->typeDescriptor);
          return true;
        }
      *source = xCompletionSource{xCompletionSource::Kind::Pids};
      return true;
    }
    case Arg::VariableValue: {
      const xVariableNode *variable = words.empty() ? nullptr : variableNamed(words.front());
      if (!variable) return false;
      *source = literalsOf(variable->typeDescriptor);
      return true;
    }
    case Arg::OnOff:
      *source = xCompletionSource{xCompletionSource::Kind::Words};
      source->words = {"On", "Off"};
      return true;
  }
  return false;
}

void addUnique(std::vector<std::string> &names, std::string name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
}

std::vector<std::string> fileNames(const std::string &word) {
  const std::size_t slash = word.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : word.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? word : word.substr(slash + 1);
  std::vector<std::string> names;
  for (const std::string &entry : xPlatformDirectoryEntries(directory.empty() ? "." : directory)) {
    if (entry.compare(0, base.size(), base) != 0) continue;
    if (entry[0] == '.' && (base.empty() || base[0] != '.')) continue;
    names.push_back(directory + entry);
  }
  std::sort(names.begin(), names.end());
  return names;
}

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The longest beginning that all names share (letter case ignored; the
// first name's letters are kept).
std::string sharedBeginning(const std::vector<std::string> &names) {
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
        if (!process->activeList) return;
        addUnique(names, n->name);
        std::vector<std::string> pids;
        for (const xProcessInstance *p = process->activeList; p; p = p->nextInProcess)
          pids.insert(pids.begin(), std::string(n->name) + ":" + std::to_string(p->Self.record->instanceNumber));
        for (std::string &pid : pids) addUnique(names, std::move(pid));
      });
      break;
    case xCompletionSource::Kind::InstanceNumbers:
      if (source.process) {
        std::vector<std::string> numbers;  // the oldest first, as "?" lists them
        for (const xProcessInstance *p = source.process->activeList; p; p = p->nextInProcess)
          numbers.insert(numbers.begin(), std::to_string(p->Self.record->instanceNumber));
        for (std::string &n : numbers) addUnique(names, std::move(n));
      }
      break;
    case xCompletionSource::Kind::Variables:
      for (const xVariableNode *v : xScopeVariables()) addUnique(names, v->name);
      break;
    case xCompletionSource::Kind::Words:
      for (const std::string &w : source.words) addUnique(names, w);
      break;
    case xCompletionSource::Kind::Literals: {
      const xTypeDescriptor *type = source.sort;
      while (type && type->sortClass == scSyntype) type = static_cast<const xSyntypeDescriptor *>(type)->parent;
      if (type && type->sortNode)
        xForEachListedEntity(xMaskOf(xEntityKind::Literal), type->sortNode, nullptr,
                             [&names](const xEntityNode *n) { addUnique(names, n->name); });
      break;
    }
    case xCompletionSource::Kind::Files:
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
  std::size_t wordStart = beforeCursor.size();
  while (wordStart > 0 && !separator(beforeCursor[wordStart - 1])) --wordStart;
  result.wordStart = wordStart;
  const std::string word = beforeCursor.substr(wordStart);
  // The words of the command being typed (after the last ';').
  const std::size_t commandStart = beforeCursor.rfind(';', wordStart) == std::string::npos
                                       ? 0
                                       : beforeCursor.rfind(';', wordStart) + 1;
  const std::vector<std::string> before =
      splitWords(std::string_view(beforeCursor).substr(commandStart, wordStart - commandStart));

  xCompletionSource source = gPrompts.back();
  if (source.kind == xCompletionSource::Kind::Commands) {
    if (!before.empty()) {
      const xCommandNode *command = commandNamed(before.front());
      const std::vector<std::string> rest(before.begin() + 1, before.end());
      if (!command || !sourceOfArgument(command, rest.size(), rest, &source)) return result;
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
    if (!files || result.replacement.back() != '/') result.replacement += ' ';
    return result;
  }
  std::string shared = sharedBeginning(names);
  // Names grow by whole parts: a shared beginning that ends in a hyphen
  // stops before it, so the next part is typed as "-T".
  if (!files && !shared.empty() && (shared.back() == '-' || shared.back() == '_')) shared.pop_back();
  if (shared.size() > word.size()) {
    result.replace = true;
    result.replacement = shared;
    return result;
  }
  result.listing = names;
  return result;
}
