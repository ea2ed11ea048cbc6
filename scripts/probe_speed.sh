#!/bin/sh
# The probe from outside against its floor, under Wine: builds the probe and the
# measurement (windows preset), starts the scan-speed rig as the game (128 MiB of
# Wine's x86-64 PE code, over 500 regions, no signature in it) and times, round by
# round, a plain single-thread ReadProcessMemory copy of the image's readable runs
# and the probe by process id, both at 64 KiB, 256 KiB, 1 MiB and 4 MiB chunks, and
# the whole program once a round. Prints the median of the per-round ratios probe
# (1 MiB) / best plain copy. Take figures on a quiet machine.
#   sh scripts/probe_speed.sh [build dir] [rounds]   (defaults: build/windows, 15 rounds)
set -e
cd "$(dirname "$0")/.."
build=${1:-build/windows}
rounds=${2:-15}
exec sh scripts/run_measurement.sh "$build" lumenwick_probe_speed sim/lumenwick_probe_speed.exe --rounds "$rounds"
