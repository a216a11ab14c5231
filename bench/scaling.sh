#!/usr/bin/env bash
# How the game's cost grows with the content of a track: test2 repeated 1x, 4x,
# 16x and 64x (tools: bench/tile_track.py), each driven for the same frames on
# the OpenGL device (headless, 1024x768) and on the recording device (the
# engine's own CPU cost, nothing rasterised). Reports, side by side from one
# run, the median frame time, the median CPU time per frame (all threads of
# the process), the driving session's start (the track's load) and the peak
# resident memory. Run it while nothing else builds or runs, so the figures
# compare. Run after scripts/build.sh; FRAMES (default 600) sets the frames
# per run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bin=$root/build/bin
frames=${FRAMES:-600}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run: prints "median cpu start rss" (ms, ms, ms, MiB).
measure() {
  local track=$1; shift
  local out
  out=$( (cd "$bin" && /usr/bin/time -f "rss %M" ./cinderpike --track "$track" --headless --fixed-step 16 \
      --input "$root/bench/drive_keys.txt" --frames "$frames" --stats "$@") 2>&1)
  local median cpu start rss
  median=$(sed -n 's/.*frame time ms: min [0-9.]*, median \([0-9.]*\).*/\1/p' <<<"$out")
  cpu=$(sed -n 's/.*cpu time per frame ms (all threads): median \([0-9.]*\).*/\1/p' <<<"$out")
  start=$(sed -n 's/.*driving session started in \([0-9.]*\) ms.*/\1/p' <<<"$out")
  rss=$(sed -n 's/^rss \([0-9]*\)$/\1/p' <<<"$out")
  echo "$median $cpu $start $((rss / 1024))"
}

printf '%-6s %7s %7s %6s %7s | %-28s | %-28s\n' copies tiles objects lights lines \
  "OpenGL: frame cpu start rss" "recording: frame cpu start rss"
for n in 1 2 4 8; do
  track=$work/test2x$((n * n))
  python3 "$root/bench/tile_track.py" "$bin/data/tracks/test2" "$track" "$n"
  counts=$(printf '%7d %7d %6d %7d' "$(grep -ci '^tile:' "$track/terrain.txt")" "$(wc -l <"$track/objects.txt")" \
    "$(wc -l <"$track/lights.txt")" "$(wc -l <"$track/lines.txt")")
  gl=$(measure "$track")
  rec=$(measure "$track" --device recording)
  printf '%-6s %s | %-28s | %-28s\n' "$((n * n))x" "$counts" "$gl" "$rec"
done
