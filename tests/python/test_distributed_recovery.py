"""A worker killed while it plans a tile: Dask computes its results again on the
others, the nanny starts a new worker, and the answer stays maxrnn.plan's."""

from __future__ import annotations

import os
import signal
import threading
import time

import numpy as np
import pytest

dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")
pd = pytest.importorskip("pandas")

import maxrnn  # noqa: E402
import maxrnn.distributed as md  # noqa: E402


def kill_a_planning_worker(client, done: threading.Event, deadline: float):
    """SIGKILL to a worker while it runs a tile's candidate; its former pid, or None
    when the run ended first."""
    while not done.is_set() and time.monotonic() < deadline:
        busy = [address for address, keys in client.processing().items()
                if any(str(key).startswith("candidate") for key in keys)]
        if busy:
            pids = client.run(os.getpid, workers=busy[:1])
            pid = pids[busy[0]]
            os.kill(pid, signal.SIGKILL)
            return pid
        time.sleep(0.005)
    return None


@pytest.mark.parametrize("places, weighted", [(1, False), (3, True)])
def test_a_killed_worker_leaves_the_answer_unchanged(places, weighted):
    rng = np.random.default_rng(11 + places)
    points = rng.uniform(0, 100, (30000, 2))
    sites = rng.uniform(0, 100, (300, 2))
    weights = rng.uniform(0, 4, len(points)) if weighted else None
    data = {"x": points[:, 0], "y": points[:, 1]}
    if weighted:
        data["w"] = weights
    frame = dd.from_pandas(pd.DataFrame(data), npartitions=8)
    want = maxrnn.plan(points, sites, weights=weights, places=places)

    # With Dask 2022.12 a worker killed mid-task sometimes leaves the others unable to
    # find data a rescheduled task needs; the plan then ends with a RuntimeError that
    # says the cluster is failing. It must never end with a wrong answer, and on a
    # fresh cluster it recovers.
    failures = []
    for _ in range(3):
        outcome = killed_worker_plan(frame, sites, weighted, places)
        if "error" in outcome:
            assert isinstance(outcome["error"], RuntimeError), outcome["error"]
            assert "the cluster is failing" in str(outcome["error"])
            failures.append(outcome["error"])
            continue
        got = outcome["result"]
        assert got.total == want.total
        for g, w in zip(got.places, want.places):
            assert (g.x, g.y, g.value, g.margin) == (w.x, w.y, w.value, w.margin)
            assert np.array_equal(g.objects, w.objects)
        return
    pytest.fail(f"no plan recovered from a killed worker: {failures}")


def killed_worker_plan(frame, sites, weighted, places):
    """best_places on a cluster of 4 workers, one killed while it plans a tile:
    {"result": ...} or {"error": ...}."""
    cluster = distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                       dashboard_address="127.0.0.1:0")
    with distributed.Client(cluster) as client:
        before = set(client.run(os.getpid).values())
        done = threading.Event()
        outcome = {}

        def plan():
            try:
                outcome["result"] = md.best_places(
                    frame, sites, weight="w" if weighted else None, places=places,
                    client=client, tile_circles=500)
            except Exception as error:  # noqa: BLE001 - judged by the caller
                outcome["error"] = error
            finally:
                done.set()

        runner = threading.Thread(target=plan)
        runner.start()
        killed = kill_a_planning_worker(client, done, time.monotonic() + 60)
        runner.join(90)
        assert killed in before, "the run ended before a worker could be killed"
        # The nanny has started a worker in the killed one's place.
        client.wait_for_workers(4, timeout=30)
        after = set(client.run(os.getpid).values())
        assert killed not in after and len(after) == 4
    cluster.close()
    return outcome



def limit_memory(spare: int) -> None:
    """Caps the worker's address space at what it maps now and spare bytes more."""
    import resource

    with open("/proc/self/statm") as statm:
        mapped = int(statm.read().split()[0]) * resource.getpagesize()
    resource.setrlimit(resource.RLIMIT_AS, (mapped + spare, resource.RLIM_INFINITY))


def test_a_tile_too_large_for_its_worker_is_named():
    rng = np.random.default_rng(2)
    points = rng.uniform(0, 100, (1_500_000, 2))
    frame = dd.from_pandas(pd.DataFrame({"x": points[:, 0], "y": points[:, 1]}), npartitions=6)
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address="127.0.0.1:0")
    with distributed.Client(cluster) as client:
        client.run(limit_memory, 200 * 2**20)
        with pytest.raises(MemoryError, match=r"tile 0 \(1500000 circles\) ran out of memory"):
            md.best_places(frame, rng.uniform(0, 100, (50, 2)), client=client,
                           tile_circles=10**7, tiles=1)
    cluster.close()


def test_a_cancelled_tile_result_is_submitted_again():
    """A result cancelled with a dying worker's data: the others are waited for, the
    tile is cut again under new keys, and its task is submitted anew."""
    cluster = distributed.LocalCluster(n_workers=1, threads_per_worker=2, processes=False,
                                       dashboard_address="127.0.0.1:0")
    with distributed.Client(cluster) as client:
        class Holder:  # what _each_tile reads of a planner
            pass

        planner = Holder()
        planner.client = client
        planner.sizes = {}
        planner.progress = None
        held = client.submit(operator_identity, 0, pure=False)
        held.result()
        planner.tiles = {0: held, 1: held}
        planner.halos = None
        recut = []

        def cut_again(wanted, halos, fresh=False):
            recut.append((list(wanted), fresh))
            return {t: held for t in wanted}

        planner._tiles = cut_again
        calls = []

        def submit(t):
            calls.append(t)
            if len(calls) == 1:  # tile 0's first result is lost
                future = client.submit(time.sleep, 2, pure=False)
                client.cancel(future)
                return future
            return client.submit(times_ten, t, pure=False)

        results = md._Planner._each_tile(planner, [0, 1], submit)
        assert results == {0: 0, 1: 10}
        assert calls == [0, 1, 0]
        assert recut == [([0], True)]
    cluster.close()


def operator_identity(value):
    return value


def times_ten(value):
    return value * 10
