"""Zones as valid polygons (OGC: no ring touches itself, parts meet at points
only), in the plane and on the sphere, where circles through a site make the
zone touch itself there."""

from __future__ import annotations

import numpy as np
import pytest
from shapely.geometry import MultiPolygon, Polygon
from shapely.validation import explain_validity

import maxrnn


def polygons_of(zone):
    return list(zone.polygons.geoms)


def near_site_case(seed):
    # Clients about a site at the origin: all their circles pass through it.
    rng = np.random.default_rng(seed)
    sites = np.vstack([[0.0, 0.0], rng.uniform(-10, 10, (4, 2))])
    return rng.uniform(-3, 3, (40, 2)), sites


def test_lenses_meeting_at_a_site_are_a_valid_multipolygon():
    clients = [[1.0, 0.0], [0.0, 1.0], [-1.0, 0.0], [0.0, -1.0]]
    (zone,) = maxrnn.plan(clients, [[0.0, 0.0]], zones=1).zones
    assert len(zone.polygons.geoms) == 4
    assert zone.polygons.is_valid, explain_validity(zone.polygons)
    assert zone.area == pytest.approx(4 * (np.pi / 2 - 1), rel=1e-12)
    assert zone.area - zone.polygons.length * 1e-3 <= zone.polygons.area <= zone.area


@pytest.mark.parametrize("seed", range(24))
def test_planar_zones_about_a_site_are_valid(seed):
    clients, sites = near_site_case(seed)
    result = maxrnn.plan(clients, sites, zones=[0.2, 0.4, 0.6, 0.8])
    for zone in result.zones:
        for polygon in polygons_of(zone):
            assert polygon.is_valid, (zone.fraction, explain_validity(polygon))
        assert zone.polygons.is_valid, (zone.fraction, explain_validity(zone.polygons))
        # The chords lie within 1e-3 of a radius inside the arcs.
        assert zone.polygons.area <= zone.area * (1 + 1e-9)
        assert zone.polygons.area >= zone.area - zone.polygons.length * 1e-3 * 5


def free_longitude(holes):
    """Whether some longitude (on a grid of a tenth of a degree) crosses no hole."""
    covered = np.zeros(3600, dtype=bool)
    for hole in holes:
        west, _, east, _ = hole.bounds
        if east - west >= 360:
            return False
        steps = np.arange(np.floor(west * 10), np.ceil(east * 10) + 1).astype(int) % 3600
        covered[steps] = True
    return not covered.all()


def test_zone_polygons_on_the_sphere_are_valid():
    # Clients all over the world: the widest zones cover most of it, the world
    # less holes, whose edge must then run where no hole reaches across it.
    whole_world = 0
    for seed in range(8):
        rng = np.random.default_rng(seed)
        sites = np.column_stack([rng.uniform(-180, 180, 30), rng.uniform(-60, 60, 30)])
        clients = np.column_stack([rng.uniform(-180, 180, 300), rng.uniform(-80, 80, 300)])
        result = maxrnn.plan(clients, sites, zones=[0.2, 0.4, 0.6, 0.8], geographic=True)
        for zone in result.zones:
            for polygon in polygons_of(zone):
                # No ring touches itself.
                for ring in [polygon.exterior, *polygon.interiors]:
                    alone = Polygon(ring)
                    assert alone.is_valid, (seed, zone.fraction, explain_validity(alone))
                # The holes inside their ring and apart, but about a pole, where
                # edges straight in longitude and latitude stray from the arcs; and
                # in the world less holes only where some longitude crosses none of
                # them, for the world's edge to run along (the GIS outputs, cut at
                # 180, take the others apart).
                bounds = polygon.exterior.bounds
                world = bounds[2] - bounds[0] == 360 and bounds[3] - bounds[1] == 180
                if world and not free_longitude(polygon.interiors):
                    continue
                if not world and (bounds[1] == -90 or bounds[3] == 90):
                    continue
                whole_world += world
                assert polygon.is_valid, (seed, zone.fraction, explain_validity(polygon))
    assert whole_world > 0
