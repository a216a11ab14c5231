#!/usr/bin/env bash
# Builds the game of another commit for a side-by-side benchmark:
#   bench/build_commit.sh COMMIT DIR
# checks COMMIT out into DIR (a git worktree, created on first use and reused
# after, so a second run only builds what changed) and builds its game and
# content in DIR/build (Release, Ninja, ccache when present). The game is then
# DIR/build/bin/cinderpike. Remove it with: git worktree remove --force DIR
set -euo pipefail
commit=${1:?usage: bench/build_commit.sh COMMIT DIR}
dir=${2:?usage: bench/build_commit.sh COMMIT DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -e "$dir/.git" ]; then
  git -C "$dir" checkout -q --detach "$commit"
else
  git -C "$root" worktree add -q --detach "$dir" "$commit"
fi
echo "building $(git -C "$dir" log --oneline -1)" >&2
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S "$dir" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build "$dir/build" --target cinderpike content >/dev/null
[ -x "$dir/build/bin/cinderpike" ] || { echo "$commit did not build" >&2; exit 1; }
