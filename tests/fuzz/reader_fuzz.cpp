// Fuzz target of the value reader: arbitrary text read as a value of one
// of several sorts, in SDL or ASN.1 notation.  The first byte chooses the
// sort, the second the settings; the rest is the text, read through the
// monitor's lexer as an internal string.  A value read is written back and
// every value is released, so the sanitizers see leaks and bad accesses.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/alloc.h"
#include "kernel/hooks.h"
#include "monitor/input.h"
#include "monitor/prompts.h"
#include "predefined/predefined.h"
#include "predefined/reader.h"
#include "predefined/values.h"
#include "predefined/writer.h"
#include "../predefined/reader_sorts.h"

namespace {

bool includeOpen() { return false; }
bool restoring() { return false; }
const xReaderInput kInput{xGetToken, xUngetToken, xAsk, xAskPId, xSkipLine, includeOpen, xParsingInternalString,
                          restoring, nullptr};
void quietPrint(const char *) {}

enum class Extra { None, IntRef, TwoRefs, ComBuf };
struct Entry {
  const xTypeDescriptor *type;
  Extra extra;
};
const Entry kEntries[] = {
    {&xTypeInteger, Extra::None},        {&xTypeNatural, Extra::None},       {&xTypeReal, Extra::None},
    {&xTypeBoolean, Extra::None},        {&xTypeCharacter, Extra::None},     {&xTypeTime, Extra::None},
    {&xTypeDuration, Extra::None},       {&xTypeCharstring, Extra::None},    {&xTypeBit, Extra::None},
    {&xTypeBitString, Extra::None},      {&xTypeOctet, Extra::None},         {&xTypeOctetString, Extra::None},
    {&xTypeNull, Extra::None},           {&xTypeObjectIdentifier, Extra::None}, {&xTypeNumericString, Extra::None},
    {&rs::kRecord, Extra::None},         {&rs::kInts5, Extra::None},         {&rs::kTexts3, Extra::None},
    {&rs::kTextString, Extra::None},     {&rs::kIntSet, Extra::None},        {&rs::kTextBag, Extra::None},
    {&rs::kLInts, Extra::None},          {&rs::kSparse, Extra::None},        {&rs::kVariant, Extra::None},
    {&rs::kPick, Extra::None},           {&rs::kColour, Extra::None},        {&rs::kIntPowerSet, Extra::None},
    {&rs::kOwnRecord, Extra::None},      {&rs::kIntRef, Extra::IntRef},      {&rs::kTwoRefs, Extra::TwoRefs},
    {&rs::kEmpty, Extra::None},          {&rs::kUserdef, Extra::None},       {&rs::kShortInt, Extra::None},
    {&rs::kUnsignedInt, Extra::None},    {&rs::kBuffer, Extra::ComBuf},      {&xTypePId, Extra::None},
};

// Blocks that xValueFree does not follow: Ref targets (only after a
// successful read; a failed read releases its own) and ComBuf blocks.
void releaseExtra(void *value, Extra extra, bool readOk) {
  void *p[2] = {};
  switch (extra) {
    case Extra::None:
      return;
    case Extra::IntRef:
      if (!readOk) return;
      std::memcpy(&p[0], value, sizeof(void *));
      break;
    case Extra::TwoRefs:
      if (!readOk) return;
      std::memcpy(p, value, sizeof p);
      if (p[1] == p[0]) p[1] = nullptr;
      break;
    case Extra::ComBuf:
      std::memcpy(&p[0], value, sizeof(void *));
      break;
  }
  for (void *&q : p) xFree(&q);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static const bool ready = [] {
    xResetHooks();
    xHooks.print = quietPrint;
    std::freopen("/dev/null", "w", stdout);
    xSetReaderInput(&kInput);
    return true;
  }();
  (void)ready;
  if (size < 2) return 0;
  const Entry &entry = kEntries[data[0] % (sizeof kEntries / sizeof kEntries[0])];
  const std::uint8_t flags = data[1];
  xWriter.notation = (flags & 1) ? xValueNotation::ASN1 : xValueNotation::SDL;
  xWriter.refNotation = (flags & 2) ? xRefNotation::DerefValue : (flags & 8) ? xRefNotation::Address
                                                                             : xRefNotation::Value;
  xWriter.integerMode = (flags & 4) ? xIntegerOutputMode::Hex : xIntegerOutputMode::Dec;
  std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
  for (char &c : text)
    if (c == '\0') c = ' ';
  if (text.size() > 9999) text.resize(9999);

  std::vector<std::max_align_t> storage(entry.type->valueSize / sizeof(std::max_align_t) + 1);
  void *value = storage.data();
  xValueDefault(value, entry.type);
  xBeginInternalString(text.c_str());
  const bool ok = xReadValue(value, entry.type) != 0;
  xEndInternalString();
  if (ok) {
    xTextBuffer *out = xtbNew(64);
    xWriteValue(out, value, entry.type);
    xtbFree(&out);
  }
  releaseExtra(value, entry.extra, ok);
  xValueFree(value, entry.type);
  return 0;
}
