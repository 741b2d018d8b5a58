#!/usr/bin/env bash
# The --pymol script in PyMOL (command-line mode): after it runs, every target
# atom lies within 0.002 A of where the table's matrix puts it, and the ligand
# each site was made from is ball and stick (check_pymol_ligands.py). Three screens:
#  - every bundled site (PDB and MOL2, one file whose SCALEn and CRYST1 records
#    disagree), run from the repository root as the script expects;
#  - files whose names are not plain ASCII or hold quote marks, gzipped PDB,
#    and an mmCIF entry whose fract_transf items disagree with its cell;
#  - NAD sites with --transfer-ligands (mmCIF, SDF): each block of the file is an
#    object on the moved target's ligand (check_pymol_transferred.py); then the
#    odd names again, their ligands written to a file named with quote marks.
# Then kavolta-annotate's script of an apo structure's pockets and their hits.
#   tests/viewers/pymol_script_test.sh KAVOLTA_BINARY OUTPUT_DIR KAVOLTA_ANNOTATE_BINARY KAVOLTA_DB_BINARY
set -euo pipefail
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
kavolta="$(absolute "$1")"
out="$(mkdir -p "$2" && cd "$2" && pwd)"
kavolta_annotate="$(absolute "$3")"
kavolta_db="$(absolute "$4")"
cd "$(dirname "$0")/../.."
root="$(pwd)"

# Runs PyMOL on the script $2 from folder $1 with the table $3; $4: the fewest targets expected; $5: the number of
# sites (reference included) whose ligand is in their file.
check() {
  local folder="$1" script="$2" table="$3" fewest="$4" ligands="$5"
  # PyMOL's launcher runs the first python3 on PATH: the system one, which has PyMOL's modules.
  (cd "$folder" && PATH="/usr/bin:$PATH" KAVOLTA_TABLE="$table" KAVOLTA_CHECK_OUT="$table.check.json" \
    KAVOLTA_LIGANDS_OUT="$table.ligands.json" pymol -cq "$script" "$root/tests/viewers/check_pymol_placement.py" \
    "$root/tests/viewers/check_pymol_ligands.py" >"$table.pymol.log" 2>&1) || {
    cat "$table.pymol.log"
    exit 1
  }
  /usr/bin/python3 - "$table.check.json" "$fewest" "$table.ligands.json" "$ligands" <<'PY'
import json, sys
findings = json.load(open(sys.argv[1]))
for o in findings['objects']:
    print('%-28s %6d atoms, farthest %.6f A from the matrix position' % (o['name'], o['atoms'], o['worst']))
ligands = json.load(open(sys.argv[3]))
for o in ligands['ligands']:
    print('%-28s ligand %s: %d atoms, %d as balls' % (o['name'], ', '.join(o['groups']), o['atoms'], o['balls']))
problems = findings['problems'] + ligands['problems']
if len(ligands['ligands']) != int(sys.argv[4]):
    problems.append('%d sites with their ligand as ball and stick, %s expected' % (len(ligands['ligands']), sys.argv[4]))
for p in problems:
    print('FAILED ' + p)
if problems or len(findings['objects']) < int(sys.argv[2]):
    sys.exit(1)
print('all %d targets placed within 0.002 A; %d ligands as ball and stick' % (len(findings['objects']),
                                                                             len(ligands['ligands'])))
PY
}

"$kavolta" -i examples/screen_all.txt -o "$out/results.txt" -p 4 -q 2 --table "$out/table.tsv" \
  --pymol "$out/screen.pml" --view-top 0
# Every site but the Aurora A one (its file holds the protein only) has its ligand.
check "$root" "$out/screen.pml" "$out/table.tsv" 10 10

odd="$out/odd"
rm -rf "$odd"
mkdir -p "$odd"
cp tests/data/structures/5dt0.pdb "$odd/5dt0.pdb"
cp tests/data/structures/5dt0.pdb "$odd/café_ü.pdb"
cp tests/data/structures/1ldn_A.pdb "$odd/it's\"quoted\".pdb"
gzip -c tests/data/structures/1emd_A.pdb >"$odd/1emd_A.pdb.gz"
cp tests/data/mmcif/2hhb.cif.gz "$odd/2hhb.cif.gz"
cp tests/data/sites/5dt0_SKE_A401.txt tests/data/sites/1ldn_A_NAD_A352.txt tests/data/sites/1emd_A_NAD_A314.txt \
  tests/data/sites/2hhb_HEM_A1.txt "$odd/"
cat >"$odd/list.txt" <<'LIST'
5dt0.pdb 5dt0_SKE_A401.txt
café_ü.pdb 5dt0_SKE_A401.txt
it's"quoted".pdb 1ldn_A_NAD_A352.txt
1emd_A.pdb.gz 1emd_A_NAD_A314.txt
2hhb.cif.gz 2hhb_HEM_A1.txt
LIST
(cd "$odd" && "$kavolta" -i list.txt -o results.txt -p 4 -q 2 --table table.tsv --pymol screen.pml)
check "$odd" "$odd/screen.pml" "$odd/table.tsv" 4 5

# The transferred ligands (--transfer-ligands): the NAD site of 1LDN against NAD, heme and kinase sites, run from
# tests/data. mmCIF: every target has its block, the script also placed and drawn as above; SDF with --top 4: the
# script loads all 6 targets, the file holds the best 4, and the others are skipped.
for format in cif sdf; do
  transfer="$out/transfer.$format"
  top=()
  blocks=6
  if [ "$format" = sdf ]; then top=(--top 4); blocks=4; fi
  (cd tests/data && "$kavolta" -i list_nad.txt -o "$out/transfer_results.txt" --table "$out/transfer_$format.tsv" \
    --sort "${top[@]}" --pymol "$out/transfer_$format.pml" --transfer-ligands "$transfer")
  if [ "$format" = cif ]; then check "$root/tests/data" "$out/transfer_$format.pml" "$out/transfer_$format.tsv" 6 7; fi
  (cd tests/data && PATH="/usr/bin:$PATH" KAVOLTA_TRANSFER="$transfer" KAVOLTA_TRANSFERRED_OUT="$transfer.check.json" \
    pymol -cq "$out/transfer_$format.pml" "$root/tests/viewers/check_pymol_transferred.py" >"$transfer.pymol.log" 2>&1) || {
    cat "$transfer.pymol.log"
    exit 1
  }
  /usr/bin/python3 - "$transfer.check.json" "$blocks" <<'PY'
import json, sys
findings = json.load(open(sys.argv[1]))
for o in findings['objects']:
    print('%-28s %3d atoms, block %s, %.6f A from the moved target ligand' % (o['name'], o['atoms'], ','.join(o['block']),
                                                                            o['on_ligand']))
for p in findings['problems']:
    print('FAILED ' + p)
if findings['problems'] or len(findings['objects']) != int(sys.argv[2]):
    sys.exit(1)
print('%d transferred ligands loaded, each one block of the file on its moved target ligand' % len(findings['objects']))
PY
done

# The odd names again, the transferred ligands written to a file whose name holds quote marks.
(cd "$odd" && "$kavolta" -i list.txt -o results.txt -p 4 -q 2 --pymol transfer.pml \
  --transfer-ligands "it's \"ligands\".sdf")
(cd "$odd" && PATH="/usr/bin:$PATH" KAVOLTA_TRANSFER="it's \"ligands\".sdf" KAVOLTA_TRANSFERRED_OUT=transfer.check.json \
  pymol -cq transfer.pml "$root/tests/viewers/check_pymol_transferred.py" >transfer.pymol.log 2>&1) || {
  cat "$odd/transfer.pymol.log"
  exit 1
}
/usr/bin/python3 - "$odd/transfer.check.json" <<'PY'
import json, sys
findings = json.load(open(sys.argv[1]))
for p in findings['problems']:
    print('FAILED ' + p)
if findings['problems'] or len(findings['objects']) != 4:
    sys.exit(1)
print('%d transferred ligands of oddly named files loaded from a quoted file name' % len(findings['objects']))
PY

# kavolta-annotate --pymol: the apo lactate dehydrogenase (every HETATM record removed, in a file whose name holds
# quote marks) against a library of the
# bundled entries (PDB and a gzipped mmCIF), 3 pockets and their best 3 hits with their ligands transferred (SDF):
# each hit placed by the table's matrix with its ligand as ball and stick, each pocket's residues selected and
# drawn, the best hit of each pocket shown, and each transferred ligand one block of the file on its moved ligand.
annotate="$out/annotate"
rm -rf "$annotate"
mkdir -p "$annotate/entries"
for f in 1o6z_A 5mdh_A 1emd_A 2hhb 5dt0 1hpv; do cp "tests/data/structures/$f.pdb" "$annotate/entries/"; done
cp tests/data/mmcif/1cbs.cif.gz "$annotate/entries/"
grep -v '^HETATM' tests/data/structures/1ldn_A.pdb >"$annotate/it's\"apo\".pdb"
(cd "$annotate" && "$kavolta_db" build sites.db entries --quiet &&
  "$kavolta_annotate" "it's\"apo\".pdb" --library sites.db --pockets 3 --top 3 --table table.tsv --json annotation.jsonl \
    --transfer-ligands ligands.sdf --pymol annotation.pml)
hits=$(($(wc -l <"$annotate/table.tsv") - 1))
check "$annotate" "$annotate/annotation.pml" "$annotate/table.tsv" "$hits" "$hits"
(cd "$annotate" && PATH="/usr/bin:$PATH" KAVOLTA_TRANSFER=ligands.sdf KAVOLTA_TRANSFERRED_OUT=transfer.check.json \
  KAVOLTA_ANNOTATION=annotation.jsonl KAVOLTA_POCKETS_OUT=pockets.check.json pymol -cq annotation.pml \
  "$root/tests/viewers/check_pymol_transferred.py" "$root/tests/viewers/check_pymol_pockets.py" \
  >annotation.pymol.log 2>&1) || {
  cat "$annotate/annotation.pymol.log"
  exit 1
}
/usr/bin/python3 - "$annotate/transfer.check.json" "$annotate/pockets.check.json" "$hits" <<'PY'
import json, sys
transferred, pockets = json.load(open(sys.argv[1])), json.load(open(sys.argv[2]))
for p in pockets['pockets']:
    print('%-10s %3d residues as sticks, hits %s, shown %s' % (p['name'], p['residues'], ' '.join(p['hits']),
                                                               ' '.join(p['shown'])))
problems = transferred['problems'] + pockets['problems']
if len(transferred['objects']) != int(sys.argv[3]):
    problems.append('%d transferred ligands for %s hits' % (len(transferred['objects']), sys.argv[3]))
if len(pockets['pockets']) != 3:
    problems.append('%d pockets, 3 expected' % len(pockets['pockets']))
for p in problems:
    print('FAILED ' + p)
if problems:
    sys.exit(1)
print('3 pockets drawn with their best hit shown; %d transferred ligands on their moved ligands' % int(sys.argv[3]))
PY
