"""maxrnn.plan against maxrnn-plan --json on random cases of every mode: the same
places, values, margins, objects and total, double for double."""

from __future__ import annotations

import json
import subprocess

import numpy as np
import pytest
from shapely.geometry import Point

import maxrnn
from conftest import number_text, random_points, write_points

# (name, keyword arguments of maxrnn.plan); weights and candidates are drawn per case.
MODES = [
    ("best", {}),
    ("best-ties-k2", {"ties": True, "k": 2}),
    ("weights", {"weights": "random"}),
    ("max-radius", {"max_radius": 12.5, "ties": True}),
    ("places", {"places": 3, "weights": "random"}),
    ("joint", {"places": 3, "joint": True, "weights": "random", "max_radius": 9.0}),
    ("alternatives", {"alternatives": 3, "separation": 7.5}),
    ("candidates", {"candidates": "random", "ties": True}),
    ("zones-rules", {"zones": [1, 0.5], "min_site_distance": 3.0, "places": 2,
                     "separation": 6.0, "weights": "random"}),
    ("candidates-too-close", {"candidates": "random", "min_site_distance": 2.0}),
]


def tool_arguments(folder, kwargs, objects_count):
    args = []
    if kwargs.get("k", 1) != 1:
        args += ["-k", str(kwargs["k"])]
    if kwargs.get("ties"):
        args.append("--ties")
    if "max_radius" in kwargs:
        args += ["--max-radius", number_text(kwargs["max_radius"])]
    if "places" in kwargs:
        args += ["--places", str(kwargs["places"])]
    if kwargs.get("joint"):
        args.append("--joint")
    if "alternatives" in kwargs:
        args += ["--alternatives", str(kwargs["alternatives"])]
    if "separation" in kwargs:
        args += ["--separation", number_text(kwargs["separation"])]
    if "min_site_distance" in kwargs:
        args += ["--min-site-distance", number_text(kwargs["min_site_distance"])]
    if "zones" in kwargs:
        args += ["--zones", ",".join(number_text(f) for f in kwargs["zones"])]
    if kwargs.get("weights") is not None:
        path = folder / "weights.txt"
        path.write_text("".join(number_text(w) + "\n" for w in kwargs["weights"]))
        args += ["--weights", str(path)]
    if kwargs.get("candidates") is not None:
        path = folder / "candidates.txt"
        write_points(path, kwargs["candidates"])
        args += ["--candidates", str(path)]
    return args


@pytest.mark.parametrize("seed", [1, 2])
@pytest.mark.parametrize("name,mode", MODES, ids=[m[0] for m in MODES])
def test_plan_equals_the_tool(name, mode, seed, plan_bin, tmp_path):
    rng = np.random.default_rng([seed, len(name)])
    objects = random_points(rng, 250, 50.0)
    sites = random_points(rng, 15, 50.0)
    kwargs = dict(mode)
    if kwargs.get("weights") == "random":
        weights = rng.integers(0, 20, len(objects)).astype(float)
        weights[::7] = rng.uniform(0, 3, len(weights[::7]))
        kwargs["weights"] = weights
    if kwargs.get("candidates") == "random":
        kwargs["candidates"] = np.vstack([rng.uniform(-50, 50, (20, 2)), sites[:3]])
    write_points(tmp_path / "objects.txt", objects)
    write_points(tmp_path / "sites.txt", sites)
    out = tmp_path / "plan.json"
    subprocess.run(
        [str(plan_bin), "--objects", str(tmp_path / "objects.txt"), "--sites",
         str(tmp_path / "sites.txt"), "--json", str(out), "--no-projection",
         *tool_arguments(tmp_path, kwargs, len(objects))],
        check=True, capture_output=True, timeout=60,
    )
    expected = json.loads(out.read_text())

    result = maxrnn.plan(objects, sites, threads=3, **kwargs)
    assert (result.k, result.ties, result.total) == (expected["k"], expected["ties"],
                                                     expected["total"])
    assert len(result) == len(expected["places"])
    for place, wanted in zip(result, expected["places"]):
        assert (place.x, place.y, place.value, place.margin) == (
            wanted["x"], wanted["y"], wanted["value"], wanted["margin"])
        assert place.objects.tolist() == wanted["objects"]
        if len(place.objects) == 0:
            assert place.region.is_empty
            continue
        # The region wins the same objects: the witness lies in it. It shrinks to
        # the witness only for a place in a tie at a site.
        assert place.region.buffer(1e-9).contains(Point(place.x, place.y))
        if place.region.geom_type == "Polygon":
            assert place.region.is_valid and place.region.exterior.is_ccw
        else:
            assert kwargs.get("ties") and place.site_at is not None
    if kwargs.get("joint"):
        assert (result.joint, result.greedy_total, result.bound, result.optimal) == (
            True, expected["greedy_total"], expected["bound"], expected["optimal"])
        assert expected["chosen"] == "joint" and result.total >= result.greedy_total
    else:
        assert result.bound is None and result.optimal is None
    if name == "candidates":
        assert sorted(p.candidate for p in result) == list(range(len(kwargs["candidates"])))
        assert {p.site_at for p in result} >= {0, 1, 2}
    # Candidates closer to a site than the rule allows are left out, the sites
    # among them; the tool counts them from 1.
    assert result.candidates_too_close == [
        c - 1 for c in expected.get("candidates_too_close", [])]
    if name == "candidates-too-close":
        assert {20, 21, 22} <= set(result.candidates_too_close)
        assert sorted([p.candidate for p in result] + result.candidates_too_close) == list(
            range(len(kwargs["candidates"])))
    assert len(result.zones) == len(expected.get("zones", []))
    for zone, wanted in zip(result.zones, expected.get("zones", [])):
        assert (zone.fraction, zone.min_value, zone.area, zone.across) == (
            wanted["fraction"], wanted["min_value"], wanted["area"], wanted["across"])
        assert zone.polygons.geom_type == "MultiPolygon" and zone.polygons.is_valid
        assert len(zone.polygons.geoms) == len(wanted["polygons"])
        for polygon, rings in zip(zone.polygons.geoms, wanted["polygons"]):
            assert polygon.exterior.is_ccw
            assert np.array_equal(np.asarray(polygon.exterior.coords), np.array(rings[0]))
            assert len(polygon.interiors) == len(rings) - 1
        # The chords lie within 1e-3 of a radius inside the arcs: the polygons' area
        # falls short of the zone's by at most their length times that.
        largest = max(result.radius.max(), kwargs.get("min_site_distance", 0))
        assert zone.polygons.area <= zone.area * (1 + 1e-9)
        assert zone.polygons.area >= zone.area - zone.polygons.length * 1e-3 * largest


def test_integer_coordinates_are_taken_exactly():
    rng = np.random.default_rng(11)
    objects = rng.integers(-1000, 1000, (120, 2))
    sites = rng.integers(-1000, 1000, (9, 2))
    as_ints = maxrnn.plan(objects, sites, ties=True, places=2)
    as_floats = maxrnn.plan(objects.astype(float), sites.astype(float), ties=True, places=2)
    assert [(p.x, p.y, p.value, p.objects.tolist()) for p in as_ints] == [
        (p.x, p.y, p.value, p.objects.tolist()) for p in as_floats]
    assert as_ints.radius.shape == (120,)


def test_no_objects_and_one_site():
    result = maxrnn.plan([], [[0.0, 0.0]])
    assert result.total == 0 and all(len(p.objects) == 0 for p in result)


def test_joint_beats_greedy_and_proves_it():
    # Five clients 0.8 apart, circles of radius 1: the middle three weigh most, and
    # greedy, taking them first, leaves the two ends apart.
    objects = np.array([[-1.6, 0], [-0.8, 0], [0, 0], [0.8, 0], [1.6, 0]])
    weights = np.array([1.0, 2, 1, 2, 1])
    sites = np.array([[100.0, 100]])
    greedy = maxrnn.plan(objects, sites, weights=weights, max_radius=1, places=2)
    joint = maxrnn.plan(objects, sites, weights=weights, max_radius=1, places=2, joint=True)
    assert (greedy.total, greedy.joint) == (6, False)
    assert (joint.total, joint.greedy_total, joint.bound, joint.optimal) == (7, 6, 7, True)
    assert sum(p.value for p in joint) == joint.total


def test_joint_with_a_separation_keeps_or_sets_aside_the_joint_pair():
    objects = np.array([[-1.6, 0], [-0.8, 0], [0, 0], [0.8, 0], [1.6, 0]])
    weights = np.array([1.0, 2, 1, 2, 1])
    sites = np.array([[100.0, 100]])
    kw = dict(weights=weights, max_radius=1, places=2, joint=True)
    near = maxrnn.plan(objects, sites, separation=0.01, **kw)
    assert (near.total, near.optimal, near.joint_too_close) == (7, True, False)
    # Too far apart for the pair: greedy's middle three, under the joint bound.
    far = maxrnn.plan(objects, sites, separation=100.0, **kw)
    assert (far.total, far.greedy_total, far.bound) == (5, 5, 7)
    assert (far.optimal, far.joint_too_close) == (False, True)


@pytest.mark.parametrize("kwargs,message", [
    ({"joint": True}, "joint goes with places"),
    ({"places": 2, "time_limit": 1.0}, "time_limit goes with joint"),
    ({"places": 2, "joint": True, "time_limit": 0.0}, "it must be a finite number of seconds"),
])
def test_joint_refusals(kwargs, message):
    with pytest.raises(ValueError, match=message):
        maxrnn.plan(np.zeros((1, 2)), np.ones((1, 2)), **kwargs)


def test_a_zone_by_hand_and_a_site_distance_that_cuts_it():
    # One client at the origin served by the site at (1, 0): the unit disk wins 1.
    whole = maxrnn.plan([[0.0, 0.0]], [[1.0, 0.0]], zones=1)
    (zone,) = whole.zones
    assert (zone.fraction, zone.min_value) == (1, 1)
    assert zone.area == pytest.approx(np.pi, rel=1e-12)
    assert zone.across == pytest.approx(2, rel=2e-3)
    # No place within 1 of the site: the disk less the lens, and the place outside.
    cut = maxrnn.plan([[0.0, 0.0]], [[1.0, 0.0]], zones=[1], min_site_distance=1)
    lens = 2 * np.arccos(0.5) - 0.5 * np.sqrt(3)
    assert cut.zones[0].area == pytest.approx(np.pi - lens, rel=1e-12)
    assert np.hypot(cut[0].x - 1, cut[0].y) >= 1
    assert not cut.zones[0].polygons.contains(Point(0.2, 0))


@pytest.mark.parametrize("kwargs,error,message", [
    ({"zones": 1.5}, ValueError, "a zone fraction is 1.5"),
    ({"zones": [0.5, 0]}, ValueError, "a zone fraction is 0"),
    ({"zones": "0.5"}, TypeError, "zones must be a fraction"),
    ({"zones": [True]}, TypeError, "zones must be a number"),
    ({"min_site_distance": 0}, ValueError, "min_site_distance is 0.0; it must be a finite"),
    ({"min_site_distance": float("inf")}, ValueError, "min_site_distance is inf"),
])
def test_zone_and_rule_refusals(kwargs, error, message):
    with pytest.raises(error, match=message):
        maxrnn.plan(np.zeros((1, 2)), np.ones((1, 2)), **kwargs)
