// The reference digest of the tests: the MD5 of a text in lower-case hex,
// computed by OpenSSL.
#pragma once
#include <openssl/evp.h>

#include <cstdio>
#include <string>

inline std::string md5Hex(const std::string &text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}
