#!/usr/bin/env bash
# Re-creates the measurements behind the significance model (docs/significance.md): a site library of the
# bundled real entries and a labelled collection, every labelled site searched against the whole library in
# the default and the precise mode, the results cached as JSON Lines, then the null model fitted and checked
# by scripts/significance_calibration.py.
#
#   scripts/significance-calibration.sh COLLECTION [OUT] [MODES]
#
# COLLECTION: a folder holding sites.tsv and structures/ (one row per labelled ligand site: file, pdb_id,
# ligand, chain, number, ..., family); OUT: where the library and the results go (default
# build/significance); MODES: "default precise" by default. Searches already cached in OUT are not run again.
# Needs build/kavolta and build/kavolta-db (or those in $BIN).
set -euo pipefail
cd "$(dirname "$0")/.."
collection=${1:?give the labelled collection folder (sites.tsv, structures/)}
out=${2:-build/significance}
modes=${3:-default precise}
threads=${THREADS:-2}
bin=${BIN:-build}  # where kavolta and kavolta-db are
mkdir -p "$out"
# The entries: the bundled real structures and the collection's. Entries met twice under one name (the same
# file copied into two folders) are stored once.
[ -f "$out/lib.db" ] || nice -n 10 "$bin/kavolta-db" build "$out/lib.db" tests/data/structures tests/data/mmcif \
  "$(dirname "$collection")/structures" "$(dirname "$collection")/mmcif" "$collection/structures" \
  --threads "$threads" --quiet
"$bin/kavolta-db" list "$out/lib.db" > "$out/sites.txt"
# In each mode every site of the library is a reference once, searched against every site (itself included):
# the unrelated pairs of all of them are the background, and the related ones the hits to find.
for mode in $modes; do
  mkdir -p "$out/$mode"
  flags=()
  [ "$mode" = precise ] && flags=(--precise)
  tail -n +2 "$out/sites.txt" | while IFS=$'\t' read -r id residues heavy kind entry; do
    result="$out/$mode/$(echo "$id" | tr ':' '_').jsonl"
    [ -s "$result" ] && continue
    printf '%s ligand:%s\n' "$entry" "${id#*:}" > "$out/$mode/list.txt"
    nice -n 10 "$bin/kavolta" --library "$out/lib.db" --ligand-cutoff 6.5 -i "$out/$mode/list.txt" \
      --json "$result.part" --threads "$threads" --keep-going "${flags[@]}" -o /dev/null -e "$out/$mode/log.txt" || true
    mv "$result.part" "$result"
  done
done
python3 scripts/significance_calibration.py "$collection/sites.tsv" tests/data/README.md "$out" $modes
