#include "kernel/alloc.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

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

const void *xMeasuredBlock = nullptr;

void xFree(void **ref) {
  if (!ref) return;
  if (*ref && *ref == xMeasuredBlock) xMeasuredBlock = nullptr;
  std::free(*ref);
  *ref = nullptr;
}

namespace {
std::vector<void *> &records() {
  static auto *list = new std::vector<void *>;  // lives for the whole run
  return *list;
}
}  // namespace

void *xAllocRecord(std::size_t size) {
  void *p = xAlloc(size == 0 ? 1 : size);
  records().push_back(p);
  return p;
}

std::size_t xRecordCount() { return records().size(); }
