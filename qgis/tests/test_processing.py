"""The QGIS Processing provider run headless by qgis_process, against maxrnn-plan.

Each case runs one algorithm on the fixture layers (tests/data, EPSG:32633) and
maxrnn-plan with the same options on data files holding the same coordinates; the
places, values, margins and clients won must be the planner's to the bit. The
longitude/latitude case holds the plugin against maxrnn.geo.best_places.

ctest sets MAXRNN_PLAN_BIN, MAXRNN_SOURCE_DIR and PYTHONPATH (the build's
python/ folder). QGIS runs offscreen with a profile in a temporary folder.
"""

from __future__ import annotations

import json
import os
import shutil
import sqlite3
import subprocess
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
DATA = HERE / "data"
PLUGIN_DIR = HERE.parent


def _qgis_process():
    # Debian's qgis_process wrapper passes --noversioncheck, which qgis_process
    # 3.22 refuses; the binary beside it takes the commands as they are.
    for name in ("qgis_process.bin", "qgis_process"):
        found = shutil.which(name)
        if found:
            return found
    pytest.skip("qgis_process is not installed (Debian's qgis and python3-qgis)")


@pytest.fixture(scope="session")
def qgis(tmp_path_factory):
    """Runs qgis_process with the plugin enabled in a private profile."""
    program = _qgis_process()
    home = tmp_path_factory.mktemp("qgis-home")
    runtime = home / "runtime"
    runtime.mkdir(mode=0o700)
    env = dict(os.environ, HOME=str(home), XDG_RUNTIME_DIR=str(runtime),
               QT_QPA_PLATFORM="offscreen", QGIS_PLUGINPATH=str(PLUGIN_DIR))

    def run(*args, check=True):
        done = subprocess.run([program, *args], env=env, capture_output=True, text=True,
                              timeout=120)
        if check and done.returncode != 0:
            raise AssertionError(f"qgis_process {' '.join(args)} exited {done.returncode}:\n"
                                 f"{done.stdout}\n{done.stderr}")
        return done

    run("plugins", "enable", "maxrnn_qgis")
    listed = run("list").stdout
    assert "maxrnn:severalnewsites" in listed, listed
    return run


@pytest.fixture(scope="session")
def plan_bin():
    value = os.environ.get("MAXRNN_PLAN_BIN")
    if not value or not Path(value).is_file():
        pytest.skip("MAXRNN_PLAN_BIN does not name a built maxrnn-plan")
    return value


def _features(name):
    return json.loads((DATA / f"{name}.geojson").read_text())["features"]


def _data_file(path, features):
    lines = []
    for i, feature in enumerate(features):
        x, y = feature["geometry"]["coordinates"]
        lines.append(f"{i} {float(x)!r} {float(y)!r}")
    path.write_text("\n".join(lines) + "\n")


def _layer(path):
    """The features of a GeoPackage's one layer: (attributes, geometry WKT), in order."""
    from osgeo import ogr

    source = ogr.Open(str(path))
    layer = source.GetLayer(0)
    rows = []
    for feature in layer:
        geometry = feature.GetGeometryRef()
        rows.append((feature.items(), geometry.Clone() if geometry is not None else None))
    return rows


def _run_plugin(qgis, tmp_path, algorithm, options):
    outputs = {key: tmp_path / f"{key.lower()}.gpkg"
               for key in ("OUTPUT_PLACES", "OUTPUT_REGIONS", "OUTPUT_CLIENTS")}
    args = ["--json", "run", f"maxrnn:{algorithm}", "--",
            f"CLIENTS={options.pop('CLIENTS', DATA / 'clients.geojson')}",
            f"SITES={DATA / 'sites.geojson'}"]
    args += [f"{key}={value}" for key, value in options.items()]
    args += [f"{key}={path}" for key, path in outputs.items()]
    done = qgis(*args)
    results = json.loads(done.stdout[done.stdout.index("{"):])["results"]
    return results, {key: _layer(path) for key, path in outputs.items()}, outputs


def _run_planner(plan_bin, tmp_path, flags):
    objects, sites = tmp_path / "objects.txt", tmp_path / "sites.txt"
    _data_file(objects, _features("clients"))
    _data_file(sites, _features("sites"))
    weights = tmp_path / "weights.txt"
    weights.write_text("".join(f"{f['properties']['population']}\n" for f in _features("clients")))
    candidates = tmp_path / "candidates.txt"
    _data_file(candidates, _features("candidates"))
    flags = [{"@weights": str(weights), "@candidates": str(candidates)}.get(f, f) for f in flags]
    out = tmp_path / "plan.json"
    subprocess.run([plan_bin, "--objects", str(objects), "--sites", str(sites), *flags,
                    "--json", str(out)], check=True, capture_output=True, text=True)
    return json.loads(out.read_text())


# (algorithm, the plugin's parameters, maxrnn-plan's flags for the same run)
CASES = [
    ("bestnewsite", {}, []),
    ("bestnewsite", {"WEIGHT": "population", "TIES": "true"}, ["--weights", "@weights", "--ties"]),
    ("bestnewsite", {"ALTERNATIVES": 3, "SEPARATION": 4000},
     ["--alternatives", "3", "--separation", "4000"]),
    ("severalnewsites", {"WEIGHT": "population", "PLACES": 3},
     ["--weights", "@weights", "--places", "3"]),
    ("severalnewsites", {"K": 2, "MAX_RADIUS": 5000, "PLACES": 2},
     ["-k", "2", "--max-radius", "5000", "--places", "2"]),
    ("rankcandidatesites", {"CANDIDATES": DATA / "candidates.geojson", "WEIGHT": "population"},
     ["--weights", "@weights", "--candidates", "@candidates"]),
]


@pytest.mark.parametrize("algorithm, options, flags", CASES,
                         ids=[f"{a}-{'-'.join(map(str, o)) or 'defaults'}" for a, o, _ in CASES])
def test_algorithms_give_the_planners_answer(qgis, plan_bin, tmp_path, algorithm, options, flags):
    results, layers, _ = _run_plugin(qgis, tmp_path, algorithm, dict(options))
    expected = _run_planner(plan_bin, tmp_path, flags)

    assert results["TOTAL"] == expected["total"]
    places = layers["OUTPUT_PLACES"]
    assert len(places) == len(expected["places"])
    ids = [f["properties"]["id"] for f in _features("clients")]
    won_by_rank = {}
    for attributes, geometry in layers["OUTPUT_CLIENTS"]:
        won_by_rank.setdefault(attributes["rank"], []).append(ids.index(attributes["id"]))
    for rank, ((attributes, point), want) in enumerate(zip(places, expected["places"]), start=1):
        assert attributes["rank"] == rank
        # The same CRS in and out: the coordinates go through untouched.
        assert (point.GetX(), point.GetY()) == (want["x"], want["y"])
        assert attributes["value"] == want["value"]
        assert attributes["margin"] == want["margin"]
        assert attributes["won"] == len(want["objects"])
        assert sorted(won_by_rank.get(rank, [])) == want["objects"]
    regions = layers["OUTPUT_REGIONS"]
    assert [a["rank"] for a, _ in regions] == list(range(1, len(places) + 1))
    for (attributes, region), (_, point) in zip(regions, places):
        if attributes["won"] and region is not None:
            # The place lies in its region (on its edge when the margin is 0).
            assert region.Distance(point) <= 1e-6


def test_candidates_carry_their_feature_ids(qgis, tmp_path):
    _, layers, _ = _run_plugin(qgis, tmp_path, "rankcandidatesites",
                               {"CANDIDATES": DATA / "candidates.geojson"})
    # OGR takes the GeoJSON's integer "id" members as the feature ids.
    fids = sorted(a["cand_fid"] for a, _ in layers["OUTPUT_PLACES"])
    assert fids == sorted(f["properties"]["id"] for f in _features("candidates"))


def test_outputs_keep_their_style(qgis, tmp_path):
    _, _, outputs = _run_plugin(qgis, tmp_path, "severalnewsites",
                                {"WEIGHT": "population", "PLACES": 3})
    for key, renderer_field in (("OUTPUT_PLACES", "value"), ("OUTPUT_REGIONS", "value"),
                                ("OUTPUT_CLIENTS", "rank")):
        with sqlite3.connect(outputs[key]) as db:
            rows = db.execute("select styleQML, useAsDefault from layer_styles").fetchall()
        assert len(rows) == 1 and rows[0][1], key
        qml = rows[0][0]
        assert 'type="graduatedSymbol"' in qml and f'attr="{renderer_field}"' in qml, key
        if key == "OUTPUT_PLACES":
            assert 'labelsEnabled="1"' in qml


def test_longitude_latitude_layers_give_the_geo_answer(qgis, tmp_path):
    geopandas = pytest.importorskip("geopandas")
    import maxrnn.geo

    clients = geopandas.read_file(DATA / "clients.geojson").to_crs("EPSG:4326")
    sites = geopandas.read_file(DATA / "sites.geojson").to_crs("EPSG:4326")
    clients.to_file(tmp_path / "clients4326.gpkg", driver="GPKG")
    sites.to_file(tmp_path / "sites4326.gpkg", driver="GPKG")
    results, layers, _ = _run_plugin(
        qgis, tmp_path, "severalnewsites",
        {"CLIENTS": tmp_path / "clients4326.gpkg", "WEIGHT": "population", "PLACES": 2,
         "MAX_RADIUS": 6000})
    # The fixture's sites are in EPSG:32633: the plugin takes the 4326 copy's too.
    # The plugin plans longitude and latitude in maxrnn.geo's local projection
    # (maxrnn.geo.best_places itself now plans them on the sphere).
    import numpy as np
    from pyproj import Transformer

    lonlat = np.column_stack([clients.geometry.x, clients.geometry.y])
    local = maxrnn.geo.local_projection(lonlat, clients.crs)

    def xy(frame):
        moved = frame.to_crs(local)
        return np.column_stack([moved.geometry.x, moved.geometry.y])

    want = maxrnn.plan(xy(clients), xy(sites), weights=clients["population"].to_numpy(),
                       places=2, max_radius=6000)
    back = Transformer.from_crs(local, clients.crs, always_xy=True)
    assert results["TOTAL"] == want.total
    for (attributes, point), place in zip(layers["OUTPUT_PLACES"], want):
        assert attributes["value"] == place.value
        assert attributes["won"] == len(place.objects)
        x, y = back.transform(place.x, place.y)
        assert abs(point.GetX() - x) < 1e-9
        assert abs(point.GetY() - y) < 1e-9


def test_polygon_clients_count_at_their_representative_points(qgis, plan_bin, tmp_path):
    geopandas = pytest.importorskip("geopandas")

    clients = geopandas.read_file(DATA / "clients.geojson")
    from shapely.geometry import box

    blocks = clients.copy()
    # Thin L-shaped lots: their centroids lie outside them, their representative
    # points inside.
    blocks["geometry"] = [
        box(p.x - 300, p.y - 300, p.x + 300, p.y + 300).difference(
            box(p.x - 250, p.y - 250, p.x + 300, p.y + 300))
        for p in clients.geometry]
    blocks.to_file(tmp_path / "blocks.gpkg", driver="GPKG")
    _, layers, _ = _run_plugin(qgis, tmp_path, "bestnewsite",
                               {"CLIENTS": tmp_path / "blocks.gpkg", "WEIGHT": "population"})
    inside = geopandas.read_file(tmp_path / "blocks.gpkg").representative_point()
    objects = tmp_path / "objects.txt"
    objects.write_text("".join(f"{i} {p.x!r} {p.y!r}\n" for i, p in enumerate(inside)))
    sites = tmp_path / "sites.txt"
    _data_file(sites, _features("sites"))
    weights = tmp_path / "weights.txt"
    weights.write_text("".join(f"{w}\n" for w in clients["population"]))
    subprocess.run([plan_bin, "--objects", str(objects), "--sites", str(sites),
                    "--weights", str(weights), "--json", str(tmp_path / "plan.json")], check=True,
                   capture_output=True)
    want = json.loads((tmp_path / "plan.json").read_text())["places"][0]
    (attributes, point), = layers["OUTPUT_PLACES"]
    assert attributes["value"] == want["value"]
    assert (point.GetX(), point.GetY()) == (want["x"], want["y"])


@pytest.mark.parametrize("options, message", [
    ({"K": 7}, "k"),
    ({"ALTERNATIVES": 2}, "Separation"),
])
def test_refusals_name_the_fault(qgis, tmp_path, options, message):
    outputs = [f"{key}=TEMPORARY_OUTPUT"
               for key in ("OUTPUT_PLACES", "OUTPUT_REGIONS", "OUTPUT_CLIENTS")]
    done = qgis("run", "maxrnn:bestnewsite", "--", f"CLIENTS={DATA / 'clients.geojson'}",
                f"SITES={DATA / 'sites.geojson'}",
                *[f"{key}={value}" for key, value in options.items()], *outputs, check=False)
    assert done.returncode != 0
    assert message in done.stdout + done.stderr


def _render(script, out, *args, env_extra=None):
    home = out.parent / "render-home"
    (home / "runtime").mkdir(parents=True, exist_ok=True, mode=0o700)
    env = dict(os.environ, HOME=str(home), XDG_RUNTIME_DIR=str(home / "runtime"),
               QT_QPA_PLATFORM="offscreen", QGIS_PLUGINPATH=str(PLUGIN_DIR))
    subprocess.run(["/usr/bin/python3", str(HERE / script), str(out), *map(str, args)], env=env,
                   check=True, capture_output=True, timeout=120)


def test_rendered_result_shows_the_styled_layers(qgis, tmp_path):
    """Renders what qgis_process wrote, as QGIS opens it, and looks for the styles.

    The pictures stay in the working folder's qgis-render/ (ctest's: the build's
    python/ folder), to be looked at.
    """
    from PyQt5.QtGui import QColor, QImage

    _, _, outputs = _run_plugin(qgis, tmp_path, "severalnewsites",
                                {"WEIGHT": "population", "PLACES": 3})
    pictures = Path.cwd() / "qgis-render"
    pictures.mkdir(exist_ok=True)
    result = pictures / "several-new-sites.png"
    _render("render_map.py", result, DATA / "clients.geojson", DATA / "sites.geojson",
            outputs["OUTPUT_PLACES"], outputs["OUTPUT_REGIONS"], outputs["OUTPUT_CLIENTS"])
    _render("render_dialog.py", pictures / "several-new-sites-dialog.png",
            DATA / "clients.geojson", DATA / "sites.geojson")

    image = QImage(str(result))
    assert not image.isNull()
    reds = greens = 0
    for y in range(0, image.height(), 2):
        for x in range(0, image.width(), 2):
            c = QColor(image.pixel(x, y))
            reds += c.red() > 90 and c.green() < 80 and c.blue() < 80
            greens += c.green() > 60 and c.red() < 0.8 * c.green() and c.blue() < 0.8 * c.green()
    # The clients won (graduated reds) and the places (graduated greens) both show.
    assert reds > 300, reds
    assert greens > 20, greens
    assert (pictures / "several-new-sites-dialog.png").stat().st_size > 10000
