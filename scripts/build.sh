#!/usr/bin/env bash
# Builds the application tree build/Zenmirl/ (bin/, share/zenmirl/).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENMIRL_UNIT_TESTS=OFF -DZENMIRL_WERROR=ON >/dev/null
cmake --build build
