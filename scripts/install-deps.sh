#!/usr/bin/env bash
# Installs the Debian packages a task needs, and only those that are missing.
# Quiet when nothing is missing.
#
#   scripts/install-deps.sh [play|all|fuzz]
#     play  build and run the game: compiler, CMake, the game's libraries and
#           the runtime it loads (Mesa's OpenGL, fonts)
#     all   (the default) everything the project builds and tests: play, plus
#           the editor's Qt, the test and benchmark libraries, Xvfb, the
#           packaging and desktop-file checks
#     fuzz  clang, its libFuzzer and sanitizer runtimes and llvm-symbolizer,
#           for scripts/fuzz.sh and scripts/sanitize.sh
set -euo pipefail

play=(
  # toolchain
  g++ cmake ninja-build pkg-config
  # the game and the platform layer
  libsdl2-dev libepoxy-dev libegl-dev libegl-mesa0 libgl1-mesa-dri libgbm1
  liblua5.4-dev libstb-dev libopenal-dev
  libfreetype-dev libfontconfig-dev fontconfig fonts-liberation fonts-dejavu-core
)
all=(
  "${play[@]}" git
  # editor
  qt6-base-dev libqt6opengl6-dev libgl-dev qt6-qpa-plugins
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth python3 clang-format valgrind
  # the install and the Debian package: shlibdeps, desktop entries, AppStream
  dpkg-dev desktop-file-utils appstream man-db lintian
  # editor desktop tests: real input under a window manager, window pictures
  xdotool openbox x11-utils x11-apps
  # the README's picture of the editor (scripts/editor-screenshot.sh)
  netpbm
)
fuzz=(clang libclang-rt-14-dev llvm-14)

case "${1:-all}" in
play) packages=("${play[@]}") ;;
all) packages=("${all[@]}") ;;
fuzz) packages=("${fuzz[@]}") ;;
*)
  echo "usage: scripts/install-deps.sh [play|all|fuzz]" >&2
  exit 2
  ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing ${#missing[@]} missing Debian packages with their dependencies (a few minutes):"
echo "  ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# One line per package as it is set up, so a long install shows its progress.
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}" |
  { grep --line-buffered '^Setting up' || true; } | sed -u 's/^Setting up \([^ ]*\).*/  set up \1/'
