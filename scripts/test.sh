#!/usr/bin/env bash
# Builds everything twice and runs all tests in both builds:
#   build/release  optimised build
#   build/asan     AddressSanitizer + UndefinedBehaviorSanitizer, leak detection on
# With --fuzz it then builds the fuzz targets with clang (build/fuzz) and
# runs each briefly (scripts/fuzz.sh; FUZZ_SECONDS, default 60).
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

if [ $soak -eq 1 ]; then
  echo "=== soak: ${SOAK_SIGNALS:-1000000} Auth_param signals (build/release) ==="
  SDLSIM_LONG_RUN_SIGNALS="${SOAK_SIGNALS:-1000000}" build/release/tests/app/app_run_tests --gtest_filter='LongRun.*'
fi
