#!/usr/bin/env bash
# Builds Kavolta and times a whole screen of the bundled real sites (one
# reference, ten targets, default search), with one thread and with two.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target kavolta >/dev/null
for threads in 1 2; do
  TIMEFORMAT="threads $threads: %R s wall, %U s user for the screen of 10 targets"
  time build/kavolta --infile examples/screen_all.txt --threads "$threads" >/dev/null
done
