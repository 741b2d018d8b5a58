#!/usr/bin/env bash
# Installs what the build and the tests need, when missing: Debian packages
# (compilers, libraries, Python's headers and pybind11 for the module,
# Chromium, PyMOL, pytest and pandas for the report, viewer-script and Python
# tests, node and npm), then the npm packages of web/ (the report's viewer
# library and the browser test's driver) exactly as web/package-lock.json pins them.
set -euo pipefail
cd "$(dirname "$0")/.."
needed=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
# The Python module: python3-dev, pybind11-dev, python3-numpy; its tests and example: python3-pytest,
# python3-pandas.
for pkg in g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev python3 bsdutils \
  chromium pymol libopenmpi-dev openmpi-bin gemmi-dev tao-pegtl-dev zlib1g-dev \
  python3-dev pybind11-dev python3-numpy python3-pytest python3-pandas; do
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
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -q "${needed[@]}"
fi
# npm ci only when the lock file changed since the last install.
if ! [ web/node_modules/.kavolta-installed -nt web/package-lock.json ]; then
  (cd web && npm ci --no-audit --no-fund)
  touch web/node_modules/.kavolta-installed
fi
