#!/usr/bin/env bash
# Builds and runs every test: the C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# a Clang build, the Debian package with its install test, then the application tree with the page
# tests (Chromium) and the end-to-end tests (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

echo "== formatting"
# Our C++ as clang-format writes it in the style of .clang-format: a file it would change fails the run.
find core platform Zenmirl tools tests bench \( -name '*.cpp' -o -name '*.hpp' \) -print0 |
    xargs -0 clang-format --dry-run --Werror

echo "== page script lint"
# The rules of Editor/eslint.config.js over the page's scripts and its build script.
(cd Editor && node_modules/.bin/eslint --max-warnings 0 .)

echo "== C++ tests (sanitizers)"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZENMIRL_SANITIZE=ON -DZENMIRL_DESKTOP=OFF \
    -DZENMIRL_WERROR=ON >/dev/null
cmake --build build/sanitize -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

# Everything once with Clang too, so that neither compiler warns about our code; built, not run.
echo "== Clang build"
CC=clang CXX=clang++ cmake -S . -B build/clang -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZENMIRL_WERROR=ON >/dev/null
cmake --build build/clang -j "$jobs"

# The checks of .clang-tidy over the code we ship (not the generated protocol glue, not third-party
# headers), with the Clang build's compile commands, one clang-tidy per file, all cores at once.
# The tests and benchmarks are left out here: they are two fifths of the files and would add about
# five minutes on a two-core machine; `scripts/tidy-all.sh` checks them too.
echo "== clang-tidy"
shipped="^$PWD/(core|platform|Zenmirl|tools)/"
run-clang-tidy -p build/clang -j "$jobs" -quiet -header-filter="$shipped" "$shipped" >build/clang-tidy.log 2>&1 ||
    { grep -E -A3 'warning:|error:' build/clang-tidy.log; exit 1; }

# The Debian package as users get it (a hardened Release build, lintian), installed with apt into
# a fresh Debian root where its self-test runs, then purged.
echo "== Debian package"
deb=$(scripts/package.sh build/package)
tests/package/install-test.sh "$deb"

echo "== fuzz targets, 30 s each (scripts/fuzz.sh runs them longer)"
scripts/fuzz.sh 30

echo "== application tree, page and end-to-end tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENMIRL_UNIT_TESTS=OFF -DZENMIRL_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -L 'desktop'
