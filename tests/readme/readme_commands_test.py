#!/usr/bin/python3
"""Runs the shell commands that README.md and every page of docs/ show, as a
reader would: each page in a fresh copy of the repository (the files git
tracks), one ```sh block after the other, with the build of this test run
standing in for `build/`. A page is read on its own, so each page makes what its
commands need (a page that leaned on another's files would fail here).

    readme_commands_test.py REPO BUILD_DIR WORK_DIR

A block fails the test when any of its commands fails (bash -e -o pipefail).
Commands that this test cannot run as part of the suite are listed in NOT_RUN
with the reason; every other command of a ```sh block is run. Blocks that show
a session rather than commands use another fence (```text, ```console).

A block that shows a file of the repository names it after its fence
(```text examples/kinase_screen.txt) and must hold exactly that file's lines.
README's commands write only into out/: a quick start leaves the clone clean.
"""
import os
import re
import shutil
import subprocess
import sys
import time

# Commands the suite does not run, by the start of the command, with the reason.
NOT_RUN = {
    "scripts/test.sh": "the test command itself: CI runs it",
    "scripts/run-example.sh": "builds into build/; the suite's build stands in for it, and CI runs the example's "
                              "screen below",
    "cmake": "building by hand: the suite's own build did it",
    "scripts/fuzz.sh": "runs the fuzzers for minutes",
    "build/bench/": "benchmarks take minutes",
    "scripts/time-screen.sh": "a timing script, for a quiet machine",
    "scripts/throughput.sh": "a timing script, for a quiet machine",
    "scripts/measure-": "a measuring script, for a quiet machine",
    "(cd build-asan": "the sanitizer half of the test command: CI runs it",
    "sudo ": "installs into the system",
    "build/tests/": "the test suite itself",
    "pymol ": "opens PyMOL's window (the viewer-script tests run the scripts in PyMOL without one)",
}


def blocks(page, fence="sh"):
    """The blocks of a page fenced with ```FENCE, each as (first line number, word after the fence or None,
    [lines])."""
    found, current, start, named = [], None, 0, None
    for number, line in enumerate(open(page, encoding="utf-8"), 1):
        if current is None:
            words = line.rstrip()[3:].split() if line.startswith("```") else []
            if words and words[0] == fence:
                current, start, named = [], number + 1, words[1] if len(words) > 1 else None
        elif line.startswith("```"):
            found.append((start, named, current))
            current = None
        else:
            current.append(line.rstrip("\n"))
    return found


def shown_files_differ(repo, page, shown):
    """The ```text FILE blocks of a page whose lines are not the file's: a shown list must be the real one."""
    failures = 0
    for start, named, lines in blocks(page, "text"):
        if named is None:
            continue
        path = os.path.join(repo, named)
        actual = open(path, encoding="utf-8").read().splitlines() if os.path.isfile(path) else None
        if actual != lines:
            failures += 1
            print(f"{shown} line {start}: the block shows {named}, but " +
                  ("no such file" if actual is None else f"its {len(lines)} lines are not the file's {len(actual)}"))
    return failures


def commands(lines):
    """Joins continued lines; keeps comments out; yields whole commands (heredocs stay whole)."""
    out, pending, heredoc = [], "", None
    for line in lines:
        if heredoc is not None:
            pending += "\n" + line
            if line.strip() == heredoc:
                out.append(pending)
                pending, heredoc = "", None
            continue
        if not pending and (not line.strip() or line.lstrip().startswith("#")):
            continue
        pending = pending + ("\n" if pending else "") + line
        match = re.search(r"<<-?\s*'?\"?(\w+)'?\"?", line)
        if match:
            heredoc = match.group(1)
            continue
        if line.endswith("\\"):
            continue
        out.append(pending)
        pending = ""
    if pending:
        out.append(pending)
    return out


def reason_not_run(command):
    for start, reason in NOT_RUN.items():
        if command.lstrip().startswith(start):
            return reason
    return None


def fresh_copy(repo, work, build):
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    tracked = subprocess.run(["git", "-C", repo, "ls-files", "-z"], check=True, capture_output=True).stdout
    for name in tracked.decode().split("\0"):
        if not name or not os.path.exists(os.path.join(repo, name)):
            continue
        os.makedirs(os.path.join(work, os.path.dirname(name)), exist_ok=True)
        shutil.copy2(os.path.join(repo, name), os.path.join(work, name), follow_symlinks=False)
    os.symlink(os.path.abspath(build), os.path.join(work, "build"))


def pages(repo):
    """README.md, then every page of docs/ in name order, as paths relative to the repository."""
    docs = os.path.join(repo, "docs")
    found = sorted(name for name in os.listdir(docs) if name.endswith(".md")) if os.path.isdir(docs) else []
    return ["README.md"] + [os.path.join("docs", name) for name in found]


def run_page(repo, build, work, page, env):
    """Runs every command of one page's ```sh blocks in a fresh copy; returns the number that failed."""
    fresh_copy(repo, work, build)
    failures = shown_files_differ(repo, os.path.join(repo, page), page)
    for start, _, lines in blocks(os.path.join(repo, page)):
        for command in commands(lines):
            reason = reason_not_run(command)
            shown = command.splitlines()[0]
            if reason:
                print(f"{page} line {start}: not run ({reason}): {shown}")
                continue
            began = time.monotonic()
            run = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", command], cwd=work, env=env,
                                 stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600)
            took = time.monotonic() - began
            if run.returncode != 0:
                failures += 1
                print(f"{page} line {start}: FAILED with status {run.returncode} ({took:.1f} s): {command}")
                print("  stdout: " + run.stdout[-2000:].replace("\n", "\n  "))
                print("  stderr: " + run.stderr[-2000:].replace("\n", "\n  "))
            else:
                print(f"{page} line {start}: ok ({took:.1f} s): {shown}")
    if page == "README.md":
        failures += files_written_outside(work, repo, "out")
    return failures


def files_written_outside(work, repo, scratch):
    """The files README's commands left in the copy outside its scratch folder: a quick start that writes into
    the repository's root litters a clone (git status) and can overwrite a tracked file's neighbours."""
    tracked = set(subprocess.run(["git", "-C", repo, "ls-files"], check=True, capture_output=True,
                                 text=True).stdout.splitlines())
    stray = []
    for folder, dirs, files in os.walk(work):
        relative = os.path.relpath(folder, work)
        if relative == ".":
            dirs[:] = [d for d in dirs if d not in (scratch, "build")]
        stray += [os.path.normpath(os.path.join(relative, name)) for name in files
                  if os.path.normpath(os.path.join(relative, name)) not in tracked and name != "build"]
    for name in sorted(stray):
        print(f"README.md: a command wrote {name} outside {scratch}/")
    return len(stray)


def main():
    repo, build, work = sys.argv[1:4]
    env = dict(os.environ)
    env["PATH"] = "/usr/bin:" + env.get("PATH", "")  # the distribution's python3 first (PyMOL, the module)
    # CI runs as root on two cores: let OpenMPI start as root and put more ranks than cores.
    env.update(OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1", OMPI_MCA_rmaps_base_oversubscribe="1")
    failures = 0
    for page in pages(repo):
        failures += run_page(repo, build, work, page, env)
    print(f"{failures} command(s) or shown file(s) failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
