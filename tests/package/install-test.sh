#!/usr/bin/env bash
# Installs the Debian package into a fresh Debian 12 root with apt, so that the package's own
# dependency line is what brings the libraries, runs the installed application's self-test there
# on a private Xvfb display, then purges the package and checks that none of its files stay behind
# and that a user's notes, settings and autostart entry are untouched.
#
#   tests/package/install-test.sh build/package/zenmirl_VERSION_ARCH.deb
#
# Needs root (debootstrap, chroot, mount namespaces). The pristine root (debootstrap --variant=minbase)
# and apt's downloads are kept in $ZENMIRL_TEST_CACHE (default ~/.cache/zenmirl-tests) between runs;
# the pristine root is made again when it is a week old. Each run unpacks its own copy of it.
set -euo pipefail

deb=$(realpath "$1")
cache=${ZENMIRL_TEST_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zenmirl-tests}
mirror=${ZENMIRL_DEBIAN_MIRROR:-http://deb.debian.org/debian}
pristine=$cache/bookworm-minbase.tar
archives=$cache/apt-archives

fail() {
    echo "install test: $*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || fail "needs root, for debootstrap and chroot"

work=$(mktemp -d /var/tmp/zenmirl-install-test.XXXXXX)
root=$work/root
xvfb=
cleanup() {
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
    fi
    # The mounts lived only in the namespaces of the commands below, so nothing is mounted here.
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT

mkdir -p "$cache" "$archives/partial"
if [ -z "$(find "$pristine" -mtime -7 2>/dev/null)" ]; then
    echo "install test: making a pristine Debian 12 root"
    debootstrap --variant=minbase bookworm "$work/pristine" "$mirror" >"$work/debootstrap.log" 2>&1 ||
        { cat "$work/debootstrap.log" >&2; fail "debootstrap failed"; }
    # A user's system also takes the stable updates and the security archive.
    cat >"$work/pristine/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
SOURCES
    rm -f "$work/pristine"/var/cache/apt/archives/*.deb
    tar -C "$work/pristine" -cf "$pristine.new" .
    mv "$pristine.new" "$pristine"
    rm -rf --one-file-system "$work/pristine"
fi
mkdir "$root"
tar -C "$root" -xf "$pristine"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/tmp/.X11-unix"
# The X socket folder is bound into the root for every command; a machine where no X server has
# run yet may not have it.
[ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix
cp "$deb" "$root/tmp/"
package=/tmp/$(basename "$deb")

# Runs a command inside the root, with /dev, /proc, the download cache and the X socket folder
# mounted in a mount namespace of its own, which takes the mounts with it when the command ends,
# and in a process namespace of its own, which ends every process the command left running.
in_root() {
    unshare --mount --propagation private --pid --fork sh -euc '
        root=$1 archives=$2; shift 2
        mount --rbind /dev "$root/dev"
        mount -t proc proc "$root/proc"
        mount --bind "$archives" "$root/var/cache/apt/archives"
        mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
        exec chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"
    ' sh "$root" "$archives" "$@"
}
root_apt() {
    in_root env DEBIAN_FRONTEND=noninteractive apt-get -q -o Dpkg::Use-Pty=0 "$@" >>"$work/apt.log" 2>&1 ||
        { tail -n 40 "$work/apt.log" >&2; fail "apt-get $* failed"; }
}

echo "install test: apt-get install $package"
root_apt update
root_apt install -y --no-install-recommends "$package"
in_root dpkg-query -W -f='${Depends}\n' zenmirl
missing=$(in_root sh -c 'ldd /usr/bin/zenmirl /usr/bin/zenmirl-store' | grep 'not found' || true)
[ -z "$missing" ] || fail "libraries the dependencies did not bring: $missing"

# Every file of the package is one of these, and all of them lie under /usr.
files=$(in_root dpkg -L zenmirl | while read -r path; do [ -d "$root$path" ] || echo "$path"; done)
allowed='^/usr/(bin/zenmirl|bin/zenmirl-store|share/zenmirl/.+|share/applications/zenmirl\.desktop|share/icons/hicolor/(scalable|[0-9]+x[0-9]+)/apps/zenmirl\.(svg|png)|share/metainfo/local\.zenmirl\.Zenmirl\.metainfo\.xml|share/man/man1/zenmirl(-store)?\.1\.gz|share/doc/zenmirl/(copyright|changelog\.gz))$'
stray=$(grep -Ev "$allowed" <<<"$files" || true)
[ -z "$stray" ] || fail "files the package should not carry: $stray"

echo "install test: /usr/bin/zenmirl --smoke-test"
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
[ -e "/tmp/.X11-unix/X$display" ] || fail "Xvfb did not start"
status=0
in_root env DISPLAY=":$display" XDG_RUNTIME_DIR=/tmp NO_AT_BRIDGE=1 \
    timeout 120 /usr/bin/zenmirl --smoke-test >"$work/smoke.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$work/smoke.log" >&2; fail "the self-test ended with status $status"; }
[ -s "$root/tmp/zenmirl-smoke.png" ] || fail "the self-test drew no picture"
node -e '
    const results = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    const failed = Object.keys(results).filter(k => results[k] !== true);
    if (failed.length) { console.error("failed checks: " + failed.join(", ")); process.exit(1); }
' "$root/tmp/zenmirl-smoke.json" || fail "the self-test reported failures"

echo "install test: apt-get purge zenmirl"
# A user's notes in the recovery file and the sync folder, written by the installed tool, with the
# settings and the login entry beside them.
in_root sh -euc '
    mkdir -p /root/.config/Zenmirl /root/.config/autostart
    echo "{\"editorFontSize\":16}" > /root/.config/Zenmirl/settings.json
    printf "[Desktop Entry]\nType=Application\nName=Zenmirl\nExec=zenmirl --background\n" > /root/.config/autostart/zenmirl.desktop
    printf "%s\n" "{\"op\":\"load\"}" "{\"op\":\"setFolder\",\"folder\":\"/root/Documents/Zenmirl\"}" \
        "{\"op\":\"update\",\"id\":\"AAAAAAAA-0000-0000-0000-000000000001\",\"text\":\"milk, eggs\",\"generation\":1}" \
        "{\"op\":\"sync\"}" |
        zenmirl-store --recovery /root/.local/share/Zenmirl/library.json > /tmp/store.log
'
grep -q '"ok":false' "$root/tmp/store.log" && fail "the store tool refused: $(cat "$root/tmp/store.log")"
grep -rqs 'milk, eggs' "$root/root/Documents/Zenmirl" || fail "the store tool wrote no note file"
notes() { (cd "$root/root" && find .local/share/Zenmirl .config Documents -type f -exec sha256sum {} + | sort -k 2); }
before=$(notes)
root_apt purge -y zenmirl
left=$(while read -r path; do [ -e "$root$path" ] && echo "$path"; done <<<"$files" || true)
[ -z "$left" ] || fail "files left behind by the purge: $left"
after=$(notes)
[ "$after" = "$before" ] || fail "the purge changed files in the user's home: $(diff <(echo "$before") <(echo "$after"))"
root_apt autoclean
echo "install test: passed"
