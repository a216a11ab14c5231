#!/usr/bin/env bash
# Installs what is missing, builds, and starts the game on the bundled track.
# Extra arguments go to the game (for example: light '$FF202040').
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [ -x build/bin/cinderpike ]; then
  cd build/bin
  exec ./cinderpike "$@"
fi
echo "The game program is not built yet; the engine libraries and tests are."
