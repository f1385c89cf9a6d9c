// The value heap: cleared blocks of at least the asked size, reuse of
// released blocks, growth that keeps contents, failure without exit, and
// the end of the program when memory runs out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/alloc.h"
#include "kernel/hooks.h"
#include "platform/platform.h"

namespace {

bool allZero(const void *block, std::size_t n) {
  const auto *b = static_cast<const unsigned char *>(block);
  for (std::size_t i = 0; i < n; ++i)
    if (b[i] != 0) return false;
  return true;
}

const std::size_t kSizes[] = {1, 15, 16, 17, 100, 255, 256, 257, 1000, 70000};

TEST(Alloc, BlocksAreClearedAndHoldWhatWasAskedAlsoWhenReused) {
  for (std::size_t size : kSizes) {
    SCOPED_TRACE(size);
    // Dirty a block, release it, and ask again for the same size: a reused
    // block must come back cleared.
    void *first = xAlloc(size);
    ASSERT_NE(first, nullptr);
    EXPECT_GE(xAllocCapacity(first), size);
    std::memset(first, 0xAB, xAllocCapacity(first));
    xFree(&first);
    EXPECT_EQ(first, nullptr);
    void *again = xAlloc(size);
    EXPECT_TRUE(allZero(again, size));
    xFree(&again);
  }
  EXPECT_EQ(xAlloc(0), nullptr);
}

// Blocks handed out without clearing come from the same lists: they hold
// what was asked, and a block dirtied through them comes back cleared from
// xAlloc.
TEST(Alloc, UnclearedBlocksShareTheListsWithClearedOnes) {
  EXPECT_EQ(xAllocUncleared(0), nullptr);
  for (std::size_t size : kSizes) {
    SCOPED_TRACE(size);
    void *raw = xAllocUncleared(size);
    ASSERT_NE(raw, nullptr);
    EXPECT_GE(xAllocCapacity(raw), size);
    std::memset(raw, 0xCD, xAllocCapacity(raw));
    xFree(&raw);
    void *again = xAlloc(size);
    EXPECT_TRUE(allZero(again, size));
    xFree(&again);
  }
}

TEST(Alloc, LiveBlocksNeverOverlap) {
  std::vector<unsigned char *> blocks;
  for (int round = 0; round < 3; ++round)
    for (std::size_t size : kSizes) blocks.push_back(static_cast<unsigned char *>(xAlloc(size)));
  for (std::size_t i = 0; i < blocks.size(); ++i)
    std::memset(blocks[i], static_cast<int>(i + 1), xAllocCapacity(blocks[i]));
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::size_t n = xAllocCapacity(blocks[i]);
    for (std::size_t k = 0; k < n; ++k) ASSERT_EQ(blocks[i][k], static_cast<unsigned char>(i + 1)) << i;
  }
  for (unsigned char *b : blocks) xFreeOf(b);
}

TEST(Alloc, ResizeKeepsTheContentsAcrossEverySizeClass) {
  const std::size_t steps[] = {5, 16, 40, 256, 300, 5000, 100000};
  auto *block = static_cast<char *>(xAlloc(3));
  std::memcpy(block, "abc", 3);
  std::size_t written = 3;
  for (std::size_t size : steps) {
    SCOPED_TRACE(size);
    block = static_cast<char *>(xResize(block, size));
    ASSERT_GE(xAllocCapacity(block), size);
    for (std::size_t k = 0; k < written; ++k) ASSERT_EQ(block[k], static_cast<char>('a' + k % 26)) << k;
    for (std::size_t k = written; k < size; ++k) block[k] = static_cast<char>('a' + k % 26);
    written = size;
  }
  // Asking for less than the capacity leaves the block where it is.
  EXPECT_EQ(xResize(block, 10), block);
  void *p = block;
  xFree(&p);
}

TEST(Alloc, ReleaseForgetsTheMeasuredBlockAndToleratesNull) {
  void *block = xAlloc(32);
  xMeasuredBlock = block;
  xMeasuredTextLength = 5;
  xFree(&block);
  EXPECT_EQ(xMeasuredBlock, nullptr);
  EXPECT_EQ(xMeasuredTextLength, 0u);  // a length above 0 always has its block
  // A block that moves when it grows is forgotten too; another block's
  // measurement stays.
  void *small = xAlloc(8);
  void *other = xAlloc(8);
  xMeasuredBlock = small;
  xMeasuredTextLength = 3;
  small = xResize(small, 4096);
  EXPECT_EQ(xMeasuredBlock, nullptr);
  EXPECT_EQ(xMeasuredTextLength, 0u);
  xMeasuredBlock = other;
  xMeasuredTextLength = 3;
  xFree(&small);
  EXPECT_EQ(xMeasuredBlock, other);
  EXPECT_EQ(xMeasuredTextLength, 3u);
  xFree(&other);
  EXPECT_EQ(xMeasuredTextLength, 0u);
  void *none = nullptr;
  xFree(&none);
  xFree(nullptr);
  EXPECT_EQ(xAllocCapacity(nullptr), 0u);
}

TEST(Alloc, AnImpossibleRequestFailsWithoutEndingTheProgram) {
  EXPECT_EQ(xTryAlloc(SIZE_MAX), nullptr);
  EXPECT_EQ(xTryAlloc(SIZE_MAX - 8), nullptr);
}

// Running out of memory, each way in a child process of its own: the
// message titled with the program's path, then the program's ordinary end
// (here one that says so), status 255.
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's operator new reports an impossible request itself and
// never asks the new handler.
constexpr bool kNewAsksTheHandler = false;
#else
constexpr bool kNewAsksTheHandler = true;
#endif

void endSaying(std::int32_t status) {
  std::fputs("ordinary end\n", stderr);
  xPlatformExit(status);
}

void prepare() {
  xResetHooks();
  xHooks.exitProgram = endSaying;
  xPrepareForExhaustion("/path/of/sdlsim");
}

volatile std::size_t gImpossible = SIZE_MAX / 4;  // no system has that much
char *volatile gKept;  // keeps the compiler from leaving out a new

struct Exhaustion {
  const char *name;
  void (*exhaust)();
  bool needsNewHandler;
};

const Exhaustion kExhaustions[] = {
    {"xAlloc", [] { xAlloc(SIZE_MAX); }, false},
    {"xResize of a system block", [] { xResize(xAlloc(1000), SIZE_MAX - 4); }, false},
    {"xResize of a pooled block", [] { xResize(xAlloc(10), SIZE_MAX - 4); }, false},
    {"operator new", [] { gKept = new char[gImpossible]; }, true},
    {"container growth",
     [] {
       std::vector<char> v;
       v.reserve(gImpossible);
       gKept = v.data();
     },
     true},
};

TEST(AllocDeathTest, RunningOutEndsThroughTheOrdinaryEndWithStatus255) {
  for (const Exhaustion &e : kExhaustions) {
    SCOPED_TRACE(e.name);
    if (e.needsNewHandler && !kNewAsksTheHandler) continue;
    EXPECT_EXIT(
        {
          prepare();
          e.exhaust();
          std::fputs("went on\n", stderr);
          std::exit(0);
        },
        ::testing::ExitedWithCode(255), "^/path/of/sdlsim: Out of memory, exiting\nordinary end\n$");
  }
}

TEST(AllocDeathTest, RunningOutAgainOnTheWayOutEndsAtOnce) {
  EXPECT_EXIT(
      {
        prepare();
        xHooks.exitProgram = [](std::int32_t) {
          std::fputs("closing\n", stderr);
          xAlloc(SIZE_MAX);
          std::fputs("went on\n", stderr);
          std::exit(0);
        };
        xAlloc(SIZE_MAX);
      },
      ::testing::ExitedWithCode(255), "^/path/of/sdlsim: Out of memory, exiting\nclosing\n$");
}

TEST(AllocDeathTest, WithoutAPathTheMessageStandsAlone) {
  EXPECT_EXIT(
      {
        xResetHooks();
        xPrepareForExhaustion(nullptr);
        xAlloc(SIZE_MAX);
      },
      ::testing::ExitedWithCode(255), "^Out of memory, exiting\n$");
}

}  // namespace
