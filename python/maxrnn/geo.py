"""The planner on GeoDataFrames: clients and sites with a CRS in, places out.

    >>> import geopandas, maxrnn.geo
    >>> cities = geopandas.read_file("cities.geojson")        # EPSG:4326
    >>> airports = geopandas.read_file("airports.geojson")
    >>> best = maxrnn.geo.best_places(cities, airports, weight="population", places=3)
    >>> best[["rank", "value", "geometry"]]

Geographic input (longitude and latitude, any geographic CRS) is planned on the
sphere with great-circle distances, exactly (maxrnn.plan(..., geographic=True)),
distances in metres; regions and zones that cross longitude 180 come back split
there, as MultiPolygons, and one about a pole closed along it. Projected input is used as it is, in its own units. Needs
geopandas, shapely and pyproj (Debian's python3-geopandas, python3-shapely,
python3-pyproj).
"""

from __future__ import annotations

import math
from typing import Any, List, Optional, Tuple

import numpy as np

from . import _arguments, plan

__all__ = ["best_places", "local_projection"]


def best_places(
    clients: Any,
    sites: Any,
    k: int = 1,
    weight: Optional[str] = None,
    ties: bool = False,
    max_radius: Optional[float] = None,
    places: int = 1,
    alternatives: Optional[int] = None,
    separation: Optional[float] = None,
    candidates: Any = None,
    progress: Any = None,
    *,
    threads: int = 0,
    zones: Any = None,
) -> Any:
    """Where new sites win the most (weighted) clients, as a GeoDataFrame.

    Args:
        clients: GeoDataFrame (or GeoSeries) of Point geometries with a CRS: the
            objects, each served by its k-th nearest site.
        sites: GeoDataFrame (or GeoSeries) of Points with a CRS: the existing
            sites, taken into the clients' CRS when theirs differs.
        k: the rank of the site whose distance is a client's radius, 1 to the
            number of sites.
        weight: None (every client weighs 1) or the name of a numeric column of
            ``clients``, finite and 0 or more.
        ties, places, alternatives, candidates, progress, threads: as for :func:`maxrnn.plan`;
            candidates is a GeoDataFrame or GeoSeries of Points with a CRS.
        max_radius, separation: distances in the planner's units: metres for
            geographic input (great-circle, on a sphere of radius 6371.0088 km),
            the CRS's own units for projected input.
        zones: as for :func:`maxrnn.plan`: a fraction or a sequence of them; the
            zones come in ``attrs["zones"]``, a GeoDataFrame in the clients' CRS
            with a row per fraction (fraction, min_value, area in the planner's
            units squared, across, and the MultiPolygon as geometry, split at
            longitude 180 for geographic input).

    Returns:
        A GeoDataFrame in the clients' CRS, a row per place in the order
        reported, with the columns rank (from 1), value, margin (planner's
        units), objects (int32 arrays of 0-based positions in ``clients``, so
        ``clients.iloc[row.objects]`` are the clients won), site_at,
        same_place_as and candidate (0-based positions or <NA>), region (a
        GeoSeries: where a new site wins the same clients, a Polygon, or a Point
        or LineString where it shrinks to one) and
        geometry (the Point). ``attrs["projected_crs"]`` is the CRS the planner
        worked in (None on the sphere); ``attrs["geometry"]`` is "sphere" or
        "plane"; ``attrs["zones"]`` the zones asked for (None without).

    Raises:
        TypeError: inputs that are not GeoDataFrames or GeoSeries, a weight column
            that is not numeric, arguments of the wrong kind.
        ValueError: a missing CRS (the message says so), a geometry that is not a
            Point or is missing or empty, a weight column that does not exist, and
            everything :func:`maxrnn.plan` refuses.
    """
    from shapely.geometry import Point

    client_points = _points(clients, "clients")
    crs = client_points.crs
    if crs.is_geographic:
        return _on_sphere(
            clients, client_points, sites, k, weight, ties, max_radius, places,
            alternatives, separation, candidates, progress, threads, zones,
        )
    if not crs.is_projected:
        raise ValueError(
            f"clients have the CRS {crs.name!r}, neither geographic nor projected; "
            "give longitude and latitude or a projected CRS"
        )
    projected_crs = crs
    objects = _xy(client_points)
    site_xy = _xy(_points(sites, "sites").to_crs(projected_crs))
    candidate_xy = None
    if candidates is not None:
        candidate_xy = _xy(_points(candidates, "candidates").to_crs(projected_crs))
    result = plan(
        objects,
        site_xy,
        k=k,
        weights=_weights(clients, weight),
        ties=ties,
        max_radius=max_radius,
        places=places,
        alternatives=alternatives,
        separation=separation,
        candidates=candidate_xy,
        progress=progress,
        threads=threads,
        zones=zones,
    )
    points = [Point(place.x, place.y) for place in result]
    regions = [place.region for place in result]
    frame = _frame(result, points, regions, crs, [place.margin for place in result])
    frame.attrs["projected_crs"] = projected_crs
    frame.attrs["geometry"] = "plane"
    frame.attrs["zones"] = None if zones is None else _zones(result, crs, 1, lambda shape: shape)
    return frame


def _on_sphere(
    clients: Any, client_points: Any, sites: Any, k: int, weight: Optional[str], ties: bool,
    max_radius: Optional[float], places: int, alternatives: Optional[int],
    separation: Optional[float], candidates: Any, progress: Any, threads: int, zones: Any,
) -> Any:
    """best_places for longitude and latitude: the planner on the sphere, in km."""
    from shapely.geometry import Point

    crs = client_points.crs

    def km(name: str, metres: Optional[float]) -> Optional[float]:
        return None if metres is None else _arguments.real(name, metres) / 1000

    candidate_xy = None
    if candidates is not None:
        candidate_xy = _xy(_points(candidates, "candidates").to_crs(crs))
    result = plan(
        _xy(client_points),
        _xy(_points(sites, "sites").to_crs(crs)),
        k=k,
        weights=_weights(clients, weight),
        ties=ties,
        max_radius=km("max_radius", max_radius),
        places=places,
        alternatives=alternatives,
        separation=km("separation", separation),
        candidates=candidate_xy,
        progress=progress,
        threads=threads,
        geographic=True,
        zones=zones,
    )
    points = [Point(place.x, place.y) for place in result]
    regions = [split_at_180(place.region) for place in result]
    frame = _frame(result, points, regions, crs, [place.margin * 1000 for place in result])
    frame.attrs["projected_crs"] = None
    frame.attrs["geometry"] = "sphere"
    frame.attrs["zones"] = None if zones is None else _zones(result, crs, 1000, _split_all)
    return frame


def _split_all(polygons: Any) -> Any:
    """Each polygon of a zone split at longitude 180, the parts joined into one
    MultiPolygon (those of a polygon about a pole join along the meridian where its
    ring was opened)."""
    from shapely.geometry import MultiPolygon, Polygon
    from shapely.ops import unary_union
    from shapely.validation import make_valid

    # A ring through a meeting point of several caps may touch itself there, which
    # a valid polygon may not: made valid, it is two parts touching at the point.
    def flat(shape: Any) -> List[Any]:
        if isinstance(shape, Polygon):
            return [shape]
        return [p for part in getattr(shape, "geoms", []) for p in flat(part)]

    parts = [p for polygon in getattr(polygons, "geoms", [])
             for p in flat(make_valid(split_at_180(polygon)))]
    return MultiPolygon(flat(unary_union(parts))) if parts else MultiPolygon()


def _zones(result: Any, crs: Any, metres: float, shaped: Any) -> Any:
    """The zones as a GeoDataFrame: one row per fraction, lengths scaled by metres."""
    import geopandas

    return geopandas.GeoDataFrame(
        {
            "fraction": [zone.fraction for zone in result.zones],
            "min_value": [zone.min_value for zone in result.zones],
            "area": [zone.area * metres * metres for zone in result.zones],
            "across": [zone.across * metres for zone in result.zones],
        },
        geometry=geopandas.GeoSeries([shaped(zone.polygons) for zone in result.zones], crs=crs),
    )


def split_at_180(region: Any) -> Any:
    """A region whose longitudes run on past 180 as valid polygons within -180 to 180:
    the parts beyond shifted back by 360 degrees, a MultiPolygon where it crosses."""
    from shapely.affinity import translate
    from shapely.geometry import MultiPolygon, Polygon, box
    from shapely.ops import unary_union

    if not isinstance(region, Polygon) or region.is_empty:
        return region
    west, _, east, _ = region.bounds
    if west >= -180 and east <= 180:
        return region
    parts = []
    for shift in (-720, -360, 0, 360, 720):
        piece = translate(region, xoff=shift).intersection(box(-180, -90, 180, 90))
        if not piece.is_empty and piece.area > 0:
            parts.append(piece)
    joined = unary_union(parts) if parts else region
    if isinstance(joined, Polygon):
        return joined
    polygons = [g for g in getattr(joined, "geoms", []) if isinstance(g, Polygon)]
    return MultiPolygon(polygons) if polygons else joined


def _frame(result: Any, points: Any, regions: Any, crs: Any, margins: Any) -> Any:
    import geopandas
    import pandas

    def positions(name: str) -> Any:
        return pandas.array([getattr(place, name) for place in result], dtype="Int64")

    return geopandas.GeoDataFrame(
        {
            "rank": np.arange(1, len(result) + 1),
            "value": [place.value for place in result],
            "margin": margins,
            "objects": [place.objects for place in result],
            "site_at": positions("site_at"),
            "same_place_as": positions("same_place_as"),
            "candidate": positions("candidate"),
            "region": geopandas.GeoSeries(regions, crs=crs),
        },
        geometry=geopandas.GeoSeries(points, crs=crs),
    )


def local_projection(lonlat: np.ndarray, geographic_crs: Any) -> Any:
    """The azimuthal equidistant projection (metres) centred on the points.

    The centre is the direction of the mean of the points' unit vectors, which
    holds for data across the antimeridian too. Distances from the centre are
    true; across them the scale grows as angle / sin(angle), under 1% within
    1,500 km.

    Args:
        lonlat: (n, 2) longitudes and latitudes in degrees.
        geographic_crs: the points' CRS, whose datum the projection keeps.
    """
    from pyproj.crs import ProjectedCRS
    from pyproj.crs.coordinate_operation import AzimuthalEquidistantConversion

    lon = np.radians(lonlat[:, 0])
    lat = np.radians(lonlat[:, 1])
    mean = np.array([
        np.mean(np.cos(lat) * np.cos(lon)),
        np.mean(np.cos(lat) * np.sin(lon)),
        np.mean(np.sin(lat)),
    ])
    if len(lonlat) == 0 or np.linalg.norm(mean) < 1e-9:
        lat0, lon0 = 0.0, 0.0
    else:
        lat0 = math.degrees(math.atan2(mean[2], math.hypot(mean[0], mean[1])))
        lon0 = math.degrees(math.atan2(mean[1], mean[0]))
    return ProjectedCRS(
        conversion=AzimuthalEquidistantConversion(
            latitude_natural_origin=lat0, longitude_natural_origin=lon0
        ),
        geodetic_crs=geographic_crs.geodetic_crs,
        name=f"maxrnn local azimuthal equidistant about ({lon0:.6f}, {lat0:.6f})",
    )


def _points(frame: Any, name: str) -> Any:
    """The frame's geometry as a GeoSeries of Points with a CRS, or why not."""
    import geopandas

    if isinstance(frame, geopandas.GeoDataFrame):
        series = frame.geometry
    elif isinstance(frame, geopandas.GeoSeries):
        series = frame
    else:
        raise TypeError(f"{name} must be a GeoDataFrame or a GeoSeries, not {type(frame).__name__}")
    if series.crs is None:
        raise ValueError(
            f"{name} have no CRS: set one with {name}.set_crs(...), "
            "EPSG:4326 for longitude and latitude"
        )
    missing = np.asarray(series.isna() | series.is_empty)
    wrong = ~missing & np.asarray(series.geom_type != "Point")
    for bad, what in ((missing, "is missing or empty"), (wrong, None)):
        if bad.any():
            i = int(np.flatnonzero(bad)[0])
            text = what or f"is a {series.iloc[i].geom_type}"
            raise ValueError(
                f"{name}: geometry {i + 1} (index {series.index[i]!r}) {text}; expected a Point"
            )
    return series


def _xy(series: Any) -> np.ndarray:
    if len(series) == 0:
        return np.empty((0, 2))
    return np.column_stack([
        np.asarray(series.x, dtype=np.float64),
        np.asarray(series.y, dtype=np.float64),
    ])


def _weights(clients: Any, weight: Optional[str]) -> Optional[np.ndarray]:
    import pandas

    if weight is None:
        return None
    if not isinstance(weight, str):
        raise TypeError(f"weight must be a column name (str), not {type(weight).__name__}")
    if not hasattr(clients, "columns") or weight not in clients.columns:
        columns = ", ".join(map(str, getattr(clients, "columns", []))) or "none"
        raise ValueError(f"clients have no column {weight!r} (the columns are: {columns})")
    column = clients[weight]
    if pandas.api.types.is_bool_dtype(column) or not pandas.api.types.is_numeric_dtype(column):
        raise TypeError(f"the weight column {weight!r} must be numeric, not {column.dtype}")
    return _arguments.weights(column.to_numpy(dtype=np.float64, na_value=np.nan))
