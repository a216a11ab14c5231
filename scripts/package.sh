#!/usr/bin/env bash
# Builds the programs and their content and makes the Debian package
# build/cinderpike_<version>_<arch>.deb with CPack: the game, the track editor
# and the track inspector in /usr/bin, the data in /usr/share/cinderpike,
# desktop entries, icons, AppStream data, manual pages and the licence. Its
# dependencies are the runtime libraries the programs load, nothing to build
# with. Install it with: sudo apt install ./build/cinderpike_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
scripts/install-deps.sh
scripts/build.sh
echo "Packaging ..."
(cd "$build_dir" && cpack --config CPackConfig.cmake -B "$PWD" >/dev/null)
ls "$build_dir"/cinderpike_*.deb
