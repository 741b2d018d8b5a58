"""The prefilter of a library search from Python, against the executable's on a library built by the real kavolta-db
from the bundled structures: the same kept sites, records and ranking, bit for bit; K read as --prefilter K reads it,
with its errors."""
import shutil
import sqlite3
import subprocess

import numpy as np
import pytest

import kavolta
from conftest import GRID_OPTIONS, KAVOLTA, REFERENCE, json_records, run_kavolta, same_record

GRID = kavolta.SearchSettings(nrot=6, ntrans=3)  # GRID_OPTIONS

# K as Python gives it, K as the command line gives it, and the sites chosen before ranking (ligands=, entries=,
# and the executable's options for them).
KEPT = [
    pytest.param(4, "4", {}, [], id="count-as-int"),
    pytest.param("30%", "30%", {}, [], id="share"),
    pytest.param(1000, "1000", {}, [], id="more-than-the-library-keeps-every-site"),
    pytest.param("2", "2", dict(ligands="NAD,HEM"), ["--library-ligand", "NAD,HEM"], id="count-as-text-of-ligands"),
    pytest.param("50%", "50%", dict(ligands=["NAD", "HEM"], entries=["1ldn_A", "2hhb", "5mdh_A"]),
                 ["--library-ligand", "NAD,HEM", "--library-entry", "1ldn_A,2hhb,5mdh_A"], id="share-of-both-filters"),
    pytest.param(4, "4", dict(ranking="predicted"), ["--prefilter-ranking", "predicted"], id="predicted"),
    pytest.param("50%", "50%", dict(ranking="predicted", ligands="NAD,HEM"),
                 ["--prefilter-ranking", "predicted", "--library-ligand", "NAD,HEM"], id="predicted-of-ligands"),
    pytest.param(4, "4", dict(ranking="triplets"), ["--prefilter-ranking", "triplets"], id="triplets"),
    pytest.param("50%", "50%", dict(ranking="triplets", entries=["1ldn_A", "2hhb", "5mdh_A"]),
                 ["--prefilter-ranking", "triplets", "--library-entry", "1ldn_A,2hhb,5mdh_A"], id="triplets-of-entries"),
    pytest.param(3, "3", dict(ranking="descriptor"), ["--prefilter-ranking", "descriptor"], id="descriptor-named"),
]


def executable(library, tmp_path, keep, options, *more):
    """The executable's --prefilter run on the library: its --json records."""
    path = tmp_path / "run.jsonl"
    run_kavolta([REFERENCE], "--library", library, "--prefilter", keep, *options, *GRID_OPTIONS, "--json", path,
                "-o", tmp_path / "out.txt", *more)
    return json_records(path)


def test_a_coarse_prefilter_is_the_executables(library, tmp_path):
    """coarse=True keeps what --prefilter-coarse keeps, with the same records and coarse scores."""
    expected = [r for r in executable(library, tmp_path, "4", [], "--prefilter-coarse") if r["record"] == "target"]
    lib = kavolta.Library(library)
    reference = kavolta.Site.from_files(*REFERENCE)
    results = list(lib.search(reference, prefilter=4, coarse=True, search=GRID, threads=2))
    assert len(results) == len(expected) == 4
    for result, record in zip(results, expected):
        same_record(result.to_dict(), record)
        assert (result.site_id, result.prefilter_score, result.prefilter_rank) == (
            record["site"], record["prefilter_score"], record["prefilter_rank"])
        # Both stages: the descriptor's score and rank beside the coarse search's.
        assert (result.descriptor_score, result.descriptor_rank) == (
            record["descriptor_score"], record["descriptor_rank"])
    ranking = lib.rank(reference, 4, coarse=True)
    assert {r.site_id: (r.prefilter_rank, r.prefilter_score) for r in results} == {
        s.site.id: (s.rank, s.score) for s in ranking}
    # The second stage changed what is kept here, so the comparison above shows it ran.
    assert {s.site.id for s in ranking} != {s.site.id for s in lib.rank(reference, 4)}
    with pytest.raises(kavolta.Error, match="coarse=True re-ranks the sites of prefilter=K"):
        lib.search(reference, coarse=True)


@pytest.mark.parametrize("significance", [False, True], ids=["plain", "significance"])
def test_a_cascade_searchs_dataframe_ends_as_the_executables_table(library, tmp_path, significance):
    """A cascade search's DataFrame has the first stage's columns where the executable's table has them: after
    prefilter_score, prefilter_rank, self and, with significance, p_value and e_value; the same values."""
    more = ["--significance"] if significance else []
    executable(library, tmp_path, "4", [], "--prefilter-ranking", "cascade", "--table", tmp_path / "run.tsv", *more)
    header, *rows = [line.split("\t") for line in (tmp_path / "run.tsv").read_text().splitlines()]
    table = [dict(zip(header, row)) for row in rows]
    lib = kavolta.Library(library)
    reference = kavolta.Site.from_files(*REFERENCE)
    frame = lib.search(reference, prefilter=4, coarse=True, search=GRID, threads=2,
                       significance=significance).to_dataframe()
    tail = header[header.index("prefilter_score"):]
    assert list(frame.columns[list(frame.columns).index("prefilter_score"):]) == tail
    assert tail[-2:] == ["descriptor_score", "descriptor_rank"] and len(frame) == len(table) == 4
    assert [(f"{row.descriptor_score:.6f}", str(row.descriptor_rank), row.site) for row in frame.itertuples()] == [
        (row["descriptor_score"], row["descriptor_rank"], row["site"]) for row in table]
    # The cascade changed the order of the first stage: its ranks are not the coarse search's.
    assert list(frame.descriptor_rank) != list(frame.prefilter_rank)
    # One stage only: no descriptor columns, as the executable's table has none.
    plain = lib.search(reference, prefilter=4, search=GRID, significance=significance).to_dataframe()
    assert "descriptor_score" not in plain.columns and "descriptor_rank" not in plain.columns


def test_a_ranking_that_cannot_be_followed_is_refused(library, tmp_path):
    """ranking= is spelled as --prefilter-ranking, needs prefilter=K and does not go with coarse=True (the cascade's
    other spelling) unless it is the cascade; a library without the predicted-d1 features or the triplet fingerprints
    names the upgrade."""
    lib = kavolta.Library(library)
    reference = kavolta.Site.from_files(*REFERENCE)
    for call in (lib.search, lib.rank):
        with pytest.raises(kavolta.Error, match="ranking is descriptor, cascade, predicted or triplets, not \"coarse\""):
            call(reference, prefilter=3, ranking="coarse")
        with pytest.raises(kavolta.Error, match="coarse=True is ranking=\"cascade\""):
            call(reference, prefilter=3, coarse=True, ranking="predicted")
        with pytest.raises(TypeError, match="ranking is"):
            call(reference, prefilter=3, ranking=1)
    with pytest.raises(kavolta.Error, match="ranking= chooses how prefilter=K ranks"):
        lib.search(reference, ranking="predicted")
    assert [s.site.id for s in lib.rank(reference, 3, coarse=True, ranking="cascade")] == [
        s.site.id for s in lib.rank(reference, 3, coarse=True)]
    for column, ranking, missing in (("prediction", "predicted", "predicted-d1 features"),
                                     ("triplets", "triplets", "triplet fingerprint")):
        old = tmp_path / f"old-{column}.db"
        shutil.copy(library, old)
        with sqlite3.connect(old) as db:
            db.execute(f"ALTER TABLE sites DROP COLUMN {column}")
        db.close()
        with pytest.raises(kavolta.Error, match=f"has no {missing}: kavolta-db upgrade .*old-{column}.db computes them"):
            kavolta.Library(old).rank(reference, 3, ranking=ranking)


@pytest.mark.parametrize("keep, keep_text, chosen, options", KEPT)
def test_a_prefiltered_search_is_the_executables(library, tmp_path, keep, keep_text, chosen, options):
    expected = [r for r in executable(library, tmp_path, keep_text, options) if r["record"] == "target"]
    lib = kavolta.Library(library)
    reference = kavolta.Site.from_files(*REFERENCE)
    for threads in (1, 2):
        screen = lib.search(reference, prefilter=keep, search=GRID, threads=threads, **chosen)
        assert len(screen) == len(expected)
        results = list(screen)
        # Every field, the prefilter's score and rank among them, bit for bit; the kept sites in library order,
        # numbered 1 to K.
        assert len(results) == len(expected)
        for result, record in zip(results, expected):
            same_record(result.to_dict(), record)
            assert (result.site_id, result.prefilter_score, result.prefilter_rank) == (
                record["site"], record["prefilter_score"], record["prefilter_rank"])
            assert (result.descriptor_score, result.descriptor_rank) == (None, None)  # one stage only
    # The prefilter kept what it ranks (Library.rank), and only that.
    ranking = lib.rank(reference, keep, **chosen)
    assert {r.site_id: (r.prefilter_rank, r.prefilter_score) for r in results} == {
        s.site.id: (s.rank, s.score) for s in ranking}
    # read_results reads the same prefilter columns from the executable's file.
    frame = kavolta.read_results(tmp_path / "run.jsonl")
    assert list(frame["prefilter_rank"]) == [r.prefilter_rank for r in results]
    assert list(frame["prefilter_score"]) == [r.prefilter_score for r in results]


def test_a_prefilter_keeps_fewer_sites_than_a_full_search_and_the_best_by_descriptor(library):
    """The cases above search a share of the library: the prefilter is not a no-op, and it keeps the related
    NAD sites of the dehydrogenases first."""
    lib = kavolta.Library(library)
    reference = kavolta.Site.from_files(*REFERENCE)
    ranking = lib.rank(reference, 4)
    assert [r.rank for r in ranking] == [1, 2, 3, 4] and len(lib) > 8
    assert [r.score for r in ranking] == sorted((r.score for r in ranking), reverse=True)
    # The reference's own site scores 1; the other dehydrogenases' NAD sites come next.
    assert ranking[0].site.id == "1emd_A:NAD:A:314" and ranking[0].score == 1.0
    assert {r.site.ligand for r in ranking} == {"NAD"}
    # A RankedSite unpacks as (rank, score, site); an int of NumPy is a count as well.
    rank, score, site = ranking[1]
    assert (rank, score, site) == (ranking[1].rank, ranking[1].score, ranking[1].site)
    assert lib.rank(reference, np.int64(4)) == ranking


@pytest.mark.parametrize("keep, keep_text, chosen, options", KEPT[:2] + KEPT[3:])
def test_rank_is_the_prefilter_only_ranking(library, tmp_path, keep, keep_text, chosen, options):
    head, *ranked = executable(library, tmp_path, keep_text, options, "--prefilter-only")
    lib = kavolta.Library(library)
    ranking = lib.rank(kavolta.Site.from_files(*REFERENCE), keep, **chosen)
    assert head["record"] == "prefilter" and head["kept"] == len(ranking) < head["ranked"]
    # Best first, each score bit for bit; each site is the library's, its entry's file as the ranking names it.
    assert [(s.rank, s.score, s.site.id) for s in ranking] == [
        (r["rank"], r["prefilter_score"], r["site"]) for r in ranked]
    listed = {s.id: s for s in lib.sites(**{k: v for k, v in chosen.items() if k != "ranking"})}
    for s, r in zip(ranking, ranked):
        assert s.site == listed[s.site.id]
        assert lib.site(s.site).structure == r["target"]


# Values of K the executable refuses (status 2), each with its own message.
REFUSED = [0, -1, "0", "-3", "2x", "0%", "150%", "", "+4", "2.5"]


@pytest.mark.parametrize("keep", REFUSED, ids=repr)
def test_a_refused_k_raises_the_executables_error(library, keep):
    text = str(keep)
    process = subprocess.run([KAVOLTA, "--library", str(library), "--prefilter", text],
                             input=" ".join(REFERENCE).encode() + b"\n", capture_output=True)
    assert process.returncode == 2 and process.stdout == b""
    lib = kavolta.Library(library)
    reference = kavolta.Site.from_files(*REFERENCE)
    for call in (lambda: lib.search(reference, prefilter=keep), lambda: lib.rank(reference, keep)):
        with pytest.raises(kavolta.Error) as raised:
            call()
        assert raised.value.message == process.stderr.decode()
        assert raised.value.kind == "usage"


@pytest.mark.parametrize("keep", [2.0, True, b"2", None, [2]], ids=repr)
def test_k_of_another_type_is_a_type_error(library, keep):
    lib = kavolta.Library(library)
    reference = kavolta.Site.from_files(*REFERENCE)
    with pytest.raises(TypeError):
        lib.rank(reference, keep)
    if keep is not None:  # None searches without a prefilter
        with pytest.raises(TypeError):
            lib.search(reference, prefilter=keep)


def test_a_library_without_descriptors_is_refused_as_the_executable_refuses_it(library, tmp_path):
    """A library built before descriptors existed (here: its descriptors removed) cannot be ranked: the
    executable's error, and nothing searched."""
    old = tmp_path / "old.db"
    shutil.copy(library, old)
    with sqlite3.connect(old) as connection:
        connection.execute("UPDATE sites SET descriptor = NULL")
    connection.close()
    process = subprocess.run([KAVOLTA, "--library", str(old), "--prefilter", "3"],
                             input=" ".join(REFERENCE).encode() + b"\n", capture_output=True)
    assert process.returncode == 1 and process.stderr.startswith(b"ERROR:\t")
    lib = kavolta.Library(old)
    reference = kavolta.Site.from_files(*REFERENCE)
    for call in (lambda: lib.search(reference, prefilter=3), lambda: lib.rank(reference, 3)):
        with pytest.raises(kavolta.Error) as raised:
            call()
        assert raised.value.message == process.stderr.decode()
    # Without the prefilter the library is searched as before.
    assert [r.site_id for r in lib.search(reference, ligands="NAD", search=GRID)] == [
        s.id for s in lib.sites(ligands="NAD")]
