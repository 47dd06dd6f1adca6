#!/usr/bin/env bash
# Installs what building and testing Zenmirl needs on Debian 12, and nothing when it is all there.
# Runs as root or as a user with sudo.
set -euo pipefail
cd "$(dirname "$0")/.."

# One list for everything: the compiler and libraries, the desktop stack, and what the page and
# end-to-end tests run on (Chromium, Xvfb, two window managers with a compositor, a CJK font, the sync
# engine of the two-machine test and curl for its REST calls), Clang, which the tests build with as
# well, with the runtime its sanitizers and fuzzer link (not installed with Clang on a minimal
# system) and clang-tidy, and what draws the icons, checks the Debian package and install-tests it in
# a fresh root.
packages=(
    build-essential cmake ninja-build pkg-config git ca-certificates
    libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev libicu-dev nlohmann-json3-dev uuid-dev libgit2-dev
    libglib2.0-dev libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
    libx11-dev libxi-dev libxtst-dev libxext-dev libxrandr-dev libegl-dev libgles-dev libepoxy-dev libgl1-mesa-dri
    xvfb xauth dbus procps x11-utils x11-xserver-utils xfwm4 mutter imagemagick fonts-wqy-microhei chromium
    libgtk-layer-shell-dev libwayland-dev wayland-protocols sway grim
    syncthing curl clang libclang-rt-14-dev clang-format clang-tidy
    librsvg2-bin lintian appstream debootstrap
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
# Node.js may come from Debian or from elsewhere; only its absence matters.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The page's packages, pinned by the committed lock file; reinstalled only when the lock changes.
if [ -f Editor/package-lock.json ]; then
    stamp=Editor/node_modules/.package-lock.json
    if [ ! -f "$stamp" ] || [ Editor/package-lock.json -nt "$stamp" ]; then
        (cd Editor && npm ci --no-audit --no-fund --loglevel=error)
    fi
fi
