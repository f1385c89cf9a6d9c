// The value reader for references (Own, Oref, Ref, new ( ... ) and the
// numbers of blocks read before), EmptyType, plain addresses and the
// hexadecimal form of sorts without a class of their own.
#include "predefined/reader_impl.h"

namespace xreader {

// ---------------------------------------------------------------------------
// References, EmptyType, HEX form
// ---------------------------------------------------------------------------

namespace {

void traceOwnBlock(std::int32_t alloc, const xRefDescriptor *r, const void *block) {
  xHooks.traceOwnData(alloc, xSortName(r), block);
}

// Releases what a block made by new holds, and the block.
void releaseBlock(void *block, const xTypeDescriptor *referenced) {
  if (!block) return;
  xValueFree(block, referenced);
  xFree(&block);
}

}  // namespace

// Forgets the entries from `mark` on; the blocks that no Own value holds
// are released (an Own block is released by the value that holds it).
void dropRefs(std::size_t mark) {
  while (gRefs.size() > mark) {
    RefEntry e = gRefs.back();
    gRefs.pop_back();
    if (!e.owned) releaseBlock(e.block, e.referenced);
  }
}

namespace {

bool sameSort(const xTypeDescriptor *a, const xTypeDescriptor *b) { return a == b || xResolveType(a) == xResolveType(b); }

// Is an address typed by the user one that the reference may take?  Only
// null, the value's own current reference, blocks read in this read, and
// (for Oref and Ref) owned data of the same sort: an arbitrary address
// would be dereferenced by every later use of the value.
bool knownAddress(const void *address, const void *current, const xRefDescriptor *r) {
  if (!address || address == current) return true;
  if (r->sortClass == scOwn) return false;
  for (const RefEntry &e : gRefs)
    if (e.block == address && sameSort(e.referenced, r->referenced)) return true;
  for (const xOwnEntry *o = xOwnList; o; o = o->next)
    if (o->data == address && sameSort(o->descriptor, r->referenced)) return true;
  return false;
}

// Stores a reference; for Own the old block is released first.
void storeReference(void *v, const xRefDescriptor *r, void *reference) {
  if (r->sortClass == scOwn) xValueFree(v, r);
  std::memcpy(v, &reference, sizeof reference);
}

// The referenced value of new ( ... ) (or of the dereferenced notation).
std::int32_t readNewBlock(void *v, const xRefDescriptor *r, bool bracketsAllowed) {
  auto t = newToken();
  bool bracket = false;
  if (bracketsAllowed) {
    bracket = skip(*t, {xxLPar});
  }
  const std::size_t size = sizeOf(r->referenced) > 0 ? sizeOf(r->referenced) : 1;
  void *block = xAlloc(size);
  const std::size_t mark = gRefs.size();
  const bool own = r->sortClass == scOwn;
  gRefs.push_back(RefEntry{block, r->referenced, own});
  if (!xReadValueOf(block, r->referenced)) {
    say("Illegal value\n");
    dropRefs(mark + 1);
    gRefs.pop_back();
    releaseBlock(block, r->referenced);
    return 0;
  }
  if (own) {
    traceOwnBlock(1, r, block);
    xAddOwned(block, r->referenced);
  }
  storeReference(v, r, block);
  if (bracket) {
    skip(*t, {xxRPar});
  }
  return 1;
}

}  // namespace

std::int32_t readReference(void *v, const xRefDescriptor *r) {
  auto t = newToken();
  get(*t);
  const char *w = wordOf(*t);
  if (w && (!std::strcmp(w, "new") || !std::strcmp(w, "New") || !std::strcmp(w, "NEW")))
    return readNewBlock(v, r, true);
  if (w && (!std::strcmp(w, "old") || !std::strcmp(w, "Old") || !std::strcmp(w, "OLD"))) {
    get(*t);
    const bool bracket = t->kind == xxLPar;
    if (bracket) get(*t);
    std::int64_t n = 0;
    if (t->kind != xxId || !convertInteger(t->text, 10, 1, static_cast<std::int64_t>(gRefs.size()), &n) ||
        !sameSort(gRefs[static_cast<std::size_t>(n - 1)].referenced, r->referenced)) {
      say("Illegal value\n");
      return 0;
    }
    const RefEntry &e = gRefs[static_cast<std::size_t>(n - 1)];
    if (r->sortClass == scOwn) {
      // An Own value holds its block alone: it gets a copy.
      void *copy = xCopyOwn(e.block, r);
      storeReference(v, r, copy);
    } else {
      storeReference(v, r, e.block);
    }
    if (bracket) {
      skip(*t, {xxRPar});
    }
    return 1;
  }
  if (w && t->kind == xxId && !std::strcmp(w, "Ref") && gInput->restoreInProgress()) {
    void *reference = nullptr;
    if (!gInput->readRestoreRef || !gInput->readRestoreRef(&reference, r->referenced)) return 0;
    storeReference(v, r, reference);
    return 1;
  }
  if (t->kind == xxNull) {
    storeReference(v, r, nullptr);
    return 1;
  }
  if (xWriter.refNotation == xRefNotation::DerefValue) {
    unget(*t);
    return readNewBlock(v, r, false);
  }
  if (t->kind != xxId) {
    unget(*t);
    return readHex(v, r, true);
  }
  void *current;
  std::memcpy(&current, v, sizeof current);
  char *end = nullptr;
  const unsigned long long address = std::strtoull(t->text, &end, 16);
  if (end == t->text) return 0;
  void *reference = reinterpret_cast<void *>(static_cast<std::uintptr_t>(address));
  if (!knownAddress(reference, current, r)) {
    say("Illegal value\n");
    return 0;
  }
  if (reference != current) storeReference(v, r, reference);
  return 1;
}

std::int32_t readEmptyType() {
  auto t = newToken();
  get(*t);
  if (t->kind != xxLParDot && t->kind != xxLCurlyBracket) {
    say("Illegal EmptyType value\n");
    return 0;
  }
  const std::int32_t closer = t->kind == xxLParDot ? xxRParDot : xxRCurlyBracket;
  do get(*t);
  while (t->kind == xxEoln && !internalString());
  if (t->kind != closer) {
    say("Illegal EmptyType value\n");
    return 0;
  }
  return 1;
}

std::int32_t readAddress(void *v) {
  auto t = newToken();
  if (readNullAddress(*t, v)) return 1;
  if (t->kind != xxId) return 0;
  char *end = nullptr;
  const unsigned long long address = std::strtoull(t->text, &end, 16);
  if (end == t->text) return 0;
  void *p = reinterpret_cast<void *>(static_cast<std::uintptr_t>(address));
  std::memcpy(v, &p, sizeof p);
  return 1;
}

std::int32_t readHex(void *v, const xTypeDescriptor *d, bool reference) {
  char prompt[300];
  std::snprintf(prompt, sizeof prompt, " (%s in HEX) : ", xSortName(d));
  auto t = newToken();
  askValue(*t, prompt);
  if (isWord(*t, "HEX")) get(*t);
  if (t->kind == xxLPar) get(*t);
  if (t->kind != xxId) {
    say("Illegal start of HEX string\n");
    return 0;
  }
  const std::size_t size = sizeOf(d);
  std::vector<unsigned char> bytes;
  const char *p = t->text;
  for (; *p; p += 2) {
    const std::int32_t hi = xHexDigitValue(p[0]);
    if (hi < 0) {
      sayf("Illegal character (%c) in HEX string\n", p[0]);
      return 0;
    }
    std::int32_t lo = 0;
    if (p[1]) {
      lo = xHexDigitValue(p[1]);
      if (lo < 0) {
        sayf("Illegal character (%c) in HEX string\n", p[1]);
        return 0;
      }
    }
    if (bytes.size() >= size) {
      say("HEX string too long\n");
      return 0;
    }
    bytes.push_back(static_cast<unsigned char>(hi * 16 + lo));
    if (!p[1]) break;
  }
  if (reference && bytes.size() < size) {
    say("HEX string too short\n");
    return 0;
  }
  if (reference) {
    const auto *r = static_cast<const xRefDescriptor *>(d);
    void *address, *current;
    std::memcpy(&address, bytes.data(), sizeof address);
    std::memcpy(&current, v, sizeof current);
    if (!knownAddress(address, current, r)) {
      say("Illegal value\n");
      return 0;
    }
    if (address != current) storeReference(v, r, address);
  } else if (!bytes.empty()) {
    std::memcpy(v, bytes.data(), bytes.size());
  }
  skip(*t, {xxRPar});
  return 1;
}

}  // namespace xreader
