#!/usr/bin/env bash
# The main job of `make run`: zerel_cli on a sample project in the build folder, then the editor on it.
# The sample's gameplay is Rust when a cargo the Rust SDK accepts is on PATH, else C# when dotnet is.
# The first run creates it and imports a model from assimp-testmodels into its start scene, sized and
# placed beside the scene (at its own scale it is hundreds of metres across); every run
# validates the project, rebuilds its levels of detail and builds its gameplay, so that Play works at once.
set -euo pipefail
scripts=$(dirname "$0")
build=${1:-build}
cli="$build/cli/zerel_cli"
editor="$build/editor/zerel_editor"
model=/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb
# The oldest Rust the SDK crates build with (edition 2024).
rust_needed=$(sed -n 's/^rust-version = "\(.*\)"$/\1/p' "$scripts/../crates/zerel-game/Cargo.toml")

cargo_version() {
  cargo --version 2>/dev/null | awk '{ print $2 }'
}

has_toolchain() {
  if [[ $1 == rust ]]; then
    local version
    version=$(cargo_version)
    [[ -n $version && $(printf '%s\n' "$rust_needed" "$version" | sort -V | head -n 1) == "$rust_needed" ]]
  else
    command -v dotnet >/dev/null
  fi
}

# The gameplay backend a sample's manifest names; C# when it names none.
backend_of() {
  python3 -c 'import json, sys; print(json.load(open(sys.argv[1])).get("script_backend", "csharp"))' \
    "$1/zerel-project.json"
}

label() {
  if [[ $1 == rust ]]; then echo Rust; else echo 'C#'; fi
}

# The tool a backend needs, as the messages name it; with its version once it is on PATH.
tool_needed() {
  if [[ $1 == rust ]]; then echo "cargo $rust_needed or newer"; else echo dotnet; fi
}

tool_of() {
  if [[ $1 == rust ]]; then
    echo "cargo $(cargo_version)"
  else
    echo "dotnet $(dotnet --version 2>/dev/null)"
  fi
}

wanted=
if has_toolchain rust; then
  wanted=rust
elif has_toolchain csharp; then
  wanted=csharp
fi

sample="$build/sample-project"
if [[ -f "$sample/zerel-project.json" ]]; then
  kept=$(backend_of "$sample")
  if ! has_toolchain "$kept" && [[ -n $wanted && $wanted != "$kept" ]]; then
    beside="$build/sample-project-$wanted"
    echo "$sample has $(label "$kept") gameplay and $(tool_needed "$kept") is not on PATH;" \
      "$(tool_of "$wanted") is: using the $(label "$wanted") sample $beside beside it"
    sample=$beside
  fi
fi
if [[ ! -f "$sample/zerel-project.json" ]]; then
  rm -rf "$sample"
  if [[ $wanted == rust ]]; then
    "$cli" init "$sample" --rust
  else
    "$cli" init "$sample"
  fi
  "$cli" import "$sample" "$model"
  start_scene=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["start_scene"])' \
    "$sample/zerel-project.json")
  python3 "$scripts/place-imported-model.py" "$sample/$start_scene" Assets/2CylinderEngine- 4
fi
"$cli" validate "$sample"
# Each model's summary line is shown; the lines of its parts are kept in a file.
lods_report="$build/sample-lods.txt"
"$cli" lods "$sample" >"$lods_report"
grep -v '^  ' "$lods_report" || true
echo "Levels of detail of every part: $lods_report"

backend=$(backend_of "$sample")
built=
build_failed=
if has_toolchain "$backend"; then
  echo "Building the sample's $(label "$backend") gameplay with $(tool_of "$backend")…"
  build_command="build-scripts"
  if [[ $backend == rust ]]; then build_command="build-rust"; fi
  # A failed build still leaves the picture of the scene to show; the job fails at its end.
  if "$cli" "$build_command" "$sample"; then
    built=yes
  else
    build_failed=yes
    echo "The sample's $(label "$backend") gameplay did not build (above): it is not played."
  fi
else
  echo "Note: Play needs cargo ($rust_needed or newer) or dotnet on PATH, and neither is: the sample's" \
    "$(label "$backend") gameplay cannot be built."
fi

# With a display the editor opens on the sample project; without one the headless editor renders
# it framed on everything, keeps its viewport as a PNG file and the same view path traced as another,
# plays the sample for a few seconds when its gameplay was built and keeps a frame of that too; each
# picture is printed with what it shows.
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$editor" --project "$sample"
fi
play=()
rm -f "$build/sample-playing.png"  # a frame of an earlier run would pass for this one's
if [[ -n $built ]]; then
  echo "Playing the sample headless for a few seconds" \
    "($(label "$backend") gameplay, $(tool_of "$backend"))…"
  play=(--play "$build/sample-playing.png")
fi
# ZEREL_SAMPLE_VIEWPORT sets the pictures' size (its test asks for a smaller one: a CPU renderer is slow).
python3 "$scripts/capture-viewport.py" "$editor" "$sample" "$build/sample-viewport.png" \
  --viewport "${ZEREL_SAMPLE_VIEWPORT:-1280x720}" --window "$build/sample-editor.png" \
  --path-traced "$build/sample-path-traced.png" "${play[@]}"
[[ -z $build_failed ]]
