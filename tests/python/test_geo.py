"""maxrnn.geo.best_places: the planner's places on the sphere for longitude and
latitude, on the coordinates themselves for a projected CRS, returned in the
clients' CRS."""

from __future__ import annotations

import geopandas
import numpy as np
import pandas
import pytest
from pyproj import Transformer
from shapely.geometry import Point, Polygon

import maxrnn
import maxrnn.geo


def frame(points, crs, **columns):
    return geopandas.GeoDataFrame(
        columns, geometry=geopandas.points_from_xy(points[:, 0], points[:, 1]), crs=crs)


@pytest.fixture
def towns():
    """Clients and sites over the contiguous US in longitude and latitude."""
    rng = np.random.default_rng(21)
    lonlat = np.column_stack([rng.uniform(-124, -67, 400), rng.uniform(25, 49, 400)])
    sites = np.column_stack([rng.uniform(-124, -67, 30), rng.uniform(25, 49, 30)])
    people = rng.integers(1000, 100000, 400)
    return frame(lonlat, "EPSG:4326", population=people), frame(sites, "EPSG:4326")


def projected(series, crs):
    moved = series.to_crs(crs)
    return np.column_stack([moved.geometry.x, moved.geometry.y])


def lonlat(series):
    return np.column_stack([series.geometry.x, series.geometry.y])


@pytest.mark.parametrize("kwargs", [{"places": 3}, {"ties": True, "k": 2},
                                    {"alternatives": 2, "separation": 200e3}])
def test_places_are_the_planners_on_the_sphere(towns, kwargs):
    clients, sites = towns
    found = maxrnn.geo.best_places(clients, sites, weight="population", **kwargs)
    assert found.attrs["geometry"] == "sphere" and found.attrs["projected_crs"] is None
    assert found.crs == clients.crs
    # Distances in metres here, in km for the planner.
    km = {key: value / 1000 if key == "separation" else value for key, value in kwargs.items()}
    expected = maxrnn.plan(lonlat(clients), lonlat(sites), geographic=True,
                           weights=clients["population"].to_numpy(), **km)
    assert found["rank"].tolist() == list(range(1, len(expected) + 1))
    assert found["value"].tolist() == [p.value for p in expected]
    assert [o.tolist() for o in found["objects"]] == [p.objects.tolist() for p in expected]
    assert found["margin"].tolist() == [p.margin * 1000 for p in expected]
    for point, region, place in zip(found.geometry, found["region"], expected):
        assert (point.x, point.y) == (place.x, place.y)
        assert region.is_valid and region.distance(point) < 1e-7 and -67 > region.bounds[0] > -180


def test_projected_input_is_used_as_it_is(towns):
    clients, sites = towns
    clients, sites = clients.to_crs("EPSG:5070"), sites.to_crs("EPSG:3857")
    found = maxrnn.geo.best_places(clients, sites, places=2)
    assert found.attrs["projected_crs"] == clients.crs
    expected = maxrnn.plan(projected(clients, clients.crs), projected(sites, clients.crs),
                           places=2)
    assert [(p.x, p.y) for p in found.geometry] == [(p.x, p.y) for p in expected]
    assert [r.equals(p.region) for r, p in zip(found["region"], expected)] == [True, True]


def test_sites_in_another_crs_give_the_same_places(towns):
    clients, sites = towns
    same = maxrnn.geo.best_places(clients, sites, weight="population")
    other = maxrnn.geo.best_places(clients, sites.to_crs("EPSG:3857"), weight="population")
    assert other["value"].tolist() == same["value"].tolist()
    assert other.geometry[0].distance(same.geometry[0]) < 1e-6


def test_data_across_the_antimeridian_plan_on_the_sphere_with_valid_regions():
    rng = np.random.default_rng(5)
    lon = (rng.uniform(176, 184, 80) + 180) % 360 - 180
    clients = frame(np.column_stack([lon, rng.uniform(-20, -15, 80)]), "EPSG:4326")
    sites = frame(np.array([[178.0, -18.0], [-179.0, -16.0], [179.5, -19.0]]), "EPSG:4326")
    found = maxrnn.geo.best_places(clients, sites, places=3)
    expected = maxrnn.plan(lonlat(clients), lonlat(sites), places=3, geographic=True)
    assert found["value"].tolist() == [p.value for p in expected]
    for region in found["region"]:
        assert region.is_valid and -180 <= region.bounds[0] and region.bounds[2] <= 180
    assert any(r.geom_type == "MultiPolygon" for r in found["region"]) or all(
        r.bounds[2] - r.bounds[0] < 180 for r in found["region"])


def test_the_issues_date_line_example_and_a_world_of_clients():
    # Clients at longitudes 0 and 180 with a site at 90: one is won, not both.
    clients = frame(np.array([[0.0, 0.0], [180.0, 0.0]]), "EPSG:4326")
    sites = frame(np.array([[90.0, 0.0]]), "EPSG:4326")
    assert maxrnn.geo.best_places(clients, sites)["value"][0] == 1
    # Over the world every client reported is won by great-circle distance.
    rng = np.random.default_rng(300)
    world = np.column_stack([rng.uniform(-180, 180, 300),
                             np.degrees(np.arcsin(rng.uniform(-1, 1, 300)))])
    airports = np.column_stack([rng.uniform(-180, 180, 20),
                                np.degrees(np.arcsin(rng.uniform(-1, 1, 20)))])
    found = maxrnn.geo.best_places(frame(world, "EPSG:4326"), frame(airports, "EPSG:4326"))
    place = found.geometry[0]

    def haversine(lon1, lat1, lon2, lat2):
        p1, p2 = np.radians(lat1), np.radians(lat2)
        dl = np.radians(lon2 - lon1)
        a = np.sin((p2 - p1) / 2) ** 2 + np.cos(p1) * np.cos(p2) * np.sin(dl / 2) ** 2
        return 2 * 6371.0088 * np.arcsin(np.sqrt(a))

    radius = np.array([min(haversine(o[0], o[1], s[0], s[1]) for s in airports) for o in world])
    distance = haversine(place.x, place.y, world[:, 0], world[:, 1])
    won = set(found["objects"][0].tolist())
    for i in range(len(world)):
        if abs(distance[i] - radius[i]) > 1e-6:
            assert (i in won) == (distance[i] < radius[i])
    assert found["value"][0] == len(won)


def test_refusals(towns):
    clients, sites = towns
    polygons = clients.copy()
    polygons.loc[3, "geometry"] = Polygon([(0, 0), (1, 0), (0, 1)])
    empty = clients.copy()
    empty.loc[5, "geometry"] = Point()
    words = clients.assign(name="x")

    def without_crs(points):
        return frame(np.column_stack([points.geometry.x, points.geometry.y]), None)

    cases = [
        (lambda: maxrnn.geo.best_places(without_crs(clients), sites),
         ValueError, "clients have no CRS"),
        (lambda: maxrnn.geo.best_places(clients, without_crs(sites)),
         ValueError, "sites have no CRS"),
        (lambda: maxrnn.geo.best_places(polygons, sites), ValueError,
         "clients: geometry 4 (index 3) is a Polygon; expected a Point"),
        (lambda: maxrnn.geo.best_places(empty, sites), ValueError,
         "clients: geometry 6 (index 5) is missing or empty; expected a Point"),
        (lambda: maxrnn.geo.best_places(clients, sites, weight="people"), ValueError,
         "clients have no column 'people'"),
        (lambda: maxrnn.geo.best_places(words, sites, weight="name"), TypeError,
         "the weight column 'name' must be numeric"),
        (lambda: maxrnn.geo.best_places(pandas.DataFrame({"x": [1]}), sites), TypeError,
         "clients must be a GeoDataFrame or a GeoSeries, not DataFrame"),
        (lambda: maxrnn.geo.best_places(clients.assign(w=np.nan), sites, weight="w"),
         ValueError, "weight 1 is nan; a weight must be a finite number, 0 or more"),
        (lambda: maxrnn.geo.best_places(clients, sites, k=31), ValueError,
         "k is 31; k must be between 1 and the number of sites (30)"),
    ]
    for call, kind, message in cases:
        with pytest.raises(kind) as raised:
            call()
        assert message in str(raised.value)


def test_plan_on_the_sphere_takes_km_and_refuses_what_it_lacks():
    # Two clients 222 km apart on the equator, each served by a site 500 km away.
    objects = np.array([[0.0, 0.0], [2.0, 0.0]])
    sites = np.array([[-4.5, 0.0], [6.5, 0.0]])
    best = maxrnn.plan(objects, sites, geographic=True)
    assert best.total == 2 and best.places[0].margin > 100
    assert list(best.radius) == pytest.approx([500.37, 500.37], abs=0.1)
    # A new site reaching 100 km wins one of them only.
    assert maxrnn.plan(objects, sites, geographic=True, max_radius=100).total == 1
    ranked = maxrnn.plan(objects, sites, geographic=True, candidates=[[1.0, 0.0], [40.0, 0.0]])
    assert [p.value for p in ranked] == [2, 0]
    # A new site 1100 km from both sites reaches neither client (each is 500 km from
    # its site); candidates that close are left out.
    assert maxrnn.plan(objects, sites, geographic=True, min_site_distance=1100).total == 0
    apart = maxrnn.plan(objects, sites, geographic=True, min_site_distance=700)
    assert apart.total == 2
    assert maxrnn.plan(objects, sites, geographic=True, places=2, joint=True).total == 2
    with pytest.raises(ValueError, match="not a point of longitude and latitude"):
        maxrnn.plan(np.array([[0.0, 95.0]]), sites, geographic=True)


def test_zones_on_the_sphere_across_180_and_about_a_pole_hold_what_wins_their_share():
    # A group across longitude 180 and one about the north pole, each with a site.
    rng = np.random.default_rng(34)
    across = np.column_stack([(rng.uniform(175, 185, 30) + 180) % 360 - 180,
                              rng.uniform(-5, 5, 30)])
    pole = np.column_stack([rng.uniform(-180, 180, 30), rng.uniform(84, 89.5, 30)])
    clients = frame(np.vstack([across, pole]), "EPSG:4326")
    sites = frame(np.array([[-176.0, 0.0], [178.0, -4.0], [40.0, 83.0], [-140.0, 84.0]]),
                  "EPSG:4326")
    found = maxrnn.geo.best_places(clients, sites, zones=[1, 0.5, 0.25])
    zones = found.attrs["zones"]
    assert zones["fraction"].tolist() == [1, 0.5, 0.25]
    best = found["value"][0]
    assert zones["min_value"].tolist() == [best, best / 2, best / 4]
    for shape in zones.geometry:
        assert shape.is_valid and not shape.is_empty
        west, south, east, north = shape.bounds
        assert -180 <= west and east <= 180 and -90 <= south and north <= 90
    # The widest zone reaches the pole all round and is cut at 180.
    widest = zones.geometry[2]
    assert widest.bounds[3] == 90 and widest.bounds[0] == -180 and widest.bounds[2] == 180
    assert zones["area"].is_monotonic_increasing and zones["area"][0] > 0
    # Points recounted exactly (as candidates) lie in a zone when they win its share.
    points = np.vstack([
        np.column_stack([rng.uniform(-180, 180, 300), rng.uniform(80, 90, 300)]),
        np.column_stack([(rng.uniform(170, 190, 300) + 180) % 360 - 180,
                         rng.uniform(-10, 10, 300)]),
    ])
    ranked = maxrnn.plan(lonlat(clients), lonlat(sites), geographic=True, candidates=points)
    value = {place.candidate: place.value for place in ranked}
    checked = 0
    for i, (x, y) in enumerate(points):
        at = Point(x, y)
        for shape, least in zip(zones.geometry, zones["min_value"]):
            if shape.boundary.distance(at) < 0.05:
                continue
            checked += 1
            assert shape.contains(at) == (value[i] >= least), (x, y, value[i], least)
    assert checked > 1000
