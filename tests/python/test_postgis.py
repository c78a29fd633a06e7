"""PostGIS in and out: maxrnn-import reading tables, maxrnn-plan and maxrnn-report
writing them, and maxrnn.geo on a GeoDataFrame from geopandas.read_postgis.

The test starts its own PostgreSQL server (initdb, pg_ctl) in a temporary folder,
listening on a Unix socket there only, with the PostGIS extension, and loads the
fixture layers of qgis/tests/data into it. It skips, saying so, where the server's
programs or PostGIS are not installed (Debian's postgresql, postgresql-15-postgis-3).
"""

from __future__ import annotations

import os
import subprocess
from pathlib import Path

import pytest

import postgis_server
from conftest import SOURCE_DIR

FIXTURES = SOURCE_DIR / "qgis" / "tests" / "data"
IMPORT_BIN = os.environ.get("MAXRNN_IMPORT_BIN") or str(
    Path(os.environ.get("MAXRNN_PLAN_BIN", "")).with_name("maxrnn-import"))


@pytest.fixture(scope="module")
def database():
    """A running server with a database gis holding the fixture tables; yields its
    OGR connection string, and stops the server afterwards."""
    with postgis_server.running(FIXTURES) as server:
        yield server


def _run(*args):
    done = subprocess.run([*map(str, args)], capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    return done


def _import(source_objects, source_sites, out, layers=()):
    _run(IMPORT_BIN, "--objects", source_objects, "--sites", source_sites, *layers,
         "--weight", "population", "--out", out)


def _rows(source, layer):
    """A layer's features as (fields, geometry WKT), with OGR, in fid order."""
    from osgeo import ogr

    dataset = ogr.Open(source)
    assert dataset is not None, source
    found = dataset.GetLayerByName(layer)
    assert found is not None, f"{source} has no layer {layer}"
    rows = []
    for feature in sorted(found, key=lambda f: f.GetFID()):
        geometry = feature.GetGeometryRef()
        items = {key.lower(): value for key, value in feature.items().items()}
        rows.append((items, geometry.ExportToIsoWkt() if geometry is not None else None))
    return rows


def test_import_reads_tables_as_it_reads_files(database, tmp_path):
    from_db, from_files = tmp_path / "db", tmp_path / "files"
    pg = database["connection"]
    _import(pg, pg, from_db, ["--objects-layer", "clients", "--sites-layer", "sites"])
    _import(database["files"] / "clients.gpkg", database["files"] / "sites.gpkg", from_files)
    for name in ("conf.txt", "objects.txt", "sites.txt", "objects.weights.txt",
                 "objects.names.tsv", "sites.names.tsv"):
        assert (from_db / name).read_text() == (from_files / name).read_text(), name


def test_a_database_of_several_tables_needs_the_layer_named(database, tmp_path):
    done = subprocess.run([IMPORT_BIN, "--objects", database["connection"], "--sites",
                           database["connection"], "--out", str(tmp_path / "out")],
                          capture_output=True, text=True)
    assert done.returncode == 1
    assert "--objects-layer" in done.stderr and '"clients"' in done.stderr


def test_a_password_is_never_shown(tmp_path):
    secret = "PG:dbname=gis host=/nonexistent password=hunter2 user=maxrnn"
    done = subprocess.run([IMPORT_BIN, "--objects", secret, "--objects-layer", "clients",
                           "--sites", secret, "--sites-layer", "sites", "--out",
                           str(tmp_path / "out")], capture_output=True, text=True)
    assert done.returncode == 1
    assert "hunter2" not in done.stdout + done.stderr
    assert "password=***" in done.stderr


@pytest.mark.parametrize("program", ["plan", "report"])
def test_layers_written_to_tables_read_back_as_the_files(database, tmp_path, program):
    folder = tmp_path / "case"
    pg = database["connection"]
    _import(pg, pg, folder, ["--objects-layer", "clients", "--sites-layer", "sites"])
    if program == "plan":
        command = [os.environ["MAXRNN_PLAN_BIN"], "--objects", folder / "objects.txt", "--sites",
                   folder / "sites.txt", "--weights", folder / "objects.weights.txt",
                   "--places", "3"]
        target = pg
    else:
        command = [os.environ["MAXRNN_REPORT_BIN"], "--conf", folder / "conf.txt"]
        target = pg + " active_schema=report"
    gpkg = tmp_path / "layers.gpkg"
    _run(*command, "--out", gpkg)
    # Twice: a second run replaces the tables of the first.
    _run(*command, "--out", target)
    done = _run(*command, "--out", target)
    assert f"Layers: {target}" in done.stdout
    for layer in ("places", "regions", "objects"):
        table = layer if program == "plan" else f"report.{layer}"
        in_db = _rows(pg, table)
        in_file = _rows(str(gpkg), layer)
        assert len(in_db) == len(in_file) > 0, layer
        for (db_fields, db_geometry), (file_fields, file_geometry) in zip(in_db, in_file):
            # A GeoPackage holds a list as text, PostgreSQL as an array; every other
            # value the same, reals to the last bit.
            for key, value in file_fields.items():
                got = db_fields[key.lower()]
                if isinstance(got, list):
                    got = ",".join(map(str, got))
                assert got == value, (layer, key)
            assert db_geometry == file_geometry, layer


def test_geo_best_places_on_read_postgis(database):
    geopandas = pytest.importorskip("geopandas")
    psycopg2 = pytest.importorskip("psycopg2")
    import maxrnn.geo

    with psycopg2.connect(dbname="gis", host=database["socket"], user="maxrnn") as connection:
        clients = geopandas.read_postgis("select * from clients order by id", connection,
                                         geom_col="geom")
        sites = geopandas.read_postgis("select * from sites order by id", connection,
                                       geom_col="geom")
    assert clients.crs.to_epsg() == 4326
    want = maxrnn.geo.best_places(geopandas.read_file(database["files"] / "clients.gpkg"),
                                  geopandas.read_file(database["files"] / "sites.gpkg"),
                                  weight="population", places=2)
    got = maxrnn.geo.best_places(clients, sites, weight="population", places=2)
    assert list(got["value"]) == list(want["value"])
    assert [list(o) for o in got["objects"]] == [list(o) for o in want["objects"]]
    assert list(got.geometry.x) == list(want.geometry.x)
    assert list(got.geometry.y) == list(want.geometry.y)
