#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite. Render tests
# run on Mesa's software OpenGL with SDL's offscreen driver; editor tests run
# under Xvfb. Ends with ctest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
cd build
exec ctest --output-on-failure -j"$(nproc)" "$@"
