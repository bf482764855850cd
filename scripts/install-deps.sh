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

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"

# Another apt or dpkg (an unattended upgrade, a second build) may hold the package lock: wait for
# it and say so, rather than fail at once.
package_lock_holder() {
  $sudo python3 - /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock <<'PY' 2>/dev/null
import fcntl, os, sys
for path in sys.argv[1:]:
    try:
        fd = os.open(path, os.O_RDWR)
    except OSError:
        continue
    try:
        fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        print(path)
        sys.exit(0)
    finally:
        os.close(fd)
sys.exit(1)
PY
}
wait_for_package_lock() {
  command -v python3 >/dev/null 2>&1 || return 0
  local held said=""
  while held=$(package_lock_holder); do
    [[ -n "$said" ]] || echo "Waiting for the package lock ($held), held by another apt or dpkg…"
    said=1
    sleep 3
  done
  [[ -z "$said" ]] || echo "The package lock is free."
}

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
# npm comes with some node builds; Debian ships it as a package of its own.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  wait_for_package_lock
  # apt waits too, for a holder that starts between the check and the call.
  apt_wait=(-o DPkg::Lock::Timeout=1800)
  $sudo apt-get "${apt_wait[@]}" update -qq
  $sudo apt-get "${apt_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages of the tests (the MCP SDK client), pinned by their lock files.
for package in "$here"/../editor/tests/mcp-client/package.json; do
  folder=$(dirname "$package")
  if [[ ! -d "$folder/node_modules" || "$folder/package-lock.json" -nt "$folder/node_modules" ]]; then
    (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
