// The value reader for PowerSet and the indexed sorts: Array, Carray,
// ComBuf and the general GArray.
#include "predefined/reader_impl.h"

namespace xreader {

// ---------------------------------------------------------------------------
// PowerSet, arrays, GArray
// ---------------------------------------------------------------------------

std::int32_t readPowerSet(void *v, const xPowerSetDescriptor *p) {
  // The old set is cleared first because the loop only ever switches bits on; a failed read leaves
  // the elements read so far.
  std::memset(v, 0, sizeOf(p));
  const xTypeDescriptor *element = xResolveType(p->element);
  // xGetTag below fetches the element as a 1, 2 or 4 byte number, so an element sort of another
  // size is refused.
  if (!discreteSize(element)) return 0;
  auto t = newToken();
  skip(*t, {xxLBracket});
  for (;;) {
    get(*t);
    if (t->kind == xxComma) get(*t);
    if (t->kind == xxRBracket) return 1;
    if (t->kind == xxEoF) return 0;
    unget(*t);
    Scratch scratch(element);
    if (!xReadValueOf(scratch.get(), element)) return 0;
    // Bits are numbered from the lowest element value: with lowest 10, the value 45 gives bit 35,
    // which is bit 3 of the word at byte offset 4.
    const std::int64_t bit = static_cast<std::int64_t>(xGetTag(scratch.get(), element->valueSize)) - p->lowest;
    if (bit < 0) {
      say("Powerset value smaller than minimum.\n");
      return 0;
    }
    // The second test keeps the whole 32-bit word inside the value: bit 35 needs a valueSize of at
    // least 8.
    if (bit >= p->bitCount || 4 * (bit / 32) + 4 > p->valueSize) {
      say("Powerset value too large.\n");
      return 0;
    }
    std::uint32_t word;
    std::memcpy(&word, at(v, 4 * (bit / 32)), sizeof word);
    word |= 1u << (bit % 32);
    std::memcpy(at(v, 4 * (bit / 32)), &word, sizeof word);
  }
}

namespace {

// Reads a discrete index with the index descriptor; false on failure.
bool readIndex(const xTypeDescriptor *index, std::int32_t *result) {
  const xTypeDescriptor *r = xResolveType(index);
  if (!discreteSize(r)) return false;
  Scratch scratch(r);
  // The reader gets the descriptor as given, since it looks for a read function of the type before
  // dispatching; the resolved one only supplies the size.
  if (!xReadValueOf(scratch.get(), index)) return false;
  *result = xGetTag(scratch.get(), r->valueSize);
  return true;
}

// The word others, in any letter case.
bool isOthers(const char *text) {
  static const char kOthers[] = "others";
  // The loop includes the terminating zero, so a longer word such as "others1" fails, and a
  // shorter text stops at its own zero without being read past its end.
  for (std::size_t i = 0; i < sizeof kOthers; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != kOthers[i]) return false;
  return true;
}

// Shows the index as its sort writes it, for the prompt before an element; an index sort of
// another size is shown as a plain number.
void printIndex(const xTypeDescriptor *index, std::int32_t value) {
  const xTypeDescriptor *r = xResolveType(index);
  xTextBuffer *text = xtbNew(40);
  if (discreteSize(r)) {
    alignas(8) unsigned char storage[8] = {};
    xSetTag(storage, r->valueSize, value);
    xWriteValue(text, storage, index);
  } else {
    xtbPutFormat(text, 16, "%d", value);
    xtbTerminate(text);
  }
  sayf(" Index=%s : ", xtbText(text));
  xtbFree(&text);
}

// Array, Carray and the elements of a ComBuf (base: the first element).
std::int32_t readArrayElements(unsigned char *base, const xArrayDescriptor *a) {
  const std::size_t es = sizeOf(a->element);
  auto element = [&](std::int64_t i) { return base + i * static_cast<std::int64_t>(es); };
  auto closes = [](std::int32_t k) { return k == xxRParColon || k == xxRCurlyBracket; };
  auto t = newToken();
  skip(*t, {xxLParColon, xxLCurlyBracket});
  get(*t);
  bool others = false;
  if (t->kind == xxLPar) {
    get(*t);
    if (t->kind == xxId && isOthers(t->text)) others = true;
    else unget(*t);
  } else if (t->kind == xxId && isOthers(t->text)) {
    others = true;
  } else {
    unget(*t);
  }
  // Without others the values come in index order, and the commas between them are optional.
  if (!others) {
    for (std::int32_t i = 0; i < a->length; ++i) {
      get(*t);
      if (t->kind == xxComma) get(*t);
      if (t->kind == xxEoln) {
        // An internal string has no further line to ask for, so its end in the middle of the array
        // is a failure.
        if (internalString()) return 0;
        if (!inInclude()) printIndex(a->index, a->lowest + i);
        get(*t);
      }
      if (closes(t->kind)) {
        say("Rest of array is set to NULL\n");
        // An early closer is accepted: with length 5 and two values given, elements 2 to 4 are
        // released and zeroed, and the read still succeeds.
        for (std::int32_t j = i; j < a->length; ++j) {
          xValueFree(element(j), a->element);
          std::memset(element(j), 0, es);
        }
        return 1;
      }
      unget(*t);
      if (!xReadValueOf(element(i), a->element)) return 0;
    }
    skipIf(*t, closes);
    return 1;
  }
  char elementName[300];
  std::snprintf(elementName, sizeof elementName, "%s", xSortName(a->element));
  // The first round reads the value after others into element 0 and copies it to the rest; each
  // later round reads an index and replaces that one element, until a closer ends the loop.
  for (bool first = true;; first = false) {
    std::int32_t position = 0;
    if (!first) {
      get(*t);
      if (t->kind == xxComma) get(*t);
      if (t->kind == xxLPar) get(*t);
      if (closes(t->kind)) return 1;
      if (t->kind == xxEoln || t->kind == xxQuestionMark) {
        if (internalString()) return 0;
        if (t->kind == xxQuestionMark) gInput->skipLine();
        say("Index (Integer) : ");
        get(*t);
      }
      if (t->kind == xxEoF) return 0;
      unget(*t);
      std::int32_t index = 0;
      if (!readIndex(a->index, &index)) {
        say("Illegal index value\n");
        return 0;
      }
      // The sum is made in 64 bits so that lowest plus length cannot overflow. With lowest 5 and
      // length 3, indexes 5 to 7 pass and become positions 0 to 2.
      if (static_cast<std::int64_t>(index) < a->lowest ||
          static_cast<std::int64_t>(index) >= static_cast<std::int64_t>(a->lowest) + a->length) {
        say("Array index out of range\n");
        return 0;
      }
      position = index - a->lowest;
    }
    get(*t);
    if (t->kind == xxColon) get(*t);
    if ((t->kind == xxEoln || t->kind == xxQuestionMark) && !inInclude()) {
      if (t->kind == xxEoln && internalString()) return 0;
      if (t->kind == xxQuestionMark) gInput->skipLine();
      sayf(first ? "Others component (%s) : " : "Component (%s) : ", elementName);
      get(*t);
    }
    unget(*t);
    // The old content must be released before the zeroing, which would otherwise lose the
    // addresses it holds.
    xValueFree(element(position), a->element);
    std::memset(element(position), 0, es);
    if (!xReadValueOf(element(position), a->element)) return 0;
    // The other elements still hold their old values here, hence xafFreeOld; xafCopy keeps them
    // from sharing element 0's data.
    if (first)
      for (std::int32_t i = 1; i < a->length; ++i)
        xValueAssign(element(i), element(0), xafCopy | xafHeld | xafFreeOld, a->element);
    skip(*t, {xxRPar});
  }
}

}  // namespace

// An Array or Carray holds its elements in place, while a ComBuf value is the address of a block,
// which may be null.
std::int32_t readArray(void *v, const xArrayDescriptor *a) {
  if (a->sortClass != scComBuf) return readArrayElements(static_cast<unsigned char *>(v), a);
  auto t = newToken();
  if (readNullAddress(*t, v)) return 1;
  unget(*t);
  unsigned char *block;
  std::memcpy(&block, v, sizeof block);
  // An existing block is reused and its elements overwritten. A new one for 10 elements of 4 bytes
  // takes 44 bytes with the header.
  if (!block) {
    // A header word, then the elements.
    const std::size_t size = sizeof(std::int32_t) + static_cast<std::size_t>(a->length > 0 ? a->length : 0) *
                                                        (sizeOf(a->element) > 0 ? sizeOf(a->element) : 4);
    block = static_cast<unsigned char *>(xAlloc(size));
    const std::int32_t header = 1;
    std::memcpy(block, &header, sizeof header);
    // The address is stored before the elements are read, so that after a failure the caller can
    // still reach the block through the value.
    std::memcpy(v, &block, sizeof block);
  }
  return readArrayElements(block + sizeof(std::int32_t), a);
}

namespace {

// The leading fields of a GArray value, laid over the destination to set isAssigned.
struct GArrayValue {
  xListNode *first;
  xListNode *last;
  std::int32_t isAssigned;
};

}  // namespace

// Each index and component is read into scratch areas and then copied into the array. The others
// component must come first, since storing it resets the whole array.
std::int32_t readGArray(void *v, const xGArrayDescriptor *g) {
  auto closes = [](std::int32_t k) { return k == xxRParColon || k == xxRCurlyBracket; };
  auto t = newToken();
  skip(*t, {xxLParColon, xxLCurlyBracket});
  char prompt[300];
  for (bool first = true;; first = false) {
    Scratch index(g->index);
    get(*t);
    if (t->kind == xxLPar) get(*t);
    if (first) {
      if (t->kind == xxEoln || t->kind == xxQuestionMark) {
        if (t->kind == xxEoln && internalString()) return 0;
        if (t->kind == xxQuestionMark) gInput->skipLine();
        say(" others");
      } else if (!(t->kind == xxId && isOthers(t->text))) {
        say("others expected\n");
        return 0;
      }
    } else {
      if (t->kind == xxEoln || t->kind == xxQuestionMark) {
        if (t->kind == xxEoln && internalString()) return 0;
        if (t->kind == xxQuestionMark) gInput->skipLine();
        if (!inInclude()) sayf(" Index (%s) : ", xSortName(g->index));
        get(*t);
      }
      // The index area is still zeroed at this point, so leaving the loop has nothing to release.
      if (closes(t->kind)) break;
      if (t->kind == xxEoF) return 0;
      unget(*t);
      if (!xReadValueOf(index.get(), g->index)) {
        xValueFree(index.get(), g->index);
        say("Illegal index value\n");
        return 0;
      }
    }
    skip(*t, {xxColon});
    std::snprintf(prompt, sizeof prompt, first ? " Others component (%s) : " : " Component (%s) : ",
                  xSortName(g->element));
    Scratch element(g->element);
    const xComponentResult r = componentOf(g->element, prompt, element.get());
    // An empty component or a closer counts as a failure too, and both scratch values are released
    // because the destination does not own them.
    if (r != xComponentRead) {
      xValueFree(element.get(), g->element);
      xValueFree(index.get(), g->index);
      say("Illegal component value\n");
      return 0;
    }
    if (first) {
      // The old array is given up only once the others component has been read, so an earlier
      // failure leaves it untouched. The area is then zero, and the assignment needs no
      // xafFreeOld.
      xValueFree(v, g);
      std::memset(v, 0, sizeOf(g));
      xValueAssign(at(v, g->othersOffset), element.get(), xafCopy | xafHeld, g->element);
    } else {
      // The slot for this index may already hold a value, which xafFreeOld releases.
      void *slot = xGArrayModify(v, index.get(), g);
      xValueAssign(slot, element.get(), xafCopy | xafHeld | xafFreeOld, g->element);
    }
    // The array received copies, so the scratch originals are released in every round.
    xValueFree(element.get(), g->element);
    xValueFree(index.get(), g->index);
    skip(*t, {xxRPar});
    skip(*t, {xxComma});
  }
  static_cast<GArrayValue *>(v)->isAssigned = 1;
  return 1;
}

}  // namespace xreader
