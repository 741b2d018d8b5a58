"""The Python example (examples/kinase_screen.py): it ranks the executable's results, and its PyMOL script
places the best three targets where their matrices put them (run in Debian's PyMOL)."""
import csv
import json
import os
import subprocess
import sys

import numpy as np
import pytest

import kavolta
from conftest import ROOT, pymol, run_kavolta, target_records

DUMP = """
import json, os
from pymol import cmd, stored
objects = {}
for name in cmd.get_names('objects'):
    stored.atoms = []
    cmd.iterate_state(1, name, 'stored.atoms.append((ID, x, y, z))')
    objects[name] = stored.atoms
json.dump(objects, open(os.environ['KAVOLTA_DUMP'], 'w'))
"""


def file_atoms(path):
    """Serial (PDB) or atom id (MOL2) -> coordinates, as PyMOL's ID names the atoms of a file."""
    atoms, inside = {}, False
    for line in open(path, encoding="latin-1"):
        if path.endswith(".mol2"):
            if line.startswith("@<TRIPOS>"):
                inside = line.startswith("@<TRIPOS>ATOM")
            elif inside and len(line.split()) >= 5:
                words = line.split()
                atoms[int(words[0])] = [float(v) for v in words[2:5]]
        elif line.startswith(("ATOM", "HETATM")):
            atoms[int(line[6:11])] = [float(line[30:38]), float(line[38:46]), float(line[46:54])]
        elif line.startswith("ENDMDL"):
            break
    return atoms


def test_the_example_ranks_the_screen_and_its_script_places_the_best_three(tmp_path):
    os.chdir(ROOT)  # the example's input list names its sites from the repository root
    out = tmp_path / "out"
    shown = subprocess.run([sys.executable, "examples/kinase_screen.py", str(out)], capture_output=True, text=True)
    assert shown.returncode == 0, shown.stderr

    # The ranking is the executable's numbers sorted by d1, then d2.
    listed = kavolta.read_input_list("examples/kinase_screen.txt")
    run_kavolta(listed, "-o", tmp_path / "out.txt", "--json", tmp_path / "run.jsonl")
    expected = sorted(target_records(tmp_path / "run.jsonl"), key=lambda r: (r["d1"], r["d2"]))
    with open(out / "kinase_hits.tsv") as f:
        rows = list(csv.DictReader(f, delimiter="\t"))
    assert [int(r["index"]) for r in rows] == [r["index"] for r in expected]
    assert [float(r["d1"]) for r in rows] == [r["d1"] for r in expected]
    assert expected[0]["target"] in shown.stdout

    if pymol() is None:
        pytest.skip("Debian's PyMOL is not installed (scripts/install-deps.sh installs it)")
    dump, check = tmp_path / "objects.json", tmp_path / "dump.py"
    check.write_text(DUMP)
    env = dict(os.environ, PATH="/usr/bin:" + os.environ["PATH"], KAVOLTA_DUMP=str(dump))
    ran = subprocess.run([pymol(), "-cq", str(out / "kinase_best3.pml"), str(check)], env=env, capture_output=True,
                         text=True, timeout=300)
    assert ran.returncode == 0 and dump.exists(), ran.stdout + ran.stderr
    objects = json.loads(dump.read_text())
    targets = sorted(name for name in objects if name[0] == "r" and name[1:4].isdigit())
    assert [name[:5] for name in targets] == ["r001_", "r002_", "r003_"]
    reference = kavolta.Site.from_files(*listed[0])
    for name, record in zip(targets, expected):
        result = kavolta.compare(reference, (record["target"], record["site"]))
        source = file_atoms(record["target"])
        atoms = objects[name]
        assert len(atoms) == len(source), name
        placed = np.array([a[1:] for a in atoms])
        wanted = result.transform(np.array([source[a[0]] for a in atoms]))
        assert np.abs(placed - wanted).max() <= 0.002, name
