#!/usr/bin/env bash
# Builds everything twice and runs all tests in both builds:
#   build/release  optimised build
#   build/asan     AddressSanitizer + UndefinedBehaviorSanitizer, leak detection on
# With --fuzz it then builds the fuzz targets with clang (build/fuzz) and
# runs each briefly (scripts/fuzz.sh; FUZZ_SECONDS, default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz=0
if [ "${1:-}" = "--fuzz" ]; then fuzz=1; fi
bash scripts/deps.sh
jobs=$(nproc)

run_build() {
  local dir=$1; shift
  echo "=== build $dir ==="
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "=== test $dir ==="
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

run_build build/release -DCMAKE_BUILD_TYPE=Release
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_build build/asan -DCMAKE_BUILD_TYPE=Debug -DSDLSIM_SANITIZE=ON

if [ $fuzz -eq 1 ]; then bash scripts/fuzz.sh; fi
