#!/usr/bin/env bash
# The checks of .clang-tidy over all our sources, the tests and benchmarks included (scripts/test.sh
# checks the shipped code only). Needs the Clang build of scripts/test.sh (build/clang).
set -euo pipefail
cd "$(dirname "$0")/.."
ours="^$PWD/(core|platform|Zenmirl|tools|tests|bench)/"
run-clang-tidy -p build/clang -j "$(nproc)" -quiet -header-filter="$ours" "$ours"
