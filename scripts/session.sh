#!/bin/sh
# Builds Lumenwick.addon and the session simulator (windows preset, build/windows),
# then plays a session in the simulated game under Wine: the real add-on, loaded by
# the test host into the game, its clock run fast.
#   sh scripts/session.sh [SESSION_FILE]      (default: sessions/default.session)
# Prints one row per simulated second; writes build/session/NAME.csv (every frame's
# uniforms, per effect), NAME.table.txt and, with gnuplot, NAME.png.
set -e
cd "$(dirname "$0")/.."
session="${1:-sessions/default.session}"
name=$(basename "$session" .session)
out=build/session
build=${LUMENWICK_BUILD_DIR:-build/windows}  # another build tree of the windows preset, if set
log=build/session-build.log
sh scripts/deps.sh
mkdir -p build
echo "building the add-on and the simulator (log: $log)"
if ! { cmake --preset windows -B "$build" && cmake --build "$build" -j4 --target lumenwick_session; } >"$log" 2>&1; then
  tail -n 30 "$log"
  echo "build failed: see $log" >&2
  exit 1
fi
# Through a pipe: Wine then writes straight to it instead of drawing its own console.
status=build/session-status
rm -f "$status"
progress=""
[ -t 1 ] && progress=--progress  # only where a person watches
{ rc=0; "$build/wine-run" "$build/sim/lumenwick_session.exe" "$session" --out "$PWD/$out" $progress || rc=$?
  echo "$rc" >"$status"; } 2>&1 | cat
code=$(cat "$status")
[ "$code" = 0 ] || exit "$code"
if command -v gnuplot >/dev/null 2>&1; then
  (cd "$out" && gnuplot "$name.gp") && echo "chart: $out/$name.png"
else
  echo "gnuplot is not installed: no chart (the data is in $out/$name.chart.dat)"
fi
echo "every frame: $out/$name.csv"
