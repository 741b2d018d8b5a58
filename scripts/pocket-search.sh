#!/usr/bin/env bash
# Measures how often a pocket found without its ligand, searched against a library of a labelled
# collection's ligand sites (its own entry left out), ranks a related site (same family, another
# entry) first, beside the same search from the ligand-defined site; and the cost per entry of a
# library build with pockets. COLLECTION holds sites.tsv and structures/ (see docs/pockets.md).
#
#   scripts/pocket-search.sh COLLECTION [THREADS]     (default 4 threads; writes build/pocket-search/:
#   collection/ and with-bundled/ results.tsv, summary.txt, tables/; cost.txt)
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "Usage: scripts/pocket-search.sh COLLECTION [THREADS]" >&2; exit 2; }
collection=$(cd "$1" && pwd)
threads=${2:-4}
cmake --build build -j"$threads" --target kavolta kavolta-db kavolta_pocket_dca >/dev/null
out=build/pocket-search
mkdir -p "$out"
# The collection alone; then with the bundled entries of tests/data beside it, labelled in
# scripts/pocket-search-bundled.tsv (NAD dehydrogenases, haemoglobin, a kinase: relatives of each
# other and of the collection's entries).
nice -n 10 python3 scripts/pocket_search.py "$out/collection" build "$threads" "$collection/sites.tsv=$collection"
nice -n 10 python3 scripts/pocket_search.py "$out/with-bundled" build "$threads" \
  "$collection/sites.tsv=$collection" "scripts/pocket-search-bundled.tsv=tests/data"

# The cost of pockets in a library build: the same entries on one thread, without and with --pockets.
: >"$out/cost.txt"
for setting in plain pockets; do
  rm -f "$out/cost-$setting.db"*
  flag=$([ "$setting" = pockets ] && echo --pockets || true)
  /usr/bin/time -f "$setting: %U s user, %S s system, %e s wall, %M KB peak" \
    build/kavolta-db build "$out/cost-$setting.db" "$collection/structures" --threads 1 --quiet $flag \
    2>>"$out/cost.txt" >/dev/null
done
build/kavolta-db info "$out/cost-pockets.db" | grep -E '^(entries|sites):' >>"$out/cost.txt"
cat "$out/cost.txt"
