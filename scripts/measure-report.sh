#!/usr/bin/env bash
# Measures the HTML report of a 1,000-target screen (the bundled sites of
# examples/screen_all.txt repeated, small grid): its size, the time the run
# takes, and the time the page needs in headless Chromium until its table is
# interactive, then to sort and to show a first target in 3D.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target kavolta >/dev/null
out=build/measure-report
mkdir -p "$out"
{
  grep -v '^#' examples/screen_all.txt | head -1
  for _ in $(seq 100); do grep -v '^#' examples/screen_all.txt | tail -n +2; done
} >"$out/screen_1000.txt"
TIMEFORMAT="run of 1000 targets with --report: %R s wall"
time build/kavolta -i "$out/screen_1000.txt" -o "$out/results.txt" -p 4 -q 2 --report "$out/report.html"
ls -l "$out/report.html"
for run in 1 2 3; do node web/test/report_load_time.js "$out/report.html"; done
