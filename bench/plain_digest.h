// The reference of the model benchmarks: the work of one Auth_param
// transition done by a plain loop without the kernel: the six text copies,
// the concatenation of the request URI, the copy into the octet array and
// the MD5.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "model/md5.h"

class PlainDigest {
 public:
  PlainDigest() = default;
  PlainDigest(const PlainDigest &) = delete;
  PlainDigest &operator=(const PlainDigest &) = delete;
  ~PlainDigest() {
    for (char *v : vars_) std::free(v);
    std::free(uri_);
  }

  // One transition's work on the six parameters.
  void run(const char *const params[6]) {
    for (int i = 0; i < 6; ++i) {
      std::free(vars_[i]);
      vars_[i] = strdup(params[i]);
    }
    const std::size_t n = std::strlen(vars_[4]);
    std::free(uri_);
    uri_ = static_cast<char *>(std::malloc(n + 5));
    std::memcpy(uri_, "sip:", 4);
    std::memcpy(uri_ + 4, vars_[4], n + 1);
    const std::size_t m = std::strlen(vars_[0]);
    if (m < 500) {
      std::memcpy(array_, vars_[0], m);
      array_[m] = 0;
      MDString(array_, digest_);
    }
    benchmark::DoNotOptimize(digest_);
    benchmark::DoNotOptimize(uri_);
  }

 private:
  char *vars_[6] = {};
  char *uri_ = nullptr;
  unsigned char array_[501] = {};
  unsigned char digest_[16] = {};
};
