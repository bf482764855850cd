#!/usr/bin/env bash
# The main job of `make run`: zerel_cli on a sample project in the build folder.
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
