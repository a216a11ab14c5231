#!/usr/bin/env bash
# OpenGL calls per frame of the driving session on test2, counted from an
# apitrace trace of the game in a 1024x768 window under Xvfb (GLX). Prints the
# medians over the last 100 frames (bench/gl_calls.py). BIN_DIR (default
# build/bin) lets a build of another commit be counted the same way:
#   bench/gl_calls.sh [BIN_DIR] [game words, e.g. light '$FF333388']
# Needs apitrace and xvfb-run. FRAMES (default 300) sets the frames traced.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bin=$(realpath "${1:-build/bin}")
shift || true
frames=${FRAMES:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$bin" && xvfb-run -a -s "-screen 0 1280x1024x24" apitrace trace --api gl -o "$work/frames.trace" \
  ./cinderpike "$@" --fixed-step 16 --input "$root/bench/drive_keys.txt" --frames "$frames") \
  >"$work/trace.log" 2>&1 || { tail -20 "$work/trace.log"; exit 1; }
apitrace dump --call-nos=yes "$work/frames.trace" >"$work/frames.dump"
python3 "$root/bench/gl_calls.py" "$work/frames.dump"
