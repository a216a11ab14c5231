#!/usr/bin/env bash
# Frame times of the driving session on the bundled track, measured in one run:
#   1. the whole frame on OpenGL headless at 1024x768 (with snow and smoke),
#   2. the frame floor of the same device (clear colour and depth, present),
#   3. the game's own CPU cost per frame on the recording device (simulation,
#      particles, buffer filling, draw submission; nothing rasterised),
# and the ratio of 1 to 2. Run after scripts/build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bin
frames=${FRAMES:-900}
script=$PWD/bench/drive_keys.txt

run() { (cd "$bin" && ./cinderpike --headless --fixed-step 16 --input "$script" --frames "$frames" --stats "$@"); }

echo "== driving session, OpenGL, 1024x768"
gl=$(run)
echo "$gl"
echo "== driving session, recording device (the game's own CPU cost)"
run --device recording
echo "== frame floor (clear and present)"
floor=$("$bin"/gl_device_bench --benchmark_filter=BM_FrameFloor --benchmark_format=csv 2>/dev/null | awk -F, '/BM_FrameFloor/ {print $3}')
echo "frame floor ${floor} ms"
median=$(echo "$gl" | sed -n 's/.*median \([0-9.]*\).*/\1/p')
awk -v m="$median" -v f="$floor" 'BEGIN { if (f > 0) printf "median frame / frame floor = %.1f\n", m / f }'
