#include "kernel/alloc.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "kernel/hooks.h"
#include "platform/platform.h"

namespace {

// Every block carries a header in front of it with its capacity.  Blocks
// are aligned to 8 bytes, which is all that the records and values kept
// here need; the small header and granule keep a queued signal with its
// texts small (a deep queue is mostly such blocks).
constexpr std::size_t kHeader = 8;
constexpr std::size_t kGranule = 8;
static_assert(alignof(double) <= kHeader && alignof(std::int64_t) <= kHeader && alignof(void *) <= kHeader);
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kPooledLimit = 0;
#else
constexpr std::size_t kPooledLimit = 256;
#endif
constexpr std::size_t kClasses = kPooledLimit / kGranule + 1;
constexpr std::size_t kLargestBlock = static_cast<std::size_t>(PTRDIFF_MAX) - kHeader;

struct FreeBlock {
  FreeBlock *next;
};
FreeBlock *gFreeLists[kClasses];

std::size_t &capacityOf(void *block) { return *reinterpret_cast<std::size_t *>(static_cast<char *>(block) - kHeader); }

// Set aside at start and released first when memory runs out, so that
// the way out (closing the logs, ending the tool link) finds room even when
// the last request was a small one.  Large enough for the buffers and texts
// of that way, small enough not to matter for a run.
constexpr std::size_t kReserveSize = 1 << 20;
void *gReserve = nullptr;
const char *gProgramPath = nullptr;
bool gExhausted = false;  // the program is on its way out after running out

// A block of the given capacity from the system, not cleared; null when
// the system has no room.
void *systemBlock(std::size_t capacity) {
  // No object may be larger than PTRDIFF_MAX: a larger request fails here
  // instead of reaching the system's allocator.
  if (capacity > kLargestBlock) return nullptr;
  void *base = std::malloc(kHeader + capacity);
  if (!base) return nullptr;
  void *block = static_cast<char *>(base) + kHeader;
  capacityOf(block) = capacity;
  return block;
}

// Pooled blocks are carved from slabs: a queue of thousands of signals,
// each with its texts, costs then one system allocation per slab instead of
// one per block, and no per-block bookkeeping of the system's allocator.
// Pooled blocks never go back to the system, so slabs are never released;
// each slab starts with a link to the one before, so all stay reachable.
// The first slab is small, so that a short run stays small; the ones after
// it have the largest size, which the system may back with large pages.
// Each small page costs the system a fault on first use (many microseconds
// on a virtual machine), so a run that outgrows the first slab goes to
// large pages at once rather than through slabs of growing size.
constexpr std::size_t kFirstSlabSize = std::size_t{64} << 10;
constexpr std::size_t kLargestSlabSize = std::size_t{2} << 20;
std::size_t gNextSlabSize = kFirstSlabSize;
char *gSlabNext = nullptr;  // first free byte of the newest slab
std::size_t gSlabLeft = 0;
void *gSlabs = nullptr;

void *pooledBlock(std::size_t capacity) {
  const std::size_t need = kHeader + capacity;
  if (gSlabLeft < need) {
    const std::size_t size = gNextSlabSize;
    auto *slab = static_cast<char *>(xPlatformPoolStorage(size));
    if (!slab) return systemBlock(capacity);
    gNextSlabSize = kLargestSlabSize;
    *reinterpret_cast<void **>(slab) = gSlabs;
    gSlabs = slab;
    gSlabNext = slab + kHeader;
    gSlabLeft = size - kHeader;
  }
  void *block = gSlabNext + kHeader;
  gSlabNext += need;
  gSlabLeft -= need;
  capacityOf(block) = capacity;
  return block;
}

}  // namespace

namespace {

// A block of at least `size` bytes (above 0), not cleared; null when the
// system has no room.
inline void *unclearedBlock(std::size_t size) {
  if (size <= kPooledLimit) {
    const std::size_t cls = (size + kGranule - 1) / kGranule;
    if (FreeBlock *f = gFreeLists[cls]) {
      gFreeLists[cls] = f->next;
      return f;
    }
    return pooledBlock(cls * kGranule);
  }
  return systemBlock(size);
}

}  // namespace

void *xAllocUncleared(std::size_t size) {
  if (size == 0) return nullptr;
  void *block = unclearedBlock(size);
  if (!block) xOutOfMemory();
  return block;
}

void *xTryAlloc(std::size_t size) {
  if (size == 0) return nullptr;
  void *block = unclearedBlock(size);
  if (block) std::memset(block, 0, size);
  return block;
}

void *xAlloc(std::size_t size) {
  void *block = xTryAlloc(size);
  if (!block && size) xOutOfMemory();
  return block;
}

void xOutOfMemory() {
  // The exit status is -1, which the system reports as 255.
  constexpr int kStatus = 255;
  if (gExhausted) {
    // Out again on the way out: nothing more can be done safely.
    xPlatformQuickExit(kStatus);
  }
  gExhausted = true;
  std::free(gReserve);
  gReserve = nullptr;
  xPlatformMessageBoxTitled(gProgramPath, "Out of memory, exiting");
  if (xHooks.exitProgram) xHooks.exitProgram(kStatus);
  xPlatformExit(kStatus);
}

void xPrepareForExhaustion(const char *programPath) {
  gProgramPath = programPath;
  if (!gReserve) gReserve = std::malloc(kReserveSize);
  std::set_new_handler(xOutOfMemory);
}

const void *xMeasuredBlock = nullptr;
std::size_t xMeasuredTextLength = 0;

void xFree(void **ref) {
  if (!ref || !*ref) return;
  void *block = *ref;
  *ref = nullptr;
  if (block == xMeasuredBlock) xForgetMeasuredBlock();
  const std::size_t capacity = capacityOf(block);
  if (capacity <= kPooledLimit) {
    auto *f = static_cast<FreeBlock *>(block);
    f->next = gFreeLists[capacity / kGranule];
    gFreeLists[capacity / kGranule] = f;
  } else {
    std::free(static_cast<char *>(block) - kHeader);
  }
}

std::size_t xAllocCapacity(const void *block) { return block ? capacityOf(const_cast<void *>(block)) : 0; }

void *xResize(void *block, std::size_t size) {
  if (!block) return xAlloc(size);
  const std::size_t capacity = capacityOf(block);
  if (size <= capacity) return block;
  if (block == xMeasuredBlock) xForgetMeasuredBlock();
  if (capacity > kPooledLimit) {
    // A system block grows in place where the system can.
    if (size > kLargestBlock) xOutOfMemory();
    void *base = std::realloc(static_cast<char *>(block) - kHeader, kHeader + size);
    if (!base) xOutOfMemory();
    void *moved = static_cast<char *>(base) + kHeader;
    capacityOf(moved) = size;
    return moved;
  }
  void *moved = xAlloc(size);
  std::memcpy(moved, block, capacity);
  xFree(&block);
  return moved;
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
