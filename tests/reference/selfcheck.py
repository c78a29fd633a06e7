#!/usr/bin/env python3
"""Checks of the reference itself: the fixed examples of the rules, tree
invariants, and the searches against a brute force. Prints 'ok' or fails."""

import random
import sys

import maxrnn_ref as r


def check(cond, what):
    if not cond:
        sys.exit('FAILED: ' + what)


def sorts():
    table = [([3, 1, 2], [3, 2, 1], [0, 2, 1]),
             ([2, 5, 2, 5], [5, 5, 2, 2], [1, 3, 2, 0]),
             ([1, 1, 1, 1], [1, 1, 1, 1], [2, 3, 0, 1]),
             ([4, 4, 7, 1, 4], [7, 4, 4, 4, 1], [2, 4, 0, 1, 3]),
             ([1, 2, 3, 4, 5], [5, 4, 3, 2, 1], [4, 3, 2, 1, 0]),
             ([5, 4, 3, 2, 1], [5, 4, 3, 2, 1], [0, 1, 2, 3, 4])]
    for keys, after, payload in table:
        k = list(keys)
        p = list(range(len(k)))
        r.quicksort(p, k, 0, len(k) - 1)
        check(k == after and p == payload, 'sort %r' % keys)
    # Rows of sizes (2, 0, 2, 1) give the entry order (2, 0, 3, 1).
    check(r.sort_overlap_table([[0, 0], [], [0, 0], [0]]) == [2, 0, 3, 1],
          'entry order')
    check(r.sort_overlap_table([[1], [0], []]) == [1, 0, 2], 'entry order 2')


def sets():
    s = [1, 5, 7]
    r.mySet_insert_sorted(s, 5)
    check(s == [1, 5, 5, 7], 'insert_sorted')
    s = [2, 9, 4, 9]
    r.mySet_sort(s)
    check(s == [9, 9, 4, 2], 'mySet_sort')
    lst = [[1] * 5, [2] * 3, [3] * 3, [4]]
    new = [5, 6, 7]
    r.mySetSet_updateSortDescendingOrder(lst, new)
    check([len(x) for x in lst] == [5, 3, 3, 3] and lst[1] is new, 'top-n')


def stats():
    st = r.Stats()
    st.overlap_table([[0, 0], [], [0, 0], [0]])
    check('%.10f' % st.avgOverlapSize == '1.2500000000' and
          st.overlapTableStorage == 36, 'overlap stats')
    st.influence([[0] * 5, [0] * 3, [0] * 3])
    check(['%.10f' % v for v in (st.maxInfluenceValue, st.avgInfluenceValue,
                                 st.minInfluenceValue)] ==
          ['5.0000000000', '3.6666666667', '3.0000000000'], 'influence stats')
    check(r.node_size(r.Info(20, 50, 2, 15, 1)) == 232, 'node size')
    check(r.node_size(r.Info(2, 10, 2, 1, 1)) == 72, 'node size 72')


def circles():
    info = r.Info(1, 3, 2, 1, 0)
    sites = [(1, [3.0, 4.0]), (2, [10.0, 0.0])]
    for metric, k, rad in ((2, 1, 5.0), (1, 1, 7.0), (2, 2, 10.0),
                           (1, 2, 10.0)):
        info.metric = metric
        rp = r.build_rtree_points(sites, info)
        c = r.construct_circles(rp, [(0, [0.0, 0.0])], sites, 1, info, k)
        check(c[0].radius == rad, 'circle radius %d %d' % (metric, k))
    c = r.Circle(0.5, 1.5, 2.0)
    info.metric = 2
    rc = r.build_rtree_circles([c], info)
    leaf = rc.child[0]
    check(leaf.low == [1.0, 1.5] and leaf.high == [2.0, 2.5] and leaf.id == 0,
          'bounding square')
    check(r.covers(r.Circle(5.0, 0.0, 0.0), 3.0, 4.0) and
          not r.covers(r.Circle(5.0, 0.0, 0.0), 3.0001, 4.0), 'covers')


def sweeps():
    def sweep(ivs):
        out = []
        v, k, _ = r.endpoint_vectors(ivs)
        return r.top_interval_axis(out, v, k), out
    check(sweep([(1, 3), (2, 5)])[0] == (2, 3, 2), 'sweep 1')
    check(sweep([(1, 2), (2, 3)])[0] == (1, 2, 1), 'sweep 2')
    check(sweep([(0, 1), (1, 2), (2, 3)])[0] == (1, 1, 2), 'sweep 3')
    check(sweep([(0, 4), (1, 2), (3, 5)])[0] == (1, 2, 2), 'sweep 4')
    check(sweep([(0, 0), (1, 2)])[0] == (1, 2, 1), 'sweep 5')
    check(sweep([])[0] == (0.0, 0.0, 0), 'sweep empty')


def tree_invariants(root, info, n_expected):
    ids = []
    depths = set()

    def walk(n, d):
        ents = r.entries(n, info)
        check(n.vacancy == info.M - len(ents), 'vacancy')
        check(all(x is None for x in n.child[len(ents):]), 'packed slots')
        if n.kind != 0:
            check(len(ents) >= 1, 'non-empty inner node')
        if ents:
            kinds = {e.kind for e in ents}
            check(len(kinds) == 1, 'uniform entries')
            lo = list(ents[0].low)
            hi = list(ents[0].high)
            for e in ents:
                check(e.parent is n, 'parent link')
                r.widen(lo, hi, e)
            check(lo == n.low and hi == n.high, 'exact rectangle')
            if ents[0].kind == 1:
                depths.add(d)
                ids.extend(e.id for e in ents)
            else:
                for e in ents:
                    check(e.kind == 2, 'inner kind')
                    walk(e, d + 1)
    walk(root, 0)
    check(len(depths) <= 1, 'leaves at one depth')
    check(sorted(ids) == list(range(n_expected)), 'entries kept')


def trees():
    rng = random.Random(7)
    params = [(1, 2, 1), (1, 2, 2), (1, 3, 1), (2, 3, 3), (2, 4, 1),
              (2, 4, 4), (3, 6, 2), (2, 5, 5), (20, 50, 15), (1, 8, 8)]
    for m, M, p in params:
        for mode in range(3):
            info = r.Info(m, M, 2, p, 0)
            info.metric = 2
            root = r.new_root(info)
            n = 300
            rects = []
            for i in range(n):
                if mode == 0:
                    x, y = r.f32(rng.uniform(0, 100)), r.f32(rng.uniform(0, 100))
                    lo = hi = [x, y]
                elif mode == 1:
                    x, y = float(rng.randint(0, 4)), float(rng.randint(0, 4))
                    lo = hi = [x, y]
                else:
                    x, y = rng.uniform(0, 100), rng.uniform(0, 100)
                    w = rng.uniform(0, 10)
                    lo = [r.f32(x - w), r.f32(y - w)]
                    hi = [r.f32(x + w), r.f32(y + w)]
                rects.append((lo, hi))
                r.insert_node_MBR(root, lo, hi, i, info)
                check(root.kind == 0, 'root kind')
            tree_invariants(root, info, n)
            # Searches against a brute force.
            for metric in (2, 1):
                info.metric = metric
                for _ in range(30):
                    q = [r.f32(rng.uniform(-5, 105)), r.f32(rng.uniform(-5, 105))]
                    k = rng.randint(1, 4)
                    if mode != 2:
                        got = r.k_NN_search(root, q, k, info)
                        if metric == 2:
                            dist = [sum(r.f32(a - b) ** 2 for a, b in
                                        zip(lo, q)) for lo, _ in rects]
                        else:
                            dist = [r.manhattan_f32(lo, q) for lo, _ in rects]
                        check(dist[got] == sorted(dist)[k - 1], 'kNN')
                    rad = rng.choice([0.0, rng.uniform(0, 10)])
                    out = []
                    r.range_search(out, root, q, rad, info)
                    check(len(out) == len(set(out)), 'range unique')
                    want = set()
                    for i, (lo, hi) in enumerate(rects):
                        c = [r.f32(r.f32(a + b) * 0.5) for a, b in zip(lo, hi)]
                        cr = r.f32(hi[0] - lo[0]) * 0.5
                        d = (r.euclid_sqrt_f32(c, q) if metric == 2
                             else r.manhattan_f32(c, q))
                        inside = all(lo[j] <= q[j] + rad and hi[j] >= q[j] - rad
                                     for j in range(2))
                        if d <= cr + rad + 1e-05 and inside:
                            want.add(i)
                    check(set(out) == want, 'range search')


def main():
    sys.setrecursionlimit(100000)
    sorts()
    sets()
    stats()
    circles()
    sweeps()
    trees()
    print('ok')


if __name__ == '__main__':
    main()
