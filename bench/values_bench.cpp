// Value operator benchmarks: how the cost of Charstring concatenation and
// of String (list) append grows with the length, 10 to 100,000 elements.
//
//   CharstringConcat/N   one concatenation of a held text of N-1 characters
//                        with a one-character temporary (s := s // 'x' with
//                        s a variable: the held operand must be copied)
//   CopyReference/N      the floor of that step: allocate N+2 bytes, copy
//                        N+1, release
//   CharstringAppend/N   a temporary text built by N appends of one
//                        character (the temporary is extended in place)
//   TextReference/N      the same N appends to a text that knows its length
//                        (std::string), i.e. without the length scan
//   StringAppend/N       a String of Integer built by N appends of a
//                        one-element String to a temporary
//   NodeReference/N      the floor of that: N nodes allocated and chained
//
// After the run a table gives the cost per element at each N, its ratio to
// the cost per element at N = 10 (flat scaling is a ratio near 1) and the
// ratio to the reference measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "kernel/alloc.h"
#include "predefined/charstring.h"
#include "predefined/generators.h"
#include "ratio.h"
#include "predefined/predefined.h"
#include "predefined/values.h"

namespace {

constexpr std::int64_t kLengths[] = {10, 100, 1000, 10000, 100000};

struct IntNode {
  xListNode *next;
  SDL_Integer element;
};
const xListDescriptor kIntString{{scString, xtfHeap | xtfDeepEqual | xtfDeepAssign | xtfInit, sizeof(xListValue),
                                  nullptr, "IntString", nullptr, nullptr},
                                 &xTypeInteger,
                                 sizeof(IntNode),
                                 offsetof(IntNode, element)};

char *heldText(std::int64_t length) {
  char *t = static_cast<char *>(xAlloc(static_cast<std::size_t>(length) + 2));
  t[0] = 'V';
  std::memset(t + 1, 'a', static_cast<std::size_t>(length));
  return t;
}

void CharstringConcat(benchmark::State &state) {
  const std::int64_t n = state.range(0);
  char *s = heldText(n - 1);
  for (auto _ : state) {
    char *r = xCharstringConcat(s, xCharstringMk('x'));
    benchmark::DoNotOptimize(r);
    xValueFree(&r, &xTypeCharstring);
  }
  xValueFree(&s, &xTypeCharstring);
  state.SetItemsProcessed(state.iterations() * n);
}

void CopyReference(benchmark::State &state) {
  const std::int64_t n = state.range(0);
  char *s = heldText(n - 1);
  for (auto _ : state) {
    char *r = static_cast<char *>(std::malloc(static_cast<std::size_t>(n) + 2));
    std::memcpy(r, s, static_cast<std::size_t>(n) + 1);
    benchmark::DoNotOptimize(r);
    std::free(r);
  }
  xValueFree(&s, &xTypeCharstring);
  state.SetItemsProcessed(state.iterations() * n);
}

void CharstringAppend(benchmark::State &state) {
  const std::int64_t n = state.range(0);
  for (auto _ : state) {
    char *acc = nullptr;
    for (std::int64_t i = 0; i < n; ++i) acc = xCharstringConcat(acc, xCharstringMk(static_cast<char>('a' + i % 26)));
    benchmark::DoNotOptimize(acc);
    xValueFree(&acc, &xTypeCharstring);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void TextReference(benchmark::State &state) {
  const std::int64_t n = state.range(0);
  for (auto _ : state) {
    std::string acc;
    for (std::int64_t i = 0; i < n; ++i) acc.push_back(static_cast<char>('a' + i % 26));
    benchmark::DoNotOptimize(acc.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void StringAppend(benchmark::State &state) {
  const std::int64_t n = state.range(0);
  for (auto _ : state) {
    xListValue acc{nullptr, nullptr, 0, 0};
    for (std::int64_t i = 0; i < n; ++i) {
      SDL_Integer e = static_cast<SDL_Integer>(i);
      xListValue one, r;
      xStringMk(&e, &one, &kIntString);
      xStringConcat(&acc, &one, &r, &kIntString);
      acc = r;
    }
    benchmark::DoNotOptimize(acc.first);
    xValueFree(&acc, &kIntString);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void NodeReference(benchmark::State &state) {
  const std::int64_t n = state.range(0);
  for (auto _ : state) {
    xListValue acc{nullptr, nullptr, 0, 0};
    for (std::int64_t i = 0; i < n; ++i) {
      auto *node = static_cast<IntNode *>(xAlloc(sizeof(IntNode)));
      node->element = static_cast<SDL_Integer>(i);
      if (acc.last) acc.last->next = reinterpret_cast<xListNode *>(node);
      else acc.first = reinterpret_cast<xListNode *>(node);
      acc.last = reinterpret_cast<xListNode *>(node);
      ++acc.length;
    }
    benchmark::DoNotOptimize(acc.first);
    for (xListNode *m = acc.first; m;) {
      xListNode *next = m->next;
      xFreeOf(m);
      m = next;
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void lengths(benchmark::internal::Benchmark *b) {
  for (std::int64_t n : kLengths) b->Arg(n);
}
BENCHMARK(CharstringConcat)->Apply(lengths);
BENCHMARK(CopyReference)->Apply(lengths);
BENCHMARK(CharstringAppend)->Apply(lengths);
BENCHMARK(TextReference)->Apply(lengths);
BENCHMARK(StringAppend)->Apply(lengths);
BENCHMARK(NodeReference)->Apply(lengths);

// Nanoseconds per element (wall clock), or a negative value when the run is
// missing.
double perElement(const RecordingReporter &t, const char *name, std::int64_t n) {
  auto it = t.realPerOp.find(std::string(name) + "/" + std::to_string(n));
  return it == t.realPerOp.end() ? -1.0 : it->second / static_cast<double>(n);
}

void printTable(const RecordingReporter &t, const char *name, const char *reference) {
  std::printf("\n%s (reference %s)\n", name, reference);
  std::printf("%10s %14s %16s %16s %14s\n", "length", "ns/element", "vs length 10", "ref ns/element", "vs reference");
  const double base = perElement(t, name, kLengths[0]);
  for (std::int64_t n : kLengths) {
    const double e = perElement(t, name, n), r = perElement(t, reference, n);
    if (e < 0) continue;
    std::printf("%10lld %14.2f %16.2f %16.2f %14.2f\n", static_cast<long long>(n), e, base > 0 ? e / base : 0.0,
                r, r > 0 ? e / r : 0.0);
  }
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printTable(reporter, "CharstringConcat", "CopyReference");
  printTable(reporter, "CharstringAppend", "TextReference");
  printTable(reporter, "StringAppend", "NodeReference");
  benchmark::Shutdown();
  return 0;
}
