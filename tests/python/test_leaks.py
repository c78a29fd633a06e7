"""No references or memory kept across runs: a thousand runs of every method (with
and without a progress callable, some stopped by it), plans and refused calls
leave the process's resident memory, the inputs' reference counts and the number
of live Python objects where they were."""

from __future__ import annotations

import gc
import sys

import numpy as np
import pytest

import maxrnn


def resident_kib() -> int:
    with open("/proc/self/statm") as statm:
        pages = int(statm.read().split()[1])
    return pages * (4096 // 1024)


class Stop(Exception):
    pass


def one_round(i, objects, sites, callback):
    def stop_early(event):
        raise Stop

    progress = stop_early if i % 50 == 7 else (callback if i % 2 else None)
    # Apriori's runs take the longest: one in ten.
    method = 3 if i % 10 == 3 else (1, 2, 4, 5)[i % 4]
    try:
        maxrnn.run(objects, sites, method=method, L=2, progress=progress)
    except Stop:
        pass
    if i % 4 == 0:
        maxrnn.plan(objects, sites, places=2, weights=np.ones(len(objects)))
    if i % 25 == 0:
        with pytest.raises(ValueError):
            maxrnn.run(objects, sites, k=len(sites) + 1)


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/statm")
def test_a_thousand_runs_keep_nothing():
    rng = np.random.default_rng(4)
    # Sites dense enough that apriori's levels stay small.
    objects, sites = rng.uniform(0, 100, (80, 2)), rng.uniform(0, 100, (25, 2))
    events = []

    def callback(event):
        events.append(event)
        if len(events) > 100:
            events.clear()

    for i in range(100):  # warm-up: allocator pools, lazily imported modules
        one_round(i, objects, sites, callback)
    events.clear()
    gc.collect()
    references = (sys.getrefcount(objects), sys.getrefcount(sites), sys.getrefcount(callback))
    live = len(gc.get_objects())
    before = resident_kib()
    for i in range(1000):
        one_round(i, objects, sites, callback)
    events.clear()
    gc.collect()
    grown = resident_kib() - before
    assert (sys.getrefcount(objects), sys.getrefcount(sites),
            sys.getrefcount(callback)) == references
    assert abs(len(gc.get_objects()) - live) < 50
    assert grown < 2048, f"resident memory grew by {grown} KiB over 1000 runs"
