#!/bin/sh
# Builds Lumenwick.addon and runs it in the test game under Wine: the game loads the
# test host and the add-on, plays device initialisation, a few frames and a thread,
# unloads, and prints every call the add-on made to the host. A second run loads a
# copy from a folder named plugins, where the add-on stands down.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
cmake --preset windows
cmake --build --preset windows --target testgame
run="build/windows/wine-run build/windows/rig/testgame.exe"

echo
echo "== the add-on in the build folder =="
$run --frames=3
echo
echo "== the same add-on copied into a folder named plugins =="
$run --frames=3 --folder=plugins
