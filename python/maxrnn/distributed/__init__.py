"""The planner on a Dask cluster: :func:`best_places` answers what
:func:`maxrnn.plan` answers, with the clients spread over the workers.

The plan splits by space. Each partition finds its clients' radii against the
sites (sent to every worker once); a sample of the clients lays out tiles that
each own about ``tile_circles`` clients (strips of x, cells of y within a strip,
a client on an edge owned by the tile above it). A client's candidate place
depends only on the circles whose boxes meet its own box, so a tile receives
every circle whose box meets the boxes of the circles it owns, and walks only
its own: it finds for them exactly the candidates the whole plan finds. The best
candidate of all tiles, by value, then margin, then the whole plan's order (the
client's row; the sites after the clients), is the whole plan's best, and the
tile that found it reports the place. With ``places`` > 1 a new site takes the
clients it wins; only the tiles holding one of them are planned again.

With ``geographic=True`` the clients are longitudes and latitudes and the circles
are caps on the sphere. The tiles are strips of longitude and cells of latitude;
a cap's box is that of its unit vectors in 3-d, so a tile's halo (the union of its
own caps' boxes, at most its cell widened by its largest angular radius) wraps
across longitude 180 and over the poles as the caps do, and a tile receives every
cap whose box meets it, wherever the cap's longitude lies.

A walk takes the circles near its own in ascending row, as the whole plan does,
and a value is the recount of the clients won, their weights summed in ascending
row: a tile's choices and values are the whole plan's whatever the weights.

Workers may die during a run: their results are computed again elsewhere from
the same inputs, so the answer does not change.
"""

from __future__ import annotations

import math
import operator
from typing import Any, Dict, List, Optional, Sequence

import numpy as np

from .. import _arguments
from .._progress import plan_callback
from .. import _core
from .._results import Place, PlanResult, region_geometry
from . import _work

__all__ = ["best_places", "read_sites"]

#: The clients a tile owns, about: its planning then takes some hundred megabytes.
TILE_CIRCLES = 200_000
#: The clients each partition contributes to the sample that lays out the tiles.
SAMPLE_SIZE = 4096


def best_places(
    clients: Any,
    sites: Any,
    k: int = 1,
    weight: Optional[str] = None,
    ties: bool = False,
    max_radius: Optional[float] = None,
    places: int = 1,
    client: Any = None,
    progress: Any = None,
    *,
    tile_circles: int = TILE_CIRCLES,
    tiles: Optional[int] = None,
    timings: Optional[Dict[str, float]] = None,
    joint: bool = False,
    zones: Any = None,
    min_site_distance: Optional[float] = None,
    geographic: bool = False,
) -> PlanResult:
    """Where new sites win the most (weighted) clients, on a Dask cluster.

    Args:
        clients: a dask DataFrame with columns ``x``, ``y`` (and ``weight``'s
            column when given), or a glob of CSV files with such a header, read
            with dask (each decimal to its nearest double). Rows are numbered
            through the partitions in order.
        sites: an (n, 2) array-like of the existing sites, sent to every worker.
        k, ties, max_radius, places: as for :func:`maxrnn.plan`.
        weight: the column holding each client's weight; None: every client
            weighs 1.
        client: a ``distributed.Client``; None takes the current one.
        progress: True for a tqdm bar of the tiles planned, or a callable taking
            ("tiles", done, total) as each tile's candidate comes back.
        tile_circles: about how many clients a tile owns.
        tiles: at least this many tiles (default: two per worker).
        timings: a dict that receives the wall seconds of each stage (read,
            radii, order with a weight column, layout, tiles, candidates,
            places) and the tile sizes.
        joint: refused: the places are chosen one after another here; choose
            them together with :func:`maxrnn.plan` (``joint=True``).
        zones, min_site_distance: refused: they are :func:`maxrnn.plan`'s, on
            one machine.
        geographic: x and y are longitudes and latitudes in degrees: plan on the
            sphere, as :func:`maxrnn.plan` (``geographic=True``) does; max_radius,
            margins and radii in km.

    Returns:
        What :func:`maxrnn.plan` returns for the same data: the same places,
        values, margins and won objects (global row numbers). ``radius`` is a
        dask array, computed from the clients again when asked for.

    Raises:
        ValueError: :func:`maxrnn.plan`'s messages for bad values (the first bad
            row of all partitions), a DataFrame without the columns, ``joint``.
        MemoryError: a tile did not fit its worker; the message names the tile
            and its circle count.
    """
    if _arguments.flag("joint", joint):
        raise ValueError(
            "the cluster planner places new sites one after another; joint (sites chosen "
            "together) is maxrnn.plan(..., places=N, joint=True) on one machine"
        )
    for name, value in (("zones", zones), ("min_site_distance", min_site_distance)):
        if value is not None:
            raise ValueError(
                f"the cluster planner has no {name}; it is maxrnn.plan(..., {name}=...) on "
                "one machine"
            )
    import dask.dataframe as dd
    from distributed import get_client

    client = get_client() if client is None else client
    clock = _Clock(timings)
    geographic = _arguments.flag("geographic", geographic)
    site_points = _arguments.coordinates(sites, "sites")
    k = _arguments.whole("k", k)
    ties = _arguments.flag("ties", ties)
    places = _arguments.whole("places", places)
    tile_circles = _arguments.whole("tile_circles", tile_circles)
    radius_cap = np.inf if max_radius is None else _arguments.real("max_radius", max_radius)
    refused = _work.coordinate_error(np.asarray(site_points, dtype=np.float64), "sites",
                                     geographic=geographic)
    if refused is not None:
        raise ValueError(refused[1])
    site_points = np.ascontiguousarray(site_points, dtype=np.float64)
    if k < 1 or k > len(site_points):
        raise ValueError(f"k is {k}; k must be between 1 and the number of sites "
                         f"({len(site_points)})")
    if not radius_cap > 0:
        raise ValueError("the maximum radius is %.17g; it must be above 0" % radius_cap)
    if places < 1:
        raise ValueError(f"places is {places}; it must be 1 or more")
    if tile_circles < 1:
        raise ValueError(f"tile_circles is {tile_circles}; it must be 1 or more")
    if isinstance(clients, str):
        # pandas' default parser may miss a decimal's nearest double by a unit.
        clients = dd.read_csv(clients, float_precision="round_trip")
    missing = [c for c in ("x", "y") + ((weight,) if weight else ()) if c not in clients.columns]
    if missing:
        raise ValueError(f"the clients have no column {missing[0]!r}; they need x, y"
                         + (f" and {weight}" if weight else ""))
    columns = ["x", "y"] + ([weight] if weight else [])
    frames = client.compute(clients[columns].to_delayed())
    lengths = client.gather(client.map(len, frames))
    clock.lap("read")
    offsets = np.concatenate([[0], np.cumsum(lengths)]).astype(np.int64)
    total = int(offsets[-1])
    workers = max(1, len(client.scheduler_info()["workers"]))
    planner = _Planner(client, site_points, k, ties, radius_cap, weight, total,
                       max(tiles or 2 * workers, math.ceil(total / tile_circles)), geographic)
    parts = [client.submit(_work.prepare, frame, int(offset), planner.sites_future, k,
                           radius_cap, weight, 1, SAMPLE_SIZE, geographic, pure=False)
             for frame, offset in zip(frames, offsets[:-1])]
    # The plan holds the partitions as read, so that Dask can compute again what a
    # dying worker loses.
    planner.frames = frames
    planner.progress, close = plan_callback(progress)
    try:
        planner.run(parts, clock)
        result = planner.plan(places, clock)
    finally:
        if close is not None:
            close()
    result_radius = _radius_array(clients[["x", "y"]], planner.sites_future, k, radius_cap,
                                  lengths, geographic)
    return PlanResult(k=k, ties=ties, total=result["total"], places=result["places"],
                      radius=result_radius)


def read_sites(path: str) -> np.ndarray:
    """A data file of maxrnn's (per point a label and two coordinates) as (n, 2)."""
    with open(path, encoding="utf-8") as file:
        values = file.read().split()
    if len(values) % 3:
        raise ValueError(f"{path}: {len(values)} values; each site needs a label and two "
                         "coordinates")
    rows = np.array(values, dtype=object).reshape(-1, 3)
    try:
        return rows[:, 1:].astype(np.float64)
    except ValueError as error:
        raise ValueError(f"{path}: {error}") from None


def _radius_array(frame, sites, k, radius_cap, lengths, geographic=False):
    """The radii as a dask array, found again from the clients when computed: the
    plan's partitions need not stay on the cluster for it."""
    import dask
    import dask.array as da

    pieces = [da.from_delayed(dask.delayed(_work.frame_radii)(part, sites, k, radius_cap,
                                                              geographic),
                              (int(n),), np.float64)
              for part, n in zip(frame.to_delayed(), lengths)]
    return da.concatenate(pieces) if pieces else da.zeros(0)


class _Planner:
    """The client's side of one plan: the tiles' layout, their futures, the loop
    over new sites."""

    def __init__(self, client, sites, k, ties, radius_cap, weight, total, tiles,
                 geographic=False):
        self.client = client
        self.geographic = geographic
        self.radius_cap = radius_cap
        # On the sphere: the radius cap's chord, as the partitions found it.
        self.chord: Optional[float] = None
        self.sites = sites
        self.ties = ties
        self.total = total
        self.wanted_tiles = max(1, tiles)
        self.sizes: Dict[int, int] = {}
        self.progress = None  # called ("tiles", done, total) as tiles come back
        self.sites_future = client.scatter(sites, broadcast=True, hash=False)

    # The layout: strips of equal sample weight along x, cells of equal weight
    # along y within each strip.
    def _layout(self, summaries: List[Dict[str, Any]]) -> Dict[str, Any]:
        samples = [s["sample"] for s in summaries if s["count"]]
        weights = [np.full(len(s["sample"]), s["count"] / len(s["sample"]))
                   for s in summaries if s["count"]]
        points = np.concatenate(samples) if samples else np.zeros((0, 2))
        shares = np.concatenate(weights) if weights else np.zeros(0)
        strips = max(1, math.ceil(math.sqrt(self.wanted_tiles)))
        cells = max(1, math.ceil(self.wanted_tiles / strips))
        x_edges = _quantiles(points[:, 0], shares, strips)
        strip = np.searchsorted(x_edges, points[:, 0], side="right")
        y_edges, first_tile, strip_of = [], [], []
        for s in range(len(x_edges) + 1):
            members = strip == s
            edges = _quantiles(points[members, 1], shares[members], cells)
            first_tile.append(len(strip_of))
            y_edges.append(edges)
            strip_of.extend([s] * (len(edges) + 1))
        return {"x_edges": x_edges, "y_edges": y_edges, "first_tile": first_tile,
                "strip_of": np.array(strip_of, dtype=np.int64), "tiles": len(strip_of)}

    def run(self, parts, clock: "_Clock") -> None:
        client = self.client
        self.parts = parts
        summaries = client.gather(client.map(_work.summary, parts))
        clock.lap("radii")
        errors = [s["error"] for s in summaries if "error" in s]
        if errors:
            raise ValueError(min(errors)[1])
        firsts = [s["first_y"] for s in summaries if s["count"]]
        self.first_y = firsts[0] if firsts else 0.0
        self.right = max([0.0, float(np.max(self.sites[:, 0])) if len(self.sites) else 0.0]
                         + [s["right"] for s in summaries if s["count"]])
        if self.geographic:
            self.chord = _core.sphere_circles(np.zeros((0, 2)), self.sites, 1, self.radius_cap,
                                              1)[2]
        self.layout = layout = self._layout(summaries)
        owned = client.gather(client.map(_work.owned_boxes, parts, layout=layout))
        dims = 3 if self.geographic else 2
        halos = np.empty((layout["tiles"], 2 * dims))
        halos[:, :dims] = np.inf
        halos[:, dims:] = -np.inf
        for boxes in owned:
            halos[:, :dims] = np.minimum(halos[:, :dims], boxes[:, :dims])
            halos[:, dims:] = np.maximum(halos[:, dims:], boxes[:, dims:])
        # With ties every site is a candidate of the tile holding it.
        site_tiles = _work.owner_tiles(self.sites[:, 0], self.sites[:, 1], layout)
        self.site_rows = {}
        if self.ties:
            boxes = _work.point_boxes(self.sites, self.chord)
            for t in np.unique(site_tiles):
                rows = np.nonzero(site_tiles == t)[0]
                self.site_rows[int(t)] = rows
                halos[t, :dims] = np.minimum(halos[t, :dims], boxes[rows, :dims].min(0))
                halos[t, dims:] = np.maximum(halos[t, dims:], boxes[rows, dims:].max(0))
        self.halos = halos
        clock.lap("layout")
        self.active = [t for t in range(layout["tiles"]) if halos[t, 0] <= halos[t, dims]]
        self.tiles = self._tiles(self.active, halos)
        self.sizes = self._each_tile(
            self.active, lambda t: client.submit(_work.tile_size, self.tiles[t]))
        clock.lap("tiles")
        clock.note("tile_sizes", [self.sizes[t] for t in self.active])

    def _tiles(self, wanted: Sequence[int], halos: np.ndarray,
               fresh: bool = False) -> Dict[int, Any]:
        """The tiles cut from the partitions; fresh: under new keys, where the old
        ones may stand for results a dying worker took with it."""
        client = self.client
        pure = not fresh
        splits = [client.submit(_work.split, part, self.layout, halos, list(wanted), pure=pure)
                  for part in self.parts]
        tiles = {}
        for j, t in enumerate(wanted):
            pieces = [client.submit(operator.getitem, s, j, pure=pure) for s in splits]
            tiles[t] = client.submit(_work.assemble, t, *pieces, pure=pure)
        return tiles

    def _sites_of(self, t: int):
        rows = self.site_rows.get(t, np.zeros(0, dtype=np.int64))
        return self.sites[rows], (self.total + rows).astype(np.int64)

    def _candidates(self, taken: np.ndarray, newly: Optional[np.ndarray]) -> Dict[int, Any]:
        sphere = None
        if self.geographic:
            # The whole plan's order of the centres: after the clients' walks and the
            # sites (with ties).
            sphere = (self.chord, self.total + (len(self.sites) if self.ties else 0))

        def submit(t):
            at, order = self._sites_of(t)
            return self.client.submit(_work.candidate, self.tiles[t], taken, newly, at, order,
                                      self.ties, 1, sphere, pure=False)

        return self._each_tile(self.active, submit)

    def _each_tile(self, tiles: Sequence[int], submit) -> Dict[int, Any]:
        """submit(t)'s results per tile. Dask computes a lost result again from what
        the client holds; a tile whose pieces it no longer holds is cut again from
        the partitions here, and its task submitted anew."""
        from distributed import KilledWorker, wait

        pending = {t: submit(t) for t in tiles}
        if self.progress is not None and len(pending) > 1:
            from distributed import as_completed

            # As they come back, whether finished, failed or lost: what follows
            # tells them apart.
            self.progress("tiles", 0, len(pending))
            for done, _ in enumerate(as_completed(list(pending.values())), start=1):
                self.progress("tiles", done, len(pending))
        results: Dict[int, Any] = {}
        for _ in range(10):
            _settle(list(pending.values()), wait)
            for t, future in pending.items():
                if future.status == "error":
                    error = future.exception()
                    if isinstance(error, KilledWorker):
                        # A worker that keeps dying on a tile is out of memory, most likely.
                        raise MemoryError(
                            f"tile {t} ({self.sizes.get(t, '?')} circles) ran out of memory: "
                            f"its worker died ({error})") from None
                    raise error
            done = {t: f for t, f in pending.items() if f.status == "finished"}
            results.update(zip(done, self.client.gather(list(done.values()))))
            lost = [t for t in pending if t not in done]
            if not lost:
                return results
            # A lost result may have taken its tile's pieces with it even where the
            # tile still shows as finished: the lost tiles are cut again, afresh.
            self.tiles.update(self._tiles(lost, self.halos, fresh=True))
            pending = {t: submit(t) for t in lost}
        raise RuntimeError(f"tiles {lost} were lost again and again: the cluster is failing")

    def _place(self, t: int, x: float, y: float, taken: np.ndarray) -> Dict[str, Any]:
        halo = self.halos[t]
        while True:
            placed = self._each_tile([t], lambda u: self.client.submit(
                _work.place, self.tiles[u], taken, self.ties, x, y, halo, self.chord))[t]
            if placed["inside"]:
                return placed
            # The region's centre lies outside what the tile holds: a tile that holds
            # it too recounts there.
            points = np.array([[x, y], [placed["x"], placed["y"]]])
            boxes = _work.point_boxes(points, self.chord)
            dims = len(halo) // 2
            halo = np.concatenate([np.minimum(halo[:dims], boxes[:, :dims].min(0)),
                                   np.maximum(halo[dims:], boxes[:, dims:].max(0))])
            self.halos[t] = halo
            self.tiles.update(self._tiles([t], self.halos))

    def plan(self, count: int, clock: "_Clock") -> Dict[str, Any]:
        taken = np.zeros(0, dtype=np.int64)
        found = self._candidates(taken, None)
        clock.lap("candidates")
        reported: List[Place] = []
        for _ in range(count):
            real = [c for c in found.values() if c is not None and c[0] >= 0]
            best = max(real, key=lambda c: (c[0], c[1], -c[2])) if real else None
            exact = max([c[6] for c in real], default=0.0)
            if best is None and self.geographic:
                # Nothing to win anywhere: the whole plan's first point of its grid,
                # recounted where some client's cap may hold it (one of weight 0).
                if self.active:
                    placed = self._place(self.active[0], -180.0, 0.0, taken)
                else:
                    placed = {"x": -180.0, "y": 0.0, "value": 0.0, "margin": 0.0,
                              "objects": np.zeros(0, dtype=np.int32),
                              "region": np.zeros((0, 2))}
            elif best is None:
                # Nothing to win anywhere: a place right of every circle and site.
                x = self.right + 1 + abs(self.right) * 1e-6
                placed = {"x": x, "y": self.first_y if self.total else 0.0, "value": 0.0,
                          "margin": 0.0, "objects": np.zeros(0, dtype=np.int32),
                          "region": np.zeros((0, 2))}
            else:
                placed = self._place(int(best[5]), best[3], best[4], taken)
            if reported and not len(placed["objects"]):
                break  # nothing is left to win, as maxrnn.plan stops
            reported.append(self._reported(placed, reported, exact))
            newly = np.asarray(placed["objects"], dtype=np.int64)
            if len(reported) == count:
                break
            taken = np.union1d(taken, newly)
            if len(newly):
                fresh = self._candidates(taken, newly)
                found.update({t: c for t, c in fresh.items() if c is not None})
        clock.lap("places")
        total = 0.0
        if count > 1:
            for p in reported:
                total += p.value
        else:
            total = reported[0].value
        return {"total": total, "places": reported}

    def _reported(self, placed: Dict[str, Any], earlier: List[Place], exact: float) -> Place:
        x, y = placed["x"], placed["y"]
        at = np.nonzero((self.sites[:, 0] == x) & (self.sites[:, 1] == y))[0]
        same = next((i for i, p in enumerate(earlier) if p.x == x and p.y == y), None)
        # Where the best lies at no double point, the place says what it would win.
        exact_point = not exact > placed["value"]
        return Place(x=x, y=y, value=placed["value"], margin=placed["margin"],
                     objects=np.asarray(placed["objects"], dtype=np.int32),
                     region=region_geometry(placed["region"]),
                     site_at=int(at[0]) if len(at) else None, same_place_as=same,
                     exact_point=exact_point,
                     exact_value=placed["value"] if exact_point else exact)


def _settle(futures, wait) -> None:
    """Waits until every future has finished, failed or been cancelled. A worker that
    dies with a result Dask cannot compute again cancels the futures that need it;
    distributed's wait then raises at once, while the others still run."""
    from concurrent.futures import CancelledError

    while True:
        live = [f for f in futures if f.status not in ("finished", "error", "cancelled")]
        if not live:
            return
        try:
            wait(live)
        except CancelledError:
            pass


class _Clock:
    """Wall seconds per stage, into the caller's dict when given."""

    def __init__(self, out: Optional[Dict[str, Any]]):
        import time

        self.out = out
        self.time = time.perf_counter
        self.last = self.time()

    def lap(self, stage: str) -> None:
        now = self.time()
        if self.out is not None:
            self.out[stage] = self.out.get(stage, 0.0) + now - self.last
        self.last = now

    def note(self, name: str, value: Any) -> None:
        if self.out is not None:
            self.out[name] = value


def _quantiles(values: np.ndarray, shares: np.ndarray, parts: int) -> np.ndarray:
    """parts - 1 edges splitting the weighted values into parts of equal weight."""
    if parts <= 1 or len(values) == 0:
        return np.zeros(0)
    order = np.argsort(values, kind="stable")
    cumulative = np.cumsum(shares[order])
    at = np.searchsorted(cumulative, cumulative[-1] * np.arange(1, parts) / parts)
    return values[order][np.minimum(at, len(values) - 1)]
