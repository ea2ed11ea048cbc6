#!/bin/sh
# A search frame against a plain single-core read of the same image, under Wine:
# builds the add-on and the measurement (windows preset), then runs it through the
# real Lumenwick.addon in the simulated game (128 MiB of Wine's x86-64 PE code,
# over 500 regions, three lookups pending). Prints the median of the per-round
# frame / read ratios, and what the module query, the region walk and the set-up
# cost against a pass. Take figures on a quiet machine.
#   sh scripts/scan_speed.sh [build dir] [rounds] [chunks]
#   (defaults: build/windows, 41 rounds, 512 chunks of alternating protection)
set -e
cd "$(dirname "$0")/.."
build=${1:-build/windows}
rounds=${2:-41}
chunks=${3:-512}
exec sh scripts/run_measurement.sh "$build" lumenwick_scan_speed sim/lumenwick_scan_speed.exe --rounds "$rounds" --chunks "$chunks"
