#!/usr/bin/env bash
# Builds the libFuzzer targets with Clang (build/fuzz) and runs each for SECONDS (default 600),
# all at once, from the seed corpora in fuzz/corpus/ (never written; new inputs go to
# build/fuzz/corpus/). Prints each target's executions; a crash leaves its input in build/fuzz/
# and fails the run. Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
tree=build/fuzz
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
  -DCMAKE_CXX_COMPILER=clang++-14 -DZENMIRL_FUZZ=ON -DZENMIRL_DESKTOP=OFF -DZENMIRL_UNIT_TESTS=OFF >/dev/null
cmake --build "$tree" -j "$(nproc)" --target RecoveryFileFuzz JournalFuzz IndexFuzz FileNameFuzz LineMergeFuzz PageMessageFuzz

declare -A seeds=([RecoveryFileFuzz]=recovery [JournalFuzz]=journal [IndexFuzz]=index [FileNameFuzz]=names [LineMergeFuzz]=merges [PageMessageFuzz]=messages)
pids=()
for target in "${!seeds[@]}"; do
  mkdir -p "$tree/corpus/$target"
  (cd "$tree" && "./fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$target-" "corpus/$target" "../../fuzz/corpus/${seeds[$target]}" >"$target.log" 2>&1) &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
for target in "${!seeds[@]}"; do
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$tree/$target.log" | grep -o '[0-9]*$' || echo '?')
  echo "$target: $runs executions in ${seconds} s"
done
if [ "$failed" != 0 ]; then
  echo "a fuzz target failed; its log and crashing input are in $tree/" >&2
  grep -h -A20 'ERROR\|deadly signal' "$tree"/*.log >&2 || true
  exit 1
fi
