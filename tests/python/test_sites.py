"""Sites from files, residues and ligands: the residues and centre the executable reads, every format."""
import os
import subprocess
import warnings

import numpy as np
import pytest

import kavolta
from conftest import KAVOLTA_SITE, json_records, run_kavolta


def reference_record(tmp_path, structure, residue_list, *options):
    """The executable's reference record (JSON run line) for a site given as an input list line."""
    out = tmp_path / "run.jsonl"
    run_kavolta([(structure, residue_list)], "-o", tmp_path / "out.txt", "--json", out, *options)
    return json_records(out)[0]["reference"]


# Sites as input list lines, read by the Python module as the executable reads them.
LINES = [
    pytest.param("structures/5dt0.pdb", "sites/5dt0_SKE_A401.txt", (), id="pdb"),
    pytest.param("structures/5dt0.mol2", "sites/5dt0_SKE_A401.txt", (), id="mol2"),
    pytest.param("structures/aurka_protein_2c6e.pdb", "sites/aurka_protein_2c6e_LIG_d1.txt", (), id="pdb-blank-chain"),
    pytest.param("mmcif/1cbs.cif.gz", "ligand:REA", ("--ligand-cutoff", "6.5"), id="mmcif-gz-ligand"),
]


@pytest.mark.parametrize("structure, residue_list, options", LINES)
def test_a_site_has_the_executables_residues_and_centre(tmp_path, structure, residue_list, options):
    if residue_list.startswith("ligand:"):
        site = kavolta.Site.from_ligand(structure, residue_list.split(":")[1])
    else:
        site = kavolta.Site.from_files(structure, residue_list)
    expected = reference_record(tmp_path, structure, residue_list, *options)
    assert site.structure == structure
    assert site.residue_list == residue_list
    assert len(site) == len(site.residues) == expected["residues"]
    assert site.center.tolist() == expected["center"]  # bit for bit


def test_residues_name_the_same_site_as_their_list():
    from_list = kavolta.Site.from_files("structures/1hpv.pdb", "sites/1hpv_478_blank200.txt")
    pairs = [(r.chain, r.number) for r in from_list.residues]
    assert ("A", 8) in pairs and (" ", 8) not in pairs
    for given in (pairs, from_list.residues, [("-" if c == " " else c, n) for c, n in pairs]):
        site = kavolta.Site.from_residues("structures/1hpv.pdb", given)
        assert site.residues == from_list.residues
        assert site.center.tolist() == from_list.center.tolist()
        assert site.residue_list == ""
    first = from_list.residues[0]
    assert (first.chain, first.number, first.name, first.type) == ("A", 8, "ARG", "R")


def test_residues_of_an_mmcif_file_and_a_blank_chain():
    site = kavolta.Site.from_residues("mmcif/1cbs.cif.gz", [("A", 19), ("A", 132)])
    assert [(r.chain, r.number) for r in site.residues] == [("A", 19), ("A", 132)]
    blank = kavolta.Site.from_residues("structures/aurka_protein_2c6e.pdb", [("", 14), (" ", 15), ("-", 16)])
    assert [r.chain for r in blank.residues] == [" ", " ", " "]


def kavolta_site_list(tmp_path, structure, *arguments):
    """The residue list that kavolta-site writes for a ligand."""
    out = tmp_path / "site.txt"
    subprocess.run([KAVOLTA_SITE, structure, *arguments, "-o", out], check=True)
    return out


# Sites around ligands, each against the residue list that kavolta-site makes for the same ligand.
LIGANDS = [
    pytest.param("structures/1ldn_A.pdb", dict(name="NAD", chain="A", number=352), ("--ligand", "NAD:A:352"), id="pdb"),
    pytest.param("structures/1hpv.pdb", dict(name="478", chain="_", number=200), ("--ligand", "478:_:200"),
                 id="blank-chain"),
    pytest.param("mmcif/1cbs.cif.gz", dict(name="REA", cutoff=4.5), ("--ligand", "REA", "--cutoff", "4.5"),
                 id="mmcif-gz-cutoff"),
    pytest.param("mmcif/6WQA.cif.gz", dict(name="ZMA", number=1202), ("--ligand", "ZMA:A:1202"),
                 id="number-in-any-chain"),
    pytest.param("structures/aurka_protein_2c6e.pdb",
                 dict(ligand_file="ligands/docked_2c6e_ACP_pH74_netcharge1.pdb"),
                 ("--ligand-file", "ligands/docked_2c6e_ACP_pH74_netcharge1.pdb"), id="docked-pose"),
    pytest.param("quirks/1a4w.pdb.gz", dict(name="ANS", chain="H", number=373), ("--ligand", "ANS:H:373"),
                 id="residues-sharing-a-number"),
]


@pytest.mark.parametrize("structure, arguments, options", LIGANDS)
def test_a_ligand_site_is_the_one_kavolta_site_lists(tmp_path, structure, arguments, options):
    site = kavolta.Site.from_ligand(structure, **arguments)
    listed = kavolta.Site.from_files(structure, kavolta_site_list(tmp_path, structure, *options))
    assert site.residues == listed.residues
    assert site.center.tolist() == listed.center.tolist()
    assert site.ligand is not None


def executable_error(tmp_path, structure, residue_list, *options):
    """What the executable writes on its log when this site is the reference."""
    _, err = run_kavolta([(structure, residue_list)], "-o", tmp_path / "out.txt", *options, expect=1)
    return err


# Bad sites: the exception carries the executable's exact message for the same site.
BAD_SITES = [
    pytest.param("structures/none.pdb", "sites/5dt0_SKE_A401.txt", "structure", id="missing-structure"),
    pytest.param("structures/5dt0.xyz", "sites/5dt0_SKE_A401.txt", "format", id="unknown-suffix"),
    pytest.param("structures/5dt0.pdb", "sites/none.txt", "site_list", id="missing-residue-list"),
    pytest.param("structures/5dt0.pdb", "sites/1ldn_A_NAD_A352.txt", "missing_residue", id="missing-residue"),
    pytest.param("obabel_mol2/1ldn_A_obabel.mol2", "sites/1ldn_A_NAD_A352.txt", "structure", id="mol2-no-substructure"),
    pytest.param("mmcif/1cbs.cif.gz", "ligand:ATP", "site_list", id="no-such-ligand"),
]


@pytest.mark.parametrize("structure, residue_list, kind", BAD_SITES)
def test_a_bad_site_raises_the_executables_error(tmp_path, structure, residue_list, kind):
    options = ("--ligand-cutoff", "6.5") if residue_list.startswith("ligand:") else ()
    with pytest.raises(kavolta.Error) as caught:
        if options:
            kavolta.Site.from_ligand(structure, residue_list.split(":")[1])
        else:
            kavolta.Site.from_files(structure, residue_list)
    expected = executable_error(tmp_path, structure, residue_list, *options)
    assert caught.value.message == expected
    assert str(caught.value) == expected.rstrip("\n")
    assert caught.value.kind == kind


def test_bad_residues_and_ligand_choices_are_refused():
    cases = [
        (lambda: kavolta.Site.from_residues("structures/5dt0.pdb", [("AB", 137)]), kavolta.Error,
         "several characters"),
        (lambda: kavolta.Site.from_residues("structures/5dt0.pdb", [("A B", 137)]), kavolta.Error, "Bad chain name"),
        (lambda: kavolta.Site.from_residues("structures/5dt0.pdb", [("A", "137")]), TypeError, "int"),
        (lambda: kavolta.Site.from_residues("structures/5dt0.pdb", ["A 137"]), TypeError, "pair"),
        (lambda: kavolta.Site.from_residues("structures/5dt0.pdb", [("A", 2**40)]), ValueError, "range"),
        (lambda: kavolta.Site.from_ligand("mmcif/1cbs.cif.gz", "REA", cutoff=0), kavolta.Error, "Bad cutoff"),
        (lambda: kavolta.Site.from_ligand("mmcif/1cbs.cif.gz", "RE A"), kavolta.Error, "Bad ligand"),
        (lambda: kavolta.Site.from_ligand("mmcif/1cbs.cif.gz", "REA", number="x"), kavolta.Error, "Bad ligand"),
        (lambda: kavolta.Site.from_ligand("mmcif/1cbs.cif.gz"), ValueError, "name the ligand"),
        (lambda: kavolta.Site.from_ligand("structures/5dt0.mol2", "SKE"), kavolta.Error, "PDB or mmCIF"),
    ]
    for make, error, text in cases:
        with pytest.raises(error, match=text):
            make()


def test_reading_warnings_are_issued_and_kept(tmp_path):
    # A residue with an unknown name (its type letter '?'): the executable warns when it reads the site.
    structure = tmp_path / "odd.pdb"
    lines = open("structures/5dt0.pdb").read().splitlines(keepends=True)
    structure.write_text("".join(line.replace(" LEU A 139", " XYZ A 139") for line in lines))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        site = kavolta.Site.from_residues(structure, [("A", 139), ("A", 140)])
    assert site.residues[0].type == "?"
    issued = [str(w.message) for w in caught if issubclass(w.category, kavolta.KavoltaWarning)]
    assert issued and all(message in site.log for message in issued)
    assert os.fspath(structure) in site.structure


def test_paths_may_be_path_objects_and_bytes(tmp_path):
    from pathlib import Path
    a = kavolta.Site.from_files(Path("structures/5dt0.pdb"), Path("sites/5dt0_SKE_A401.txt"))
    b = kavolta.Site.from_files(b"structures/5dt0.pdb", b"sites/5dt0_SKE_A401.txt")
    assert a.structure == b.structure == "structures/5dt0.pdb"
    assert np.array_equal(a.center, b.center)
