#!/usr/bin/env python3
"""The planner on a local Dask cluster against the single-process planner.

Uniform clients and sites over [0, 1000)^2 (with --geographic: uniform over the
sphere, longitudes and latitudes planned with great-circle distances), generated on
the workers partition by partition (the same points for every cluster); for each worker count a fresh
LocalCluster (one thread per worker) runs maxrnn.distributed.best_places. Printed
first the single-process planner (maxrnn.plan in a process of its own, every
core) with its wall time and peak; then per cluster the wall time, the stages'
wall times, the busiest worker's compute seconds and the rest (scheduler,
transfers, the client's side), the peak resident memory of the largest worker
against the single process's, and whether the answer equals its answer.

    PYTHONPATH=build/<name>/python /usr/bin/python3 bench/dask_bench.py \
        [--clients 10000000] [--sites 100000] [--workers 1,2,4,8] [--partitions 64] [--weighted] \
        [--geographic]

Measured on a shared 15-core machine with 24 GB (other builds running beside it,
load 5 to 20), the defaults: 56 tiles of up to 214,187 circles, 4,137 tasks; the
single-process planner took 177.1 s on 15 threads with a peak of 1,361 MiB.

    workers  wall s  radii  layout  tiles  candidates  busiest  rest  peak MiB  of single
          1  1046.6   10.1     4.0   10.4      1021.9   1043.5   3.1      1368       1.01
          2   521.7    8.0     3.0    9.3       501.2    518.4   3.3       780       0.57
          4   274.6    2.7     1.1    3.3       267.2    272.0   2.5       480       0.35
          8   157.2    3.7     1.1    5.6       146.5    152.3   4.8       347       0.25

Every answer equals the single process's. The time goes to planning the tiles
(candidates: 93 to 98 per cent of the wall time), one thread per worker; the
radii, the layout and the cutting of the tiles take 7 to 25 s, and the rest
(wall time less the busiest worker's compute: the scheduler, the transfers, the
client's side) 2.5 to 5 s. Eight workers run 6.7 times as fast as one: 56
tiles of uneven cost leave the last worker busy after the others. The largest
worker's peak falls from 1,368 MiB with one worker (all partitions, their tiles
and the tile being planned) to 347 MiB with eight (about 120 MiB of it Python
and Dask). With --weighted (weights uniform in [0, 5)) eight workers took
176.1 s (2.5 s of it a sort of the circles, which the planner has since
dropped: the walks sum in ascending row), peak 449 MiB against the single process's 1,593 MiB, the same
answer.
"""

from __future__ import annotations

import argparse
import json
import os
import resource
import subprocess
import sys
import time

import numpy as np

SPAN = 1000.0


def uniform_points(rng: np.random.Generator, count: int, geographic: bool) -> np.ndarray:
    if not geographic:
        return rng.uniform(0, SPAN, (count, 2))
    # Even over the sphere's area: the sine of the latitude is uniform.
    lon = rng.uniform(-180.0, 180.0, count)
    lat = np.degrees(np.arcsin(rng.uniform(-1.0, 1.0, count)))
    return np.column_stack([lon, lat])


def partition_points(seed: int, index: int, count: int, geographic: bool = False) -> np.ndarray:
    return uniform_points(np.random.default_rng([seed, index]), count, geographic)


def partition_weights(seed: int, index: int, count: int) -> np.ndarray:
    return np.random.default_rng([seed, index, 1]).uniform(0, 5, count)


def partition_frame(seed: int, index: int, count: int, weighted: bool = False,
                    geographic: bool = False):
    import pandas as pd

    xy = partition_points(seed, index, count, geographic)
    frame = pd.DataFrame({"x": xy[:, 0], "y": xy[:, 1]})
    if weighted:
        frame["w"] = partition_weights(seed, index, count)
    return frame


def counts(total: int, partitions: int) -> list:
    base, extra = divmod(total, partitions)
    return [base + (1 if i < extra else 0) for i in range(partitions)]


def site_points(seed: int, count: int, geographic: bool = False) -> np.ndarray:
    return uniform_points(np.random.default_rng([seed, 1 << 30]), count, geographic)


def peak_rss() -> int:
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def single(args) -> dict:
    """The single-process planner on the same points, in this process."""
    import maxrnn

    sizes = counts(args.clients, args.partitions)
    points = np.concatenate([partition_points(args.seed, i, n, args.geographic)
                             for i, n in enumerate(sizes)])
    weights = None
    if args.weighted:
        weights = np.concatenate([partition_weights(args.seed, i, n) for i, n in enumerate(sizes)])
    sites = site_points(args.seed, args.sites, args.geographic)
    start = time.perf_counter()
    result = maxrnn.plan(points, sites, weights=weights, geographic=args.geographic)
    wall = time.perf_counter() - start
    place = result.places[0]
    return {"wall": wall, "peak": peak_rss(), "x": place.x, "y": place.y, "value": place.value,
            "objects": place.objects.tolist()}


def distributed_run(args, workers: int) -> dict:
    import dask.dataframe as dd
    from distributed import Client, LocalCluster, get_task_stream

    import maxrnn.distributed as md

    sizes = counts(args.clients, args.partitions)
    meta = {"x": "f8", "y": "f8", **({"w": "f8"} if args.weighted else {})}
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address="127.0.0.1:0") as cluster, Client(cluster) as client:
        frame = dd.from_map(partition_frame, [args.seed] * len(sizes), range(len(sizes)), sizes,
                            [args.weighted] * len(sizes), [args.geographic] * len(sizes),
                            meta=meta)
        sites = site_points(args.seed, args.sites, args.geographic)
        timings: dict = {}
        start = time.perf_counter()
        with get_task_stream(client) as stream:
            result = md.best_places(frame, sites, weight="w" if args.weighted else None,
                                    client=client, tile_circles=args.tile_circles,
                                    timings=timings, geographic=args.geographic)
        wall = time.perf_counter() - start
        busy: dict = {}
        for task in stream.data:
            for part in task["startstops"]:
                if part["action"] == "compute":
                    busy[task["worker"]] = busy.get(task["worker"], 0.0) + part["stop"] - part["start"]
        peaks = client.run(peak_rss)
        place = result.places[0]
        sizes_of_tiles = timings.pop("tile_sizes")
        return {"workers": workers, "wall": wall, "stages": timings, "tasks": len(stream.data),
                "tiles": len(sizes_of_tiles), "largest_tile": max(sizes_of_tiles),
                "busiest": max(busy.values()), "compute": sum(busy.values()),
                "peak": max(peaks.values()), "x": place.x, "y": place.y, "value": place.value,
                "objects": place.objects.tolist()}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--clients", type=int, default=10_000_000)
    parser.add_argument("--sites", type=int, default=100_000)
    parser.add_argument("--workers", default="1,2,4,8")
    parser.add_argument("--partitions", type=int, default=64)
    parser.add_argument("--tile-circles", type=int, default=200_000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--weighted", action="store_true",
                        help="weights uniform in [0, 5), summed in ascending row in every walk, "
                             "as the single process sums them")
    parser.add_argument("--geographic", action="store_true",
                        help="clients and sites uniform over the sphere, as longitudes and "
                             "latitudes, planned with great-circle distances")
    parser.add_argument("--single-only", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--no-single", action="store_true",
                        help="skip the single-process planner")
    args = parser.parse_args()
    if args.single_only:
        print(json.dumps(single(args)))
        return 0
    print(f"{args.clients} uniform clients{' (weighted)' if args.weighted else ''}"
          f"{' on the sphere' if args.geographic else ''}, "
          f"{args.sites} sites, {args.partitions} partitions, "
          f"tiles of about {args.tile_circles} clients", flush=True)
    reference = None
    if not args.no_single:
        done = subprocess.run([sys.executable, __file__, "--single-only",
                               f"--clients={args.clients}", f"--sites={args.sites}",
                               f"--partitions={args.partitions}", f"--seed={args.seed}"]
                              + (["--weighted"] if args.weighted else [])
                              + (["--geographic"] if args.geographic else []),
                              check=True, capture_output=True, text=True, env=os.environ)
        reference = json.loads(done.stdout)
        print(f"single process ({os.cpu_count()} threads): {reference['wall']:.1f} s, peak "
              f"{reference['peak'] / 2**20:.0f} MiB, value {reference['value']}", flush=True)
    print("workers  wall s  radii  order  layout  tiles  cand.  place  busiest  rest  tasks  tiles "
          "largest  peak MiB  vs single  same", flush=True)
    for workers in [int(w) for w in args.workers.split(",")]:
        run = distributed_run(args, workers)
        s = run["stages"]
        same = "-" if reference is None else str(all(
            run[key] == reference[key] for key in ("x", "y", "value", "objects")))
        ratio = "-" if reference is None else f"{run['peak'] / reference['peak']:.2f}"
        print(f"{workers:7d} {run['wall']:7.1f} {s['read'] + s['radii']:6.1f} "
              f"{s.get('order', 0.0):6.1f} {s['layout']:7.1f} "
              f"{s['tiles']:6.1f} {s['candidates']:6.1f} {s['places']:6.1f} "
              f"{run['busiest']:8.1f} {run['wall'] - run['busiest']:5.1f} {run['tasks']:6d} "
              f"{run['tiles']:6d} {run['largest_tile']:7d} {run['peak'] / 2**20:9.0f} "
              f"{ratio:>10} {same:>5}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
