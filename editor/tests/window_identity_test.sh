#!/bin/sh
# The window's title and application id (X11 WM_CLASS) under a virtual display: the editor's are
# "ZEREL game engine" and "zerel"; an exported game's player names both after the game.
# Usage: window_identity_test.sh <zerel_editor> <zerel_cli>
set -eu
editor=$1
cli=$2
here=$(cd "$(dirname "$0")" && pwd)
display="$here/../../scripts/virtual-display.sh"
for tool in Xvfb xdotool xprop; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR"

# A game without gameplay code exports without a toolchain.
"$cli" init "$work/p" --empty >/dev/null
rm -rf "$work/p/Scripts" "$work/p/zerel-project.json"
"$cli" export "$work/p" --name "Court Yard" --no-dlss --output "$work/game" >/dev/null

# Starts the program under the current display, waits (without a limit of its own: ctest bounds it)
# for its window and prints the window's WM_CLASS and title lines.
cat >"$work/identity.sh" <<'EOF'
#!/bin/sh
"$@" >/dev/null 2>&1 &
pid=$!
window=$(xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)
xprop -id "$window" WM_CLASS _NET_WM_NAME
kill "$pid"
wait "$pid" 2>/dev/null || true
EOF
chmod +x "$work/identity.sh"

expect() {
    echo "$1" | grep -qF "$2" || { printf 'expected %s in:\n%s\n' "$2" "$1" >&2; exit 1; }
}

editor_lines=$("$display" "$work/identity.sh" "$editor" --project "$work/p")
expect "$editor_lines" 'WM_CLASS(STRING) = "zerel", "zerel"'
expect "$editor_lines" '_NET_WM_NAME(UTF8_STRING) = "ZEREL game engine"'

game_lines=$(env -u ZEREL_ENGINE_ROOT -u LD_LIBRARY_PATH "$display" "$work/identity.sh" "$work/game/Court Yard")
expect "$game_lines" 'WM_CLASS(STRING) = "Court Yard", "Court Yard"'
expect "$game_lines" '_NET_WM_NAME(UTF8_STRING) = "Court Yard"'
echo "window identity: editor and exported game as expected"
