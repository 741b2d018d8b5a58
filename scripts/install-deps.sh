#!/usr/bin/env bash
# Installs what Kavolta needs, when missing, with apt-get (through sudo when not
# root), then the npm packages of web/ exactly as web/package-lock.json pins them.
#
#   scripts/install-deps.sh          # building and running: compiler, CMake and the libraries (gemmi,
#                                    # zlib, SQLite, OpenSSL's libcrypto, nlohmann-json), node and npm
#                                    # for the report's viewer library (3Dmol.js), and the Python module's
#                                    # (Python's headers, pybind11, NumPy)
#   scripts/install-deps.sh --tests  # the same, and the tools of the test suite: GoogleTest,
#                                    # Google Benchmark, OpenMPI, Chromium, PyMOL, pytest, pandas, SciPy (the
#                                    # clustering test compares with scipy.cluster.hierarchy)
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(g++ cmake make nlohmann-json3-dev gemmi-dev tao-pegtl-dev zlib1g-dev libsqlite3-dev libssl-dev
  python3 python3-dev pybind11-dev python3-numpy)
if [ "${1:-}" = "--tests" ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev libopenmpi-dev openmpi-bin chromium pymol python3-pytest
    python3-pandas python3-scipy bsdutils)
elif [ $# -gt 0 ]; then
  echo "usage: scripts/install-deps.sh [--tests]" >&2
  exit 2
fi
needed=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for pkg in "${packages[@]}"; do
  have "$pkg" || needed+=("$pkg")
done
# node and npm: Debian's packages, unless a node with its npm is there already.
command -v node >/dev/null || needed+=(nodejs)
command -v npm >/dev/null || needed+=(npm)
if [ "${#needed[@]}" -gt 0 ]; then
  echo "Installing: ${needed[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends \
    "${needed[@]}"
fi
# npm ci only when the lock file changed since the last install.
if ! [ web/node_modules/.kavolta-installed -nt web/package-lock.json ]; then
  (cd web && npm ci --no-audit --no-fund)
  touch web/node_modules/.kavolta-installed
fi
