"""Shared fixtures of the Python module's tests: the kavolta executable, the bundled structures, and runs of it.

ctest sets KAVOLTA_BINARY (the executable), KAVOLTA_SITE_BINARY, KAVOLTA_DB_BINARY, KAVOLTA_TEST_DATA (tests/data) and puts
the module's folder on PYTHONPATH.
"""
import json
import math
import os
import shutil
import subprocess
from pathlib import Path

import pytest

DATA = Path(os.environ.get("KAVOLTA_TEST_DATA", Path(__file__).resolve().parents[1] / "data"))
KAVOLTA = os.path.abspath(os.environ["KAVOLTA_BINARY"]) if "KAVOLTA_BINARY" in os.environ else "kavolta"
KAVOLTA_SITE = (os.path.abspath(os.environ["KAVOLTA_SITE_BINARY"]) if "KAVOLTA_SITE_BINARY" in os.environ
                else "kavolta-site")
KAVOLTA_DB = os.path.abspath(os.environ["KAVOLTA_DB_BINARY"]) if "KAVOLTA_DB_BINARY" in os.environ else "kavolta-db"
KAVOLTA_ANNOTATE = (os.path.abspath(os.environ["KAVOLTA_ANNOTATE_BINARY"]) if "KAVOLTA_ANNOTATE_BINARY" in os.environ
                    else "kavolta-annotate")
ROOT = Path(__file__).resolve().parents[2]
# Child Python processes of the tests find the module from any folder.
if os.environ.get("PYTHONPATH"):
    os.environ["PYTHONPATH"] = os.pathsep.join(os.path.abspath(p) for p in os.environ["PYTHONPATH"].split(os.pathsep))

# The kinase screen of tests/data (paths relative to DATA): the Aurora A site of 5DT0, then targets
# from PDB and MOL2 files, with a blank chain, from several families.
KINASE = [
    ("structures/5dt0.pdb", "sites/5dt0_SKE_A401.txt"),
    ("structures/5dt0.mol2", "sites/5dt0_SKE_A401.txt"),
    ("structures/aurka_protein_2c6e.pdb", "sites/aurka_protein_2c6e_LIG_d1.txt"),
    ("structures/1hpv.pdb", "sites/1hpv_478_blank200.txt"),
    ("structures/2hhb.pdb", "sites/2hhb_HEM_B1.txt"),
    ("structures/1ldn_A.pdb", "sites/1ldn_A_NAD_A352.txt"),
]


# The reference of the library searches: the NAD site of a malate dehydrogenase. The library of the bundled
# structures holds three more NAD sites of dehydrogenases (related sites), and haem, retinoic acid, kinase and
# protease ligand sites (unrelated ones).
REFERENCE = ("structures/1emd_A.pdb", "sites/1emd_A_NAD_A314.txt")
# A small grid keeps the searches short (SearchSettings(nrot=6, ntrans=3)); the numbers are still the
# executable's for the same grid.
GRID_OPTIONS = ("-p", "6", "-q", "3")


@pytest.fixture(scope="module")
def library(tmp_path_factory):
    """A library of every bundled PDB, MOL2 and mmCIF structure, built by kavolta-db."""
    path = tmp_path_factory.mktemp("library") / "sites.db"
    subprocess.run([KAVOLTA_DB, "build", path, DATA / "structures", DATA / "mmcif", "--quiet"], check=True,
                   capture_output=True)
    return path


@pytest.fixture(autouse=True)
def in_data(monkeypatch):
    """Every test runs in tests/data, where the sites' relative paths are valid (as in the C++ tests)."""
    monkeypatch.chdir(DATA)


def run_kavolta(sites, *options, cwd=None, expect=0):
    """Runs the executable in `cwd` on an input list of `sites` ((structure, residue list) pairs, the
    reference first) given on its standard input; returns (stdout, stderr)."""
    text = b"".join(os.fsencode(s) + b" " + os.fsencode(r) + b"\n" for s, r in sites)
    process = subprocess.run([KAVOLTA, *map(str, options)], input=text, capture_output=True, cwd=cwd)
    assert process.returncode == expect, process.stderr.decode(errors="replace")
    return process.stdout.decode(errors="surrogateescape"), process.stderr.decode(errors="surrogateescape")


def json_records(path):
    """The lines of a --json file, parsed."""
    return [json.loads(line) for line in Path(path).read_text().splitlines()]


def target_records(path):
    return [r for r in json_records(path) if r["record"] == "target"]


def nan_to_none(value):
    """JSON writes a number that is not one as null."""
    if isinstance(value, float) and math.isnan(value):
        return None
    if isinstance(value, list):
        return [nan_to_none(v) for v in value]
    if isinstance(value, dict):
        return {k: nan_to_none(v) for k, v in value.items()}
    return value


def same_record(python, executable):
    """A Result.to_dict() against the executable's JSON record of the same target: every field equal
    (numbers bit for bit), the library screen's mark of the reference's own site ("self") included
    where the executable makes it (a library screen, not an input list), but the input-list line and
    the message naming it, which only an input list has."""
    executable = {k: v for k, v in executable.items() if k not in ("record", "line", "message")}
    left_out = ("line", "message") if "self" in executable else ("line", "message", "self")
    python = {k: v for k, v in nan_to_none(python).items() if k not in left_out}
    assert python == executable


@pytest.fixture
def workdir(tmp_path):
    """A folder for a run's files, with tests/data's structures reachable by the same relative paths."""
    for name in ("structures", "sites", "mmcif", "ligands", "obabel_mol2"):
        (tmp_path / name).symlink_to(DATA / name)
    return tmp_path


def pymol():
    """Debian's PyMOL, run by the distribution's python3 (its launcher runs the first python3 on PATH)."""
    return shutil.which("pymol", path="/usr/bin")
