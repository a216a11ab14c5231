#!/usr/bin/env bash
# Installs what is missing to build and run the game, builds only the game and
# its content, and starts it on the bundled track. Extra arguments go to the
# game (for example: light '$FF202040'); paths in them mean the current folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" play
"$root/scripts/build.sh" game
exec "$root/${BUILD_DIR:-build}/bin/cinderpike" "$@"
