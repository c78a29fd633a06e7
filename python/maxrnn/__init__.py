"""maxrnn: where a new site would win the most clients.

Every client (object) is served by its k-th nearest existing site; a new site
placed inside a client's influence circle (centred at the client, through that
serving site) would be nearer to it. This package runs the program's five methods
on NumPy arrays (:func:`run`, :func:`read_case`) and the exact planner
(:func:`plan`); :mod:`maxrnn.geo` does the same on GeoDataFrames.

    >>> import maxrnn
    >>> result = maxrnn.run(objects, sites, method=2, L=3)
    >>> result.values, result.sets[0]
    >>> best = maxrnn.plan(objects, sites, weights=population).places[0]
    >>> best.x, best.y, best.value, best.region
"""

from __future__ import annotations

import numbers
import os
import warnings
from typing import Any, Callable, Dict, List, Optional, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike


def _proj_data() -> None:
    # In a virtual environment pyproj looks for PROJ's data under the environment's
    # prefix and finds none ("Valid PROJ data directory not found"): where neither
    # PROJ_DATA nor PROJ_LIB is set, name the interpreter's own (Debian's
    # /usr/share/proj). pyproj reads the variable when it first needs the data.
    if os.environ.get("PROJ_DATA") or os.environ.get("PROJ_LIB"):
        return
    import sys

    for prefix in (sys.prefix, sys.base_prefix):
        folder = os.path.join(prefix, "share", "proj")
        if os.path.isfile(os.path.join(folder, "proj.db")):
            os.environ["PROJ_DATA"] = folder
            return


_proj_data()

from . import _arguments, _core  # noqa: E402
from ._progress import event_callback, plan_callback
from ._results import Place, PlanResult, RunResult, Zone, region_geometry

__all__ = [
    "Event",
    "METHODS",
    "Place",
    "PlanResult",
    "RunResult",
    "Zone",
    "plan",
    "read_case",
    "run",
    "run_coordinates",
]

__version__: str = _core.__version__

Event = _core.Event

#: The table of methods: code -> (family, description, shape of the answer,
#: whether L applies). Shapes: "ranks" (up to L sets), "single" (one set),
#: "region" (the plane sweep's region and sampled average).
METHODS: Dict[int, Tuple[str, str, str, bool]] = {
    code: (family, description, shape, uses_l)
    for code, family, description, shape, uses_l in _core.methods()
}

Progress = Union[None, bool, Callable[[Any], Any]]


def run(
    objects: ArrayLike,
    sites: ArrayLike,
    method: int = 2,
    k: int = 1,
    L: int = 3,
    m: int = 20,
    M: int = 50,
    reinsert_p: int = 15,
    progress: Progress = None,
    *,
    object_labels: Optional[ArrayLike] = None,
    site_labels: Optional[ArrayLike] = None,
    threads: int = 0,
) -> RunResult:
    """Runs one of the program's methods on two point sets.

    Args:
        objects: (n, 2) array-like of the objects' (clients') coordinates. They are
            made single precision exactly as the program reads a data file holding
            each value's shortest decimal text: float32 values as they are, other
            values rounded once. An empty list holds no object.
        sites: (p, 2) array-like of the existing sites' coordinates, likewise.
        method: 1 and 2 (overlap table; 1 stops early), 3 (apriori), 4 (plane
            sweep) or 5 (filter); see ``METHODS``.
        k: the rank of the site whose distance is an object's radius (1 = nearest),
            1 to the number of sites.
        L: how many best sets to keep (at least 1).
        m, M: the R*-tree's minimum and maximum entries per node (m >= 1, M >= 2,
            2 m <= M + 1).
        reinsert_p: entries moved by forced reinsertion, 1 to M.
        progress: None; True for a tqdm bar on standard error; or a callable that
            receives every :class:`Event` (the program's lines as records), called
            on the run's thread with the GIL held. What it raises ends the run and
            is raised here.
        object_labels, site_labels: optional whole-number labels, one per point,
            within 32 bits; they are carried along and change nothing.
        threads: worker threads, 1 to 1024; 0 takes MAXRNN_THREADS, or every core.
            The result is the same for every count.

    Returns:
        A :class:`RunResult`, value for value and set for set what the program
        prints and writes for the same input.

    Raises:
        TypeError: an argument of the wrong kind (booleans or strings as
            coordinates, a float as a count, ...).
        ValueError: the program's message for a value it refuses: a shape other
            than (n, 2), a NaN, infinite or too large coordinate, k outside 1 to
            the number of sites, L < 1, m, M or reinsert_p out of contract, an
            unknown method, a run beyond the memory budget.
        KeyboardInterrupt: Ctrl-C (or any exception a signal handler raises)
            stops the run at its next event; nothing of it is kept. The steps that
            build the trees and the overlap table report no progress, so a signal
            during one of them is seen when it ends.

    The run releases the GIL while it works. Objects whose influence circles
    coincide, and radii below 1e-3, raise the program's warnings as RuntimeWarning.
    The plane sweep (method 4) draws its sample points as the program's unseeded
    rand() does, from a generator of each run's own, so runs side by side draw alike.
    """
    objects = _arguments.coordinates(objects, "objects")
    sites = _arguments.coordinates(sites, "sites")
    object_labels = _arguments.labels(object_labels, len(objects), "object_labels")
    site_labels = _arguments.labels(site_labels, len(sites), "site_labels")
    values = {
        name: _arguments.whole(name, value)
        for name, value in (
            ("method", method),
            ("k", k),
            ("L", L),
            ("m", m),
            ("M", M),
            ("reinsert_p", reinsert_p),
            ("threads", threads),
        )
    }
    on_event, finish = event_callback(progress, len(objects))
    try:
        raw = _core.run(
            objects,
            sites,
            object_labels,
            site_labels,
            values["method"],
            values["k"],
            values["L"],
            values["m"],
            values["M"],
            values["reinsert_p"],
            values["threads"],
            on_event,
        )
    finally:
        if finish is not None:
            finish()
    _warn_on_circles(raw, len(objects))
    return RunResult(
        method=raw["method"],
        values=raw["values"],
        sets=raw["sets"],
        region=raw["region"],
        stats=raw["stats"],
        times=raw["times"],
    )


def _warn_on_circles(raw: Dict[str, Any], objects: int) -> None:
    # The program's two warnings, where the method is known to miss or to blur.
    if raw["coincident"] > 0 and METHODS[raw["method"]][2] != "region":
        warnings.warn(
            f"{raw['coincident']} of {objects} objects have an influence circle that coincides "
            "with another's (the same centre and radius); the method probes only the points "
            "where circles cross, and coincident circles cross nowhere, so the values may fall "
            "short where they overlap; maxrnn.plan gives the true value",
            RuntimeWarning,
            stacklevel=3,
        )
    if raw["tiny_radius"] > 0:
        warnings.warn(
            f"{raw['tiny_radius']} of {objects} influence radii are below 1e-3, within a hundred "
            "times the search's tolerance of 1e-5; results at that scale count near misses; "
            "rescale the data",
            RuntimeWarning,
            stacklevel=3,
        )


def run_coordinates(points: ArrayLike, name: str = "points") -> np.ndarray:
    """The coordinates :func:`run` takes for points, as an (n, 2) float32 array.

    Each value is made single precision as the program reads a data file holding
    the value's shortest decimal text (``repr``): float32 values as they are, any
    other value rounded once from that text. This differs from
    ``points.astype(np.float32)`` for a float64 that lies exactly halfway between
    two floats, whose text is not.

    Raises:
        TypeError, ValueError: as :func:`run` for its ``objects`` (``name`` starts
            the message).
    """
    return _core.run_coordinates(_arguments.coordinates(points, name), name)


def read_case(
    path: Union[str, "os.PathLike[str]"],
) -> Tuple[np.ndarray, np.ndarray, Dict[str, int]]:
    """Reads a case folder's conf.txt and data files as the program reads them.

    Args:
        path: the conf.txt (or the folder holding it). Data-file names in it are
            taken relative to its folder, as the program takes them when run there.

    Returns:
        (objects, sites, params): two float32 (n, 2) arrays as the program holds
        the points, and a dict of method, k, L, m, M and reinsert_p, such that
        ``run(objects, sites, **params)`` runs what the program runs in that folder.

    Raises:
        FileNotFoundError: "File <path> does not exist!" (OSError, with the reason
            on a second line, for a file that exists but cannot be opened).
        ValueError: the program's message for a file that ends early, a value
            that is not a number or is out of its contract, an unknown method code,
            a run beyond the memory budget. Files are named by the path opened, so
            a conf.txt in the working folder gives the program's messages exactly.
    """
    conf = _arguments.path(path)
    if os.path.isdir(conf):
        conf = os.path.join(conf, "conf.txt")
    objects, sites, params = _core.read_case(conf)
    return objects, sites, dict(params)


def plan(
    objects: ArrayLike,
    sites: ArrayLike,
    k: int = 1,
    weights: Optional[ArrayLike] = None,
    ties: bool = False,
    max_radius: Optional[float] = None,
    places: int = 1,
    alternatives: Optional[int] = None,
    separation: Optional[float] = None,
    candidates: Optional[ArrayLike] = None,
    progress: Progress = None,
    *,
    threads: int = 0,
    joint: bool = False,
    time_limit: Optional[float] = None,
    zones: Optional[Any] = None,
    min_site_distance: Optional[float] = None,
    geographic: bool = False,
) -> PlanResult:
    """Finds where new sites win the most (weighted) objects, exactly.

    The planner works in double precision over the arrangement of the influence
    circles, without probes or tolerance. A place wins an object nearer than the
    object's k-th nearest site (with ``ties``, or as near) and within
    ``max_radius``. It is ``maxrnn-plan``'s answer for the same points.

    Args:
        objects: (n, 2) array-like of the objects' coordinates, used at full
            double precision.
        sites: (p, 2) array-like of the existing sites' coordinates.
        k: the rank of the site whose distance is an object's radius, 1 to p.
        weights: None (every object weighs 1) or n finite numbers, 0 or more.
        ties: whether a place at the radius wins (d <= r) rather than only nearer.
        max_radius: None, or the largest distance at which a new site serves (> 0).
        places: N > 1 places N new sites one after another, each winning the most
            of what the earlier leave; it stops once a new site would win
            nothing, so fewer places may come back (as from maxrnn-plan).
        alternatives: L places for one new site, each at least ``separation`` from
            the earlier (give both); these too stop once nothing is left to win.
        separation: with ``alternatives``, the least distance between two places;
            with ``places``, the least distance between two new sites, each placed
            outside the earlier ones' disks; with ``joint`` too, the places chosen
            together where they keep it, else those placed one after another.
        candidates: a (c, 2) array-like: rank only these points, best first.
        progress: True for a tqdm bar of the planner's steps (the radii, the index,
            the walk of the circles per new site, the candidates), or a callable
            taking (step, done, total) at each step's boundaries: step one of
            "radii", "index", "walk", "candidates" and "zones".
        threads: worker threads; 0 takes MAXRNN_THREADS, or every core. The answer
            is the same for every count.
        joint: with ``places``, choose the new sites together: the greatest total
            over the plane, proved by a branch and bound (one after another can
            lose up to about 37 %). The result's ``bound`` is a proven upper bound
            on the total, ``optimal`` whether the total reaches it and
            ``greedy_total`` what one after another wins.
        time_limit: with ``joint``, stop the proof after this many seconds (> 0)
            and report the best found with its bound.
        zones: a fraction F or a sequence of them (0 < F <= 1): for each, the
            :class:`Zone` where one new site wins at least F x the best value (with
            ``places``, of the first place), exactly: the faces of that weight,
            arcs drawn as chords within 1e-3 of their radius; in ``zones``.
        min_site_distance: no new place closer than this to an existing site
            (> 0, in the data's units), for every mode and the zones; candidates
            closer are left out of the ranking and listed in
            ``candidates_too_close``.
        geographic: the points are (longitude, latitude) in degrees: plan on a
            sphere of radius 6371.0088 km with great-circle distances, exactly;
            ``max_radius``, ``separation``, margins and radii are then in km and
            regions and zones are rings of longitude and latitude (longitudes
            running on past 180 where one crosses it, one about a pole closed
            along the pole), a zone's area in km² and its width in km.

    Give at most one of ``places`` (other than 1), ``alternatives`` and
    ``candidates``; with none, the best place is reported.

    Returns:
        A :class:`PlanResult` with its :class:`Place` list.

    Raises:
        TypeError: an argument of the wrong kind.
        ValueError: maxrnn-plan's message: a shape other than (n, 2), a coordinate
            that is not finite or beyond +-1e18, k outside 1 to the number of sites,
            a weight count other than n, a negative or non-finite weight, a maximum
            radius that is not above 0, places or alternatives below 1, a separation
            that is not finite and above 0, modes given together.

    The planner releases the GIL while it works; Ctrl-C is seen once it returns.
    """
    objects = _arguments.coordinates(objects, "objects")
    sites = _arguments.coordinates(sites, "sites")
    k = _arguments.whole("k", k)
    ties = _arguments.flag("ties", ties)
    threads = _arguments.whole("threads", threads)
    places = _arguments.whole("places", places)
    joint = _arguments.flag("joint", joint)
    # The values are the planner's to check (the rules of the modes first), as
    # maxrnn-plan checks them, in the arguments' words.
    limit = None if time_limit is None else _arguments.real("time_limit", time_limit)
    radius = None if max_radius is None else _arguments.real("max_radius", max_radius)
    count = None if alternatives is None else _arguments.whole("alternatives", alternatives)
    apart = None if separation is None else _arguments.real("separation", separation)
    fractions = _zone_fractions(zones)
    least = None
    if min_site_distance is not None:
        least = _arguments.real("min_site_distance", min_site_distance)
    points = None
    if candidates is not None:
        points = _arguments.coordinates(candidates, "candidates")
        if len(points) == 0:
            raise ValueError("candidates holds no point; give at least one")
    steps, close = plan_callback(progress)
    try:
        raw = _core.plan(
            objects,
            sites,
            k,
            _arguments.weights(weights),
            ties,
            radius,
            places,
            count,
            apart,
            points,
            threads,
            steps,
            joint,
            limit,
            fractions,
            least,
            geographic=_arguments.flag("geographic", geographic),
        )
    finally:
        if close is not None:
            close()
    return PlanResult(
        k=raw["k"],
        ties=raw["ties"],
        total=raw["total"],
        places=[_place(entry) for entry in raw["places"]],
        radius=raw["radius"],
        joint=raw["joint"],
        greedy_total=raw["greedy_total"],
        bound=raw["bound"],
        optimal=raw["optimal"],
        joint_too_close=raw["joint_too_close"],
        zones=[_zone(entry) for entry in raw["zones"]],
        candidates_too_close=list(raw["candidates_too_close"]),
    )


def _zone_fractions(zones: Any) -> List[float]:
    if zones is None:
        return []
    if isinstance(zones, numbers.Real) and not isinstance(zones, (bool, np.bool_)):
        zones = [zones]
    if isinstance(zones, (str, bytes)):
        raise TypeError(f"zones must be a fraction or a sequence of them, not {type(zones).__name__}")
    try:
        items = list(zones)
    except TypeError:
        raise TypeError(
            f"zones must be a fraction or a sequence of them, not {type(zones).__name__}"
        ) from None
    return [_arguments.real("zones", f) for f in items]


def _zone(entry: Dict[str, Any]) -> Zone:
    return Zone(
        fraction=entry["fraction"],
        min_value=entry["min_value"],
        polygons=_zone_geometry(entry["polygons"]),
        area=entry["area"],
        across=entry["across"],
    )


def _zone_geometry(polygons: List[List[np.ndarray]]) -> Any:
    """A shapely MultiPolygon of the rings, or the rings themselves without shapely."""
    try:
        from shapely.geometry import MultiPolygon, Polygon
    except ImportError:
        return polygons
    return MultiPolygon([Polygon(rings[0], rings[1:]) for rings in polygons])


def _place(entry: Dict[str, Any]) -> Place:
    return Place(
        x=entry["x"],
        y=entry["y"],
        value=entry["value"],
        margin=entry["margin"],
        objects=entry["objects"],
        region=region_geometry(entry["region"]),
        site_at=entry["site_at"],
        same_place_as=entry["same_place_as"],
        candidate=entry["candidate"],
        exact_point=entry["exact_point"],
        exact_value=entry["exact_value"],
    )
