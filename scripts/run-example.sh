#!/usr/bin/env bash
# Builds Kavolta and screens the bundled Aurora A kinase site against the example sites.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)" --target kavolta
# The Python module too (examples/kinase_screen.py), when the build has it.
if [ -d build/python ]; then cmake --build build -j"$(nproc)" --target kavolta_python; fi
build/kavolta --infile examples/kinase_screen.txt "$@"
