#!/bin/sh
# A search frame against one core's fastest read of the same image, under Wine:
# builds the add-on, its test builds capped at AVX2, SSSE3 and SSE2, and the
# measurement (windows preset), then runs it through each add-on in turn in the
# simulated game (128 MiB of Wine's x86-64 PE code, over 500 regions, three
# lookups pending). Each run prints the median of the per-round ratios frame /
# floor (the fastest of one core's reads of the runs in that round: one, two,
# four or eight streams at once), the scan alone on every path (AVX2 in both of
# its walks), and what the base query, the region walk and the set-up cost
# against a pass; a summary of the frames ends it. Take figures on a quiet machine.
#   sh scripts/scan_speed.sh [build dir] [rounds] [chunks]
#   (defaults: build/windows, 41 rounds, 512 chunks of alternating protection)
set -e
cd "$(dirname "$0")/.."
build=${1:-build/windows}
rounds=${2:-41}
chunks=${3:-512}
# Absolute: the add-on's path is read by the program under Wine.
case $build in /*) dir=$build ;; *) dir=$(pwd)/$build ;; esac
summary=""
for addon in Lumenwick.addon sim/Lumenwick-capped-avx2.addon sim/Lumenwick-capped-ssse3.addon \
             sim/Lumenwick-capped-sse2.addon; do
  out="$build/scan-speed-$(basename "$addon" .addon).txt"
  rc=0
  sh scripts/run_measurement.sh "$build" lumenwick_scan_speed sim/lumenwick_scan_speed.exe --rounds "$rounds" \
    --chunks "$chunks" --addon "$dir/$addon" >"$out" 2>&1 || rc=$?
  cat "$out"
  [ "$rc" = 0 ] || exit "$rc"
  echo
  summary="$summary$(basename "$addon"): $(sed -n 's/^  frame \/ floor, //p' "$out")
"
done
echo "frames through each add-on, frame / floor:"
printf '%s' "$summary" | sed 's/^/  /'
