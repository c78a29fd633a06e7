"""Bad input raises ValueError or TypeError with the program's wording; never a
crash, never a silent conversion. The rules a conf.txt can break are checked
against the program's own message for the same value."""

from __future__ import annotations

import re
import subprocess

import numpy as np
import pytest

import maxrnn
from conftest import run_program, write_case

OBJECTS = np.array([[0.0, 0.0], [1.0, 0.0], [0.5, 0.8]])
SITES = np.array([[0.0, -1.0], [2.0, 0.0], [0.5, 1.8]])


def raises(kind, message, call, *args, **kwargs):
    with pytest.raises(kind) as raised:
        call(*args, **kwargs)
    assert str(raised.value) == message
    assert type(raised.value) is kind


def with_point(points, row, column, value, dtype=np.float64):
    changed = np.array(points, dtype=dtype)
    changed[row, column] = value
    return changed


RUN_REFUSALS = [
    # (what, objects, sites, kwargs, kind, message)
    ("columns", np.zeros((5, 3)), SITES, {}, ValueError,
     "objects has shape (5, 3); expected (n, 2): two coordinates per point"),
    ("flat", [1.0, 2.0], SITES, {}, ValueError,
     "objects has shape (2,); expected (n, 2): two coordinates per point"),
    ("ragged", OBJECTS, [[1.0, 2.0], [3.0]], {}, ValueError, None),
    ("nan", with_point(OBJECTS, 0, 1, np.nan), SITES, {}, ValueError,
     'objects: coordinate 2 of point 1 (of 3) is "nan"; expected a finite decimal number'),
    ("infinite site", OBJECTS, with_point(SITES, 2, 0, -np.inf), {}, ValueError,
     'sites: coordinate 1 of point 3 (of 3) is "-inf"; expected a finite decimal number'),
    ("beyond float", with_point(OBJECTS, 1, 0, 1e39), SITES, {}, ValueError,
     'objects: coordinate 1 of point 2 (of 3) is "1e+39"; '
     "expected a decimal number within the range of single precision"),
    ("beyond bound", with_point(OBJECTS, 2, 1, -2e18), SITES, {}, ValueError,
     'objects: coordinate 2 of point 3 (of 3) is "-2e+18"; coordinates must lie within '
     "+-1e18, where their squares stay within single precision"),
    ("float32 inf", with_point(OBJECTS, 0, 0, np.inf, np.float32), SITES, {}, ValueError,
     'objects: coordinate 1 of point 1 (of 3) is "inf"; expected a finite decimal number'),
    ("booleans", np.ones((3, 2), dtype=bool), SITES, {}, TypeError,
     "objects must hold numbers, not booleans"),
    ("strings", [["1", "2"]], SITES, {}, TypeError, "objects must hold numbers, not <U1"),
    ("complex", OBJECTS * 1j, SITES, {}, TypeError, "objects must hold numbers, not complex128"),
    ("none", None, SITES, {}, TypeError,
     "objects must be an (n, 2) array of coordinates, not None"),
    ("float k", OBJECTS, SITES, {"k": 1.0}, TypeError, "k must be a whole number, not float"),
    ("bool L", OBJECTS, SITES, {"L": True}, TypeError, "L must be a whole number, not a bool"),
    ("wide k", OBJECTS, SITES, {"k": 2**40}, ValueError,
     "k is 1099511627776; expected a whole number within 32 bits"),
    ("threads", OBJECTS, SITES, {"threads": -1}, ValueError,
     "threads is -1; the thread count must be from 1 to 1024, or 0 for the default"),
    ("progress", OBJECTS, SITES, {"progress": "yes"}, TypeError,
     "progress must be None, True or a callable taking an Event, not str"),
    ("label count", OBJECTS, SITES, {"object_labels": [1, 2]}, ValueError,
     "object_labels has shape (2,); expected (3,): one label per point"),
    ("float labels", OBJECTS, SITES, {"site_labels": [1.0, 2.0, 3.0]}, TypeError,
     "site_labels must hold whole numbers, not float64"),
    ("wide label", OBJECTS, SITES, {"object_labels": [0, 2**31, 1]}, ValueError,
     'object_labels: the label of point 2 (of 3) is "2147483648"; '
     "expected a whole decimal number within 32 bits"),
]


@pytest.mark.parametrize("what,objects,sites,kwargs,kind,message", RUN_REFUSALS,
                         ids=[c[0] for c in RUN_REFUSALS])
def test_run_refuses(what, objects, sites, kwargs, kind, message):
    if message is None:
        with pytest.raises(kind, match="^sites is not an \\(n, 2\\) array of coordinates"):
            maxrnn.run(objects, sites, **kwargs)
    else:
        raises(kind, message, maxrnn.run, objects, sites, **kwargs)


# Values a conf.txt may hold that the runs refuse: (parameter, value, conf overrides).
CONTRACT = [
    ("k", 0, {}),
    ("k", 4, {}),
    ("L", 0, {}),
    ("m", 0, {}),
    ("M", 1, {"m": 1}),
    ("m", 30, {}),
    ("reinsert_p", 0, {}),
    ("reinsert_p", 51, {}),
    ("method", 9, {}),
    ("method", 0, {}),
    ("L", 2000000000, {}),
]


@pytest.mark.parametrize("name,value,others", CONTRACT, ids=[f"{c[0]}={c[1]}" for c in CONTRACT])
def test_run_parameters_are_refused_with_the_programs_rule(name, value, others, maxrnn_bin,
                                                           tmp_path, monkeypatch):
    params = {"method": 2, "k": 1, "L": 3, "m": 20, "M": 50, "reinsert_p": 15, **others,
              name: value}
    folder = write_case(tmp_path, OBJECTS, SITES, **params)
    program = run_program(maxrnn_bin, folder)
    assert program.status == 1 and program.debug is None
    printed = program.stderr.rstrip("\n")
    # The program names the value by its place in conf.txt; the package by its argument.
    conf_value = re.match(r"conf\.txt: value \d+ \([^)]*\) is (-?\d+); (.*)$", printed, re.S)
    assert conf_value, printed
    assert conf_value.group(1) == str(value)
    raises(ValueError, f"{name} is {value}; {conf_value.group(2)}", maxrnn.run, OBJECTS, SITES,
           **params)
    # read_case in the folder gives the program's message itself.
    monkeypatch.chdir(folder)
    raises(ValueError, printed, maxrnn.read_case, "conf.txt")


def test_a_bad_thread_variable_is_refused_as_the_program_refuses_it(maxrnn_bin, tmp_path,
                                                                    monkeypatch):
    folder = write_case(tmp_path, OBJECTS, SITES)
    monkeypatch.setenv("MAXRNN_THREADS", "many")
    printed = subprocess.run([str(maxrnn_bin)], cwd=folder, capture_output=True,
                             text=True).stderr.rstrip("\n")
    raises(ValueError, printed, maxrnn.run, OBJECTS, SITES)
    maxrnn.run(OBJECTS, SITES, threads=2)  # a count given needs no variable


# Case folders the program refuses: (what, how to spoil the written folder).
def spoil(folder, what):
    objects = folder / "objects.txt"
    if what == "missing data file":
        objects.unlink()
    elif what == "coordinate not a number":
        objects.write_text("0 0 0\n1 abc 0\n2 0.5 0.8\n")
    elif what == "coordinate nan":
        objects.write_text("0 0 0\n1 nan 0\n2 0.5 0.8\n")
    elif what == "coordinate beyond bound":
        objects.write_text("0 0 0\n1 1 0\n2 0.5 3e18\n")
    elif what == "data file ends early":
        objects.write_text("0 0 0\n1 1 0\n")
    elif what == "dim":
        conf = (folder / "conf.txt").read_text().split("\n")
        conf[10] = "3"
        (folder / "conf.txt").write_text("\n".join(conf))
    elif what == "conf ends early":
        (folder / "conf.txt").write_text("3\n3\nobjects.txt\n")
    elif what == "negative count":
        conf = (folder / "conf.txt").read_text().split("\n")
        conf[0] = "-3"
        (folder / "conf.txt").write_text("\n".join(conf))


SPOILED = ["missing data file", "coordinate not a number", "coordinate nan",
           "coordinate beyond bound", "data file ends early", "dim", "conf ends early",
           "negative count"]


@pytest.mark.parametrize("what", SPOILED)
def test_read_case_refuses_what_the_program_refuses(what, maxrnn_bin, tmp_path, monkeypatch):
    folder = write_case(tmp_path / "case", OBJECTS, SITES)
    spoil(folder, what)
    program = run_program(maxrnn_bin, folder)
    assert program.status == 1
    printed = (program.stdout + program.stderr).rstrip("\n")
    kind = FileNotFoundError if what == "missing data file" else ValueError
    monkeypatch.chdir(folder)
    raises(kind, printed, maxrnn.read_case, "conf.txt")
    # From elsewhere, files are named by the path opened.
    monkeypatch.chdir(tmp_path)
    with pytest.raises(kind) as raised:
        maxrnn.read_case("case/conf.txt")
    assert "case/" in str(raised.value)


def test_read_case_names_a_missing_conf(tmp_path):
    raises(FileNotFoundError, f"File {tmp_path}/conf.txt does not exist!", maxrnn.read_case,
           tmp_path)


PLAN_REFUSALS = [
    ({"k": 0}, ValueError, "k is 0; k must be between 1 and the number of sites (3)"),
    ({"weights": [1, 2]}, ValueError,
     "there are 2 weights for 3 objects; give one weight per object"),
    ({"weights": [1, -1, 2]}, ValueError,
     "weight 2 is -1; a weight must be a finite number, 0 or more"),
    ({"weights": [1, 1, np.nan]}, ValueError,
     "weight 3 is nan; a weight must be a finite number, 0 or more"),
    ({"weights": [True, False, True]}, TypeError, "weights must be numbers, not booleans"),
    ({"weights": [[1, 2, 3]]}, ValueError,
     "weights has shape (1, 3); expected (n,): one weight per object"),
    ({"max_radius": 0}, ValueError, "the maximum radius is 0; it must be above 0"),
    ({"max_radius": np.nan}, ValueError, "the maximum radius is nan; it must be above 0"),
    ({"max_radius": "far"}, TypeError, "max_radius must be a number, not str"),
    ({"places": 0}, ValueError, "places is 0; it must be 1 or more"),
    ({"alternatives": 0, "separation": 1}, ValueError, "alternatives is 0; it must be 1 or more"),
    ({"alternatives": 2, "separation": np.inf}, ValueError,
     "the separation is inf; it must be a finite distance above 0"),
    ({"alternatives": 2}, ValueError,
     "alternatives needs separation, the least distance between the places"),
    ({"separation": 2.0}, ValueError, "separation goes with alternatives or places"),
    ({"places": 2, "candidates": SITES}, ValueError,
     "give one of places, alternatives (with separation) and candidates, "
     "not places and candidates"),
    ({"candidates": [[0.0, np.nan]]}, ValueError,
     'candidates: coordinate 2 of point 1 is "nan"; expected a finite number'),
    ({"candidates": np.empty((0, 2))}, ValueError, "candidates holds no point; give at least one"),
    ({"ties": 1}, TypeError, "ties must be True or False, not int"),
    ({"objects": with_point(OBJECTS, 2, 0, np.inf)}, ValueError,
     'objects: coordinate 1 of point 3 is "inf"; expected a finite number'),
    ({"sites": with_point(SITES, 0, 1, 5e18)}, ValueError,
     'sites: coordinate 2 of point 1 is "5e+18"; coordinates must lie within +-1e18'),
    ({"sites": np.zeros((3, 1))}, ValueError,
     "sites has shape (3, 1); expected (n, 2): two coordinates per point"),
    ({"weights": [1e308, 1e308, 1e308]}, ValueError,
     "the weights add up to inf; their total must stay below 8.9e307 for the sums of a plan "
     "to be finite: scale them down"),
    ({"alternatives": 2, "separation": 1e200}, ValueError,
     "the separation is 9.9999999999999997e+199; a distance must not exceed 3e18: coordinates "
     "lie within +-1e18, so no two points are farther apart"),
    ({"max_radius": 1e19}, ValueError,
     "the maximum radius is 1e+19; a distance must not exceed 3e18: coordinates lie within "
     "+-1e18, so no two points are farther apart"),
]


@pytest.mark.parametrize("kwargs,kind,message", PLAN_REFUSALS,
                         ids=[m for _, _, m in PLAN_REFUSALS])
def test_plan_refuses(kwargs, kind, message):
    arguments = {"objects": OBJECTS, "sites": SITES, **kwargs}
    raises(kind, message, maxrnn.plan, **arguments)


# Every real or integer dtype, byte order and layout is read as its values: the
# same plan and run as from native float64 (">f8", np.longlong and a float64 with
# metadata were refused as "not float64").
DTYPES = [
    ("big-endian float64", lambda a: a.astype(">f8")),
    ("float64 with metadata", lambda a: a.astype(np.dtype("float64", metadata={"unit": "km"}))),
    ("longlong", lambda a: (a * 4).astype(np.longlong) / 4),
    ("Fortran order", np.asfortranarray),
    ("a strided view", lambda a: np.repeat(a, 2, axis=0)[::2]),
    ("big-endian int32", lambda a: a.astype(">i4")),
]


@pytest.mark.parametrize("what,convert", DTYPES, ids=[d[0] for d in DTYPES])
def test_any_real_dtype_byte_order_and_layout(what, convert):
    points = np.array([[0.0, 0.0], [1.0, 0.0], [5.0, 5.0], [3.0, 3.0]])
    sites = np.array([[0.0, 1.0], [6.0, 5.0]])
    given = convert(points)
    want = maxrnn.plan(points.astype(given.dtype).astype(np.float64), sites)
    got = maxrnn.plan(given, sites)
    assert (got.places[0].x, got.places[0].y, got.total) == (
        want.places[0].x, want.places[0].y, want.total)
    assert list(maxrnn.run(given, sites).values) == list(
        maxrnn.run(points.astype(given.dtype).astype(np.float64), sites).values)


def test_budget_refuses_on_the_shapes_before_converting(monkeypatch):
    # 10^8 broadcast points take no memory as given; converting them would take
    # 1.6 GB and 20 s before a budget on the converted points refused them.
    monkeypatch.setenv("MAXRNN_MEMORY_LIMIT", "100000000")
    many = np.broadcast_to(np.array([1.0, 2.0]), (10**8, 2))
    with pytest.raises(ValueError, match="^number of objects is 100000000; the run would take"):
        maxrnn.run(many, SITES)
    with pytest.raises(ValueError, match="^the plan would take about .*the 100000000 objects take"):
        maxrnn.plan(many, SITES)
