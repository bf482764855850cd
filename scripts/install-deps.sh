#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Each file in
# scripts/deps/ lists the packages of one part of the tree, one per line;
# with --bench, also those in scripts/deps/bench/ (reference libraries that
# only the benchmarks link). Quiet and quick when everything is present;
# refreshes the package lists only when something is missing.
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
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
