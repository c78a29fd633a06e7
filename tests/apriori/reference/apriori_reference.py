#!/usr/bin/env python3
"""Independent model of a method-3 (apriori) run, for the whole-run fixtures.

The range search meets the circles in the depth-first order of R_C. While both
trees stay a single root (|O| <= M and |P| <= M) that is index order and a tree
has 1 + its entries nodes; larger trees take their order and node counts from
the tree model in tests/rtree/model. Overlaps must be clear of the search's
tolerance (so no directory test can cut a found circle) and nearest sites clear
of ties; the model refuses inputs where they are not.

usage: apriori_reference.py CASE_DIR   (writes stdout.expected and debug.expected)
"""
import math
import os
import struct
import sys


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def read_case(folder):
    words = open(os.path.join(folder, "conf.txt")).read().split()
    n_o, n_p = int(words[0]), int(words[1])
    conf = dict(nO=n_o, nP=n_p, oFile=words[2], pFile=words[3], k=int(words[4]),
                L=int(words[5]), method=int(words[6]), m=int(words[7]), M=int(words[8]),
                dim=int(words[9]), reinsert_p=int(words[10]))
    assert conf["method"] == 3 and conf["dim"] == 2

    def points(name, n):
        vals = open(os.path.join(folder, name)).read().split()
        return [(f32(float(vals[3 * i + 1])), f32(float(vals[3 * i + 2]))) for i in range(n)]

    return conf, points(conf["oFile"], n_o), points(conf["pFile"], n_p)


def distance(a, b):
    s = 0.0
    for i in range(2):
        d = f32(a[i] - b[i])
        s += d * d
    return math.sqrt(s)


def circles_of(objects, sites, k):
    circles = []
    for o in objects:
        ds = sorted(distance(o, p) for p in sites)
        if k < len(ds):
            assert ds[k] - ds[k - 1] > 1e-6, "tie at the k-th site"
        circles.append((ds[k - 1], o[0], o[1]))  # radius, x, y
    return circles


def squares_of(circles):
    return [((f32(x - r), f32(y - r)), (f32(x + r), f32(y + r))) for r, x, y in circles]


def tree_of(rects, conf):
    """(node count, depth-first order of the entries) of the tree over rects."""
    if len(rects) <= conf["M"]:
        return 1 + len(rects), list(range(len(rects)))
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                    "..", "..", "rtree", "model"))
    import rstar_model
    tree = rstar_model.Tree(conf["M"], conf["m"], conf["reinsert_p"])
    for ident, (low, high) in enumerate(rects):
        tree.insert(list(low), list(high), ident)
    lines = tree.dump()
    order = [int(line) for line in lines if not line.strip().startswith("[")]
    return len(lines), order


def overlap_table(circles, order):
    squares = squares_of(circles)
    table = []
    for i, (r, x, y) in enumerate(circles):
        q = (f32(x), f32(y))
        rq = f32(r)
        row = []
        for j in order:
            low, high = squares[j]
            if any(low[d] > q[d] + rq or high[d] < q[d] - rq for d in range(2)):
                continue
            c = (f32((low[0] + high[0]) * 0.5), f32((low[1] + high[1]) * 0.5))
            rj = f32(high[0] - low[0]) * 0.5
            dist = distance(c, q)
            if i != j:
                assert abs(dist - (rj + rq)) > 1e-3, "overlap too close to call"
            if dist <= rj + rq + 1e-05:
                row.append(j)
        row.remove(i)
        table.append(row)
    return table


def crossing(A, B):
    rA, xA, yA = A
    rB, xB, yB = B
    KA = (xA * xA + yA * yA) - rA * rA
    KB = (xB * xB + yB * yB) - rB * rB
    K = KA - KB
    dx = xA - xB
    dy = yA - yB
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


def covers(c, px, py):
    r, x, y = c
    dx = x - px
    dy = y - py
    return dx * dx + dy * dy <= r * r


def level_two(table, circles, out):
    level, points = [], []
    for i, row in enumerate(table):
        if i % 100 == 0:
            out.append("  Processing %d out of %d...\n" % (i, len(table)))
        for c in row:
            if c <= i:
                continue
            level.append([i, c])
            x1, y1, x2, y2 = crossing(circles[i], circles[c])
            points.append([(f32(x1), f32(y1)), (f32(x2), f32(y2))])
    return level, points


def next_level(level, points, circles, out):
    new, new_points = [], []
    n = len(level)
    for i in range(n):
        if i % 100 == 0:
            out.append("   Processing %d out of %d...\n" % (i, n))
        A = level[i]
        for j in range(i + 1, n):
            B = level[j]
            only_a = [v for v in A if v not in B]
            if len(only_a) != 1:
                continue
            only_b = [v for v in B if v not in A][0]
            S = sorted(set(A) | {only_b})
            if S in new:
                continue
            kept = [p for p in points[i] if covers(circles[only_b], p[0], p[1])]
            cut = []
            for a in A:
                x1, y1, x2, y2 = crossing(circles[a], circles[only_b])
                for x, y in ((x1, y1), (x2, y2)):
                    if all(covers(circles[e], x, y) for e in A):
                        cut.append((f32(x), f32(y)))
            if kept or cut:
                new.append(S)
                new_points.append(kept + cut)
    return new, new_points


def run(folder):
    conf, objects, sites = read_case(folder)
    out = ["Step 1: R_P Construction...\n", "Step 2: Circle Construction...\n"]
    circles = circles_of(objects, sites, conf["k"])
    nodes_p, _ = tree_of([(p, p) for p in sites], conf)
    nodes_c, order = tree_of(squares_of(circles), conf)
    out += ["Step 3: R_C Construction...\n", "Step 4: Overlapping Table Construction...\n"]
    table = overlap_table(circles, order)
    out += ["Step 5: Initialization...\n", "Step 6: Entry Sorting...\n",
            "Step 7: Iterative Step...\n"]
    L = conf["L"]
    levels = {}
    counters = [0, 0, 0]

    def count(size, level, pts):
        counters[0] += len(level)
        counters[1] += len(level) * size
        counters[2] += sum(len(p) for p in pts)

    size = 2
    cur, cur_points = level_two(table, circles, out)
    levels[2] = cur
    count(2, cur, cur_points)
    while cur:
        out.append("Processing size %d...\n" % size)
        nxt, nxt_points = next_level(cur, cur_points, circles, out)
        size += 1
        levels[size] = nxt
        if len(nxt) > L:
            levels[size - 1] = None  # released; the collection must never read it
        cur, cur_points = nxt, nxt_points
        count(size, cur, cur_points)
    size -= 1
    result, j = [], 0
    while len(result) < L and size >= 2:
        if j < len(levels[size]):
            result.append(levels[size][j])
            j += 1
        else:
            size -= 1
            j = 0
    out.append("The Result set is:\n")
    for rank, s in enumerate(result):
        out.append("  Rank %d (value %d): \n" % (rank + 1, len(s)))

    node_bytes = 4 * conf["M"] + 8 * conf["dim"] + 16
    rows, entries = len(table), sum(len(r) for r in table)
    overlap_storage = (rows + entries) * 4
    if result:
        sizes = [float(len(s)) for s in result]
        vmax, vavg, vmin = max(sizes), sum(sizes) / len(sizes), min(sizes)
    else:
        vmax = vavg = vmin = 0.0
    total = overlap_storage + nodes_c * node_bytes + nodes_p * node_bytes + counters[1]
    debug = ["// overlapTable\n", "%.10f\n" % (entries / rows), "%d\n" % overlap_storage,
             "// pruning\n", "0\n", "0\n", "// Rtree\n", "%d\n" % nodes_p,
             "%d\n" % (nodes_p * node_bytes), "%d\n" % nodes_c, "%d\n" % (nodes_c * node_bytes),
             "// totalStorage\n", "%d\n" % total, "// influence value\n", "%.10f\n" % vmax,
             "%.10f\n" % vavg, "%.10f\n" % vmin, "// apriori\n"] + ["%d\n" % c for c in counters]
    with open(os.path.join(folder, "stdout.expected"), "w") as f:
        f.write("".join(out))
    with open(os.path.join(folder, "debug.expected"), "w") as f:
        f.write("".join(debug))
    return levels, result


if __name__ == "__main__":
    levels, result = run(sys.argv[1])
    print({s: (len(v) if v is not None else "released") for s, v in levels.items()},
          [len(s) for s in result])
