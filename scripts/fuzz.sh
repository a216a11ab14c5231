#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each for a while,
# starting from its seed corpus. New inputs go to build-fuzz/corpus/<name>/;
# a crash leaves its input in build-fuzz/ and stops the script.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]   (default: 30 seconds, every target)
set -euo pipefail
cd "$(dirname "$0")/.."
# The game's libraries and clang's fuzzing toolchain; only this script needs the latter.
scripts/install-deps.sh play
scripts/install-deps.sh fuzz
seconds=${1:-30}
shift || true
build_dir=build-fuzz

if [ ! -f "$build_dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCINDERPIKE_FUZZ=ON -DCINDERPIKE_TESTS=OFF -DCINDERPIKE_BENCH=OFF -DCINDERPIKE_EDITOR=OFF >/dev/null
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*_fuzzer.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi

ninja -C "$build_dir" -j"$(nproc)" "${targets[@]}"

for target in "${targets[@]}"; do
  name=${target%_fuzzer}
  mkdir -p "$build_dir/corpus/$name"
  echo "== $target for ${seconds}s"
  (cd "$build_dir" && "./bin/$target" -max_total_time="$seconds" -rss_limit_mb=4096 -print_final_stats=1 \
    "corpus/$name" "../fuzz/corpus/$name")
done
