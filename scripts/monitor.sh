#!/bin/sh
# Renders the monitor effect (shaders/LumenwickMonitor.fx) for one moment of a session:
# the session simulator plays the session with the real add-on under Wine and writes the
# uniforms of the table row SECOND as #defines; vkBasalt then runs the monitor with them
# over vkcube, headless (tests/shaders/render.sh), and the frame is saved.
#   sh scripts/monitor.sh SESSION_FILE SECOND [OUT.png]   (default: build/monitor/NAME-SECOND.png)
# SESSION_FILE and OUT.png are taken from the folder the script is called from.
set -e
caller=$PWD
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { echo "usage: sh scripts/monitor.sh SESSION_FILE SECOND [OUT.png]" >&2; exit 2; }
session=$1
second=$2
case $second in ''|*[!0-9]*) echo "monitor.sh: SECOND is a whole number of seconds, got '$second'" >&2; exit 2 ;; esac
name=$(basename "$session" .session)
out=${3:-$PWD/build/monitor/$name-$second.png}
case $out in /*) ;; *) out=$caller/$out ;; esac
build=${LUMENWICK_BUILD_DIR:-build/windows}  # another build tree of the windows preset, if set
case $build in /*) ;; *) build=$PWD/$build ;; esac
work=build/monitor/work/$name-$second
sh scripts/build_simulator.sh "$build" build/monitor-build.log
mkdir -p "$work" "$(dirname "$out")"
# Through a pipe, as in session.sh: Wine then writes straight to it. The simulator runs
# in the caller's folder, where the session's path leads.
status=$PWD/$work/status
rm -f "$status" "$work/moment.fxh"
{ rc=0; root=$PWD; cd "$caller" && "$build/wine-run" "$build/sim/lumenwick_session.exe" "$session" --quiet --out "$root/$work/session" \
    --defines "$second" "$root/$work/moment.fxh" || rc=$?
  echo "$rc" >"$status"; } 2>&1 | cat
code=$(cat "$status")
[ "$code" = 0 ] || exit "$code"
# The monitor's time since the start: that second, as the simulator read it (decimal).
ms=$(awk -v s="$second" 'BEGIN { printf "%d", s * 1000 }')
printf '#define LUMENWICK_TIMER_MS %s\n#include "%s"\n#include "LumenwickMonitor.fx"\n' "$ms" "$PWD/$work/moment.fxh" >"$work/monitor.fx"
sh tests/shaders/render.sh --include "$PWD/shaders" "$work/frames" "$work/monitor.fx"
cp "$work/frames/monitor.png" "$out"
grep -m 1 "^ *$second " "$work/session/$name.table.txt" || true
echo "monitor at second $second of $session: $out (values: $work/moment.fxh)"
