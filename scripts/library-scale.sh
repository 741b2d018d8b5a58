#!/usr/bin/env bash
# Measures kavolta-db on a collection of real gzipped mmCIF entries copied
# under distinct names (hard links, in 256 folders as an archive mirror lays
# them out): the build's time and peak memory, the same for listing every
# site, and the library's size per site.
#
#   scripts/library-scale.sh ENTRIES [THREADS] [FOLDER]
#
# Uses build/kavolta-db; the collection and the library go to FOLDER
# (default /tmp/kavolta-library-scale), made anew.
set -euo pipefail
cd "$(dirname "$0")/.."
entries="${1:?give the number of entries}"
threads="${2:-1}"
work="${3:-/tmp/kavolta-library-scale}"
db=build/kavolta-db
rm -rf "$work"
mkdir -p "$work/entries"
python3 - "$work/entries" "$entries" tests/data/mmcif/1cbs.cif.gz tests/data/mmcif/6WQA.cif.gz \
  tests/data/mmcif_converted/*.cif.gz <<'PY'
import os, sys
folder, count, sources = sys.argv[1], int(sys.argv[2]), [os.path.abspath(s) for s in sys.argv[3:]]
for i in range(count):
    source = sources[i % len(sources)]
    sub = os.path.join(folder, "%02x" % (i % 256))
    os.makedirs(sub, exist_ok=True)
    os.link(source, os.path.join(sub, "c%07d_%s" % (i, os.path.basename(source))))
PY
echo "entries: $entries, threads: $threads"
/usr/bin/time -f "build: %e s wall, %U s user, %S s system, %M KiB peak memory" "$db" build "$work/sites.db" "$work/entries" --threads "$threads" --quiet
/usr/bin/time -f "list: %e s wall, %U s user, %M KiB peak memory" "$db" list "$work/sites.db" > "$work/list.txt"
sites=$(grep -vc '^#' "$work/list.txt")
bytes=$(stat -c %s "$work/sites.db")
echo "sites: $sites, library: $bytes bytes, $((bytes / sites)) bytes per site"
