// Declarations shared by the parts of the value reader (reader.cpp and
// reader_*.cpp), not for use outside it: the reader's state, its tokens
// and the token helpers over the installed input functions, the messages,
// and the readers of each group of sorts that the dispatch calls.  The
// public interface is predefined/reader.h.
#pragma once
#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

#include "kernel/alloc.h"
#include "kernel/hooks.h"
#include "kernel/owned.h"
#include "kernel/system.h"
#include "predefined/charstring.h"
#include "predefined/generators.h"
#include "predefined/numeric.h"
#include "predefined/predefined.h"
#include "predefined/reader.h"
#include "predefined/values.h"
#include "predefined/writer.h"

namespace xreader {

// ---------------------------------------------------------------------------
// State (reader.cpp)
// ---------------------------------------------------------------------------

extern const xReaderInput *gInput;

// Blocks made by new ( ... ) in the current top-level read (or restore):
// old N refers to entry N.  `owned` blocks belong to an Own value (they are
// released through it); the others are released here when the read fails.
struct RefEntry {
  void *block;
  const xTypeDescriptor *referenced;
  bool owned;
};
extern std::vector<RefEntry> gRefs;

// ---------------------------------------------------------------------------
// Tokens and messages (reader_tokens.cpp)
// ---------------------------------------------------------------------------

// A token with its text.
struct Token {
  std::int32_t kind = xxEoF;
  char text[xTokenSize];
};
// Tokens are large (a whole line fits); the reader keeps the ones it has
// used for the next values instead of allocating and freeing one per token.
struct TokenReturn {
  void operator()(Token *t) const;
};
using TokenPtr = std::unique_ptr<Token, TokenReturn>;
// The text buffer is not cleared (every read fills it), only its first
// character.
TokenPtr newToken();

void say(const char *text);
void sayf(const char *format, ...) __attribute__((format(printf, 1, 2)));

inline std::int32_t get(Token &t) { return t.kind = gInput->getToken(t.text); }
inline void unget(const Token &t) { gInput->ungetToken(t.kind, t.text); }
// Reads a token and keeps it when `accept` takes its kind; otherwise gives
// it back.  True when kept; either way t holds the token.
template <typename Accept>
bool skipIf(Token &t, Accept accept) {
  if (accept(get(t))) return true;
  unget(t);
  return false;
}
// The same for a token of one of the kinds.
inline bool skip(Token &t, std::initializer_list<std::int32_t> kinds) {
  return skipIf(t, [kinds](std::int32_t kind) { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); });
}
// Prompt with the text as prompt and help text.
inline std::int32_t askValue(Token &t, const char *prompt) { return t.kind = gInput->ask(prompt, prompt, t.text); }
inline bool inInclude() { return gInput->includeOpen(); }
inline bool internalString() { return gInput->parsingInternalString(); }

// The text of a word token (keywords included), or null for other tokens.
const char *wordOf(const Token &t);
bool isWord(const Token &t, const char *word);

inline bool isCloser(std::int32_t kind) {
  return kind == xxRParDot || kind == xxRBracket || kind == xxRParColon || kind == xxRCurlyBracket;
}

// ---------------------------------------------------------------------------
// Value areas (reader.cpp)
// ---------------------------------------------------------------------------

inline std::size_t sizeOf(const xTypeDescriptor *d) {
  return d && d->valueSize > 0 ? static_cast<std::size_t>(d->valueSize) : 0;
}

inline unsigned char *at(void *v, std::int64_t offset) { return static_cast<unsigned char *>(v) + offset; }

// A zeroed, suitably aligned area for one value of the sort.
struct Scratch {
  std::unique_ptr<std::max_align_t[]> storage;
  explicit Scratch(const xTypeDescriptor *d) {
    const std::size_t n = (sizeOf(d) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t) + 1;
    storage.reset(new std::max_align_t[n]);
    std::memset(storage.get(), 0, n * sizeof(std::max_align_t));
  }
  void *get() { return storage.get(); }
};

// Reads a token into t; for null stores a null address into v and returns
// true.
bool readNullAddress(Token &t, void *v);

// Discrete values (tags, indexes, powerset elements) of 1, 2 or 4 bytes.
bool discreteSize(const xTypeDescriptor *d);

// xReadComponent, telling an empty component before "," from the end of
// input.
xComponentResult componentOf(const xTypeDescriptor *d, const char *prompt, void *v);

// ---------------------------------------------------------------------------
// The readers of each group of sorts, called by the dispatch (reader.cpp)
// ---------------------------------------------------------------------------

// reader_scalars.cpp
// Converts the leading number of a text as the scanf conversions %d (base
// 10) or %i (base 0: 0x hexadecimal, 0 octal) do; trailing characters are
// ignored.  False when no digit is found or the value is outside the range.
bool convertInteger(const char *text, int base, std::int64_t low, std::int64_t high, std::int64_t *result);
std::int32_t readInteger(void *v, const xTypeDescriptor *d);
std::int32_t readReal(double *result);
std::int32_t readBoolean(void *v);
std::int32_t readCharacter(void *v);
std::int32_t readTime(void *v, bool duration);
std::int32_t readPId(void *v);

// reader_texts.cpp
// The held text of a quoted token into v, the old value released.  False
// (with the message) for an unknown character name.
bool charstringFromToken(void *v, const xTypeDescriptor *d, const char *text);
// The text of `count` characters, held as they are, into v, the old value
// released.
void charstringFromChars(void *v, const xTypeDescriptor *d, const char *chars, std::size_t count);
// Whether "//" follows (both slashes are then taken; a lone "/" is
// dropped); otherwise nothing is taken.
bool concatenationFollows();
// After a text read into v: the texts that "//" joins to it, appended (a
// long text is written in such pieces by Save-State).  False with the
// message for a piece that is not a text.
bool appendTextPieces(void *v, const xTypeDescriptor *d);
std::int32_t readCharstring(void *v, const xTypeDescriptor *d);
std::int32_t readCharstar(void *v);
std::int32_t readBit(void *v);
std::int32_t readBitString(void *v, const xTypeDescriptor *d);
std::int32_t readOctet(void *v);
std::int32_t readOctetString(void *v, const xTypeDescriptor *d);
std::int32_t readNull(void *v);

// reader_lists.cpp
std::int32_t readList(void *v, const xListDescriptor *l);
std::int32_t readLString(void *v, const xLStringDescriptor *l);

// reader_arrays.cpp
std::int32_t readPowerSet(void *v, const xPowerSetDescriptor *p);
std::int32_t readArray(void *v, const xArrayDescriptor *a);
std::int32_t readGArray(void *v, const xGArrayDescriptor *g);

// reader_structs.cpp
std::int32_t readStruct(void *v, const xStructDescriptor *s);
std::int32_t readUnion(void *v, const xUnionDescriptor *u);
std::int32_t readEnum(void *v, const xEnumDescriptor *e);

// reader_refs.cpp
// Forgets the entries from `mark` on; the blocks that no Own value holds
// are released (an Own block is released by the value that holds it).
void dropRefs(std::size_t mark);
std::int32_t readReference(void *v, const xRefDescriptor *r);
std::int32_t readEmptyType();
std::int32_t readAddress(void *v);
// The HEX form: the value's bytes typed in hexadecimal; for a reference
// (`reference`) the address must be one the reference may take.
std::int32_t readHex(void *v, const xTypeDescriptor *d, bool reference);

}  // namespace xreader
