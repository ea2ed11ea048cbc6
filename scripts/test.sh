#!/bin/sh
# Builds both presets and runs every test: the portable tests natively (ASan +
# UBSan) and, in the Windows build, the same tests plus the loader, rig and
# identity tests under Wine; then a short fuzzing run.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
cmake --preset native
cmake --build --preset native
ctest --preset native
cmake --preset windows
cmake --build --preset windows
ctest --preset windows
# A short run of each fuzz target (longer runs: sh scripts/fuzz.sh SECONDS).
sh scripts/fuzz.sh 20
