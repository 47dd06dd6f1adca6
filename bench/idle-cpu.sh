#!/usr/bin/env bash
# The application's CPU while idle: the real build under a private Xvfb, D-Bus and home, once with an
# empty library and once with NOTES notes mirrored into a sync folder, in interleaved rounds. After a
# warm-up (the first pass writes every note file), the CPU time of the application and every process
# it started (the web views) is read from /proc over the measuring window.
#
#   bench/idle-cpu.sh [BUILD_DIR] [ROUNDS] [SECONDS] [NOTES]     (defaults: build 3 60 1000)
#   PANEL=hidden bench/idle-cpu.sh ...   hides the panel (a double tap of Control) before measuring;
#                                        by default it stays as the application shows it at start
#
# Prints one line per run and, at the end, the median share of one core for each library and their
# ratio, for the whole application (with its web processes) and for its own process alone. Needs
# Xvfb, dbus-daemon, python3 and the tree's xinject (tests/e2e); run it under `taskset` like every
# benchmark here.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-3}
seconds=${3:-60}
notes=${4:-1000}
warmup=${WARMUP:-25}
panel=${PANEL:-shown}
app=$build/Zenmirl/bin/zenmirl
inject=$build/tests/e2e/xinject
[ -x "$app" ] || { echo "no application at $app (build the application tree first)" >&2; exit 1; }
ticks=$(getconf CLK_TCK)

# The CPU ticks (user + system) of a process and all its descendants, then of the process alone.
tree_ticks() {
    python3 - "$1" <<'EOF'
import os, sys
root = int(sys.argv[1])
parent, used = {}, {}
for name in os.listdir('/proc'):
    if not name.isdigit():
        continue
    try:
        with open(f'/proc/{name}/stat') as f:
            stat = f.read()
    except OSError:
        continue
    # The command may hold spaces and parentheses; the fields after it are plain.
    fields = stat[stat.rindex(')') + 2:].split()
    pid = int(name)
    parent[pid] = int(fields[1])
    used[pid] = int(fields[11]) + int(fields[12])
total = 0
for pid in used:
    walk = pid
    while walk > 1 and walk != root:
        walk = parent.get(walk, 0)
    if walk == root:
        total += used[pid]
print(total, used.get(root, 0))
EOF
}

# A library of `count` notes of about 1 KB each, with distinct first lines.
write_library() {
    python3 - "$1" "$2" <<'EOF'
import json, sys, uuid
path, count = sys.argv[1], int(sys.argv[2])
body = "The quick brown fox jumps over the lazy dog. 买牛奶、鸡蛋和面包。 "
notes = []
for i in range(count):
    text = f"Note {i}: plans\n" + body * 12
    notes.append({"closed": False, "createdDay": "20250301", "generation": 1,
                  "id": str(uuid.uuid4()).upper(), "text": text})
library = {"activeID": notes[0]["id"] if notes else "", "importedVersions": [], "notes": notes}
with open(path, "w") as f:
    json.dump(library, f, ensure_ascii=False, separators=(",", ":"), sort_keys=True)
EOF
}

# One run: prints the share of one core, in percent.
run_once() {
    local count=$1 root home display bus xvfb dbus pid before after
    root=$(mktemp -d /tmp/zenmirl-idle-XXXXXX)
    home=$root/home
    mkdir -p "$home/.local/share/Zenmirl" "$home/.config/Zenmirl" "$home/.cache" "$home/.local/state" \
        "$home/runtime" "$root/Notes"
    chmod 700 "$home/runtime"
    printf '{"syncFolder":"%s"}' "$root/Notes" >"$home/.config/Zenmirl/settings.json"
    [ "$count" -gt 0 ] && write_library "$home/.local/share/Zenmirl/library.json" "$count"
    exec {fd}>"$root/display"
    Xvfb -displayfd "$fd" -screen 0 1280x800x24 -nolisten tcp >"$root/xvfb.log" 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$root/display" ] && break; sleep 0.1; done
    exec {fd}>&-
    display=:$(head -n1 "$root/display")
    dbus-daemon --session --nofork --nosyslog --address="unix:dir=$root" --print-address=1 >"$root/bus" \
        2>"$root/dbus.log" &
    dbus=$!
    for _ in $(seq 100); do [ -s "$root/bus" ] && break; sleep 0.1; done
    bus=$(head -n1 "$root/bus")
    env -i PATH="$PATH" DISPLAY="$display" DBUS_SESSION_BUS_ADDRESS="$bus" \
        DBUS_SYSTEM_BUS_ADDRESS="unix:path=$root/no-system-bus" HOME="$home" \
        XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
        XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$home/runtime" GDK_BACKEND=x11 LANG=C.UTF-8 \
        NO_AT_BRIDGE=1 "$app" >"$root/app.log" 2>&1 &
    pid=$!
    sleep "$warmup"
    if [ "$panel" = hidden ]; then
        "$inject" -d "$display" tap Control_L sleep 60 tap Control_L
        sleep 2
        if DISPLAY=$display xwininfo -root -tree | grep '"Zenmirl"' | awk '{print $1}' |
            xargs -r -n1 env DISPLAY="$display" xwininfo -id | grep -q IsViewable; then
            echo "warning: the panel is still shown" >&2
        fi
    fi
    if [ "$count" -gt 0 ]; then
        local files
        files=$(find "$root/Notes" -name '*.txt' | wc -l)
        [ "$files" -ge "$count" ] || echo "warning: only $files of $count note files after the warm-up" >&2
    fi
    read -r before beforeOwn < <(tree_ticks "$pid")
    sleep "$seconds"
    read -r after afterOwn < <(tree_ticks "$pid")
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    kill "$dbus" "$xvfb" 2>/dev/null || true
    wait "$dbus" "$xvfb" 2>/dev/null || true
    rm -rf "$root"
    python3 -c "print(f'{100 * ($after - $before) / $ticks / $seconds:.3f} {100 * ($afterOwn - $beforeOwn) / $ticks / $seconds:.3f}')"
}

empty=()
full=()
for round in $(seq "$rounds"); do
    read -r all own < <(run_once 0)
    echo "round $round empty library: $all % of a core ($own % in the application's own process), panel $panel"
    empty+=("$all,$own")
    read -r all own < <(run_once "$notes")
    echo "round $round $notes notes:     $all % of a core ($own % in the application's own process), panel $panel"
    full+=("$all,$own")
done
python3 - "${empty[*]}" "${full[*]}" "$notes" <<'EOF'
import statistics, sys
empty = [tuple(map(float, x.split(','))) for x in sys.argv[1].split()]
full = [tuple(map(float, x.split(','))) for x in sys.argv[2].split()]
for i, what in enumerate(["whole application", "its own process"]):
    e = statistics.median(x[i] for x in empty)
    f = statistics.median(x[i] for x in full)
    ratio = f / e if e else float("inf")
    print(f"median, {what}: empty {e:.3f} %, {sys.argv[3]} notes {f:.3f} %, ratio {ratio:.2f}x")
EOF
