#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
needed=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for pkg in g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev gemmi-dev tao-pegtl-dev zlib1g-dev; do
  have "$pkg" || needed+=("$pkg")
done
if [ "${#needed[@]}" -gt 0 ]; then
  echo "Installing: ${needed[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${needed[@]}"
fi
