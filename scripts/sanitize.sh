#!/usr/bin/env bash
# The sanitizer stage of CI: builds the unit tests and the libFuzzer targets
# with clang, AddressSanitizer and UndefinedBehaviorSanitizer in
# build-sanitize/, runs each fuzz target from its seed corpus (scripts/fuzz.sh),
# then the unit tests under the sanitizers: a memory error, a leak of our own
# code or undefined behaviour fails the test it happens in. Ends with ctest's
# summary.
#
#   scripts/sanitize.sh [FUZZ_SECONDS]   (default: 30 seconds a target)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/fuzz.sh "${1:-30}"

build_dir=build-sanitize
echo "Building the unit tests in $build_dir/ ..."
cmake --build "$build_dir" --target unit_tests content -- -j"$(nproc)"

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Memory the platform's libraries keep for the life of the process is not
# ours to free (tests/sanitizers/lsan.supp).
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0
cd "$build_dir"
exec ctest --output-on-failure -j"$(nproc)" -L unit
