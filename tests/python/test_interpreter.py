"""The module under a Python it was not built for: the import says which Python it is for and what is missing."""
import os
import shutil
import subprocess
import sys
import venv
from pathlib import Path

import pytest

import kavolta

MODULE_DIR = Path(kavolta.__file__).parent


@pytest.fixture(scope="module")
def other_python(tmp_path_factory):
    """Another Python of the same version, without the system's packages (no numpy): a virtual environment."""
    folder = tmp_path_factory.mktemp("venv")
    venv.create(folder, with_pip=False, system_site_packages=False)
    return str(folder / "bin" / "python")


def imported(python, path):
    return subprocess.run([python, "-c", "import kavolta"], capture_output=True, text=True,
                          env=dict(os.environ, PYTHONPATH=str(path)))


def test_the_module_names_the_python_it_was_built_for():
    assert kavolta.built_for == f"{sys.executable} (Python {sys.version.split()[0]})"
    # The compiled module, not the stand-in beside it, is what this Python imports.
    assert kavolta.__file__.endswith(".so") and (MODULE_DIR / "kavolta.py").exists()


def test_a_python_without_numpy_is_told_what_is_missing_and_which_python_to_run(other_python):
    process = imported(other_python, MODULE_DIR)
    assert process.returncode == 1
    last = process.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError: kavolta needs the Python package numpy, which this Python, " + other_python)
    assert f"The kavolta module was built for {kavolta.built_for}: run it with that Python" in last


@pytest.mark.parametrize("who, told", [
    pytest.param("other", "cannot load it. Run it with " + sys.executable, id="another-python"),
    pytest.param("same", "its compiled file is missing from", id="the-compiled-file-missing"),
])
def test_a_python_the_compiled_module_does_not_fit_is_told_which_python_to_run(other_python, tmp_path, who, told):
    # What a Python of another version finds: the stand-in alone (the compiled file's name does not fit it).
    shutil.copy(MODULE_DIR / "kavolta.py", tmp_path)
    process = imported(other_python if who == "other" else sys.executable, tmp_path)
    assert process.returncode == 1
    last = process.stderr.strip().splitlines()[-1]
    assert last.startswith(f"ImportError: The kavolta module in {tmp_path} was built for {kavolta.built_for}: ")
    assert told in last
