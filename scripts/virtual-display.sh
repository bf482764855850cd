#!/bin/sh
# Runs a command under a virtual X display of its own and ends the display with it. Xvfb reports
# when it is ready (-displayfd) and a number taken meanwhile makes it fail, so commands started side
# by side never share one as they do with `xvfb-run -a` (one client is refused and falls back).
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

# A number with a lock file or a listening socket is taken. Xvfb's own search looks at lock files only,
# and a server whose lock file lives in another /tmp still listens on its abstract socket: clients
# of a display on its number would reach that other server.
in_use() {
    [ -e "/tmp/.X$1-lock" ] || [ -e "/tmp/.X11-unix/X$1" ] || grep -q "/tmp/.X11-unix/X$1\$" /proc/net/unix 2>/dev/null
}

mkfifo "$work/display"
candidate=20
attempts=0
while :; do
    while in_use "$candidate"; do candidate=$((candidate + 1)); done
    # shellcheck disable=SC2086  # the server arguments are a word list
    Xvfb ":$candidate" -displayfd 3 -nolisten tcp $server_args 3>"$work/display" 2>"$work/server.log" &
    server=$!
    # Xvfb writes the number once it accepts connections; EOF means it failed to start (a server
    # started beside this one took the number meanwhile: the next one).
    if read -r number <"$work/display"; then break; fi
    wait "$server" 2>/dev/null || true
    server=""
    attempts=$((attempts + 1))
    if [ "$attempts" -ge 20 ]; then
        cat "$work/server.log" >&2
        echo "Xvfb failed to start" >&2
        exit 1
    fi
    candidate=$((candidate + 1))
done
status=0
env -u XAUTHORITY DISPLAY=":$number" "$@" || status=$?
exit "$status"
