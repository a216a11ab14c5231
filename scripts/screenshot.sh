#!/usr/bin/env bash
# Builds the game and takes the README's screenshot, docs/screenshot.png,
# headless: the scripted lap of test2 (the e2e test's input) at a fixed 16 ms
# step, stopped on the start straight as the first bend comes up, at night
# light. Run it again to regenerate the picture. BUILD_DIR picks the build
# folder (build/ by default).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/build.sh
mkdir -p docs
cd "${BUILD_DIR:-build}/bin"
SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ./cinderpike --headless --fixed-step 16 \
  --input "$root/tests/fixtures/good/input/test2_lap_16ms.txt" --frames 150 \
  --screenshot "$root/docs/screenshot.png" light '$FF6E78A8'
echo "wrote docs/screenshot.png"
