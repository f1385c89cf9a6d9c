#include "kernel/alloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
constexpr std::size_t kSmallBlock = 1024;
}

void *xAlloc(std::size_t size) {
  if (size == 0) return nullptr;
  // Small blocks come from malloc, which serves them from its per-thread
  // cache (calloc bypasses that cache), and are cleared here; large ones
  // from calloc, which can hand out pages that are already zero.
  // (The empty asm keeps the compiler from turning malloc + memset back
  // into calloc.)
  void *p;
  if (size <= kSmallBlock) {
    p = std::malloc(size);
    asm("" : "+r"(p));
    if (p) std::memset(p, 0, size);
  } else {
    p = std::calloc(1, size);
  }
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
