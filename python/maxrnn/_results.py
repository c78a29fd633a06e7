"""The records the package returns: a run's result, the planner's places."""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Any, Dict, Iterator, List, Optional, Tuple, Union

import numpy as np


@dataclass(frozen=True)
class RunResult:
    """What one run returns: equal to what the program prints and writes.

    Attributes:
        method: the method code.
        values: the influence value of every rank, rank 1 first (ints); for the
            plane sweep (method 4), a list holding the sampled average (a float).
        sets: per rank, the objects of its set (0-based positions in ``objects``)
            as an int32 array, in the order the method holds them; empty for
            method 4.
        region: method 4 only, else None: the region's four corners as a (4, 2)
            array in data coordinates (u low/v low, u low/v high, u high/v low,
            u high/v high).
        stats: the fifteen figures of "debug.txt", keyed by the statistics
            record's field names (avgOverlapSize, overlapTableStorage, ...,
            noOfCandidatePoint), floats and ints as the file prints them.
        times: the processor seconds (user, system) of the seven steps of
            "time.txt", then of the whole run: eight pairs, as the file's floats.
    """

    method: int
    values: List[Union[int, float]]
    sets: List[np.ndarray]
    region: Optional[np.ndarray]
    stats: Dict[str, Union[int, float]]
    times: List[Tuple[float, float]]


@dataclass(frozen=True)
class Place:
    """One place the planner reports.

    Attributes:
        x, y: the witness point, where a new site wins ``objects``.
        value: the weight of the objects won (with ``places``, only of those no
            earlier new site wins).
        margin: a proven lower bound of how far inside every won circle the
            witness lies (0 when none is won; 0 is possible with ``ties``).
        objects: the objects won at the witness, exactly, ascending 0-based
            positions (int32 array), zero weights too; ``value`` is their weights
            summed in that order.
        region: where a new site wins the same objects (the intersection of their
            circles): a shapely Polygon (closed, counter-clockwise) when shapely is
            installed, a Point or LineString where the region shrinks to one (a
            place in a tie at a site), an empty Polygon when none is won; without
            shapely, the (n, 2) array of the ring.
        site_at: the existing site (0-based position) exactly at the witness, or None.
        same_place_as: an earlier reported place (0-based) at the same witness, or None.
        candidate: with ``candidates``, the candidate's 0-based position, else None.
        exact_point: False where the best value lies only at points no double
            represents (a tie where three or more circles cross, a face thinner
            than the spacing of doubles): ``value`` is then the best a double point
            was found to win, and ``exact_value`` what the exact point would win.
        exact_value: the value the exact optimum wins (``value`` when
            ``exact_point``).
    """

    x: float
    y: float
    value: float
    margin: float
    objects: np.ndarray
    region: Any
    site_at: Optional[int] = None
    same_place_as: Optional[int] = None
    candidate: Optional[int] = None
    exact_point: bool = True
    exact_value: Optional[float] = None


@dataclass(frozen=True)
class Zone:
    """Where one new site wins at least ``fraction`` x the best value.

    Attributes:
        fraction: the F asked for (0 < F <= 1).
        min_value: F x the best value (with ``places``, of the first place).
        polygons: a shapely MultiPolygon when shapely is installed (outer rings
            counter-clockwise, holes clockwise, arcs as chords within 1e-3 of the
            arc's radius); without shapely, a list of polygons, each a list of
            closed (n, 2) ring arrays, the outer ring first.
        area: the zone's area, in squared data units (on the sphere, km²).
        across: the greatest distance between two of its points, in data units
            (on the sphere, km along the great circle).
    """

    fraction: float
    min_value: float
    polygons: Any
    area: float
    across: float


@dataclass(frozen=True)
class PlanResult:
    """The planner's answer: its places in the order reported, and totals.

    Iterating, indexing and len() go over ``places``.

    Attributes:
        k, ties: the rule the places were found by.
        total: with ``places``, the weight won by all new sites together;
            otherwise the value of the first place.
        places: the places (:class:`Place`), best first.
        radius: per object, its influence radius min(r_o, max_radius).
        joint: whether the places were chosen together (``joint=True``).
        greedy_total, bound, optimal: with ``joint``, what the places win one
            after another, a proven upper bound on what that many places win
            together, and whether ``total`` reaches it; None otherwise.
        joint_too_close: with ``joint`` and ``separation``, True where the places
            chosen together lay closer than the separation, so these are placed
            one after another, kept apart (``bound`` still bounds them).
        zones: with ``zones=``, one :class:`Zone` per fraction asked, in that
            order; empty otherwise.
        candidates_too_close: with ``candidates`` and ``min_site_distance``,
            the positions (from 0) of the candidates left out for lying closer
            than that to a site.
    """

    k: int
    ties: bool
    total: float
    places: List[Place]
    radius: np.ndarray = field(repr=False)
    joint: bool = False
    greedy_total: Optional[float] = None
    bound: Optional[float] = None
    optimal: Optional[bool] = None
    joint_too_close: Optional[bool] = None
    zones: List[Zone] = field(default_factory=list)
    candidates_too_close: List[int] = field(default_factory=list)

    def __iter__(self) -> Iterator[Place]:
        return iter(self.places)

    def __len__(self) -> int:
        return len(self.places)

    def __getitem__(self, index: int) -> Place:
        return self.places[index]


def region_geometry(ring: np.ndarray) -> Any:
    """A planned region's ring as shapely geometry, or the ring itself without shapely."""
    try:
        from shapely.geometry import LineString, Point, Polygon
    except ImportError:
        return ring
    if len(ring) >= 4:
        return Polygon(ring)
    # A region shrunk to a point or a segment (a place in a tie at a site, say)
    # has a ring of its corners alone.
    corners = list(dict.fromkeys(map(tuple, ring.tolist())))
    if len(corners) == 1:
        return Point(corners[0])
    return LineString(corners) if corners else Polygon()
