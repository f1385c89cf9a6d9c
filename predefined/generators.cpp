/*
 * Implements the operators of the array, set, list, bag and bounded string sorts for element types
 * known only at run time through a descriptor. An operator first resolves the descriptor into a
 * small typed view; a sort of another class ends the call early with a neutral answer or scratch
 * storage. List operators take over a temporary operand's nodes or copy a held one, build the new
 * value in a local header and store it last, while LString results grow in a separate block. Power
 * sets are plain bit words and own nothing. After a reported error the caller still gets something
 * usable.
 */
#include "predefined/generators.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "kernel/alloc.h"
#include "kernel/report.h"
#include "predefined/predefined.h"
#include "predefined/value_reports.h"
#include "predefined/values.h"

namespace {

// ---------------------------------------------------------------------------
// Access helpers
// ---------------------------------------------------------------------------

unsigned char *at(void *base, std::int64_t offset) { return static_cast<unsigned char *>(base) + offset; }
// Gives 0 for a missing descriptor or a size that is not positive, so the clearing and copying
// sized by it does nothing.
std::size_t sizeOf(const xTypeDescriptor *d) {
  return d && d->valueSize > 0 ? static_cast<std::size_t>(d->valueSize) : 0;
}

// Copy of an element out of an operand: always a copy, held.
constexpr std::int32_t kHeldCopy = xafCopy | xafHeld;
// Storing an element argument: a temporary is taken over, a held one copied.
constexpr std::int32_t kStore = xafCopyHeld | xafHeld;

// The descriptor resolved through syntypes when it has the wanted class.
template <typename T>
const T *resolveAs(const xTypeDescriptor *type, std::initializer_list<std::int32_t> classes) {
  const xTypeDescriptor *d = xResolveType(type);
  if (!d) return nullptr;
  // The cast rests on sortClass alone, so callers may list only classes whose descriptors have
  // layout T. A null or unlisted sort gives null, which the callers turn into an early return.
  for (std::int32_t c : classes)
    if (d->sortClass == c) return static_cast<const T *>(d);
  return nullptr;
}

// Where the result area may be the operand's own, this has to run before the result is written;
// afterwards it would judge, and perhaps free, the new value.
void releaseIfTemporary(void *value, const xTypeDescriptor *type) {
  if (value && !xValueIsHeld(value, type)) xValueFree(value, type);
}

// Writable element area for stores after an error where the value has no
// room at all; what is stored there is never read.  Size 0: unknown.
void *scratchArea(std::size_t size) {
  // One static buffer serves all small requests, so two addresses obtained in a row are the same
  // memory and the second call wipes what was stored through the first.
  alignas(std::max_align_t) static unsigned char small[64];
  static void *large = nullptr;
  static std::size_t capacity = 0;
  if (size <= sizeof small) {
    std::memset(small, 0, sizeof small);
    return small;
  }
  // The large block only grows: after a request for 200 bytes, one for 100 reuses the block, while
  // one for 300 frees it and allocates anew, which ends the life of the address handed out before.
  if (size > capacity) {
    xFree(&large);
    large = xAlloc(size);
    capacity = size;
  }
  std::memset(large, 0, capacity);
  return large;
}

// ---------------------------------------------------------------------------
// Lists: String, GPowerset, Bag
// ---------------------------------------------------------------------------

xListValue &listOf(void *v) { return *static_cast<xListValue *>(v); }

// A Bag node keeps its multiplicity right after the link.
std::int32_t &bagCount(xListNode *n) { return *reinterpret_cast<std::int32_t *>(at(n, sizeof(xListNode *))); }

// View of a list sort that lets one set of functions serve strings, powersets and bags. A node of
// a sort without multiplicities counts as 1, so the list length is the sum of count over the nodes
// in either case.
struct ListType {
  const xListDescriptor *d;
  bool bag;
  void *element(xListNode *n) const { return at(n, d->elementOffset); }
  std::size_t elementSize() const { return sizeOf(d->element); }
  std::int32_t count(xListNode *n) const { return bag ? bagCount(n) : 1; }
};

bool listType(const xTypeDescriptor *type, ListType *lt) {
  // Object identifiers have the list layout as well and go through the same operators as strings.
  const auto *d = resolveAs<xListDescriptor>(type, {scString, scGPowerSet, scBag, scObjectIdentifier});
  if (!d) return false;
  *lt = ListType{d, d->sortClass == scBag};
  return true;
}

// The node's link is not set here or in append, so the chain's end relies on xAlloc handing out
// zeroed memory.
xListNode *newNode(const ListType &lt) {
  const std::size_t size = lt.d->nodeSize > 0 ? static_cast<std::size_t>(lt.d->nodeSize) : sizeof(xListNode);
  return static_cast<xListNode *>(xAlloc(size));
}

// Keeps first and last in step: both are null for an empty list, and last is the end of the chain
// otherwise. The length is left to the caller.
void append(xListValue &list, xListNode *node) {
  if (list.last) list.last->next = node;
  else list.first = node;
  list.last = node;
}

// A new node holding the element stored with the given flags.
xListNode *appendElement(const ListType &lt, xListValue &list, void *element, std::int32_t flags,
                         std::int32_t count) {
  xListNode *n = newNode(lt);
  if (lt.bag) bagCount(n) = count;
  xValueAssign(lt.element(n), element, flags, lt.d->element);
  append(list, n);
  // The length counts members, not nodes, so a bag node with multiplicity 3 adds 3. For the other
  // list sorts the count passed must be 1.
  list.length += count;
  return n;
}

// Linear search that compares by value and releases neither side. On a hit *previous is the node
// before it, or null when the hit is the first node, which is what unlinking needs; on a miss
// *previous is left as it was.
xListNode *find(const ListType &lt, const xListValue &list, const void *element, xListNode **previous = nullptr) {
  xListNode *before = nullptr;
  for (xListNode *n = list.first; n; before = n, n = n->next) {
    if (xValueEqualKeep(lt.element(n), element, lt.d->element)) {
      if (previous) *previous = before;
      return n;
    }
  }
  return nullptr;
}

// The operand's value, taken over when temporary, copied when held; the
// copy is a temporary.
xListValue takeList(const ListType &lt, void *set) {
  xListValue r{nullptr, nullptr, 0, 0};
  xValueAssign(&r, set, xafCopyHeld, lt.d);
  return r;
}

// Two operands overlap when they are the same value or two headers on one chain. Distinct empty
// lists do not count as shared, since there are no nodes that could be released twice.
bool sharesNodes(void *a, void *b) {
  return a == b || (listOf(a).first && listOf(a).first == listOf(b).first);
}

void releaseBoth(const ListType &lt, void *a, void *b) {
  // Both questions are settled before a is released, because afterwards a shared chain can no
  // longer be looked at. A chain common to both operands is then freed once, through a.
  const bool shared = sharesNodes(a, b);
  const bool tb = !xValueIsHeld(b, lt.d);
  releaseIfTemporary(a, lt.d);
  if (tb && !shared) xValueFree(b, lt.d);
}

void releaseElement(const ListType &lt, void *element) { releaseIfTemporary(element, lt.d->element); }

// Element result of take, First and Last: the element inside a held
// operand, else a copy in the result area (the operand is released).
void *elementResult(const ListType &lt, void *set, xListNode *node, void *result) {
  // For a held operand the address lies inside the operand's own node, so it is good only as long
  // as that node exists, and the result area stays unused.
  if (xValueIsHeld(set, lt.d)) return lt.element(node);
  std::memset(result, 0, lt.elementSize());
  // The copy has to come before the operand is freed, as the source element lives in one of its
  // nodes.
  xValueAssign(result, lt.element(node), xafCopy, lt.d->element);
  xValueFree(set, lt.d);
  return result;
}

void *zeroElementResult(const ListType &lt, void *set, void *result) {
  std::memset(result, 0, lt.elementSize());
  releaseIfTemporary(set, lt.d);
  return result;
}

bool listSubset(const ListType &lt, void *a, void *b) {
  for (xListNode *n = listOf(a).first; n; n = n->next) {
    // For a bag the multiplicity must fit too: two of x are not contained in a bag with one x,
    // even if that bag has more members in total. The cost is the product of both chain lengths.
    xListNode *m = find(lt, listOf(b), lt.element(n));
    if (!m || (lt.bag && bagCount(m) < bagCount(n))) return false;
  }
  return true;
}

// The node at position i (from 1) of a chain that has at least i nodes.
xListNode *nodeAt(const xListValue &list, std::int32_t i) {
  xListNode *n = list.first;
  // Position 1 needs no step and position 3 needs two. The walk stops at the last node if i is too
  // large, and an empty list gives null.
  for (std::int32_t k = 1; k < i && n && n->next; ++k) n = n->next;
  return n;
}

// SubString checks shared by String and LString; true when the operands
// select n elements from start.
bool subStringValid(std::int32_t length, std::int32_t start, std::int32_t n) {
  // The tests run in order and only the first failure is reported. An empty string fails at once,
  // even when zero elements are asked for.
  constexpr const char *op = "Operator SubString";
  if (length <= 0) {
    xReportOperatorError("Length is zero", op);
  } else if (start <= 0) {
    xReportOperatorError("Start is less than or equal to zero", op);
  } else if (n < 0) {
    // Zero is a valid length. With length 5, start 6 and n 0 pass the next test too, because 6 + 0
    // - 1 is 5, and select nothing.
    xReportOperatorError("SubLength is less than zero", op);
  } else if (static_cast<std::int64_t>(start) + n - 1 > length) {
    // Start 4 with n 3 in a string of length 5 ends at 6 and is refused. The sum is formed in 64
    // bits so that large operands cannot wrap around and pass.
    xReportOperatorError("Start+Substring-1 length is greater than string length", op);
  } else {
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// LString
// ---------------------------------------------------------------------------

struct LStringType {
  // An LString value is one flat block: the current length in its first four bytes, then the
  // element slots from elementsOffset on. Slots are counted from 0 here, whereas the operators
  // count elements from 1.
  const xLStringDescriptor *d;
  std::size_t elementSize() const { return sizeOf(d->element); }
  // Slots that the value really has room for.
  std::int32_t maxLength() const {
    const std::int64_t es = static_cast<std::int64_t>(elementSize());
    // The declared maximum is limited by the space in the value: with valueSize 44, elementsOffset
    // 4 and elements of 8 bytes there is room for 5, even if maxLength says 10. An element size of
    // 0 leaves no slots at all.
    const std::int64_t room = es > 0 ? (static_cast<std::int64_t>(d->valueSize) - d->elementsOffset) / es : 0;
    const std::int64_t m = d->maxLength < room ? d->maxLength : room;
    return m > 0 ? static_cast<std::int32_t>(m) : 0;
  }
  void *slot(void *v, std::int32_t k) const {
    return at(v, d->elementsOffset + static_cast<std::int64_t>(k) * static_cast<std::int64_t>(elementSize()));
  }
  std::int32_t &length(void *v) const { return *static_cast<std::int32_t *>(v); }
  // The length as far as it can be trusted: 0 .. maxLength.
  std::int32_t used(void *v) const {
    // A negative stored length counts as 0 and one beyond the room as the maximum, so loops up to
    // this bound stay inside the value.
    const std::int32_t n = length(v);
    return n < 0 ? 0 : (n > maxLength() ? maxLength() : n);
  }
};

bool lstringType(const xTypeDescriptor *type, LStringType *lt) {
  const auto *d = resolveAs<xLStringDescriptor>(type, {scLString});
  // The length field is read through the value's address, so a value smaller than that field is
  // refused here, before any operator touches it.
  if (!d || d->valueSize < static_cast<std::int32_t>(sizeof(std::int32_t))) return false;
  *lt = LStringType{d};
  return true;
}

// An LString result is built apart and written over the result area at the
// end, so the area may be an operand's.
struct LStringBuild {
  // Holds a reference, so the LStringType must outlive the builder. The constructor does not set
  // the length, which relies on xAlloc giving zeroed memory, and finish must be called once to
  // release the block.
  const LStringType &lt;
  void *value;
  explicit LStringBuild(const LStringType &t) : lt(t), value(xAlloc(sizeOf(t.d))) {}
  void append(void *element) {
    // There is no room check here: callers must keep the total within maxLength. The element is
    // always copied, so the operands stay whole until they are released.
    const std::int32_t n = lt.length(value);
    std::memset(lt.slot(value, n), 0, lt.elementSize());
    xValueAssign(lt.slot(value, n), element, xafCopy, lt.d->element);
    lt.length(value) = n + 1;
  }
  void *finish(void *result) {
    // The bytes are moved as they are, so the elements now belong to the result area. That is why
    // only the block is freed afterwards and not the elements in it.
    std::memcpy(result, value, sizeOf(lt.d));
    xFree(&value);
    return result;
  }
};

void *lstringElementResult(const LStringType &lt, void *s, void *slot, void *result) {
  // A held, non-empty string hands out the slot itself. In the other cases the result area gets a
  // copy, made before a temporary string is released.
  if (lt.used(s) > 0 && xValueIsHeld(s, lt.d)) return slot;
  std::memset(result, 0, lt.elementSize());
  if (slot) xValueAssign(result, slot, xafCopy, lt.d->element);
  releaseIfTemporary(s, lt.d);
  return result;
}

void *lstringFirstLast(void *s, void *result, const xTypeDescriptor *type, bool last) {
  LStringType lt;
  if (!lstringType(type, &lt)) return result;
  const std::int32_t n = lt.used(s);
  if (n == 0) xReportOperatorError("Length is zero", last ? "Operator Last" : "Operator First");
  // After the empty-string report slot 0 still stands in for the missing element; only a sort
  // without any room has no slot to offer.
  void *slot = lt.maxLength() > 0 ? lt.slot(s, last && n > 0 ? n - 1 : 0) : nullptr;
  return lstringElementResult(lt, s, slot, result);
}

// ---------------------------------------------------------------------------
// PowerSet
// ---------------------------------------------------------------------------

struct PowerSetType {
  // View of a bit set: member m is bit m - lowest, stored in 32-bit words. Operators read through
  // word, so stray bits past bitCount do not count as members.
  const xPowerSetDescriptor *d;
  std::int32_t bits() const { return d->bitCount > 0 ? d->bitCount : 0; }
  // Words of the bit array, never more than the value holds.
  std::int32_t words() const {
    // Rounds up to whole words, so 40 bits need 2, and then limits the number to what valueSize
    // can hold.
    const std::int32_t w = (bits() + 31) / 32;
    const std::int32_t room = d->valueSize > 0 ? d->valueSize / 4 : 0;
    return w < room ? w : room;
  }
  // Word k with the bits beyond bitCount cleared.
  std::uint32_t word(const void *v, std::int32_t k) const {
    std::uint32_t w;
    // Copied bytewise because the value is an untyped area whose alignment is not known here.
    std::memcpy(&w, static_cast<const unsigned char *>(v) + 4 * k, 4);
    // For 40 bits, word 1 has 8 bits left and is masked with 0xFF. A full word is returned without
    // a mask, since shifting a 32-bit value by 32 is undefined.
    const std::int32_t rest = bits() - 32 * k;
    return rest >= 32 ? w : w & ((std::uint32_t{1} << rest) - 1);
  }
  void setWord(void *v, std::int32_t k, std::uint32_t w) const { std::memcpy(at(v, 4 * k), &w, 4); }
  // Bit number of an element, or -1 outside the range.
  std::int64_t bitOf(const void *element) const {
    const std::int32_t size = d->element && d->element->valueSize > 0 && d->element->valueSize < 4
                                  ? d->element->valueSize
                                  : 4;
    // With lowest 10, element 45 is bit 35, that is bit 3 of word 1. The subtraction is done in 64
    // bits so that extreme tags cannot overflow.
    const std::int64_t b = static_cast<std::int64_t>(xGetTag(element, size)) - d->lowest;
    return b >= 0 && b < bits() && b / 32 < words() ? b : -1;
  }
  std::int32_t count(const void *v) const {
    std::int32_t n = 0;
    for (std::int32_t k = 0; k < words(); ++k) n += std::popcount(word(v, k));
    return n;
  }
};

bool powerSetType(const xTypeDescriptor *type, PowerSetType *pt) {
  const auto *d = resolveAs<xPowerSetDescriptor>(type, {scPowerSet});
  if (!d) return false;
  *pt = PowerSetType{d};
  return true;
}

void *powerSetChange(const void *element, const void *set, void *result, const xTypeDescriptor *type, bool incl) {
  PowerSetType pt;
  if (!powerSetType(type, &pt)) return result;
  // The set is copied first and one bit is changed in the copy; memmove allows the two areas to
  // overlap. When the result is the set itself, the change is made in place.
  if (result != set) std::memmove(result, set, static_cast<std::size_t>(pt.words()) * 4);
  const std::int64_t b = pt.bitOf(element);
  // An element outside the range leaves the copied set as it is, without a report.
  if (b < 0) return result;
  const auto k = static_cast<std::int32_t>(b / 32);
  const std::uint32_t mask = std::uint32_t{1} << (b % 32);
  std::uint32_t w;
  std::memcpy(&w, at(result, 4 * k), 4);
  pt.setWord(result, k, incl ? (w | mask) : (w & ~mask));
  return result;
}

// The n-th smallest member (from 1), or lowest - 1 when there is none.
bool powerSetNth(const PowerSetType &pt, const void *set, std::int32_t n, std::int32_t *member) {
  for (std::int32_t k = 0; k < pt.words() && n > 0; ++k) {
    // Whole words are skipped by their member count until the wanted one is reached. With lowest
    // 10, bits 1, 4 and 6 set and n 2, the loop drops bit 1, the lowest bit left is 4, and the
    // member is 14.
    std::uint32_t w = pt.word(set, k);
    const std::int32_t c = std::popcount(w);
    if (c < n) {
      n -= c;
      continue;
    }
    while (--n > 0) w &= w - 1;  // drop the n - 1 lowest members of this word
    *member = static_cast<std::int32_t>(pt.d->lowest + 32 * static_cast<std::int64_t>(k) + std::countr_zero(w));
    return true;
  }
  // Here *member has not been written; the callers report the error and return 0 themselves.
  return false;
}

// ---------------------------------------------------------------------------
// GArray
// ---------------------------------------------------------------------------

struct GArrayValue {
  // Header at the start of a GArray value. Only indices that were modified have a node; the
  // element for all others lies in the same value at othersOffset.
  xListNode *first;
  xListNode *last;
  std::int32_t isAssigned;
};

xListNode *garrayFind(const xGArrayDescriptor *g, void *a, const void *index) {
  // The nodes are in order of insertion, so the lookup is linear. Null means that the index still
  // has the common element.
  for (xListNode *n = static_cast<GArrayValue *>(a)->first; n; n = n->next)
    if (xValueEqualKeep(at(n, g->indexOffset), index, g->index)) return n;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Array
// ---------------------------------------------------------------------------

std::int32_t xArrayIndex(std::int32_t index, const xTypeDescriptor *arrayType) {
  const auto *a = resolveAs<xArrayDescriptor>(arrayType, {scArray, scCarray});
  if (!a) return index;
  // With lowest 3 and length 5 the indices 3 to 7 pass. The upper bound is computed in 64 bits, as
  // lowest + length may exceed 32.
  if (index >= a->lowest && static_cast<std::int64_t>(index) < static_cast<std::int64_t>(a->lowest) + a->length)
    return index;
  const xTypeDescriptor *indexType = a->index ? a->index : &xTypeInteger;
  const xTypeDescriptor *resolved = xResolveType(indexType);
  // The report gets the index as a value of the index sort, so it is written in that sort's width:
  // 1 or 2 bytes, otherwise 4.
  const std::int32_t width = resolved && (resolved->valueSize == 1 || resolved->valueSize == 2) ? resolved->valueSize : 4;
  unsigned char value[16] = {};
  xSetTag(value, width, index);
  xReportIndexError(indexType, value);
  // The caller gets an index inside the array even after an error. It is still an index of the
  // sort, not an offset from lowest.
  return a->lowest;
}

// ---------------------------------------------------------------------------
// PowerSet
// ---------------------------------------------------------------------------

SDL_Boolean xPowerSetIn(const void *element, const void *set, const xTypeDescriptor *type) {
  PowerSetType pt;
  if (!powerSetType(type, &pt)) return 0;
  const std::int64_t b = pt.bitOf(element);
  // An element outside the range is simply not a member, and the test on b keeps the shift from
  // being made with a negative number.
  return b >= 0 && ((pt.word(set, static_cast<std::int32_t>(b / 32)) >> (b % 32)) & 1u);
}

void *xPowerSetIncl(const void *element, const void *set, void *result, const xTypeDescriptor *type) {
  return powerSetChange(element, set, result, type, true);
}

void *xPowerSetDel(const void *element, const void *set, void *result, const xTypeDescriptor *type) {
  return powerSetChange(element, set, result, type, false);
}

SDL_Boolean xPowerSetLessEq(const void *a, const void *b, const xTypeDescriptor *type) {
  PowerSetType pt;
  if (!powerSetType(type, &pt)) return 0;
  // A bit set in a but not in b disproves the subset, so the first such word decides. Equal sets
  // pass.
  for (std::int32_t k = 0; k < pt.words(); ++k)
    if (pt.word(a, k) & ~pt.word(b, k)) return 0;
  return 1;
}

SDL_Boolean xPowerSetLess(const void *a, const void *b, const xTypeDescriptor *type) {
  PowerSetType pt;
  if (!powerSetType(type, &pt) || !xPowerSetLessEq(a, b, type)) return 0;
  // a is already known to be a subset, so one differing word proves that b has a member more.
  for (std::int32_t k = 0; k < pt.words(); ++k)
    if (pt.word(a, k) != pt.word(b, k)) return 1;
  return 0;
}

void *xPowerSetAnd(const void *a, const void *b, void *result, const xTypeDescriptor *type) {
  PowerSetType pt;
  if (!powerSetType(type, &pt)) return result;
  // Word k of both operands is read before word k of the result is written, so the result may be
  // either operand's area.
  for (std::int32_t k = 0; k < pt.words(); ++k) pt.setWord(result, k, pt.word(a, k) & pt.word(b, k));
  return result;
}

void *xPowerSetOr(const void *a, const void *b, void *result, const xTypeDescriptor *type) {
  PowerSetType pt;
  if (!powerSetType(type, &pt)) return result;
  for (std::int32_t k = 0; k < pt.words(); ++k) pt.setWord(result, k, pt.word(a, k) | pt.word(b, k));
  return result;
}

SDL_Integer xPowerSetLength(const void *set, const xTypeDescriptor *type) {
  PowerSetType pt;
  return powerSetType(type, &pt) ? pt.count(set) : 0;
}

std::int32_t xPowerSetTake(const void *set, const xTypeDescriptor *type) {
  PowerSetType pt;
  std::int32_t member = 0;
  if (powerSetType(type, &pt) && powerSetNth(pt, set, 1, &member)) return member;
  // The 0 that follows may also be a real member, so the result alone does not tell an empty set
  // from one that holds 0.
  xReportOperatorError("Empty powerset", "Operator Take");
  return 0;
}

std::int32_t xPowerSetTakeN(const void *set, SDL_Integer n, const xTypeDescriptor *type) {
  PowerSetType pt;
  std::int32_t member = 0;
  if (n > 0 && powerSetType(type, &pt) && powerSetNth(pt, set, n, &member)) return member;
  xReportOperatorError("Index out of range", "Operator Take");
  return 0;
}

// ---------------------------------------------------------------------------
// GPowerset and Bag
// ---------------------------------------------------------------------------

void *xListMk(void *element, void *result, const xTypeDescriptor *type) {
  ListType lt;
  if (!listType(type, &lt)) return result;
  xListValue r{nullptr, nullptr, 0, 0};
  appendElement(lt, r, element, kStore, 1);
  listOf(result) = r;
  return result;
}

SDL_Boolean xListIn(void *element, void *set, const xTypeDescriptor *type) {
  ListType lt;
  if (!listType(type, &lt)) return 0;
  // The answer is worked out before the releases, since the search reads both the element and the
  // set.
  const bool found = find(lt, listOf(set), element) != nullptr;
  releaseElement(lt, element);
  releaseIfTemporary(set, lt.d);
  return found;
}

void *xListIncl(void *element, void *set, void *result, const xTypeDescriptor *type) {
  ListType lt;
  if (!listType(type, &lt)) return result;
  // From here on r owns its nodes, whether taken over or copied, and may be changed without
  // touching a held operand.
  xListValue r = takeList(lt, set);
  if (xListNode *n = find(lt, r, element)) {
    if (lt.bag) {
      ++bagCount(n);
      ++r.length;
    }
    // The element is already present and is not stored, so a temporary one must be given back
    // here. In the other branch the new node takes it over.
    releaseElement(lt, element);
  } else {
    appendElement(lt, r, element, kStore, 1);
  }
  listOf(result) = r;
  return result;
}

void *xListDel(void *element, void *set, void *result, const xTypeDescriptor *type) {
  ListType lt;
  if (!listType(type, &lt)) return result;
  xListValue r = takeList(lt, set);
  xListNode *previous = nullptr;
  if (xListNode *n = find(lt, r, element, &previous)) {
    // One occurrence goes, so the length drops by 1 both when a multiplicity is lowered and when
    // the node is removed.
    --r.length;
    if (lt.bag && bagCount(n) > 1) {
      --bagCount(n);
    } else {
      if (previous) previous->next = n->next;
      else r.first = n->next;
      // Removing the end of the chain moves last back, to null if it was the only node; otherwise
      // the next append would write into a freed node.
      if (r.last == n) r.last = previous;
      // The element is released before its node, because it is stored inside the node.
      xValueFree(lt.element(n), lt.d->element);
      xFreeOf(n);
    }
  }
  releaseElement(lt, element);
  listOf(result) = r;
  return result;
}

SDL_Boolean xListLess(void *a, void *b, const xTypeDescriptor *type) {
  ListType lt;
  if (!listType(type, &lt)) return 0;
  // Lengths include multiplicities. Comparing them first is cheap and avoids the search in many
  // cases; a subset with fewer members is a proper one.
  const bool r = listOf(a).length < listOf(b).length && listSubset(lt, a, b);
  releaseBoth(lt, a, b);
  return r;
}

SDL_Boolean xListLessEq(void *a, void *b, const xTypeDescriptor *type) {
  ListType lt;
  if (!listType(type, &lt)) return 0;
  const bool r = listOf(b).length >= listOf(a).length && listSubset(lt, a, b);
  releaseBoth(lt, a, b);
  return r;
}

void *xListAnd(void *a, void *b, void *result, const xTypeDescriptor *type) {
  ListType lt;
  if (!listType(type, &lt)) return result;
  xListValue r{nullptr, nullptr, 0, 0};
  for (xListNode *n = listOf(a).first; n; n = n->next) {
    xListNode *m = find(lt, listOf(b), lt.element(n));
    if (!m) continue;
    // The intersection keeps the smaller multiplicity: 3 in a and 2 in b give 2. Elements are
    // copied because both operands are released afterwards.
    const std::int32_t count = lt.bag ? (bagCount(n) < bagCount(m) ? bagCount(n) : bagCount(m)) : 1;
    appendElement(lt, r, lt.element(n), kHeldCopy, count);
  }
  releaseBoth(lt, a, b);
  listOf(result) = r;
  return result;
}

void *xListOr(void *a, void *b, void *result, const xTypeDescriptor *type) {
  ListType lt;
  if (!listType(type, &lt)) return result;
  const bool shared = sharesNodes(a, b);
  xListValue r = takeList(lt, b);
  // Only a's nodes as they were: a shared chain grows no further.
  const std::int32_t nodes = [&] {
    std::int32_t k = 0;
    for (xListNode *n = listOf(a).first; n; n = n->next) ++k;
    return k;
  }();
  xListNode *n = listOf(a).first;
  for (std::int32_t k = 0; k < nodes; ++k, n = n->next) {
    if (xListNode *m = find(lt, r, lt.element(n))) {
      if (lt.bag) {
        // Multiplicities add up: 2 in a and 3 in b give 5. If n is m itself, reading the count
        // first makes 2 become 4 while the length grows by 2, not by 4.
        const std::int32_t count = bagCount(n);  // n may be m itself
        bagCount(m) += count;
        r.length += count;
      }
    } else {
      appendElement(lt, r, lt.element(n), kHeldCopy, lt.count(n));
    }
  }
  // If a temporary chain is shared, r already owns it through b, and releasing a would free the
  // nodes of the result.
  if (!shared) releaseIfTemporary(a, lt.d);
  listOf(result) = r;
  return result;
}

SDL_Integer xListLength(void *set, const xTypeDescriptor *type) {
  ListType lt;
  if (!listType(type, &lt)) return 0;
  // Read before the release, which may take the header's content away.
  const SDL_Integer n = listOf(set).length;
  releaseIfTemporary(set, lt.d);
  return n;
}

void *xListTake(void *set, void *result, const xTypeDescriptor *type) {
  ListType lt;
  if (!listType(type, &lt)) return result;
  if (xListNode *n = listOf(set).first) return elementResult(lt, set, n, result);
  xReportOperatorError("Empty Bag", "Operator Take");
  return zeroElementResult(lt, set, result);
}

void *xListTakeN(void *set, SDL_Integer n, void *result, const xTypeDescriptor *type) {
  ListType lt;
  if (!listType(type, &lt)) return result;
  if (n > 0) {
    std::int64_t count = 0;
    for (xListNode *m = listOf(set).first; m; m = m->next) {
      // In a bag each occurrence has its own position: with multiplicities 2 and 3, positions 1
      // and 2 select the first node and 3 to 5 the second.
      count += lt.count(m);
      if (count >= n) return elementResult(lt, set, m, result);
    }
  }
  xReportOperatorError("Index out of range", "Operator Take");
  return zeroElementResult(lt, set, result);
}

// ---------------------------------------------------------------------------
// String
// ---------------------------------------------------------------------------

void *xStringMk(void *element, void *result, const xTypeDescriptor *type) { return xListMk(element, result, type); }

SDL_Integer xStringLength(void *s, const xTypeDescriptor *type) { return xListLength(s, type); }

void *xStringFirst(void *s, void *result, const xTypeDescriptor *type) {
  ListType lt;
  if (!listType(type, &lt)) return result;
  if (listOf(s).length > 0 && listOf(s).first) return elementResult(lt, s, listOf(s).first, result);
  xReportOperatorError("Length is zero", "Operator First");
  return zeroElementResult(lt, s, result);
}

void *xStringLast(void *s, void *result, const xTypeDescriptor *type) {
  ListType lt;
  if (!listType(type, &lt)) return result;
  if (listOf(s).length > 0 && listOf(s).last) return elementResult(lt, s, listOf(s).last, result);
  xReportOperatorError("Length is zero", "Operator Last");
  return zeroElementResult(lt, s, result);
}

void *xStringConcat(void *a, void *b, void *result, const xTypeDescriptor *type) {
  ListType lt;
  if (!listType(type, &lt)) return result;
  // An empty left operand has no nodes to release, so the result is just the right operand, taken
  // over or copied.
  if (!listOf(a).first) {
    listOf(result) = takeList(lt, b);
    return result;
  }
  const bool shared = sharesNodes(a, b);
  const bool moveB = !xValueIsHeld(b, lt.d) && !shared;
  // The right header is saved before a is taken over, because both may be the same value, whose
  // header can change in the process.
  const xListValue right = listOf(b);
  xListValue r = takeList(lt, a);
  if (right.first) {
    if (moveB) {  // a temporary's chain is linked on as it is
      // r has at least one node here, since an empty a was handled above, so last can be followed.
      // The nodes of b now belong to the result and b must not be released.
      r.last->next = right.first;
      r.last = right.last;
      r.length += right.length;
    } else {  // copies; counted, so a chain shared with the result ends
      // For a temporary joined with itself, r is the very chain being walked and grows with each
      // append. Stopping after right.length nodes, say 3, gives 6 elements instead of an endless
      // loop.
      xListNode *n = right.first;
      for (std::int32_t k = 0; k < right.length && n; ++k, n = n->next)
        appendElement(lt, r, lt.element(n), kHeldCopy, 1);
    }
  }
  listOf(result) = r;
  return result;
}

void *xStringSubString(void *s, SDL_Integer start, SDL_Integer n, void *result, const xTypeDescriptor *type) {
  ListType lt;
  if (!listType(type, &lt)) return result;
  xListValue r{nullptr, nullptr, 0, 0};
  // Zero elements can be a valid request, but then start may lie one past the end, so the walk is
  // left out and the result is empty.
  if (subStringValid(listOf(s).length, start, n) && n > 0) {
    xListNode *node = nodeAt(listOf(s), start);
    for (std::int32_t k = 0; k < n && node; ++k, node = node->next)
      appendElement(lt, r, lt.element(node), kHeldCopy, 1);
  }
  releaseIfTemporary(s, lt.d);
  listOf(result) = r;
  return result;
}

void *xStringElement(void *s, SDL_Integer i, const xTypeDescriptor *type) {
  ListType lt;
  if (!listType(type, &lt)) return scratchArea(0);
  constexpr const char *op = "Extract/Modify of string sort";
  xListValue &list = listOf(s);
  // The returned address must lead to a real element, so an empty string is changed: it gets a
  // default element that stays part of the value, even if the caller only wanted to read.
  if (!list.first) {
    xReportOperatorError("String is empty. One component added, Index set to 1", op);
    xListNode *n = newNode(lt);
    xValueDefault(lt.element(n), lt.d->element);
    list.first = list.last = n;
    list.length = 1;
    i = 1;
  } else if (i > list.length) {
    xReportOperatorError("Index > string length. Index set to 1", op);
    i = 1;
  } else if (i <= 0) {
    xReportOperatorError("Index <= 0. Index set to 1", op);
    i = 1;
  }
  // Each access walks the chain from its start, so indexing through a whole string takes quadratic
  // time.
  return lt.element(nodeAt(list, i));
}

// ---------------------------------------------------------------------------
// LString
// ---------------------------------------------------------------------------

void *xLStringMk(void *element, void *result, const xTypeDescriptor *type) {
  LStringType lt;
  if (!lstringType(type, &lt)) return result;
  LStringBuild r(lt);
  if (lt.maxLength() > 0) {
    // A temporary element is taken over here, so it needs no release; without room for it, the
    // other branch gives it back.
    xValueAssign(lt.slot(r.value, 0), element, xafCopyHeld, lt.d->element);
    lt.length(r.value) = 1;
  } else {
    releaseIfTemporary(element, lt.d->element);
  }
  return r.finish(result);
}

void *xLStringFirst(void *s, void *result, const xTypeDescriptor *type) {
  return lstringFirstLast(s, result, type, false);
}

void *xLStringLast(void *s, void *result, const xTypeDescriptor *type) {
  return lstringFirstLast(s, result, type, true);
}

void *xLStringConcat(void *a, void *b, void *result, const xTypeDescriptor *type) {
  LStringType lt;
  if (!lstringType(type, &lt)) return result;
  const std::int32_t la = lt.used(a), lb = lt.used(b);
  std::int32_t take = lb;
  if (la + lb > lt.maxLength()) {
    xReportOperatorError("Result length > size. Result stripped", "Operator Concat in String");
    // With room for 5, a of length 3 and b of length 4, only 2 elements of b are kept. a always
    // fits, because its used length is at most the maximum.
    take = lt.maxLength() - la;
  }
  LStringBuild r(lt);
  for (std::int32_t k = 0; k < la; ++k) r.append(lt.slot(a, k));
  for (std::int32_t k = 0; k < take; ++k) r.append(lt.slot(b, k));
  // Decided before a is released, and the same value passed twice is freed only once. The releases
  // come after the copying and before finish, which may write over an operand's area.
  const bool tb = !xValueIsHeld(b, lt.d) && b != a;
  releaseIfTemporary(a, lt.d);
  if (tb) xValueFree(b, lt.d);
  return r.finish(result);
}

void *xLStringSubString(void *s, SDL_Integer start, SDL_Integer n, void *result, const xTypeDescriptor *type) {
  LStringType lt;
  if (!lstringType(type, &lt)) return result;
  LStringBuild r(lt);
  // The check guarantees that start - 1 + n does not exceed the used length, which also keeps the
  // builder within its room. After an error the result is the empty string.
  if (subStringValid(lt.used(s), start, n))
    for (std::int32_t k = 0; k < n; ++k) r.append(lt.slot(s, start - 1 + k));
  releaseIfTemporary(s, lt.d);
  return r.finish(result);
}

void xLStringAppend(void *s, void *element, const xTypeDescriptor *type) {
  LStringType lt;
  if (!lstringType(type, &lt)) return;
  const std::int32_t n = lt.used(s);
  if (n >= lt.maxLength()) {
    xReportOperatorError("String is full. Component not appended", "Append to string sort with upper size");
    // The append would have taken over a temporary element, so refusing it means releasing it
    // here. The string itself is left unchanged.
    releaseIfTemporary(element, lt.d->element);
    return;
  }
  // The slot may hold bytes left over from earlier use, so it is cleared before the element is
  // stored. The length is raised last, once the slot is filled.
  std::memset(lt.slot(s, n), 0, lt.elementSize());
  xValueAssign(lt.slot(s, n), element, kStore, lt.d->element);
  lt.length(s) = n + 1;
}

void *xLStringElement(void *s, SDL_Integer i, const xTypeDescriptor *type) {
  LStringType lt;
  if (!lstringType(type, &lt)) return scratchArea(0);
  constexpr const char *op = "Extract/Modify of string sort";
  const std::int32_t n = lt.used(s);
  if (n == 0) {
    xReportOperatorError("String is empty. Index set to 1", op);
    // Without a single slot the value cannot hold an element, so the caller gets scratch storage,
    // which the next such call reuses.
    if (lt.maxLength() == 0) return scratchArea(lt.elementSize());
    // The element stored next must be part of the value, or it would be
    // neither seen nor released: the string gets one default element.
    xValueDefault(lt.slot(s, 0), lt.d->element);
    lt.length(s) = 1;
  } else if (i > n) {
    xReportOperatorError("Index > string length. Index set to 1", op);
  } else if (i <= 0) {
    xReportOperatorError("Index <= 0. Index set to 1", op);
  } else {
    return lt.slot(s, i - 1);
  }
  // Reached after each reported error that leaves a slot: element 1 takes the place of the one
  // asked for.
  return lt.slot(s, 0);
}

// ---------------------------------------------------------------------------
// GArray
// ---------------------------------------------------------------------------

void *xGArrayExtract(void *a, const void *index, const xTypeDescriptor *type) {
  const auto *g = resolveAs<xGArrayDescriptor>(type, {scGArray});
  if (!g) return scratchArea(0);
  if (xListNode *n = garrayFind(g, a, index)) return at(n, g->elementOffset);
  // Reading an index without a node adds none; the address is that of the common element, so
  // storing through it would change all indices not yet modified.
  return at(a, g->othersOffset);
}

void *xGArrayModify(void *a, const void *index, const xTypeDescriptor *type) {
  const auto *g = resolveAs<xGArrayDescriptor>(type, {scGArray});
  if (!g) return scratchArea(0);
  if (xListNode *n = garrayFind(g, a, index)) return at(n, g->elementOffset);
  const std::size_t size = g->nodeSize > 0 ? static_cast<std::size_t>(g->nodeSize) : sizeof(xListNode);
  auto *n = static_cast<xListNode *>(xAlloc(size));
  // The index is copied whether it is temporary or held, so the caller keeps its own. That is also
  // why casting away const does not lead to a change of the argument.
  xValueAssign(at(n, g->indexOffset), const_cast<void *>(index), kHeldCopy, g->index);
  // The new element starts as a copy of the common one, so a caller that changes only part of it
  // finds the rest as Extract! would have shown it.
  xValueAssign(at(n, g->elementOffset), at(a, g->othersOffset), kHeldCopy, g->element);
  auto &v = *static_cast<GArrayValue *>(a);
  if (v.last) v.last->next = n;
  else v.first = n;
  v.last = n;
  return at(n, g->elementOffset);
}
