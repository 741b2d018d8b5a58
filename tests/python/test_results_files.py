"""Results as files: --json files read into pandas (or dicts), the viewer scripts of chosen results, file names
that are not UTF-8."""
import json
import os
import subprocess
import sys

import pytest

import kavolta
from conftest import KINASE, run_kavolta, same_record, target_records

COLUMNS = ["index", "target", "site", "residues", "d1", "d2", "d3", "d4", "n", "n2", "n3", "n4", "status", "mode"]


@pytest.fixture
def kinase_run(tmp_path):
    """The executable's kinase screen with --json, --pymol and --chimerax, and the module's screen."""
    run_kavolta(KINASE, "-o", tmp_path / "out.txt", "--json", tmp_path / "run.jsonl", "--pymol",
                tmp_path / "run.pml", "--chimerax", tmp_path / "run.cxc")
    reference = kavolta.Site.from_files(*KINASE[0])
    targets = [KINASE[1], kavolta.Site.from_files(*KINASE[2])] + KINASE[3:]
    return tmp_path, reference, list(kavolta.screen(reference, targets))


def test_a_json_file_reads_into_a_data_frame(kinase_run):
    folder, _, results = kinase_run
    frame = kavolta.read_results(folder / "run.jsonl")
    assert list(frame["index"]) == [r.index for r in results]
    for column in COLUMNS:
        assert list(frame[column]) == [r.to_dict()[column] for r in results], column
    assert frame.attrs["run"]["reference"]["structure"] == KINASE[0][0]
    assert frame.attrs["end"]["targets"] == len(results)
    assert list(frame.sort_values("d1")["target"])[:2] == ["structures/5dt0.mol2", "structures/aurka_protein_2c6e.pdb"]


def test_without_pandas_it_reads_into_dicts(kinase_run):
    folder, _, results = kinase_run
    program = ("import sys, json; sys.modules['pandas'] = None; import kavolta; "
               f"print(json.dumps(kavolta.read_results({str(folder / 'run.jsonl')!r})))")
    rows = json.loads(subprocess.run([sys.executable, "-c", program], capture_output=True, check=True).stdout)
    assert len(rows) == len(results)
    for row, result in zip(rows, results):
        same_record(result.to_dict(), dict(row, record="target"))


def test_a_file_cut_short_or_not_of_a_run_is_told(tmp_path, kinase_run):
    folder, _, results = kinase_run
    text = (folder / "run.jsonl").read_text()
    cut = tmp_path / "cut.jsonl"
    cut.write_text(text[:text.rindex('{"record":"target"') + 40])  # killed while writing the last target
    frame = kavolta.read_results(cut)
    assert len(frame) == len(results) - 1 and frame.attrs["end"] is None
    (tmp_path / "empty.jsonl").write_text("")
    lines = text.splitlines(keepends=True)
    (tmp_path / "broken.jsonl").write_text(lines[0] + "not json\n" + "".join(lines[1:]))
    for path, message in [(tmp_path / "none.jsonl", "Cannot read"), (folder / "out.txt", "is not the JSON file"),
                          (tmp_path / "empty.jsonl", "is not the JSON file"), (tmp_path / "broken.jsonl", "Line 2 of")]:
        with pytest.raises(kavolta.Error, match=message):
            kavolta.read_results(path)


def test_viewer_scripts_are_the_executables(kinase_run):
    folder, reference, results = kinase_run
    ranked = sorted(results, key=lambda r: r.d1)  # as the executable ranks them: by d1, then input order
    assert kavolta.pymol_script(reference, ranked) == (folder / "run.pml").read_text()
    assert kavolta.chimerax_script(reference, ranked) == (folder / "run.cxc").read_text()
    best = kavolta.pymol_script(reference, ranked[:3])
    assert "r003_" in best and "r004_" not in best


def test_a_file_name_that_is_not_utf8_comes_back_as_python_names_it(workdir):
    name = b"caf\xe9.pdb"
    os.symlink(os.path.abspath(KINASE[0][0]), os.path.join(os.fsencode(workdir), name))
    sites = [KINASE[0], (os.fsdecode(name), KINASE[0][1])]
    run_kavolta(sites, "-o", workdir / "out.txt", "--json", workdir / "run.jsonl", cwd=workdir)
    os.chdir(workdir)
    [row] = kavolta.read_results("run.jsonl").to_dict("records")
    assert row["target"] == os.fsdecode(name) and "target_bytes" not in row
    result = kavolta.compare(kavolta.Site.from_files(*KINASE[0]), (name, KINASE[0][1].encode()))
    assert result.target == os.fsdecode(name)
    [record] = target_records("run.jsonl")
    assert record["target"] == "caf\ufffd.pdb" and record.pop("target_bytes") == name.hex()
    same_record(result.to_dict(), dict(record, target=os.fsdecode(name)))
