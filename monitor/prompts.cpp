/*
 * Reads the answers to a command's questions: entity names, process, service and procedure
 * instances, variables, values, words, files and decision paths. The usual pattern is to take a
 * token first, so that an answer already typed on the command line needs no prompt, and to print
 * the prompt only at the end of the line. Entity names go through xResolveEntity, then
 * xFindEntity, which remembers recent outcomes, then xSearchEntity, which uses indexes built from
 * the symbol table; both stores lapse when xPathGraphVersion changes. Variables are looked up in
 * xCurrentScope instead. The end of the code hands the same lexer and prompts to the value reader.
 */
#include "monitor/prompts.h"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kernel/output.h"
#include "kernel/system.h"
#include "monitor/completion.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/name_index.h"
#include "monitor/console.h"
#include "monitor/exported.h"
#include "monitor/scope.h"
#include "predefined/reader.h"
#include "predefined/sorts.h"
#include "predefined/writer.h"
#include "predefined/values.h"

namespace {

bool inInclude() { return xIncludeDepth() > 0; }

// Reads a token; at the end of the line prints the prompt (not from an
// include file) and reads again.  While an internal string is parsed the
// end of the line is the end of input.
std::int32_t firstToken(const char *prompt, char *buffer) {
  std::int32_t kind = xGetToken(buffer);
  if (kind == xxEoln) {
    if (xParsingInternalString()) return xxEoF;
    if (!inInclude()) xPrint(prompt);
    kind = xGetToken(buffer);
  }
  return kind;
}

bool kindWanted(xKindMask mask, const xEntityNode *n) {
  return (mask & xMaskOf(n->kind)) != 0;
}

// The environment has no signal set of its own: what it can send are the
// signals of the paths that leave it.
bool envSends(const xEntityNode *signal) {
  // outPaths may be null, and a null entry ends it. Entries that xIsPathKind rejects are passed
  // over before the cast to xPathNode.
  for (xEntityNode **p = xEnvProcessNode.outPaths; p && *p; ++p)
    if (xIsPathKind(*p) && xSignalSetContains(static_cast<xPathNode *>(*p)->signalSet,
                                              static_cast<const xSignalNode *>(signal)))
      return true;
  return false;
}

// The signal must be a node of kind Signal, since it is cast without a check; xPassesRestriction
// sees to that. A restriction without a signal set admits no signal.
bool signalInSet(const xEntityNode *restriction, const xEntityNode *signal) {
  if (restriction == &xEnvProcessNode) return envSends(signal);
  xSignalNode **set = xUnitSignalSet(restriction);
  return set && xSignalSetContains(set, static_cast<const xSignalNode *>(signal));
}

// Is a path node connected to the restriction entity (it leads to it, or
// leaves it)?
bool pathConnected(const xEntityNode *restriction, const xEntityNode *node) {
  const auto *path = static_cast<const xPathNode *>(node);
  // Looks at the destinations of one direction only. The reverse direction leads to where the path
  // starts, so testing both directions also covers a path that leaves the restriction entity.
  auto leadsTo = [restriction](const xPathNode *p) {
    if (!p || !p->toList) return false;
    for (xEntityNode **e = p->toList; *e; ++e)
      if (*e == restriction) return true;
    return false;
  };
  return leadsTo(path) || leadsTo(path->reverse);
}

}  // namespace

// A null restriction admits everything. Paths are judged by their ends and signals by the signal
// set; for the remaining kinds the restriction matters only when it is the environment. With a
// process as restriction, for example, a timer passes whichever unit it belongs to.
bool xPassesRestriction(const xEntityNode *restriction, const xEntityNode *n) {
  if (!restriction) return true;
  if (n->kind == xEntityKind::Channel || n->kind == xEntityKind::Signalroute) return pathConnected(restriction, n);
  if (n->kind == xEntityKind::Signal) return signalInSet(restriction, n);
  // Timers and remote-procedure signals never come from the environment.
  if (restriction == &xEnvProcessNode) return n->kind != xEntityKind::Timer && n->kind != xEntityKind::RPCSignal;
  return true;
}

namespace {

// Gathers the outcome of one search: the first exact match, the first abbreviation, and for each a
// flag raised when a different entity matches equally well. If "Sta" abbreviates both Start and
// Status, abbrev keeps the first one offered and abbrevAmbiguous is set; a later exact match would
// still win in xSearchEntity.
struct Search {
  const char *text;
  xKindMask mask;
  const xEntityNode *restriction;
  xEntityNode *exact = nullptr;
  bool exactAmbiguous = false;
  xEntityNode *abbrev = nullptr;
  bool abbrevAmbiguous = false;

  // The two directions of a channel or signal route are one path to the
  // user: the first one found (the forward node) stands for both.
  bool sameEntity(const xEntityNode *a, const xEntityNode *b) const {
    return a == b || (xIsPathKind(a) && static_cast<const xPathNode *>(a)->reverse == b);
  }

  // The outcome depends only on the set of entities offered, not on their
  // order, nor on an entity being offered twice.
  void offer(xEntityNode *n) {
    const xNameMatchResult m = xNameMatch(text, n->name);
    if (m == xExactMatch) {
      if (!exact) exact = n;
      else if (!sameEntity(exact, n)) exactAmbiguous = true;
    } else if (m == xAbbreviationMatch) {
      if (!abbrev) abbrev = n;
      else if (!sameEntity(abbrev, n)) abbrevAmbiguous = true;
    }
  }
};

// The entities a search from a node looks at: the whole subtree below it;
// for a process or service that is an instance of a type, the type too when
// states or timers are wanted (they live in the type); for a process type or
// service type, the type it inherits from.  Each node is entered once.
void reachable(xEntityNode *node, bool typeMembers, std::vector<const xEntityNode *> &visited,
               xNameIndex &index) {
  // Besides avoiding repeated work, this check ends the recursion when several instances share a
  // type or a type chain leads back to a node already walked.
  for (const xEntityNode *v : visited)
    if (v == node) return;
  visited.push_back(node);
  for (xEntityNode *c = node->firstChild; c; c = c->nextSibling) {
    // The parent adds the child, so the starting node, or a type reached through the chain, is not
    // in the index itself unless it is also the child of a walked node.
    index.add(c);
    reachable(c, typeMembers, visited, index);
  }
  if (node->kind == xEntityKind::Process || node->kind == xEntityKind::Service) {
    if (typeMembers)
      if (xEntityNode *type = xTypeChainNext(node)) reachable(type, typeMembers, visited, index);
  } else if (node->kind == xEntityKind::ProcessType || node->kind == xEntityKind::ServiceType) {
    if (xEntityNode *super = xTypeChainNext(node)) reachable(super, typeMembers, visited, index);
  }
}

// Length of the per-kind count arrays, which are indexed by the kind's numeric value. A kind with
// a value above Command is left out of the counts, and sameNameCount answers 0 for it.
constexpr std::size_t kKindCount = static_cast<std::size_t>(xEntityKind::Command) + 1;

// What searches look at, by starting node and whether states or timers are
// wanted, built on first use and kept while the symbol table is unchanged;
// and how many entities of each kind carry each name.
struct EntityIndexes {
  // Holds xPathGraphVersion + 1 instead of the version itself, so that 0 means "nothing built yet"
  // even while xPathGraphVersion is 0.
  std::uint64_t version = 0;
  std::map<std::pair<const xEntityNode *, bool>, xNameIndex> searches;
  // By name: how many entities of each kind carry it.
  struct NameHash {
    using is_transparent = void;
    // Hashing a view, together with is_transparent and std::equal_to<>, lets find take a C
    // string's view without building a std::string for each lookup.
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  std::unordered_map<std::string, std::array<std::int32_t, kKindCount>, NameHash, std::equal_to<>> nameCounts;
  bool countsBuilt = false;
  // Counts already given out, by node, so that a repeated question costs a pointer lookup and no
  // hashing of the name. Counts of 0 are kept too.
  std::unordered_map<const xEntityNode *, std::int32_t> byNode;

  // Has to run before the stored data is used, because the indexes hold raw node pointers. Code
  // that changes the symbol table or the paths must therefore also change xPathGraphVersion, or
  // searches go on returning the old nodes.
  void checkVersion() {
    if (version == xPathGraphVersion + 1) return;
    version = xPathGraphVersion + 1;
    searches.clear();
    nameCounts.clear();
    byNode.clear();
    countsBuilt = false;
  }

  // The reference stays valid when indexes for other starting nodes are added, since std::map does
  // not move its elements. It ends when checkVersion clears the map after a version change.
  const xNameIndex &search(xEntityNode *start, bool typeMembers) {
    checkVersion();
    xNameIndex &index = searches[{start, typeMembers}];
    // An empty index doubles as "not built yet", so a start with nothing below it is walked anew
    // on each call.
    if (index.empty()) {
      std::vector<const xEntityNode *> visited;
      reachable(start, typeMembers, visited, index);
    }
    return index;
  }

  // Counts the nodes of the whole symbol table that share both name and kind with the given node,
  // itself included if it is in the table. With two processes and one block called Server, the
  // answer is 2 for either process and 1 for the block.
  std::int32_t sameNameCount(const xEntityNode *node) {
    checkVersion();
    if (!countsBuilt) {
      // An explicit stack replaces recursion; the order of the visit does not matter for counting.
      // The root itself is not counted, only what lies below it.
      std::vector<const xEntityNode *> stack{&xSymbolTableRoot};
      while (!stack.empty()) {
        const xEntityNode *n = stack.back();
        stack.pop_back();
        for (const xEntityNode *c = n->firstChild; c; c = c->nextSibling) {
          if (c->name && kindIndex(c) < kKindCount) ++nameCounts[c->name][kindIndex(c)];
          stack.push_back(c);
        }
      }
      countsBuilt = true;
    }
    // The range test must come before the count array is indexed below, because std::array's
    // operator[] does not check its index.
    if (!node->name || kindIndex(node) >= kKindCount) return 0;
    // The same few nodes are asked again and again (every PId printed).
    if (const auto known = byNode.find(node); known != byNode.end()) return known->second;
    const auto it = nameCounts.find(std::string_view(node->name));
    const std::int32_t count = it == nameCounts.end() ? 0 : it->second[kindIndex(node)];
    byNode.emplace(node, count);
    return count;
  }

  static std::size_t kindIndex(const xEntityNode *node) { return static_cast<std::size_t>(node->kind); }
};

EntityIndexes &entityIndexes() {
  static EntityIndexes indexes;
  return indexes;
}

// Walks the tree directly, without the index, and calls fn for a node before going below it. In
// contrast to reachable, it follows the type chain of processes and services whatever kinds are
// wanted.
template <typename Fn>
void listWalk(xEntityNode *node, xKindMask mask, const xEntityNode *restriction, Fn &fn,
              std::vector<const xEntityNode *> &visited) {
  for (const xEntityNode *v : visited)
    if (v == node) return;
  visited.push_back(node);
  for (xEntityNode *c = node->firstChild; c; c = c->nextSibling) {
    // The filter decides only whether fn is called. The walk goes below a rejected node all the
    // same, because wanted entities may lie under unwanted ones, such as processes under a block.
    if (kindWanted(mask, c) && xPassesRestriction(restriction, c)) fn(c);
    listWalk(c, mask, restriction, fn, visited);
  }
  if (node->kind == xEntityKind::Process || node->kind == xEntityKind::Service ||
      node->kind == xEntityKind::ProcessType || node->kind == xEntityKind::ServiceType)
    if (xEntityNode *type = xTypeChainNext(node)) listWalk(type, mask, restriction, fn, visited);
}

// The keywords that can begin one step of a qualifier. A keyword accepted here also needs a case
// in qualifierMask; otherwise its mask is 0 and the step finds nothing.
bool qualifierKeyword(std::int32_t kind) {
  switch (kind) {
    case xxSystem: case xxPackage: case xxBlock: case xxProcess: case xxService: case xxProcedure:
    case xxOperator: case xxSubstructure: case xxType:
      return true;
    default:
      return false;
  }
}

// `type` says that the word for "type" followed the keyword, as in a process type. It changes the
// mask only for systems, blocks, processes and services; the other keywords ignore it.
xKindMask qualifierMask(std::int32_t keyword, bool type) {
  switch (keyword) {
    case xxSystem: return xMaskOf(type ? xEntityKind::SystemType : xEntityKind::System);
    case xxPackage: return xMaskOf(xEntityKind::Package);
    case xxBlock: return xMaskOf(type ? xEntityKind::BlockType : xEntityKind::Block);
    case xxProcess: return xMaskOf(type ? xEntityKind::ProcessType : xEntityKind::Process);
    case xxService: return xMaskOf(type ? xEntityKind::ServiceType : xEntityKind::Service);
    case xxProcedure: return xMaskOf(xEntityKind::Procedure);
    case xxOperator: return xMaskOf(xEntityKind::Operator);
    case xxSubstructure: return xMaskOf(xEntityKind::Substructure);
    case xxType: return xMaskOf(xEntityKind::Sort) | xMaskOf(xEntityKind::Syntype);
    default: return 0;
  }
}

// Silent for any status other than ambiguous or not found.
void reportFind(std::int32_t status, const char *text) {
  if (status == xAmbiguous) xPrintf("Name was ambiguous: %s\n", text);
  else if (status == xNotFound) xPrintf("Name was not found: %s\n", text);
}

// Accepts only text that is a decimal number to its very end: "12" gives 12, while "12a" is
// refused although *value has been written. An overflowing number is not refused but comes back as
// the limit of long, so the callers check the range themselves.
bool readsAsNumber(const char *text, long *value) {
  if (!text || !*text) return false;
  char *end = nullptr;
  *value = std::strtol(text, &end, 10);
  return *end == '\0';
}

// The unit whose variables the scope shows, and the data they live in.
struct VariableScope {
  xEntityNode *unit;
  // The base to which a variable node's offset is added in xFindVariable.
  char *data;
};

// The innermost unit wins: a procedure before the service, and a service before the process
// instance. With nothing in scope both members are null; forEachVariable then visits nothing, so
// xFindVariable reports "not found" before it would use data.
VariableScope currentVariableScope() {
  xScope &s = xCurrentScope;
  if (s.procedure) return {s.procedure->procedure, reinterpret_cast<char *>(s.procedure)};
  if (s.service) return {s.service->service, reinterpret_cast<char *>(s.service)};
  if (s.instance) return {s.instance->process, reinterpret_cast<char *>(s.instance)};
  return {nullptr, nullptr};
}

bool isVariable(const xEntityNode *n) {
  return n->kind == xEntityKind::Variable || n->kind == xEntityKind::FormalParameter;
}

template <typename Fn>
void forEachVariable(xEntityNode *unit, Fn fn) {
  // A unit's own variables come first, then those of the types along its chain. Nodes without a
  // name are skipped, so fn may use the name without a check.
  for (xEntityNode *u = unit; u; u = xTypeChainNext(u))
    for (xEntityNode *c = u->firstChild; c; c = c->nextSibling)
      if (isVariable(c) && c->name && c->name[0]) fn(static_cast<xVariableNode *>(c));
}

}  // namespace

std::int32_t xSameNameCount(const xEntityNode *node) { return entityIndexes().sameNameCount(node); }

// ---------------------------------------------------------------------------

std::string xValueAsText(const void *address, const xTypeDescriptor *type) {
  xTextBuffer *buffer = xtbNew(64);
  xWriteValue(buffer, address, type);
  // The text is held in a std::string before the buffer is freed, so the result does not depend on
  // the buffer.
  std::string text = xtbText(buffer);
  xtbFree(&buffer);
  return text;
}

// Without a help text the prompt itself is what "?" repeats, through xAskMade. The two forms
// differ on an empty answer: with help, an empty line prints the help and asks again, while
// without help xxEoln is returned, which lets the caller treat it as a default.
std::int32_t xAsk(const char *prompt, const char *help, char *buffer) {
  if (!help)
    return xAskMade([](void *text) -> const char * { return static_cast<const char *>(text); },
                    const_cast<char *>(prompt), buffer);
  std::int32_t kind = xGetToken(buffer);
  if (kind == xxEoF) return kind;
  if (kind == xxEoln) {
    if (xParsingInternalString()) return xxEoF;
    if (!inInclude()) xPrint(prompt);
    kind = xGetToken(buffer);
  }
  while (kind == xxQuestionMark || kind == xxEoln) {
    xPrint(help);
    // After "?" the rest of the line is dropped so that it is not taken as the answer; after an
    // end of line there is no rest to drop.
    if (kind != xxEoln) xSkipLine();
    kind = xGetToken(buffer);
  }
  return kind;
}

// The prompt is made only when it has to be printed, so nothing is built when the answer already
// stands on the line, and it is made afresh for each "?". An empty line after the prompt is
// returned as xxEoln.
std::int32_t xAskMade(const char *(*make)(void *context), void *context, char *buffer) {
  std::int32_t kind = xGetToken(buffer);
  if (kind == xxEoln) {
    if (xParsingInternalString()) return xxEoF;
    if (!inInclude()) xPrint(make(context));
    kind = xGetToken(buffer);
  }
  while (kind == xxQuestionMark) {
    xPrint(make(context));
    xSkipLine();
    kind = xGetToken(buffer);
  }
  return kind;
}

namespace {
// xAskEntity; with `parenthesised` given, the answer may also be written in
// parentheses, "(" name ...: the "(" is skipped and *parenthesised set, and
// the caller skips the ")" after what follows the name.
xEntityNode *askEntity(const char *prompt, xKindMask mask, xEntityNode *start, bool defaultAllowed,
                       xEntityNode *restriction, bool *defaultChosen, bool *parenthesised) {
  // Describes to the completion the same mask, start and restriction that the answer is resolved
  // with. The object is a local of the function so that it spans all the reads below.
  xCompletionSource source{xCompletionSource::Kind::Entities};
  source.mask = mask;
  source.start = start;
  source.restriction = restriction;
  const xPromptCompletion completing(std::move(source));
  char buffer[xTokenSize];
  if (defaultChosen) *defaultChosen = false;
  std::int32_t kind = xGetToken(buffer);
  if (kind == xxEoln) {
    if (xParsingInternalString()) return nullptr;
    if (!inInclude()) xPrint(prompt);
    kind = xGetToken(buffer);
  }
  for (;;) {
    // The token that stands for the default is put back, so the next reader still sees the end of
    // the line or the "}". A "}" ends the question even where no default is allowed.
    if ((kind == xxEoln && defaultAllowed) || kind == xxRCurlyBracket) {
      if (defaultChosen) *defaultChosen = true;
      xUngetToken(kind, buffer);
      return nullptr;
    }
    // Unlike the end of the line, the "-" is used up. Where no default is allowed, defaultChosen
    // stays false, so the caller can tell the refusal from a chosen default.
    if (kind == xxMinus) {
      if (defaultAllowed) {
        if (defaultChosen) *defaultChosen = true;
      } else {
        xPrint("Default name not allowed\n");
      }
      return nullptr;
    }
    if (kind == xxEoF) return nullptr;
    if (kind == xxQuestionMark || kind == xxEoln) {
      // The entities are listed and the question is put again; the new token then runs through all
      // the cases from the top of the loop.
      xListEntities(mask, start, restriction, false);
      xPrint(": ");
      if (kind != xxEoln) xSkipLine();
      kind = xGetToken(buffer);
      continue;
    }
    // Once a "(" has been skipped, the next token goes straight to xResolveEntity, so "?" and "-"
    // have no special meaning after it.
    if (parenthesised && kind == xxLPar) {
      *parenthesised = true;
      kind = xGetToken(buffer);
    }
    return xResolveEntity(kind, buffer, mask, start, restriction);
  }
}
}  // namespace

xEntityNode *xAskEntity(const char *prompt, xKindMask mask, xEntityNode *start, bool defaultAllowed,
                        xEntityNode *restriction, bool *defaultChosen) {
  return askEntity(prompt, mask, start, defaultAllowed, restriction, defaultChosen, nullptr);
}

// Resolves a name with an optional qualifier. For "<<Block B / Process P>> S" the "<<" is skipped,
// B is looked up from the root, P below B, and after ">>" the name S is looked up below P. `kind`
// and `buffer` must hold the token already read; the buffer is overwritten by each later token. On
// failure a message has been printed and null is returned.
xEntityNode *xResolveEntity(std::int32_t kind, char *buffer, xKindMask mask, xEntityNode *start,
                            xEntityNode *restriction) {
  const bool processesWanted = (mask & xMaskOf(xEntityKind::Process)) != 0;
  if (kind == xxNull && processesWanted) return &xNullProcessNode;
  if (kind == xx2LessThan) kind = xGetToken(buffer);
  xEntityNode *current = start ? start : &xSymbolTableRoot;
  if (qualifierKeyword(kind)) {
    // A qualifier counts from the root of the symbol table, whatever start the caller gave.
    current = &xSymbolTableRoot;
    while (qualifierKeyword(kind)) {
      const std::int32_t keyword = kind;
      kind = xGetToken(buffer);
      bool type = false;
      if (kind == xxType && keyword != xxType) {
        type = true;
        kind = xGetToken(buffer);
      }
      // Keywords between xxSystem and xxSender are accepted as names too, so an entity may be
      // called like a keyword. This relies on the numeric order of the token codes.
      if (kind != xxId && !(kind >= xxSystem && kind <= xxSender)) {
        xPrint("No name found\n");
        return nullptr;
      }
      std::int32_t status = xNotFound;
      // The steps of a qualifier are looked up without the restriction, which applies only to the
      // final name.
      xEntityNode *found = xFindEntity(buffer, current, qualifierMask(keyword, type), nullptr, &status);
      if (!found) {
        reportFind(status, buffer);
        return nullptr;
      }
      current = found;
      kind = xGetToken(buffer);
      // In "Block B : 2 / Process P" the number is read past; it does not influence which entity
      // is found.
      if (keyword == xxBlock && kind == xxColon) {
        xGetToken(buffer);  // the block instance number
        kind = xGetToken(buffer);
      }
      if (kind == xxSlash) kind = xGetToken(buffer);
    }
    if (kind == xx2GreaterThan) kind = xGetToken(buffer);
  }
  if (kind == xxEnv && processesWanted) return &xEnvProcessNode;
  const bool operatorsWanted = (mask & xMaskOf(xEntityKind::Operator)) != 0;
  // "+" arrives as a token of its own and not as an identifier, so its spelling is written to the
  // buffer for the lookup by name.
  if (kind == xxPlus && operatorsWanted) {
    std::strcpy(buffer, "+");
  } else if (kind != xxId && !(kind >= xxSystem && kind <= xxSender && buffer[0])) {
    xPrint("No name found\n");
    return nullptr;
  }
  std::int32_t status = xNotFound;
  xEntityNode *found = xFindEntity(buffer, current, mask, restriction, &status);
  // Operators are also looked for among the siblings that follow the sort, up to the next sort or
  // syntype, because a search from the sort covers only what lies below it. Only an exact match
  // counts here.
  if (!found && operatorsWanted && (current->kind == xEntityKind::Sort || current->kind == xEntityKind::Syntype)) {
    for (xEntityNode *n = current->nextSibling; n && n->kind != xEntityKind::Sort && n->kind != xEntityKind::Syntype;
         n = n->nextSibling)
      if (n->kind == xEntityKind::Operator && xNameMatch(buffer, n->name) == xExactMatch) return n;
  }
  if (!found) reportFind(status, buffer);
  return found;
}

namespace {
// The last few searches and their outcomes: a command file names the same
// entities line after line.  An outcome depends only on the symbol table
// and the paths, so it holds while they are unchanged.
struct FoundBefore {
  std::uint64_t version = 0;  // 0: empty
  const xEntityNode *start = nullptr;
  xKindMask mask = 0;
  const xEntityNode *restriction = nullptr;
  std::size_t length = 0;
  char text[48];
  xEntityNode *found = nullptr;
  std::int32_t status = xNotFound;
};
// Filled in turn, so a fifth remembered search replaces the first.
std::array<FoundBefore, 4> gFoundBefore;
std::size_t gFoundNext = 0;
}  // namespace

// Failed and ambiguous searches are remembered along with their status, so they are repeated as
// cheaply as successful ones. A null start and the root itself lead to the same search but count
// as different keys.
xEntityNode *xFindEntity(const char *text, xEntityNode *start, xKindMask mask, xEntityNode *restriction,
                         std::int32_t *status) {
  const std::size_t length = std::strlen(text);
  // Text of up to 47 characters is remembered; longer text is searched for each time.
  const bool remembered = length < sizeof FoundBefore::text;
  if (remembered) {
    for (const FoundBefore &f : gFoundBefore)
      if (f.version == xPathGraphVersion + 1 && f.start == start && f.mask == mask && f.restriction == restriction &&
          f.length == length && std::memcmp(f.text, text, length) == 0) {
        *status = f.status;
        return f.found;
      }
  }
  xEntityNode *found = xSearchEntity(text, start, mask, restriction, status);
  if (remembered) {
    FoundBefore &f = gFoundBefore[gFoundNext];
    gFoundNext = (gFoundNext + 1) % gFoundBefore.size();
    f = {xPathGraphVersion + 1, start, mask, restriction, length, {}, found, *status};
    std::memcpy(f.text, text, length);
  }
  return found;
}

// An exact match takes precedence over abbreviations, even when it is ambiguous: two different
// entities with the typed name give null and xAmbiguous, although a single abbreviation may also
// have been found. A null start means the root.
xEntityNode *xSearchEntity(const char *text, xEntityNode *start, xKindMask mask, xEntityNode *restriction,
                           std::int32_t *status) {
  Search search{text, mask, restriction};
  const xKindMask typeMembers = xMaskOf(xEntityKind::State) | xMaskOf(xEntityKind::Timer);
  // Each start can have two indexes; the one with the members of the types is used only when
  // states or timers are among the wanted kinds.
  const xNameIndex &index = entityIndexes().search(start ? start : &xSymbolTableRoot, (mask & typeMembers) != 0);
  for (xEntityNode *c : index.candidates(text))
    if (kindWanted(mask, c) && xPassesRestriction(restriction, c)) search.offer(c);
  if (search.exact) {
    *status = search.exactAmbiguous ? xAmbiguous : xFound;
    return search.exactAmbiguous ? nullptr : search.exact;
  }
  if (search.abbrev) {
    *status = search.abbrevAmbiguous ? xAmbiguous : xFound;
    return search.abbrevAmbiguous ? nullptr : search.abbrev;
  }
  *status = xNotFound;
  return nullptr;
}

void xListEntities(xKindMask mask, xEntityNode *start, xEntityNode *restriction, bool withKinds) {
  xForEachListedEntity(mask, start, restriction, [withKinds](const xEntityNode *c) {
    if (withKinds) xPrintf("%s %s ", xEntityClassWord(c->kind), xEntityText(c).c_str());
    else xPrintf("%s ", xEntityText(c).c_str());
  });
}

void xForEachListedEntity(xKindMask mask, xEntityNode *start, xEntityNode *restriction,
                          const std::function<void(const xEntityNode *)> &fn) {
  // A fresh list for each call, so the listing does not depend on earlier ones.
  std::vector<const xEntityNode *> visited;
  listWalk(start ? start : &xSymbolTableRoot, mask, restriction, fn, visited);
}

// ---------------------------------------------------------------------------
// Instances
// ---------------------------------------------------------------------------

namespace {
// The instance of `proc` that the rest of the answer names: none, ":" and
// a number, or the number alone.  A name alone stands for `preferred` when
// that is one of several instances of `proc`.
xProcessInstance *askInstanceOf(xProcessNode *proc, xProcessInstance *preferred) {
  // Takes the rest of an answer such as "P", "P:2" or "P 2". The plain "P" is enough when P has
  // one instance; "P:2" names the instance by number, and so does "P 2" when P has several.
  if (!proc->activeList) {
    xPrint("No active instance\n");
    return nullptr;
  }
  char buffer[xTokenSize];
  std::int32_t kind = xGetToken(buffer);
  const bool colon = kind == xxColon;
  if (colon) kind = xGetToken(buffer);
  const bool several = proc->activeList->nextInProcess != nullptr;
  // With a single instance and no colon, the token just read belongs to whatever comes next on the
  // line, so it is put back.
  if (!colon && !several) {
    xUngetToken(kind, buffer);
    return proc->activeList;
  }
  // The preferred instance is taken only when the answer clearly stops after the name. Any other
  // token is read as an instance number.
  if (!colon && preferred && preferred->process == proc &&
      (kind == xxEoln || kind == xxSemicolon || kind == xxRPar || kind == xxEoF)) {
    xUngetToken(kind, buffer);
    return preferred;
  }
  xCompletionSource numbers{xCompletionSource::Kind::InstanceNumbers};
  numbers.process = proc;
  const xPromptCompletion completing(std::move(numbers));
  if (kind == xxEoln) {
    if (!inInclude()) xPrint(colon ? "Instance number : " : "More than one active instance\nInstance number : ");
    kind = xGetToken(buffer);
  }
  while (kind == xxQuestionMark) {
    // Inserting at the front shows the numbers in the reverse of the activeList order.
    std::vector<std::int32_t> numbers;
    for (xProcessInstance *p = proc->activeList; p; p = p->nextInProcess)
      numbers.insert(numbers.begin(), p->Self.record->instanceNumber);
    for (std::int32_t n : numbers) xPrintf("%d ", n);
    xPrint(": ");
    xSkipLine();
    kind = xGetToken(buffer);
  }
  long number = 0;
  if (kind != xxId || !readsAsNumber(buffer, &number)) {
    xPrint("Illegal instance number\n");
    return nullptr;
  }
  if (xRestoreInProgress) xSkipToken({xxPlus});
  // The range is tested before the conversion to 32 bits, which could otherwise turn a large
  // number into one that belongs to another instance.
  if (number > 0 && number <= INT32_MAX)
    if (xProcessInstance *p = xInstanceWithNumber(proc, static_cast<std::int32_t>(number))) return p;
  xPrint("Instance with specified number is not active\n");
  return nullptr;
}
}  // namespace

// Null is returned for a chosen null process as well as for a failure, so a caller that accepts
// null must look at *nullChosen. *process is set as soon as the name is resolved, even if no
// instance is found afterwards.
xProcessInstance *xAskProcessInstance(const char *prompt, xEntityNode *restriction, xProcessNode **process,
                                      bool *nullChosen, xProcessInstance *preferred) {
  if (process) *process = nullptr;
  if (nullChosen) *nullChosen = false;
  bool parenthesised = false;
  xEntityNode *node = askEntity(prompt, xMaskOf(xEntityKind::Process), &xSymbolTableRoot, false, restriction,
                                nullptr, &parenthesised);
  if (!node) return nullptr;
  xProcessInstance *instance = nullptr;
  if (node == &xNullProcessNode) {
    if (nullChosen) *nullChosen = true;
  } else {
    auto *proc = static_cast<xProcessNode *>(node);
    if (process) *process = proc;
    instance = askInstanceOf(proc, preferred);
    if (!instance) return nullptr;
  }
  // In an answer such as "(P:2)" the ")" follows the instance number, so it can be skipped only
  // after askInstanceOf has read that number.
  if (parenthesised) xSkipToken({xxRPar});
  return instance;
}

bool xAskPId(xPId *pid) {
  bool isNull = false;
  xProcessInstance *inst = xAskProcessInstance(" (PId) : ", nullptr, nullptr, &isNull);
  // isNull is tested first because the instance pointer is null both for the null PId, which is a
  // proper answer, and for a failure.
  if (isNull) {
    *pid = xNullPId;
    return true;
  }
  if (!inst) return false;
  *pid = inst->Self;
  return true;
}

xServiceInstance *xAskService(const char *prompt, xProcessInstance *instance, bool defaultAllowed) {
  if (!instance) return nullptr;
  // For a process that is an instance of a type, the services are looked for below the type.
  xEntityNode *typeUnit = instance->process->typeLink ? instance->process->typeLink : instance->process;
  xEntityNode *node = xAskEntity(prompt, xMaskOf(xEntityKind::Service) | xMaskOf(xEntityKind::ServiceType),
                                 typeUnit, defaultAllowed, nullptr);
  if (!node) return nullptr;
  // The name may be that of the service or of its type. If several services share the type, the
  // first in the instance's list is taken. Null also covers a service that has no instance here.
  for (xServiceInstance *s = instance->Services; s; s = s->next)
    if (s->service == node || s->service->typeLink == node) return s;
  return nullptr;
}

// Returns the number if it is positive, 0 when none was given (an empty line after the prompt, or
// "-"), and -1 after printing an error. A number above INT32_MAX falls through to the general
// message.
std::int32_t xAskInstanceNumber(const char *prompt) {
  char buffer[xTokenSize];
  std::int32_t kind = xGetToken(buffer);
  // After a process name, "name:number" as the monitor prints a PId.
  if (kind == xxColon) kind = xGetToken(buffer);
  if (kind == xxEoln) {
    if (!inInclude()) xPrint(prompt);
    kind = xGetToken(buffer);
    if (kind == xxEoln) return 0;
  }
  while (kind == xxQuestionMark) {
    xPrint("integer > 0 : ");
    xSkipLine();
    kind = xGetToken(buffer);
  }
  if (kind == xxMinus) return 0;
  long number = 0;
  if (kind == xxId && readsAsNumber(buffer, &number)) {
    if (number > 0 && number <= INT32_MAX) return static_cast<std::int32_t>(number);
    if (number <= 0) {
      xPrint("Entry number may not be less than 1\n");
      return -1;
    }
  }
  xPrint("Illegal input for instance number\n");
  return -1;
}

std::int32_t xAskEntry(const char *prompt, std::int32_t count) {
  // With one entry and nothing more on the line there is nothing to choose, so the question is
  // left out. Otherwise the result is 1 to count, or -1 after a message.
  if (count == 1 && xAtEndOfLine()) return 1;
  char help[64];
  std::snprintf(help, sizeof help, "integer in range 1 to %d : ", count);
  char buffer[xTokenSize];
  const std::int32_t kind = xAsk(prompt, help, buffer);
  long number = 0;
  if (kind != xxId || !readsAsNumber(buffer, &number)) {
    xPrint("Illegal input for entry number\n");
    return -1;
  }
  if (number < 1) {
    xPrint("Entry number may not be less than 1\n");
    return -1;
  }
  if (number > count) {
    xPrint("Entry number too large\n");
    return -1;
  }
  return static_cast<std::int32_t>(number);
}

// The number counts the active calls of the named procedure in the current scope, outermost first.
// If P calls Q and Q calls P again, "P:1" is the outer call and "P:2" the inner one.
xProcedureInstance *xAskProcedureInstance() {
  xEntityNode *node = xAskEntity("Procedure name : ", xMaskOf(xEntityKind::Procedure) | xMaskOf(xEntityKind::Operator),
                                 &xSymbolTableRoot, false, nullptr);
  if (!node) return nullptr;
  char buffer[xTokenSize];
  std::int32_t kind = xGetToken(buffer);
  if (kind != xxColon) {
    xUngetToken(kind, buffer);
    xPrint("Procedure instance number missing (no colon)\n");
    return nullptr;
  }
  const std::int32_t number = xAskInstanceNumber("Instance number : ");
  if (number <= 0) {
    // Only 0 needs a message here, because xAskInstanceNumber has already printed one for -1.
    if (number == 0) xPrint("Procedure instance number missing\n");
    return nullptr;
  }
  xProcedureInstance *innermost = xCurrentScope.service ? xCurrentScope.service->activeProcedure
                                  : xCurrentScope.instance ? xCurrentScope.instance->activeProcedure
                                                           : nullptr;
  std::vector<xProcedureInstance *> chain;  // outermost first
  // The caller links run from the innermost call outwards, so inserting at the front gives the
  // outermost-first order.
  for (xProcedureInstance *p = innermost; p; p = p->caller)
    if (p->procedure == node) chain.insert(chain.begin(), p);
  if (static_cast<std::int32_t>(chain.size()) < number) {
    xPrint("Procedure instance number too large\n");
    return nullptr;
  }
  return chain[static_cast<std::size_t>(number - 1)];
}

// ---------------------------------------------------------------------------
// Variables
// ---------------------------------------------------------------------------

std::int32_t xAskVariableName(const char *prompt, bool defaultAllowed, char *buffer) {
  // Returns the kind of the token and leaves its text in the buffer without looking the name up.
  // The caller must check for xxEoln and xxMinus before using the text; xxMinus is returned even
  // where the default is refused, after the message.
  const xPromptCompletion completing(xCompletionSource{xCompletionSource::Kind::Variables});
  std::int32_t kind = xGetToken(buffer);
  if (kind == xxEoln) {
    if (!inInclude()) xPrint(prompt);
    kind = xGetToken(buffer);
  }
  for (;;) {
    if ((kind == xxEoln && defaultAllowed) || kind == xxMinus) {
      if (!defaultAllowed) xPrint("Default name not allowed\n");
      return kind;
    }
    if (kind == xxQuestionMark || kind == xxEoln) {
      xListVariables(nullptr);
      xPrint(": ");
      if (kind != xxEoln) xSkipLine();
      kind = xGetToken(buffer);
      continue;
    }
    return kind;
  }
}

std::vector<xVariableNode *> xScopeVariables() {
  std::vector<xVariableNode *> variables;
  forEachVariable(currentVariableScope().unit, [&variables](xVariableNode *v) { variables.push_back(v); });
  return variables;
}

// A null abbreviation lists all the variables in scope.
void xListVariables(const char *abbreviation) {
  forEachVariable(currentVariableScope().unit, [abbreviation](xVariableNode *v) {
    if (!abbreviation || xNameMatch(abbreviation, v->name) != xNoMatch) xPrintf("%s ", v->name);
  });
}

// The same rule as for entities: an exact match beats an abbreviation, and two equally good
// matches are refused. Here each further match counts as a second one, so a variable with the same
// name in the unit and in its type is ambiguous. On success the value's address is stored if the
// caller asked for it.
xVariableNode *xFindVariable(const char *text, void **address) {
  VariableScope scope = currentVariableScope();
  xVariableNode *exact = nullptr, *abbrev = nullptr;
  bool exactTwice = false, abbrevTwice = false;
  forEachVariable(scope.unit, [&](xVariableNode *v) {
    const xNameMatchResult m = xNameMatch(text, v->name);
    if (m == xExactMatch) {
      if (exact) exactTwice = true;
      else exact = v;
    } else if (m == xAbbreviationMatch) {
      if (abbrev) abbrevTwice = true;
      else abbrev = v;
    }
  });
  xVariableNode *found = exact ? (exactTwice ? nullptr : exact) : (abbrevTwice ? nullptr : abbrev);
  if ((exact && exactTwice) || (!exact && abbrevTwice)) {
    xPrintf("Name was ambiguous: %s, it might be an abbreviation of :\n", text);
    xListVariables(text);
    xPrint("\n");
    return nullptr;
  }
  if (!found) {
    xPrintf("Name was not found: %s\n", text);
    return nullptr;
  }
  char *where = scope.data + found->offset;
  // When bit 0 of paramFlags is set, the parameter's slot holds a pointer to the value. It is
  // followed once; otherwise the caller would take the bytes of the pointer for the value.
  if (found->kind == xEntityKind::FormalParameter && (found->paramFlags & 1)) where = *reinterpret_cast<char **>(where);
  if (address) *address = where;
  return found;
}

void xShowVariable(xVariableNode *variable, void *address) {
  const std::string sort =
      variable->sort ? xEntityText(variable->sort) : xSortDisplayName(variable->typeDescriptor);
  xPrintf("%s (%s) = %s\n", variable->name, sort.c_str(), xValueAsText(address, variable->typeDescriptor).c_str());
  // A second line is printed only when an exported copy exists, as its value may differ from the
  // variable's own.
  if (const void *exported = xExportedCopyAt(variable, address))
    xPrintf("%s (exported value) (%s) = %s\n", variable->name, sort.c_str(),
            xValueAsText(exported, variable->typeDescriptor).c_str());
}

bool xAskAssign(const xTypeDescriptor *type, void *address) {
  char buffer[xTokenSize];
  char prompt[300];
  const char *name = type && type->name ? type->name : "";
  std::snprintf(prompt, sizeof prompt, "Value (%s) : ", name);
  xCompletionSource literals{xCompletionSource::Kind::Literals};
  literals.sort = type;
  const xPromptCompletion completing(std::move(literals));
  const std::int32_t kind = xAsk(prompt, nullptr, buffer);
  if (kind == xx2QuestionMark)
    xPrintf(" (%s) = %s : ", xSortDisplayName(type).c_str(), xValueAsText(address, type).c_str());
  else xUngetToken(kind, buffer);
  // The value is read into a fresh area and only then assigned, so a
  // failed read leaves the variable as it was.
  const xTypeDescriptor *base = xResolveType(type);
  const std::size_t size = base && base->valueSize > 0 ? static_cast<std::size_t>(base->valueSize) : 1;
  // Rounds the size up to whole max_align_t units, so that a value of any ordinary type is
  // aligned. With 16-byte units, a value of 20 bytes gets (20 + 15) / 16 = 2 units, or 32 bytes.
  std::vector<std::max_align_t> fresh((size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
  xValueDefault(fresh.data(), type);
  if (!xReadValue(fresh.data(), type)) {
    // The vector gives back only the area itself; what the value holds beyond it has to be
    // released through xValueFree, on both failure paths.
    xValueFree(fresh.data(), type);
    xPrint("Value not assigned\n");
    return false;
  }
  const xSortNode *sort = type ? type->sortNode : nullptr;
  // The order of the conditions matters: the user is asked only after the range test has failed,
  // and not at all during a restore.
  if (!xRestoreInProgress && sort && sort->rangeTestFn && !sort->rangeTestFn(fresh.data()) &&
      !xConfirm("Value out of range, do you still want to assign value : ")) {
    xValueFree(fresh.data(), type);
    xPrint("Value not assigned\n");
    return false;
  }
  xValueAssign(address, fresh.data(), xafFreeOld | xafHeld, type);
  xPrint("Value assigned\n");
  return true;
}

// ---------------------------------------------------------------------------
// Choices and files
// ---------------------------------------------------------------------------

xOnOffAnswer xAskOnOff(const char *prompt, const char *on, const char *off) {
  xCompletionSource words{xCompletionSource::Kind::Words};
  words.words = {on, off};
  const xPromptCompletion completing(std::move(words));
  char buffer[xTokenSize];
  std::int32_t kind = firstToken(prompt, buffer);
  if (kind == xxMinus) return xAnswerNone;
  while (kind == xxQuestionMark || kind == xxEoln) {
    xPrintf("%s ", on);
    xPrintf("%s ", off);
    xPrint(": ");
    if (kind != xxEoln) xSkipLine();
    kind = xGetToken(buffer);
  }
  if (kind != xxId) return xAnswerNone;
  // "on" is tried first, so text that abbreviates both words, such as "o" for On and Off, counts
  // as on.
  if (xNameMatch(buffer, on) != xNoMatch) return xAnswerOn;
  if (xNameMatch(buffer, off) != xNoMatch) return xAnswerOff;
  return xAnswerNone;
}

// Returns the index of the chosen word. The first word that matches wins, so the order of the
// words decides for an abbreviation that fits several. An empty line after the prompt gives
// xChoiceInvalid, whereas xAskOnOff lists its words and asks again.
std::int32_t xAskChoice(const char *prompt, const char *const *words, std::int32_t count) {
  xCompletionSource choices{xCompletionSource::Kind::Words};
  choices.words.assign(words, words + count);
  const xPromptCompletion completing(std::move(choices));
  char buffer[xTokenSize];
  std::int32_t kind = firstToken(prompt, buffer);
  if (kind == xxMinus) return xChoiceUnchanged;
  if (kind == xxLBracket) return xChoiceAbandoned;
  while (kind == xxQuestionMark) {
    for (std::int32_t i = 0; i < count; ++i) xPrintf("%s ", words[i]);
    xPrint(": ");
    xSkipLine();
    kind = xGetToken(buffer);
  }
  if (kind != xxId) return xChoiceInvalid;
  for (std::int32_t i = 0; i < count; ++i)
    if (xNameMatch(buffer, words[i]) != xNoMatch) return i;
  return xChoiceInvalid;
}

namespace {
// A quoted answer is taken without its quotes.
void unquote(char *buffer) {
  // For 'ab' with its quotes n is 4: the move brings ab, the closing quote and the terminator to
  // the front, and then index 2, the closing quote, becomes the terminator. A lone quote leaves an
  // empty string.
  const std::size_t n = std::strlen(buffer);
  std::memmove(buffer, buffer + 1, n);
  if (n >= 2) buffer[n - 2] = '\0';
}
}  // namespace

bool xAskFileName(const char *help, char *buffer) {
  const xPromptCompletion completing(xCompletionSource{xCompletionSource::Kind::Files});
  std::int32_t kind = xAsk("File name : ", help, buffer);
  if (kind == xxLBracket || kind == xxEoF || kind == xxEoln) return false;
  if (kind == xxString || kind == xxASN1String) {
    unquote(buffer);
    return true;
  }
  // The name is the blank-delimited word that this token starts, as typed.
  xUngetToken(kind, buffer);
  // Takes the whole word at once, because a name with separators or dots may be made up of several
  // tokens. The word is not skipped here, whereas xAskDirectory follows the same call with
  // xSkipWord.
  xPeekWord(buffer);
  return buffer[0] != '\0';
}

bool xAskFile(xPlatformFile **file, bool mustExist, char *buffer, const char *extension) {
  char help[300];
  std::snprintf(help, sizeof help, mustExist ? " Name of existing file (*.%s) : " : " Legal filename (*.%s) : ",
                extension);
  *file = nullptr;
  // False without a message from here means that no name was given; a file that cannot be opened
  // is reported below, and *file stays null in both cases.
  if (!xAskFileName(help, buffer)) return false;
  if (mustExist) {
    *file = xPlatformFileOpen(buffer, xFileMode::Read);
    if (!*file) {
      xPrintf("File %s not found\n", buffer);
      return false;
    }
    return true;
  }
  // "stdout" stands for the console only when writing; with mustExist it is an ordinary file name.
  if (std::strcmp(buffer, "stdout") == 0) {
    *file = xPlatformConsoleFile();
    return true;
  }
  *file = xPlatformFileOpen(buffer, xFileMode::Write);
  if (!*file) {
    xPrintf("File %s could not be created\n", buffer);
    return false;
  }
  return true;
}

bool xAskDirectory(const char *help, char *buffer, bool *isDefault) {
  const xPromptCompletion completing(xCompletionSource{xCompletionSource::Kind::Files});
  *isDefault = false;
  std::int32_t kind = xAsk("Directory name : ", help, buffer);
  if (kind == xxLBracket || kind == xxEoF || kind == xxEoln) return false;
  // For "-" the buffer holds no directory name, so the caller must look at *isDefault before using
  // it.
  if (kind == xxMinus) {
    *isDefault = true;
    return true;
  }
  if (kind == xxString || kind == xxASN1String) {
    unquote(buffer);
    return true;
  }
  xUngetToken(kind, buffer);
  xPeekWord(buffer);
  xSkipWord();
  return buffer[0] != '\0';
}

std::int32_t xAskDecisionPath(std::int32_t count, const char *const *labels, const char *const *symbolRefs,
                              bool withLabels) {
  char buffer[xTokenSize];
  // Repeats until a path from 1 to count is given; only the end of input leaves with -1. The
  // prompt is printed even when the answer comes from an include file.
  for (;;) {
    if (inInclude()) {
      xPrint("Enter path :");
      xPrint(" ");
    } else {
      xPrint("Enter path : ");
    }
    std::int32_t kind = xGetToken(buffer);
    while (kind == xxQuestionMark || kind == xxEoln) {
      for (std::int32_t i = 1; i <= count; ++i) {
        // The last label gets no line break, so that the ": " printed after the loop stands on the
        // same line.
        if (withLabels) xPrintf(i < count ? "%d /* \"%s\" */\n" : "%d /* \"%s\" */", i, labels ? labels[i - 1] : "");
        else xPrintf("%d ", i);
      }
      xPrint(": ");
      if (kind != xxEoln) xSkipLine();
      kind = xGetToken(buffer);
    }
    if (kind == xxEoF) return -1;
    if (kind != xxId) {
      xPrintf("Illegal value, must be in range 1..%d\n", count);
      // The rest of a rejected line is dropped, so its remaining words are not tried as further
      // answers.
      xSkipLine();
      continue;
    }
    long number = 0;
    if (!readsAsNumber(buffer, &number)) {
      xPrint("Error in value\n");
      xSkipLine();
      continue;
    }
    if (number < 1 || number > count) {
      xPrintf("Error in value, must be in range 1..%d\n", count);
      xSkipLine();
      continue;
    }
    // One more token decides what the number is for: "2 ?" shows the symbol reference of path 2
    // and asks again, while "2 break" requests the interrupt and still returns 2. Any other token
    // is put back.
    kind = xGetToken(buffer);
    if (kind == xxQuestionMark) {
      xPrintf("QDR reference: %s\n", symbolRefs ? symbolRefs[number - 1] : "");
      xSkipLine();
      continue;
    }
    // Only the full word counts, so an abbreviation of it is left for the next reader.
    if (kind == xxId && xNameMatch(buffer, "break") == xExactMatch) xRequestDecisionBreak();
    else xUngetToken(kind, buffer);
    return static_cast<std::int32_t>(number);
  }
}

// ---------------------------------------------------------------------------
// The reader's input: the monitor's lexer and prompts
// ---------------------------------------------------------------------------

namespace {

bool includeOpen() { return xIncludeDepth() > 0; }
bool restoring() { return xRestoreInProgress != 0; }

// The initialisers are positional and must follow the member order of xReaderInput; entries with
// the same signature could be swapped without a compile error.
const xReaderInput kReaderInput{xGetToken,      xUngetToken,     xAsk,      xAskPId, xSkipLine,
                                includeOpen,    xParsingInternalString, restoring, nullptr};

}  // namespace

void xInstallReaderInput() {
  // The table is passed by address; as a constant at namespace scope it stays valid for the whole
  // run.
  xSetReaderInput(&kReaderInput);
}
