"""maxrnn.geo.best_places: the planner's places on the projected coordinates,
returned in the clients' CRS."""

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


@pytest.mark.parametrize("kwargs", [{"places": 3}, {"ties": True, "k": 2},
                                    {"alternatives": 2, "separation": 200e3}])
def test_places_are_the_planners_on_the_projection(towns, kwargs):
    clients, sites = towns
    found = maxrnn.geo.best_places(clients, sites, weight="population", **kwargs)
    local = found.attrs["projected_crs"]
    assert local.is_projected and found.crs == clients.crs
    expected = maxrnn.plan(projected(clients, local), projected(sites, local),
                           weights=clients["population"].to_numpy(), **kwargs)
    assert found["rank"].tolist() == list(range(1, len(expected) + 1))
    assert found["value"].tolist() == [p.value for p in expected]
    assert [o.tolist() for o in found["objects"]] == [p.objects.tolist() for p in expected]

    back = Transformer.from_crs(local, clients.crs, always_xy=True)
    forth = Transformer.from_crs(clients.crs, local, always_xy=True)
    for point, region, place in zip(found.geometry, found["region"], expected):
        lon, lat = back.transform(place.x, place.y)
        assert (point.x, point.y) == pytest.approx((lon, lat), abs=1e-12)
        # Projected again and back, the place stays within 1e-7 degrees.
        assert back.transform(*forth.transform(point.x, point.y)) == pytest.approx(
            (point.x, point.y), abs=1e-7)
        assert forth.transform(point.x, point.y) == pytest.approx((place.x, place.y), abs=1e-3)
        assert region.distance(point) < 1e-7 and -67 > region.bounds[0] > -180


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


def test_data_across_the_antimeridian_are_centred_there():
    rng = np.random.default_rng(5)
    lon = (rng.uniform(176, 184, 80) + 180) % 360 - 180
    clients = frame(np.column_stack([lon, rng.uniform(-20, -15, 80)]), "EPSG:4326")
    sites = frame(np.array([[178.0, -18.0], [-179.0, -16.0], [179.5, -19.0]]), "EPSG:4326")
    found = maxrnn.geo.best_places(clients, sites)
    assert "about (179." in found.attrs["projected_crs"].name or "(-179." in found.attrs[
        "projected_crs"].name
    assert found["value"][0] == maxrnn.plan(
        projected(clients, found.attrs["projected_crs"]),
        projected(sites, found.attrs["projected_crs"])).places[0].value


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
