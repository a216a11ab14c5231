#!/bin/sh
# Runs a program on the X display of $DISPLAY (an Xvfb that xvfb-run made)
# under the openbox window manager, with its stock bindings: Alt+left-drag
# moves a window, Alt+right-drag resizes it, Alt+F4 closes it. Waits until
# openbox manages the screen, ends it afterwards, and exits with the
# program's code.
set -u
# openbox keeps its own settings and caches in a folder of its own, not the user's.
home=$(mktemp -d)
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_STATE_HOME=$home/.local/state \
  openbox --sm-disable >/dev/null 2>&1 &
wm=$!
i=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
  i=$((i + 1))
  if [ "$i" -gt 100 ]; then echo "openbox did not start" >&2; kill "$wm" 2>/dev/null; rm -rf "$home"; exit 1; fi
  sleep 0.1
done
"$@"
code=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
rm -rf "$home"
exit "$code"
