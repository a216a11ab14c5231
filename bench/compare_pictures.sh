#!/usr/bin/env bash
# Pictures of the scripted lap of test2 for two commits: builds BASE in a
# worktree of its own (bench/build_commit.sh), takes screenshots of a few fixed
# frames of the lap, day (white ambient) and night (light $FF333388), with it
# and with the current checkout's build/, and compares each pair channel by
# channel (bench/png_diff.py, the render tests' tolerance of 2). Exits 1 when a
# pixel differs by more:
#   bench/compare_pictures.sh e711cb3^
# BASE_DIR keeps the base's worktree and build between runs; OUT (default a
# temporary folder) keeps the pictures; FRAMES the frames to take.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
base=${1:?usage: bench/compare_pictures.sh BASE}
frames=${FRAMES:-300 900 1500 2000}
lap=$root/tests/fixtures/good/input/test2_lap_16ms.txt
work=$(mktemp -d)
if [ -n "${BASE_DIR:-}" ]; then
  base_dir=$BASE_DIR
  trap 'rm -rf "$work"' EXIT
else
  base_dir=$work/base
  trap 'git -C "$root" worktree remove --force "$base_dir" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
fi
out=${OUT:-$work/pictures}
mkdir -p "$out"
bench/build_commit.sh "$base" "$base_dir"

status=0
for side in base head; do
  bin=$root/build/bin
  [ "$side" = base ] && bin=$base_dir/build/bin
  for n in $frames; do
    (cd "$bin" && ./cinderpike --headless --fixed-step 16 --input "$lap" --frames "$n" \
      --screenshot "$out/$side-day-$n.png" >/dev/null 2>&1)
    (cd "$bin" && ./cinderpike light '$FF333388' --headless --fixed-step 16 --input "$lap" --frames "$n" \
      --screenshot "$out/$side-night-$n.png" >/dev/null 2>&1)
  done
done
for n in $frames; do
  for light in day night; do
    python3 bench/png_diff.py "$out/base-$light-$n.png" "$out/head-$light-$n.png" || status=1
  done
done
exit $status
