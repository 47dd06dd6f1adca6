#!/usr/bin/env bash
# Builds Zenmirl and starts it on the current display; arguments go to the application.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
if [ -x build/Zenmirl/bin/zenmirl ]; then
    exec build/Zenmirl/bin/zenmirl "$@"
fi
exec build/Zenmirl/bin/zenmirl-store --help
