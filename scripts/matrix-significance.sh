#!/usr/bin/env bash
# Measures how well the clusters of kavolta-matrix match protein families, clustered on d1 (--cluster-on d1, at
# its default threshold 0.6 and at the precise search's 0.45) and on E-values (--cluster-on evalue at its default
# E = 0.1), in the default and the precise mode: the labelled collection's site library and the bundled families
# (examples/matrix_sites.txt). Figures in docs/matrix.md and docs/significance.md.
#
#   scripts/matrix-significance.sh COLLECTION [OUT] [MODES]
#
# COLLECTION: a folder holding sites.tsv and structures/ (as scripts/significance-calibration.sh takes); OUT:
# where the library, the matrices and the clusters go (default build/matrix-significance); MODES: "default
# precise" by default. Each matrix is searched once, as one share (--shard 0/1) whose JSON file is kept, so that
# every clustering is a --merge of it: matrices already in OUT are not searched again. THREADS (default 4) pairs
# are searched at once. Needs build/kavolta-matrix and build/kavolta-db (or those in $BIN).
set -euo pipefail
cd "$(dirname "$0")/.."
collection=${1:?give the labelled collection folder (sites.tsv, structures/)}
out=${2:-build/matrix-significance}
modes=${3:-default precise}
threads=${THREADS:-4}
bin=${BIN:-build}
mkdir -p "$out"
# The library of scripts/significance-calibration.sh: the bundled real entries and the collection's.
[ -f "$out/lib.db" ] || nice -n 10 "$bin/kavolta-db" build "$out/lib.db" tests/data/structures tests/data/mmcif \
  "$(dirname "$collection")/structures" "$(dirname "$collection")/mmcif" "$collection/structures" \
  --threads "$threads" --quiet
"$bin/kavolta-db" list "$out/lib.db" > "$out/sites.txt"
for mode in $modes; do
  flags=()
  [ "$mode" = precise ] && flags=(--precise)
  for set in collection bundled; do
    json="$out/${set}_$mode.jsonl"
    [ -s "$json" ] && continue
    if [ "$set" = collection ]; then input=(--library "$out/lib.db"); else input=(-i examples/matrix_sites.txt); fi
    nice -n 10 "$bin/kavolta-matrix" "${input[@]}" "${flags[@]}" --significance --keep-going --shard 0/1 \
      --threads "$threads" --json "$json.part" > /dev/null 2> "$out/${set}_$mode.log" || [ $? -eq 3 ]
    mv "$json.part" "$json"
  done
done
# Every clustering of every matrix, from its kept JSON file.
for json in "$out"/*_*.jsonl; do
  base=${json%.jsonl}
  "$bin/kavolta-matrix" --merge --clusters "$base.d1_0.6.tsv" "$json" > /dev/null
  "$bin/kavolta-matrix" --merge --clusters "$base.d1_0.45.tsv" --cluster-threshold 0.45 "$json" > /dev/null
  "$bin/kavolta-matrix" --merge --clusters "$base.evalue_0.1.tsv" --cluster-on evalue "$json" > /dev/null
  "$bin/kavolta-matrix" --merge --clusters "$base.evalue_1.tsv" --cluster-on evalue --cluster-threshold 1 \
    "$json" > /dev/null
done
python3 scripts/matrix_significance.py "$collection/sites.tsv" tests/data/README.md "$out"
