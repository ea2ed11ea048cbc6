#!/bin/sh
# A search frame against a plain single-core read of the same image, under Wine:
# builds the add-on, its test builds capped at AVX2 and at SSE2, and the
# measurement (windows preset), then runs it through each add-on in turn in the
# simulated game (128 MiB of Wine's x86-64 PE code, over 500 regions, three
# lookups pending). Each run prints the median of the per-round frame / read
# ratios, the scan alone on every path, and what the module query, the region
# walk and the set-up cost against a pass; a summary of the frames ends it. Take
# figures on a quiet machine.
#   sh scripts/scan_speed.sh [build dir] [rounds] [chunks]
#   (defaults: build/windows, 41 rounds, 512 chunks of alternating protection)
set -e
cd "$(dirname "$0")/.."
build=${1:-build/windows}
rounds=${2:-41}
chunks=${3:-512}
log="$build/scan-speed-build.log"
mkdir -p "$build"
if ! { cmake --preset windows -B "$build" && cmake --build "$build" -j4 --target lumenwick_scan_speed; } >"$log" 2>&1; then
  tail -n 30 "$log"
  echo "build failed: see $log" >&2
  exit 1
fi
echo "load: $(uptime | sed 's/.*load average: //')"
summary=""
for addon in "$build/Lumenwick.addon" "$build/sim/Lumenwick-capped-avx2.addon" "$build/sim/Lumenwick-capped-sse2.addon"; do
  out="$build/scan-speed-$(basename "$addon" .addon).txt"
  # Through a pipe: Wine then writes straight to it instead of drawing its own console.
  status="$build/scan-speed-status"
  rm -f "$status"
  { rc=0; "$build/wine-run" "$build/sim/lumenwick_scan_speed.exe" --rounds "$rounds" --chunks "$chunks" \
      --addon "$(realpath "$addon")" || rc=$?
    echo "$rc" >"$status"; } 2>&1 | tee "$out"
  [ "$(cat "$status")" = 0 ] || exit "$(cat "$status")"
  echo
  summary="$summary$(basename "$addon"): $(sed -n 's/^  frame \/ read, //p' "$out")
"
done
echo "frames through each add-on, frame / read:"
printf '%s' "$summary" | sed 's/^/  /'
