#!/usr/bin/env bash
# Builds the editor and takes the README's picture of it, docs/editor.png: a
# track made from nothing on an Xvfb screen under openbox, as a user makes it:
# New Track (Ctrl+N) with its defaults, terrain mode, hills raised with
# Ctrl-drags, a road bed flattened through them, the contour lines on and the
# brush's circle under the mouse. The copy lies in a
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
"$BIN/trackedit" >/dev/null 2>&1 &
editor=$!
viewport=$(xdotool search --sync --onlyvisible --name '^Form2$' | head -n 1)
terrain=$(xdotool search --sync --onlyvisible --name '^Terrain$' | head -n 1)
sleep 3
xdotool windowactivate --sync "$viewport" key --clearmodifiers ctrl+n
sleep 1
xdotool key Return
sleep 1
xdotool windowactivate --sync "$viewport" key --clearmodifiers ctrl+4
# The "heights" box, then two hills raised with Ctrl-drags.
xdotool mousemove --window "$terrain" 90 16 click 1
stroke() { # x0 y0 x1 y1 moves
  xdotool mousemove --window "$viewport" "$1" "$2" mousedown 1
  i=0
  while [ "$i" -le "$5" ]; do
    xdotool mousemove --window "$viewport" $(($1 + ($3 - $1) * i / $5)) $(($2 + ($4 - $2) * i / $5))
    i=$((i + 1))
  done
  xdotool mouseup 1
}
xdotool keydown ctrl
for n in 1 2 3 4; do stroke 280 180 380 320 30; stroke 560 420 440 290 30; done
xdotool keyup ctrl
# A road bed flattened through them: the brush's second kind.
xdotool mousemove --window "$terrain" 60 177 click 1
sleep 0.5
xdotool key Down Return
for n in 1 2 3; do stroke 200 300 640 300 80; done
xdotool mousemove --window "$viewport" 420 430
sleep 2
xwd -root -silent | xwdtopnm 2>/dev/null | pnmcrop -black 2>/dev/null | pnmtopng >"$OUT"
kill "$editor" "$wm"
wait 2>/dev/null || true
EOF
WORK="$work" BIN="$bin" OUT="$root/docs/editor.png" \
  xvfb-run -a -s "-screen 0 1600x1000x24" sh "$work/shoot.sh"
echo "wrote docs/editor.png"
