"""Result.transferred_ligand: a hit's own ligand in the reference's coordinates, the same atoms and positions as
the block the executable's --transfer-ligands writes for it (SDF and mmCIF), for targets given by their files, as
kavolta.Site objects and as a library's sites; None where a site has no ligand of its own."""
import re
import shlex

import numpy as np
import pytest

import kavolta
from conftest import GRID_OPTIONS, REFERENCE, run_kavolta

GRID = kavolta.SearchSettings(nrot=6, ntrans=3)

# The NAD site of 1LDN against related NAD sites, a heme and a kinase site, and a site from a docked ligand of
# another file (no ligand of its own in its structure).
NAD_REFERENCE = ("structures/1ldn_A.pdb", "sites/1ldn_A_NAD_A352.txt")
NAD_TARGETS = [
    ("structures/1ldn_A.mol2", "sites/1ldn_A_NAD_A352.txt"),
    ("structures/1emd_A.pdb", "sites/1emd_A_NAD_A314.txt"),
    ("structures/5mdh_A.mol2", "sites/5mdh_A_NAD_A334.txt"),
    ("structures/aurka_protein_2c6e.pdb", "sites/aurka_protein_2c6e_LIG_d1.txt"),
    ("structures/2hhb.pdb", "sites/2hhb_HEM_A1.txt"),
    ("structures/5dt0.pdb", "sites/5dt0_SKE_A401.txt"),
]


def sdf_blocks(path):
    """title -> (coordinates, element symbols) of each SDF record."""
    blocks = {}
    for record in path.read_text().split("$$$$\n")[:-1]:
        lines = record.split("\n")
        count = int(lines[3][:3])
        atoms = lines[4:4 + count]
        blocks[lines[0]] = (np.array([[float(l[k:k + 10]) for k in (0, 10, 20)] for l in atoms]),
                            [l[31:34].strip() for l in atoms])
    return blocks


def cif_blocks(path):
    """block name -> (coordinates, element symbols) of each mmCIF data block."""
    blocks = {}
    for block in re.split(r"(?m)^data_", path.read_text())[1:]:
        rows = [shlex.split(l) for l in block.split("\n") if l.startswith("HETATM")]
        blocks[block.split("\n", 1)[0].strip()] = (np.array([[float(v) for v in r[10:13]] for r in rows]),
                                                   [r[2] for r in rows])
    return blocks


def same_blocks(results, blocks, decimals):
    """Every result with a transferred ligand is its block, to the file's precision; returns their names."""
    names = []
    for result in results:
        ligand = result.transferred_ligand
        if ligand is None:
            continue
        names.append(ligand.block)
        xyz, symbols = blocks[ligand.block]
        assert ligand.coordinates.shape == xyz.shape == (len(ligand), 3)
        np.testing.assert_allclose(ligand.coordinates, xyz, rtol=0, atol=0.5 * 10 ** -decimals + 1e-9)
        assert [e.upper() for e in ligand.elements] == [s.upper() for s in symbols]
        np.testing.assert_allclose(ligand.center, ligand.coordinates.mean(axis=0), rtol=0, atol=1e-12)
    assert names == list(blocks), "the file's blocks, in its order"
    return names


@pytest.mark.parametrize("suffix, decimals", [("sdf", 4), ("cif", 3)])
def test_a_screens_transferred_ligands_are_the_executables_blocks(tmp_path, suffix, decimals):
    transfer = tmp_path / ("ligands." + suffix)
    run_kavolta([NAD_REFERENCE] + NAD_TARGETS, *GRID_OPTIONS, "-o", tmp_path / "out.txt", "--transfer-ligands",
                transfer)
    reference = kavolta.Site.from_files(*NAD_REFERENCE)
    # Targets given by their files, and one as a kavolta.Site: the same ligands.
    targets = NAD_TARGETS[:2] + [kavolta.Site.from_files(*NAD_TARGETS[2])] + NAD_TARGETS[3:]
    results = list(kavolta.screen(reference, targets, search=GRID))
    blocks = cif_blocks(transfer) if suffix == "cif" else sdf_blocks(transfer)
    names = same_blocks(results, blocks, decimals)
    assert names == ["t1_1ldn_A_NAD_A352_txt", "t2_1emd_A_NAD_A314_txt", "t3_5mdh_A_NAD_A334_txt",
                     "t5_2hhb_HEM_A1_txt", "t6_5dt0_SKE_A401_txt"]
    assert results[3].transferred_ligand is None, "2C6E's docked ligand is not in its structure"
    copy = results[0].transferred_ligand
    assert (copy.name, copy.chain, copy.number, copy.ligand) == ("NAD", "A", 352, "NAD chain A number 352")
    # The hit's matrix applied to the ligand's heavy atoms as the target's PDB file holds them.
    lines = [l for l in open("structures/1emd_A.pdb") if l.startswith("HETATM") and l[17:20] == "NAD"
             and l[21] == "A" and l[22:26].strip() == "314" and l[76:78].strip() not in ("H", "D")]
    ligand = results[1].transferred_ligand
    assert ligand.atom_names == [l[12:16].strip() for l in lines]
    original = np.array([[float(l[30:38]), float(l[38:46]), float(l[46:54])] for l in lines])
    assert np.array_equal(ligand.coordinates, results[1].transform(original))


def test_a_library_searchs_transferred_ligands_are_the_executables(library, tmp_path):
    transfer = tmp_path / "ligands.sdf"
    run_kavolta([REFERENCE], "--library", library, "--library-ligand", "NAD,HEM,REA", *GRID_OPTIONS,
                "-o", tmp_path / "out.txt", "--transfer-ligands", transfer)
    lib = kavolta.Library(library)
    results = list(lib.search(kavolta.Site.from_files(*REFERENCE), ligands=["NAD", "HEM", "REA"], search=GRID))
    names = same_blocks(results, sdf_blocks(transfer), 4)
    assert len(names) == len(results) and all(r.transferred_ligand is not None for r in results)
