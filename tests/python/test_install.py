"""The README's virtual environment: pip install ./python into a fresh one (which
compiles the library, nothing downloaded), then the installed package and its
maxrnn-dask command, with no PYTHONPATH and no PROJ_DATA set."""

from __future__ import annotations

import os
import shutil
import subprocess
import venv

import pytest

from conftest import SOURCE_DIR


@pytest.fixture(scope="module")
def environment(tmp_path_factory):
    folder = tmp_path_factory.mktemp("venv")
    venv.EnvBuilder(system_site_packages=True, with_pip=False).create(folder)
    python = folder / "bin" / "python"
    env = {key: value for key, value in os.environ.items()
           if key not in ("PYTHONPATH", "PROJ_DATA", "PROJ_LIB")}
    env["MAXRNN_BUILD_JOBS"] = "4"
    # pip builds in the folder it is given: a copy, so that the build starts
    # afresh and the sources stay as they are. setup.py takes ../src and the
    # version from ../CMakeLists.txt.
    sources = tmp_path_factory.mktemp("sources")
    shutil.copytree(SOURCE_DIR / "python", sources / "python",
                    ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
    shutil.copytree(SOURCE_DIR / "src", sources / "src")
    shutil.copy(SOURCE_DIR / "CMakeLists.txt", sources)
    # The venv has no pip of its own: Debian's, run by the venv's interpreter,
    # installs into the venv.
    done = subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation",
                           "--no-deps", "--no-index", "--no-cache-dir", "-q",
                           str(sources / "python")],
                          env=env, capture_output=True, text=True, timeout=900)
    if done.returncode != 0 and "No module named pip" in done.stderr:
        pytest.skip("pip is not installed (Debian's python3-pip)")
    assert done.returncode == 0, done.stdout + done.stderr
    return folder, env


def test_the_installed_package_is_used(environment, tmp_path):
    folder, env = environment
    done = subprocess.run([str(folder / "bin" / "python"), "-c",
                           "import maxrnn; print(maxrnn.__file__)"],
                          env=env, cwd=tmp_path, capture_output=True, text=True, check=True)
    assert done.stdout.startswith(str(folder))


def test_geo_finds_proj_data_in_a_virtual_environment(environment, tmp_path):
    pytest.importorskip("geopandas")
    folder, env = environment
    script = (
        "import maxrnn.geo, geopandas, pyproj, os\n"
        "from shapely.geometry import Point\n"
        "c = geopandas.GeoDataFrame(geometry=[Point(13.4, 52.5), Point(13.5, 52.52)], crs=4326)\n"
        "s = geopandas.GeoDataFrame(geometry=[Point(13.3, 52.4)], crs=4326)\n"
        "print(maxrnn.geo.best_places(c, s)['value'][0], os.environ['PROJ_DATA'])\n"
    )
    done = subprocess.run([str(folder / "bin" / "python"), "-c", script], env=env, cwd=tmp_path,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "PROJ data directory not found" not in done.stderr
    value, proj_data = done.stdout.split()
    assert float(value) == 2
    assert os.path.isfile(os.path.join(proj_data, "proj.db"))


def test_maxrnn_dask_is_installed(environment, tmp_path):
    folder, env = environment
    command = folder / "bin" / "maxrnn-dask"
    done = subprocess.run([str(command), "--help"], env=env, capture_output=True, text=True,
                          check=True)
    assert done.stdout.startswith("usage: maxrnn-dask ")
    # A refusal before any cluster starts: the sites file is missing.
    (tmp_path / "c-1.csv").write_text("x,y\n0,0\n")
    done = subprocess.run([str(command), "--clients", "c-*.csv", "--sites", "missing.txt"],
                          env=env, cwd=tmp_path, capture_output=True, text=True)
    assert done.returncode == 1
    assert "missing.txt" in done.stderr
