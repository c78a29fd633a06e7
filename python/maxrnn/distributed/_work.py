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


def coordinate_error(xy: np.ndarray, name: str, offset: int = 0) -> Optional[Tuple[int, str]]:
    """(row, maxrnn.plan's message) for the first coordinate it refuses, or None."""
    bad = ~(np.isfinite(xy) & (np.abs(xy) <= 1e18))
    if not bad.any():
        return None
    flat = int(np.argmax(bad.ravel()))
    row, d = divmod(flat, 2)
    value = float(xy[row, d])
    rule = "expected a finite number" if not np.isfinite(value) else \
        "coordinates must lie within +-1e18"
    return offset + row, (f'{name}: coordinate {d + 1} of point {offset + row + 1} is '
                          f'"{value!r}"; {rule}')


def prepare(frame, offset: int, sites: np.ndarray, k: int, max_radius: float,
            weight: Optional[str], threads: int, sample_size: int) -> Dict[str, Any]:
    """A partition's circles (global rows from offset), or the first bad value in it."""
    x = np.ascontiguousarray(frame["x"].to_numpy(dtype=np.float64))
    y = np.ascontiguousarray(frame["y"].to_numpy(dtype=np.float64))
    n = len(x)
    xy = np.stack([x, y], axis=1)
    refused = coordinate_error(xy, "objects", offset)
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
    r = _core.radii(xy, sites, k, max_radius, threads)
    rng = np.random.default_rng(offset)
    pick = rng.choice(n, size=min(n, sample_size), replace=False) if n else np.zeros(0, int)
    return {
        "xy": xy, "r": r, "w": w, "gid": np.arange(offset, offset + n, dtype=np.int64),
        "sample": xy[np.sort(pick)], "count": n, "box": _core.box_union(xy, r),
        "right": float(np.max(x + r)) if n else -np.inf,
        "first_y": float(y[0]) if n else None,
    }


def summary(part: Dict[str, Any]) -> Dict[str, Any]:
    """What the client needs of a partition to lay out the tiles."""
    if "error" in part:
        return {"error": part["error"]}
    return {key: part[key] for key in ("sample", "count", "right", "first_y", "box")}


# The whole plan's index visits the circles near a place leaf by leaf, the last
# leaf first, and within a leaf in the order of the Hilbert keys of their boxes
# (ties by row), sixteen boxes to a leaf: a circle's rank in that order gives its
# place in every visit. Weighted walks add their weights in that order.

def composites(part: Dict[str, Any], all_box: Tuple[float, float, float, float]) -> np.ndarray:
    """Per circle its Hilbert key and row in one number, ordered as the index orders."""
    keys = _core.hilbert_keys(part["xy"], part["r"], all_box).astype(np.uint64)
    return (keys << np.uint64(32)) | part["gid"].astype(np.uint64)


def composite_sample(keys: np.ndarray, size: int) -> np.ndarray:
    rng = np.random.default_rng(len(keys))
    return np.sort(rng.choice(keys, size=min(size, len(keys)), replace=False))


def buckets(keys: np.ndarray, splitters: np.ndarray) -> List[Tuple[np.ndarray, np.ndarray]]:
    """The partition's keys by range between the splitters, with their rows."""
    which = np.searchsorted(splitters, keys, side="right")
    order = np.argsort(which, kind="stable")
    ends = np.searchsorted(which[order], np.arange(len(splitters) + 1), side="right")
    starts = np.concatenate([[0], ends[:-1]])
    return [(keys[order[a:b]], order[a:b]) for a, b in zip(starts, ends)]


def bucket(pieces: List[Tuple[np.ndarray, np.ndarray]], index: int):
    return pieces[index]


def rank_range(*pieces: Tuple[np.ndarray, np.ndarray]) -> Dict[str, Any]:
    """The rank within the range of every key of every partition's piece of it."""
    keys = np.concatenate([p[0] for p in pieces]) if pieces else np.zeros(0, np.uint64)
    position = np.empty(len(keys), dtype=np.int64)
    position[np.argsort(keys)] = np.arange(len(keys))
    cuts = np.cumsum([len(p[0]) for p in pieces])[:-1]
    return {"count": len(keys), "ranks": np.split(position, cuts)}


def range_count(ranked: Dict[str, Any]) -> int:
    return ranked["count"]


def range_ranks(ranked: Dict[str, Any], partition: int) -> np.ndarray:
    return ranked["ranks"][partition]


def with_visit(part: Dict[str, Any], pieces: List[Tuple[np.ndarray, np.ndarray]],
               starts: np.ndarray, total: int, *ranks: np.ndarray) -> Dict[str, Any]:
    """The partition with each circle's visiting key (see above)."""
    rank = np.empty(len(part["r"]), dtype=np.int64)
    for (_, rows), start, local in zip(pieces, starts, ranks):
        rank[rows] = start + local
    last_leaf = (total - 1) >> 4
    return {**part, "visit": (last_leaf - (rank >> 4)) * 16 + (rank & 15)}


def owned_boxes(part: Dict[str, Any], layout: Dict[str, Any]) -> np.ndarray:
    """Per tile the union of the boxes of the partition's circles it owns ((T, 4);
    empty tiles are +inf/-inf)."""
    tiles = layout["tiles"]
    out = np.empty((tiles, 4))
    out[:, :2] = np.inf
    out[:, 2:] = -np.inf
    xy, r = part["xy"], part["r"]
    if len(r) == 0:
        return out
    owner = owner_tiles(xy[:, 0], xy[:, 1], layout)
    boxes = circle_boxes(xy[:, 0], xy[:, 1], r)
    np.minimum.at(out[:, 0], owner, boxes[:, 0])
    np.minimum.at(out[:, 1], owner, boxes[:, 1])
    np.maximum.at(out[:, 2], owner, boxes[:, 2])
    np.maximum.at(out[:, 3], owner, boxes[:, 3])
    return out


def _meets(boxes: np.ndarray, box: np.ndarray) -> np.ndarray:
    return ((boxes[:, 0] <= box[2]) & (boxes[:, 2] >= box[0]) & (boxes[:, 1] <= box[3])
            & (boxes[:, 3] >= box[1]))


def split(part: Dict[str, Any], layout: Dict[str, Any], halos: np.ndarray,
          wanted: List[int]) -> List[Dict[str, np.ndarray]]:
    """For each wanted tile, the partition's circles whose boxes meet its halo, and
    which of them it owns. The tiles of a strip are searched among the circles that
    meet the strip's halo."""
    xy, r = part["xy"], part["r"]
    boxes = circle_boxes(xy[:, 0], xy[:, 1], r)
    owner = owner_tiles(xy[:, 0], xy[:, 1], layout)
    strip_of = layout["strip_of"]
    pieces: Dict[int, Dict[str, np.ndarray]] = {}
    by_strip: Dict[int, List[int]] = {}
    for t in wanted:
        by_strip.setdefault(int(strip_of[t]), []).append(t)
    for tiles in by_strip.values():
        h = halos[tiles]
        near = np.nonzero(_meets(boxes, np.array([h[:, 0].min(), h[:, 1].min(), h[:, 2].max(),
                                                  h[:, 3].max()])))[0]
        for t in tiles:
            rows = near[_meets(boxes[near], halos[t])]
            pieces[t] = {"xy": xy[rows], "r": r[rows], "w": part["w"][rows],
                         "gid": part["gid"][rows], "walked": owner[rows] == t}
            if "visit" in part:
                pieces[t]["visit"] = part["visit"][rows]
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
        "w": np.concatenate([p["w"] for p in pieces]),
        "gid": np.concatenate([p["gid"] for p in pieces]),
        "walked": np.concatenate([p["walked"] for p in pieces]).astype(np.uint8),
    }
    if pieces and "visit" in pieces[0]:
        tile["visit"] = np.concatenate([p["visit"] for p in pieces])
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
              sites: np.ndarray, site_order: np.ndarray, ties: bool,
              threads: int) -> Optional[Tuple[float, float, int, float, float, int]]:
    """The tile's best candidate (value, margin, order, x, y, tile); None when newly
    is given and the tile holds none of those clients (its candidate stands)."""
    if newly is not None and not np.isin(newly, tile["gid"]).any():
        return None
    try:
        weight, gone = _current(tile, taken)
        value, margin, order, x, y = _core.plan_tile(
            tile["xy"], tile["r"], weight, gone, tile["gid"], tile["walked"], tile.get("visit"),
            sites, site_order, ties, threads)
    except MemoryError as error:
        raise _out_of_memory(tile, error) from None
    return value, margin, order, x, y, tile["index"]


def place(tile: Dict[str, Any], taken: np.ndarray, ties: bool, x: float, y: float,
          halo: np.ndarray) -> Dict[str, Any]:
    """The place reported at the candidate (x, y), its objects as global rows, and
    whether the points it recounted lie in the tile's halo (where the tile holds
    every circle that can win them)."""
    try:
        weight, gone = _current(tile, taken)
        placed = _core.place_tile(tile["xy"], tile["r"], weight, gone, ties, x, y)
    except MemoryError as error:
        raise _out_of_memory(tile, error) from None
    placed["objects"] = tile["gid"][placed["objects"]].astype(np.int32)
    inside = all(halo[0] <= px <= halo[2] and halo[1] <= py <= halo[3]
                 for px, py in ((x, y), (placed["x"], placed["y"])))
    placed["inside"] = inside
    return placed


def frame_radii(frame, sites: np.ndarray, k: int, max_radius: float) -> np.ndarray:
    xy = np.stack([frame["x"].to_numpy(dtype=np.float64),
                   frame["y"].to_numpy(dtype=np.float64)], axis=1)
    return _core.radii(xy, sites, k, max_radius, 1)
