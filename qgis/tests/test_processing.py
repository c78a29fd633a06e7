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
import sys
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


def _rings(multipolygon):
    """An OGR multipolygon as maxrnn-plan's JSON holds a zone: polygons of rings of [x, y]."""
    return [[list(map(list, polygon.GetGeometryRef(r).GetPoints()))
             for r in range(polygon.GetGeometryCount())]
            for polygon in (multipolygon.GetGeometryRef(p)
                            for p in range(multipolygon.GetGeometryCount()))]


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
    ("severalnewsites", {"WEIGHT": "population", "PLACES": 3, "JOINT": "true"},
     ["--weights", "@weights", "--places", "3", "--joint"]),
    ("severalnewsites", {"PLACES": 4, "JOINT": "true", "TIME_LIMIT": 60, "MAX_RADIUS": 5000},
     ["--places", "4", "--joint", "--time-limit", "60", "--max-radius", "5000"]),
    ("bestnewsite", {"WEIGHT": "population", "MIN_SITE_DISTANCE": 3000},
     ["--weights", "@weights", "--min-site-distance", "3000"]),
    ("severalnewsites", {"PLACES": 3, "SEPARATION": 6000, "MIN_SITE_DISTANCE": 1000},
     ["--places", "3", "--separation", "6000", "--min-site-distance", "1000"]),
    ("rankcandidatesites", {"CANDIDATES": DATA / "candidates.geojson", "WEIGHT": "population"},
     ["--weights", "@weights", "--candidates", "@candidates"]),
    # Candidates 1 and 4 lie within 4,000 of a site.
    ("rankcandidatesites", {"CANDIDATES": DATA / "candidates.geojson", "MIN_SITE_DISTANCE": 4000},
     ["--candidates", "@candidates", "--min-site-distance", "4000"]),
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
    if algorithm == "severalnewsites":
        # How the sites were chosen, and for joint the planner's proof, as it says them.
        assert results["CHOSEN"] == expected.get("chosen", "greedy")
        if results["CHOSEN"] == "joint":
            assert (results["GREEDY_TOTAL"], results["BOUND"], results["OPTIMAL"]) == (
                expected["greedy_total"], expected["bound"], expected["optimal"])
    regions = layers["OUTPUT_REGIONS"]
    assert [a["rank"] for a, _ in regions] == list(range(1, len(places) + 1))
    for (attributes, region), (_, point) in zip(regions, places):
        if attributes["won"] and region is not None:
            # The place lies in its region (on its edge when the margin is 0).
            assert region.Distance(point) <= 1e-6


def test_candidates_too_close_are_named(qgis, tmp_path):
    done = qgis("run", "maxrnn:rankcandidatesites", "--", f"CLIENTS={DATA / 'clients.geojson'}",
                f"SITES={DATA / 'sites.geojson'}", f"CANDIDATES={DATA / 'candidates.geojson'}",
                "MIN_SITE_DISTANCE=4000",
                *[f"{key}=TEMPORARY_OUTPUT"
                  for key in ("OUTPUT_PLACES", "OUTPUT_REGIONS", "OUTPUT_CLIENTS")])
    assert ("2 candidates left out, closer than the least distance to a site: features 1, 4"
            in done.stdout + done.stderr), done.stdout + done.stderr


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


def test_zones_of_longitude_latitude_layers_are_planned_in_metres(qgis, tmp_path):
    geopandas = pytest.importorskip("geopandas")
    import maxrnn
    import maxrnn.geo
    import numpy as np
    from pyproj import Transformer

    clients = geopandas.read_file(DATA / "clients.geojson").to_crs("EPSG:4326")
    sites = geopandas.read_file(DATA / "sites.geojson").to_crs("EPSG:4326")
    clients.to_file(tmp_path / "clients4326.gpkg", driver="GPKG")
    outputs = {key: tmp_path / f"{key.lower()}.gpkg"
               for key in ("OUTPUT_PLACES", "OUTPUT_REGIONS", "OUTPUT_CLIENTS", "OUTPUT_ZONES")}
    qgis("run", "maxrnn:zones", "--", f"CLIENTS={tmp_path / 'clients4326.gpkg'}",
         f"SITES={DATA / 'sites.geojson'}", "WEIGHT=population", "FRACTIONS=0.9",
         *[f"{key}={path}" for key, path in outputs.items()])
    lonlat = np.column_stack([clients.geometry.x, clients.geometry.y])
    local = maxrnn.geo.local_projection(lonlat, clients.crs)
    to_local = Transformer.from_crs(clients.crs, local, always_xy=True)
    metres = np.column_stack(to_local.transform(lonlat[:, 0], lonlat[:, 1]))
    site_metres = np.column_stack(to_local.transform(sites.geometry.x, sites.geometry.y))
    want, = maxrnn.plan(metres, site_metres, weights=clients["population"], zones=[0.9]).zones

    (attributes, geometry), = _layer(outputs["OUTPUT_ZONES"])
    assert attributes["min_value"] == want.min_value
    # Square metres and metres of the local projection, not degrees.
    assert attributes["area"] == pytest.approx(want.area, rel=1e-9)
    assert attributes["across"] == pytest.approx(want.across, rel=1e-9)
    (_, point), = _layer(outputs["OUTPUT_PLACES"])
    assert geometry.Distance(point) <= 1e-9
    west, east, south, north = geometry.GetEnvelope()
    assert -180 <= west < east <= 180 and -90 <= south < north <= 90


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
    ({"PLACES": 2, "TIME_LIMIT": 5}, "goes with Choose them together"),
    ({"PLACES": 2, "JOINT": "true", "TIME_LIMIT": 0}, "more than 0 seconds"),
    ({"FRACTIONS": "0.9,1.5"}, "1.5 is not above 0 and at most 1"),
    ({"FRACTIONS": "0.9,half"}, "'half' is not a number"),
    ({"FRACTIONS": " , "}, "give at least one"),
])
def test_refusals_name_the_fault(qgis, tmp_path, options, message):
    outputs = [f"{key}=TEMPORARY_OUTPUT"
               for key in ("OUTPUT_PLACES", "OUTPUT_REGIONS", "OUTPUT_CLIENTS")]
    algorithm = ("severalnewsites" if "PLACES" in options else
                 "zones" if "FRACTIONS" in options else "bestnewsite")
    if algorithm == "zones":
        outputs.append("OUTPUT_ZONES=TEMPORARY_OUTPUT")
    done = qgis("run", f"maxrnn:{algorithm}", "--", f"CLIENTS={DATA / 'clients.geojson'}",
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


@pytest.fixture(scope="module")
def database():
    """The package tests' private PostgreSQL with PostGIS, with the fixture layers
    also in their own CRS (EPSG:32633) as clients_utm and sites_utm."""
    sys.path.insert(0, str(PLUGIN_DIR.parent / "tests" / "python"))
    import postgis_server

    with postgis_server.running(DATA) as server:
        for name in ("clients", "sites"):
            subprocess.run(["ogr2ogr", "-f", "PostgreSQL", server["connection"],
                            str(DATA / f"{name}.geojson"), "-nln", f"{name}_utm",
                            "-lco", "GEOMETRY_NAME=geom"], check=True, capture_output=True)
        yield server


def _qgis_table(database, table):
    return (f"dbname='gis' host={database['socket']} user='maxrnn' "
            f"table=\"public\".\"{table}\" (geom)")


@pytest.mark.parametrize("algorithm, options, flags", [
    ("bestnewsite", {"WEIGHT": "population"}, ["--weights", "@weights"]),
    ("severalnewsites", {"WEIGHT": "population", "PLACES": 3, "JOINT": "true"},
     ["--weights", "@weights", "--places", "3", "--joint"]),
    ("zones", {"WEIGHT": "population", "FRACTIONS": "0.5,0.9"},
     ["--weights", "@weights", "--zones", "0.5,0.9"]),
], ids=["bestnewsite", "severalnewsites-joint", "zones"])
def test_postgis_tables_in_and_out(qgis, plan_bin, database, tmp_path, algorithm, options, flags):
    """Layers read from PostGIS tables and written to new ones give the planner's answer."""
    from osgeo import ogr

    prefix = f"{algorithm.replace('new', '_')}_"
    layers = ["OUTPUT_PLACES", "OUTPUT_REGIONS", "OUTPUT_CLIENTS"]
    if algorithm == "zones":
        layers.append("OUTPUT_ZONES")
    outputs = {key: f"{prefix}{key.lower().replace('output_', '')}" for key in layers}
    done = qgis("--json", "run", f"maxrnn:{algorithm}", "--",
                f"CLIENTS=postgres://{_qgis_table(database, 'clients_utm')}",
                f"SITES=postgres://{_qgis_table(database, 'sites_utm')}",
                *[f"{key}={value}" for key, value in options.items()],
                *[f"{key}=postgis:{_qgis_table(database, table)}"
                  for key, table in outputs.items()])
    results = json.loads(done.stdout[done.stdout.index("{"):])["results"]
    expected = _run_planner(plan_bin, tmp_path, flags)
    assert results["TOTAL"] == expected["total"]

    source = ogr.Open(database["connection"])
    places = source.GetLayerByName(outputs["OUTPUT_PLACES"])
    assert places is not None, f"no table {outputs['OUTPUT_PLACES']}"
    assert places.GetSpatialRef().GetAuthorityCode(None) == "32633"
    rows = sorted(places, key=lambda f: f["rank"])
    assert len(rows) == len(expected["places"])
    won = {}
    ids = [f["properties"]["id"] for f in _features("clients")]
    # The tables' feature ids are the fixture's "id"s (ogr2ogr took them for the
    # key), which the clients won carry as client_fid.
    for feature in source.GetLayerByName(outputs["OUTPUT_CLIENTS"]):
        won.setdefault(feature["rank"], []).append(ids.index(feature["client_fid"]))
    for rank, (feature, want) in enumerate(zip(rows, expected["places"]), start=1):
        point = feature.GetGeometryRef()
        # PostGIS keeps the doubles as they are: the planner's witness to the bit.
        assert (feature["rank"], point.GetX(), point.GetY()) == (rank, want["x"], want["y"])
        assert (feature["value"], feature["margin"]) == (want["value"], want["margin"])
        assert sorted(won.get(rank, [])) == want["objects"]
    regions = source.GetLayerByName(outputs["OUTPUT_REGIONS"])
    assert sorted(f["rank"] for f in regions) == list(range(1, len(rows) + 1))
    if algorithm == "zones":
        zones = sorted(source.GetLayerByName(outputs["OUTPUT_ZONES"]), key=lambda f: f["fraction"])
        assert len(zones) == len(expected["zones"])
        for feature, want in zip(zones, expected["zones"]):
            assert [feature[key] for key in ("fraction", "min_value", "area", "across")] == [
                want[key] for key in ("fraction", "min_value", "area", "across")]
            assert _rings(feature.GetGeometryRef()) == want["polygons"]


def test_zones_are_the_planners(qgis, plan_bin, tmp_path):
    """The zones layer holds maxrnn-plan's zones: their figures and rings to the bit."""
    outputs = {key: tmp_path / f"{key.lower()}.gpkg"
               for key in ("OUTPUT_PLACES", "OUTPUT_REGIONS", "OUTPUT_CLIENTS", "OUTPUT_ZONES")}
    done = qgis("--json", "run", "maxrnn:zones", "--", f"CLIENTS={DATA / 'clients.geojson'}",
                f"SITES={DATA / 'sites.geojson'}", "WEIGHT=population", "FRACTIONS=0.5, 0.9;1",
                *[f"{key}={path}" for key, path in outputs.items()])
    results = json.loads(done.stdout[done.stdout.index("{"):])["results"]
    expected = _run_planner(plan_bin, tmp_path, ["--weights", "@weights", "--zones", "0.5,0.9,1"])
    assert results["TOTAL"] == expected["total"]
    (place, point), = _layer(outputs["OUTPUT_PLACES"])
    assert (point.GetX(), point.GetY(), place["value"]) == (
        expected["places"][0]["x"], expected["places"][0]["y"], expected["places"][0]["value"])

    zones = _layer(outputs["OUTPUT_ZONES"])
    # The widest first, so that the narrower draw over it.
    assert [z["fraction"] for z, _ in zones] == [0.5, 0.9, 1.0]
    for (attributes, geometry), want in zip(zones, expected["zones"]):
        for key in ("fraction", "min_value", "area", "across"):
            assert attributes[key] == want[key], key
        assert _rings(geometry) == want["polygons"]
        # The area is the arcs'; the chords, within 1e-3 of an arc's radius, are off it
        # by a few in a thousand on the fixture's narrow zones.
        assert abs(want["area"] - geometry.GetArea()) <= 1e-2 * want["area"]
    # The best place lies in every zone.
    assert all(geometry.Distance(point) <= 1e-6 for _, geometry in zones)
    with sqlite3.connect(outputs["OUTPUT_ZONES"]) as db:
        qml, = db.execute("select styleQML from layer_styles").fetchone()
    assert 'type="graduatedSymbol"' in qml and 'attr="fraction"' in qml

    # As QGIS draws them: the bands in oranges under the clients and places.
    from PyQt5.QtGui import QColor, QImage

    pictures = Path.cwd() / "qgis-render"
    pictures.mkdir(exist_ok=True)
    _render("render_map.py", pictures / "zones.png", DATA / "clients.geojson",
            DATA / "sites.geojson", outputs["OUTPUT_PLACES"], outputs["OUTPUT_REGIONS"],
            outputs["OUTPUT_CLIENTS"], outputs["OUTPUT_ZONES"])
    image = QImage(str(pictures / "zones.png"))
    oranges = 0
    for y in range(0, image.height(), 2):
        for x in range(0, image.width(), 2):
            c = QColor(image.pixel(x, y))
            oranges += c.red() > 150 and c.red() > c.green() + 25 and c.green() > c.blue() + 25
    assert oranges > 300, oranges
