#!/bin/sh
# The native tests as other players' CPUs, under qemu-user: a Haswell (AVX2, no
# AVX-512), a Nehalem (SSE2 up to SSE4.2, no AVX) and an Opteron of the K10 line
# (SSE2, SSE3 and SSE4a, no SSSE3). Built without the sanitizers (qemu-user cannot
# host ASan's shadow memory) in build/qemu; the effect checks are left out (they
# test no instruction set). qemu's timings mean nothing.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build/qemu -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMENWICK_SANITIZE=OFF -DLUMENWICK_BENCHMARKS=OFF \
      -DCMAKE_CROSSCOMPILING_EMULATOR=qemu-x86_64 >/dev/null
cmake --build build/qemu -j4
for model in Haswell:avx2 Nehalem:ssse3 Opteron_G3:sse2; do
  cpu=${model%:*}
  widest=${model#*:}
  # qemu takes the model from QEMU_CPU; make sure the scanner sees that CPU.
  seen=$(QEMU_CPU=$cpu qemu-x86_64 build/qemu/tests/native/lumenwick_tests \
         --gtest_filter=Scanner.TheEnvironmentsCapIsInForce 2>/dev/null | grep -o 'automatic: [a-z0-9]*' || true)
  if [ "$seen" != "automatic: $widest" ]; then
    echo "as $cpu the scanner's widest path should be $widest, the tests say '$seen'"
    exit 1
  fi
  echo "== the native tests as $cpu ($seen)"
  (cd build/qemu && QEMU_CPU=$cpu ctest -j4 -E '^fx[.]' --output-on-failure)
done
