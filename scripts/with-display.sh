#!/usr/bin/env bash
# Runs a command with an X display: the caller's, or a private Xvfb with a
# small window manager in it (without one JUCE finds no window-manager atoms
# and close requests go unanswered).
set -euo pipefail

if [ -n "${DISPLAY:-}" ] && xdpyinfo > /dev/null 2>&1; then
    exec "$@"
fi

xvfb=""
wm=""
fifo_dir="$(mktemp -d)"
stop_display()
{
    # Waits until both have ended: a server that is still closing still holds
    # its display number, and the next private display would meet it there.
    kill $wm $xvfb 2> /dev/null || true
    wait $wm $xvfb 2> /dev/null || true
    rm -rf "$fifo_dir"
}
trap stop_display EXIT

# -displayfd: the server takes a free display number itself and writes it to
# the descriptor once it accepts connections, so no number is guessed and no
# client has to probe it. -noreset: without it the server starts over each
# time its last client leaves, and a window manager that connects at that
# moment dies.
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x800x24 3> "$fifo_dir/display" > /dev/null 2>&1 &
xvfb=$!

# The number arrives once the server is ready; a server that cannot start
# closes the pipe at once. 60 s covers a heavily loaded machine.
number=""
read -r -t 60 number < "$fifo_dir/display" || true
[ -n "$number" ] || { echo "with-display: Xvfb never reported a display number within 60 s" >&2; exit 1; }

export DISPLAY=":$number"
openbox > /dev/null 2>&1 &
wm=$!
# wmctrl answers once the window manager has announced itself on the root
# window; up to 60 s on a loaded machine.
for _ in $(seq 1 600); do
    kill -0 "$wm" 2> /dev/null || break
    wmctrl -m > /dev/null 2>&1 && break
    sleep 0.1
done
wmctrl -m > /dev/null 2>&1 || { echo "with-display: openbox never took over $DISPLAY" >&2; exit 1; }

"$@"
