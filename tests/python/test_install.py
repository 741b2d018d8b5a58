"""`cmake --install` puts the module, with its type hints, where Python finds modules for the prefix."""
import os
import subprocess
import sys
import sysconfig
from pathlib import Path

import pytest

from conftest import ROOT

SITE_DIR = ROOT / "python" / "site_dir.py"


def site_dir(prefix):
    return subprocess.run([sys.executable, str(SITE_DIR), str(prefix)], capture_output=True, text=True,
                          check=True).stdout.strip()


def test_an_installed_module_imports_from_its_prefix(tmp_path):
    build = os.environ.get("KAVOLTA_BUILD_DIR")
    if not build:
        pytest.skip("KAVOLTA_BUILD_DIR (set by ctest) names the build to install")
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", build, "--prefix", str(prefix)], check=True, capture_output=True)
    folder = Path(site_dir(prefix))
    assert folder == prefix / "lib" / f"python{sysconfig.get_python_version()}" / "site-packages"
    assert (folder / "kavolta.pyi").exists() and (prefix / "bin" / "kavolta").exists()
    # The stand-in that tells another Python which one to run is installed too; this Python loads the compiled file.
    assert (folder / "kavolta.py").exists()
    env = dict(os.environ, PYTHONPATH=str(folder))
    imported = subprocess.run([sys.executable, "-c", "import kavolta; print(kavolta.__file__)"], env=env,
                              capture_output=True, text=True, cwd=tmp_path, check=True)
    assert imported.stdout.startswith(str(folder)) and imported.stdout.strip().endswith(".so")


def test_prefixes_that_python_searches_install_into_a_folder_it_searches():
    # A prefix holding a folder of the interpreter's own module path installs there (Debian's /usr/local:
    # dist-packages; ~/.local: the user's site-packages), so that no PYTHONPATH is needed.
    import site
    searched = [p for p in sys.path if p.endswith(("site-packages", "dist-packages"))] + [site.getusersitepackages()]
    prefixes = {Path(*Path(p).parts[:Path(p).parts.index("lib")]) for p in searched if "lib" in Path(p).parts}
    assert prefixes
    for prefix in prefixes:
        found = site_dir(prefix)
        assert found in searched and Path(found).is_relative_to(prefix), (prefix, found)
