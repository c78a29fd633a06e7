"""The tasks the workers run: a partition's circles, the pieces of it each tile
needs, a tile assembled from its pieces and planned.

Everything here is a plain function of arrays, so that Dask can run it again on
another worker when the one holding a result dies.
"""

from __future__ import annotations

from typing import Any, Dict, List, Optional, Tuple

import numpy as np

from .. import _core

# Tile boxes grow by this share of their coordinates' size: the walk's recounts at
# points snapped to decimal places reach up to 1e-9 of it outside a circle's box.
HALO_SLACK = 1e-7


def circle_boxes(x: np.ndarray, y: np.ndarray, r: np.ndarray) -> np.ndarray:
    """(n, 4) boxes (min x, min y, max x, max y) holding the planner's own circle
    boxes, wider by the tile slack."""
    pad = (np.abs(x) + np.abs(y) + r) * (HALO_SLACK + 1e-15) + 1e-150
    return np.stack([x - r - pad, y - r - pad, x + r + pad, y + r + pad], axis=1)


def owner_tiles(x: np.ndarray, y: np.ndarray, layout: Dict[str, Any]) -> np.ndarray:
    """The tile owning each point: strips split x, cells split each strip's y; a
    point on an edge belongs to the strip or cell above it."""
    strip = np.searchsorted(layout["x_edges"], x, side="right")
    tile = np.empty(len(x), dtype=np.int64)
    for s, (edges, first) in enumerate(zip(layout["y_edges"], layout["first_tile"])):
        members = strip == s
        tile[members] = first + np.searchsorted(edges, y[members], side="right")
    return tile


def coordinate_error(xy: np.ndarray, name: str, offset: int = 0,
                     geographic: bool = False) -> Optional[Tuple[int, str]]:
    """(row, maxrnn.plan's message) for the first coordinate it refuses, or None;
    geographic: then the first latitude outside -90 to 90 too."""
    bad = ~(np.isfinite(xy) & (np.abs(xy) <= 1e18))
    if not bad.any():
        if not geographic:
            return None
        off = ~((xy[:, 1] >= -90) & (xy[:, 1] <= 90))
        if not off.any():
            return None
        row = int(np.argmax(off))
        # The sphere's planner names a point by its position, not by its role.
        word = "object" if name == "objects" else "site"
        return offset + row, (f"{word} {offset + row + 1} is not a point of longitude and "
                              "latitude (a latitude lies between -90 and 90)")
    flat = int(np.argmax(bad.ravel()))
    row, d = divmod(flat, 2)
    value = float(xy[row, d])
    rule = "expected a finite number" if not np.isfinite(value) else \
        "coordinates must lie within +-1e18"
    return offset + row, (f'{name}: coordinate {d + 1} of point {offset + row + 1} is '
                          f'"{value!r}"; {rule}')


def prepare(frame, offset: int, sites: np.ndarray, k: int, max_radius: float,
            weight: Optional[str], threads: int, sample_size: int,
            geographic: bool = False) -> Dict[str, Any]:
    """A partition's circles (global rows from offset), or the first bad value in it;
    geographic: caps of longitude and latitude, with their boxes in 3-d."""
    x = np.ascontiguousarray(frame["x"].to_numpy(dtype=np.float64))
    y = np.ascontiguousarray(frame["y"].to_numpy(dtype=np.float64))
    n = len(x)
    xy = np.stack([x, y], axis=1)
    refused = coordinate_error(xy, "objects", offset, geographic)
    if refused is not None:
        return {"error": refused}
    if weight is None:
        w = np.ones(n)
    else:
        w = np.ascontiguousarray(frame[weight].to_numpy(dtype=np.float64))
        bad = ~(np.isfinite(w) & (w >= 0))
        if bad.any():
            i = int(np.argmax(bad))
            return {"error": (offset + i, "weight %d is %.17g; a weight must be a finite number, "
                              "0 or more" % (offset + i + 1, w[i]))}
    rng = np.random.default_rng(offset)
    pick = rng.choice(n, size=min(n, sample_size), replace=False) if n else np.zeros(0, int)
    part = {"gid": np.arange(offset, offset + n, dtype=np.int64), "xy": xy, "w": w,
            "sample": xy[np.sort(pick)], "count": n,
            "first_y": float(y[0]) if n else None}
    if geographic:
        r, through, chord = _core.sphere_circles(xy, sites, k, max_radius, threads)
        part.update(r=r, through=through, chord=chord, boxes=cap_boxes(xy, through, chord),
                    right=-np.inf, box=None)
        return part
    r, through = _core.circles(xy, sites, k, max_radius, threads)
    part.update(r=r, through=through, box=_core.box_union(xy, r),
                right=float(np.max(x + r)) if n else -np.inf)
    return part


def cap_boxes(xy: np.ndarray, through: np.ndarray, chord: float) -> np.ndarray:
    """(n, 6) boxes holding the sphere planner's own boxes of the caps (least x, y, z,
    greatest x, y, z of unit vectors); through = xy gives the boxes about points."""
    boxes = _core.sphere_boxes(xy, through, chord).reshape(-1, 6)
    # Beyond the planner's boxes by more than a rounding: a cap a tile's walk meets
    # is never left out of the tile.
    boxes[:, :3] -= 1e-12
    boxes[:, 3:] += 1e-12
    return boxes


def _boxes(part: Dict[str, Any]) -> np.ndarray:
    if "boxes" in part:
        return part["boxes"]
    xy = part["xy"]
    return circle_boxes(xy[:, 0], xy[:, 1], part["r"])


def summary(part: Dict[str, Any]) -> Dict[str, Any]:
    """What the client needs of a partition to lay out the tiles."""
    if "error" in part:
        return {"error": part["error"]}
    return {key: part[key] for key in ("sample", "count", "right", "first_y", "box")
            if key in part}


def owned_boxes(part: Dict[str, Any], layout: Dict[str, Any]) -> np.ndarray:
    """Per tile the union of the boxes of the partition's circles it owns ((T, 4), on
    the sphere (T, 6); empty tiles are +inf/-inf)."""
    tiles = layout["tiles"]
    xy = part["xy"]
    boxes = _boxes(part)
    dims = boxes.shape[1] // 2
    out = np.empty((tiles, 2 * dims))
    out[:, :dims] = np.inf
    out[:, dims:] = -np.inf
    if len(xy) == 0:
        return out
    owner = owner_tiles(xy[:, 0], xy[:, 1], layout)
    for d in range(dims):
        np.minimum.at(out[:, d], owner, boxes[:, d])
        np.maximum.at(out[:, dims + d], owner, boxes[:, dims + d])
    return out


def _meets(boxes: np.ndarray, box: np.ndarray) -> np.ndarray:
    dims = len(box) // 2
    meets = np.ones(len(boxes), dtype=bool)
    for d in range(dims):
        meets &= (boxes[:, d] <= box[dims + d]) & (boxes[:, dims + d] >= box[d])
    return meets


def split(part: Dict[str, Any], layout: Dict[str, Any], halos: np.ndarray,
          wanted: List[int]) -> List[Dict[str, np.ndarray]]:
    """For each wanted tile, the partition's circles whose boxes meet its halo, and
    which of them it owns. The tiles of a strip are searched among the circles that
    meet the strip's halo."""
    xy, r = part["xy"], part["r"]
    boxes = _boxes(part)
    dims = boxes.shape[1] // 2
    owner = owner_tiles(xy[:, 0], xy[:, 1], layout)
    strip_of = layout["strip_of"]
    pieces: Dict[int, Dict[str, np.ndarray]] = {}
    by_strip: Dict[int, List[int]] = {}
    for t in wanted:
        by_strip.setdefault(int(strip_of[t]), []).append(t)
    for tiles in by_strip.values():
        h = halos[tiles]
        near = np.nonzero(_meets(boxes, np.concatenate([h[:, :dims].min(0),
                                                        h[:, dims:].max(0)])))[0]
        for t in tiles:
            rows = near[_meets(boxes[near], halos[t])]
            pieces[t] = {"xy": xy[rows], "r": r[rows], "through": part["through"][rows],
                         "w": part["w"][rows], "gid": part["gid"][rows],
                         "walked": owner[rows] == t}
    return [pieces[t] for t in wanted]


def assemble(index: int, *pieces: Dict[str, np.ndarray]) -> Dict[str, Any]:
    """A tile's circles from the pieces of every partition, in the order of the
    partitions: ascending global rows, as the whole plan numbers them."""
    try:
        return _assembled(index, pieces)
    except MemoryError as error:
        circles = sum(len(p["r"]) for p in pieces)
        raise MemoryError(f"tile {index} ({circles} circles) ran out of memory: {error}") from None


def _assembled(index: int, pieces) -> Dict[str, Any]:
    tile = {
        "index": index,
        "xy": np.ascontiguousarray(np.concatenate([p["xy"] for p in pieces]).reshape(-1, 2)),
        "r": np.concatenate([p["r"] for p in pieces]),
        "through": np.ascontiguousarray(
            np.concatenate([p["through"] for p in pieces]).reshape(-1, 2)),
        "w": np.concatenate([p["w"] for p in pieces]),
        "gid": np.concatenate([p["gid"] for p in pieces]),
        "walked": np.concatenate([p["walked"] for p in pieces]).astype(np.uint8),
    }
    return tile


def tile_size(tile: Dict[str, Any]) -> int:
    return len(tile["r"])


def _current(tile: Dict[str, Any], taken: np.ndarray) -> Tuple[np.ndarray, np.ndarray]:
    gone = np.isin(tile["gid"], taken) if len(taken) else np.zeros(len(tile["r"]), bool)
    return np.where(gone, 0.0, tile["w"]), gone.astype(np.uint8)


def _out_of_memory(tile: Dict[str, Any], error: MemoryError) -> MemoryError:
    return MemoryError(f"tile {tile['index']} ({len(tile['r'])} circles) ran out of memory: "
                       f"{error}")


def candidate(tile: Dict[str, Any], taken: np.ndarray, newly: Optional[np.ndarray],
              sites: np.ndarray, site_order: np.ndarray, ties: bool, threads: int,
              sphere: Optional[Tuple[float, int]] = None
              ) -> Optional[Tuple[float, float, int, float, float, int, float]]:
    """The tile's best candidate (value, margin, order, x, y, tile, exact value: the
    best its walks found at any point); None when newly is given and the tile holds
    none of those clients (its candidate stands). sphere: on the sphere, (the radius
    cap's chord, the whole plan's order of the first client's centre)."""
    if newly is not None and not np.isin(newly, tile["gid"]).any():
        return None
    try:
        weight, gone = _current(tile, taken)
        if sphere is not None:
            value, margin, order, x, y, exact = _core.plan_sphere_tile(
                tile["xy"], tile["through"], sphere[0], weight, gone, tile["gid"],
                tile["walked"], sphere[1], sites, site_order, ties, threads)
        else:
            value, margin, order, x, y, exact = _core.plan_tile(
                tile["xy"], tile["r"], tile["through"], weight, gone, tile["gid"],
                tile["walked"], sites, site_order, ties, threads)
    except MemoryError as error:
        raise _out_of_memory(tile, error) from None
    return value, margin, order, x, y, tile["index"], exact


def place(tile: Dict[str, Any], taken: np.ndarray, ties: bool, x: float, y: float,
          halo: np.ndarray, chord: Optional[float] = None) -> Dict[str, Any]:
    """The place reported at the candidate (x, y), its objects as global rows, and
    whether the points it recounted lie in the tile's halo (where the tile holds
    every circle that can win them). chord: on the sphere, the radius cap's chord."""
    try:
        weight, gone = _current(tile, taken)
        if chord is not None:
            placed = _core.place_sphere_tile(tile["xy"], tile["through"], chord, weight, gone,
                                             ties, x, y)
        else:
            placed = _core.place_tile(tile["xy"], tile["r"], tile["through"], weight, gone,
                                      ties, x, y)
    except MemoryError as error:
        raise _out_of_memory(tile, error) from None
    placed["objects"] = tile["gid"][placed["objects"]].astype(np.int32)
    if chord is None:
        placed["inside"] = all(halo[0] <= px <= halo[2] and halo[1] <= py <= halo[3]
                               for px, py in ((x, y), (placed["x"], placed["y"])))
    else:
        points = np.array([[x, y], [placed["x"], placed["y"]]])
        placed["inside"] = bool(_within(point_boxes(points, chord), halo).all())
    return placed


def point_boxes(points: np.ndarray, chord: Optional[float]) -> np.ndarray:
    """Boxes about points that a tile's halo must hold for the tile to hold every
    circle (cap, with chord) that can win them."""
    if chord is None:
        pad = np.abs(points).sum(1) * HALO_SLACK + 1e-150
        return np.concatenate([points - pad[:, None], points + pad[:, None]], axis=1)
    return cap_boxes(points, points, chord)


def _within(boxes: np.ndarray, halo: np.ndarray) -> np.ndarray:
    dims = len(halo) // 2
    return ((boxes[:, :dims] >= halo[:dims]) & (boxes[:, dims:] <= halo[dims:])).all(1)


def frame_radii(frame, sites: np.ndarray, k: int, max_radius: float,
                geographic: bool = False) -> np.ndarray:
    xy = np.stack([frame["x"].to_numpy(dtype=np.float64),
                   frame["y"].to_numpy(dtype=np.float64)], axis=1)
    if geographic:
        return _core.sphere_circles(xy, sites, k, max_radius, 1)[0]
    return _core.circles(xy, sites, k, max_radius, 1)[0]
