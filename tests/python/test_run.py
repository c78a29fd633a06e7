"""maxrnn.run and maxrnn.read_case against the program: the event lines are its
standard output byte for byte, the stats its debug.txt, the values its rank
lines, and the sets maxrnn-report's; on every whole-run fixture and on random
cases of every method."""

from __future__ import annotations

import re
import warnings

import numpy as np
import pytest

import maxrnn
from conftest import (CASES_DIR, debug_text, random_points, report_sets, run_program,
                      write_case)

FIXTURES = sorted(p for p in CASES_DIR.iterdir() if (p / "conf.txt").is_file())


def printed_values(stdout: str) -> list:
    """The result lines' values: ranks, the filter's value or the sampled average."""
    ranks = [int(v) for v in re.findall(r"^  Rank \d+ \(value (-?\d+)\): $", stdout, re.M)]
    if ranks:
        return ranks
    single = re.findall(r"^Influence value = (-?\d+)$", stdout, re.M)
    if single:
        return [int(single[0])]
    average = re.findall(r"^Average influence value = (\S+)$", stdout, re.M)
    return [float(average[0])] if average else []


def run_recording(objects, sites, **params):
    events = []
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = maxrnn.run(objects, sites, progress=events.append, **params)
    lines = "".join(event.line + "\n" for event in events)
    return result, lines, [str(w.message) for w in caught if w.category is RuntimeWarning]


def check_values(result, stdout):
    expected = printed_values(stdout)
    if result.method == 4:
        assert result.values == pytest.approx(expected, abs=5e-11)
        assert "%.10f" % result.values[0] == "%.10f" % expected[0]
        assert result.region.shape == (4, 2) and result.sets == []
    else:
        assert result.values == expected
        assert [len(s) for s in result.sets] == expected
        assert result.region is None


@pytest.mark.parametrize("case", FIXTURES, ids=lambda p: p.name)
def test_fixture_equals_the_program(case):
    objects, sites, params = maxrnn.read_case(case / "conf.txt")
    result, lines, _ = run_recording(objects, sites, **params)
    stdout = (case / "stdout.expected").read_text()
    assert lines == stdout
    assert debug_text(result.stats) == (case / "debug.expected").read_text()
    check_values(result, stdout)
    assert len(result.times) == 8 and all(len(t) == 2 for t in result.times)


@pytest.mark.parametrize("case", FIXTURES, ids=lambda p: p.name)
def test_fixture_sets_equal_the_report(case, report_bin, tmp_path):
    objects, sites, params = maxrnn.read_case(case / "conf.txt")
    result = maxrnn.run(objects, sites, **params)
    assert [sorted(s.tolist()) for s in result.sets] == report_sets(
        report_bin, case / "conf.txt", tmp_path)


# (method, objects, sites, k, L, m, M, reinsert_p): every method, small and split
# trees, k = 1 and 2, one rank and several.
RANDOM_CASES = [
    (method, objects, sites, k, L, m, M, p)
    for method in (1, 2, 3, 4, 5)
    for objects, sites, k, L, m, M, p in (
        (40, 3, 1, 3, 2, 4, 1),
        (150, 12, 2, 1, 20, 50, 15),
        (300, 25, 1, 5, 3, 6, 2),
    )
]


@pytest.mark.parametrize("case", RANDOM_CASES, ids=lambda c: "method%d-%d-objects" % c[:2])
def test_random_case_equals_the_program(case, maxrnn_bin, report_bin, tmp_path):
    method, count, site_count, k, L, m, M, reinsert_p = case
    rng = np.random.default_rng(list(case))
    # Apriori's levels grow fast where many circles overlap: fewer objects, among
    # more sites.
    if method == 3:
        count, site_count = count // 2, site_count * 4
    objects = random_points(rng, count)
    sites = random_points(rng, site_count)
    params = dict(method=method, k=k, L=L, m=m, M=M, reinsert_p=reinsert_p)
    folder = write_case(tmp_path / "case", objects, sites, **params)
    program = run_program(maxrnn_bin, folder)
    assert program.status == 0, program.stderr

    result, lines, warned = run_recording(objects, sites, threads=3, **params)
    assert lines == program.stdout
    assert debug_text(result.stats) == program.debug
    check_values(result, program.stdout)
    assert [sorted(s.tolist()) for s in result.sets] == report_sets(
        report_bin, folder / "conf.txt", tmp_path)
    # The program's warnings, the same and only where it gives them.
    assert len(warned) == program.stderr.count("maxrnn: warning:")
    assert ("coincides" in program.stderr) == any("coincides" in w for w in warned)


def test_thread_counts_and_repeats_give_one_answer():
    rng = np.random.default_rng(7)
    objects, sites = rng.uniform(0, 50, (400, 2)), rng.uniform(0, 50, (30, 2))
    for method in (2, 4, 5):
        first = maxrnn.run(objects, sites, method=method, threads=1)
        for threads in (1, 2, 7):
            again = maxrnn.run(objects, sites, method=method, threads=threads)
            assert again.values == first.values
            assert [s.tolist() for s in again.sets] == [s.tolist() for s in first.sets]
            assert again.stats == first.stats
            if method == 4:
                np.testing.assert_array_equal(again.region, first.region)


def test_coordinates_are_rounded_as_the_program_reads_them(tmp_path):
    halfway = 1 + 2.0**-24  # exactly between two floats; its text is not
    values = np.array([
        [halfway, -halfway],
        [0.1, 1e-45],
        [123456789.0, 2.0**53 + 1],
        [-0.0, 16777217.0],
        [9.99999e17, -1e18],
    ])
    folder = write_case(tmp_path, values, values[:1], L=1)
    objects, _, _ = maxrnn.read_case(folder / "conf.txt")
    for given in (values, values.tolist(), values.astype(np.longdouble)):
        np.testing.assert_array_equal(maxrnn.run_coordinates(given), objects)
    assert maxrnn.run_coordinates(values)[0, 0] != np.float32(halfway)
    # Integers as their decimal text; float32 as they are.
    integers = np.array([[2**53 + 1, -(2**40) - 3], [16777217, 7]], dtype=np.int64)
    np.testing.assert_array_equal(
        maxrnn.run_coordinates(integers),
        maxrnn.run_coordinates(np.array([[float("9007199254740993"), -1099511627779.0],
                                         [16777217.0, 7.0]])))
    singles = np.array([[0.1, 1e-40]], dtype=np.float32)
    assert maxrnn.run_coordinates(singles).tobytes() == singles.tobytes()


def test_read_case_takes_data_files_beside_the_conf(tmp_path, monkeypatch):
    case = CASES_DIR / "overlap_k2"
    objects, sites, params = maxrnn.read_case(case)  # the folder names its conf.txt
    monkeypatch.chdir(case)
    here = maxrnn.read_case("conf.txt")
    np.testing.assert_array_equal(objects, here[0])
    np.testing.assert_array_equal(sites, here[1])
    assert params == here[2] and set(params) == {"method", "k", "L", "m", "M", "reinsert_p"}
    assert objects.dtype == np.float32 and objects.shape[1] == 2


def test_empty_objects_run_as_in_the_program(maxrnn_bin, tmp_path):
    sites = np.array([[0.0, 0.0], [3.0, 1.0]])
    for method in (1, 3, 4, 5):
        folder = write_case(tmp_path / str(method), np.empty((0, 2)), sites, method=method)
        program = run_program(maxrnn_bin, folder)
        assert program.status == 0, program.stderr
        objects, read_sites, params = maxrnn.read_case(folder / "conf.txt")
        assert objects.shape == (0, 2)
        for given in (objects, [], np.empty((0, 2), dtype=np.int64)):
            result, lines, _ = run_recording(given, read_sites, **params)
            assert lines == program.stdout
            assert debug_text(result.stats) == program.debug


def test_labels_are_carried_and_change_nothing():
    rng = np.random.default_rng(3)
    objects, sites = rng.uniform(0, 10, (50, 2)), rng.uniform(0, 10, (5, 2))
    plain = maxrnn.run(objects, sites, method=5)
    labelled = maxrnn.run(objects, sites, method=5, object_labels=np.arange(50) * -7,
                          site_labels=np.full(5, 2**31 - 1, dtype=np.uint32))
    assert labelled.values == plain.values and labelled.stats == plain.stats
