/*
 * Computes MD5 digests of byte sequences that may arrive in pieces of any length. A context goes
 * through xMD5Init, any number of xMD5Update calls and one xMD5Final. Update keeps an incomplete
 * block in the context's buffer and sends complete 64-byte blocks to transformBlocks, which mixes
 * them into the chaining words. Final pads by calling Update itself, then writes the chaining
 * words out as the digest. MDString runs the whole sequence over one zero-terminated text.
 */
#include "model/md5.h"

#include <cstring>

namespace {

// Reads the low byte first whatever the machine's byte order, and needs no alignment: 01 02 03 04
// gives 0x04030201.
inline std::uint32_t load32(const unsigned char *p) {
  // The casts come before the shifts, since a byte promoted to int and shifted by 24 could reach
  // the sign bit.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The inverse of load32: the low byte goes to the lowest address.
inline void store32(unsigned char *p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// s must lie between 1 and 31, since a shift by 32 is undefined; the steps below use 4 to 23.
// Example: 0x80000001 rotated by 4 gives 0x00000018.
inline std::uint32_t rotl(std::uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// The four auxiliary functions, in forms that need fewer operations than
// the textbook ones but give the same bits.
inline std::uint32_t fF(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); }
// Selects bit by bit: where z has a 1 the bit comes from x, elsewhere from y. fF does the same
// with x choosing between y and z.
inline std::uint32_t fG(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (z & (x ^ y)); }
inline std::uint32_t fH(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t fI(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

// Expands to two statements, so it must not be the unbraced body of an if or a loop. Sums wrap
// modulo 2^32, as the algorithm requires.
#define MD5_STEP(f, a, b, c, d, x, s, t) \
  a += f(b, c, d) + (x) + (t);           \
  a = rotl(a, s) + b

// Runs the block transform over count consecutive 64-byte blocks.
void transformBlocks(std::uint32_t state[4], const unsigned char *data, std::size_t count) {
  // The chaining words stay in local variables across the blocks and are written back once at the
  // end; with count 0 the state is unchanged.
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; count > 0; --count, data += 64) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = load32(data + 4 * i);
    // The values from before the block are added back after the 64 steps. Without that addition
    // the steps could be run backwards.
    const std::uint32_t aa = a, bb = b, cc = c, dd = d;

    // The four names shift by one place from line to line instead of moving the values, so after
    // four steps each word has been updated once. This round reads the message words in order.
    MD5_STEP(fF, a, b, c, d, x[0], 7, 0xd76aa478u);
    MD5_STEP(fF, d, a, b, c, x[1], 12, 0xe8c7b756u);
    MD5_STEP(fF, c, d, a, b, x[2], 17, 0x242070dbu);
    MD5_STEP(fF, b, c, d, a, x[3], 22, 0xc1bdceeeu);
    MD5_STEP(fF, a, b, c, d, x[4], 7, 0xf57c0fafu);
    MD5_STEP(fF, d, a, b, c, x[5], 12, 0x4787c62au);
    MD5_STEP(fF, c, d, a, b, x[6], 17, 0xa8304613u);
    MD5_STEP(fF, b, c, d, a, x[7], 22, 0xfd469501u);
    MD5_STEP(fF, a, b, c, d, x[8], 7, 0x698098d8u);
    MD5_STEP(fF, d, a, b, c, x[9], 12, 0x8b44f7afu);
    MD5_STEP(fF, c, d, a, b, x[10], 17, 0xffff5bb1u);
    MD5_STEP(fF, b, c, d, a, x[11], 22, 0x895cd7beu);
    MD5_STEP(fF, a, b, c, d, x[12], 7, 0x6b901122u);
    MD5_STEP(fF, d, a, b, c, x[13], 12, 0xfd987193u);
    MD5_STEP(fF, c, d, a, b, x[14], 17, 0xa679438eu);
    MD5_STEP(fF, b, c, d, a, x[15], 22, 0x49b40821u);

    // Step i, from 0, reads word (1 + 5i) mod 16: 1, 6, 11, 0 and so on.
    MD5_STEP(fG, a, b, c, d, x[1], 5, 0xf61e2562u);
    MD5_STEP(fG, d, a, b, c, x[6], 9, 0xc040b340u);
    MD5_STEP(fG, c, d, a, b, x[11], 14, 0x265e5a51u);
    MD5_STEP(fG, b, c, d, a, x[0], 20, 0xe9b6c7aau);
    MD5_STEP(fG, a, b, c, d, x[5], 5, 0xd62f105du);
    MD5_STEP(fG, d, a, b, c, x[10], 9, 0x02441453u);
    MD5_STEP(fG, c, d, a, b, x[15], 14, 0xd8a1e681u);
    MD5_STEP(fG, b, c, d, a, x[4], 20, 0xe7d3fbc8u);
    MD5_STEP(fG, a, b, c, d, x[9], 5, 0x21e1cde6u);
    MD5_STEP(fG, d, a, b, c, x[14], 9, 0xc33707d6u);
    MD5_STEP(fG, c, d, a, b, x[3], 14, 0xf4d50d87u);
    MD5_STEP(fG, b, c, d, a, x[8], 20, 0x455a14edu);
    MD5_STEP(fG, a, b, c, d, x[13], 5, 0xa9e3e905u);
    MD5_STEP(fG, d, a, b, c, x[2], 9, 0xfcefa3f8u);
    MD5_STEP(fG, c, d, a, b, x[7], 14, 0x676f02d9u);
    MD5_STEP(fG, b, c, d, a, x[12], 20, 0x8d2a4c8au);

    // Step i reads word (5 + 3i) mod 16: 5, 8, 11, 14, 1 and so on.
    MD5_STEP(fH, a, b, c, d, x[5], 4, 0xfffa3942u);
    MD5_STEP(fH, d, a, b, c, x[8], 11, 0x8771f681u);
    MD5_STEP(fH, c, d, a, b, x[11], 16, 0x6d9d6122u);
    MD5_STEP(fH, b, c, d, a, x[14], 23, 0xfde5380cu);
    MD5_STEP(fH, a, b, c, d, x[1], 4, 0xa4beea44u);
    MD5_STEP(fH, d, a, b, c, x[4], 11, 0x4bdecfa9u);
    MD5_STEP(fH, c, d, a, b, x[7], 16, 0xf6bb4b60u);
    MD5_STEP(fH, b, c, d, a, x[10], 23, 0xbebfbc70u);
    MD5_STEP(fH, a, b, c, d, x[13], 4, 0x289b7ec6u);
    MD5_STEP(fH, d, a, b, c, x[0], 11, 0xeaa127fau);
    MD5_STEP(fH, c, d, a, b, x[3], 16, 0xd4ef3085u);
    MD5_STEP(fH, b, c, d, a, x[6], 23, 0x04881d05u);
    MD5_STEP(fH, a, b, c, d, x[9], 4, 0xd9d4d039u);
    MD5_STEP(fH, d, a, b, c, x[12], 11, 0xe6db99e5u);
    MD5_STEP(fH, c, d, a, b, x[15], 16, 0x1fa27cf8u);
    MD5_STEP(fH, b, c, d, a, x[2], 23, 0xc4ac5665u);

    // Step i reads word 7i mod 16: 0, 7, 14, 5 and so on.
    MD5_STEP(fI, a, b, c, d, x[0], 6, 0xf4292244u);
    MD5_STEP(fI, d, a, b, c, x[7], 10, 0x432aff97u);
    MD5_STEP(fI, c, d, a, b, x[14], 15, 0xab9423a7u);
    MD5_STEP(fI, b, c, d, a, x[5], 21, 0xfc93a039u);
    MD5_STEP(fI, a, b, c, d, x[12], 6, 0x655b59c3u);
    MD5_STEP(fI, d, a, b, c, x[3], 10, 0x8f0ccc92u);
    MD5_STEP(fI, c, d, a, b, x[10], 15, 0xffeff47du);
    MD5_STEP(fI, b, c, d, a, x[1], 21, 0x85845dd1u);
    MD5_STEP(fI, a, b, c, d, x[8], 6, 0x6fa87e4fu);
    MD5_STEP(fI, d, a, b, c, x[15], 10, 0xfe2ce6e0u);
    MD5_STEP(fI, c, d, a, b, x[6], 15, 0xa3014314u);
    MD5_STEP(fI, b, c, d, a, x[13], 21, 0x4e0811a1u);
    MD5_STEP(fI, a, b, c, d, x[4], 6, 0xf7537e82u);
    MD5_STEP(fI, d, a, b, c, x[11], 10, 0xbd3af235u);
    MD5_STEP(fI, c, d, a, b, x[2], 15, 0x2ad7d2bbu);
    MD5_STEP(fI, b, c, d, a, x[9], 21, 0xeb86d391u);

    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

#undef MD5_STEP

// Overwrites memory in a way the compiler may not drop as a dead store: the
// empty assembler statement claims to read the cleared bytes.
void clearBytes(void *p, std::size_t n) {
  std::memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

}  // namespace

void xMD5Init(xMD5Context *context) {
  // A context has to pass through here before its first update, and again before reuse, since
  // xMD5Final leaves zeros in these words.
  context->state[0] = 0x67452301u;
  context->state[1] = 0xefcdab89u;
  context->state[2] = 0x98badcfeu;
  context->state[3] = 0x10325476u;
  context->count[0] = 0;
  context->count[1] = 0;
  std::memset(context->buffer, 0, sizeof context->buffer);
}

void xMD5Update(xMD5Context *context, const unsigned char *input, std::size_t length) {
  if (length == 0) return;
  // The number of buffered bytes is derived from the bit count, so it must be read before the
  // count is updated. After 70 bytes the count is 560 bits, and 70 & 63 leaves 6 in the buffer.
  std::size_t used = (context->count[0] >> 3) & 63u;
  // The bit count is kept modulo 2^64, as the padding encodes it.
  const std::uint64_t bits =
      ((static_cast<std::uint64_t>(context->count[1]) << 32) | context->count[0]) +
      (static_cast<std::uint64_t>(length) << 3);
  context->count[0] = static_cast<std::uint32_t>(bits);
  context->count[1] = static_cast<std::uint32_t>(bits >> 32);

  if (used > 0) {
    const std::size_t room = 64 - used;
    // Too little input to complete the block: it is only stored, and the count above already
    // includes it.
    if (length < room) {
      std::memcpy(context->buffer + used, input, length);
      return;
    }
    // Completes the buffered block first, to keep the byte order. With 60 bytes held and 10
    // arriving, 4 finish the block and 6 go on.
    std::memcpy(context->buffer + used, input, room);
    transformBlocks(context->state, context->buffer, 1);
    input += room;
    length -= room;
  }
  // Complete blocks are read straight from the input without passing through the buffer. Of 200
  // bytes, 192 are processed here and 8 remain.
  if (length >= 64) {
    transformBlocks(context->state, input, length / 64);
    input += length & ~static_cast<std::size_t>(63);
    length &= 63;
  }
  // The rest goes to the start of the buffer, which is free here: it was empty on entry or has
  // just been transformed.
  if (length > 0) std::memcpy(context->buffer, input, length);
}

void xMD5Final(xMD5Context *context, unsigned char digest[16]) {
  unsigned char lengthBytes[8];
  // The length is saved before padding, because the padding passes through xMD5Update and raises
  // the count.
  store32(lengthBytes, context->count[0]);
  store32(lengthBytes + 4, context->count[1]);
  // One 0x80 byte, zeros up to 56 modulo 64, then the bit count.
  static const unsigned char padding[64] = {0x80};
  const std::size_t used = (context->count[0] >> 3) & 63u;
  // Adds between 1 and 64 bytes, so the padding array is long enough. With 3 bytes used it adds
  // 53, with 60 used it adds 60, ending at byte 56 of the next block.
  xMD5Update(context, padding, used < 56 ? 56 - used : 120 - used);
  // These 8 bytes fill the block exactly, so the last transform runs here and the state is final.
  xMD5Update(context, lengthBytes, 8);
  for (int i = 0; i < 4; ++i) store32(digest + 4 * i, context->state[i]);
  // Only after the digest has been taken from the state.
  clearBytes(context, sizeof *context);
  clearBytes(lengthBytes, sizeof lengthBytes);
}

void MDString(const unsigned char *text, unsigned char *digest) {
  xMD5Context context;
  xMD5Init(&context);
  // The terminating zero byte is not part of the message; text must not be null.
  xMD5Update(&context, text, std::strlen(reinterpret_cast<const char *>(text)));
  xMD5Final(&context, digest);
}
