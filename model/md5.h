// MD5 message digest (RFC 1321) and the model's external procedure MDString.
//
// MDString is plain code called by the procedure request_digest: it takes
// machine addresses, makes no kernel calls, no traces and no range checks.
#pragma once
#include <cstddef>
#include <cstdint>

// Working context of one digest: the four chaining words, the number of
// input bits (low word, high word) and the partial input block.
struct xMD5Context {
  std::uint32_t state[4];
  std::uint32_t count[2];
  unsigned char buffer[64];
};

void xMD5Init(xMD5Context *context);
void xMD5Update(xMD5Context *context, const unsigned char *input, std::size_t length);
// Pads the message, stores the 16-byte digest and overwrites the whole
// context with zeros.
void xMD5Final(xMD5Context *context, unsigned char digest[16]);

// Digest of the bytes of text before its first zero byte; writes exactly 16
// bytes at digest, byte 0 first.  The working context is cleared before
// the call returns.
void MDString(const unsigned char *text, unsigned char *digest);
