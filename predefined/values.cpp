/*
 * Compares, assigns, releases, defaults and builds values by walking their type descriptors at run
 * time. The work branches on the sort class and recurses into elements and components, but a
 * sort's own operation for equality, assignment or release goes first. Storage follows one
 * convention: a value is held or temporary, as recorded in a text's first character or in
 * isAssigned, and an operation may take over or release a temporary it is given. The make
 * functions start from zeroed memory and store arguments that own storage through xValueAssign, so
 * the same convention holds for them.
 */
#include "predefined/values.h"

#include "predefined/charstring.h"

#include <cstring>

#include "kernel/alloc.h"
#include "kernel/hooks.h"
#include "kernel/owned.h"
#include "kernel/report.h"

namespace {

// ---------------------------------------------------------------------------
// Access helpers
// ---------------------------------------------------------------------------

unsigned char *at(void *base, std::int32_t offset) { return static_cast<unsigned char *>(base) + offset; }
const unsigned char *at(const void *base, std::int32_t offset) {
  return static_cast<const unsigned char *>(base) + offset;
}
// A null descriptor or a non-positive size counts as 0 bytes, so the memory calls that use the
// result then touch nothing.
std::size_t sizeOf(const xTypeDescriptor *d) { return d && d->valueSize > 0 ? static_cast<std::size_t>(d->valueSize) : 0; }
bool hasFlag(const xTypeDescriptor *d, std::int32_t flag) { return d && (d->typeFlags & flag); }

char *&textOf(void *v) { return *static_cast<char **>(v); }
char *textOf(const void *v) { return *static_cast<char *const *>(v); }
// Three forms count as empty: a null pointer, a text without even a marker, and a marker followed
// directly by the terminating zero.
bool textEmpty(const char *t) { return !t || t[0] == '\0' || t[1] == '\0'; }

SDL_Bit_String &bitsOf(void *v) { return *static_cast<SDL_Bit_String *>(v); }
const SDL_Bit_String &bitsOf(const void *v) { return *static_cast<const SDL_Bit_String *>(v); }
xListValue &listOf(void *v) { return *static_cast<xListValue *>(v); }
const xListValue &listOf(const void *v) { return *static_cast<const xListValue *>(v); }

// A GArray value: node chain, held flag; the others value at othersOffset.
struct GArrayValue {
  xListNode *first;
  xListNode *last;
  std::int32_t isAssigned;
};
GArrayValue &garrayOf(void *v) { return *static_cast<GArrayValue *>(v); }
const GArrayValue &garrayOf(const void *v) { return *static_cast<const GArrayValue *>(v); }

// A Bag node keeps its multiplicity right after the link.
constexpr std::int32_t kBagCountOffset = sizeof(xListNode *);
// Valid only for nodes of a scBag list, whose element has to start behind these four bytes; in
// other lists the same place may belong to the element.
std::int32_t &bagCount(xListNode *n) { return *reinterpret_cast<std::int32_t *>(at(n, kBagCountOffset)); }
std::int32_t bagCount(const xListNode *n) { return *reinterpret_cast<const std::int32_t *>(at(n, kBagCountOffset)); }

std::int32_t &lstringLength(void *v) { return *static_cast<std::int32_t *>(v); }
std::int32_t lstringLength(const void *v) { return *static_cast<const std::int32_t *>(v); }

bool isListClass(std::int32_t c) {
  return c == scString || c == scGPowerSet || c == scBag || c == scObjectIdentifier;
}
bool isBitsClass(std::int32_t c) { return c == scBitString || c == scOctetString; }
bool isUnionClass(std::int32_t c) { return c == scUnion || c == scChoice; }
bool isArrayClass(std::int32_t c) { return c == scArray || c == scCarray; }

// The alternative descriptor selected by a union value; null for a tag
// outside the table.
const xTypeDescriptor *selectedType(const xUnionDescriptor *u, const void *v) {
  // The tag is checked against the table before it is used as an index. Callers take null to mean
  // that there is no value to compare, copy or release.
  const std::int32_t tag = xGetTag(v, u->tagSize);
  if (tag < 0 || tag >= u->alternativeCount) return nullptr;
  return u->alternatives[tag].type;
}

bool componentPresent(const xComponentInfo &c, const void *v) {
  // A presentOffset of 0 means that the component has no presence flag; it then counts as present.
  if (!c.extra || c.extra->presentOffset == 0) return true;
  return *reinterpret_cast<const std::int32_t *>(at(v, c.extra->presentOffset)) != 0;
}

// alloc is 1 where a block has just been allocated and 0 where xValueFree is about to free it.
void traceOwn(std::int32_t alloc, const xTypeDescriptor *ownType, const void *address) {
  xHooks.traceOwnData(alloc, ownType && ownType->name ? ownType->name : "", address);
}

// ---------------------------------------------------------------------------
// Equality
// ---------------------------------------------------------------------------

bool equalImpl(const void *a, const void *b, const xTypeDescriptor *type, bool consume);

// For operands that end up unused, such as a duplicate list element. A held value belongs to
// somebody else and stays.
void releaseIfTemporary(void *v, const xTypeDescriptor *d) {
  if (!xValueIsHeld(v, d)) xValueFree(v, d);
}

// Releases the temporary operands of a comparison; operands that share
// their storage (the same address or the same bytes) are released once.
void releaseTemporaries(void *a, void *b, const xTypeDescriptor *d, bool ta, bool tb) {
  // Has to be worked out before the first release, because xValueFree changes the value it is
  // given. Two texts with the same pointer are equal in bytes, and a second xValueFree would free
  // that text again.
  const bool shared = a == b || std::memcmp(a, b, sizeOf(d)) == 0;
  if (ta) xValueFree(a, d);
  if (tb && !shared) xValueFree(b, d);
}

const void *listElement(const xListDescriptor *l, const xListNode *n) { return at(n, l->elementOffset); }

const xListNode *findElement(const xListDescriptor *l, const xListValue &list, const void *element) {
  // Linear search with the keeping comparison, as both the list and the element are needed
  // afterwards. An empty list gives null.
  for (const xListNode *n = list.first; n; n = n->next)
    if (equalImpl(listElement(l, n), element, l->element, false)) return n;
  return nullptr;
}

// The element of a GArray at an index: its node's element, else others.
const void *garrayElementAt(const xGArrayDescriptor *g, const void *v, const void *index) {
  // An index without a node reads as the others value, so nodes are needed only for the indices
  // that differ from it.
  for (const xListNode *n = garrayOf(v).first; n; n = n->next)
    if (equalImpl(at(n, g->indexOffset), index, g->index, false)) return at(n, g->elementOffset);
  return at(v, g->othersOffset);
}

bool garraySideEqual(const xGArrayDescriptor *g, const void *a, const void *b) {
  // Looks only at indices that have a node in a, so the caller runs it both ways. With others 0, a
  // = {1: 5} and b = {1: 5, 2: 7}, the side of a passes; the side of b compares 7 at index 2 with
  // the others value 0 of a and fails.
  for (const xListNode *n = garrayOf(a).first; n; n = n->next)
    if (!equalImpl(at(n, g->elementOffset), garrayElementAt(g, b, at(n, g->indexOffset)), g->element, false))
      return false;
  return true;
}

// After a mismatch r stays false but the loop runs on, so that with consume the temporaries in the
// later components are still released.
bool structEqual(const xStructDescriptor *s, void *a, void *b, bool consume) {
  bool r = true;
  bool inRun = false;
  std::int32_t runStart = 0, previousEnd = 0;
  for (std::int32_t i = 0; i < s->componentCount; ++i) {
    const xComponentInfo &c = s->components[i];
    if (c.offset < 0) {
      // Components with a negative offset have no address of their own. A run of them is compared
      // as the bytes between its neighbours: after a 4-byte component at 0 and before one at 8,
      // these are bytes 4 to 7.
      if (!inRun) runStart = previousEnd;
      inRun = true;
      continue;
    }
    if (inRun) {
      if (r && c.offset > runStart)
        r = std::memcmp(at(a, runStart), at(b, runStart), static_cast<std::size_t>(c.offset - runStart)) == 0;
      inRun = false;
    }
    previousEnd = c.offset + static_cast<std::int32_t>(sizeOf(c.type));
    const bool pa = componentPresent(c, a), pb = componentPresent(c, b);
    void *ca = at(a, c.offset);
    void *cb = at(b, c.offset);
    // With consume set, equalImpl deals with the temporaries of the pair itself. The code below is
    // for pairs that are no longer compared or that lack a side.
    if (pa && pb && r) {
      r = equalImpl(ca, cb, c.type, consume);
      continue;
    }
    // A component absent on both sides does not affect the result; one present on a single side
    // makes the structs unequal.
    if (r && pa != pb) r = false;
    if (consume && hasFlag(c.type, xtfHeap)) {
      // The state of both sides is read before either is released. If a struct is compared with
      // itself, ca and cb coincide and the second release is skipped.
      const bool ta = pa && !xValueIsHeld(ca, c.type);
      const bool tb = pb && !xValueIsHeld(cb, c.type);
      if (ta) xValueFree(ca, c.type);
      if (tb && !(ta && ca == cb)) xValueFree(cb, c.type);
    }
  }
  // A run at the end has no component behind it, so it reaches to the end of the value.
  if (inRun && r && s->valueSize > runStart)
    r = std::memcmp(at(a, runStart), at(b, runStart), static_cast<std::size_t>(s->valueSize - runStart)) == 0;
  return r;
}

bool equalImpl(const void *ca, const void *cb, const xTypeDescriptor *type, bool consume) {
  // Releasing temporaries needs write access; the keep variant never writes.
  void *a = const_cast<void *>(ca);
  void *b = const_cast<void *>(cb);
  const xTypeOps *ops;
  // An equal operation of the sort itself decides before anything below. Without a descriptor
  // there is nothing to compare, and the values count as equal.
  const xTypeDescriptor *d = xResolveTypeFor(type, &xTypeOps::equal, &ops);
  if (ops) return ops->equal(a, b) != 0;
  if (!d) return true;
  // Without xtfDeepEqual the bytes are the whole value; neither operand is released on this path.
  if (!(d->typeFlags & xtfDeepEqual)) return std::memcmp(a, b, sizeOf(d)) == 0;

  const std::int32_t c = d->sortClass;
  // Needed by the branches that reach releaseTemporaries at the end. Enumerations, structs, unions
  // and arrays return earlier and pass consume down to their parts instead.
  const bool ta = consume && !xValueIsHeld(a, d);
  const bool tb = consume && !xValueIsHeld(b, d);
  bool r = true;

  if (xIsCharstringClass(c)) {
    const char *x = textOf(a), *y = textOf(b);
    const bool ex = textEmpty(x), ey = textEmpty(y);
    // The comparison starts behind the marker, so a temporary text "Tab" equals a held "Vab". A
    // null text equals one that holds only a marker.
    r = (ex && ey) || (!ex && !ey && std::strcmp(x + 1, y + 1) == 0);
  } else if (isBitsClass(c)) {
    const SDL_Bit_String &x = bitsOf(a), &y = bitsOf(b);
    // A positive length with the bits missing on either side counts as unequal; with length 0 the
    // pointers are not looked at.
    r = x.length == y.length &&
        (x.length <= 0 || (x.bits && y.bits && std::memcmp(x.bits, y.bits, static_cast<std::size_t>(x.length)) == 0));
  } else if (c == scString || c == scObjectIdentifier) {
    const auto *l = static_cast<const xListDescriptor *>(d);
    const xListValue &x = listOf(a), &y = listOf(b);
    r = x.length == y.length;
    // Elements are compared without consume, because the whole list, elements included, is
    // released once at the end.
    for (const xListNode *n = x.first, *m = y.first; r && n && m; n = n->next, m = m->next)
      r = equalImpl(listElement(l, n), listElement(l, m), l->element, false);
  } else if (c == scGPowerSet) {
    const auto *l = static_cast<const xListDescriptor *>(d);
    // One direction is enough here: the lengths agree, and makeList stores no element twice. The
    // order of the nodes does not matter.
    r = listOf(a).length == listOf(b).length;
    for (const xListNode *n = listOf(a).first; r && n; n = n->next)
      r = findElement(l, listOf(b), listElement(l, n)) != nullptr;
  } else if (c == scBag) {
    const auto *l = static_cast<const xListDescriptor *>(d);
    // The length counts repeated elements, so {1, 1, 2} and {1, 2, 2} both have 3. The
    // multiplicity of element 1, two against one, tells them apart.
    r = listOf(a).length == listOf(b).length;
    for (const xListNode *n = listOf(a).first; r && n; n = n->next) {
      const xListNode *m = findElement(l, listOf(b), listElement(l, n));
      r = m && bagCount(m) == bagCount(n);
    }
  } else if (c == scLString) {
    const auto *l = static_cast<const xLStringDescriptor *>(d);
    const std::int32_t len = lstringLength(a);
    r = len == lstringLength(b);
    const std::size_t es = sizeOf(l->element);
    // The bound maxLength keeps a stored length beyond the sort's capacity from leading past the
    // elements.
    for (std::int32_t i = 0; r && i < len && i < l->maxLength; ++i) {
      const std::int32_t off = l->elementsOffset + i * static_cast<std::int32_t>(es);
      r = equalImpl(at(a, off), at(b, off), l->element, false);
    }
  } else if (c == scEnum) {
    const auto *e = static_cast<const xEnumDescriptor *>(d);
    return e->underlying ? equalImpl(a, b, e->underlying, consume) : std::memcmp(a, b, sizeOf(d)) == 0;
  } else if (c == scStruct) {
    return structEqual(static_cast<const xStructDescriptor *>(d), a, b, consume);
  } else if (isUnionClass(c)) {
    const auto *u = static_cast<const xUnionDescriptor *>(d);
    const xTypeDescriptor *sa = selectedType(u, a), *sb = selectedType(u, b);
    void *va = at(a, u->valueOffset);
    void *vb = at(b, u->valueOffset);
    // Equal tags outside the table have no value to compare and count as equal. Values under
    // different tags have different alternatives and cannot be compared as a pair, so with consume
    // each is released through its own.
    if (xGetTag(a, u->tagSize) == xGetTag(b, u->tagSize)) {
      return sa ? equalImpl(va, vb, sa, consume) : true;
    }
    if (consume) {
      if (sa && hasFlag(sa, xtfHeap)) releaseIfTemporary(va, sa);
      if (sb && hasFlag(sb, xtfHeap)) releaseIfTemporary(vb, sb);
    }
    return false;
  } else if (isArrayClass(c)) {
    const auto *ad = static_cast<const xArrayDescriptor *>(d);
    const std::int32_t es = static_cast<std::int32_t>(sizeOf(ad->element));
    for (std::int32_t i = 0; i < ad->length; ++i)  // every pair, so every temporary is consumed
      if (!equalImpl(at(a, i * es), at(b, i * es), ad->element, consume)) r = false;
    return r;
  } else if (c == scGArray) {
    const auto *g = static_cast<const xGArrayDescriptor *>(d);
    r = equalImpl(at(a, g->othersOffset), at(b, g->othersOffset), g->element, false) &&
        garraySideEqual(g, a, b) && garraySideEqual(g, b, a);
  } else if (c == scOwn) {
    // Compares the values behind the references, not the addresses. A null and a set reference are
    // unequal, and the referenced values are kept.
    const auto *rd = static_cast<const xRefDescriptor *>(d);
    void *x = *static_cast<void **>(a);
    void *y = *static_cast<void **>(b);
    return (!x && !y) || (x && y && equalImpl(x, y, rd->referenced, false));
  } else {
    return std::memcmp(a, b, sizeOf(d)) == 0;
  }
  if (consume) releaseTemporaries(a, b, d, ta, tb);
  return r;
}

// ---------------------------------------------------------------------------
// Assignment
// ---------------------------------------------------------------------------

xListNode *newNode(std::int32_t nodeSize) {
  // Even a non-positive nodeSize gets room for the link.
  return static_cast<xListNode *>(xAlloc(static_cast<std::size_t>(nodeSize > 0 ? nodeSize : sizeof(xListNode))));
}

void appendNode(xListValue &list, xListNode *node) {
  // Writes neither the node's own link nor the list's length. The link must already be null, since
  // loops over the chain stop there, and counting is left to the caller.
  if (list.last) list.last->next = node;
  else list.first = node;
  list.last = node;
}

void freeNodeParts(xListNode *n, const xTypeDescriptor *type, std::int32_t offset) {
  // Releases what the index or element owns; the node itself is left to the caller, who must free
  // it afterwards.
  if (hasFlag(type, xtfHeap)) xValueFree(at(n, offset), type);
}

void *assignOwn(void *dst, void *src, std::int32_t flags, const xRefDescriptor *rd) {
  void *&to = *static_cast<void **>(dst);
  void *&from = *static_cast<void **>(src);
  // xafCopy duplicates the block, registers the new one with xAddOwned and leaves the source
  // alone. Otherwise the reference moves and the source becomes null, so that the block keeps a
  // single owner; xafCopyHeld alone moves it too. A null source also takes the second path and
  // makes the destination null.
  if (from && (flags & xafCopy)) {
    void *block = xAlloc(sizeOf(rd->referenced));
    traceOwn(1, rd, block);
    xAddOwned(block, rd->referenced);
    xValueAssign(block, from, xafCopy | xafHeld, rd->referenced);
    to = block;
  } else if (dst != src) {
    to = from;
    from = nullptr;
  }
  return dst;
}

void garrayRemoveOthers(const xGArrayDescriptor *g, void *v) {
  GArrayValue &ga = garrayOf(v);
  const void *others = at(v, g->othersOffset);
  xListNode *previous = nullptr;
  // Drops nodes that say the same as the others value, as a lookup gives the same result without
  // them: others 0 with {1: 5, 2: 0} keeps only the node for index 1.
  for (xListNode *n = ga.first; n;) {
    xListNode *next = n->next;
    if (equalImpl(at(n, g->elementOffset), others, g->element, false)) {
      if (previous) previous->next = next;
      else ga.first = next;
      // previous is the last node kept, so removing the tail moves last back to it, or to null
      // when no node is left.
      if (ga.last == n) ga.last = previous;
      freeNodeParts(n, g->index, g->indexOffset);
      freeNodeParts(n, g->element, g->elementOffset);
      xFreeOf(n);
    } else {
      previous = n;
    }
    n = next;
  }
}

void markDestination(void *dst, std::int32_t c, std::int32_t flags) {
  // Structs, unions, arrays and LStrings have no mark of their own; their parts are marked by the
  // xValueAssign calls made for them.
  const bool held = (flags & xafHeld) != 0;
  if (xIsCharstringClass(c)) {
    // An empty text may be null and so have no place for a marker. xValueIsHeld reports it as held
    // whatever was asked for here.
    if (!textEmpty(textOf(dst))) textOf(dst)[0] = held ? 'V' : 'T';
  } else if (isBitsClass(c)) {
    bitsOf(dst).isAssigned = held;
  } else if (isListClass(c)) {
    listOf(dst).isAssigned = held;
  } else if (c == scGArray) {
    garrayOf(dst).isAssigned = held;
  }
}

}  // namespace

bool xIsCharstringClass(std::int32_t c) {
  // The classes whose value is a pointer to a text with a marker in front of its characters.
  return c == scCharstring || c == scIA5String || c == scNumericString || c == scPrintableString ||
         c == scVisibleString;
}

bool xIsPointerLike(const xTypeDescriptor *type) {
  const xTypeDescriptor *d = xResolveType(type);
  if (!d) return false;
  // For these sorts the value is itself a pointer, which lets the make functions accept it
  // directly instead of by address.
  return xIsCharstringClass(d->sortClass) || d->sortClass == scOwn || d->sortClass == scOref ||
         d->sortClass == scRef;
}

bool xValueIsHeld(const void *v, const xTypeDescriptor *type) {
  const xTypeDescriptor *d = xResolveType(type);
  // With no sort or no value there is nothing to own; the answer "held" keeps callers from
  // releasing it.
  if (!d || !v) return true;
  const std::int32_t c = d->sortClass;
  if (xIsCharstringClass(c)) {
    const char *t = textOf(v);
    return textEmpty(t) || t[0] != 'T';
  }
  if (isBitsClass(c)) return bitsOf(v).isAssigned != 0;
  if (isListClass(c)) return listOf(v).isAssigned != 0;
  if (c == scGArray) return garrayOf(v).isAssigned != 0;
  if (c == scLString) {
    const auto *l = static_cast<const xLStringDescriptor *>(d);
    // The first element answers for the whole LString. With length 0 it counts as temporary, which
    // does no harm because xValueFree then finds no elements.
    return lstringLength(v) != 0 && xValueIsHeld(at(v, l->elementsOffset), l->element);
  }
  if (c == scStruct) {
    const auto *s = static_cast<const xStructDescriptor *>(d);
    for (std::int32_t i = 0; i < s->componentCount; ++i) {
      const xComponentInfo &comp = s->components[i];
      // The first component with heap storage answers for the whole struct, so the components of
      // one value are expected to share one state. A struct without such a component is held.
      if (comp.offset >= 0 && hasFlag(comp.type, xtfHeap)) return xValueIsHeld(at(v, comp.offset), comp.type);
    }
    return true;
  }
  if (isUnionClass(c)) {
    const auto *u = static_cast<const xUnionDescriptor *>(d);
    const xTypeDescriptor *sel = selectedType(u, v);
    // An alternative without heap storage, or a tag outside the table, counts as held.
    return !(sel && hasFlag(sel, xtfHeap)) || xValueIsHeld(at(v, u->valueOffset), sel);
  }
  if (isArrayClass(c)) {
    const auto *a = static_cast<const xArrayDescriptor *>(d);
    // Element 0 sits at the address of the array and answers for the others.
    return a->length <= 0 || xValueIsHeld(v, a->element);
  }
  return true;
}

// Releases what a value owns, not the memory in which the value itself lies. Texts, lists and the
// node chain of a GArray are left empty and can be assigned again.
void xValueFree(void *v, const xTypeDescriptor *type) {
  const xTypeOps *ops;
  const xTypeDescriptor *d = xResolveTypeFor(type, &xTypeOps::free, &ops);
  if (ops) {
    ops->free(v);
    return;
  }
  if (!d || !v) return;
  const std::int32_t c = d->sortClass;
  if (xIsCharstringClass(c)) {
    char *&t = textOf(v);
    if (t && t[0] != 'L') {  // literals are constant texts
      // xCharstringForget runs while the pointer still names a live text, so it must stay before
      // xFreeOf. A literal skips both calls and only the pointer to it is dropped.
      xCharstringForget(t);
      xFreeOf(t);
    }
    t = nullptr;
  } else if (isBitsClass(c)) {
    SDL_Bit_String &b = bitsOf(v);
    xFreeOf(b.bits);
    // isAssigned keeps its value here; the next xValueAssign sets it through markDestination.
    b.length = 0;
  } else if (isListClass(c)) {
    const auto *l = static_cast<const xListDescriptor *>(d);
    xListValue &list = listOf(v);
    for (xListNode *n = list.first; n;) {
      // The link has to be read before the node that holds it is freed.
      xListNode *next = n->next;
      freeNodeParts(n, l->element, l->elementOffset);
      xFreeOf(n);
      n = next;
    }
    list.first = list.last = nullptr;
    list.length = 0;
  } else if (c == scGArray) {
    const auto *g = static_cast<const xGArrayDescriptor *>(d);
    GArrayValue &ga = garrayOf(v);
    for (xListNode *n = ga.first; n;) {
      xListNode *next = n->next;
      freeNodeParts(n, g->index, g->indexOffset);
      freeNodeParts(n, g->element, g->elementOffset);
      xFreeOf(n);
      n = next;
    }
    ga.first = ga.last = nullptr;
    // The others value lies in the GArray value itself, not in a node, so the loop above does not
    // reach it.
    if (hasFlag(g->element, xtfHeap)) xValueFree(at(v, g->othersOffset), g->element);
  } else if (c == scLString) {
    const auto *l = static_cast<const xLStringDescriptor *>(d);
    const std::int32_t es = static_cast<std::int32_t>(sizeOf(l->element));
    for (std::int32_t i = 0; i < lstringLength(v) && i < l->maxLength; ++i)
      xValueFree(at(v, l->elementsOffset + i * es), l->element);
  } else if (isArrayClass(c)) {
    const auto *a = static_cast<const xArrayDescriptor *>(d);
    if (hasFlag(a->element, xtfHeap)) {
      const std::int32_t es = static_cast<std::int32_t>(sizeOf(a->element));
      for (std::int32_t i = 0; i < a->length; ++i) xValueFree(at(v, i * es), a->element);
    }
  } else if (c == scStruct) {
    const auto *s = static_cast<const xStructDescriptor *>(d);
    for (std::int32_t i = 0; i < s->componentCount; ++i) {
      const xComponentInfo &comp = s->components[i];
      if (comp.offset >= 0 && hasFlag(comp.type, xtfHeap)) xValueFree(at(v, comp.offset), comp.type);
    }
  } else if (isUnionClass(c)) {
    const auto *u = static_cast<const xUnionDescriptor *>(d);
    const xTypeDescriptor *sel = selectedType(u, v);
    if (sel && hasFlag(sel, xtfHeap)) xValueFree(at(v, u->valueOffset), sel);
    // Must follow the release, which needs the tag to select the alternative. The value then has
    // tag 0.
    std::memset(v, 0, sizeOf(d));
  } else if (c == scOwn) {
    const auto *rd = static_cast<const xRefDescriptor *>(d);
    void *&ref = *static_cast<void **>(v);
    if (ref) {
      // The contents go first because they can be reached only through the block. The trace and
      // RemoveOwnList still use its address, so the block is freed last.
      if (hasFlag(rd->referenced, xtfHeap)) xValueFree(ref, rd->referenced);
      traceOwn(0, rd, ref);
      RemoveOwnList(ref);
      xFree(&ref);
    }
  }
}

namespace {

// The assignment of each group of classes whose values own storage.  Each
// stores the source's value into the destination (whose old value is
// already released when asked); `copy` tells whether the source's storage
// is copied or taken over.

void assignBits(void *dst, void *src, bool copy) {
  const SDL_Bit_String &s = bitsOf(src);
  SDL_Bit_String &t = bitsOf(dst);
  unsigned char *bits = s.bits;
  // Copying 8 bits takes 8 bytes, one per bit. Without copy both values point to the same bits
  // afterwards, so the source must not be released as their owner any more.
  if (s.length > 0 && copy && s.bits) {
    bits = static_cast<unsigned char *>(xAlloc(static_cast<std::size_t>(s.length)));
    std::memcpy(bits, s.bits, static_cast<std::size_t>(s.length));
  }
  t.bits = bits;
  t.length = s.length;
}

// A copied list gets fresh nodes whose elements are assigned with `fresh`.
void assignList(void *dst, void *src, bool copy, std::int32_t fresh, const xListDescriptor *l) {
  const xListValue s = listOf(src);
  xListValue &t = listOf(dst);
  if (s.length > 0 && copy) {
    t.first = t.last = nullptr;
    for (xListNode *n = s.first; n; n = n->next) {
      xListNode *m = newNode(l->nodeSize);
      // The multiplicity lies outside the element, so the xValueAssign below does not carry it
      // over.
      if (l->sortClass == scBag) bagCount(m) = bagCount(n);
      xValueAssign(at(m, l->elementOffset), at(n, l->elementOffset), fresh, l->element);
      appendNode(t, m);
    }
  } else {
    // The chain changes hands untouched: its nodes, and the marks of their elements, stay as they
    // are. An empty source comes here too.
    t.first = s.first;
    t.last = s.last;
  }
  t.length = s.length;
}

void assignStruct(void *dst, void *src, std::int32_t flags, std::int32_t inner, const xStructDescriptor *s) {
  // The move brings over the plain components, and the deep ones as pointers shared with the
  // source, which the loop then settles one by one. xafInPlace tells a nested struct that the move
  // of the enclosing one already covered its bytes.
  if (!(flags & xafInPlace)) std::memmove(dst, src, sizeOf(s));
  for (std::int32_t i = 0; i < s->componentCount; ++i) {
    const xComponentInfo &comp = s->components[i];
    // inner lacks xafFreeOld, which matters here: after the move the pointers in dst are those of
    // the source, and releasing them would destroy the source's value.
    if (comp.offset >= 0 && hasFlag(comp.type, xtfDeepAssign))
      xValueAssign(at(dst, comp.offset), at(src, comp.offset), inner | xafInPlace, comp.type);
  }
}

void assignUnion(void *dst, void *src, std::int32_t flags, const xUnionDescriptor *u) {
  const std::int32_t tag = xGetTag(src, u->tagSize);
  const xTypeDescriptor *sel = selectedType(u, src);
  // Clears what is left of the former alternative, which may be larger than the new one. The
  // destination is empty from here on, so the value is assigned without xafFreeOld, and without
  // xafInPlace because no bytes are in place.
  std::memset(dst, 0, sizeOf(u));
  xSetTag(dst, u->tagSize, tag);
  // A tag outside the table is still stored, but no value goes with it.
  if (sel) xValueAssign(at(dst, u->valueOffset), at(src, u->valueOffset), flags & ~(xafFreeOld | xafInPlace), sel);
}

void assignArray(void *dst, void *src, std::int32_t inner, const xArrayDescriptor *a) {
  const std::int32_t es = static_cast<std::int32_t>(sizeOf(a->element));
  for (std::int32_t i = 0; i < a->length; ++i) xValueAssign(at(dst, i * es), at(src, i * es), inner, a->element);
}

void assignLString(void *dst, void *src, std::int32_t inner, const xLStringDescriptor *l) {
  const std::int32_t es = static_cast<std::int32_t>(sizeOf(l->element));
  const std::int32_t len = lstringLength(src);
  // Only the slots in use are assigned. Those behind the new length keep their old bytes, which
  // loops bounded by the length do not visit.
  for (std::int32_t i = 0; i < len && i < l->maxLength; ++i)
    xValueAssign(at(dst, l->elementsOffset + i * es), at(src, l->elementsOffset + i * es), inner, l->element);
  lstringLength(dst) = len;
}

// A copied GArray gets fresh nodes; the others value follows the chain.
void assignGArray(void *dst, void *src, bool copy, std::int32_t fresh, const xGArrayDescriptor *g) {
  const GArrayValue s = garrayOf(src);
  GArrayValue &t = garrayOf(dst);
  std::int32_t othersFlags = 12;
  if (s.first && copy) {
    xListValue chain{nullptr, nullptr, 0, 0};
    for (xListNode *n = s.first; n; n = n->next) {
      xListNode *m = newNode(g->nodeSize);
      xValueAssign(at(m, g->indexOffset), at(n, g->indexOffset), fresh, g->index);
      xValueAssign(at(m, g->elementOffset), at(n, g->elementOffset), fresh, g->element);
      appendNode(chain, m);
    }
    t.first = chain.first;
    t.last = chain.last;
    othersFlags = fresh;
  } else {
    t.first = s.first;
    t.last = s.last;
    if (copy) othersFlags = 10;
  }
  xValueAssign(at(dst, g->othersOffset), at(src, g->othersOffset), othersFlags, g->element);
  // Has to come after the others value is assigned, because the nodes are compared with the new
  // one in dst.
  garrayRemoveOthers(g, dst);
}

// The value of a sort whose assignment is not a byte copy, by its class
// (an enumeration over an underlying sort is handed over before).
void assignByClass(void *dst, void *src, std::int32_t flags, const xTypeDescriptor *d) {
  const std::int32_t c = d->sortClass;
  // xafCopy asks for a copy in any case. xafCopyHeld asks for one only if the source is held: a
  // 'V' text is duplicated and stays with its variable, while a 'T' text is taken over.
  const bool copy = (flags & xafCopy) || ((flags & xafCopyHeld) && xValueIsHeld(src, d));
  // xValueAssign has already released the old value as a whole, so its parts must not be released
  // again.
  const std::int32_t inner = flags & ~xafFreeOld;
  // Elements of new nodes start in new memory: there is nothing to release and no bytes are in
  // place. They are marked held because the node owns them.
  const std::int32_t fresh = (flags & ~(xafFreeOld | xafInPlace)) | xafHeld;
  if (xIsCharstringClass(c)) xCharstringStore(&textOf(dst), &textOf(src), copy);
  else if (isBitsClass(c)) assignBits(dst, src, copy);
  else if (isListClass(c)) assignList(dst, src, copy, fresh, static_cast<const xListDescriptor *>(d));
  else if (c == scStruct) assignStruct(dst, src, flags, inner, static_cast<const xStructDescriptor *>(d));
  else if (isUnionClass(c)) assignUnion(dst, src, flags, static_cast<const xUnionDescriptor *>(d));
  else if (isArrayClass(c)) assignArray(dst, src, inner, static_cast<const xArrayDescriptor *>(d));
  else if (c == scLString) assignLString(dst, src, inner, static_cast<const xLStringDescriptor *>(d));
  else if (c == scGArray) assignGArray(dst, src, copy, fresh, static_cast<const xGArrayDescriptor *>(d));
  else if (c == scOwn) assignOwn(dst, src, flags, static_cast<const xRefDescriptor *>(d));
  else std::memmove(dst, src, sizeOf(d));
}

}  // namespace

// Stores the value of src in dst and returns dst. With xafFreeOld dst must hold a valid value,
// since it gets released; without it the old content is overwritten as if it owned nothing.
// Depending on the flags, src may lose its storage to dst.
void *xValueAssign(void *dst, void *src, std::int32_t flags, const xTypeDescriptor *type) {
  const xTypeOps *ops;
  const xTypeDescriptor *d = xResolveTypeFor(type, &xTypeOps::assign, &ops);
  if (ops) return ops->assign(dst, src, flags);
  if (!d) return dst;
  if (!(d->typeFlags & xtfDeepAssign)) {
    if (dst != src) std::memmove(dst, src, sizeOf(d));
    return dst;
  }
  // A destination that already shares the source's storage (the same
  // value, or the same bytes) is only re-marked: releasing it first would
  // release the source.
  const bool same = dst == src || std::memcmp(dst, src, sizeOf(d)) == 0;
  // Equal bytes without xafFreeOld still need the store. assignStruct has just moved the source's
  // pointers into dst, and with xafCopy each must now be replaced by a copy, or two structs would
  // own the same text.
  if (!(same && ((flags & xafFreeOld) || dst == src))) {
    // The old storage has to go before the store overwrites the pointers to it.
    if (flags & xafFreeOld) xValueFree(dst, d);
    if (d->sortClass == scEnum) {
      const auto *e = static_cast<const xEnumDescriptor *>(d);
      // flags still carries xafFreeOld, because xValueFree has no branch for scEnum. The inner
      // call releases, stores and marks by the underlying sort.
      if (e->underlying) return xValueAssign(dst, src, flags, e->underlying);
    }
    assignByClass(dst, src, flags, d);
  }
  // Also reached when the store was skipped, where it is the whole effect: a temporary assigned to
  // itself with xafHeld becomes held.
  markDestination(dst, d->sortClass, flags);
  return dst;
}

// The consuming comparison: temporary operands may be released by it, so use them no further.
// xValueEqualKeep is for operands that are needed later.
bool xValueEqual(void *a, void *b, const xTypeDescriptor *type) { return equalImpl(a, b, type, true); }
bool xValueEqualKeep(const void *a, const void *b, const xTypeDescriptor *type) {
  return equalImpl(a, b, type, false);
}

void xValueDefault(void *v, const xTypeDescriptor *type) {
  const xTypeDescriptor *d = xResolveType(type);
  if (!d || !v) return;
  // Overwrites without releasing, so v must not own storage at this point. Zero bytes already form
  // an empty text and a null reference.
  std::memset(v, 0, sizeOf(d));
  const std::int32_t c = d->sortClass;
  if (isListClass(c)) {
    // Marks the empty list as held. With the zero from memset it would count as temporary, and a
    // later assignment with xafCopyHeld could take it over.
    listOf(v).isAssigned = 1;
  } else if (c == scGArray) {
    const auto *g = static_cast<const xGArrayDescriptor *>(d);
    garrayOf(v).isAssigned = 1;
    if (hasFlag(g->element, xtfInit)) xValueDefault(at(v, g->othersOffset), g->element);
  } else if (c == scStruct) {
    const auto *s = static_cast<const xStructDescriptor *>(d);
    for (std::int32_t i = 0; i < s->componentCount; ++i) {
      const xComponentInfo &comp = s->components[i];
      // Components with a negative offset have no address to assign to and keep the zeros from
      // memset.
      if (comp.offset < 0) continue;
      // A default given for the component itself wins over the default of its sort.
      if (comp.extra && comp.extra->defaultValue)
        xValueAssign(at(v, comp.offset), const_cast<void *>(comp.extra->defaultValue), 10, comp.type);
      else if (hasFlag(comp.type, xtfInit))
        xValueDefault(at(v, comp.offset), comp.type);
    }
  } else if (isUnionClass(c)) {
    const auto *u = static_cast<const xUnionDescriptor *>(d);
    // The zeroed tag selects alternative 0, so that is the one to receive its default.
    if (u->alternativeCount > 0 && hasFlag(u->alternatives[0].type, xtfInit))
      xValueDefault(at(v, u->valueOffset), u->alternatives[0].type);
  } else if (isArrayClass(c)) {
    const auto *a = static_cast<const xArrayDescriptor *>(d);
    if (hasFlag(a->element, xtfInit)) {
      const std::int32_t es = static_cast<std::int32_t>(sizeOf(a->element));
      for (std::int32_t i = 0; i < a->length; ++i) xValueDefault(at(v, i * es), a->element);
    }
  }
}

namespace {

// The address of an argument given by address, or by itself for a
// pointer-like sort (then kept in *slot).
void *argumentAddress(const xTypeDescriptor *type, const void *argument, const void **slot) {
  // A text argument arrives as the pointer itself. It is parked in *slot, and the address of the
  // slot then serves like that of a text variable, so the slot must live as long as the result is
  // used.
  if (xIsPointerLike(type)) {
    *slot = argument;
    return slot;
  }
  return const_cast<void *>(argument);
}

void makeList(void *result, const xTypeDescriptor *d, va_list args) {
  const std::int32_t c = d->sortClass;
  // A null argument ends the list. Callers must finish with one, and a null text cannot be passed
  // as an element.
  for (const void *arg = va_arg(args, const void *); arg; arg = va_arg(args, const void *)) {
    if (c == scPowerSet) {
      const auto *p = static_cast<const xPowerSetDescriptor *>(d);
      const std::int32_t size = p->element && p->element->valueSize < 4 ? p->element->valueSize : 4;
      // With lowest 10, element 45 gives bit 35, which is bit 3 of word 1. The 64-bit subtraction
      // cannot overflow, and elements outside the set's range are left out.
      const std::int64_t bit = static_cast<std::int64_t>(xGetTag(arg, size)) - p->lowest;
      if (bit >= 0 && bit < p->bitCount)
        static_cast<std::uint32_t *>(result)[bit / 32] |= std::uint32_t{1} << (bit % 32);
      continue;
    }
    if (c == scLString) {
      const auto *l = static_cast<const xLStringDescriptor *>(d);
      const void *slot;
      void *element = argumentAddress(l->element, arg, &slot);
      std::int32_t &len = lstringLength(result);
      // The loop goes on when the string is full, so that each surplus argument is reported and,
      // if temporary, released, as no slot takes it over.
      if (len >= l->maxLength) {
        xReportOperatorError("String is full. Component not appended", "Make! string sort with upper size");
        if (hasFlag(l->element, xtfHeap)) releaseIfTemporary(element, l->element);
        continue;
      }
      xValueAssign(at(result, l->elementsOffset + len * static_cast<std::int32_t>(sizeOf(l->element))), element,
                   xafCopyHeld, l->element);
      ++len;
      continue;
    }
    const auto *l = static_cast<const xListDescriptor *>(d);
    const void *slot;
    void *element = argumentAddress(l->element, arg, &slot);
    xListValue &list = listOf(result);
    if (c == scGPowerSet || c == scBag) {
      // A repeated element gets no second node: a GPowerset ignores it, a Bag counts it. The
      // arguments 7, 7, 3 make a Bag of two nodes with length 3. No node takes the argument over,
      // so a temporary one is released.
      if (xListNode *n = const_cast<xListNode *>(findElement(l, list, element))) {
        if (c == scBag) {
          ++bagCount(n);
          ++list.length;
        }
        if (hasFlag(l->element, xtfHeap)) releaseIfTemporary(element, l->element);
        continue;
      }
    }
    xListNode *n = newNode(l->nodeSize);
    if (c == scBag) bagCount(n) = 1;
    xValueAssign(at(n, l->elementOffset), element, 10, l->element);
    appendNode(list, n);
    ++list.length;
  }
}

// The arguments must follow the components exactly, or va_arg reads them wrongly. A component with
// a negative offset takes a pointer to a 32-bit number, one with extra takes an int and then
// perhaps a value, and a plain one takes just its value.
void makeStruct(void *result, const xStructDescriptor *s, va_list args) {
  for (std::int32_t i = 0; i < s->componentCount; ++i) {
    const xComponentInfo &comp = s->components[i];
    if (comp.offset < 0) {
      const auto *value = va_arg(args, const std::int32_t *);
      // A null pointer leaves the component at zero.
      if (comp.extra && comp.extra->setFn && value) comp.extra->setFn(result, *value);
      continue;
    }
    if (comp.extra) {
      const int given = va_arg(args, int);
      // A zero here means that no value argument follows, so the loop moves on without reading
      // one. A default then does not set the presence flag.
      if (!given) {
        if (comp.extra->defaultValue)
          xValueAssign(at(result, comp.offset), const_cast<void *>(comp.extra->defaultValue), xafCopyHeld, comp.type);
        continue;
      }
      if (comp.extra->presentOffset != 0) *reinterpret_cast<std::int32_t *>(at(result, comp.extra->presentOffset)) = 1;
    }
    const void *slot;
    void *value = argumentAddress(comp.type, va_arg(args, const void *), &slot);
    xValueAssign(at(result, comp.offset), value, xafCopyHeld, comp.type);
  }
}

}  // namespace

void *xMakeValueV(void *result, const xTypeDescriptor *type, va_list args) {
  const xTypeDescriptor *d = xResolveType(type);
  if (!d || !result) return result;
  // Nothing is released before the clearing, so result must not own storage. The zeros also leave
  // a new list unmarked, that is temporary, so its receiver can take it over instead of copying
  // it. Classes handled by neither branch below stay zeroed.
  std::memset(result, 0, sizeOf(d));
  const std::int32_t c = d->sortClass;
  if (c == scString || c == scObjectIdentifier || c == scPowerSet || c == scGPowerSet || c == scBag ||
      c == scLString)
    makeList(result, d, args);
  else if (c == scStruct)
    makeStruct(result, static_cast<const xStructDescriptor *>(d), args);
  return result;
}

void *xMakeValue(void *result, const xTypeDescriptor *type, ...) {
  // The va_list is not usable after xMakeValueV has read from it and is only ended here.
  va_list args;
  va_start(args, type);
  xMakeValueV(result, type, args);
  va_end(args);
  return result;
}

void *xMakeChoice(void *result, const xTypeDescriptor *type, std::int32_t alternative, const void *value) {
  const xTypeDescriptor *d = xResolveType(type);
  if (!d || !result) return result;
  std::memset(result, 0, sizeOf(d));
  if (!isUnionClass(d->sortClass)) return result;
  const auto *u = static_cast<const xUnionDescriptor *>(d);
  // The tag is stored even if it lies outside the table; the value argument is then ignored.
  xSetTag(result, u->tagSize, alternative);
  if (alternative < 0 || alternative >= u->alternativeCount) return result;
  const xTypeDescriptor *alt = u->alternatives[alternative].type;
  const void *slot;
  xValueAssign(at(result, u->valueOffset), argumentAddress(alt, value, &slot), xafCopyHeld, alt);
  return result;
}

void *xMakeArray(void *result, const xTypeDescriptor *type, const void *value) {
  const xTypeDescriptor *d = xResolveType(type);
  if (!d || !result) return result;
  if (isArrayClass(d->sortClass)) {
    const auto *a = static_cast<const xArrayDescriptor *>(d);
    const std::int32_t es = static_cast<std::int32_t>(sizeOf(a->element));
    if (a->length <= 0) return result;
    const void *slot;
    void *source = argumentAddress(a->element, value, &slot);
    // Plain 4-byte elements need no descriptor work per element and are copied directly.
    if (es == 4 && !(d->typeFlags & xtfDeepAssign)) {
      for (std::int32_t i = 0; i < a->length; ++i) std::memcpy(at(result, i * es), source, 4);
      return result;
    }
    // Element 0 takes over a temporary argument or copies a held one. After that the source may be
    // used up, so it is not read again.
    xValueAssign(result, source, xafCopyHeld, a->element);
    // The others are copies of element 0, which now owns the value.
    for (std::int32_t i = 1; i < a->length; ++i) xValueAssign(at(result, i * es), result, xafCopy, a->element);
  } else if (d->sortClass == scGArray) {
    const auto *g = static_cast<const xGArrayDescriptor *>(d);
    std::memset(result, 0, sizeOf(d));
    const void *slot;
    // With an empty node chain each index reads the others value, so this one store fills the
    // whole array.
    xValueAssign(at(result, g->othersOffset), argumentAddress(g->element, value, &slot), xafCopyHeld, g->element);
  }
  return result;
}

void *xMakeOwn(const xTypeDescriptor *referenceType, const void *value) {
  const auto *rd = static_cast<const xRefDescriptor *>(xResolveType(referenceType));
  if (!rd) return nullptr;
  void *block = xAlloc(sizeOf(rd->referenced));
  traceOwn(1, rd, block);
  // The new block is registered under its referenced sort, just as in assignOwn and xCopyOwn;
  // xValueFree later takes it off with RemoveOwnList.
  xAddOwned(block, rd->referenced);
  const void *slot;
  xValueAssign(block, argumentAddress(rd->referenced, value, &slot), 10, rd->referenced);
  return block;
}

void *xCopyOwn(void *reference, const xTypeDescriptor *referenceType) {
  const auto *rd = static_cast<const xRefDescriptor *>(xResolveType(referenceType));
  // A null reference copies to null, and nothing is allocated for it.
  if (!reference || !rd) return nullptr;
  void *block = xAlloc(sizeOf(rd->referenced));
  traceOwn(1, rd, block);
  xAddOwned(block, rd->referenced);
  // xafCopy makes the new block independent of the old one, so both can be released separately.
  xValueAssign(block, reference, xafCopy, rd->referenced);
  return block;
}

void *xTakeOwn(void **variable) {
  // The variable is emptied as its reference is handed out, so a later release of the variable
  // does not free the block under its new owner.
  void *reference = *variable;
  *variable = nullptr;
  return reference;
}

bool xOwnEqual(void *a, void *b, const xTypeDescriptor *referenceType) {
  const auto *rd = static_cast<const xRefDescriptor *>(xResolveType(referenceType));
  // Two null references are equal, a null and a set one are not. This test comes first, so the
  // referenced values are compared only if both exist.
  if (!a || !b) return !a && !b;
  return rd && equalImpl(a, b, rd->referenced, false);
}
