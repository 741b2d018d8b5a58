#!/usr/bin/env bash
# Builds Kavolta's executables (into build/) and screens the bundled Aurora A kinase site against the
# example sites. Installs only what building and running need; the test tools come with scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKAVOLTA_BUILD_TESTS=OFF -DKAVOLTA_BUILD_BENCH=OFF
cmake --build build -j"$(nproc)"
build/kavolta --infile examples/kinase_screen.txt "$@"
