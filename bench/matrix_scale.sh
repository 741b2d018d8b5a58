#!/usr/bin/env bash
# The time and memory of a site matrix at scale: N sites (default 200), the nine bundled real sites replicated
# under distinct labels (a third word on each line of the list), searched at a small grid (-p 8 -q 3) on
# --threads T (default 2). Prints /usr/bin/time's figures and the seconds per pair searched. Extra options come
# after the small grid and override it: `-p 16 -q 5 --prefilter 10` is the default grid with a prefilter.
#
#   bench/matrix_scale.sh BUILD_DIR [N] [THREADS] [extra kavolta-matrix options...]
set -euo pipefail
build=$(realpath "$1")
sites=${2:-200}
threads=${3:-2}
shift $(($# < 3 ? $# : 3))
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bundled=(
  "tests/data/structures/1ldn_A.pdb tests/data/sites/1ldn_A_NAD_A352.txt"
  "tests/data/structures/1emd_A.pdb tests/data/sites/1emd_A_NAD_A314.txt"
  "tests/data/structures/5mdh_A.mol2 tests/data/sites/5mdh_A_NAD_A334.txt"
  "tests/data/structures/1o6z_A.pdb tests/data/sites/1o6z_A_NAD_A3001.txt"
  "tests/data/structures/2hhb.pdb tests/data/sites/2hhb_HEM_A1.txt"
  "tests/data/structures/2hhb.pdb tests/data/sites/2hhb_HEM_B1.txt"
  "tests/data/structures/5dt0.pdb tests/data/sites/5dt0_SKE_A401.txt"
  "tests/data/structures/aurka_protein_2c6e.pdb tests/data/sites/aurka_protein_2c6e_LIG_d1.txt"
  "tests/data/structures/1hpv.pdb tests/data/sites/1hpv_478_blank200.txt"
)
for ((k = 0; k < sites; k++)); do
  printf '%s site%03d\n' "${bundled[k % ${#bundled[@]}]}" "$k"
done >"$work/list.txt"
/usr/bin/time -o "$work/time.txt" -f "wall %e s, user %U s, system %S s, peak memory %M KiB" \
  "$build/kavolta-matrix" -i "$work/list.txt" -p 8 -q 3 --threads "$threads" "$@" \
  --table "$work/m.tsv" --distance "$work/d.tsv" --json "$work/m.jsonl" --newick "$work/m.nwk" \
  --clusters "$work/c.tsv" --report "$work/m.html" >"$work/summary.txt"
# The pairs searched, from the summary (with --prefilter, fewer than the N(N - 1) ordered pairs).
pairs=$(sed -n '1s/.*: \([0-9]*\) pairs,.*/\1/p' "$work/summary.txt")
echo "$sites sites, $((sites * (sites - 1))) ordered pairs, $pairs searched; outputs: $(du -sh "$work" | cut -f1)"
head -1 "$work/summary.txt"
cat "$work/time.txt"
awk -v p="$pairs" '{ printf "%.2f ms of CPU per pair\n", 1000 * ($5 + $8) / p }' "$work/time.txt"
