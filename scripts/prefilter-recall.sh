#!/bin/sh
# The prefilter's agreement with the full search on the largest library of real entries at hand:
# builds the library (kavolta-db build) from the bundled structures and, when present, the shared collections
# and (--debian) the real entries that Debian packages ship (bench/data/prefilter-testbed-debian.tsv: package and
# path of each; the packages are fetched with apt-get download and unpacked with dpkg-deb -x, not installed),
# then runs build/bench/kavolta_prefilter_recall with the labelled sites as queries. The full search of every
# query against every site is cached beside the library (sites.db.full.tsv), so a second run reuses it.
#
#   sh scripts/prefilter-recall.sh [WORK-FOLDER] [--debian] [BENCH OPTIONS...]
#       (from the repository's folder, after a build with -DKAVOLTA_BUILD_BENCH=ON)
#   e.g. sh scripts/prefilter-recall.sh build/prefilter-bed --debian --pockets 3 --threads 6
# Without --queries the queries are the labelled sites when labels exist, else every site.
set -eu
work=${1:-build/prefilter-recall}
shift 2>/dev/null || true
debian=no
if [ "${1:-}" = "--debian" ]; then
    debian=yes
    shift
fi
shared=${KAVOLTA_SHARED_DATA:-../shared/data}
mkdir -p "$work"
folders="tests/data/structures tests/data/mmcif"
for f in "$shared/structures" "$shared/mmcif" "$shared/collection/structures"; do
    [ -d "$f" ] && folders="$folders $f"
done
if [ $debian = yes ]; then
    list=bench/data/prefilter-testbed-debian.tsv
    mkdir -p "$work/debs" "$work/unpacked" "$work/debian"
    for package in $(grep -v '^#' "$list" | tail -n +2 | cut -f1 | sort -u); do
        if [ ! -d "$work/unpacked/$package" ]; then
            (cd "$work/debs" && apt-get download "$package" >/dev/null)
            mkdir -p "$work/unpacked/$package"
            dpkg-deb -x "$work/debs/${package}"_*.deb "$work/unpacked/$package"
        fi
    done
    grep -v '^#' "$list" | tail -n +2 | while IFS="$(printf '\t')" read -r package path _; do
        mkdir -p "$work/debian/$package$(dirname "$path")"
        cp -p "$work/unpacked/$package$path" "$work/debian/$package$path"
    done
    folders="$folders $work/debian"
fi
labels=""
queries=""
if [ -f "$shared/collection/sites.tsv" ]; then
    labels="--labels $shared/collection/sites.tsv"
    case " $* " in *" --queries "*) ;; *) queries="--queries labelled" ;; esac
fi
# shellcheck disable=SC2086
build/kavolta-db build "$work/sites.db" $folders --threads 2 --quiet
# shellcheck disable=SC2086
nice -n 10 build/bench/kavolta_prefilter_recall "$work/sites.db" $labels $queries "$@" | tee "$work/recall.txt"
