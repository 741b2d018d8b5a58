"""Significance in Python's own screens: kavolta.screen and Library.search with significance=True give each result
the P-value and E-value of `kavolta --significance` for the same screen, bit for bit, in its records and its
DataFrame; max_evalue= keeps the results that --max-evalue keeps, and refuses what it refuses."""
import math

import pytest

import kavolta
from conftest import GRID_OPTIONS, REFERENCE, run_kavolta, same_record, target_records

GRID = kavolta.SearchSettings(nrot=6, ntrans=3)  # GRID_OPTIONS

# The reference itself, its family (NAD sites of dehydrogenases) and unrelated sites, as an input list names them.
TARGETS = [
    REFERENCE,
    ("structures/1ldn_A.pdb", "sites/1ldn_A_NAD_A352.txt"),
    ("structures/1o6z_A.pdb", "sites/1o6z_A_NAD_A3001.txt"),
    ("structures/5mdh_A.mol2", "sites/5mdh_A_NAD_A334.txt"),
    ("structures/2hhb.pdb", "sites/2hhb_HEM_A1.txt"),
    ("structures/5dt0.pdb", "sites/5dt0_SKE_A401.txt"),
    ("structures/1hpv.pdb", "sites/1hpv_478_blank200.txt"),
]


def listed_run(tmp_path, *options):
    """The executable's screen of TARGETS, its list given as a file (the E-values count its targets)."""
    (tmp_path / "list.txt").write_text("".join(f"{s} {r}\n" for s, r in [REFERENCE] + TARGETS))
    run_kavolta([], "-i", tmp_path / "list.txt", *GRID_OPTIONS, "--threads", "2", "-o", tmp_path / "out.txt",
                "--json", tmp_path / "run.jsonl", "--table", tmp_path / "run.tsv", *options)
    return target_records(tmp_path / "run.jsonl"), table_rows(tmp_path / "run.tsv")


def library_run(tmp_path, library, *options):
    run_kavolta([REFERENCE], "--library", library, *GRID_OPTIONS, "--threads", "2", "-o", tmp_path / "out.txt",
                "--json", tmp_path / "run.jsonl", "--table", tmp_path / "run.tsv", *options)
    return target_records(tmp_path / "run.jsonl"), table_rows(tmp_path / "run.tsv")


def table_rows(path):
    header, *lines = [line.split("\t") for line in path.read_text().splitlines()]
    return [dict(zip(header, line)) for line in lines]


SCREENS = {
    "list": (lambda tmp, lib, *o: listed_run(tmp, *o),
             lambda lib, ref, **k: kavolta.screen(ref, TARGETS, search=GRID, threads=2, **k)),
    "library": (lambda tmp, lib, *o: library_run(tmp, lib, *o),
                lambda lib, ref, **k: kavolta.Library(lib).search(ref, search=GRID, threads=2, **k)),
    # The prefilter's K sites are searched, but the E-values count every site of the library.
    "library-prefilter": (lambda tmp, lib, *o: library_run(tmp, lib, "--prefilter", "4", *o),
                          lambda lib, ref, **k: kavolta.Library(lib).search(ref, prefilter=4, search=GRID, threads=2, **k)),
}


@pytest.mark.parametrize("kind", SCREENS)
def test_a_screen_with_significance_gives_the_executables_p_and_e_values(kind, library, tmp_path):
    executable_run, python_screen = SCREENS[kind]
    expected, table = executable_run(tmp_path, library, "--significance")
    reference = kavolta.Site.from_files(*REFERENCE)
    results = list(python_screen(library, reference, significance=True))
    assert len(results) == len(expected) > 3
    for result, record in zip(results, expected):
        same_record(result.to_dict(), record)  # p_value and e_value included, bit for bit
        assert (result.p_value, result.e_value) == (record["p_value"], record["e_value"])
    # Related sites come out significant, unrelated ones not: the screen is a real one.
    assert min(r.e_value for r in results) < 1e-3 < max(r.e_value for r in results)
    frame = python_screen(library, reference, significance=True).to_dataframe()
    assert list(frame.columns[-2:]) == ["p_value", "e_value"]
    assert list(frame.p_value) == [r["p_value"] for r in expected]
    assert [f"{v:.3e}" for v in frame.e_value] == [row["e_value"] for row in table]
    # Without it, nothing of it: the results and the DataFrame's columns of before.
    plain = python_screen(library, reference)
    first = next(plain)
    assert first.p_value is None and first.e_value is None and "p_value" not in first.to_dict()
    assert "p_value" not in plain.to_dataframe().columns


@pytest.mark.parametrize("kind", ["list", "library"])
def test_max_evalue_keeps_the_results_that_the_executable_keeps(kind, library, tmp_path):
    executable_run, python_screen = SCREENS[kind]
    kept, _ = executable_run(tmp_path, library, "--max-evalue", "1e-3")
    reference = kavolta.Site.from_files(*REFERENCE)
    screen = python_screen(library, reference, max_evalue=1e-3)
    results = list(screen)
    assert 0 < len(results) < len(screen)
    for result, record in zip(results, kept):
        same_record(result.to_dict(), record)
    assert len(results) == len(kept) and all(r.e_value <= 1e-3 for r in results)


def test_a_failed_target_is_kept_by_max_evalue_without_significance():
    reference = kavolta.Site.from_files(*REFERENCE)
    # The reference's copy (kept), a heme site (left out) and a target that cannot be read (kept, with its error).
    targets = [REFERENCE, ("structures/2hhb.pdb", "sites/2hhb_HEM_A1.txt"),
               ("structures/missing.pdb", "sites/1ldn_A_NAD_A352.txt")]
    frame = kavolta.screen(reference, targets, search=GRID, max_evalue=1e-3).to_dataframe()
    assert list(frame["index"]) == [1, 3] and list(frame.status) == ["ok", "structure"]
    assert frame.e_value[0] <= 1e-3 and math.isnan(frame.e_value[1]) and math.isnan(frame.p_value[1])


@pytest.mark.parametrize("value, error", [
    pytest.param(-1.0, kavolta.Error, id="negative"),
    pytest.param(float("nan"), kavolta.Error, id="nan"),
    pytest.param(float("inf"), kavolta.Error, id="infinite"),
    pytest.param("0.1", TypeError, id="text"),
    pytest.param(True, TypeError, id="bool"),
])
def test_a_max_evalue_that_is_no_e_value_is_refused(library, value, error):
    reference = kavolta.Site.from_files(*REFERENCE)
    for call in (lambda: kavolta.screen(reference, TARGETS, max_evalue=value),
                 lambda: kavolta.Library(library).search(reference, max_evalue=value)):
        with pytest.raises(error) as raised:
            call()
        if error is kavolta.Error:
            assert raised.value.kind == "usage" and "--max-evalue takes an E-value" in str(raised.value)
