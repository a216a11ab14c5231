#!/usr/bin/env bash
# Builds the game and takes the README's picture, docs/screenshot.png,
# headless: the scripted lap of test2 (the e2e test's input) at a fixed 16 ms
# step, seen from the low and wide F3 camera at night, with the headlights,
# lamp posts and their flares lit. Run it again to regenerate the picture.
# BUILD_DIR picks the build folder (build/ by default).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh game
mkdir -p docs
input=$(mktemp)
trap 'rm -f "$input"' EXIT
# The lap, with F3 pressed once the drive has begun.
{
  grep -v '^#' tests/fixtures/good/input/test2_lap_16ms.txt
  printf '48 down F3\n64 up F3\n'
} | sort -s -n -k1,1 >"$input"
SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "${BUILD_DIR:-build}/bin/cinderpike" --headless \
  --fixed-step 16 --input "$input" --frames "${FRAMES:-420}" --screenshot docs/screenshot.png \
  light "${LIGHT:-\$FF404878}"
echo "wrote docs/screenshot.png"
