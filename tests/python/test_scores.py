"""compare() and screen() give the executable's numbers bit for bit, and a matrix that moves the target's atoms
onto the executable's aligned copy."""
import numpy as np
import pytest

import kavolta
from conftest import DATA, KINASE, run_kavolta, same_record, target_records


@pytest.fixture(scope="module")
def kinase_json(tmp_path_factory):
    """The executable's JSON records of the kinase screen (default search)."""
    folder = tmp_path_factory.mktemp("kinase")
    run_kavolta(KINASE, "-o", folder / "out.txt", "--json", folder / "run.jsonl", cwd=DATA)
    return target_records(folder / "run.jsonl")


@pytest.mark.parametrize("threads", [1, 2])
@pytest.mark.parametrize("given_as", ["files", "sites"])
def test_a_screen_gives_the_executables_records(kinase_json, threads, given_as):
    reference = kavolta.Site.from_files(*KINASE[0])
    targets = KINASE[1:] if given_as == "files" else [kavolta.Site.from_files(*t) for t in KINASE[1:]]
    results = list(kavolta.screen(reference, targets, threads=threads))
    assert [r.index for r in results] == list(range(1, len(KINASE)))
    for result, expected in zip(results, kinase_json, strict=True):
        same_record(result.to_dict(), expected)
        # The attributes are the record's.
        assert (result.d1, result.d2, result.d3, result.d4) == (expected["d1"], expected["d2"], expected["d3"],
                                                                expected["d4"])
        assert (result.n, result.n2, result.n3, result.n4) == (expected["n"], expected["n2"], expected["n3"],
                                                               expected["n4"])
        assert result.rotation.tolist() == expected["rotation"]
        assert result.translation.tolist() == expected["translation"]
        assert [(m.triangle, m.reference.number, m.target.number, m.local_distance) for m in result.matched] == [
            (m["triangle"], m["reference"]["number"], m["target"]["number"], m["local_distance"])
            for m in expected["matched"]]
        assert result.target_site is (None if given_as == "files" else targets[result.index - 1])


def test_compare_gives_the_screens_record(kinase_json):
    reference = kavolta.Site.from_files(*KINASE[0])
    for target, expected in zip(KINASE[1:3], kinase_json):
        result = kavolta.compare(reference, kavolta.Site.from_files(*target), threads=2)
        same_record(result.to_dict(), dict(expected, index=1))


# Searches other than the default, each against the executable's run with the same options.
SEARCHES = [
    pytest.param(dict(precise=True), ("--precise",), "precise", id="precise"),
    pytest.param(dict(search=kavolta.SearchSettings(nrot=0, ntrans=0)), ("-p", "0", "-q", "0"), "none",
                 id="no-search"),
    pytest.param(dict(search=kavolta.SearchSettings(nb_passes=2, nrot=8, ntrans=3, irot=3.0, itrans=2.5)),
                 ("-n", "2", "-p", "8", "-q", "3", "-r", "3.0", "-t", "2.5"), "default", id="own-grid"),
]


@pytest.mark.parametrize("arguments, options, mode", SEARCHES)
def test_other_searches_give_the_executables_records(tmp_path, arguments, options, mode):
    sites = [KINASE[0], KINASE[2], ("mmcif/1cbs.cif.gz", "ligand:REA")]
    run_kavolta(sites, "-o", tmp_path / "out.txt", "--json", tmp_path / "run.jsonl", "--ligand-cutoff", "6.5",
                *options)
    reference = kavolta.Site.from_files(*KINASE[0])
    targets = [KINASE[2], kavolta.Site.from_ligand("mmcif/1cbs.cif.gz", "REA")]
    results = list(kavolta.screen(reference, targets, **arguments))
    for result, expected in zip(results, target_records(tmp_path / "run.jsonl"), strict=True):
        same_record(result.to_dict(), expected)
    assert {r.mode for r in results} == {mode}


def pdb_atoms(path):
    """The coordinates of the ATOM and HETATM records of a PDB file, in order (first model)."""
    atoms = []
    for line in open(path, encoding="latin-1"):
        if line.startswith("ENDMDL"):
            break
        if line.startswith(("ATOM", "HETATM")):
            atoms.append((float(line[30:38]), float(line[38:46]), float(line[46:54])))
    return np.array(atoms)


def mol2_atoms(path):
    """The coordinates of the @<TRIPOS>ATOM lines of a MOL2 file, in order."""
    atoms, inside = [], False
    for line in open(path, encoding="latin-1"):
        if line.startswith("@<TRIPOS>"):
            inside = line.startswith("@<TRIPOS>ATOM")
            continue
        words = line.split()
        if inside and len(words) >= 5:
            atoms.append(tuple(float(v) for v in words[2:5]))
    return np.array(atoms)


def test_the_matrix_moves_every_atom_onto_the_aligned_copy(workdir):
    # The executable's aligned copies are in the frame of the reference site moved to the origin: the
    # matrix, which moves a target onto the reference structure file, puts each atom there plus the
    # reference's centre.
    run_kavolta(KINASE, "-o", workdir / "out.txt", "-a", "--aligned-dir", workdir / "aligned", cwd=workdir)
    reference = kavolta.Site.from_files(*KINASE[0])
    results = list(kavolta.screen(reference, KINASE[1:]))
    for result in results:
        structure = result.target
        base = structure.rsplit("/", 1)[-1].rsplit(".", 1)
        read = mol2_atoms if base[1] == "mol2" else pdb_atoms
        copy = read(workdir / "aligned" / f"{result.index}_{base[0]}_kv_aligned.{base[1]}")
        moved = result.transform(read(structure)) - reference.center
        assert moved.shape == copy.shape and len(copy) > 1000
        assert np.abs(moved - copy).max() <= 0.002, structure
    one = results[0].transform([1.0, 2.0, 3.0])
    assert one.shape == (3,)
    assert np.allclose(one, results[0].rotation @ [1.0, 2.0, 3.0] + results[0].translation, rtol=0, atol=1e-12)
    with pytest.raises(ValueError):
        results[0].transform(np.zeros((4, 2)))


def test_a_failed_target_is_recorded_or_raised_as_the_executable_does(tmp_path):
    sites = [KINASE[0], KINASE[2], ("structures/5dt0.pdb", "sites/1ldn_A_NAD_A352.txt"), KINASE[3]]
    _, log = run_kavolta(sites, "-o", tmp_path / "out.txt", "--json", tmp_path / "run.jsonl", "--keep-going",
                         expect=3)
    expected = target_records(tmp_path / "run.jsonl")
    reference = kavolta.Site.from_files(*KINASE[0])

    results = list(kavolta.screen(reference, sites[1:], threads=2))
    for result, record in zip(results, expected, strict=True):
        same_record(result.to_dict(), record)
    failed = results[1]
    assert not failed.ok and failed.status == "missing_residue" and failed.d1 is None and failed.rotation is None
    assert failed.error in log
    assert failed.message.endswith("(target 2: structures/5dt0.pdb with residue list sites/1ldn_A_NAD_A352.txt)")

    # Without keep_going the screen stops there, after the results before it, with the same error.
    seen = []
    with pytest.raises(kavolta.Error) as caught:
        for result in kavolta.screen(reference, sites[1:], keep_going=False):
            seen.append(result.index)
    assert seen == [1] and caught.value.message == failed.error and caught.value.kind == "missing_residue"
    with pytest.raises(kavolta.Error):
        kavolta.compare(reference, sites[2])


def test_settings_the_executable_refuses_are_refused_with_its_message(tmp_path):
    reference = kavolta.Site.from_files(*KINASE[0])
    cases = [
        (dict(search=kavolta.SearchSettings(nb_passes=0)), ("-n", "0")),
        (dict(search=kavolta.SearchSettings(nrot=-1)), ("-p", "-1")),
        (dict(search=kavolta.SearchSettings(nrot=2000, ntrans=2000)), ("-p", "2000", "-q", "2000")),
        (dict(threads=-1), ("--threads", "-1")),
    ]
    for arguments, options in cases:
        _, log = run_kavolta(KINASE[:2], "-o", tmp_path / "out.txt", *options, expect=1)
        with pytest.raises(kavolta.Error) as caught:
            kavolta.screen(reference, KINASE[1:2], **arguments)
        assert caught.value.message == log and caught.value.kind == "settings"
    empty = kavolta.Site.from_residues(KINASE[0][0], [])
    with pytest.raises(kavolta.Error, match="names no residue"):
        kavolta.compare(empty, KINASE[1])
    with pytest.raises(TypeError, match="a target is"):
        kavolta.screen(reference, ["structures/5dt0.pdb"])
