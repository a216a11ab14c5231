#!/usr/bin/env bash
# Builds the programs and their content and makes the three Debian packages
# with CPack, all from the one build:
#   build/cinderpike_<version>_<arch>.deb            the game, in /usr/games
#   build/cinderpike-data_<version>_all.deb          its data, in /usr/share/cinderpike
#   build/cinderpike-trackedit_<version>_<arch>.deb  the track editor and trackinfo, in /usr/bin
# with desktop entries, icons, AppStream data, manual pages, the licence and a
# changelog. Their dependencies are the runtime libraries the programs load,
# nothing to build with. The packages are signed by their Maintainer, kept in
# the build folder's CMake cache (CINDERPIKE_MAINTAINER); the first time, give
# it in the environment:
#   CINDERPIKE_MAINTAINER='Full Name <you@example.org>' scripts/package.sh
# Install them with: sudo apt install ./build/cinderpike*_<version>_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}

cached_maintainer() {
  sed -n 's/^CINDERPIKE_MAINTAINER:STRING=//p' "$build_dir/CMakeCache.txt" 2>/dev/null || true
}
maintainer=${CINDERPIKE_MAINTAINER:-$(cached_maintainer)}
well_formed='^[^<>@,]+ <[^<>@ ]+@[^<>@ ]+>$'
if ! [[ $maintainer =~ $well_formed ]]; then
  {
    if [ -z "$maintainer" ]; then
      echo "package.sh: the Debian packages need a Maintainer, the packager who signs them, and none is set."
    else
      echo "package.sh: the Maintainer '$maintainer' is not of the form 'Full Name <address>'."
    fi
    echo "Give it once; it is kept in the CMake cache variable CINDERPIKE_MAINTAINER of $build_dir/:"
    echo "  CINDERPIKE_MAINTAINER='Full Name <you@example.org>' scripts/package.sh"
  } >&2
  exit 2
fi

scripts/install-deps.sh
scripts/build.sh
# Only the package's own files depend on the Maintainer: no program rebuilds.
if [ "$(cached_maintainer)" != "$maintainer" ]; then
  cmake -S . -B "$build_dir" -DCINDERPIKE_MAINTAINER="$maintainer" >/dev/null
fi
echo "Packaging ..."
rm -f "$build_dir"/cinderpike*.deb
(cd "$build_dir" && cpack --config CPackConfig.cmake -B "$PWD" >/dev/null)
ls "$build_dir"/cinderpike*.deb
