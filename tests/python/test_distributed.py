"""maxrnn.distributed on a local cluster of four worker processes: the same answer
as maxrnn.plan on random cases whose tiles cut through clusters, duplicates and
clients lying on the tiles' edges; the command line; refused input."""

from __future__ import annotations

import json
import os
import re
import subprocess
import sys
import zlib

import numpy as np
import pytest

dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")
pd = pytest.importorskip("pandas")

import maxrnn  # noqa: E402
import maxrnn.distributed as md  # noqa: E402
from maxrnn.distributed import _work  # noqa: E402


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                       dashboard_address="127.0.0.1:0")
    with distributed.Client(cluster) as c:
        yield c
    cluster.close()


def uniform(rng, n):
    return rng.uniform(0, 100, (n, 2))


def clustered(rng, n):
    centres = rng.uniform(10, 90, (4, 2))
    return centres[rng.integers(0, 4, n)] + rng.normal(0, 3, (n, 2))


def straddling(rng, n):
    # Most clients in one tight cluster: the tiles' edges, quantiles of the
    # clients, run through it.
    points = rng.uniform(0, 100, (n, 2))
    points[: 2 * n // 3] = 50 + rng.normal(0, 1.5, (2 * n // 3, 2))
    return points


def on_edges(rng, n):
    # Integer coordinates: the edges are clients' coordinates, so that whole rows
    # and columns of clients lie exactly on them.
    return rng.integers(0, 25, (n, 2)).astype(float) * 4


def duplicates(rng, n):
    points = rng.uniform(0, 100, (n // 4, 2))
    return points[rng.integers(0, len(points), n)]


SHAPES = [uniform, clustered, straddling, on_edges, duplicates]


def frame_of(points, weights, partitions):
    data = {"x": points[:, 0], "y": points[:, 1]}
    if weights is not None:
        data["w"] = weights
    return dd.from_pandas(pd.DataFrame(data), npartitions=partitions)


def assert_same(got, want):
    assert got.total == want.total
    assert len(got.places) == len(want.places)
    for g, w in zip(got.places, want.places):
        assert (g.x, g.y, g.value, g.margin) == (w.x, w.y, w.value, w.margin)
        assert g.objects.dtype == np.int32
        assert np.array_equal(g.objects, w.objects)
        assert (g.site_at, g.same_place_as) == (w.site_at, w.same_place_as)
        if hasattr(w.region, "wkb"):
            assert g.region.wkb == w.region.wkb
        else:
            assert np.array_equal(g.region, w.region)


@pytest.mark.parametrize("shape", SHAPES, ids=lambda f: f.__name__)
def test_the_same_answer_as_the_single_process_planner(client, shape):
    # A seed of the shape's name that every run shares (str hashes are salted).
    rng = np.random.default_rng(zlib.crc32(shape.__name__.encode()))
    for ties in (False, True):
        for weighted in (False, True):
            for places in (1, 3):
                n = int(rng.integers(150, 500))
                points = shape(rng, n)
                sites = rng.uniform(0, 100, (int(rng.integers(3, 25)), 2))
                if ties:
                    # Sites on the grid too, where circles meet in ties.
                    sites = np.round(sites / 4) * 4
                weights = rng.uniform(0, 5, n) if weighted else None
                k = int(rng.integers(1, 3))
                want = maxrnn.plan(points, sites, k=k, weights=weights, ties=ties, places=places)
                got = md.best_places(frame_of(points, weights, int(rng.integers(1, 5))), sites,
                                     k=k, weight="w" if weighted else None, ties=ties,
                                     places=places, client=client, tile_circles=40, tiles=9)
                assert_same(got, want)
                assert np.array_equal(got.radius.compute(), want.radius)


# Longitudes and latitudes for the planner on the sphere: the tiles' strips of
# longitude cut clusters at 180, and their wedges meet at the poles.
def world(rng, n):
    return np.stack([rng.uniform(-180, 180, n), np.degrees(np.arcsin(rng.uniform(-1, 1, n)))], 1)


def across_180(rng, n):
    return np.stack([(rng.normal(0, 4, n) + 360) % 360 - 180, rng.normal(0, 6, n)], 1)


def both_poles(rng, n):
    lat = 90 - np.abs(rng.normal(0, 5, n))
    lat[::2] *= -1
    points = np.stack([rng.uniform(-180, 180, n), lat], 1)
    poles = [[0, 90], [45, 90], [-180, 90], [0, -90], [180, -90], [10, -90]][: n // 4]
    if poles:
        points[: len(poles)] = poles
    return points


def antipodal(rng, n):
    half = world(rng, n - n // 2)
    other = np.stack([(half[: n // 2, 0] + 360) % 360 - 180, -half[: n // 2, 1]], 1)
    return np.concatenate([half, other])


def on_sites(rng, n):
    # Coincident clients, and clients at sites: caps of radius 0 and equal caps.
    points = world(rng, max(1, n // 5))
    return points[rng.integers(0, len(points), n)]


GLOBES = [world, across_180, both_poles, antipodal, on_sites]


@pytest.mark.parametrize("shape", GLOBES, ids=lambda f: f.__name__)
def test_the_same_answer_on_the_sphere_as_the_single_process_planner(client, shape):
    rng = np.random.default_rng(zlib.crc32(shape.__name__.encode()))
    cases = [(1, False, False, 1, None), (2, True, True, 3, None), (1, True, False, 2, None),
             (2, False, True, 2, 2500.0), (1, False, False, 3, 400.0)]
    for k, ties, weighted, places, radius in cases:
        n = int(rng.integers(200, 500))
        points = shape(rng, n)
        sites = shape(rng, int(rng.integers(4, 30)))
        if shape is on_sites:
            points[: len(sites) // 2] = sites[: len(sites) // 2]
        # Integer weights with ties: sums in a tie of two sets, in any order.
        weights = rng.integers(0, 4, n).astype(float) if weighted else None
        want = maxrnn.plan(points, sites, k=k, weights=weights, ties=ties, places=places,
                           max_radius=radius, geographic=True)
        got = md.best_places(frame_of(points, weights, int(rng.integers(1, 5))), sites, k=k,
                             weight="w" if weighted else None, ties=ties, places=places,
                             max_radius=radius, client=client, tile_circles=40, tiles=9,
                             geographic=True)
        assert_same(got, want)
        assert [p.exact_value for p in got.places] == [p.exact_value for p in want.places]
        assert np.array_equal(got.radius.compute(), want.radius)


def test_on_the_sphere_nothing_to_win_and_refused_latitudes(client):
    rng = np.random.default_rng(11)
    sites = world(rng, 5)
    # Every client at a site: no cap to win; the place is the whole plan's last resort.
    for points in (sites[:3], np.concatenate([sites[:3], sites[:3]])):
        want = maxrnn.plan(points, sites, places=2, geographic=True)
        assert_same(md.best_places(frame_of(points, None, 2), sites, places=2, client=client,
                                   geographic=True), want)
    # Every client of weight 0: no walk and no centre; the last resort at longitude
    # -180 wins the clients of weight 0 around it, which a tile must be given.
    points = world(rng, 200)
    points[:4] = [[-179.5, 0.5], [179.9, -1], [-180, 0], [170, 3]]
    weights = np.zeros(len(points))
    want = maxrnn.plan(points, sites, weights=weights, geographic=True)
    assert len(want.places[0].objects) > 4
    assert_same(md.best_places(frame_of(points, weights, 3), sites, weight="w", client=client,
                               tile_circles=30, geographic=True), want)
    points = world(rng, 50)
    points[17, 1] = 90.5
    with pytest.raises(ValueError, match=re.escape(
            "object 18 is not a point of longitude and latitude (a latitude lies between -90 "
            "and 90)")):
        md.best_places(frame_of(points, None, 3), sites, client=client, geographic=True)
    sites[1, 1] = -91
    with pytest.raises(ValueError, match=re.escape("site 2 is not a point of longitude")):
        md.best_places(frame_of(points[:10], None, 1), sites, client=client, geographic=True)


# Found by a search over seeds: with whole weights the tiles once reported another
# witness of the same value than the whole plan (in the first case x one unit in
# the last place apart, the same 86 clients, a smaller margin). A walk adds
# the circles near it in its index's order, which a tile's smaller index changes,
# and where crossings share one double angle the first of them bounded the gap the
# walk starts in: the walk of client 143 of the first case started elsewhere in a
# tile.
@pytest.mark.parametrize("seed, shape", [(123, clustered), (50, on_edges)])
def test_tiles_pick_the_whole_plans_witness_among_equal_sets(client, seed, shape):
    rng = np.random.default_rng(seed)
    n = int(rng.integers(150, 500))
    points = shape(rng, n)
    sites = rng.uniform(0, 100, (int(rng.integers(3, 25)), 2))
    k = int(rng.integers(1, 3))
    want = maxrnn.plan(points, sites, k=k)
    got = md.best_places(frame_of(points, None, int(rng.integers(1, 5))), sites, k=k,
                         client=client, tile_circles=40, tiles=9)
    assert_same(got, want)


def test_weighted_walks_add_weights_in_the_whole_plans_order(client):
    # Duplicate clients of unequal weights: a walk's sums round differently in the
    # order of a tile's own index, and pick another witness of the same value.
    rng = np.random.default_rng(22)
    points = duplicates(rng, 150)
    sites = rng.uniform(0, 100, (24, 2))
    weights = rng.uniform(0, 5, 150)
    want = maxrnn.plan(points, sites, k=3, weights=weights, places=3)
    assert_same(md.best_places(frame_of(points, weights, 4), sites, k=3, weight="w", places=3,
                               client=client, tile_circles=104, tiles=8), want)


def test_max_radius_empty_partitions_and_nothing_to_win(client):
    rng = np.random.default_rng(7)
    points = uniform(rng, 300)
    sites = uniform(rng, 10)
    frame = dd.concat([frame_of(points[:0], None, 1), frame_of(points, None, 3)])
    for radius in (0.5, 4.0):
        want = maxrnn.plan(points, sites, max_radius=radius, places=3)
        assert_same(md.best_places(frame, sites, max_radius=radius, places=3, client=client,
                                   tile_circles=30), want)
    # Every client at a site: no circle to win, a place right of everything.
    want = maxrnn.plan(sites[:3], sites, places=2)
    assert_same(md.best_places(frame_of(sites[:3], None, 2), sites, places=2, client=client),
                want)


def test_the_command_line_on_the_cluster(client, tmp_path):
    rng = np.random.default_rng(3)
    points = clustered(rng, 400)
    weights = rng.integers(1, 9, 400).astype(float)
    sites = uniform(rng, 12)
    for i, part in enumerate(np.array_split(np.arange(400), 3)):
        pd.DataFrame({"x": points[part, 0], "y": points[part, 1], "pop": weights[part]}).to_csv(
            tmp_path / f"clients-{i}.csv", index=False, float_format="%.17g")
    (tmp_path / "sites.txt").write_text(
        "".join(f"{i} {x!r} {y!r}\n" for i, (x, y) in enumerate(sites.tolist())))
    out = tmp_path / "best.json"
    done = subprocess.run(
        [sys.executable, "-m", "maxrnn.distributed", "--scheduler", client.scheduler.address,
         "--clients", str(tmp_path / "clients-*.csv"), "--sites", str(tmp_path / "sites.txt"),
         "--weight", "pop", "--ties", "--places", "2", "--tile-circles", "50",
         "--json", str(out)],
        capture_output=True, text=True, timeout=90, env=os.environ)
    assert done.returncode == 0, done.stderr
    want = maxrnn.plan(points, sites, weights=weights, ties=True, places=2)
    written = json.loads(out.read_text())
    assert (written["k"], written["ties"], written["total"]) == (1, True, want.total)
    assert [(p["x"], p["y"], p["value"], p["margin"], p["objects"]) for p in written["places"]] == [
        (p.x, p.y, p.value, p.margin, p.objects.tolist()) for p in want.places]
    assert "Place 1:" in done.stdout and f"JSON: {out}" in done.stdout

    # The same clients as longitudes and latitudes, on the sphere.
    done = subprocess.run(
        [sys.executable, "-m", "maxrnn.distributed", "--scheduler", client.scheduler.address,
         "--clients", str(tmp_path / "clients-*.csv"), "--sites", str(tmp_path / "sites.txt"),
         "--weight", "pop", "--places", "2", "--max-radius", "900", "--geographic",
         "--tile-circles", "50", "--json", str(out)],
        capture_output=True, text=True, timeout=90, env=os.environ)
    assert done.returncode == 0, done.stderr
    want = maxrnn.plan(points, sites, weights=weights, places=2, max_radius=900.0,
                       geographic=True)
    written = json.loads(out.read_text())
    assert written["total"] == want.total
    assert [(p["x"], p["y"], p["value"], p["margin"], p["objects"]) for p in written["places"]] == [
        (p.x, p.y, p.value, p.margin, p.objects.tolist()) for p in want.places]

    done = subprocess.run(
        [sys.executable, "-m", "maxrnn.distributed", "--scheduler", client.scheduler.address,
         "--clients", str(tmp_path / "clients-*.csv"), "--sites", str(tmp_path / "none.txt")],
        capture_output=True, text=True, timeout=60, env=os.environ)
    assert done.returncode == 1 and "none.txt" in done.stderr


# The command line's refusals: one line naming the problem and status 1, never a
# traceback; paths are checked before the work, and nothing is written.
CLI_REFUSALS = [
    ("unreachable scheduler", ["--scheduler", "tcp://127.0.0.1:1", "--connect-timeout", "1"],
     "maxrnn.distributed: --scheduler tcp://127.0.0.1:1: cannot connect (Timed out trying to "
     "connect to tcp://127.0.0.1:1 after 1 s)"),
    ("malformed address", ["--scheduler", "foo://bar"],
     "maxrnn.distributed: --scheduler foo://bar: not a scheduler address (tcp://HOST:PORT or "
     "tls://HOST:PORT)"),
    ("a port that is no number", ["--scheduler", "127.0.0.1:x", "--connect-timeout", "1"],
     "maxrnn.distributed: --scheduler 127.0.0.1:x: cannot connect ("),
    ("tls without certificates", ["--scheduler", "tls://127.0.0.1:1"],
     "maxrnn.distributed: --scheduler tls://127.0.0.1:1: a tls:// scheduler needs --tls-ca-file, "
     "--tls-cert and --tls-key"),
    ("certificates against a plain scheduler",
     ["--scheduler", "SCHEDULER", "--tls-ca-file", "sites.txt", "--tls-cert", "sites.txt",
      "--tls-key", "sites.txt"],
     "the certificates go with a tls:// scheduler, not tcp://"),
    ("a missing certificate file",
     ["--scheduler", "tls://127.0.0.1:1", "--tls-ca-file", "none.pem", "--tls-cert", "sites.txt",
      "--tls-key", "sites.txt"],
     "maxrnn.distributed: --tls-ca-file none.pem: no such file"),
    ("an output folder that does not exist", ["--scheduler", "SCHEDULER", "--json", "no/x.json"],
     "maxrnn.distributed: --json no/x.json: the folder "),
    ("--json over its own input", ["--scheduler", "SCHEDULER", "--json", "sites.txt"],
     "maxrnn.distributed: --json sites.txt is --sites sites.txt, an input; nothing was written"),
    ("no client file", ["--scheduler", "SCHEDULER", "--clients", "none-*.csv"],
     "maxrnn.distributed: --clients 'none-*.csv': no file matches"),
    ("a bad CSV value", ["--scheduler", "SCHEDULER", "--clients", "bad.csv"],
     'maxrnn.distributed: bad.csv: line 4: y is "abc"; expected a decimal number'),
    ("an unknown option", ["--bogus"],
     "maxrnn.distributed: unrecognized arguments: --bogus (see --help)"),
    ("a count that is no number", ["--places", "two"],
     "maxrnn.distributed: argument --places: invalid int value: 'two' (see --help)"),
]


@pytest.mark.parametrize("what, args, message", CLI_REFUSALS, ids=[c[0] for c in CLI_REFUSALS])
def test_the_command_line_refuses_in_one_line(client, tmp_path, what, args, message):
    (tmp_path / "clients.csv").write_text("x,y\n1,2\n3,4\n5,5\n")
    (tmp_path / "bad.csv").write_text("x,y\n1,2\n3,4\n5,abc\n6,6\n")
    (tmp_path / "sites.txt").write_text("1 0 0\n2 5 5\n")
    before = sorted(os.listdir(tmp_path))
    args = [client.scheduler.address if a == "SCHEDULER" else a for a in args]
    if "--clients" not in args:
        args += ["--clients", "clients.csv"]
    done = subprocess.run(
        [sys.executable, "-m", "maxrnn.distributed", "--sites", "sites.txt", *args],
        capture_output=True, text=True, timeout=90, env=os.environ, cwd=tmp_path)
    assert done.returncode == 1, done.stderr
    assert message in done.stderr
    assert done.stderr.count("\n") == 1, done.stderr
    assert sorted(os.listdir(tmp_path)) == before


def test_the_command_line_version_and_help_end_with_status_0():
    for option, start in (("--version", "maxrnn.distributed "), ("--help", "usage: ")):
        done = subprocess.run([sys.executable, "-m", "maxrnn.distributed", option],
                              capture_output=True, text=True, timeout=60, env=os.environ)
        assert done.returncode == 0 and done.stdout.startswith(start), done.stderr
        assert done.stderr == ""


def test_the_command_line_writes_json_with_the_users_umask(client, tmp_path):
    (tmp_path / "clients.csv").write_text("x,y\n1,2\n3,4\n5,5\n")
    (tmp_path / "sites.txt").write_text("1 0 0\n2 5 5\n")
    done = subprocess.run(
        ["sh", "-c", 'umask 022 && exec "$0" "$@"', sys.executable, "-m", "maxrnn.distributed",
         "--scheduler", client.scheduler.address, "--clients", "clients.csv", "--sites",
         "sites.txt", "--json", "out.json"],
        capture_output=True, text=True, timeout=90, env=os.environ, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert os.stat(tmp_path / "out.json").st_mode & 0o777 == 0o644
    assert sorted(os.listdir(tmp_path)) == ["clients.csv", "out.json", "sites.txt"]


@pytest.mark.parametrize("change, message", [
    (lambda p, w, s: (p, w, s, {"k": 4}), "k is 4; k must be between 1 and the number of sites (3)"),
    (lambda p, w, s: (p.assign(y=p.y.where(p.index < 250, np.nan)), w, s, {}),
     'objects: coordinate 2 of point 251 is "nan"; expected a finite number'),
    (lambda p, w, s: (p.assign(x=p.x.where(p.index != 90, -2e18)), w, s, {}),
     'objects: coordinate 1 of point 91 is "-2e+18"; coordinates must lie within +-1e18'),
    (lambda p, w, s: (p, w, np.array([[0.0, 0.0], [1.0, np.inf]]), {}),
     'sites: coordinate 2 of point 2 is "inf"; expected a finite number'),
    (lambda p, w, s: (p.assign(w=np.where(p.index >= 7, -0.5, 1.0)), "w", s, {}),
     "weight 8 is -0.5; a weight must be a finite number, 0 or more"),
    (lambda p, w, s: (p, "pop", s, {}), "the clients have no column 'pop'"),
    (lambda p, w, s: (p, w, s, {"max_radius": 0.0}), "the maximum radius is 0; it must be above 0"),
], ids=["k", "not finite", "too large", "site", "weight", "column", "max radius"])
def test_refused_input_names_the_global_row(client, change, message):
    rng = np.random.default_rng(5)
    frame = pd.DataFrame(uniform(rng, 300), columns=["x", "y"])
    frame, weight, sites, options = change(frame, None, uniform(rng, 3))
    with pytest.raises(ValueError, match=re.escape(message)):
        md.best_places(dd.from_pandas(frame, npartitions=4), sites, weight=weight,
                       client=client, **options)


def test_a_tile_out_of_memory_is_named_with_its_circle_count(monkeypatch):
    def exhausted(*args, **kwargs):
        raise MemoryError("std::bad_alloc")

    monkeypatch.setattr(_work._core, "plan_tile", exhausted)
    tile = _work.assemble(6, {"xy": np.zeros((5, 2)), "r": np.ones(5), "through": np.zeros((5, 2)),
                              "w": np.ones(5),
                              "gid": np.arange(5), "walked": np.ones(5, bool)})
    with pytest.raises(MemoryError, match=r"tile 6 \(5 circles\) ran out of memory"):
        _work.candidate(tile, np.zeros(0, np.int64), None, np.zeros((0, 2)),
                        np.zeros(0, np.int64), False, 1)


def test_progress_counts_the_tiles_and_changes_no_answer(client, tmp_path):
    rng = np.random.default_rng(5)
    points = clustered(rng, 600)
    sites = uniform(rng, 10)
    frame = dd.from_pandas(pd.DataFrame({"x": points[:, 0], "y": points[:, 1]}), npartitions=3)
    ticks = []
    got = md.best_places(frame, sites, places=2, client=client, tile_circles=60,
                         progress=lambda *tick: ticks.append(tick))
    want = maxrnn.plan(points, sites, places=2)
    assert [(p.x, p.y, p.value, p.objects.tolist()) for p in got.places] == [
        (p.x, p.y, p.value, p.objects.tolist()) for p in want.places]
    # Each round of tiles counts from 0 up to its number of tiles.
    assert ticks and all(step == "tiles" for step, _, _ in ticks)
    first_total = ticks[0][2]
    assert first_total > 1
    assert [done for _, done, _ in ticks[:first_total + 1]] == list(range(first_total + 1))

    (tmp_path / "sites.txt").write_text(
        "".join(f"{i} {x!r} {y!r}\n" for i, (x, y) in enumerate(sites.tolist())))
    frame.compute().to_csv(tmp_path / "clients.csv", index=False, float_format="%.17g")
    outputs = {}
    for flag in ("--progress", "--no-progress"):
        done = subprocess.run(
            [sys.executable, "-m", "maxrnn.distributed", "--scheduler", client.scheduler.address,
             "--clients", str(tmp_path / "clients.csv"), "--sites", str(tmp_path / "sites.txt"),
             "--places", "2", "--tile-circles", "60", flag],
            capture_output=True, text=True, timeout=90, env=os.environ)
        assert done.returncode == 0, done.stderr
        outputs[flag] = done
    assert outputs["--progress"].stdout == outputs["--no-progress"].stdout
    assert "tiles planned" in outputs["--progress"].stderr
    assert "tiles planned" not in outputs["--no-progress"].stderr


def test_joint_is_refused_with_where_to_find_it():
    with pytest.raises(ValueError, match=re.escape("maxrnn.plan(..., places=N, joint=True)")):
        md.best_places(None, np.ones((1, 2)), places=2, joint=True)
    for name, value in (("zones", [0.9]), ("min_site_distance", 1.0)):
        with pytest.raises(ValueError, match=re.escape(f"maxrnn.plan(..., {name}=...)")):
            md.best_places(None, np.ones((1, 2)), **{name: value})
