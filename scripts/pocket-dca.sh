#!/usr/bin/env bash
# Measures pocket detection on real holo entries: every HETATM group is removed, the pockets are
# found, and an entry counts as found at rank N when pocket N's centre lies within 4 A of a heavy
# atom of one of its ligands (DCA). Entries: the bundled tests/data/structures (their ligands of 6
# heavy atoms or more, additives aside) and, when COLLECTION is given, a labelled collection
# (COLLECTION/sites.tsv: file, pdb_id, ligand, chain, number, ...; its labelled ligands). An entry
# of the collection whose archive id is also bundled is counted once, from the collection.
#
#   scripts/pocket-dca.sh [COLLECTION]      (writes build/pocket-dca/results.tsv and summary.txt)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build -j2 --target kavolta_pocket_dca >/dev/null
out=build/pocket-dca
mkdir -p "$out"
list="$out/entries.txt"
: >"$list"
collection_ids=""
if [ $# -ge 1 ]; then
  collection=$(cd "$1" && pwd)
  # One line per file: its labelled ligands as words NAME:CHAIN:NUMBER.
  awk -F'\t' -v dir="$collection" 'NR > 1 {
      chain = ($4 == " " || $4 == "" || $4 == "-") ? "_" : $4
      word = $3 ":" chain ":" $5
      if (!($1 in words)) { order[++n] = $1; words[$1] = word } else words[$1] = words[$1] " " word
    }
    END { for (i = 1; i <= n; ++i) print dir "/" order[i] "\t" words[order[i]] }' "$collection/sites.tsv" >>"$list"
  collection_ids=$(awk -F'\t' 'NR > 1 { print tolower($2) }' "$collection/sites.tsv" | sort -u)
fi
for f in tests/data/structures/*.pdb; do
  id=$(basename "$f" .pdb)
  id=${id%%_*}
  if printf '%s\n' "$collection_ids" | grep -qx "$(printf '%s' "$id" | tr 'A-Z' 'a-z')"; then continue; fi
  printf '%s\tauto\n' "$f" >>"$list"
done
nice -n 10 build/bench/kavolta_pocket_dca "$list" >"$out/results.tsv" 2>"$out/summary.txt"
cat "$out/summary.txt"
