#!/bin/sh
# Runs a command under a virtual X display of its own and ends the display with it. Xvfb picks a
# free display number itself (-displayfd), so commands started side by side never race for one as
# they do with `xvfb-run -a` (two servers on one number: one client is refused and falls back).
# Usage: virtual-display.sh [-s "Xvfb arguments"] command [arguments...]
set -eu
server_args=""
if [ "${1:-}" = "-s" ] && [ $# -ge 2 ]; then
    server_args=$2
    shift 2
fi
if [ $# -eq 0 ]; then
    echo "usage: $0 [-s \"Xvfb arguments\"] command [arguments...]" >&2
    exit 2
fi
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb is not installed" >&2; exit 127; }

work=$(mktemp -d)
server=""
finish() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

mkfifo "$work/display"
# shellcheck disable=SC2086  # the server arguments are a word list
Xvfb -displayfd 3 -nolisten tcp $server_args 3>"$work/display" 2>"$work/server.log" &
server=$!
# Xvfb writes the number once it accepts connections; EOF means it failed to start.
if ! read -r number <"$work/display"; then
    cat "$work/server.log" >&2
    echo "Xvfb failed to start" >&2
    exit 1
fi
status=0
env -u XAUTHORITY DISPLAY=":$number" "$@" || status=$?
exit "$status"
