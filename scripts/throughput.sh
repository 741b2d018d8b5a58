#!/usr/bin/env bash
# Screen throughput: targets per second, and per core, of the screen of every bundled site
# (examples/screen_all.txt, 10 targets, default search) repeated REPEAT times (default 3), with 1 and 2
# threads and, when kavolta-mpi is built, 2 and 3 MPI ranks (rank 0 writes, the others score).
# Run from anywhere on a quiet machine: build/ is made if needed.
set -euo pipefail
cd "$(dirname "$0")/.."
repeat=${1:-3}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target kavolta kavolta-merge >/dev/null
[ -x build/kavolta-mpi ] || cmake --build build -j"$(nproc)" --target kavolta-mpi >/dev/null 2>&1 || true
list=$(mktemp)
trap 'rm -f "$list"' EXIT
grep -v '^#' examples/screen_all.txt | head -1 >"$list"
for ((i = 0; i < repeat; i++)); do grep -v '^#' examples/screen_all.txt | tail -n +2 >>"$list"; done
targets=$(($(wc -l <"$list") - 1))
measure() { # label cores command...
  local label=$1 cores=$2
  shift 2
  local start end
  start=$(date +%s.%N)
  "$@" --infile "$list" >/dev/null
  end=$(date +%s.%N)
  awk -v l="$label" -v n="$targets" -v c="$cores" -v s="$start" -v e="$end" \
    'BEGIN { w = e - s; printf "%-22s %3d targets in %6.2f s: %6.2f targets/s, %6.2f targets/s per core\n", l, n, w, n / w, n / w / c }'
}
measure "kavolta, 1 thread" 1 build/kavolta --threads 1
measure "kavolta, 2 threads" 2 build/kavolta --threads 2
if [ -x build/kavolta-mpi ]; then
  mpirun=(mpirun --oversubscribe)
  [ "$(id -u)" -eq 0 ] && mpirun+=(--allow-run-as-root)
  measure "kavolta-mpi, 2 ranks" 1 "${mpirun[@]}" -np 2 build/kavolta-mpi
  measure "kavolta-mpi, 3 ranks" 2 "${mpirun[@]}" -np 3 build/kavolta-mpi
fi
