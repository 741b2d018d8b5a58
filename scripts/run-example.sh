#!/usr/bin/env bash
# Builds Kavolta and screens the bundled Aurora A kinase site against the example sites.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)" --target kavolta
build/kavolta --infile examples/kinase_screen.txt "$@"
