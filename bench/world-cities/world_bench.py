"""The world example's benchmark: the best place on the sphere for all the world's
cities against its airports, through the Python package and through the Dask
planner, and whether the two answers are one.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/world-cities/world_bench.py FOLDER
        [--workers N] [--repeat R] [--tile-circles N]

FOLDER is one that bench/world-cities/make-data.sh wrote (objects.lonlat.txt,
sites.lonlat.txt). It prints the wall and processor seconds of each run, the
value, witness and margin of each, and ends with status 1 when the Dask planner's
answer differs from the single process's in any digit.
"""

from __future__ import annotations

import argparse
import os
import sys
import time

import numpy as np


def read_points(path: str) -> np.ndarray:
    with open(path, encoding="utf-8") as file:
        values = file.read().split()
    return np.array(values, dtype=object).reshape(-1, 3)[:, 1:].astype(np.float64)


def timed(what, run):
    wall, cpu = time.perf_counter(), time.process_time()
    result = run()
    wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
    return result, wall, cpu


def describe(name, result, wall, cpu=None):
    p = result.places[0]
    cpu_text = "" if cpu is None else f", {cpu:.2f} s processor (this process)"
    print(f"{name}: {wall:.2f} s wall{cpu_text}; value {p.value:g} at ({p.x!r}, {p.y!r}), "
          f"margin {p.margin!r} km, {len(p.objects)} objects")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--tile-circles", type=int, default=None)
    args = parser.parse_args()

    import maxrnn

    objects = read_points(os.path.join(args.folder, "objects.lonlat.txt"))
    sites = read_points(os.path.join(args.folder, "sites.lonlat.txt"))
    print(f"{len(objects):,} objects, {len(sites):,} sites, longitude and latitude")
    best = None
    for _ in range(args.repeat):
        want, wall, cpu = timed("plan", lambda: maxrnn.plan(objects, sites, geographic=True))
        describe("maxrnn.plan(geographic=True)", want, wall, cpu)
        best = wall if best is None else min(best, wall)
    print(f"maxrnn.plan(geographic=True): best of {args.repeat}: {best:.2f} s wall")

    import dask.dataframe as dd
    import distributed
    import pandas as pd

    import maxrnn.distributed as md

    cluster = distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1,
                                       processes=True, dashboard_address="127.0.0.1:0")
    failed = False
    with distributed.Client(cluster) as client:
        frame = dd.from_pandas(pd.DataFrame({"x": objects[:, 0], "y": objects[:, 1]}),
                               npartitions=args.workers)
        options = {} if args.tile_circles is None else {"tile_circles": args.tile_circles}
        for _ in range(max(1, args.repeat - 1)):
            stages = {}
            got, wall, _cpu = timed("dask", lambda: md.best_places(
                frame, sites, client=client, geographic=True, timings=stages, **options))
            describe(f"maxrnn.distributed ({args.workers} workers, "
                     f"{len(stages['tile_sizes'])} tiles)", got, wall)
            g, w = got.places[0], want.places[0]
            same = ((g.x, g.y, g.value, g.margin) == (w.x, w.y, w.value, w.margin)
                    and np.array_equal(g.objects, w.objects) and got.total == want.total)
            print("  the same answer as maxrnn.plan to the last digit" if same else
                  "  DIFFERS from maxrnn.plan")
            failed |= not same
    cluster.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
