#!/usr/bin/env bash
# Checks that every pocket found in a set of structures loads as a site: each file is built alone into a
# library with `kavolta-db build --pockets` (so that no entry name is shared), and an entry counts as
# failing when its `list --entries` message names a pocket (a pocket not made, and why).
#
#   scripts/pockets-load.sh FILE...       (for instance COLLECTION/structures/* tests/data/structures/*.pdb
#                                          tests/data/mmcif/* tests/data/mmcif_converted/*)
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "Usage: scripts/pockets-load.sh FILE..." >&2; exit 2; }
cmake --build build -j2 --target kavolta-db >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
entries=0 pockets=0 failing=0
for file in "$@"; do
  rm -f "$scratch"/one.db*
  build/kavolta-db build "$scratch/one.db" "$file" --pockets --quiet >/dev/null
  found=$(build/kavolta-db list "$scratch/one.db" --ligand POCKET 2>/dev/null | grep -vc '^#' || true)
  message=$(build/kavolta-db list "$scratch/one.db" --entries | awk -F'\t' 'NR > 1 { print $7 }')
  entries=$((entries + 1)) pockets=$((pockets + found))
  case "$message" in
    *pocket*) echo "$file: $message"; failing=$((failing + 1)) ;;
  esac
done
echo "entries: $entries, pockets stored: $pockets, entries with a pocket not made: $failing"
