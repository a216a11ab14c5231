#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-sanitize/ and runs each for a while,
# starting from its seed corpus; prints each target's runs a second. New inputs
# go to build-sanitize/corpus/<name>/; a crash (or undefined behaviour) leaves
# its input in build-sanitize/fuzz-<name>-* and stops the script, naming it.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]   (default: 30 seconds, every target)
#
# scripts/sanitize.sh, the CI stage, runs this and then the unit tests in the
# same build.
set -euo pipefail
cd "$(dirname "$0")/.."
# The unit tests share the build, so it needs their libraries too; only the
# fuzzing and sanitizer scripts install clang's toolchain.
scripts/install-deps.sh all
scripts/install-deps.sh fuzz
seconds=${1:-30}
shift || true
build_dir=build-sanitize

if [ ! -f "$build_dir/build.ninja" ]; then
  echo "Configuring $build_dir/ (clang, AddressSanitizer, UndefinedBehaviorSanitizer) ..."
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DCINDERPIKE_SANITIZE=ON -DCINDERPIKE_FUZZ=ON -DCINDERPIKE_TESTS=ON -DCINDERPIKE_BENCH=OFF \
    -DCINDERPIKE_EDITOR=OFF >/dev/null
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*_fuzzer.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi
echo "Building ${#targets[@]} fuzz targets in $build_dir/ ..."
cmake --build "$build_dir" --target "${targets[@]}" -- -j"$(nproc)"

# Undefined behaviour ends a run like a crash; a report names the source line.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
for target in "${targets[@]}"; do
  name=${target%_fuzzer}
  mkdir -p "$build_dir/corpus/$name"
  log="$build_dir/fuzz-$name.log"
  if ! (cd "$build_dir" && "./bin/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="fuzz-$name-" "corpus/$name" "../fuzz/corpus/$name") >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "$target failed; its input is in $build_dir/fuzz-$name-* (the whole log: $log)" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  echo "$target: $runs runs in $seconds s, $rate a second"
done
