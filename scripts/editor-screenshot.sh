#!/usr/bin/env bash
# Builds the editor and takes the README's picture of it, docs/editor.png: the
# editor opened on a copy of test2 on an Xvfb screen under openbox, in lights
# mode with the first light current, as a user sees it. The copy lies in a
# temporary folder and the editor runs there, so no build path shows. Run it
# again to regenerate the picture. BUILD_DIR picks the build folder (build/ by
# default). Needs xvfb, openbox, xdotool, x11-apps and netpbm
# (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/build.sh
bin="$root/${BUILD_DIR:-build}/bin"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$bin/data/tracks/test2" "$work/test2"
mkdir -p "$work/home" docs

# Everything below runs on its own X screen, with HOME and the XDG folders in
# the temporary folder: nothing of the user's desktop or settings is touched.
cat >"$work/shoot.sh" <<'EOF'
set -eu
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_STATE_HOME="$WORK/home/.local/state" \
  XDG_CACHE_HOME="$WORK/home/.cache" XDG_DATA_HOME="$WORK/home/.local/share" QT_QPA_PLATFORM=xcb
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do sleep 0.1; done
cd "$WORK"
"$BIN/trackedit" test2 >/dev/null 2>&1 &
editor=$!
viewport=$(xdotool search --sync --onlyvisible --name '^Form2$' | head -n 1)
lights=$(xdotool search --sync --onlyvisible --name '^Form6$' | head -n 1)
sleep 3
xdotool windowactivate --sync "$viewport" key --clearmodifiers ctrl+3
xdotool mousemove --window "$lights" 20 6 click 1
xdotool mousemove 0 0
sleep 2
xwd -root -silent | xwdtopnm 2>/dev/null | pnmcrop -black 2>/dev/null | pnmtopng >"$OUT"
kill "$editor" "$wm"
wait 2>/dev/null || true
EOF
WORK="$work" BIN="$bin" OUT="$root/docs/editor.png" \
  xvfb-run -a -s "-screen 0 1600x1000x24" sh "$work/shoot.sh"
echo "wrote docs/editor.png"
