#!/bin/sh
# The prefilter's agreement with the full search on the largest library of real entries at hand:
# builds the library (kavolta-db build) from the bundled structures and, when present, the shared collections,
# then runs build/bench/kavolta_prefilter_recall on every site as a query. The full search of every ordered pair
# (minutes on two cores) is cached beside the library, so a second run takes seconds.
#
#   sh scripts/prefilter-recall.sh [WORK-FOLDER] [--quick]     (from the repository's folder, after a build)
set -eu
work=${1:-build/prefilter-recall}
shift 2>/dev/null || true
shared=${KAVOLTA_SHARED_DATA:-../shared/data}
mkdir -p "$work"
folders="tests/data/structures tests/data/mmcif"
for f in "$shared/structures" "$shared/mmcif" "$shared/collection/structures"; do
    [ -d "$f" ] && folders="$folders $f"
done
labels=""
[ -f "$shared/collection/sites.tsv" ] && labels="--labels $shared/collection/sites.tsv"
# shellcheck disable=SC2086
build/kavolta-db build "$work/sites.db" $folders --threads 2 --quiet
# shellcheck disable=SC2086
nice -n 10 build/bench/kavolta_prefilter_recall "$work/sites.db" $labels --threads 2 "$@" | tee "$work/recall.txt"
