// The value reader's entry points and shared state: the installed input
// functions, the nesting guards, the list of references made by new ( ... ),
// the reading of one component, and the dispatch by sort class to the
// readers of each group of sorts (reader_*.cpp).
#include "predefined/reader.h"

#include "predefined/reader_impl.h"

namespace xreader {

const xReaderInput *gInput = nullptr;
std::vector<RefEntry> gRefs;

bool discreteSize(const xTypeDescriptor *d) {
  const xTypeDescriptor *r = xResolveType(d);
  return r && (r->valueSize == 1 || r->valueSize == 2 || r->valueSize == 4);
}

bool readNullAddress(Token &t, void *v) {
  if (get(t) != xxNull) return false;
  void *none = nullptr;
  std::memcpy(v, &none, sizeof none);
  return true;
}

// xReadComponent, telling an empty component before "," from the end of
// input.
xComponentResult componentOf(const xTypeDescriptor *d, const char *prompt, void *v) {
  auto t = newToken();
  skip(*t, {xxComma});
  t->kind = gInput->ask(prompt, nullptr, t->text);
  if (t->kind == xx2QuestionMark) {
    xTextBuffer *text = xtbNew(100);
    xWriteValue(text, v, d);
    sayf(" (%s) = ", xSortName(d));
    say(xtbText(text));
    say(" : ");
    xtbFree(&text);
  } else {
    unget(*t);
    if (isCloser(t->kind)) return xComponentClosed;
    if (t->kind == xxComma) return xComponentEmpty;
    if (t->kind == xxEoF) return xComponentEndOfInput;
  }
  return xReadValue(v, d) ? xComponentRead : xComponentFailed;
}

namespace {

// Nesting of xReadValue calls (the reference list lives for the outermost)
// and of xReadValueOf calls (the guard against deep values).
std::int32_t gReadDepth = 0;
std::int32_t gValueDepth = 0;

// ---------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------

// Real and Float values: a real number stored as double or as float.
std::int32_t readDouble(void *v) {
  double x = 0;
  if (!readReal(&x)) return 0;
  std::memcpy(v, &x, sizeof x);
  return 1;
}

std::int32_t readFloat(void *v) {
  double x = 0;
  if (!readReal(&x)) return 0;
  const float f = static_cast<float>(x);
  std::memcpy(v, &f, sizeof f);
  return 1;
}

std::int32_t readByClass(void *v, const xTypeDescriptor *d) {
  switch (d->sortClass) {
    case scInteger:
    case scNatural:
    case scShortInt:
    case scLongInt:
    case scUnsignedShortInt:
    case scUnsignedInt:
    case scUnsignedLongInt: return readInteger(v, d);
    case scReal: return readDouble(v);
    case scFloat: return readFloat(v);
    case scBoolean: return readBoolean(v);
    case scCharacter: return readCharacter(v);
    case scTime:
    case scDuration: return readTime(v, d->sortClass == scDuration);
    case scPId: return readPId(v);
    case scCharstring:
    case scIA5String:
    case scNumericString:
    case scPrintableString:
    case scVisibleString: return readCharstring(v, d);
    // A plain C string, without the flag character of a Charstring.
    case scCharstar: return readCharstar(v);
    case scVoidstar:
    case scVoidstarstar: return readAddress(v);
    case scBit: return readBit(v);
    case scBitString: return readBitString(v, d);
    case scOctet: return readOctet(v);
    case scOctetString: return readOctetString(v, d);
    case scNull: return readNull(v);
    case scObjectIdentifier:
    case scString:
    case scGPowerSet:
    case scBag: return readList(v, static_cast<const xListDescriptor *>(d));
    case scLString: return readLString(v, static_cast<const xLStringDescriptor *>(d));
    case scPowerSet: return readPowerSet(v, static_cast<const xPowerSetDescriptor *>(d));
    case scArray:
    case scCarray:
    case scComBuf: return readArray(v, static_cast<const xArrayDescriptor *>(d));
    case scGArray: return readGArray(v, static_cast<const xGArrayDescriptor *>(d));
    case scStruct: return readStruct(v, static_cast<const xStructDescriptor *>(d));
    case scUnion:
    case scChoice: return readUnion(v, static_cast<const xUnionDescriptor *>(d));
    // The present-field of a CHOICE is an enumeration of its alternatives.
    case scEnum:
    case scChoicePresent: return readEnum(v, static_cast<const xEnumDescriptor *>(d));
    case scOwn:
    case scOref:
    case scRef: return readReference(v, static_cast<const xRefDescriptor *>(d));
    case scEmptyType: return readEmptyType();
    // A sort without a class of its own: its bytes in hexadecimal.
    default: return readHex(v, d, false);
  }
}


}  // namespace

}  // namespace xreader

using namespace xreader;

void xSetReaderInput(const xReaderInput *input) { gInput = input; }
const xReaderInput *xGetReaderInput() { return gInput; }

std::int32_t xReadValueOf(void *value, const xTypeDescriptor *type) {
  if (!gInput || !value || !type) return 0;
  const xTypeOps *ops = nullptr;
  const xTypeDescriptor *d = xResolveTypeFor(type, &xTypeOps::read, &ops);
  if (ops) return ops->read(value);
  if (!d) return 0;
  if (gValueDepth >= xReadNestingLimit) {
    say("Value nested too deeply\n");
    return 0;
  }
  ++gValueDepth;
  const std::int32_t r = readByClass(value, d);
  --gValueDepth;
  return r;
}

bool xReadCharstringToken(void *value, const xTypeDescriptor *type, const char *token, std::int32_t *result,
                          bool piecesMayFollow) {
  if (!gInput || !value || !type || !token || (token[0] != '\'' && token[0] != '"')) return false;
  const xTypeOps *ops = nullptr;
  const xTypeDescriptor *d = xResolveTypeFor(type, &xTypeOps::read, &ops);
  if (ops || !d || d->sortClass != scCharstring) return false;
  *result = charstringFromToken(value, d, token) && (!piecesMayFollow || appendTextPieces(value, d)) ? 1 : 0;
  return true;
}

bool xReadCharstringChars(void *value, const xTypeDescriptor *type, const char *chars, std::size_t count) {
  if (!gInput || !value || !type) return false;
  const xTypeOps *ops = nullptr;
  const xTypeDescriptor *d = xResolveTypeFor(type, &xTypeOps::read, &ops);
  if (ops || !d || d->sortClass != scCharstring) return false;
  charstringFromChars(value, d, chars, count);
  return true;
}

std::int32_t xReadValue(void *value, const xTypeDescriptor *type) {
  const std::size_t mark = gRefs.size();
  ++gReadDepth;
  const std::int32_t r = xReadValueOf(value, type);
  --gReadDepth;
  // The blocks of a failed read belong to nobody: release them (the Own
  // ones go with the destination, which the caller releases).
  if (!r && gReadDepth == 0) dropRefs(mark);
  if (gReadDepth == 0 && !(gInput && gInput->restoreInProgress())) xReleaseReadRefs();
  return r;
}

xComponentResult xReadComponent(const xTypeDescriptor *type, const char *prompt, void *value) {
  if (!gInput) return xComponentFailed;
  const xComponentResult r = componentOf(type, prompt, value);
  return r == xComponentEndOfInput ? xComponentEmpty : r;
}

void xReleaseReadRefs() {
  gRefs.clear();
  gRefs.shrink_to_fit();
}

std::int32_t xReadRefCount() { return static_cast<std::int32_t>(gRefs.size()); }
