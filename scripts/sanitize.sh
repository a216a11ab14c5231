#!/usr/bin/env bash
# The sanitizer stage of CI: builds the unit tests and the libFuzzer targets
# with clang, AddressSanitizer and UndefinedBehaviorSanitizer in
# build-sanitize/, runs each fuzz target from its seed corpus (scripts/fuzz.sh),
# then the unit tests under the sanitizers: a memory error or undefined
# behaviour fails the test it happens in. Ends with ctest's summary.
#
#   scripts/sanitize.sh [FUZZ_SECONDS]   (default: 30 seconds a target)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/fuzz.sh "${1:-30}"

build_dir=build-sanitize
echo "Building the unit tests in $build_dir/ ..."
cmake --build "$build_dir" --target unit_tests content -- -j"$(nproc)"

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Leaks are looked for by the fuzz targets, which make no window. Tests that
# open one load the graphics driver, which keeps memory from libraries it has
# unloaded again by the exit: such a report has no stack to tell it from ours.
export ASAN_OPTIONS=detect_leaks=0
cd "$build_dir"
exec ctest --output-on-failure -j"$(nproc)" -L unit
