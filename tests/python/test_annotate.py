"""Library.annotate: a structure's pockets screened against a library of the bundled structures, with the records
of the real kavolta-annotate bit for bit, and its refusals with the executable's messages."""
import subprocess

import pytest

import kavolta
from conftest import DATA, KAVOLTA_ANNOTATE, json_records, same_record


# The prefilter's ranking as Python asks it, and as the executable's options do.
RANKINGS = [
    pytest.param({}, [], id="descriptor"),
    pytest.param({"coarse": True}, ["--prefilter-ranking", "cascade"], id="cascade"),
]


@pytest.mark.parametrize("ranking, options", RANKINGS)
def test_the_pockets_and_their_hits_are_the_executables(library, tmp_path, ranking, options):
    out = tmp_path / "annotation.jsonl"
    subprocess.run([KAVOLTA_ANNOTATE, DATA / "structures/1ldn_A.pdb", "--library", library, "--pockets", "3",
                    "--top", "4", "--prefilter", "8", "--significance", "--exclude-entry", "--json", out, *options],
                   check=True, capture_output=True)
    records = json_records(out)
    pockets = kavolta.Library(library).annotate(DATA / "structures/1ldn_A.pdb", pockets=3, top=4, prefilter=8,
                                                significance=True, exclude_entry=True, threads=2, **ranking)
    listed = [r for r in records if r["record"] == "pocket"]
    assert [p.number for p in pockets] == [r["pocket"] for r in listed]
    for pocket, line in zip(pockets, listed):
        assert (list(pocket.center), pocket.residues, pocket.points, pocket.screened, pocket.score) == \
            (line["center"], line["residues"], line["points"], line["screened"], line["score"])
        hits = [r for r in records if r["record"] == "target" and r["pocket"] == pocket.number]
        assert len(pocket.hits) == len(hits) > 0
        for result, hit in zip(pocket.hits, hits):
            same_record(result.to_dict(), {k: v for k, v in hit.items() if k != "pocket"})
            assert not result.site_id.startswith("1ldn_A:"), "the structure's own entry is left out"
            # The cascade's first stage is carried (and compared above) only when asked for.
            assert (result.descriptor_rank is not None) == bool(ranking)
    # The NAD cleft's best hit is a relative's NAD site, and its ligand is moved into the cleft.
    best = pockets[0].hits[0]
    assert best.site_id.split(":")[1] == "NAD" and best.transferred_ligand is not None


@pytest.mark.parametrize("structure, options, message, kind", [
    pytest.param("structures/1ldn_A.mol2", {}, "ERROR:\tPockets need a PDB or mmCIF structure", "site_list",
                 id="mol2"),
    pytest.param("structures/1ldn_A.pdb", {"prefilter": "0"}, "ERROR:\t--prefilter takes the number", "usage",
                 id="prefilter"),
    pytest.param("structures/1ldn_A.pdb", {"prefilter": None, "coarse": True},
                 "ERROR:\tcoarse=True re-ranks the sites of prefilter=K: give K.", "usage", id="coarse-without-k"),
])
def test_refusals_carry_the_executables_message(library, structure, options, message, kind):
    with pytest.raises(kavolta.Error) as raised:
        kavolta.Library(library).annotate(DATA / structure, **options)
    assert str(raised.value).startswith(message) and raised.value.kind == kind
