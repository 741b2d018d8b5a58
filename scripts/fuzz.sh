#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang into build-fuzz and runs each for
# a number of seconds.
#
#   scripts/fuzz.sh [seconds] [harness...]
#
# seconds defaults to 600; the harnesses are run, pdb, mol2,
# aligned_writers, mmcif, gzip, site, prepared_site and matrix_records (all by default), one after the other. Each keeps its
# growing corpus in build-fuzz/corpus/<harness> (seeded from fuzz/seeds) and
# writes crash, leak and timeout inputs to build-fuzz/artifacts/<harness>/.
# The script fails when a harness reports a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"  # absolute paths below: the harnesses change their working directory
seconds="${1:-600}"
shift || true
harnesses=("$@")
[ "${#harnesses[@]}" -gt 0 ] || harnesses=(run pdb mol2 aligned_writers mmcif gzip site prepared_site matrix_records)

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
  -DKAVOLTA_FUZZ=ON -DKAVOLTA_BUILD_TESTS=OFF -DKAVOLTA_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target $(printf 'fuzz_%s ' "${harnesses[@]}")

status=0
for h in "${harnesses[@]}"; do
  corpus="$root/build-fuzz/corpus/$h"
  artifacts="$root/build-fuzz/artifacts/$h"
  mkdir -p "$corpus" "$artifacts"
  dict=()
  case "$h" in
    pdb) dict=(-dict="$root/fuzz/pdb.dict") ;;
    mol2) dict=(-dict="$root/fuzz/mol2.dict") ;;
    run) dict=(-dict="$root/fuzz/run.dict") ;;
    mmcif | site) dict=(-dict="$root/fuzz/mmcif.dict") ;;
    matrix_records) dict=(-dict="$root/fuzz/matrix_records.dict") ;;
  esac
  echo "== fuzz_$h for ${seconds}s"
  if ! UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$root/build-fuzz/fuzz/fuzz_$h" "$corpus" "$root/fuzz/seeds/$h" "${dict[@]}" \
      -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=16384 \
      -print_final_stats=1 -artifact_prefix="$artifacts/"; then
    echo "== fuzz_$h: finding, see build-fuzz/artifacts/$h/"
    status=1
  fi
done
exit "$status"
