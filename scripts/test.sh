#!/usr/bin/env bash
# Builds everything twice and runs all tests in both builds:
#   build/release  optimised build
#   build/asan     AddressSanitizer + UndefinedBehaviorSanitizer, leak detection on
# With --fuzz it then builds the fuzz targets with clang (build/fuzz) and
# runs each briefly (FUZZ_SECONDS, default 60).
# With --soak it then drives a million Auth_param signals (SOAK_SIGNALS)
# through the digest model in the optimised build: memory must stay flat,
# the checked digests right; it prints the peak resident sets and the time.
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz=0
soak=0
for option in "$@"; do
  case "$option" in
    --fuzz) fuzz=1 ;;
    --soak) soak=1 ;;
    *) echo "usage: $0 [--fuzz] [--soak]" >&2; exit 2 ;;
  esac
done
if [ $fuzz -eq 1 ]; then bash scripts/deps.sh clang; else bash scripts/deps.sh; fi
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

if [ $fuzz -eq 1 ]; then
  echo "=== build build/fuzz ==="
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSDLSIM_SANITIZE=ON \
    -DSDLSIM_FUZZ=ON -DSDLSIM_STREAMCHECK=OFF -DSDLSIM_BENCH=OFF >/dev/null
  cmake --build build/fuzz -j "$jobs" --target reader_fuzz mpr_fuzz wire_fuzz symbolref_fuzz restore_fuzz
  # Each target with a fresh corpus; seeds where the project has them.
  for target in reader_fuzz mpr_fuzz wire_fuzz symbolref_fuzz restore_fuzz; do
    echo "=== fuzz $target for ${FUZZ_SECONDS:-60} s ==="
    corpus=$(mktemp -d)
    if [ "$target" = mpr_fuzz ]; then
      # The first byte of an input chooses how it is fed; a blank feeds in
      # pieces of one byte.
      for f in tests/msc/charts/*.mpr; do { printf ' '; cat "$f"; } > "$corpus/$(basename "$f")"; done
    fi
    # State files saved by the round-trip tests.
    if [ "$target" = restore_fuzz ]; then cp tests/fuzz/restore_corpus/*.sta "$corpus/"; fi
    ASAN_OPTIONS=detect_leaks=1 "build/fuzz/tests/fuzz/$target" -max_total_time="${FUZZ_SECONDS:-60}" \
      -print_final_stats=1 "$corpus" 2>&1 | tail -n 20
    rm -rf "$corpus"
  done
fi

if [ $soak -eq 1 ]; then
  echo "=== soak: ${SOAK_SIGNALS:-1000000} Auth_param signals (build/release) ==="
  SDLSIM_LONG_RUN_SIGNALS="${SOAK_SIGNALS:-1000000}" build/release/tests/app/app_run_tests --gtest_filter='LongRun.*'
fi
