"""Site libraries built by the real kavolta-db from the bundled structures: listed as kavolta-db lists them, their
sites equal to the sites of their ligands, searched with the executable's numbers, and their errors."""
import shutil
import sqlite3
import subprocess

import pytest

import kavolta
from conftest import DATA, GRID_OPTIONS, KAVOLTA_DB, REFERENCE, nan_to_none, run_kavolta, same_record, target_records

GRID = kavolta.SearchSettings(nrot=6, ntrans=3)  # GRID_OPTIONS



def db(*arguments):
    return subprocess.run([KAVOLTA_DB, *map(str, arguments)], capture_output=True, text=True)


def rows(text):
    """The tab-separated lines of a kavolta-db listing, without its "#" header."""
    return [line.split("\t") for line in text.splitlines() if not line.startswith("#")]


@pytest.mark.parametrize("ligands, entries, options", [
    pytest.param(None, None, [], id="every-site"),
    pytest.param("NAD,HEM", None, ["--ligand", "NAD,HEM"], id="ligands-as-kavolta-db-writes-them"),
    pytest.param(["NAD"], ["1ldn_A", "5mdh_A"], ["--ligand", "NAD", "--entry", "1ldn_A,5mdh_A"], id="both"),
    pytest.param(None, ["1CBS"], ["--entry", "1CBS"], id="entry-by-its-own-id"),
])
def test_sites_are_listed_as_kavolta_db_lists_them(library, ligands, entries, options):
    listed = rows(db("list", library, *options).stdout)
    assert listed, "the filter keeps some site"
    sites = kavolta.Library(library).sites(ligands=ligands, entries=entries)
    assert [[s.id, str(s.residue_count), str(s.heavy_atoms), s.kind, s.entry_path] for s in sites] == listed


def test_a_library_tells_what_kavolta_db_tells(library):
    lib = kavolta.Library(library)
    info, settings = lib.info(), lib.settings
    assert db("info", library).stdout == (
        f"site library: {info['path']}\nschema version: {info['schema_version']}\nmade by: {info['made_by']}\n"
        f"settings: --cutoff {settings['cutoff']:g} --min-heavy-atoms {settings['min_heavy_atoms']}"
        f"{' --keep-additives' if settings['keep_additives'] else ''}{' --first-copy' if settings['first_copy'] else ''}\n"
        f"entries: {info['entries']} ({info['entries_unreadable']} unreadable, {info['entries_without_ligands']} "
        f"without ligand records, {info['entries_duplicate']} with a name taken by another)\n"
        f"sites: {info['sites']}, of {info['ligand_names']} ligand names\n")
    assert info["settings"] == settings
    assert [[e["path"], e["status"], str(e["sites"]), e["id"], "" if e["resolution"] is None else f"{e['resolution']:g}",
             e["method"], e["message"]] for e in lib.entries()] == rows(db("list", library, "--entries").stdout)
    # Iteration, len() and `in` see the sites of sites().
    assert [s.id for s in lib] == [s.id for s in lib.sites()] and len(lib) == info["sites"]
    assert "1ldn_A:NAD:A:352" in lib and lib.sites()[0] in lib
    assert "1ldn_A:NAD:A:999" not in lib and 352 not in lib
    assert lib.residue_list("1ldn_A:NAD:A:352") == db("site", library, "1ldn_A:NAD:A:352").stdout


# Library sites against the sites their ligands make from the same files: PDB, a ligand of the blank chain,
# gzipped mmCIF, and one of two copies of a ligand (haem of chain B).
SITES = [
    pytest.param("1ldn_A:NAD:A:352", "structures/1ldn_A.pdb", dict(name="NAD", chain="A", number=352), id="pdb"),
    pytest.param("1hpv:478:_:200", "structures/1hpv.pdb", dict(name="478", chain="_", number=200), id="blank-chain"),
    pytest.param("1cbs:REA:A:200", "mmcif/1cbs.cif.gz", dict(name="REA", chain="A", number=200), id="mmcif-gz"),
    pytest.param("2hhb:HEM:B:1", "mmcif/2hhb.cif.gz", dict(name="HEM", chain="B", number=1), id="second-copy"),
]


@pytest.mark.parametrize("site_id, structure, ligand", SITES)
def test_a_library_site_is_the_site_of_its_ligand(library, site_id, structure, ligand):
    from_library = kavolta.Site.from_library(library, site_id)
    from_ligand = kavolta.Site.from_ligand(DATA / structure, **ligand, cutoff=kavolta.Library(library).settings["cutoff"])
    assert from_library.library_id == site_id and from_ligand.library_id is None
    assert (from_library.structure, from_library.residue_list) == (str(DATA / structure), from_ligand.residue_list)
    assert from_library.residues == from_ligand.residues
    assert from_library.center.tolist() == from_ligand.center.tolist()  # bit for bit
    assert from_library.log == from_ligand.log
    # As target and as reference, with and without a search: the same record, bit for bit.
    other = kavolta.Site.from_files(*REFERENCE)
    for search in (GRID, kavolta.SearchSettings(nrot=0, ntrans=0)):
        pairs = [(kavolta.compare(other, from_library, search=search), kavolta.compare(other, from_ligand, search=search)),
                 (kavolta.compare(from_library, other, search=search), kavolta.compare(from_ligand, other, search=search))]
        for a, b in pairs:
            assert nan_to_none(a.to_dict()) == nan_to_none(b.to_dict())


def test_a_search_gives_the_executables_records_and_views(library, tmp_path):
    lib = kavolta.Library(library)
    chosen = lib.sites(ligands="NAD,HEM,REA,478")
    sites = [lib.site(s) for s in chosen]
    # The executable's screen of the same library sites.
    run_kavolta([REFERENCE], "--library", library, "--library-ligand", "NAD,HEM,REA,478", *GRID_OPTIONS,
                "-o", tmp_path / "out.txt", "--json", tmp_path / "run.jsonl", "--pymol", tmp_path / "run.pml",
                "--threads", "2")
    expected = target_records(tmp_path / "run.jsonl")
    # The same sites as an input list names them: the entry's file and its ligand word.
    run_kavolta([REFERENCE] + [(s.structure, s.residue_list) for s in sites], "--ligand-cutoff", "6.5",
                *GRID_OPTIONS, "-o", tmp_path / "listed.txt", "--json", tmp_path / "listed.jsonl", "--threads", "2")
    listed = target_records(tmp_path / "listed.jsonl")
    reference = kavolta.Site.from_files(*REFERENCE)
    for threads in (1, 2):
        screen = lib.search(reference, ligands=["NAD", "HEM", "REA", "478"], search=GRID, threads=threads)
        assert len(screen) == len(chosen)
        results = list(screen)
        assert [r.site_id for r in results] == [s.id for s in chosen] == [r.site for r in results]
        assert len(expected) == len(listed) == len(results)
        for result, executable, line in zip(results, expected, listed):
            same_record(result.to_dict(), executable)
            # The input list names the site by its ligand's word; every number is the same.
            same_record(dict(result.to_dict(), site=line["site"]), line)
            assert result.prefilter_score is None and result.prefilter_rank is None
    # The related NAD sites rank first.
    assert {r.site_id.split(":")[1] for r in sorted(results, key=lambda r: r.d1)[:3]} == {"NAD"}
    # Each result's site is read from the library when asked for, and the viewer script shows it as the
    # executable's does.
    assert [r.target_site.residues for r in results] == [s.residues for s in sites]
    assert results[0].target_site is results[0].target_site
    ranked = sorted(results, key=lambda r: r.d1)
    assert kavolta.pymol_script(reference, ranked) == (tmp_path / "run.pml").read_text()


def test_library_errors_are_kavolta_dbs(library, tmp_path):
    (tmp_path / "text.db").write_text("not a library\n" * 100)
    for path in (tmp_path / "missing.db", tmp_path / "text.db", DATA / "structures"):
        with pytest.raises(kavolta.Error) as raised:
            kavolta.Library(path)
        assert raised.value.message == db("info", path).stderr
        assert raised.value.kind == "input_list"
    lib = kavolta.Library(library)
    unknown = "1ldn_A:NAD:A:999"
    for read in (lambda: lib.site(unknown), lambda: kavolta.Site.from_library(library, unknown),
                 lambda: lib.residue_list(unknown)):
        with pytest.raises(kavolta.Error) as raised:
            read()
        assert raised.value.message == db("site", library, unknown).stderr
    with pytest.raises(TypeError):
        lib.sites(ligands=[352])


def test_a_damaged_site_fails_its_own_target_only(library, tmp_path):
    damaged = tmp_path / "sites.db"
    shutil.copy(library, damaged)
    with sqlite3.connect(damaged) as connection:
        connection.execute("UPDATE sites SET prepared = substr(prepared, 1, 30) || x'00' || substr(prepared, 32) "
                           "WHERE site_id = '1ldn_A:NAD:A:352'")
    connection.close()
    [message] = [line + "\n" for line in db("check", damaged).stderr.splitlines() if "Damaged" in line]
    lib = kavolta.Library(damaged)
    reference = kavolta.Site.from_files(*REFERENCE)
    results = list(lib.search(reference, ligands="NAD", search=GRID, threads=2))
    failed = [r for r in results if not r.ok]
    assert [r.site_id for r in failed] == ["1ldn_A:NAD:A:352"]
    assert failed[0].status == "structure" and failed[0].error == message and failed[0].d1 is None
    assert [r.site_id for r in results] == [s.id for s in lib.sites(ligands="NAD")]
    with pytest.raises(kavolta.Error) as raised:
        list(lib.search(reference, ligands="NAD", search=GRID, keep_going=False))
    assert raised.value.message == message
    with pytest.raises(kavolta.Error):
        lib.site("1ldn_A:NAD:A:352")


def test_a_path_holding_a_nul_is_refused_as_python_refuses_it(library, tmp_path):
    """The part before the NUL names a real file of each kind: a path cut there would open it."""
    listed = tmp_path / "list.txt"
    listed.write_text(f"{DATA / REFERENCE[0]} {DATA / REFERENCE[1]}\n")
    calls = [
        (kavolta.Library, str(library)),
        (kavolta.read_input_list, str(listed)),
        (lambda p: kavolta.Site.from_files(p, DATA / REFERENCE[1]), str(DATA / REFERENCE[0])),
        (lambda p: kavolta.Site.from_library(p, "1ldn_A:NAD:A:352"), str(library)),
    ]
    for call, path in calls:
        for given in (path + "\0zzz", (path + "\0zzz").encode()):
            with pytest.raises(ValueError, match="embedded null byte"):
                call(given)
    with pytest.raises(ValueError, match="embedded null byte"):
        open(str(listed) + "\0zzz")  # the refusal is Python's own


def test_a_search_gives_a_dataframe_with_the_ligand_of_each_site(library, tmp_path):
    # Scored where the sites stand: the table's form is tested here, not the search.
    run_kavolta([REFERENCE], "--library", library, "--library-ligand", "NAD,HEM,REA", "-p", "0", "-q", "0",
                "-o", tmp_path / "out.txt", "--json", tmp_path / "run.jsonl")
    expected = target_records(tmp_path / "run.jsonl")
    lib = kavolta.Library(library)
    reference = kavolta.Site.from_files(*REFERENCE)
    nowhere = kavolta.SearchSettings(nrot=0, ntrans=0)
    frame = lib.search(reference, ligands="NAD,HEM,REA", search=nowhere).to_dataframe()
    assert list(frame.columns) == ["index", "target", "site", "site_id", "ligand", "residues", "d1", "d2", "d3", "d4",
                                   "n", "n2", "n3", "n4", "status", "mode", "message", "prefilter_score",
                                   "prefilter_rank", "self"]
    assert len(frame) == len(expected) > 3
    for row, record in zip(frame.itertuples(index=False), expected):
        assert (row.index, row.target, row.site, row.site_id, row.status) == (
            record["index"], record["target"], record["site"], record["site"], "ok")
        assert [nan_to_none(v) for v in (row.d1, row.d2, row.d3, row.d4)] == [record[k] for k in ("d1", "d2", "d3", "d4")]
        assert [row.residues, row.n, row.n2, row.n3, row.n4] == [record[k] for k in ("residues", "n", "n2", "n3", "n4")]
    # The ligand column is each site's ligand, and what users filter on.
    assert list(frame.ligand) == [s.split(":")[1] for s in frame.site_id]
    assert set(frame.ligand) == {"NAD", "HEM", "REA"}
    assert list(frame[frame.ligand == "HEM"].site_id) == [r["site"] for r in expected if ":HEM:" in r["site"]]

    # Results already taken are not in the frame; a prefilter fills its columns.
    screen = lib.search(reference, prefilter=3, search=nowhere)
    first = next(screen)
    rest = screen.to_dataframe()
    assert list(rest["index"]) == [2, 3] and first.index == 1
    assert list(rest.prefilter_rank.notna()) == [True, True] and rest.ligand.notna().all()


def test_a_screen_gives_a_dataframe_with_failed_targets_and_ligands_when_known():
    reference = kavolta.Site.from_files(*REFERENCE)
    targets = [kavolta.Site.from_ligand("mmcif/1cbs.cif.gz", "REA", cutoff=6.5), ("structures/1ldn_A.pdb",
               "sites/1ldn_A_NAD_A352.txt"), ("structures/missing.pdb", "sites/1ldn_A_NAD_A352.txt")]
    frame = kavolta.screen(reference, targets, search=kavolta.SearchSettings(nrot=0, ntrans=0)).to_dataframe()
    assert list(frame.status) == ["ok", "ok", "structure"]
    assert frame.ligand[0] == "REA" and frame.ligand[1:].isna().all()
    failed = frame.iloc[2]
    assert failed[["residues", "d1", "d2", "d3", "d4", "n", "n4"]].isna().all()
    assert "missing.pdb" in failed.message


@pytest.mark.parametrize("call", [
    pytest.param(lambda lib, ref: lib.sites(ligands="nad"), id="sites"),
    pytest.param(lambda lib, ref: list(lib.search(ref, ligands="nad", search=kavolta.SearchSettings(nrot=0, ntrans=0))),
                 id="search"),
    pytest.param(lambda lib, ref: lib.rank(ref, 3, ligands="nad"), id="rank"),
])
def test_a_filter_that_keeps_nothing_says_why(library, call):
    lib = kavolta.Library(library)
    reference = kavolta.Site.from_files(*REFERENCE)
    with pytest.warns(kavolta.KavoltaWarning) as caught:
        assert len(call(lib, reference)) == 0
    said = [str(w.message) for w in caught]
    assert any("nad" in m and "NAD" in m for m in said), said
    assert any(str(len(lib.sites())) in m for m in said), said


def test_a_search_marks_the_references_own_site_as_the_executable_does(library, tmp_path):
    own = ("structures/1ldn_A.pdb", "sites/1ldn_A_NAD_A352.txt")
    run_kavolta([own], "--library", library, "-p", "0", "-q", "0", "-o", tmp_path / "out.txt",
                "--json", tmp_path / "run.jsonl")
    expected = {r["site"]: r.get("self") for r in target_records(tmp_path / "run.jsonl")}
    results = list(kavolta.Library(library).search(kavolta.Site.from_files(*own),
                                                   search=kavolta.SearchSettings(nrot=0, ntrans=0)))
    assert {r.site_id: r.self for r in results} == expected
    assert [r.site_id for r in results if r.self == "site"] == ["1ldn_A:NAD:A:352"]
