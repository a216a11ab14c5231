#!/usr/bin/env bash
# Frame time of the driving session on test2 for two commits, side by side in
# one run: builds BASE (a commit, e.g. the one before a change) in a worktree
# of its own, then alternates the two builds, day (white ambient) and night
# (light $FF333388), ROUNDS times each, and prints each run's median frame
# time, the medians of those per build, and their ratio. The current checkout's
# build/ is the other side (run scripts/build.sh first). Run it while nothing
# else builds or runs, so the figures compare:
#   bench/compare_frames.sh 7890d79
# FRAMES (default 600) sets the frames per run; BASE_DIR, a folder kept for the
# base between runs (bench/build_commit.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
base=${1:?usage: bench/compare_frames.sh BASE [ROUNDS]}
rounds=${2:-5}
frames=${FRAMES:-600}
# BASE_DIR keeps the base's worktree and build for the next run; by default
# they are temporary.
if [ -n "${BASE_DIR:-}" ]; then
  base_dir=$BASE_DIR
else
  base_dir=$(mktemp -d)/base
  trap 'git -C "$root" worktree remove --force "$base_dir" >/dev/null 2>&1 || true; rm -rf "$(dirname "$base_dir")"' EXIT
fi
bench/build_commit.sh "$base" "$base_dir"

run() { # run BIN_DIR [words...]: the median frame time of one run, or "failed"
  local out
  out=$( (cd "$1" && ./cinderpike "${@:2}" --headless --fixed-step 16 --input "$root/bench/drive_keys.txt" \
    --frames "$frames" --stats) 2>&1 | sed -n 's/.*frame time ms: min [0-9.]*, median \([0-9.]*\).*/\1/p') || true
  echo "${out:-failed}"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A runs
for ((r = 1; r <= rounds; ++r)); do
  line="round $r:"
  for light in day night; do
    words=()
    [ "$light" = night ] && words=(light '$FF333388')
    for side in base head; do
      bin=$root/build/bin
      [ "$side" = base ] && bin=$base_dir/build/bin
      t=$(run "$bin" "${words[@]}")
      [ "$t" = failed ] || runs[$side-$light]+="$t "
      line+=" $side $light $t"
    done
  done
  echo "$line"
done
for light in day night; do
  b=$(tr ' ' '\n' <<<"${runs[base-$light]:-}" | { grep . || true; } | median)
  h=$(tr ' ' '\n' <<<"${runs[head-$light]:-}" | { grep . || true; } | median)
  awk -v l="$light" -v b="$b" -v h="$h" 'BEGIN { printf "%s: base median %.2f ms, head median %.2f ms, head / base %.2f\n", l, b, h, h / b }'
done
