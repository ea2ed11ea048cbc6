#!/bin/sh
# Builds the preview's programs (tools/preview/) into DIR when a source is newer than them: the
# scene (native Linux, Vulkan and xcb, its shaders compiled to SPIR-V with glslangValidator)
# and the effect preparer.
#   sh scripts/build_preview_tools.sh DIR
# Several previews may start at once: each builds in a folder of its own and moves the
# result into place in one step.
set -e
cd "$(dirname "$0")/.."
out=$1
program=$out/lumenwick_preview_scene
effectTool=$out/lumenwick_preview_effect
sources="tools/preview/preview_scene.cpp tools/preview/scene.cpp tools/preview/scene.h tools/preview/scene.vert
tools/preview/scene.frag tools/preview/prepare_effect.cpp scripts/build_preview_tools.sh"
if [ -x "$program" ] && [ -x "$effectTool" ]; then
  stale=0
  for f in $sources; do [ "$f" -nt "$program" ] || [ "$f" -nt "$effectTool" ] && stale=1; done
  [ $stale = 1 ] || exit 0
fi
for tool in c++ glslangValidator; do
  command -v "$tool" >/dev/null 2>&1 || { echo "preview: $tool is missing (sh scripts/deps.sh installs it)" >&2; exit 1; }
done
mkdir -p "$out"
work=$(mktemp -d "$out/.build.XXXXXX")
trap 'rm -rf "$work"' EXIT
glslangValidator -V --quiet --vn sceneVert tools/preview/scene.vert -o "$work/scene_vert.h" >"$work/log" 2>&1 &&
  glslangValidator -V --quiet --vn sceneFrag tools/preview/scene.frag -o "$work/scene_frag.h" >>"$work/log" 2>&1 ||
  { cat "$work/log" >&2; exit 1; }
# The program exports the C++ library's system_clock::now and the C library's fopen in place of
# theirs (see preview_scene.cpp).
c++ -std=c++20 -O2 -Wall -Wextra -Wno-missing-field-initializers -I"$work" -Itools/preview \
  tools/preview/preview_scene.cpp tools/preview/scene.cpp -o "$work/lumenwick_preview_scene" \
  -Wl,--export-dynamic-symbol=_ZNSt6chrono3_V212system_clock3nowEv -Wl,--export-dynamic-symbol=fopen \
  -Wl,--export-dynamic-symbol=fopen64 -lvulkan -lxcb -ldl
c++ -std=c++20 -O2 -Wall -Wextra tools/preview/prepare_effect.cpp -o "$work/lumenwick_preview_effect"
mv -f "$work/lumenwick_preview_effect" "$effectTool"
mv -f "$work/lumenwick_preview_scene" "$program"
