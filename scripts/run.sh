#!/usr/bin/env bash
# The main job of `make run`: for now, zerel_cli on a sample project in the build folder.
set -euo pipefail
build=${1:-build}
sample="$build/sample-project"
mkdir -p "$sample"
"$build/cli/zerel_cli" help
