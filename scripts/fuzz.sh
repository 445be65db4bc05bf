#!/usr/bin/env bash
# Runs every fuzz target for a number of seconds each, a few at a time, and fails when any of them
# finds a crash, a leak, undefined behaviour or a broken property. Not part of the CI run.
#
#   scripts/fuzz.sh [seconds per target, default 60] [build folder, default build-fuzz] [targets at once, default 4]
#
# The build folder is configured with clang and the fuzzers:
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DKESSA_BUILD_FUZZERS=ON && cmake --build build-fuzz -j4
# Each target starts from its seeds in fuzz/seeds/<name>/ and keeps what it found in
# <build folder>/fuzz-corpus/<name>/; a crashing input is left in <build folder>/fuzz-findings/.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
build="${2:-build-fuzz}"
jobs="${3:-4}"
findings="$build/fuzz-findings"
mkdir -p "$findings"

targets=()
while IFS= read -r name; do
  [ -n "$name" ] || continue
  if [ ! -x "$build/fuzz/fuzz_$name" ]; then
    echo "fuzz: $build/fuzz/fuzz_$name is not built" >&2
    exit 2
  fi
  targets+=("$name")
done < fuzz/targets.txt

run_one() {
  local name="$1" corpus="$build/fuzz-corpus/$1"
  mkdir -p "$corpus"
  if "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=8192 \
      -print_final_stats=1 -artifact_prefix="$findings/$name-" "$corpus" "fuzz/seeds/$name" \
      >"$findings/$name.log" 2>&1; then
    echo "fuzz: $name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$findings/$name.log" | grep -o '[0-9]*$') runs, no crash"
  else
    echo "fuzz: $name: FAILED, see $findings/$name.log"
    return 1
  fi
}

failed=0
pids=()
names=()
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  run_one "$name" &
  pids+=($!)
  names+=("$name")
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed=1
done
if [ "$failed" -ne 0 ]; then
  echo "fuzz: at least one target failed" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets, $seconds s each, no crash"
