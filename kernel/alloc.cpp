#include "kernel/alloc.h"

#include <cstdio>
#include <cstdlib>

void *xAlloc(std::size_t size) {
  if (size == 0) return nullptr;
  void *p = std::calloc(1, size);
  if (!p) {
    std::fflush(stdout);
    std::fprintf(stderr, "sdlsim: out of memory (request of %zu bytes); the simulation cannot go on\n", size);
    std::exit(1);
  }
  return p;
}

void xFree(void **ref) {
  if (!ref) return;
  std::free(*ref);
  *ref = nullptr;
}
