#!/usr/bin/env bash
# Frame time of the driving session on test2 for two commits, side by side in
# one run: builds BASE (a commit, e.g. the one before a change) in a worktree
# of its own, then alternates the two builds, day (white ambient) and night
# (light $FF333388), ROUNDS times each, and prints each run's median frame
# time, the medians of those per build, and their ratio. The current checkout's
# build/ is the other side (run scripts/build.sh first). Run it while nothing
# else builds or runs, so the figures compare:
#   bench/compare_frames.sh 7890d79
# FRAMES (default 600) sets the frames per run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
base=${1:?usage: bench/compare_frames.sh BASE [ROUNDS]}
rounds=${2:-5}
frames=${FRAMES:-600}
work=$(mktemp -d)
cleanup() {
  git -C "$root" worktree remove --force "$work/base" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

git -C "$root" worktree add --detach "$work/base" "$base" >/dev/null
echo "building $(git -C "$work/base" log --oneline -1)"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$work/base" -B "$work/base/build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build "$work/base/build" --target cinderpike content >/dev/null
[ -x "$work/base/build/bin/cinderpike" ] || { echo "the base did not build"; exit 1; }

run() { # run BIN_DIR [words...]: the median frame time of one run
  (cd "$1" && ./cinderpike "${@:2}" --headless --fixed-step 16 --input "$root/bench/drive_keys.txt" --frames "$frames" --stats) |
    sed -n 's/.*frame time ms: min [0-9.]*, median \([0-9.]*\).*/\1/p'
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
      [ "$side" = base ] && bin=$work/base/build/bin
      t=$(run "$bin" "${words[@]}")
      runs[$side-$light]+="$t "
      line+=" $side $light $t"
    done
  done
  echo "$line"
done
for light in day night; do
  b=$(tr ' ' '\n' <<<"${runs[base-$light]}" | grep . | median)
  h=$(tr ' ' '\n' <<<"${runs[head-$light]}" | grep . | median)
  awk -v l="$light" -v b="$b" -v h="$h" 'BEGIN { printf "%s: base median %.2f ms, head median %.2f ms, head / base %.2f\n", l, b, h, h / b }'
done
