"""Screens on native threads: two at once from two Python threads, the GIL free while they work, and a screen
stopped promptly by Ctrl-C or close()."""
import os
import select
import signal
import subprocess
import sys
import threading
import time

import kavolta
from conftest import DATA, KINASE, same_record, target_records, run_kavolta

# A search that would take minutes: 65 angles per axis and 11 translations per axis.
LONG_SEARCH = "kavolta.SearchSettings(nrot=64, ntrans=11)"


def test_two_python_threads_screen_at_once(tmp_path):
    run_kavolta(KINASE, "-o", tmp_path / "out.txt", "--json", tmp_path / "run.jsonl")
    expected = target_records(tmp_path / "run.jsonl")
    reference = kavolta.Site.from_files(*KINASE[0])
    found, failures = {}, []

    def screen(threads):
        try:
            found[threads] = [r.to_dict() for r in kavolta.screen(reference, KINASE[1:], threads=threads)]
        except BaseException as e:  # noqa: B036 - reported by the main thread
            failures.append(e)

    workers = [threading.Thread(target=screen, args=(n,)) for n in (1, 2)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert not failures
    for threads in (1, 2):
        assert len(found[threads]) == len(expected)
        for record, executable in zip(found[threads], expected):
            same_record(record, executable)


def test_python_runs_while_a_screen_works_and_close_stops_it():
    reference = kavolta.Site.from_files(*KINASE[0])
    screen = kavolta.screen(reference, KINASE[2:3], search=eval(LONG_SEARCH), threads=1)
    outcome = []
    iterating = threading.Thread(target=lambda: outcome.extend(screen))
    iterating.start()
    time.sleep(0.3)
    # The other thread waits inside the screen: were the GIL held there, this loop could not run.
    spins, end = 0, time.monotonic() + 0.3
    while time.monotonic() < end:
        spins += 1
    assert spins > 1000
    assert iterating.is_alive()
    screen.close()  # from another thread than the one iterating
    iterating.join(timeout=30)
    assert not iterating.is_alive() and outcome == []
    assert list(screen) == []
    # The module goes on working.
    assert kavolta.compare(reference, KINASE[1]).d1 == 0.0


def interrupted_run(program):
    """Runs `program` in a Python process of its own, sends it SIGINT once it printed "started" and waited
    a second, and returns its output lines and the seconds from the signal to its "interrupted" line."""
    child = subprocess.Popen([sys.executable, "-c", program], cwd=DATA, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=dict(os.environ))
    try:
        assert child.stdout.readline().strip() == "started"
        time.sleep(1.0)
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        # A child that does not stop is not waited for to the end of its work.
        assert select.select([child.stdout], [], [], 60)[0], "no answer to Ctrl-C within a minute"
        line = child.stdout.readline().strip()
        seconds = time.monotonic() - sent
        rest = child.stdout.read().split()
        assert child.wait(timeout=60) == 0, child.stderr.read()
    finally:
        child.kill()
    return [line] + rest, seconds


PROLOGUE = f"""
import kavolta
reference = kavolta.Site.from_files({KINASE[0]!r}[0], {KINASE[0]!r}[1])
targets = {KINASE[1:]!r}
print("started", flush=True)
"""
EPILOGUE = """
print(round(kavolta.compare(reference, targets[0]).d1, 4), flush=True)
"""


def test_ctrl_c_stops_a_long_screen_promptly():
    # 300 targets: a minute of work or more; Ctrl-C ends it within a few seconds, between or inside searches.
    lines, seconds = interrupted_run(PROLOGUE + """
try:
    for result in kavolta.screen(reference, targets * 60, threads=2):
        pass
    print("finished")
except KeyboardInterrupt:
    print("interrupted", flush=True)
""" + EPILOGUE)
    assert lines == ["interrupted", "0.0"]
    assert seconds < 5


def test_ctrl_c_stops_one_long_search_promptly():
    lines, seconds = interrupted_run(PROLOGUE + f"""
try:
    kavolta.compare(reference, targets[1], search={LONG_SEARCH}, threads=2)
    print("finished")
except KeyboardInterrupt:
    print("interrupted", flush=True)
""" + EPILOGUE)
    assert lines == ["interrupted", "0.0"]
    assert seconds < 5
