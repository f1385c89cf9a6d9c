/*
 * Lets the user look at the state of the simulated system: variables, queues, timers, signals,
 * instances, paths and the symbol table, and change how values are printed. The variable commands
 * find an address in the current scope and pass it to xSelectComponent, which follows the rest of
 * the input line into the value by calling itself for each index, component or pointer step. The
 * same path serves assignment, with the mode deciding at the last step. A token that belongs to a
 * later step is put back for it to read. The listing commands walk the kernel's queues and the
 * node tree, and the settings commands change the shared value writer.
 */
#include "monitor/examine.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "kernel/schedule.h"
#include "kernel/system.h"
#include "monitor/input.h"
#include "monitor/monitor.h"
#include "monitor/console.h"
#include "monitor/prompts.h"
#include "monitor/scope.h"
#include "predefined/generators.h"
#include "predefined/predefined.h"
#include "predefined/reader.h"
#include "predefined/values.h"
#include "predefined/writer.h"

namespace {

// Width of the instance column, shared by the list heading and its lines so that they stay
// aligned.
constexpr int kPIdWidth = 27;
constexpr const char *kVariablePrompt = "Variable name (type ? after name to select component) : ";

// Used to leave prompts out while commands are read from an included file.
bool inInclude() { return xIncludeDepth() > 0; }

// ---------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------

bool isStartupSignal(const xSignalInstance *s) {
  // A signal without a node is not a startup signal and is therefore still listed.
  return s->signal && s->signal->kind == xEntityKind::StartupSignal;
}

// A continuous signal is known by the address of its one shared node and not by its name.
bool isContinuousCarrier(const xSignalInstance *s) { return s->signal == &xContSignalNode; }

const char *signalName(const xSignalInstance *s) { return s->signal && s->signal->name ? s->signal->name : ""; }

// The queue is a ring with InputPort as its head, which carries no signal itself. Startup signals
// are left out here, so the count, the listing and the entry numbers of Examine-Signal-Instance
// agree. The next link is read after fn returns, so fn must not unlink the signal.
template <typename Fn>
void forEachPortSignal(xProcessInstance *instance, Fn fn) {
  xSignalInstance *head = &instance->InputPort;
  for (xSignalInstance *s = head->next; s && s != head; s = s->next)
    if (!isStartupSignal(s)) fn(s);
}

// Walks the ring of timers in queue order, which gives the list and the examine command the same
// entry numbers. The head is not passed to fn, and fn must not unlink a timer.
template <typename Fn>
void forEachTimer(Fn fn) {
  xSignalInstance *head = &xSysD.timerQueue;
  for (xSignalInstance *s = head->next; s && s != head; s = s->next) fn(static_cast<xTimerInstance *>(s));
}

std::string timeText(xTime t) { return xValueAsText(&t, &xTypeTime); }

// The value of a discrete sort (integers, Character, Boolean, Octet,
// enumerations) as an integer.
std::int64_t discreteValue(const void *value, const xTypeDescriptor *type) {
  const xTypeDescriptor *t = xResolveType(type);
  // A sort that cannot be resolved gives 0. The copies below work for values at any address,
  // aligned or not.
  if (!t) return 0;
  switch (t->sortClass) {
    case scCharacter:
    case scOctet:
    case scBit: {
      unsigned char c;
      std::memcpy(&c, value, 1);
      return c;
    }
    case scUnsignedShortInt: {
      std::uint16_t v;
      std::memcpy(&v, value, 2);
      return v;
    }
    case scUnsignedInt:
    case scUnsignedLongInt: {
      std::uint32_t v;
      std::memcpy(&v, value, 4);
      return v;
    }
    default:
      // The remaining sorts are read by their size: 1 or 2 bytes when the sort has that size,
      // otherwise 4.
      return xGetTag(value, t->valueSize == 1 || t->valueSize == 2 ? t->valueSize : 4);
  }
}

// ---------------------------------------------------------------------------
// Reading index and element values from the command line
// ---------------------------------------------------------------------------

// Reads a value with the value reader (its messages are printed on
// failure).
bool readValue(void *value, const xTypeDescriptor *type) { return xReadValue(value, type) != 0; }

// A value buffer of a sort, released through the generic operations.
class ValueBox {
 public:
  // The buffer starts as zeros, and the destructor frees whatever the value has come to own. It
  // has 8 spare bytes: a 4-byte sort gets 12, and a missing or sizeless sort gets 16.
  explicit ValueBox(const xTypeDescriptor *type)
      : type_(type), bytes_(static_cast<std::size_t>(type && type->valueSize > 0 ? type->valueSize : 8) + 8, 0) {}
  ~ValueBox() { xValueFree(data(), type_); }
  // A copy would share what the value owns, and both destructors would then free it.
  ValueBox(const ValueBox &) = delete;
  ValueBox &operator=(const ValueBox &) = delete;
  void *data() { return bytes_.data(); }

 private:
  // Belongs to the caller and must outlive the box, as the destructor needs it.
  const xTypeDescriptor *type_;
  std::vector<unsigned char> bytes_;
};

// Reads an index: prints the prompt when the line is used up.
bool readIndex(const char *promptFormat, void *value, const xTypeDescriptor *indexType) {
  // Looks at the next token just to learn whether the line is used up, then puts it back so that
  // the value reader sees the whole index. promptFormat must hold exactly one %s, for the name of
  // the index sort.
  char buffer[xTokenSize];
  std::int32_t kind = xGetToken(buffer);
  while (kind == xxEoln || kind == xxQuestionMark) {
    // The end of a stored line cannot be followed by a question to the user, so the index counts
    // as missing.
    if (kind == xxEoln && xParsingInternalString()) return false;
    if (!inInclude()) xPrintf(promptFormat, indexType && indexType->name ? indexType->name : "");
    if (kind == xxQuestionMark) xSkipLine();
    kind = xGetToken(buffer);
  }
  if (kind == xxEoF) return false;
  xUngetToken(kind, buffer);
  return readValue(value, indexType);
}

// ---------------------------------------------------------------------------
// Component selection
// ---------------------------------------------------------------------------

bool endsSelection(std::int32_t kind, std::int32_t sortClass) {
  // Tells whether the selection stops at the value reached so far. Besides the end of the command
  // these are tokens that can open a new value, so an assignment such as "a (: ..." leaves them
  // for the value reader. Null ends the selection for a communication buffer only.
  switch (kind) {
    case xxEoln: case xxEoF: case xxSemicolon: case xxLParDot: case xxLParColon: case xxLBracket:
    case xxLCurlyBracket:
      return true;
    case xxNull:
      return sortClass == scComBuf;
    default:
      return false;
  }
}

bool showSelected(xSelectMode mode, const std::string &name, const xTypeDescriptor *type, void *address) {
  // When assigning, the new value is stored before the line is printed, so the output shows the
  // result. A failed assignment prints no value.
  if (mode == xSelectMode::Assign && !xAskAssign(type, address)) return false;
  xPrintf("%s (%s) = %s\n", name.c_str(), xSortDisplayName(type).c_str(), xValueAsText(address, type).c_str());
  return true;
}

bool validGArrayIndexSort(const xTypeDescriptor *index) {
  // The sort is resolved first, so a syntype is judged by the sort it is based on.
  const xTypeDescriptor *t = xResolveType(index);
  if (!t) return false;
  switch (t->sortClass) {
    case scInteger: case scCharacter: case scCharstring: case scPId: case scShortInt: case scLongInt:
    case scUnsignedShortInt: case scUnsignedInt: case scUnsignedLongInt:
      return true;
    default:
      return false;
  }
}

// Passes the range test of every syntype layer of the sort.
bool inIndexRange(const void *value, const xTypeDescriptor *type) {
  // Tests from the outermost layer inwards. If a syntype 0..10 is based on one with 0..100, the
  // value 50 already fails at the first.
  for (const xTypeDescriptor *t = type; t; ) {
    if (t->sortNode && t->sortNode->rangeTestFn && !t->sortNode->rangeTestFn(value)) return false;
    // Only syntypes and inherited sorts have a parent; the cast in the next step relies on this
    // stop.
    if (t->sortClass != scSyntype && t->sortClass != scInherits) break;
    t = static_cast<const xSyntypeDescriptor *>(t)->parent;
  }
  return true;
}

// Element address of an array-like value at a zero-based position; null
// for an unallocated communication buffer.
unsigned char *arrayBase(const xArrayDescriptor *a, void *address) {
  // A communication buffer variable holds a pointer to a block whose elements begin after one
  // 32-bit integer. Other arrays lie directly at the address.
  if (a->sortClass != scComBuf) return static_cast<unsigned char *>(address);
  unsigned char *block = nullptr;
  std::memcpy(&block, address, sizeof block);
  return block ? block + sizeof(std::int32_t) : nullptr;
}

bool selectRange(xSelectMode mode, const std::string &name, const xArrayDescriptor *a, unsigned char *base,
                 void *lowerValue) {
  // Handles "lower:upper" once the lower index and the colon have been read. The caller has
  // already tested the lower index, so here the upper one is tested, and then their order.
  const xTypeDescriptor *indexType = a->index ? a->index : &xTypeInteger;
  ValueBox upper(indexType);
  if (!readIndex("Upper index (%s) : ", upper.data(), indexType)) return false;
  xSkipToken({xxRPar});
  // Positions count from zero: in an array that starts at index 5, the range 7:9 becomes positions
  // 2 to 4.
  const std::int64_t low = discreteValue(lowerValue, indexType) - a->lowest;
  const std::int64_t high = discreteValue(upper.data(), indexType) - a->lowest;
  if (high < 0 || high >= a->length) {
    xPrint("Array index out of range\n");
    return false;
  }
  if (high < low) {
    xPrint("Higher index less than lower index\n");
    return false;
  }
  // Distance in bytes from one element to the next, used for every address below.
  const std::int32_t size = a->element ? a->element->valueSize : 0;
  if (mode == xSelectMode::Assign) {
    // The opening bracket and the commas are optional, so the values may also be given one by one
    // at the prompts.
    xSkipToken({xxLParColon});
    const xTypeDescriptor *idx = xResolveType(indexType);
    for (std::int64_t i = low; i <= high; ++i) {
      xSkipToken({xxComma});
      // The index is shown only when the line is used up and a user is there to answer. It is
      // written in the manner of the index sort, so position 2 of an array starting at 'a' is
      // shown as c.
      if (xAtEndOfLine() && !inInclude() && !xParsingInternalString()) {
        const std::int64_t index = i + a->lowest;
        switch (idx ? idx->sortClass : scInteger) {
          case scCharacter: xPrintf(" Index=%c", static_cast<char>(index)); break;
          case scOctet: xPrintf(" Index=%.2X", static_cast<unsigned>(index)); break;
          case scBoolean: xPrint(index ? " Index=true" : " Index=false"); break;
          case scEnum: {
            const auto *e = static_cast<const xEnumDescriptor *>(idx);
            const char *literal = "";
            // An enumeration stores a number, so its literal has to be looked up; without a match
            // the name stays empty.
            for (std::int32_t l = 0; l < e->literalCount; ++l)
              if (e->literals[l].value == index) literal = e->literals[l].name;
            xPrintf(" Index=%s", literal);
            break;
          }
          default: xPrintf(" Index=%ld", static_cast<long>(index)); break;
        }
        xPrintf(" (%s) : ", a->element && a->element->name ? a->element->name : "");
      }
      // Each element is first read into a box of its own, so an illegal value leaves the old
      // element alone. Elements assigned before it keep their new values.
      ValueBox element(a->element);
      if (!readValue(element.data(), a->element)) {
        xPrint("Illegal component value\n");
        return false;
      }
      // The value has to be copied because the box frees its own contents at the end of each
      // round; the old contents of the element are released.
      xValueAssign(base + i * size, element.data(), xafCopy | xafHeld | xafFreeOld, a->element);
    }
    if (xAtEndOfLine() && !inInclude() && !xParsingInternalString()) xPrint(" End of array range : ");
  }
  // Both modes end by printing the whole range as it now stands, for example "a(2:4) = (: 1, 2, 3
  // :)".
  std::string text = name + "(" + xValueAsText(lowerValue, indexType) + ":" + xValueAsText(upper.data(), indexType) +
                     ") = (: ";
  for (std::int64_t i = low; i <= high; ++i) {
    if (i > low) text += ", ";
    text += xValueAsText(base + i * size, a->element);
  }
  text += " :)\n";
  xPrint(text.c_str());
  return true;
}

bool selectIndexed(xSelectMode mode, const std::string &name, const xTypeDescriptor *t, void *address) {
  // A comma is taken like an opening parenthesis, and the closing one is optional further down.
  // "a(1,2)" and "a(1)(2)" thus reach the same nested element.
  xSkipToken({xxLPar, xxComma});
  const xTypeDescriptor *indexType = &xTypeInteger;
  // Strings are indexed by Integer; the array sorts name their own index sort, with Integer used
  // when it is missing.
  if (t->sortClass == scGArray) indexType = static_cast<const xGArrayDescriptor *>(t)->index;
  else if (t->sortClass != scString) indexType = static_cast<const xArrayDescriptor *>(t)->index;
  if (!indexType) indexType = &xTypeInteger;
  if (t->sortClass == scGArray && !validGArrayIndexSort(indexType)) {
    xPrint("Components to general arrays can only be handled for index types\n");
    xPrint("Integer, Character, Charstring, PId, and syntypes of these types.\n");
    return false;
  }
  ValueBox index(indexType);
  if (!readIndex("Index (%s) : ", index.data(), indexType)) return false;

  void *element = nullptr;
  const xTypeDescriptor *elementType = nullptr;
  switch (t->sortClass) {
    case scArray:
    case scCarray:
    case scComBuf: {
      const auto *a = static_cast<const xArrayDescriptor *>(t);
      // The declared index becomes a position from zero: with lowest 5 and length 6, index 5 gives
      // 0, 10 gives 5, and 11 is refused.
      const std::int64_t position = discreteValue(index.data(), indexType) - a->lowest;
      if (position < 0 || position >= a->length) {
        xPrint("Array index out of range\n");
        return false;
      }
      unsigned char *base = arrayBase(a, address);
      // A buffer that has not been allocated has no elements to point at, so this test must come
      // before any address is worked out.
      if (!base) {
        xPrint("Not allowed to assign or examine component in \n");
        xPrint("a not allocated communication buffer variable. \n");
        return false;
      }
      // A colon turns the index into the lower end of a range. A range ends the selection:
      // selectRange prints the result itself and does not go deeper.
      if (xSkipToken({xxColon})) return selectRange(mode, name, a, base, index.data());
      element = base + position * (a->element ? a->element->valueSize : 0);
      elementType = a->element;
      break;
    }
    case scString: {
      const auto *l = static_cast<const xListDescriptor *>(t);
      // Strings count from 1: with length 3, the indexes 1 to 3 are valid. The element is found by
      // following the links, so index 1 takes no step.
      const std::int64_t i = discreteValue(index.data(), indexType);
      auto *list = static_cast<xListValue *>(address);
      if (i < 1) {
        xPrint("String index must be >= 1\n");
        return false;
      }
      if (i > list->length) {
        xPrint("String index too large\n");
        return false;
      }
      xListNode *node = list->first;
      for (std::int64_t k = 1; node && k < i; ++k) node = node->next;
      // Guards against a chain that ends before the recorded length.
      if (!node) {
        xPrint("String index too large\n");
        return false;
      }
      // The element lies inside its list node, at an offset given by the string's descriptor.
      element = reinterpret_cast<unsigned char *>(node) + l->elementOffset;
      elementType = l->element;
      break;
    }
    case scGArray: {
      const auto *g = static_cast<const xGArrayDescriptor *>(t);
      // A general array has no fixed length, so the index is tested against the range of its sort
      // instead.
      if (!inIndexRange(index.data(), indexType)) {
        xPrint("Array index out of range\n");
        return false;
      }
      // Reading and assigning use different element functions, so examining a value does not go
      // through the one meant for changes. If no element comes back, xSelectComponent returns
      // false on the null address.
      element = mode == xSelectMode::Assign ? xGArrayModify(address, index.data(), t)
                                            : xGArrayExtract(address, index.data(), t);
      elementType = g->element;
      break;
    }
    default:
      return false;
  }
  xSkipToken({xxRPar});
  // Continues with the element under its longer name, such as "a(3)", so the final line shows the
  // full path the user took.
  return xSelectComponent(mode, name + "(" + xValueAsText(index.data(), indexType) + ")", elementType, element);
}

// Reads a component name among `names`; -1 when none was chosen (message
// printed, or the default taken when allowed).
std::int32_t askComponent(const std::vector<const char *> &names, bool defaultAllowed) {
  char buffer[xTokenSize];
  std::int32_t kind = xGetToken(buffer);
  if (kind == xxEoln) {
    if (xParsingInternalString()) return -1;
    if (!inInclude()) xPrint("Component : ");
    kind = xGetToken(buffer);
  }
  // A question mark lists the names and asks again. So does an empty line when the user has
  // already typed "!" or an arrow, since a component is then required.
  while (kind == xxQuestionMark || (kind == xxEoln && !defaultAllowed)) {
    for (const char *n : names) xPrintf("%s ", n);
    xPrint(": ");
    if (kind != xxEoln) xSkipLine();
    kind = xGetToken(buffer);
  }
  if (kind == xxEoln || kind == xxMinus || kind == xxSemicolon || kind == xxEoF) {
    if (!defaultAllowed && kind == xxMinus) xPrint("Default name not allowed\n");
    // The end of the command is put back so that whoever reads next still finds it.
    if (kind == xxSemicolon || kind == xxEoln) xUngetToken(kind, buffer);
    return -1;
  }
  if (kind != xxId) {
    xPrint("No name found\n");
    return -1;
  }
  // An exact match wins over abbreviations, however many of those there are. An abbreviation is
  // accepted only if it fits a single name.
  std::int32_t exact = -1, abbrev = -1;
  bool exactTwice = false, abbrevTwice = false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const xNameMatchResult m = xNameMatch(buffer, names[i]);
    if (m == xExactMatch) {
      // Tested before the position is overwritten, so it turns true at the second match and stays
      // true for later ones.
      exactTwice = exact >= 0;
      exact = static_cast<std::int32_t>(i);
    } else if (m == xAbbreviationMatch) {
      abbrevTwice = abbrev >= 0;
      abbrev = static_cast<std::int32_t>(i);
    }
  }
  if (exact >= 0 && !exactTwice) return exact;
  if (exact < 0 && abbrev >= 0 && !abbrevTwice) return abbrev;
  xPrintf(exact >= 0 || abbrev >= 0 ? "Name was ambiguous: %s\n" : "Name was not found: %s\n", buffer);
  return -1;
}

bool selectStructured(xSelectMode mode, const std::string &name, const xTypeDescriptor *t, void *address) {
  char buffer[xTokenSize];
  std::int32_t kind = xGetToken(buffer);
  const bool arrow = kind == xxArrow;
  // After "!" or an arrow a component name must follow. Any other token is put back, and the name
  // becomes optional.
  const bool required = kind == xxArrow || kind == xxExclMark;
  if (!required) xUngetToken(kind, buffer);
  auto *bytes = static_cast<unsigned char *>(address);
  std::vector<const char *> names;
  if (t->sortClass == scStruct) {
    const auto *s = static_cast<const xStructDescriptor *>(t);
    for (std::int32_t i = 0; i < s->componentCount; ++i) names.push_back(s->components[i].name);
    const std::int32_t c = askComponent(names, !required);
    if (c < 0) return false;
    const xComponentInfo &info = s->components[c];
    // A negative offset marks a bitfield, which has no address of its own to read from or write
    // to.
    if (info.offset < 0) {
      xPrint("A bitfield component cannot be selected for read or write\n");
      return false;
    }
    const std::string sub = name + (arrow ? "->" : "!") + info.name;
    const bool ok = xSelectComponent(mode, sub, info.type, bytes + info.offset);
    // An optional component has a separate presence flag in the struct. It is set only after the
    // assignment has succeeded, so a refused value does not make the component present. An offset
    // of 0 or less means there is no flag.
    if (ok && mode == xSelectMode::Assign && info.extra && info.extra->presentOffset > 0) {
      const std::int32_t present = 1;
      std::memcpy(bytes + info.extra->presentOffset, &present, sizeof present);
    }
    return ok;
  }
  const xAlternativeInfo *alternatives = nullptr;
  std::int32_t count = 0;
  const char *tagName = nullptr;
  if (t->sortClass == scUnionC) {
    const auto *u = static_cast<const xUnionCDescriptor *>(t);
    alternatives = u->alternatives;
    count = u->alternativeCount;
  } else {
    const auto *u = static_cast<const xUnionDescriptor *>(t);
    alternatives = u->alternatives;
    count = u->alternativeCount;
    tagName = t->sortClass == scChoice ? "Present" : "Tag";
  }
  for (std::int32_t i = 0; i < count; ++i) names.push_back(alternatives[i].name);
  // The tag is offered as one more name after the alternatives, so choosing it gives the index
  // count. With 3 alternatives, 0 to 2 are values and 3 is the tag.
  if (tagName) names.push_back(tagName);
  const std::int32_t c = askComponent(names, !required);
  if (c < 0) return false;
  const std::string sub = name + (arrow ? "->" : "!") + names[static_cast<std::size_t>(c)];
  // A C union has no tag to test, and all its alternatives start at the same address.
  if (t->sortClass == scUnionC) return xSelectComponent(mode, sub, alternatives[c].type, bytes);
  const auto *u = static_cast<const xUnionDescriptor *>(t);
  if (c == count) {
    // Changing the tag alone would leave it out of step with the stored value, so it can only be
    // examined.
    if (mode == xSelectMode::Assign) {
      xPrint(t->sortClass == scChoice ? "It is not allowed to change the value of only the Present component\n"
                                      : "It is not allowed to change the value of only the tag component\n");
      return false;
    }
    return showSelected(mode, sub, u->tagDescriptor, bytes);
  }
  // The tag holds the position of the active alternative: with tag 2, only the third one can be
  // selected.
  if (xGetTag(bytes, u->tagSize) != c) {
    xPrintf("Selected component (%s) is not active\n", names[static_cast<std::size_t>(c)]);
    return false;
  }
  return xSelectComponent(mode, sub, alternatives[c].type, bytes + u->valueOffset);
}

bool selectReference(xSelectMode mode, const std::string &name, const xTypeDescriptor *t, void *address) {
  char buffer[xTokenSize];
  // Without an arrow the reference itself is shown or assigned, and the pointer is not followed.
  const std::int32_t kind = xGetToken(buffer);
  if (kind != xxStarArrow && kind != xxArrow) {
    xUngetToken(kind, buffer);
    return showSelected(mode, name, t, address);
  }
  // "->" does two jobs: it follows the pointer here and selects a component in the next step. It
  // is put back for selectStructured, which also adds it to the name. "*>" is used up here.
  if (kind == xxArrow) xUngetToken(kind, buffer);
  void *target = nullptr;
  std::memcpy(&target, address, sizeof target);
  if (!target) {
    xPrint("Access through a NULL pointer\n");
    return false;
  }
  const auto *r = static_cast<const xRefDescriptor *>(t);
  return xSelectComponent(mode, kind == xxStarArrow ? name + "*>" : name, r->referenced, target);
}

// ---------------------------------------------------------------------------
// Scope-level variables
// ---------------------------------------------------------------------------

struct ScopeLevel {
  xEntityNode *unit;
  // Start of the instance data that variable offsets are added to; it must belong to the same
  // level as unit.
  char *data;
};

// The innermost level set in the scope wins: procedure, then service, then process instance.
// Without a scope both pointers are null, and showAllVariables prints nothing.
ScopeLevel scopeLevel() {
  const xScope &s = xCurrentScope;
  if (s.procedure) return {s.procedure->procedure, reinterpret_cast<char *>(s.procedure)};
  if (s.service) return {s.service->service, reinterpret_cast<char *>(s.service)};
  if (s.instance) return {s.instance->process, reinterpret_cast<char *>(s.instance)};
  return {nullptr, nullptr};
}

void showAllVariables() {
  const ScopeLevel level = scopeLevel();
  // Follows the type chain so that inherited variables are shown too; their offsets apply to the
  // same instance data.
  for (xEntityNode *u = level.unit; u; u = xTypeChainNext(u))
    for (xEntityNode *c = u->firstChild; c; c = c->nextSibling) {
      if (c->kind != xEntityKind::Variable && c->kind != xEntityKind::FormalParameter) continue;
      if (!c->name || !c->name[0]) continue;
      auto *v = static_cast<xVariableNode *>(c);
      char *where = level.data + v->offset;
      // With this flag set, the parameter's slot holds a pointer to the variable and not the
      // value, so it has to be followed once.
      if (v->kind == xEntityKind::FormalParameter && (v->paramFlags & 1)) where = *reinterpret_cast<char **>(where);
      if (where) xShowVariable(v, where);
    }
}

// The variable part of Examine-Variable in the current (temporary) scope.
void examineInScope() {
  // Needs a scope with an instance, as Parent, Sender and the like are read from it without a
  // test; the callers see to that.
  char buffer[xTokenSize];
  const std::int32_t kind =
      xAskVariableName(kVariablePrompt, true, buffer);
  // An empty answer or "-" shows all variables of the level, while the end of the input shows
  // nothing.
  if (kind == xxEoln || kind == xxMinus || kind == xxEoF) {
    if (kind != xxEoF) showAllVariables();
    return;
  }
  xProcessInstance *instance = xCurrentScope.instance;
  switch (kind) {
    case xxParent: xPrintf("Parent (pid) = %s\n", xPIdText(instance->Parent).c_str()); return;
    case xxOffspring: xPrintf("Offspring (pid) = %s\n", xPIdText(instance->Offspring).c_str()); return;
    case xxSender: xPrintf("Sender (pid) = %s\n", xPIdText(instance->Sender).c_str()); return;
    case xxSelf: xPrintf("Self (pid) = %s\n", xPIdText(instance->Self).c_str()); return;
    default: break;
  }
  if (kind != xxId) {
    xPrint("Illegal variable name\n");
    return;
  }
  void *address = nullptr;
  xVariableNode *variable = xFindVariable(buffer, &address);
  if (!variable || !address) return;
  char next[xTokenSize];
  // Looks ahead without using up the token. If nothing follows the name, the whole value is shown;
  // going to the selection instead could ask for a component the user did not want.
  const std::int32_t after = xGetToken(next);
  xUngetToken(after, next);
  if (after == xxEoln || after == xxSemicolon || after == xxEoF || !xHasComponents(variable->typeDescriptor)) {
    xShowVariable(variable, address);
    return;
  }
  xSelectComponent(xSelectMode::Examine, variable->name, variable->typeDescriptor, address);
}

// "(" process [":" number] ")" of Examine-Variable.  Either one instance,
// or, for a process with several instances named without a number, all of
// them.
bool readInstanceArgument(std::vector<xProcessInstance *> *instances) {
  // The opening parenthesis has already been read by the caller. On success the list holds at
  // least one instance, so the caller may use its first entry.
  xEntityNode *node =
      xAskEntity("Process : ", xMaskOf(xEntityKind::Process), &xSymbolTableRoot, false, nullptr);
  if (!node || node == &xNullProcessNode) return false;
  auto *process = static_cast<xProcessNode *>(node);
  if (!process->activeList) {
    xPrint("No active instance\n");
    return false;
  }
  char buffer[xTokenSize];
  std::int32_t kind = xGetToken(buffer);
  if (kind == xxColon) {
    const std::int32_t number = xAskInstanceNumber("Instance number : ");
    if (number <= 0) {
      // A number of 0 is reported as illegal, while a negative result ends without a message here.
      if (number == 0) xPrint("Illegal instance number\n");
      return false;
    }
    for (xProcessInstance *p = process->activeList; p; p = p->nextInProcess)
      if (p->Self.record->instanceNumber == number) {
        instances->push_back(p);
        xSkipToken({xxRPar});
        return true;
      }
    xPrint("Instance with specified number is not active\n");
    return false;
  }
  // The closing parenthesis may be left out; another token is the start of the variable name and
  // is put back.
  if (kind != xxRPar) xUngetToken(kind, buffer);
  for (xProcessInstance *p = process->activeList; p; p = p->nextInProcess) instances->push_back(p);
  return true;
}

// The instance the command is about: the one named on the line, as
// "name:number" or "(name:number)" (a process name alone: the scope
// instance, if it is one of that process's), else (nothing more on the
// line, or "-") the scope instance.  Null when a named instance could not
// be had (the null PId names none), or (after showing the scope) when
// there is no scope.
xProcessInstance *instanceArgument() {
  char buffer[xTokenSize];
  const std::int32_t kind = xGetToken(buffer);
  xUngetToken(kind, buffer);
  if (kind != xxEoln && kind != xxEoF && kind != xxSemicolon && kind != xxMinus) {
    bool null = false;
    xProcessInstance *instance = xAskProcessInstance("Process : ", nullptr, nullptr, &null, xCurrentScope.instance);
    if (null) xPrint("No active instance\n");
    return instance;
  }
  // Showing the scope tells the user why nothing is listed; the null result then stops the
  // command.
  if (!xCurrentScope.instance) xShowScope(true);
  return xCurrentScope.instance;
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

void cmdExamineVariable(const char *, xCommandNode *) {
  // The scope is changed freely below and put back at the single exit at the end. An early return
  // added to this command would leave the user in another scope.
  const xScope saved = xCurrentScope;
  char buffer[xTokenSize];
  const std::int32_t kind = xGetToken(buffer);
  if (kind == xxLPar) {
    std::vector<xProcessInstance *> instances;
    if (readInstanceArgument(&instances)) {
      if (instances.size() == 1) {
        xCurrentScope = {instances.front(), nullptr, nullptr};
        examineInScope();
      } else {
        // Every instance reads the same name and selection from the rest of
        // the line (asked for first when the line ends here).
        xCurrentScope = {instances.front(), nullptr, nullptr};
        // The rest of the line can be read only once, but each instance needs it. It is therefore
        // taken as text and replayed per instance.
        std::string rest = xRestOfCommand();
        // With nothing after the process name the question is put once, before the loop, and not
        // again for every instance. A default answer becomes "-", which examineInScope reads as
        // all variables.
        if (rest.find_first_not_of(" \t\r") == std::string::npos) {
          char answer[xTokenSize];
          const std::int32_t k = xAskVariableName(kVariablePrompt, true, answer);
          if (k == xxEoln || k == xxMinus || k == xxEoF) {
            rest = "-";
          } else {
            // The name just read is put back so that it is part of the text taken on the next
            // line.
            xUngetToken(k, answer);
            rest = xRestOfCommand();
          }
        }
        for (xProcessInstance *p : instances) {
          xCurrentScope = {p, nullptr, nullptr};
          xPrintf("%s ", xPIdText(p->Self).c_str());
          // While the stored text is being read, the readers give up at its end and do not ask the
          // user. Begin and end must stay paired around each instance.
          xBeginInternalString(rest.c_str());
          examineInScope();
          xEndInternalString();
        }
        // The rest of the line was read through the internal strings; the
        // command loop moves past it.
      }
    }
  } else {
    xUngetToken(kind, buffer);
    if (xCurrentScope.instance) examineInScope();
    else xShowScope(true);
  }
  xCurrentScope = saved;
}

void cmdListReadyQueue(const char *, xCommandNode *) {
  // The head of the ring is not an entry itself; reaching it again ends the loop below.
  xProcessInstance *head = &xSysD.readyQueue;
  if (xInstanceListEmpty(head)) {
    xPrint("The ready queue is empty\n");
    return;
  }
  xPrint("Entry ");
  xListInstanceHeading();
  int position = 1;
  for (xProcessInstance *p = head->next; p && p != head; p = p->next, ++position) {
    xPrintf("%-6d", position);
    // Six blanks match the width of the entry number, so continuation lines start under the
    // instance.
    xListInstanceLine(p, "      ");
  }
}

void listProcessesBelow(xEntityNode *node) {
  // Two passes: the processes at this level are listed first, then those in deeper levels.
  for (xEntityNode *c = node->firstChild; c; c = c->nextSibling)
    if (c->kind == xEntityKind::Process)
      for (xProcessInstance *p = static_cast<xProcessNode *>(c)->activeList; p; p = p->nextInProcess)
        xListInstanceLine(p, "");
  for (xEntityNode *c = node->firstChild; c; c = c->nextSibling) listProcessesBelow(c);
}

void cmdListProcess(const char *, xCommandNode *) {
  bool isDefault = false;
  xEntityNode *node = xAskEntity("Process name : ", xMaskOf(xEntityKind::Process), &xSymbolTableRoot, true,
                                 nullptr, &isDefault);
  // The default answer lists the instances of all processes in the symbol table.
  if (isDefault) {
    xListInstanceHeading();
    listProcessesBelow(&xSymbolTableRoot);
    return;
  }
  if (!node || node == &xNullProcessNode) return;
  auto *process = static_cast<xProcessNode *>(node);
  if (!process->activeList) {
    xPrint("No active instance\n");
    return;
  }
  xListInstanceHeading();
  for (xProcessInstance *p = process->activeList; p; p = p->nextInProcess) xListInstanceLine(p, "");
}

void cmdListTimer(const char *, xCommandNode *) {
  if (!xFirstTimer()) {
    xPrint("The timer queue is empty\n");
    return;
  }
  xPrintf("%-8s%-*s%-*sTime\n", "Entry", 21, "Timer name", 26, "PId");
  int position = 1;
  forEachTimer([&position](xTimerInstance *t) {
    // These numbers are the ones Examine-Timer-Instance asks for, as both use the same walk.
    xPrintf("%-8d%-*s%-*s%s\n", position++, 21, signalName(t), 26, xPIdText(t->receiver).c_str(),
            timeText(t->expiry).c_str());
  });
}

void cmdListInputPort(const char *, xCommandNode *) {
  xProcessInstance *instance = instanceArgument();
  if (!instance) return;
  xPrintf("Input port of %s\n", xPIdText(instance->Self).c_str());
  int position = 1;
  forEachPortSignal(instance, [&](xSignalInstance *s) {
    // The heading waits for the first signal. If position is still 1 after the walk, the port was
    // empty and only the message is printed.
    if (position == 1) xPrintf("%-8s%-*sSender\n", "Entry", 21, "Signal name");
    std::string name = signalName(s);
    if (isContinuousCarrier(s)) name += " Prio " + std::to_string(s->ContSignal);
    // The star marks the signal held in SignalEntry. The mark and the 7-wide number together fill
    // the 8 columns of the heading.
    xPrintf("%c%-7d%-*s%s\n", s == instance->SignalEntry ? '*' : ' ', position++, 21, name.c_str(),
            xPIdText(s->sender).c_str());
  });
  if (position == 1) xPrint("The input port is empty\n");
}

void cmdExaminePId(const char *, xCommandNode *) {
  xProcessInstance *instance = instanceArgument();
  if (!instance) return;
  if (xProcessNode *type = instance->process->typeLink) {
    xPrintf("Instance of process type : %s\n", type->name);
    // The process is an instance of its first type; links from there on lead to the types that one
    // inherits.
    for (xProcessNode *super = type->typeLink; super; super = super->typeLink)
      xPrintf("Which inherits type      : %s\n", super->name);
    xPrint("\n");
  }
  xPrintf("Parent    : %s\n", xPIdText(instance->Parent).c_str());
  xPrintf("Offspring : %s\n", xPIdText(instance->Offspring).c_str());
  xPrintf("Sender    : %s\n\n", xPIdText(instance->Sender).c_str());
  // Lists the call chain from the innermost procedure outwards. A caller gets a star because it is
  // waiting inside its call; the innermost gets one only if its process or service is in a
  // transition.
  auto procedureLines = [instance](xProcedureInstance *innermost, bool suspended, const char *indent) {
    for (xProcedureInstance *p = innermost; p; p = p->caller)
      xPrintf("%sProcedure %-*s in state %s%c\n", indent, kPIdWidth, xProcedureInstanceText(p, instance).c_str(),
              xProcedureStateName(p).c_str(), (p != innermost || suspended) ? '*' : ' ');
  };
  if (instance->Services) {
    for (xServiceInstance *s = instance->Services; s; s = s->next) {
      xPrintf("Service %-*s in state %s%c\n", kPIdWidth, s->service->name, xServiceStateName(s).c_str(),
              (s->activeProcedure || s->InTransition) ? '*' : ' ');
      procedureLines(s->activeProcedure, s->InTransition != 0, "  ");
    }
    // A process made of services shows the state of each service instead of one for itself.
    return;
  }
  procedureLines(instance->activeProcedure, instance->InTransition != 0, "");
  xPrintf("PId       %-*s in state %s%c\n", kPIdWidth, xPIdText(instance->Self).c_str(),
          xProcessStateName(instance).c_str(), (instance->InTransition || instance->activeProcedure) ? '*' : ' ');
}

void cmdExamineSignalInstance(const char *, xCommandNode *) {
  xProcessInstance *instance = xCurrentScope.instance;
  if (!instance) {
    xShowScope(true);
    return;
  }
  // The signals are collected first because the question needs to know how many there are. The
  // entry counts from 1, so entry 1 is element 0.
  std::vector<xSignalInstance *> entries;
  forEachPortSignal(instance, [&entries](xSignalInstance *s) { entries.push_back(s); });
  if (entries.empty()) {
    xPrint("The input port is empty\n");
    return;
  }
  const std::int32_t entry = xAskEntry("Input port entry : ", static_cast<std::int32_t>(entries.size()));
  if (entry < 1) return;
  xSignalInstance *s = entries[static_cast<std::size_t>(entry - 1)];
  // A continuous signal is described by its priority alone and leaves before the parameters are
  // printed.
  if (isContinuousCarrier(s)) {
    xPrintf("Continuous signal, priority %d\n", s->ContSignal);
    return;
  }
  xPrintf("Signal name : %s\n", signalName(s));
  xPrintSignalParameters("", s);
}

void cmdExamineTimerInstance(const char *, xCommandNode *) {
  std::vector<xTimerInstance *> timers;
  // Gathers the queue as Examine-Signal-Instance does the port, but over the whole system, so no
  // scope is needed.
  forEachTimer([&timers](xTimerInstance *t) { timers.push_back(t); });
  if (timers.empty()) {
    xPrint("The timer queue is empty\n");
    return;
  }
  const std::int32_t entry = xAskEntry("Timer queue entry : ", static_cast<std::int32_t>(timers.size()));
  if (entry < 1) return;
  xTimerInstance *t = timers[static_cast<std::size_t>(entry - 1)];
  xPrintf("Timer name : %s\n", signalName(t));
  xPrintSignalParameters("", t);
}

// --- Print-Paths ---

bool isReversePath(const xEntityNode *node) {
  // The two directions of a path point at each other, and the one that comes later among its
  // siblings counts as the reverse. Call this for path nodes only, as the cast is not checked.
  const auto *path = static_cast<const xPathNode *>(node);
  if (!path->reverse || !node->parent) return false;
  for (const xEntityNode *c = node->parent->firstChild; c && c != node; c = c->nextSibling)
    if (c == path->reverse) return true;
  return false;
}

void printPathReference(const xEntityNode *n) {
  // A gate name is given with its owner, as in "owner:gate"; the apostrophe marks the reverse
  // direction.
  if (n->kind == xEntityKind::Gate && n->parent) xPrintf(" %s:%s", n->parent->name, n->name);
  else xPrintf(" %s", n->name);
  if (xIsPathKind(n) && isReversePath(n)) xPrint("'");
}

void printSignals(xSignalNode *const *signals) {
  // The list ends at a null entry, and a null list prints nothing.
  for (xSignalNode *const *s = signals; s && *s; ++s) xPrintf(" %s", (*s)->name);
}

void printPathsOf(xEntityNode *node, int depth) {
  for (xEntityNode *c = node->firstChild; c; c = c->nextSibling) {
    const char *word = nullptr;
    switch (c->kind) {
      case xEntityKind::System: word = " System"; break;
      case xEntityKind::Block: word = " Block"; break;
      case xEntityKind::Process: word = " Process"; break;
      case xEntityKind::Service: word = ""; break;
      case xEntityKind::Channel: word = " Channel"; break;
      case xEntityKind::Signalroute: word = " Signalroute"; break;
      case xEntityKind::Gate: word = " Gate"; break;
      default: break;
    }
    // A node without a word gets no line, but its children are still visited and the depth still
    // grows, so the numbers give the true level in the tree.
    if (word) {
      xPrintf("\n%d ", depth);
      if (depth > 0) xPrintf("%*s", 2 * depth, "");
      xPrint(c->name);
      const bool path = xIsPathKind(c);
      if (path && isReversePath(c)) xPrint("'");
      xPrint(word);
      if (c->kind == xEntityKind::Process || c->kind == xEntityKind::Service) {
        xPrint(" :");
        const xNodeList out = c->kind == xEntityKind::Process ? static_cast<xProcessNode *>(c)->outPaths
                                                              : static_cast<xServiceNode *>(c)->outPaths;
        for (xEntityNode **p = out; p && *p; ++p) printPathReference(*p);
        xPrint("   SIGNALSET :");
        printSignals(xUnitSignalSet(c));
      } else if (path) {
        const auto *p = static_cast<const xPathNode *>(c);
        xPrint(" :");
        for (xEntityNode **t = p->toList; t && *t; ++t) printPathReference(*t);
        xPrint("   WITH :");
        printSignals(p->signalSet);
      }
    }
    printPathsOf(c, depth + 1);
  }
}

void cmdPrintPaths(const char *, xCommandNode *) {
  printPathsOf(&xSymbolTableRoot, 0);
  xPrint("\n");
}

// --- SymbolTable ---


void printSortLine(const xSortNode *sort) {
  const xTypeDescriptor *t = sort->typeDescriptor;
  const char *name = sort->name;
  if (!t) {
    xPrintf("Sort %s\n", name);
    return;
  }
  // Sorts that one word describes are finished here. The switch below handles those whose line
  // also names an element, an index, a size or a parent.
  if (const char *word = xSortClassListingWord(t->sortClass)) {
    xPrintf("Sort %s %s\n", name, word);
    return;
  }
  switch (t->sortClass) {
    case scArray: {
      const auto *a = static_cast<const xArrayDescriptor *>(t);
      xPrintf("Sort %s Array (%s, %s)\n", name, xSortName(a->index), xSortName(a->element));
      return;
    }
    case scCarray: {
      const auto *a = static_cast<const xArrayDescriptor *>(t);
      xPrintf("Sort %s Carray (%d, %s)\n", name, a->length, xSortName(a->element));
      return;
    }
    case scComBuf:
      xPrintf("Sort %s ComBuf (%d)\n", name, static_cast<const xArrayDescriptor *>(t)->length);
      return;
    case scGArray: {
      const auto *g = static_cast<const xGArrayDescriptor *>(t);
      xPrintf("Sort %s Array (%s, %s)\n", name, xSortName(g->index), xSortName(g->element));
      return;
    }
    case scString:
      xPrintf("Sort %s String (%s, ...)\n", name, xSortName(static_cast<const xListDescriptor *>(t)->element));
      return;
    case scLString: {
      const auto *l = static_cast<const xLStringDescriptor *>(t);
      xPrintf("Sort %s LString (%s, ...) size=%d\n", name, xSortName(l->element), l->maxLength);
      return;
    }
    case scPowerSet:
      xPrintf("Sort %s PowerSet (%s)\n", name, xSortName(static_cast<const xPowerSetDescriptor *>(t)->element));
      return;
    case scBag:
      xPrintf("Sort %s Bag (%s)\n", name, xSortName(static_cast<const xListDescriptor *>(t)->element));
      return;
    case scRef:
    case scOwn:
    case scOref: {
      const char *word = t->sortClass == scRef ? "Ref" : t->sortClass == scOwn ? "Own" : "Oref";
      xPrintf("Sort %s %s (%s)\n", name, word, xSortName(static_cast<const xRefDescriptor *>(t)->referenced));
      return;
    }
    case scInherits:
      xPrintf("Sort %s Inherits %s\n", name, xSortName(static_cast<const xSyntypeDescriptor *>(t)->parent));
      return;
    case scSyntype:
      xPrintf("Sort %s Syntype = %s\n", name, xSortName(static_cast<const xSyntypeDescriptor *>(t)->parent));
      return;
    default:
      xPrintf("Sort %s\n", name);
      return;
  }
}

const char *nodeSortName(const xEntityNode *n) {
  // Call this only for variables, parameters and components, which share this node layout. A
  // missing sort gives an empty name.
  const auto *v = static_cast<const xVariableNode *>(n);
  return v->sort && v->sort->name ? v->sort->name : "";
}

// Nodes left out of the listing, with what is below them.
bool skippedInListing(const xEntityNode *n) {
  switch (n->kind) {
    case xEntityKind::State: return static_cast<const xStateNode *>(n)->stateNumber == -1;
    case xEntityKind::StartupSignal: return true;
    case xEntityKind::Channel: case xEntityKind::Signalroute: case xEntityKind::Gate: return isReversePath(n);
    default: return false;
  }
}

// "<kind word> <name>", with "instance of" or "inherits" and the type for
// a node that has one.
void printTypedLine(const xEntityNode *n, bool isType, const xEntityNode *typeLink) {
  // The same link means two things: for a type it is the type it inherits, for other nodes the
  // type they are an instance of.
  if (typeLink)
    xPrintf("%s %s %s %s\n", xEntityClassWord(n->kind), n->name, isType ? "inherits" : "instance of", typeLink->name);
  else
    xPrintf("%s %s\n", xEntityClassWord(n->kind), n->name);
}

// Prints the line of one node that is not skipped.
void printSymbolLine(const xEntityNode *n) {
  // Variables below a sort or syntype are components of it, so they are listed with other words
  // than declared variables.
  const bool inSort = n->parent && (n->parent->kind == xEntityKind::Sort || n->parent->kind == xEntityKind::Syntype);
  switch (n->kind) {
    // The kind word and the name.
    case xEntityKind::State:
    case xEntityKind::Timer:
    case xEntityKind::Literal:
    case xEntityKind::Substructure:
    case xEntityKind::Procedure:
    case xEntityKind::Operator:
    case xEntityKind::Package:
    case xEntityKind::System:
    case xEntityKind::SystemType:
    case xEntityKind::Channel:
    case xEntityKind::Signalroute:
    case xEntityKind::Gate:
    case xEntityKind::RemoteVariable:
    case xEntityKind::RemoteProcedure:
      xPrintf("%s %s\n", xEntityClassWord(n->kind), n->name);
      return;
    // A remote procedure's signal is listed as a signal.
    case xEntityKind::Signal:
    case xEntityKind::RPCSignal: xPrintf("%s %s\n", xEntityClassWord(xEntityKind::Signal), n->name); return;
    case xEntityKind::FormalParameter: xPrintf("FPAR %s %s\n", n->name, nodeSortName(n)); return;
    case xEntityKind::Variable:
      if (inSort) {
        // A negative offset marks a bitfield, by the same rule as in selectStructured.
        if (static_cast<const xVariableNode *>(n)->offset < 0) xPrint("Bitfield ");
        xPrintf("Component %s %s\n", n->name, nodeSortName(n));
      } else {
        xPrintf("DCL %s %s\n", n->name, nodeSortName(n));
      }
      return;
    case xEntityKind::SynthesizedVariable:
      xPrintf(inSort ? "Synt component %s %s\n" : "Synt variable %s %s\n", n->name, nodeSortName(n));
      return;
    case xEntityKind::CompoundStmt: xPrint("Compound statement\n"); return;
    case xEntityKind::Process:
    case xEntityKind::ProcessType:
      printTypedLine(n, n->kind == xEntityKind::ProcessType, static_cast<const xProcessNode *>(n)->typeLink);
      return;
    case xEntityKind::Service:
    case xEntityKind::ServiceType:
      printTypedLine(n, n->kind == xEntityKind::ServiceType, static_cast<const xServiceNode *>(n)->typeLink);
      return;
    case xEntityKind::Block:
    case xEntityKind::BlockType:
      printTypedLine(n, n->kind == xEntityKind::BlockType, static_cast<const xBlockNode *>(n)->typeLink);
      return;
    case xEntityKind::SignalParameter: xPrintf("SignalParameter (%s)\n", nodeSortName(n)); return;
    case xEntityKind::Syntype: xPrintf("xSyntypeEC - %s\n", n->name); return;
    case xEntityKind::Sort: printSortLine(static_cast<const xSortNode *>(n)); return;
    // Reached by node kinds that have no case above; a new kind needs one to get a proper line.
    default: xPrint("QUE?\n"); return;
  }
}

void printSymbolTree(const xEntityNode *node, int depth) {
  // Prints the given node and all siblings after it, each followed by its children two blanks
  // further in. A skipped node takes its whole subtree with it.
  for (const xEntityNode *n = node; n; n = n->nextSibling) {
    if (skippedInListing(n)) continue;
    if (depth > 0) xPrintf("%*s", 2 * depth, "");
    printSymbolLine(n);
    printSymbolTree(n->firstChild, depth + 1);
  }
}

void cmdSymbolTable(const char *, xCommandNode *) {
  char buffer[xTokenSize];
  const std::int32_t kind = xGetToken(buffer);
  xUngetToken(kind, buffer);
  if (kind == xxEoln || kind == xxSemicolon || kind == xxEoF) {
    printSymbolTree(xSymbolTableRoot.firstChild, 0);
    return;
  }
  bool isDefault = false;
  xEntityNode *sort = xAskEntity("Sort name : ", xMaskOf(xEntityKind::Sort) | xMaskOf(xEntityKind::Syntype),
                                 &xSymbolTableRoot, true, nullptr, &isDefault);
  if (isDefault) {
    printSymbolTree(xSymbolTableRoot.firstChild, 0);
    return;
  }
  if (!sort) return;
  // The chosen sort is printed on its own and the walk starts at its children, because
  // printSymbolTree on the sort would also list its siblings.
  printSymbolLine(sort);
  printSymbolTree(sort->firstChild, 1);
}

// --- Settings ---

void cmdASN1(const char *, xCommandNode *) {
  // The writer's settings are shared, so this and the commands below change how values are printed
  // from now on, not just for one command.
  xWriter.notation = xValueNotation::ASN1;
  xPrint("Now using ASN1 value notation.\n");
}
void cmdSDL(const char *, xCommandNode *) {
  xWriter.notation = xValueNotation::SDL;
  xPrint("Now using SDL value notation.\n");
}
void cmdRefAddress(const char *, xCommandNode *) {
  xWriter.refNotation = xRefNotation::Address;
  xPrint("Now printing HEX address for REF value.\n");
}
void cmdRefValue(const char *, xCommandNode *) {
  xWriter.refNotation = xRefNotation::Value;
  xPrint("Now printing value of data referenced by REF pointer.\n");
}
void cmdRefDerefValue(const char *, xCommandNode *) {
  xWriter.refNotation = xRefNotation::DerefValue;
  xPrint("Now printing value of data referenced by REF pointer without new.\n");
}
void cmdDetailedExaVar(const char *, xCommandNode *) {
  xWriter.printDefaultComponents = true;
  xPrint("Now printing struct default components.\n");
}

void cmdDefineIntegerOutputMode(const char *, xCommandNode *) {
  // The words in the order of xIntegerOutputMode.
  static const char *const kWords[] = {"dec", "hex", "oct"};
  // Stops the build if the number of words no longer matches the modes, since the choice is turned
  // into a mode by its position.
  static_assert(std::size(kWords) == static_cast<std::size_t>(xIntegerOutputMode::Oct) + 1);
  const std::int32_t choice = xAskChoice("Integer-Output-Mode : ", kWords, std::size(kWords));
  // An abandoned question ends without a message; an invalid answer also reports the mode that
  // stays in force.
  if (choice == xChoiceAbandoned) return;
  if (choice >= 0) {
    xWriter.integerMode = static_cast<xIntegerOutputMode>(choice);
    xPrintf("Integer-Output-Mode is now %s\n", kWords[choice]);
    return;
  }
  if (choice == xChoiceInvalid) xPrint("Invalid input\n");
  xPrintf("Integer-Output-Mode not changed (%s).\n", kWords[static_cast<int>(xWriter.integerMode)]);
}

void cmdDisplayArrayWithIndex(const char *, xCommandNode *) {
  const xOnOffAnswer answer = xAskOnOff("Display-Array-With-Index(on/off) : ", "on", "off");
  if (answer == xAnswerOn) {
    xWriter.arrayWithIndex = true;
    xPrint("Display-Array-With-Index is now on\n");
  } else if (answer == xAnswerOff) {
    xWriter.arrayWithIndex = false;
    xPrint("Display-Array-With-Index is now off\n");
  } else {
    xPrintf("Display-Array-With-Index not changed (%s).\n", xWriter.arrayWithIndex ? "On" : "Off");
  }
}

}  // namespace

// ---------------------------------------------------------------------------

bool xHasComponents(const xTypeDescriptor *type) {
  // Must name the same sorts that xSelectComponent hands to a selection function. A sort missing
  // here would be shown whole, even with an index or a component after it.
  const xTypeDescriptor *t = xResolveType(type);
  if (!t) return false;
  switch (t->sortClass) {
    case scArray: case scCarray: case scString: case scGArray: case scComBuf: case scStruct: case scChoice:
    case scUnion: case scUnionC: case scRef: case scOwn: case scOref:
      return true;
    default:
      return false;
  }
}

bool xSelectComponent(xSelectMode mode, const std::string &name, const xTypeDescriptor *type, void *address) {
  const xTypeDescriptor *t = xResolveType(type);
  // A null address ends the selection without a message, so callers with something to explain must
  // do so before calling.
  if (!t || !address) return false;
  char buffer[xTokenSize];
  const std::int32_t kind = xGetToken(buffer);
  xUngetToken(kind, buffer);
  // The resolved sort decides how to go on, but the original one is shown, so that the value
  // appears under the name of its own syntype.
  if (endsSelection(kind, t->sortClass)) return showSelected(mode, name, type, address);
  switch (t->sortClass) {
    case scArray: case scCarray: case scString: case scGArray: case scComBuf:
      return selectIndexed(mode, name, t, address);
    case scStruct: case scChoice: case scUnion: case scUnionC:
      return selectStructured(mode, name, t, address);
    case scRef: case scOwn: case scOref:
      return selectReference(mode, name, t, address);
    default:
      return showSelected(mode, name, type, address);
  }
}

// The state column is 21 wide here; the lines use 20 and a blank, which adds up to the same.
void xListInstanceHeading() { xPrintf("%-*s %-*s%-9sSignal instance\n", kPIdWidth, "PId", 21, "State", "Signals"); }

std::int32_t xInputPortCount(xProcessInstance *instance) {
  std::int32_t count = 0;
  // Leaves out startup signals, so the number equals the entries that List-Input-Port shows.
  forEachPortSignal(instance, [&count](xSignalInstance *) { ++count; });
  return count;
}

void xListInstanceLine(xProcessInstance *instance, const char *prefix) {
  std::string state = "-";
  // The state of a process with services is given as "-" here; its active service follows on a
  // line of its own. A star marks an instance that is in a transition or inside a procedure.
  if (!instance->Services) {
    state = xProcessStateName(instance);
    if (instance->InTransition || instance->activeProcedure) state += "*";
  }
  std::string selected = "-";
  if (xSignalInstance *s = instance->SignalEntry) {
    selected = signalName(s);
    if (isContinuousCarrier(s)) selected += " Prio " + std::to_string(s->ContSignal);
  }
  const std::string pid = xPIdText(instance->Self);
  xPrintf("%-*s %-*s %-9d%s\n", kPIdWidth, pid.c_str(), 20, state.c_str(), xInputPortCount(instance),
          selected.c_str());
  char basic[200];
  xPIdTextBasic(instance->Self, basic, sizeof basic);
  // If the name shown differs from the basic form, a second line gives the full qualifier, so the
  // instance can still be placed in the system.
  if (pid != basic)
    xPrintf("%s   %s\n", prefix, xQualifierText(instance->process, instance->BlockInstNumber).c_str());
  if (instance->Services) {
    xServiceInstance *s = instance->ActiveSrv;
    // No service is active, so there is nothing more to show for this instance.
    if (!s) return;
    std::string serviceState = xServiceStateName(s);
    if (s->InTransition || s->activeProcedure) serviceState += "*";
    xPrintf("%s   %-*s %s\n", prefix, 24, xEntityText(s->service).c_str(), serviceState.c_str());
    if (xProcedureInstance *p = s->activeProcedure)
      xPrintf("%s     %-*s %s%c\n", prefix, 24, xProcedureInstanceText(p, instance).c_str(),
              xProcedureStateName(p).c_str(), s->InTransition ? '*' : ' ');
    return;
  }
  if (xProcedureInstance *p = instance->activeProcedure)
    xPrintf("%s   %-*s %s%c\n", prefix, 24, xProcedureInstanceText(p, instance).c_str(),
            xProcedureStateName(p).c_str(), instance->InTransition ? '*' : ' ');
}

void xPrintSignalParameters(const char *prefix, xSignalInstance *signal) {
  if (!signal || !signal->signal) return;
  std::string text;
  bool any = false;
  for (xEntityNode *c = signal->signal->firstChild; c; c = c->nextSibling) {
    if (c->kind != xEntityKind::SignalParameter) continue;
    const auto *p = static_cast<const xVariableNode *>(c);
    text += any ? ", " : " ";
    // A parameter's offset counts from the start of the signal instance. Timers are passed in here
    // as well, since they are signal instances too.
    text += xValueAsText(reinterpret_cast<char *>(signal) + p->offset, p->typeDescriptor);
    any = true;
  }
  // A signal without parameters prints no line. With the values 1 and 2 the line reads
  // "Parameter(s) : 1, 2".
  if (!any) return;
  xPrintf("%sParameter(s) :%s\n", prefix, text.c_str());
}

namespace {
// The examine, list and notation commands.
const xCommandRow kRows[] = {
    {xCmd::ListReadyQueue, cmdListReadyQueue},
    {xCmd::ListTimer, cmdListTimer},
    {xCmd::ListProcess, cmdListProcess},
    {xCmd::ListInputPort, cmdListInputPort},
    {xCmd::ExaminePId, cmdExaminePId},
    {xCmd::ExamineVariable, cmdExamineVariable},
    {xCmd::DisplayArrayWithIndex, cmdDisplayArrayWithIndex},
    {xCmd::ExamineSignalInstance, cmdExamineSignalInstance},
    {xCmd::ExamineTimerInstance, cmdExamineTimerInstance},
    {xCmd::PrintPaths, cmdPrintPaths},
    {xCmd::SymbolTable, cmdSymbolTable},
    {xCmd::ASN1ValueNotation, cmdASN1},
    {xCmd::SDLValueNotation, cmdSDL},
    {xCmd::REFAddressNotation, cmdRefAddress},
    {xCmd::REFValueNotation, cmdRefValue},
    {xCmd::REFDerefValueNotation, cmdRefDerefValue},
    {xCmd::DefineIntegerOutputMode, cmdDefineIntegerOutputMode},
    {xCmd::DetailedExaVar, cmdDetailedExaVar},
};
}  // namespace

xCommandRows xExamineCommands() { return kRows; }
