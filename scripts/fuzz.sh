#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan+UBSan, leak checks on)
# in build/fuzz and runs each for FUZZ_SECONDS seconds (default 60), one
# after the other, each from a fresh corpus seeded from the project's own
# transcripts and golden files.  Arguments name the targets to run (default:
# all).  Prints each target's final figures; a target that found a crash, a
# leak or a time-out makes the script fail (its log is in build/fuzz/logs, the
# input in build/fuzz/artifacts).  scripts/test.sh --fuzz runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh clang
echo "=== build build/fuzz ==="
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSDLSIM_SANITIZE=ON \
  -DSDLSIM_FUZZ=ON -DSDLSIM_STREAMCHECK=OFF -DSDLSIM_BENCH=OFF >/dev/null
targets=${*:-monitor_fuzz reader_fuzz mpr_fuzz wire_fuzz symbolref_fuzz restore_fuzz}
# shellcheck disable=SC2086
cmake --build build/fuzz -j "$(nproc)" --target $targets
transcripts=tests/monitor/transcripts
# Writes one seed: the prefix bytes (printf escapes), then the text.
seed() {
  count=$((count + 1))
  { printf "$2"; printf '%s' "$3"; } > "$1/seed$count"
}
# The values that the transcripts and saved states assign or send.
values() {
  grep -ah '^Assign-Value ' "$transcripts"/*.in tests/fuzz/restore_corpus/*.sta |
    sed -E 's/^Assign-Value +(\([^)]*\) +)?[A-Za-z_][A-Za-z_0-9]* +//'
  grep -ah '^Output-' "$transcripts"/*.in | grep -ao "'[^']*'"
}
mkdir -p build/fuzz/artifacts build/fuzz/logs
failed=""
# Each target with a fresh corpus; seeds from the project's own
# transcripts and golden files.
for target in $targets; do
  echo "=== fuzz $target for ${FUZZ_SECONDS:-60} s ==="
  corpus=$(mktemp -d)
  count=0
  case $target in
    monitor_fuzz)
      # The command inputs of the transcripts (without their step names)
      # and the include and state files they run.
      for f in "$transcripts"/*.in; do grep -av '^# ' "$f" > "$corpus/$(basename "$f")" || true; done
      cp "$transcripts"/*.files/* "$corpus/"
      ;;
    reader_fuzz)
      # The first byte chooses the sort (an index into the target's table),
      # the second the settings (0: SDL notation, decimal).
      while IFS= read -r v; do
        case $v in
          \'*) sorts="7 14 18" ;;       # Charstring, NumericString, a string of texts
          [0-9-]*) sorts="0 1 2 10" ;;  # Integer, Natural, Real, Octet
          "("*) sorts="15 16 21" ;;     # a record, an array, a list
          *) sorts="35" ;;              # PId
        esac
        for s in $sorts; do seed "$corpus" "\\x$(printf %02x "$s")\\x00" "$v"; done
      done < <(values | sort -u)
      ;;
    mpr_fuzz)
      # The first byte of an input chooses how it is fed; a blank feeds in
      # pieces of one byte.
      for f in tests/msc/charts/*.mpr; do { printf ' '; cat "$f"; } > "$corpus/$(basename "$f")"; done
      ;;
    wire_fuzz)
      # Frames, blocks and window records of messages of the link tests.
      cp tests/fuzz/wire_corpus/* "$corpus/"
      ;;
    symbolref_fuzz)
      # The first byte asks for the parser's messages; the references
      # (and breakpoint commands) of the transcripts and their output.
      while IFS= read -r r; do seed "$corpus" '\x01' "$r"; done < <(
        { grep -ah '^Breakpoint-At ' "$transcripts"/*.in | sed 's/^Breakpoint-At //'
          grep -aoh '#QDRREF([^ "]*' "$transcripts"/*.expected; } | sort -u)
      ;;
    restore_fuzz)
      # State files saved by the round-trip tests.
      cp tests/fuzz/restore_corpus/*.sta "$corpus/"
      ;;
  esac
  log=build/fuzz/logs/$target.log
  # A directory of its own for what the target writes (TMPDIR).
  scratch=$(mktemp -d)
  if ! TMPDIR=$scratch ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "build/fuzz/tests/fuzz/$target" -max_total_time="${FUZZ_SECONDS:-60}" \
    -detect_leaks=1 -timeout=30 -print_final_stats=1 -artifact_prefix="$PWD/build/fuzz/artifacts/$target-" \
    "$corpus" > "$log" 2>&1; then
    failed="$failed $target"
  fi
  # The final figures: runs, coverage and features, and any finding.
  grep -aE '^#[0-9]+[[:space:]]+(INITED|DONE)|^Done|^stat::|ERROR|SUMMARY|Test unit written' "$log" || true
  rm -rf "$corpus" "$scratch"
done
if [ -n "$failed" ]; then
  echo "fuzz targets with findings:$failed (logs in build/fuzz/logs, inputs in build/fuzz/artifacts)"
  exit 1
fi
