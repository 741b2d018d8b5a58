#!/usr/bin/env bash
# The --pymol script in PyMOL (command-line mode): after it runs, every target
# atom lies within 0.002 A of where the table's matrix puts it. A screen of
# every bundled site (PDB and MOL2, one file whose SCALEn and CRYST1 records
# disagree), run from the repository root as the script expects.
#   tests/viewers/pymol_script_test.sh KAVOLTA_BINARY OUTPUT_DIR
set -euo pipefail
kavolta="$1"
out="$2"
cd "$(dirname "$0")/../.."
mkdir -p "$out"
"$kavolta" -i examples/screen_all.txt -o "$out/results.txt" -p 4 -q 2 --table "$out/table.tsv" \
  --pymol "$out/screen.pml" --view-top 0
# PyMOL's launcher runs the first python3 on PATH: the system one, which has PyMOL's modules.
PATH="/usr/bin:$PATH" KAVOLTA_TABLE="$out/table.tsv" KAVOLTA_CHECK_OUT="$out/check.json" \
  pymol -cq "$out/screen.pml" tests/viewers/check_pymol_placement.py >"$out/pymol.log" 2>&1 || {
  cat "$out/pymol.log"
  exit 1
}
/usr/bin/python3 - "$out/check.json" <<'PY'
import json, sys
findings = json.load(open(sys.argv[1]))
for o in findings['objects']:
    print('%-28s %6d atoms, farthest %.6f A from the matrix position' % (o['name'], o['atoms'], o['worst']))
for p in findings['problems']:
    print('FAILED ' + p)
if findings['problems'] or len(findings['objects']) < 10:
    sys.exit(1)
print('all %d targets placed within 0.002 A' % len(findings['objects']))
PY
