#!/usr/bin/env bash
# Runs a command with an X display: the caller's, or a private Xvfb with a
# small window manager in it (without one JUCE finds no window-manager atoms
# and close requests go unanswered).
set -euo pipefail

if [ -n "${DISPLAY:-}" ] && xdpyinfo > /dev/null 2>&1; then
    exec "$@"
fi

for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
trap 'kill $wm $xvfb 2> /dev/null || true' EXIT

export DISPLAY="$display"
for _ in $(seq 1 100); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done
openbox > /dev/null 2>&1 &
wm=$!
sleep 0.5

"$@"
