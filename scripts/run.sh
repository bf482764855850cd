#!/usr/bin/env bash
# The main job of `make run`: zerel_cli on a sample project in the build folder, then the editor on it.
# The first run creates it and imports a model from assimp-testmodels into its
# start scene; every run validates the project and rebuilds its levels of detail.
set -euo pipefail
build=${1:-build}
cli="$build/cli/zerel_cli"
sample="$build/sample-project"
model=/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb
if [[ ! -f "$sample/zerel-project.json" ]]; then
  rm -rf "$sample"
  "$cli" init "$sample"
  "$cli" import "$sample" "$model"
fi
"$cli" validate "$sample"
"$cli" lods "$sample"
# With a display the editor opens on the sample project; without one the headless editor renders
# it and its viewport is kept as a PNG file, whose path is printed.
editor="$build/editor/zerel_editor"
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$editor" --project "$sample"
fi
python3 "$(dirname "$0")/capture-viewport.py" "$editor" "$sample" "$build/sample-viewport.png" --size 1280x720
