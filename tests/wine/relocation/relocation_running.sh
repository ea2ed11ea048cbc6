#!/bin/sh
# Each relocation pair's proposal tried in the running new build: the test game runs
# under Wine, lumenwick-probe.exe looks at it by process id with --signature PROPOSAL,
# and must find the camera there, at the pointer variable the linker's map names, with
# values that look like a camera.
#
#   relocation_running.sh WINE_RUN PROBE_EXE GAMES_DIR
#
# The games and their proposals (GAMES_DIR/proposals.txt) are products of the native
# build, whose probe relocates (its decoder has no Windows build): without them the
# test is skipped (exit 77).
set -u
run=$1 probe=$2 games=$3
if [ ! -f "$games/proposals.txt" ]; then
  echo "no $games/proposals.txt: build the native preset first (it makes the test games and their proposals)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
while read -r build signature pointer reason; do
  if [ "$signature" = none ]; then
    echo "FAIL $build: no proposal: $pointer $reason"
    failed=1
    continue
  fi
  rm -f "$work/in" && mkfifo "$work/in"
  "$run" "Z:$games/$build.exe" <"$work/in" >"$work/out" 2>&1 &
  game=$!
  exec 3>"$work/in"
  tries=0
  until grep -q '^ready ' "$work/out" || [ $tries -ge 300 ]; do sleep 0.1; tries=$((tries + 1)); done
  pid=$(sed -n 's/^ready \([0-9]*\).*/\1/p' "$work/out")
  "$run" "$probe" --pid "$pid" --signature "$signature" </dev/null >"$work/report" 2>&1
  exec 3>&-
  wait $game
  if grep -q "^camera    found: code at .*-> pointer variable $pointer (" "$work/report" &&
     grep -q "^          looks like a camera (largest error " "$work/report"; then
    echo "ok   $build: --signature $signature finds the camera, pointer variable $pointer, plausible"
  else
    echo "FAIL $build: --signature $signature, pointer variable $pointer expected:"
    cat "$work/report"
    failed=1
  fi
done <"$games/proposals.txt"
exit $failed
