"""Pockets found from a structure's atoms alone: the table kavolta-site writes, the site a pocket:N line loads, the
pockets of a library built with --pockets, and the executable's refusals."""
import subprocess

import numpy as np
import pytest

import kavolta
from conftest import (DATA, GRID_OPTIONS, KAVOLTA_DB, KAVOLTA_SITE, json_records, run_kavolta, same_record,
                      target_records)

GRID = kavolta.SearchSettings(nrot=6, ntrans=3)  # GRID_OPTIONS


def kavolta_site(*arguments):
    process = subprocess.run([KAVOLTA_SITE, *map(str, arguments)], capture_output=True, text=True)
    assert process.returncode == 0, process.stderr
    return process.stdout


def residue_lines(text):
    return [line for line in text.splitlines() if line and not line.startswith("#")]


@pytest.fixture(scope="module")
def pocket_library(tmp_path_factory):
    """A library with pockets (the best three of each entry) of three bundled entries, built by kavolta-db."""
    path = tmp_path_factory.mktemp("pockets") / "pockets.db"
    entries = [DATA / "structures/1ldn_A.pdb", DATA / "structures/5mdh_A.pdb", DATA / "mmcif/1cbs.cif.gz"]
    subprocess.run([KAVOLTA_DB, "build", path, *entries, "--pockets", "--max-pockets", "3", "--quiet"], check=True,
                   capture_output=True)
    return path


@pytest.mark.parametrize("structure, cutoff", [
    pytest.param("structures/1ldn_A.pdb", 6.5, id="pdb"),
    pytest.param("mmcif/2hhb.cif.gz", 4.0, id="mmcif-gz-four-chains-other-cutoff"),
    pytest.param("structures/aurka_protein_2c6e.pdb", 6.5, id="pdb-blank-chain"),
])
def test_pockets_are_the_table_kavolta_site_writes(structure, cutoff):
    table = [line.split("\t") for line in kavolta_site(structure, "--pockets", "--cutoff", cutoff).splitlines()
             if not line.startswith("#")][1:]
    pockets = kavolta.Site.pockets(structure, cutoff=cutoff)
    assert len(pockets) == len(table) > 0
    for pocket, row in zip(pockets, table):
        residues = ",".join(f"{'-' if c == ' ' else c}:{n}" for c, n in pocket.residues) or "-"
        assert row == [str(pocket.rank), f"{pocket.score:.2f}", *(f"{v:.3f}" for v in pocket.center),
                       str(len(pocket.points)), f"{pocket.volume:.0f}", f"{pocket.buriedness:.2f}", residues]
        assert pocket.points.shape == (len(pocket.points), 3)
        assert pocket.center.tolist() == pytest.approx(pocket.points.mean(axis=0).tolist(), abs=1e-9)
        assert pocket.structure == structure and pocket.cutoff == cutoff
    assert [p.rank for p in pockets] == list(range(1, len(pockets) + 1))


@pytest.mark.parametrize("structure, number", [
    pytest.param("structures/1ldn_A.pdb", 1, id="best"),
    pytest.param("structures/5dt0.pdb", 2, id="second"),
    pytest.param("mmcif/1cbs.cif.gz", 1, id="mmcif-gz"),
    pytest.param("quirks/1hpv_cut.pdb", 1, id="no-element-columns"),
    pytest.param("quirks/1a4w.pdb.gz", 1, id="residues-sharing-a-number"),
])
def test_a_pocket_site_is_the_site_of_its_pocket_word(tmp_path, structure, number):
    """Site.from_pocket, Pocket.site and the executable's "STRUCTURE pocket:N" line are one site: the residues
    kavolta-site --pocket N lists, the same centre, the same numbers when compared (bit for bit)."""
    site = kavolta.Site.from_pocket(structure, number)
    assert site.residue_list == f"pocket:{number}" and site.pocket == number and site.ligand is None
    listed = residue_lines(kavolta_site(structure, "--pocket", number))
    assert [f"{'-' if r.chain == ' ' else r.chain} {r.number}" for r in site.residues] == listed
    again = kavolta.Site.pockets(structure)[number - 1].site()
    assert again.residues == site.residues and again.center.tolist() == site.center.tolist()

    target = ("structures/1emd_A.pdb", "ligand:NAD")
    run_kavolta([(structure, f"pocket:{number}"), target], "--ligand-cutoff", "6.5", *GRID_OPTIONS,
                "-o", tmp_path / "out.txt", "--json", tmp_path / "run.jsonl")
    records = json_records(tmp_path / "run.jsonl")
    assert records[0]["reference"]["center"] == site.center.tolist()
    assert records[0]["reference"]["residues"] == len(site)
    result = kavolta.compare(site, kavolta.Site.from_ligand(*target[:1], "NAD"), search=GRID)
    same_record(dict(result.to_dict(), site=target[1]), target_records(tmp_path / "run.jsonl")[0])


def test_a_library_pocket_is_the_site_of_its_entrys_pocket(pocket_library, tmp_path):
    """A library's ENTRY:POCKET:N is the site from_pocket makes of its entry; searched as the reference, its
    records are the executable's --reference-site screen's, its own site and entry marked."""
    lib = kavolta.Library(pocket_library)
    pockets = lib.sites(ligands="POCKET")
    assert (lib.settings["pockets"], lib.settings["max_pockets"]) == (True, 3)
    assert lib.info()["pockets"] == len(pockets)
    assert [s.id for s in pockets if s.entry == "1ldn_A"] == ["1ldn_A:POCKET:1", "1ldn_A:POCKET:2", "1ldn_A:POCKET:3"]
    for listed in pockets:
        assert (listed.kind, listed.ligand, listed.chain, listed.heavy_atoms) == ("pocket", "POCKET", "", 0)
        site = lib.site(listed)
        made = kavolta.Site.from_pocket(listed.entry_path, listed.number)
        assert (site.library_id, site.pocket, site.residue_list) == (listed.id, listed.number, made.residue_list)
        assert site.residues == made.residues and site.center.tolist() == made.center.tolist()

    reference = lib.site("5mdh_A:POCKET:1")
    run_kavolta([], "--library", pocket_library, "--reference-site", "5mdh_A:POCKET:1", *GRID_OPTIONS,
                "-o", tmp_path / "out.txt", "--json", tmp_path / "run.jsonl")
    expected = target_records(tmp_path / "run.jsonl")
    results = list(lib.search(reference, search=GRID))
    assert [r.site_id for r in results] == [r["site"] for r in expected]
    for result, executable in zip(results, expected):
        same_record(result.to_dict(), executable)
    marks = {r.site_id: r.self for r in results}
    assert marks["5mdh_A:POCKET:1"] == "site" and marks["5mdh_A:NAD:A:334"] == "entry"
    assert {r.ligand for r in lib.search(reference, search=GRID, ligands="POCKET")} == {"POCKET"}


@pytest.mark.parametrize("call, message", [
    pytest.param(lambda: kavolta.Site.pockets("structures/5dt0.mol2"), "Pockets need a PDB or mmCIF structure",
                 id="mol2"),
    pytest.param(lambda: kavolta.Site.from_pocket("structures/1ldn_A.pdb", 9), "No pocket 9 in file",
                 id="beyond-the-pockets"),
    pytest.param(lambda: kavolta.Site.from_pocket("structures/1ldn_A.pdb", 0), "Bad pocket number \"0\"",
                 id="number-zero"),
    pytest.param(lambda: kavolta.Site.pockets("structures/1ldn_A.pdb", cutoff=0), "Bad cutoff", id="cutoff"),
    pytest.param(lambda: kavolta.Site.pockets("structures/none.pdb"), "none.pdb", id="missing-file"),
])
def test_pocket_errors_are_the_executables(call, message):
    with pytest.raises(kavolta.Error, match=message):
        call()
