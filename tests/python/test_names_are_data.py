"""Names taken from input files are data, never code: an mmCIF entry whose protein chain name holds a line end,
viewer commands, a command separator, quote marks and "</script>" gives PyMOL and ChimeraX scripts that do not run
those commands, HTML pages whose data cannot close their script elements, and JSON Lines that keep the name."""
import gzip
import json
import os
import re
import shutil
import subprocess

import pytest

from conftest import DATA, KAVOLTA

KAVOLTA_MATRIX = (os.path.abspath(os.environ["KAVOLTA_MATRIX_BINARY"]) if "KAVOLTA_MATRIX_BINARY" in os.environ
                  else "kavolta-matrix")

# The commands ChimeraX may run from a --chimerax script.
CHIMERAX_COMMANDS = {"close", "open", "rename", "view", "cartoon", "hide", "show", "style", "color"}


def evil_chain(evil):
    return f"A\nrun {evil}\nopen {evil}; open {evil}\n\"q'</script><!--"


def write_evil_entry(folder, name):
    """2hhb with chain A renamed `name` (a text field: it holds line ends)."""
    lines = gzip.open(DATA / "mmcif" / "2hhb.cif.gz", "rt").read().split("\n")
    columns = [k for k, line in enumerate(lines) if line.startswith("_atom_site.")]
    chain = [lines[k] for k in columns].index("_atom_site.auth_asym_id")
    out = []
    for k, line in enumerate(lines):
        words = line.split()
        if k > columns[-1] and len(words) == len(columns) and words[chain] == "A":
            line = " ".join(words[:chain]) + "\n;" + name + "\n;\n" + " ".join(words[chain + 1:])
        out.append(line)
    (folder / "evil.cif").write_text("\n".join(out))


def chimerax_commands(script):
    """The commands of a .cxc script as ChimeraX splits them: a line ends a command, and so does a ';' outside a
    quoted word; a quoted word ("...") runs to the first quote mark not escaped by a backslash. Comment lines
    (starting with '#') run nothing. Each command is a list of (word, quoted)."""
    commands = []
    for line in script.split("\n"):
        if line.startswith("#") or not line.strip():
            continue
        command, word, quoted, k = [], "", False, 0
        while k < len(line):
            c = line[k]
            if c == '"' and not word:
                end = k + 1
                while end < len(line) and line[end] != '"':
                    end += 2 if line[end] == "\\" else 1
                assert end < len(line), "a quoted word without its end: " + line
                command.append((line[k + 1:end], True))
                k = end + 1
                continue
            if c == ";" or c.isspace():
                if word:
                    command.append((word, False))
                    word = ""
                if c == ";":
                    commands.append(command)
                    command = []
            else:
                word += c
            k += 1
        if word:
            command.append((word, False))
        commands.append(command)
    return [c for c in commands if c]


def check_page(path, name):
    """Every script element's text is whole JSON (nothing closed it early), and the name is in the data."""
    page = path.read_text()
    assert page.count("<script") == page.count("</script>")
    texts = []
    for data in re.findall(r'<script type="application/json"[^>]*>(.*?)</script>', page, re.S):
        texts.append(json.dumps(json.loads(data)))
    assert any(json.dumps(name)[1:-1] in t for t in texts), "the chain name is kept in the page's data"


@pytest.fixture(scope="module")
def outputs(tmp_path_factory):
    folder = tmp_path_factory.mktemp("names")
    evil = folder / "evil.py"
    evil.write_text(f"open({str(folder / 'executed')!r}, 'w').write('ran')\n")
    name = evil_chain(evil)
    write_evil_entry(folder, name)
    (folder / "list.txt").write_text("evil.cif ligand:HEM\nevil.cif ligand:HEM\n")
    quick = ["-p", "0", "-q", "0", "--ligand-cutoff", "6.5"]
    screen = subprocess.run([KAVOLTA, "-i", "list.txt", "-o", "results.txt", *quick, "--pymol", "screen.pml",
                             "--chimerax", "screen.cxc", "--report", "screen.html", "--json", "screen.jsonl"],
                            cwd=folder, capture_output=True, text=True)
    assert screen.returncode == 0, screen.stderr
    matrix = subprocess.run([KAVOLTA_MATRIX, "-i", "list.txt", *quick, "--report", "matrix.html", "--json",
                             "matrix.jsonl"], cwd=folder, capture_output=True, text=True)
    assert matrix.returncode == 0, matrix.stderr
    return folder, name, evil


def test_the_entry_with_that_name_is_scored(outputs):
    folder, _, _ = outputs
    records = [json.loads(line) for line in (folder / "screen.jsonl").read_text().splitlines()]
    assert [r["status"] for r in records if r.get("record") == "target"] == ["ok"]


def test_the_chimerax_script_runs_only_its_own_commands(outputs):
    folder, _, evil = outputs
    script = (folder / "screen.cxc").read_text()
    assert not any(ord(c) < 0x20 and c != "\n" for c in script)
    commands = chimerax_commands(script)
    assert commands
    for command in commands:
        verb, quoted = command[0]
        assert not quoted and verb in CHIMERAX_COMMANDS, command
        if verb == "open":
            assert len(command) == 2 and command[1] == ("evil.cif", True), command
    assert str(evil) not in "".join(w for c in commands for w, quoted in c if not quoted)


def test_pymol_runs_the_script_without_running_the_name(outputs):
    folder, _, _ = outputs
    if shutil.which("pymol", path="/usr/bin") is None:
        pytest.skip("PyMOL is not installed (Debian's pymol)")
    names = folder / "names.json"
    (folder / "names.py").write_text(f"from pymol import cmd\nimport json\n"
                                     f"json.dump(cmd.get_names(), open({str(names)!r}, 'w'))\n")
    env = dict(os.environ, PATH="/usr/bin:" + os.environ.get("PATH", ""))
    run = subprocess.run(["pymol", "-cq", "screen.pml", "names.py"], cwd=folder, env=env, capture_output=True,
                         text=True, timeout=300)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "reference_evil" in json.loads(names.read_text()), run.stdout + run.stderr
    assert not (folder / "executed").exists()


def test_pages_keep_the_name_as_data(outputs):
    folder, name, _ = outputs
    check_page(folder / "screen.html", name)
    check_page(folder / "matrix.html", name)
