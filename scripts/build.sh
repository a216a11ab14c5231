#!/usr/bin/env bash
# Configures (once) and builds the project in build/ (Release, Ninja).
#
#   scripts/build.sh [game] [CMAKE_OPTION...]
#
# Without "game" it builds everything: the programs, the editor, the tests and
# the benchmarks. With "game" it builds only the game and its content, and a
# new build folder is configured without the editor, tests and benchmarks, so
# none of their packages are needed; a later full build turns them back on.
# BUILD_DIR picks another build folder; options go to the first configure.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}

parts=ON
targets=()
if [ "${1:-}" = game ]; then
  shift
  parts=OFF
  targets=(--target cinderpike content)
fi

configure=false
if [ ! -f "$build_dir/build.ninja" ]; then
  configure=true
elif [ "$parts" = ON ] && grep -q '^CINDERPIKE_\(TESTS\|BENCH\|EDITOR\):BOOL=OFF' "$build_dir/CMakeCache.txt"; then
  configure=true # a game-only folder grows the rest
fi
if $configure; then
  echo "Configuring $build_dir/ ..."
  launcher=()
  # ccache, when installed, keeps rebuilds of other checkouts and clean clones short.
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
    -DCINDERPIKE_TESTS="$parts" -DCINDERPIKE_BENCH="$parts" -DCINDERPIKE_EDITOR="$parts" "$@" >/dev/null
fi
if [ "$parts" = OFF ]; then
  echo "Building the game and its content in $build_dir/ (a few minutes the first time) ..."
else
  echo "Building everything in $build_dir/ (the first time takes a while on few cores) ..."
fi
cmake --build "$build_dir" "${targets[@]}" -- -j"$(nproc)"
