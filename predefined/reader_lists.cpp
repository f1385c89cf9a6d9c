// The value reader for the list sorts: String, Object_identifier,
// GPowerset, Bag, and the bounded LString.
#include "predefined/reader_impl.h"

namespace xreader {

// ---------------------------------------------------------------------------
// Lists: String, Object_identifier, GPowerset, Bag
// ---------------------------------------------------------------------------

namespace {

xListValue &listOf(void *v) { return *static_cast<xListValue *>(v); }

// The element lies inside the node at the descriptor's offset, so nodes of differing sorts share
// one header type and this lookup.
void *elementOf(const xListDescriptor *l, xListNode *n) { return at(n, l->elementOffset); }

// Linear search with the element sort's own equality. Reading n distinct elements into a set
// therefore costs 0 + 1 + ... + (n - 1) comparisons, 6 for four elements.
xListNode *findElement(const xListDescriptor *l, xListValue &list, const void *element) {
  for (xListNode *n = list.first; n; n = n->next)
    if (xValueEqualKeep(elementOf(l, n), element, l->element)) return n;
  return nullptr;
}

// Stores a copy of the element as a new last node; returns the node.
xListNode *appendCopy(const xListDescriptor *l, xListValue &list, void *element) {
  const std::size_t size = l->nodeSize > 0 ? static_cast<std::size_t>(l->nodeSize) : sizeof(xListNode);
  auto *node = static_cast<xListNode *>(xAlloc(size));
  // The list gets its own copy, so readList can release its scratch value afterwards. Neither next
  // nor a Bag count is set in this function; both rely on xAlloc returning zeroed memory.
  xValueAssign(elementOf(l, node), element, xafCopy | xafHeld, l->element);
  // In an empty list the new node becomes first as well as last; otherwise it is linked behind the
  // old last node before last moves on.
  if (list.last) list.last->next = node;
  else list.first = node;
  list.last = node;
  ++list.length;
  return node;
}

// The count of a Bag node sits directly behind the node header. Nodes of the other list sorts have
// no count there, so check the sort class before calling.
std::int32_t &bagCount(xListNode *node) {
  return *reinterpret_cast<std::int32_t *>(at(node, sizeof(xListNode)));
}

}  // namespace

// Returns 1 with isAssigned set, or 0. After a failure the elements read so far stay linked in v,
// with isAssigned still 0.
std::int32_t readList(void *v, const xListDescriptor *l) {
  const std::int32_t c = l->sortClass;
  const bool oid = c == scObjectIdentifier;
  // The old value must go before the memset wipes its node pointers, so v has to hold a valid
  // value, if only an all-zero one, on entry.
  xValueFree(v, l);
  std::memset(v, 0, sizeof(xListValue));
  xListValue &list = listOf(v);
  auto t = newToken();
  get(*t);
  // The opening bracket is optional. Without one the token goes back as the start of the first
  // element, and this default closer is expected.
  std::int32_t closer = xxRParDot;
  if (c == scGPowerSet || c == scBag) {
    closer = xxRBracket;
    if (t->kind == xxLBracket) {
    } else if (c == scBag && t->kind == xxLCurlyBracket) {
      closer = xxRCurlyBracket;
    } else {
      unget(*t);
    }
  } else if (t->kind == xxLParDot) {
    closer = xxRParDot;
  } else if (t->kind == xxLParColon) {
    closer = xxRParColon;
  } else if (t->kind == xxLCurlyBracket) {
    closer = xxRCurlyBracket;
  } else {
    unget(*t);
  }
  // Object_identifier and Bag accept any of their closers whatever opened the list; for the other
  // sorts the closer must match the opener.
  auto closes = [&](std::int32_t kind) {
    if (oid) return kind == xxRParDot || kind == xxRParColon || kind == xxRCurlyBracket;
    if (c == scBag) return kind == xxRBracket || kind == xxRCurlyBracket;
    return kind == closer;
  };
  char prompt[300];
  if (oid) std::snprintf(prompt, sizeof prompt, " (natural) : ");
  else std::snprintf(prompt, sizeof prompt, " (%s) : ", xSortName(l));
  const bool set = c == scGPowerSet || c == scBag;
  for (;;) {
    // Each element is read into a scratch value first, so one that fails or repeats never becomes
    // a node.
    Scratch scratch(l->element);
    const xComponentResult r = componentOf(l->element, prompt, scratch.get());
    if (r == xComponentFailed || r == xComponentEndOfInput) {
      xValueFree(scratch.get(), l->element);
      return 0;
    }
    // No further element: this covers the empty list too. The end token is still unread and is
    // checked here.
    if (r == xComponentClosed) {
      xValueFree(scratch.get(), l->element);
      get(*t);
      if (!closes(t->kind)) {
        if (!oid && c != scBag) say("Wrong end token\n");
        return 0;
      }
      break;
    }
    std::int32_t times = 1;
    if (c == scBag) {
      get(*t);
      if (t->kind == xxColon) {
        get(*t);
        // A Bag element may carry a count after a colon. Zero is refused, and the upper limit
        // makes the cast to 32 bits exact.
        std::int64_t n = 0;
        if (t->kind != xxId || !convertInteger(t->text, 10, 1, INT32_MAX, &n)) {
          say("Illegal syntax for number of items");
          xValueFree(scratch.get(), l->element);
          return 0;
        }
        times = static_cast<std::int32_t>(n);
      } else {
        unget(*t);
      }
    }
    // Sets look for an equal element first. A GPowerset ignores the repeat, while a Bag adds to
    // the count: an element with count 3, then the same one without a count, gives 4.
    if (set) {
      xListNode *node = findElement(l, list, scratch.get());
      if (!node) node = appendCopy(l, list, scratch.get());
      else if (c == scGPowerSet) times = 0;
      if (c == scBag) {
        std::int32_t &count = bagCount(node);
        // The test subtracts so that the sum cannot overflow; the count stops at INT32_MAX. With
        // times 10, a count of 2147483640 exceeds 2147483637 and is capped.
        count = count > INT32_MAX - times ? INT32_MAX : count + times;
      }
    } else {
      appendCopy(l, list, scratch.get());
    }
    xValueFree(scratch.get(), l->element);
    get(*t);
    // Anything but a closer goes back for the next componentOf call.
    if (closes(t->kind)) break;
    unget(*t);
  }
  list.isAssigned = 1;
  return 1;
}

// LString: slots 0, 1, ... up to maxLength.
std::int32_t readLString(void *v, const xLStringDescriptor *l) {
  auto t = newToken();
  skip(*t, {xxLParColon, xxLParDot, xxLCurlyBracket});
  // Any of the three closers ends the value, whichever bracket opened it, if one did.
  auto closes = [](std::int32_t k) { return k == xxRParColon || k == xxRParDot || k == xxRCurlyBracket; };
  char prompt[300];
  std::snprintf(prompt, sizeof prompt, " (%s) : ", xSortName(l->element));
  const std::size_t es = sizeOf(l->element);
  std::int32_t length = 0;
  // The length is zeroed before any slot is touched and stored again after each element, so it
  // counts just the slots read completely, even after a failure.
  std::memcpy(at(v, 0), &length, sizeof length);
  bool closed = false;
  while (length < l->maxLength) {
    // With elementsOffset 8 and 12-byte elements, slot 2 starts at 8 + 2 * 12 = 32. The slot's old
    // value is released before it is zeroed and read into.
    void *slot = at(v, l->elementsOffset + static_cast<std::int64_t>(length) * static_cast<std::int64_t>(es));
    xValueFree(slot, l->element);
    std::memset(slot, 0, es);
    const xComponentResult r = componentOf(l->element, prompt, slot);
    if (r == xComponentFailed || r == xComponentEndOfInput) {
      std::memcpy(at(v, 0), &length, sizeof length);
      return 0;
    }
    if (r == xComponentClosed) {
      get(*t);
      if (!closes(t->kind)) {
        std::memcpy(at(v, 0), &length, sizeof length);
        return 0;
      }
      closed = true;
      break;
    }
    ++length;
    std::memcpy(at(v, 0), &length, sizeof length);
    get(*t);
    if (closes(t->kind)) {
      closed = true;
      break;
    }
    unget(*t);
  }
  // Reached when maxLength elements were read with no closer seen, and at once when maxLength is
  // 0.
  if (!closed) {
    // Full: the closing bracket that follows belongs to this value.
    skipIf(*t, closes);
  }
  std::memcpy(at(v, 0), &length, sizeof length);
  return 1;
}

}  // namespace xreader
