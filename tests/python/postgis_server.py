"""A private PostgreSQL server with PostGIS for the tests: started with initdb and
pg_ctl in a temporary folder, listening on a Unix socket there only, with the
fixture layers loaded. The PostGIS tests of the package and of the QGIS plugin
share it.
"""

from __future__ import annotations

import contextlib
import glob
import os
import pwd
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest


def _server_programs():
    """The bin folder of the newest PostgreSQL whose share folder holds PostGIS."""
    for bin_dir in sorted(glob.glob("/usr/lib/postgresql/*/bin"), reverse=True):
        version = Path(bin_dir).parent.name
        if (Path(bin_dir) / "initdb").exists() and Path(
                f"/usr/share/postgresql/{version}/extension/postgis.control").exists():
            return Path(bin_dir)
    pytest.skip("no PostgreSQL server with PostGIS installed "
                "(Debian's postgresql and postgresql-15-postgis-3)")


@contextlib.contextmanager
def running(fixtures):
    """A running server with a database gis holding the fixture tables (clients and
    sites of the folder fixtures, in EPSG:4326); yields its OGR connection string,
    socket folder, a folder with the same layers as GeoPackages and an SQL runner,
    and stops the server afterwards. Skips where the programs are missing."""
    programs = _server_programs()
    for program in ("ogr2ogr", "psql"):
        if shutil.which(program) is None:
            pytest.skip(f"{program} is not installed (gdal-bin, postgresql-client)")
    # Not under pytest's folder: the postgres user (below) may not enter that one.
    folder = Path(tempfile.mkdtemp(prefix="maxrnn-postgres-"))
    data = folder / "data"
    # PostgreSQL refuses to run as root: the server runs as the postgres user then.
    as_user = []
    if os.geteuid() == 0:
        try:
            user = pwd.getpwnam("postgres")
        except KeyError:
            pytest.skip("running as root, and there is no postgres user to run the server as")
        os.chown(folder, user.pw_uid, user.pw_gid)
        as_user = ["runuser", "-u", "postgres", "--"]

    def server(*args):
        done = subprocess.run([*as_user, *map(str, args)], capture_output=True, text=True)
        assert done.returncode == 0, f"{args[0]}: {done.stdout}{done.stderr}"

    server(programs / "initdb", "-D", data, "-U", "maxrnn", "-A", "trust", "-E", "UTF8",
           "--no-locale")
    server(programs / "pg_ctl", "-D", data, "-l", folder / "server.log", "-w", "-o",
           f"-k {folder} -c listen_addresses='' -c fsync=off", "start")
    try:
        def sql(statement, database="gis"):
            subprocess.run(["psql", "-h", str(folder), "-U", "maxrnn", "-d", database, "-v",
                            "ON_ERROR_STOP=1", "-q", "-c", statement], check=True,
                           capture_output=True, text=True)

        sql("create database gis", database="postgres")
        sql("create extension postgis")
        sql("create schema report")
        connection = f"PG:dbname=gis host={folder} user=maxrnn"
        for name in ("clients", "sites"):
            subprocess.run(["ogr2ogr", "-f", "PostgreSQL", connection,
                            str(fixtures / f"{name}.geojson"), "-nln", name, "-t_srs", "EPSG:4326",
                            "-lco", "GEOMETRY_NAME=geom"], check=True, capture_output=True)
            # The same layer as a file, to hold the database's answers against.
            subprocess.run(["ogr2ogr", "-f", "GPKG", str(folder / f"{name}.gpkg"),
                            str(fixtures / f"{name}.geojson"), "-nln", name, "-t_srs",
                            "EPSG:4326"], check=True, capture_output=True)
        yield {"connection": connection, "socket": str(folder), "files": folder, "sql": sql}
    finally:
        subprocess.run([*as_user, str(programs / "pg_ctl"), "-D", str(data), "-m", "fast",
                        "-w", "stop"], capture_output=True)
        shutil.rmtree(folder, ignore_errors=True)
