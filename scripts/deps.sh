#!/bin/sh
# Installs the Debian packages the build and the tests need, when any is missing. The
# effect checks: the vkBasalt layer's FX compiler run by vkcube on Mesa's lavapipe under
# Xvfb, read back with xwd (x11-apps), xwininfo (x11-utils) and ImageMagick; the
# preview's scene program built against the Vulkan and xcb headers (libvulkan-dev, libxcb1-dev),
# its shaders compiled by glslang-tools; the preview's contact sheet labels in DejaVu Sans Mono.
set -e
packages="cmake make g++ g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 libwine
googletest libgtest-dev libbenchmark-dev libzydis-dev nlohmann-json3-dev clang lld valgrind gnuplot-nox util-linux qemu-user zip unzip
vkbasalt vulkan-tools mesa-vulkan-drivers xvfb x11-apps x11-utils imagemagick fonts-dejavu-core
libvulkan-dev libxcb1-dev glslang-tools"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq $missing >/dev/null
fi
# The relocation corpus fetches its sources with npm: Debian's npm where no Node.js
# of another origin brought its own.
if ! command -v npm >/dev/null 2>&1; then
  echo "installing: npm"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq npm >/dev/null
fi
# libFuzzer's runtime comes with the clang-rt package of the installed clang's version.
clang_major=$(clang --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)
rt="libclang-rt-$clang_major-dev"
if [ -n "$clang_major" ] && ! dpkg-query -W -f='${Status}' "$rt" 2>/dev/null | grep -q "install ok installed"; then
  echo "installing: $rt"
  [ -n "$missing" ] || apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$rt" >/dev/null
fi
