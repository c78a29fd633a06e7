"""Shared pieces of the package's tests: the programs to compare against, case
folders written as the program reads them, and the program's outputs parsed.

ctest sets MAXRNN_BIN, MAXRNN_PLAN_BIN, MAXRNN_REPORT_BIN, MAXRNN_SOURCE_DIR and
PYTHONPATH (the build's python/ folder).
"""

from __future__ import annotations

import json
import os
import subprocess
from dataclasses import dataclass
from pathlib import Path
from typing import Optional

import numpy as np
import pytest

SOURCE_DIR = Path(os.environ.get("MAXRNN_SOURCE_DIR", Path(__file__).resolve().parents[2]))
CASES_DIR = SOURCE_DIR / "tests" / "e2e" / "cases"


def _program(variable: str) -> Path:
    value = os.environ.get(variable)
    if not value or not Path(value).is_file():
        pytest.skip(f"{variable} does not name a built program")
    return Path(value)


@pytest.fixture(scope="session")
def maxrnn_bin() -> Path:
    return _program("MAXRNN_BIN")


@pytest.fixture(scope="session")
def plan_bin() -> Path:
    return _program("MAXRNN_PLAN_BIN")


@pytest.fixture(scope="session")
def report_bin() -> Path:
    return _program("MAXRNN_REPORT_BIN")


def number_text(value) -> str:
    """The value as a data file holds it: Python's shortest text of the number."""
    return repr(value.item() if isinstance(value, np.generic) else value)


def write_points(path: Path, points, labels=None) -> None:
    rows = []
    for i, (x, y) in enumerate(points):
        label = i if labels is None else int(labels[i])
        rows.append(f"{label} {number_text(x)} {number_text(y)}\n")
    path.write_text("".join(rows))


def write_case(
    folder: Path, objects, sites, method=2, k=1, L=3, m=20, M=50, reinsert_p=15, dim=2
) -> Path:
    """A folder the program runs in: conf.txt and the two data files."""
    folder.mkdir(parents=True, exist_ok=True)
    write_points(folder / "objects.txt", objects)
    write_points(folder / "sites.txt", sites)
    values = [len(objects), len(sites), "objects.txt", "sites.txt", k, L, method, "",
              m, M, dim, reinsert_p, 0, "data.txt", "query.txt"]
    (folder / "conf.txt").write_text("\n".join(str(v) for v in values) + "\n")
    return folder


@dataclass
class ProgramRun:
    status: int
    stdout: str
    stderr: str
    debug: Optional[str]


def run_program(binary: Path, folder: Path) -> ProgramRun:
    """The program run in folder, with its streams and debug.txt (None when not written)."""
    debug = folder / "debug.txt"
    if debug.exists():
        debug.unlink()
    done = subprocess.run(
        [str(binary)], cwd=folder, capture_output=True, text=True, timeout=60,
        env={**os.environ, "MAXRNN_THREADS": "2"},
    )
    return ProgramRun(done.returncode, done.stdout, done.stderr,
                      debug.read_text() if debug.exists() else None)


def debug_text(stats: dict) -> str:
    """The 21 lines of debug.txt for a result's stats, in the program's formats."""
    def f(name):
        return "%.10f\n" % stats[name]

    def d(name):
        return "%d\n" % stats[name]

    return "".join([
        "// overlapTable\n", f("avgOverlapSize"), d("overlapTableStorage"),
        "// pruning\n", d("noOfProcessedEntry"), d("noOfIntersection"),
        "// Rtree\n", d("noOfNodeRootP"), d("storageRootP"), d("noOfNodeRootC"),
        d("storageRootC"),
        "// totalStorage\n", d("totalStorage"),
        "// influence value\n", f("maxInfluenceValue"), f("avgInfluenceValue"),
        f("minInfluenceValue"),
        "// apriori\n", d("noOfCandidate"), d("candidateStorage"), d("noOfCandidatePoint"),
    ])


def report_sets(binary: Path, conf: Path, scratch: Path) -> list:
    """Each rank's objects (ascending) as maxrnn-report's GeoJSON gives them."""
    out = scratch / "report.geojson"
    subprocess.run(
        [str(binary), "--conf", str(conf), "--geojson", str(out), "--no-projection"],
        cwd=scratch, check=True, capture_output=True, timeout=60,
    )
    features = json.loads(out.read_text())["features"]
    return [f["properties"]["objectIds"] for f in features if f["properties"]["kind"] == "rank"]


def random_points(rng: np.random.Generator, count: int, spread: float = 100.0) -> np.ndarray:
    """Uniform points with a few exact repeats and points on a grid, so that the
    cases hold coincident circles and ties as well as general positions."""
    points = rng.uniform(-spread, spread, (count, 2))
    if count >= 10:
        points[: count // 10] = np.round(points[: count // 10] / 10) * 10
        points[-2] = points[-1]
    return points
