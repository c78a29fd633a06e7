#!/usr/bin/env python3
"""Independent model of the plane-sweep run (method 4) and the filter run (method 5)
for small inputs, used to write the expected standard output and "debug.txt" of the
end-to-end cases under tests/e2e/cases/planesweep_* and filter_*.

It is written from the rules of the two runs, not from the program: single-precision
rounding where a value enters a point, a tree or a query, the partition sort with its
order of equal keys, the nearest-neighbour chain, the range search with its
tolerance, the crossing points, the iterative step and both sweeps.

Scope: both trees must fit in their root (|P| <= M and |O| <= M), so that the root is
the only leaf and its entries stand in insertion order; the script refuses bigger
inputs. Coordinates should be short decimals (exact in single precision is safest:
the reader rounds the text straight to float, this script goes through a double).

Usage: reference_run.py CASE_DIR  -> writes CASE_DIR/stdout.expected and
CASE_DIR/debug.expected. The sample points use the C library's rand() through
ctypes in this fresh process, which has not drawn from it before.
"""
import ctypes
import math
import os
import struct
import sys

SQRT2 = math.sqrt(2.0)


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


# --- input -----------------------------------------------------------------------


def read_case(folder):
    words = open(os.path.join(folder, "conf.txt")).read().split()
    conf = {
        "nO": int(words[0]), "nP": int(words[1]), "oFile": words[2], "pFile": words[3],
        "k": int(words[4]), "L": int(words[5]), "method": int(words[6]),
        "m": int(words[7]), "M": int(words[8]), "dim": int(words[9]),
    }

    def points(name, count):
        tokens = open(os.path.join(folder, name)).read().split()
        step = 1 + conf["dim"]
        return [(f32(float(tokens[i * step + 1])), f32(float(tokens[i * step + 2])))
                for i in range(count)]

    conf["objects"] = points(conf["oFile"], conf["nO"])
    conf["sites"] = points(conf["pFile"], conf["nP"])
    if conf["nO"] > conf["M"] or conf["nP"] > conf["M"]:
        sys.exit("the model covers trees whose root is the only leaf (|O|, |P| <= M)")
    return conf


# --- sorting -----------------------------------------------------------------------


def partition(payload, keys, lo, hi):
    pivot = keys[lo]
    i, j = lo - 1, hi + 1
    while True:
        j -= 1
        while keys[j] < pivot:
            j -= 1
        i += 1
        while keys[i] > pivot:
            i += 1
        if i >= j:
            return j
        keys[i], keys[j] = keys[j], keys[i]
        payload[i], payload[j] = payload[j], payload[i]


def quicksort(payload, keys, lo, hi):
    if lo >= hi:
        return
    p = partition(payload, keys, lo, hi)
    quicksort(payload, keys, lo, p)
    quicksort(payload, keys, p + 1, hi)


def ascending_order(values):
    keys = list(values)
    payload = list(range(len(keys)))
    quicksort(payload, keys, 0, len(keys) - 1)
    return payload[::-1]


# --- distances, nearest site, circles -------------------------------------------------


def euclid(a, b):
    total = 0.0
    for i in range(2):
        d = f32(a[i] - b[i])
        total += d * d
    return math.sqrt(total)


def manhattan(a, b):
    total = 0.0
    for i in range(2):
        total += f32(a[i] - b[i]) if a[i] > b[i] else f32(b[i] - a[i])
    return total


def nn_update(chain, x, ident, k):
    if x == chain[0][0]:
        chain.insert(1, [x, ident])
        return
    i = 0
    while i + 1 < len(chain) and chain[i + 1][0] > x:
        chain[i] = list(chain[i + 1])
        i += 1
    chain[i] = [x, ident]
    c = len(chain)
    if c == k:
        return
    at = c - k - 1  # the record at position c - k, the head being position 1
    if at >= 0 and at + 1 < c and chain[at][0] != chain[at + 1][0]:
        del chain[: at + 1]


def kth_site(sites, q, k, metric):
    chain = [[1e37, -3] for _ in range(k)]
    for ident, s in enumerate(sites):
        if metric == 2:
            d = 0.0
            for i in range(2):
                g = f32(s[i] - q[i])
                d += g * g
        else:
            d = manhattan(s, q)
        if d <= chain[0][0]:
            nn_update(chain, d, ident, k)
    return chain[0][1]


def circles_of(conf, metric):
    out = []
    for o in conf["objects"]:
        s = conf["sites"][kth_site(conf["sites"], o, conf["k"], metric)]
        r = euclid(o, s) if metric == 2 else manhattan(o, s)
        out.append((r, o[0], o[1]))
    return out


def squares_of(circles):
    return [((f32(x - r), f32(y - r)), (f32(x + r), f32(y + r))) for r, x, y in circles]


def range_search(squares, q, r, metric):
    found = []
    for ident, (low, high) in enumerate(squares):
        if any(low[j] > q[j] + r or high[j] < q[j] - r for j in range(2)):
            continue
        centre = tuple(f32((low[j] + high[j]) * 0.5) for j in range(2))
        own = f32(high[0] - low[0]) * 0.5
        d = euclid(centre, q) if metric == 2 else manhattan(centre, q)
        if d <= own + r + 1e-05:
            found.append(ident)
    return found


# --- overlap table, crossing points, iterative step -----------------------------------


def overlap_table(circles, squares):
    table = []
    for i, (r, x, y) in enumerate(circles):
        row = range_search(squares, (f32(x), f32(y)), f32(r), 2)
        row.remove(i)
        table.append(row)
    return table


def entry_order(table):
    keys = [len(row) for row in table]
    payload = list(range(len(keys)))
    quicksort(payload, keys, 0, len(keys) - 1)
    return payload


def crossing(A, B):
    rA, xA, yA = A
    rB, xB, yB = B
    KA = (xA * xA + yA * yA) - rA * rA
    KB = (xB * xB + yB * yB) - rB * rB
    K = KA - KB
    dx, dy = xA - xB, yA - yB
    none = (0.0, 0.0, 0.0, 0.0)
    if xA == xB and yA != yB:
        y = K / (dy + dy)
        h = rA * rA - (y - yA) * (y - yA)
        if not h >= 0:
            return none
        s = math.sqrt(h)
        return (xA + s, y, xA - s, y)
    if xA != xB and yA == yB:
        x = K / (dx + dx)
        h = rA * rA - (x - xA) * (x - xA)
        if not h >= 0:
            return none
        s = math.sqrt(h)
        return (x, yA + s, x, yA - s)
    if xA != xB and yA != yB:
        p = dx / dy
        q = K / (dy + dy) - yA
        qa = p * p + 1.0
        qb = ((yA + yA) * dx) / dy - (xA + xA) - (dx * K) / (dy * dy)
        qc = (q * q + xA * xA) - rA * rA
        disc = qb * qb - (qa * 4.0) * qc
        if not disc >= 0:
            return none
        s = math.sqrt(disc)
        x1 = (qb * (-1.0) + s) / (qa + qa)
        x2 = (qb * (-1.0) - s) / (qa + qa)
        t = K / (dy + dy)
        p = dx / dy
        return (x1, t - p * x1, x2, t - p * x2)
    return none


def probe(run, px, py):
    # Every exact step probes the same pairs again; the answers do not change.
    key = (f32(px), f32(py))
    if key not in run["probes"]:
        run["probes"][key] = sorted(range_search(run["squares"], key, 0.0, 2), reverse=True)
    return run["probes"][key]


def iterative_step(run, mask, out, stat):
    L, table, order, circles = run["L"], run["table"], run["order"], run["circles"]
    seeds = [i for i in range(len(table)) if mask[i] == 1][:L]
    seeds += [0] * (L - len(seeds))
    result = [[s] for s in seeds]
    bar = len(result[L - 1])
    for j, a in enumerate(order):
        if mask[a] != 1:
            continue
        row = table[a]
        stat["processed"] += 1
        if j % 100 == 0:
            out.append("  Processing %d-th element (size %d, I_o %d)\n" % (j, len(row), bar))
        for b in row:
            x1, y1, x2, y2 = crossing(circles[b], circles[a])
            stat["intersections"] += 1
            for px, py in ((x1, y1), (x2, y2)):
                found = list(probe(run, px, py))
                if len(found) > bar:
                    if found not in result:
                        p = next(i for i, s in enumerate(result) if len(s) <= len(found))
                        result.pop()
                        result.insert(p, found)
                    bar = len(result[L - 1])
    return result


# --- the two runs -----------------------------------------------------------------------


def prepare(conf, out):
    out.append("Step 1: R_P Construction...\n")
    out.append("Step 2: Circle Construction...\n")
    circles = circles_of(conf, 2)
    out.append("Step 3: R_C Construction...\n")
    return circles, squares_of(circles)


def intervals(rhombi, scale, axis):
    ends = []
    for r, x, y in rhombi:
        rr = r * scale
        if axis == "u":
            ends += [((x + y) - rr) / SQRT2, ((x + y) + rr) / SQRT2]
        else:
            ends += [((-x + y) - rr) / SQRT2, ((-x + y) + rr) / SQRT2]
    return ends


def axis_sweep(ends, out):
    best, running, low, segment = 0, 0, -1e10, (0.0, 0.0)
    for e in ascending_order(ends):
        high = ends[e]
        if running > best:
            best = running
            out.append("   InfluenceValue : %d\n" % best)
            segment = (low, high)
        running += 1 if e % 2 == 0 else -1
        low = high
    return segment


def plane_sweep(conf, out):
    circles, squares = prepare(conf, out)
    out.append("Step 4: Rhombus Construction...\n")
    rhombi = circles_of(conf, 1)
    a, b = axis_sweep(intervals(rhombi, 1.0, "u"), out)
    c, d = axis_sweep(intervals(rhombi, 1.0, "v"), out)
    xs = [(a - c) / SQRT2, (a - d) / SQRT2, (b - c) / SQRT2, (b - d) / SQRT2]
    ys = [(a + c) / SQRT2, (a + d) / SQRT2, (b + c) / SQRT2, (b + d) / SQRT2]
    rand = ctypes.CDLL("libc.so.6").rand

    def draw(lo, hi):
        r = float(rand())
        return (lo * 1000.0 + ((hi - lo) * 1000.0) / r) / 1000.0

    total = 0.0
    for i in range(1, 1001):
        if i <= 4:
            px, py = xs[i - 1], ys[i - 1]
        elif i == 5:
            px, py = (xs[0] + xs[1] + xs[2] + xs[3]) / 4.0, (ys[0] + ys[1] + ys[2] + ys[3]) / 4.0
        else:
            px = draw(xs[0], xs[3])
            py = draw(ys[0], ys[3])
        q = (f32(px), f32(py))
        count = len(range_search(squares, q, 0.0, 1))
        total += count
        out.append("  Point %d (%.2f, %.2f): %d\n" % (i, q[0], q[1], count))
    average = total / 1000.0
    out.append("Average influence value = %.10f\n" % average)
    return {"value": average, "processed": 0, "intersections": 0, "total": True}


def filter_search(conf, out):
    circles, squares = prepare(conf, out)
    out.append("Step 4: Overlapping Table Construction...\n")
    table = overlap_table(circles, squares)
    out.append("Step 5: Initialization...\n")
    out.append("Step 6: Entry Sorting...\n")
    order = entry_order(table)
    out.append("Step 4: Rhombus Construction...\n")
    rhombi = circles_of(conf, 1)
    run = {"L": conf["L"], "table": table, "order": order, "circles": circles,
           "squares": squares, "probes": {}}
    stat = {"processed": 0, "intersections": 0}
    ends = intervals(rhombi, SQRT2, "u")
    visit = ascending_order(ends)
    where = {e: p for p, e in enumerate(visit)}
    for i in range(len(rhombi)):
        lower, upper = 2 * i, 2 * i + 1
        if ends[lower] == ends[upper] and where[upper] < where[lower]:
            visit[where[lower]], visit[where[upper]] = upper, lower
            where[lower], where[upper] = where[upper], where[lower]
    active, best, best_set, running = [], 0, [], 0
    for e in visit:
        c = e // 2
        if e % 2 == 0:
            running += 1
            active = sorted(active + [c])
        else:
            running -= 1
            active.remove(c)
        if running > best:
            mask = [1 if i in active else 0 for i in range(len(table))]
            found = iterative_step(run, mask, out, stat)[0]
            if len(found) > best:
                best, best_set = len(found), found
                out.append("   RealInfluenceValue : %d\n" % best)
    out.append("Influence value = %d\n" % len(best_set))
    return {"value": float(len(best_set)), "total": False, **stat}


def debug_lines(conf, figures):
    node = 4 * conf["M"] + 8 * conf["dim"] + 16
    nodes_p, nodes_c = conf["nP"] + 1, conf["nO"] + 1
    total = nodes_p * node + nodes_c * node if figures["total"] else 0
    v = "%.10f\n" % figures["value"]
    return ("// overlapTable\n0.0000000000\n0\n// pruning\n%d\n%d\n// Rtree\n%d\n%d\n%d\n%d\n"
            "// totalStorage\n%d\n// influence value\n%s%s%s// apriori\n0\n0\n0\n" % (
                figures["processed"], figures["intersections"], nodes_p, nodes_p * node,
                nodes_c, nodes_c * node, total, v, v, v))


def main():
    folder = sys.argv[1]
    conf = read_case(folder)
    out = []
    if conf["method"] == 4:
        figures = plane_sweep(conf, out)
    elif conf["method"] == 5:
        figures = filter_search(conf, out)
    else:
        sys.exit("method 4 or 5 only")
    with open(os.path.join(folder, "stdout.expected"), "w") as f:
        f.write("".join(out))
    with open(os.path.join(folder, "debug.expected"), "w") as f:
        f.write(debug_lines(conf, figures))


if __name__ == "__main__":
    main()
