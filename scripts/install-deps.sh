#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Each file in
# scripts/deps/ lists the packages of one part of the tree, one per line;
# with --bench, also those in scripts/deps/bench/ (reference libraries that
# only the benchmarks link). Then the npm packages of the tests. Quiet and
# quick when everything is present; refreshes the package lists only when
# something is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

lists=("$here"/deps/*.txt)
[[ "${1:-}" == "--bench" ]] && lists+=("$here"/deps/bench/*.txt)
mapfile -t wanted < <(cat "${lists[@]}" | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
# npm comes with some node builds; Debian ships it as a package of its own.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages of the tests (the MCP SDK client), pinned by their lock files.
for package in "$here"/../editor/tests/mcp-client/package.json; do
  folder=$(dirname "$package")
  if [[ ! -d "$folder/node_modules" || "$folder/package-lock.json" -nt "$folder/node_modules" ]]; then
    (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
