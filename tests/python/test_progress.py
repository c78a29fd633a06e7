"""Progress of the planner (maxrnn.plan, maxrnn.geo.best_places) and of the
companion programs: the steps reported, the answer unchanged, and no bar where
none is asked for."""

from __future__ import annotations

import os
import re
import subprocess

import numpy as np
import pytest

import maxrnn
from conftest import SOURCE_DIR


@pytest.fixture(scope="module")
def points():
    rng = np.random.default_rng(11)
    return rng.random((1500, 2)), rng.random((40, 2)), rng.random((7, 2))


def _fields(result):
    return [(p.x, p.y, p.value, p.margin, p.objects.tolist()) for p in result.places]


# (mode arguments, the steps reported as (step, done, total))
MODES = [
    ({}, [("radii", 0, 1), ("index", 0, 1), ("walk", 0, 1)]),
    ({"places": 3}, [("radii", 0, 1), ("index", 0, 1)] + [("walk", n, 3) for n in range(4)]),
    ({"alternatives": 2, "separation": 0.2},
     [("radii", 0, 1), ("index", 0, 1)] + [("walk", n, 2) for n in range(3)]),
    ({"candidates": "c"}, [("radii", 0, 1), ("index", 0, 1)] + [("candidates", n, 7)
                                                                for n in range(8)]),
]


@pytest.mark.parametrize("mode, steps", MODES, ids=["best", "places", "alternatives",
                                                    "candidates"])
def test_plan_reports_its_steps_and_keeps_its_answer(points, mode, steps):
    objects, sites, candidates = points
    mode = {key: candidates if value == "c" else value for key, value in mode.items()}
    seen = []
    with_progress = maxrnn.plan(objects, sites, progress=lambda *step: seen.append(step), **mode)
    assert seen == steps
    assert _fields(with_progress) == _fields(maxrnn.plan(objects, sites, **mode))


def test_a_bar_of_tqdm_on_standard_error(points, capsys):
    pytest.importorskip("tqdm")
    objects, sites, _ = points
    result = maxrnn.plan(objects, sites, places=2, progress=True)
    assert "walking the circles" in capsys.readouterr().err
    assert _fields(result) == _fields(maxrnn.plan(objects, sites, places=2))


def test_an_exception_of_the_callback_is_raised_once_the_plan_returns(points):
    objects, sites, _ = points
    calls = []

    def stop(*step):
        calls.append(step)
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        maxrnn.plan(objects, sites, places=3, progress=stop)
    assert len(calls) == 1  # not called again once it failed
    assert maxrnn.plan(objects, sites).places[0].value > 0


def test_progress_of_the_wrong_kind_is_refused(points):
    objects, sites, _ = points
    with pytest.raises(TypeError, match="progress must be None, True or a callable"):
        maxrnn.plan(objects, sites, progress="yes")


def test_geo_best_places_takes_progress(points):
    geopandas = pytest.importorskip("geopandas")
    import maxrnn.geo

    objects, sites, _ = points
    clients = geopandas.GeoDataFrame(geometry=geopandas.points_from_xy(*objects.T), crs=3857)
    existing = geopandas.GeoDataFrame(geometry=geopandas.points_from_xy(*sites.T), crs=3857)
    seen = []
    maxrnn.geo.best_places(clients, existing, places=2, progress=lambda *s: seen.append(s[0]))
    assert seen[-1] == "walk"


def _program(variable, name):
    value = os.environ.get(variable)
    if not value:
        value = str(os.path.join(os.path.dirname(os.environ.get("MAXRNN_PLAN_BIN", "")), name))
    if not os.path.isfile(value):
        pytest.skip(f"{variable} does not name a built {name}")
    return value


@pytest.mark.parametrize("name, variable, arguments, bar", [
    ("maxrnn-plan", "MAXRNN_PLAN_BIN",
     ["--objects", "{uniform}/objects.txt", "--sites", "{uniform}/sites.txt", "--places", "2"],
     "Planning: walking the circles 100%"),
    ("maxrnn-report", "MAXRNN_REPORT_BIN", ["--conf", "{uniform}/conf.txt"], "Step 7: Iterative Step"),
    ("maxrnn-import", "MAXRNN_IMPORT_BIN",
     ["--objects", "{fixtures}/clients.geojson", "--sites", "{fixtures}/sites.geojson",
      "--out", "{tmp}/imported"], "Reading objects 100% |"),
])
def test_programs_draw_a_bar_only_when_asked(tmp_path, name, variable, arguments, bar):
    program = _program(variable, name)
    places = {"uniform": SOURCE_DIR / "examples" / "uniform",
              "fixtures": SOURCE_DIR / "qgis" / "tests" / "data", "tmp": tmp_path}
    command = [program] + [a.format(**places) for a in arguments]
    runs = {}
    for wanted in (None, "1", "0"):
        env = {k: v for k, v in os.environ.items() if k != "MAXRNN_PROGRESS"}
        if wanted is not None:
            env["MAXRNN_PROGRESS"] = wanted
        runs[wanted] = subprocess.run(command, env=env, capture_output=True, text=True,
                                      timeout=120)
        assert runs[wanted].returncode == 0, runs[wanted].stderr
    # A pipe is no terminal: no bar unless asked, and the output the same either way.
    assert runs[None].stderr == runs["0"].stderr == ""
    assert bar in runs["1"].stderr
    assert "\r" not in runs["1"].stderr
    # The report says how long its steps took: those lines differ from run to run.
    def untimed(text):
        return re.sub(r"[0-9.]+ s\b", "<seconds> s", text)

    assert untimed(runs[None].stdout) == untimed(runs["1"].stdout) == untimed(runs["0"].stdout)
