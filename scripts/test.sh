#!/bin/sh
# Builds both presets and runs every test: the portable tests natively (ASan +
# UBSan, then with the scanner capped at AVX2, at SSSE3 and at SSE2, then as other
# CPUs under qemu-user) and, in the Windows build, the same tests plus the loader,
# rig and identity tests under Wine; then a short fuzzing run.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
# Which of the scanner's instruction sets this machine has, for the log.
echo "CPU: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1); has:" \
  $(sed -n 's/^flags[[:space:]]*: //p' /proc/cpuinfo | head -n 1 | tr ' ' '\n' | grep -xE 'sse2|ssse3|avx2|avx512f|avx512bw|avx512vbmi')
cmake --preset native
cmake --build --preset native
ctest --preset native
# The same with the scanner's automatic choice capped, as on CPUs without AVX-512,
# without AVX2 and without SSSE3 (the effect checks pick no path).
LUMENWICK_SCAN_CAP=avx2 ctest --preset native -E '^fx[.]'
LUMENWICK_SCAN_CAP=ssse3 ctest --preset native -E '^fx[.]'
LUMENWICK_SCAN_CAP=sse2 ctest --preset native -E '^fx[.]'
# And as a Haswell, a Nehalem and a K10 Opteron, under qemu-user.
sh scripts/cpu_models.sh
cmake --preset windows
cmake --build --preset windows
# Under Wine on a loaded machine a test has failed once in a great many runs
# (probe.process, a guard test) and passed on its own; a failing test runs once more,
# and its failed run stays in the log.
ctest --preset windows --repeat until-pass:2
# A short run of each fuzz target (longer runs: sh scripts/fuzz.sh SECONDS).
sh scripts/fuzz.sh 20
