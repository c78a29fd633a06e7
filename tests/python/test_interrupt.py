"""Stopping a run: Ctrl-C (a SIGINT, or interrupt_main) from another thread, and a
progress callable that raises, end the run at its next event with the exception;
the next run works and gives the whole answer. The GIL is free while a run works."""

from __future__ import annotations

import _thread
import os
import signal
import threading
import time

import numpy as np
import pytest

import maxrnn


@pytest.fixture(scope="module")
def large():
    """A case whose run reports some five hundred events, and its whole answer."""
    rng = np.random.default_rng(9)
    objects, sites = rng.uniform(0, 1000, (50000, 2)), rng.uniform(0, 1000, (5000, 2))
    events = []
    whole = maxrnn.run(objects, sites, progress=events.append)
    return objects, sites, whole, len(events)


def same_answer(result, whole):
    assert result.values == whole.values
    assert [s.tolist() for s in result.sets] == [s.tolist() for s in whole.sets]
    assert result.stats == whole.stats


def send_sigint():
    os.kill(os.getpid(), signal.SIGINT)


@pytest.mark.parametrize("interrupt", [send_sigint, _thread.interrupt_main],
                         ids=["SIGINT", "interrupt_main"])
def test_an_interrupt_stops_the_run_at_its_next_event(large, interrupt):
    objects, sites, whole, event_count = large
    seen = []
    started = threading.Event()

    def slow_consumer(event):
        seen.append(event.kind)
        if len(seen) == 20:
            started.set()
        time.sleep(0.002)  # the run outlasts the interrupt by far

    def interrupter():
        started.wait(30)
        interrupt()

    other = threading.Thread(target=interrupter)
    other.start()
    with pytest.raises(KeyboardInterrupt):
        maxrnn.run(objects, sites, progress=slow_consumer)
    other.join()
    assert 20 <= len(seen) < event_count - 100
    same_answer(maxrnn.run(objects, sites), whole)


def test_an_interrupt_without_a_callable_stops_the_run(large):
    objects, sites, whole, _ = large
    start = time.perf_counter()
    maxrnn.run(objects, sites, threads=1)
    full = time.perf_counter() - start
    # Early, in the tree steps: the next event is a step line well before the end.
    timer = threading.Timer(full / 20, send_sigint)
    start = time.perf_counter()
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        maxrnn.run(objects, sites, threads=1)
        time.sleep(5)  # a run that ended before the signal would see it here
    stopped = time.perf_counter() - start
    timer.join()
    # Not stopped, it would end at about the whole run's time.
    assert stopped < full * 0.85
    same_answer(maxrnn.run(objects, sites), whole)


def test_what_the_callable_raises_ends_the_run_and_is_raised(large):
    objects, sites, whole, _ = large

    class Enough(Exception):
        pass

    seen = []

    def stop_at_the_third(event):
        seen.append(event)
        if len(seen) == 3:
            raise Enough("three events")

    with pytest.raises(Enough, match="three events"):
        maxrnn.run(objects, sites, progress=stop_at_the_third)
    assert len(seen) == 3
    same_answer(maxrnn.run(objects, sites), whole)


def test_the_gil_is_free_while_a_run_works(large):
    objects, sites, whole, _ = large
    results = []
    runner = threading.Thread(target=lambda: results.append(maxrnn.run(objects, sites)))
    counted = 0
    runner.start()
    while runner.is_alive():
        counted += 1
    runner.join()
    same_answer(results[0], whole)
    assert counted > 1000


def test_progress_bar_changes_nothing(large, capsys):
    objects, sites, whole, _ = large
    same_answer(maxrnn.run(objects, sites, progress=True), whole)
    assert "maxrnn" in capsys.readouterr().err
