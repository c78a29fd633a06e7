#!/usr/bin/env python3
"""Plain second implementation of the maxrnn program, for differential testing.

Usage: maxrnn_ref.py [folder]

Reads "conf.txt" in the folder (default: the working directory), runs the
configured method and writes the standard output, "debug.txt" and "time.txt"
(with zero times) exactly as the program does. Standard library only; every
single-precision value is held as a Python float that has been rounded to
float32 by f32(), and every float32 operation is f32(a op b) on such values.
Only valid inputs are handled.
"""

import ctypes
import math
import os
import struct
import sys
import threading

# ---------------------------------------------------------------------------
# Numbers

_F32 = struct.Struct('f')


def f32(x):
    """Round a double to the nearest float32 (overflow gives an infinity)."""
    try:
        return _F32.unpack(_F32.pack(x))[0]
    except OverflowError:
        return math.inf if x > 0 else -math.inf


_libc = ctypes.CDLL(None)
_libc.strtof.restype = ctypes.c_float
_libc.strtof.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
_libc.rand.restype = ctypes.c_int
_libc.rand.argtypes = []


def parse_f32(token):
    """Decimal text straight to float32, rounded once, as strtof does."""
    return float(_libc.strtof(token.encode(), None))


def c_rand():
    return _libc.rand()


def cdiv(a, b):
    """IEEE double division, including division by zero."""
    if b != 0.0:
        return a / b
    if a != a or a == 0.0:
        # 0/0 on x86 yields the default NaN, whose sign bit is set.
        return -math.nan
    neg = (math.copysign(1.0, a) < 0) != (math.copysign(1.0, b) < 0)
    return -math.inf if neg else math.inf


def cfmt(fmt, x):
    """printf of one double with a %.Nf format, spelling inf and nan as glibc."""
    if x != x:
        return '-nan' if math.copysign(1.0, x) < 0 else 'nan'
    if math.isinf(x):
        return '-inf' if x < 0 else 'inf'
    return fmt % x


# ---------------------------------------------------------------------------
# The two sorts: non-increasing keys, Hoare partition on the first entry.

def partition(payload, keys, lo, hi):
    pivot = keys[lo]
    i = lo - 1
    j = hi + 1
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
    # Both halves are sorted independently, so recursing on the shorter one
    # and looping on the longer one gives the same order.
    while lo < hi:
        p = partition(payload, keys, lo, hi)
        if p - lo < hi - p:
            quicksort(payload, keys, lo, p)
            lo = p + 1
        else:
            quicksort(payload, keys, p + 1, hi)
            hi = p


quicksort_i = quicksort


def ascending_order(keys):
    """Permutation of ascending keys: the sort's result read from the back."""
    n = len(keys)
    payload = list(range(n))
    k = list(keys)
    quicksort(payload, k, 0, n - 1)
    payload.reverse()
    return payload


# ---------------------------------------------------------------------------
# Sets and set lists

def mySet_insert_sorted(s, v):
    p = 0
    while p < len(s) and s[p] <= v:
        p += 1
    s.insert(p, v)


def mySet_sort(s):
    if not s:
        return
    payload = list(range(len(s)))
    quicksort_i(payload, s, 0, len(s) - 1)


def mySetSet_isExist(lst, s):
    for t in lst:
        if t == s:
            return True
    return False


def mySetSet_updateSortDescendingOrder(lst, s):
    if mySetSet_isExist(lst, s):
        return
    n = len(lst)
    p = 0
    while len(lst[p]) > len(s):
        p += 1
    for q in range(n - 1, p, -1):
        lst[q] = lst[q - 1]
    lst[p] = s


# ---------------------------------------------------------------------------
# R*-tree

class Node:
    __slots__ = ('low', 'high', 'id', 'kind', 'vacancy', 'parent', 'child')


class Info:
    def __init__(self, m, M, dim, reinsert_p, no_histogram):
        self.m = m
        self.M = M
        self.dim = dim
        self.reinsert_p = reinsert_p
        self.no_histogram = no_histogram
        self.root_splits = 0
        self.metric = 0


def new_root(info):
    r = Node()
    r.low = [2147483648.0] * info.dim
    r.high = [-2147483648.0] * info.dim
    r.id = -3
    r.kind = 0
    r.vacancy = info.M
    r.parent = None
    r.child = [None] * info.M
    return r


def alloc_node(info):
    n = Node()
    n.low = [0.0] * info.dim
    n.high = [0.0] * info.dim
    n.id = -1
    n.kind = 2
    n.vacancy = info.M
    n.parent = None
    n.child = [None] * info.M
    return n


def entries(n, info):
    return n.child[:info.M - n.vacancy]


def mbr_of(a_low, a_high, b_low, b_high):
    low = [a if a < b else b for a, b in zip(a_low, b_low)]
    high = [a if a > b else b for a, b in zip(a_high, b_high)]
    return low, high


def widen(low, high, n):
    for i in range(len(low)):
        if n.low[i] < low[i]:
            low[i] = n.low[i]
        if n.high[i] > high[i]:
            high[i] = n.high[i]


def cal_vol(low, high):
    v = 1.0
    for lo, hi in zip(low, high):
        v *= f32(hi - lo)
    return v


def cal_overlap_rect(alo, ahi, blo, bhi):
    v = 1.0
    for i in range(len(alo)):
        if blo[i] > ahi[i] or alo[i] > bhi[i]:
            return 0.0
        h = ahi[i] if ahi[i] < bhi[i] else bhi[i]
        lo = alo[i] if alo[i] > blo[i] else blo[i]
        v *= f32(h - lo)
    return v


def cal_overlap_sum(xlo, xhi, k, ents):
    s = 0.0
    for j, e in enumerate(ents):
        if j != k:
            s += cal_overlap_rect(e.low, e.high, xlo, xhi)
    return s


def adjust_MBR(q):
    while q.kind != 0:
        p = q.parent
        changed = False
        for i in range(len(q.low)):
            if q.low[i] < p.low[i]:
                p.low[i] = q.low[i]
                changed = True
            if q.high[i] > p.high[i]:
                p.high[i] = q.high[i]
                changed = True
        if not changed:
            return
        q = p


def adjust_MBR_delete(q, info):
    while q.kind != 0:
        p = q.parent
        ents = entries(p, info)
        p.low = list(ents[0].low)
        p.high = list(ents[0].high)
        for e in ents[1:]:
            widen(p.low, p.high, e)
        q = p


def least_area_enlarge(n, plo, phi, info):
    best = 0
    bg = be = None
    for i, c in enumerate(entries(n, info)):
        area = cal_vol(c.low, c.high)
        el, eh = mbr_of(c.low, c.high, plo, phi)
        enlarged = cal_vol(el, eh)
        growth = enlarged - area
        if i == 0:
            bg, be = growth, enlarged
        elif growth < bg or (growth == bg and enlarged < be):
            best, bg, be = i, growth, enlarged
    return best


def least_overlap_enlarge(n, plo, phi, info):
    ents = entries(n, info)
    best = 0
    bg = None
    for i, c in enumerate(ents):
        before = cal_overlap_sum(c.low, c.high, i, ents)
        el, eh = mbr_of(c.low, c.high, plo, phi)
        after = cal_overlap_sum(el, eh, i, ents)
        growth = after - before
        if i == 0:
            bg = growth
        elif growth < bg:
            best, bg = i, growth
        elif growth == bg and cal_vol(el, eh) < cal_vol(ents[best].low,
                                                        ents[best].high):
            best = i
    return best


def choose_leaf(n, d, plo, phi, info):
    while True:
        if (n.kind == 0 and n.vacancy == info.M) or n.child[0].kind == 1:
            return n, d
        if n.child[0].child[0].kind == 1:
            s = least_overlap_enlarge(n, plo, phi, info)
        else:
            s = least_area_enlarge(n, plo, phi, info)
        n = n.child[s]
        d += 1


def choose_leaf_level(n, d, plo, phi, t, info):
    while d != t:
        n = n.child[least_area_enlarge(n, plo, phi, info)]
        d += 1
    return n


def insert_node_MBR(root, low, high, ident, info):
    info.root_splits = 0
    plo = list(low)
    phi = list(high)
    leaf, d = choose_leaf(root, 0, plo, phi, info)
    dn = Node()
    dn.low = list(low)
    dn.high = list(high)
    dn.id = ident
    dn.kind = 1
    dn.vacancy = info.M
    dn.parent = leaf
    dn.child = None
    if leaf.vacancy > 0:
        leaf.child[info.M - leaf.vacancy] = dn
        leaf.vacancy -= 1
        adjust_MBR(dn)
    else:
        overflow(leaf, d, d + 1, dn, root, info)


def overflow(n, level, bound, e, root, info):
    if 0 < level < bound:
        reinsert(n, level, e, root, info)
    else:
        a = alloc_node(info)
        b = alloc_node(info)
        split(n, e, a, b, info)
        adjust_tree(n, level, bound, a, b, root, info)


def centre(n, i):
    return f32(f32(n.low[i] + n.high[i]) / 2.0)


def Dist2(a, b):
    s = 0.0
    for i in range(len(a.low)):
        d = f32(centre(a, i) - centre(b, i))
        s += d * d
    return s


def reinsert(n, level, e, root, info):
    M = info.M
    p = info.reinsert_p
    ents = entries(n, info) + [e]
    e.parent = n
    order = ascending_order([Dist2(x, n) for x in ents])
    keep = [ents[i] for i in order[:M + 1 - p]]
    leave = [ents[i] for i in order[M + 1 - p:]]
    n.child = keep + [None] * (p - 1)
    n.low = list(keep[0].low)
    n.high = list(keep[0].high)
    for x in keep[1:]:
        widen(n.low, n.high, x)
    n.vacancy = p - 1
    adjust_MBR_delete(n, info)
    for x in leave:
        reinsert_level(root, x, level, info)


def reinsert_level(root, e, level, info):
    if e.kind == 1:
        n, _ = choose_leaf(root, 0, e.low, e.high, info)
    else:
        n = choose_leaf_level(root, 0, e.low, e.high,
                              level + info.root_splits, info)
    if n.vacancy > 0:
        e.parent = n
        n.child[info.M - n.vacancy] = e
        n.vacancy -= 1
        adjust_MBR(e)
    else:
        overflow(n, level, level, e, root, info)


def sort_entries(ents, axis):
    order = ascending_order([x.low[axis] for x in ents])
    i = 0
    n = len(order)
    while i < n:
        j = i
        while j + 1 < n and ents[order[j + 1]].low[axis] == ents[order[i]].low[axis]:
            j += 1
        if j > i:
            run = order[i:j + 1]
            keys = [ents[r].high[axis] for r in run]
            quicksort(run, keys, 0, len(run) - 1)
            run.reverse()
            order[i:j + 1] = run
        i = j + 1
    return order


def group_rect(ents, idxs):
    low = list(ents[idxs[0]].low)
    high = list(ents[idxs[0]].high)
    for k in idxs[1:]:
        widen(low, high, ents[k])
    return low, high


def ChooseSplitAxis(ents, info):
    m, M = info.m, info.M
    best_axis = 0
    best_s = None
    for axis in range(info.dim):
        order = sort_entries(ents, axis)
        s = 0.0
        for k in range(m, M + 2 - m):
            for lo, hi in (group_rect(ents, order[:k]),
                           group_rect(ents, order[k:])):
                for dd in range(info.dim):
                    s += f32(hi[dd] - lo[dd])
        if axis == 0 or s < best_s:
            best_axis, best_s = axis, s
    return best_axis


def ChooseSplitIndex(ents, axis, a, b, info):
    m, M = info.m, info.M
    order = sort_entries(ents, axis)
    best_k = None
    bo = ba = None
    for k in range(m, M + 2 - m):
        l1, h1 = group_rect(ents, order[:k])
        l2, h2 = group_rect(ents, order[k:])
        ov = cal_overlap_rect(l1, h1, l2, h2)
        area = cal_vol(l1, h1) + cal_vol(l2, h2)
        if best_k is None or ov < bo or (ov == bo and area < ba):
            best_k, bo, ba = k, ov, area
    k = best_k
    first = ents[order[0]]
    last = ents[order[-1]]
    a.low, a.high = list(first.low), list(first.high)
    b.low, b.high = list(last.low), list(last.high)
    for pos, idx in enumerate(order):
        x = ents[idx]
        if pos < k:
            a.child[pos] = x
            x.parent = a
            widen(a.low, a.high, x)
        else:
            b.child[pos - k] = x
            x.parent = b
            widen(b.low, b.high, x)
    a.vacancy = M - k
    b.vacancy = k - 1


def split(n, e, a, b, info):
    ents = entries(n, info) + [e]
    a.child = [None] * info.M
    b.child = [None] * info.M
    axis = ChooseSplitAxis(ents, info)
    ChooseSplitIndex(ents, axis, a, b, info)
    for x in (a, b):
        x.kind = 2
        x.id = -1
        x.parent = n.parent


def adjust_tree(n, level, bound, a, b, root, info):
    M = info.M
    if n.kind == 0:
        n.child = [a, b] + [None] * (M - 2)
        a.parent = n
        b.parent = n
        n.vacancy = M - 2
        n.low, n.high = mbr_of(a.low, a.high, b.low, b.high)
        info.root_splits += 1
        return
    p = n.parent
    slot = p.child.index(n)
    p.child[slot] = a
    a.parent = p
    adjust_MBR_delete(a, info)
    if p.vacancy > 0:
        p.child[M - p.vacancy] = b
        b.parent = p
        p.vacancy -= 1
        widen(p.low, p.high, b)
        adjust_MBR(p)
    else:
        overflow(p, level - 1, bound, b, root, info)


def count_nodes(n, info):
    c = 1
    if n.kind != 1:
        for e in entries(n, info):
            c += count_nodes(e, info)
    return c


def node_size(info):
    return 4 * info.M + 8 * info.dim + 16


# ---------------------------------------------------------------------------
# Searches

def manhattan_f32(a, b):
    s = 0.0
    for x, y in zip(a, b):
        s += f32(x - y) if x > y else f32(y - x)
    return s


def euclid_sqrt_f32(a, b):
    s = 0.0
    for x, y in zip(a, b):
        d = f32(x - y)
        s += d * d
    return math.sqrt(s)


def data_circle(n):
    """The circle of a data node: centre and radius of its square."""
    if n.child is None:
        c = [f32(f32(lo + hi) * 0.5) for lo, hi in zip(n.low, n.high)]
        rad = f32(n.high[0] - n.low[0]) * 0.5
        # A data node has no entries, so its child field holds the circle.
        n.child = (c, rad)
    return n.child


def range_search(out, n, q, r, info):
    euclid = info.metric == 2
    lo_q = [x - r for x in q]
    hi_q = [x + r for x in q]
    dims = range(len(q))
    stack = [n]
    while stack:
        n = stack.pop()
        if n.kind == 1:
            c, rad = data_circle(n)
            if euclid:
                s = 0.0
                for a, b in zip(c, q):
                    d = f32(a - b)
                    s += d * d
                d = math.sqrt(s)
            else:
                d = 0.0
                for a, b in zip(c, q):
                    d += f32(a - b) if a > b else f32(b - a)
            if d <= rad + r + 1e-05:
                out.append(n.id)
            continue
        todo = []
        for e in n.child[:info.M - n.vacancy]:
            el, eh = e.low, e.high
            for j in dims:
                if el[j] > hi_q[j] or eh[j] < lo_q[j]:
                    break
            else:
                todo.append(e)
        todo.reverse()
        stack.extend(todo)


def k_NN_search(root, q, k, info):
    chain = [[1e37, -3] for _ in range(k)]

    def nn_update(x, ident):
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
        a = c - k - 1  # position c - k, counting the head as 1
        if a >= 0 and a + 1 < c and chain[a][0] != chain[a + 1][0]:
            del chain[:a + 1]

    def mindist(low, high):
        s = 0.0
        for qi, lo, hi in zip(q, low, high):
            if qi < lo:
                g = f32(lo - qi)
            elif qi > hi:
                g = f32(qi - hi)
            else:
                g = 0.0
            s += g * g if info.metric == 2 else g
        return s

    def search(n):
        if n.vacancy == info.M:
            return
        ents = entries(n, info)
        if ents[0].kind == 1:
            for e in ents:
                if e.id == -1:
                    continue
                if info.metric == 2:
                    dist = 0.0
                    for lo, qi in zip(e.low, q):
                        d = f32(lo - qi)
                        dist += d * d
                else:
                    dist = manhattan_f32(e.low, q)
                if dist <= chain[0][0]:
                    nn_update(dist, e.id)
        else:
            abl = [mindist(e.low, e.high) for e in ents]
            for e, md in zip(ents, abl):
                if md <= chain[0][0]:
                    search(e)

    search(root)
    return chain[0][1]


# ---------------------------------------------------------------------------
# Circles, trees, overlap table, crossing points

class Circle:
    __slots__ = ('radius', 'x', 'y')

    def __init__(self, radius, x, y):
        self.radius = radius
        self.x = x
        self.y = y


def build_rtree_points(sites, info):
    root = new_root(info)
    for ident, coords in sites:
        insert_node_MBR(root, coords, coords, ident, info)
    return root


def construct_circles(rp, objects, sites, n_obj, info, k):
    circles = []
    for _, coords in objects:
        ident = k_NN_search(rp, coords, k, info)
        site = sites[ident - n_obj][1]
        if info.metric == 2:
            r = euclid_sqrt_f32(coords[:info.dim], site[:info.dim])
        else:
            r = manhattan_f32(coords[:info.dim], site[:info.dim])
        circles.append(Circle(r, coords[0], coords[1]))
    return circles


def build_rtree_circles(circles, info):
    root = new_root(info)
    for i, c in enumerate(circles):
        low = [0.0] * info.dim
        high = [0.0] * info.dim
        low[0] = f32(c.x - c.radius)
        low[1] = f32(c.y - c.radius)
        high[0] = f32(c.x + c.radius)
        high[1] = f32(c.y + c.radius)
        insert_node_MBR(root, low, high, i, info)
    return root


def query_point(x, y, dim):
    q = [0.0] * dim
    q[0] = f32(x)
    q[1] = f32(y)
    return q


def construct_overlap_table(circles, rc, info):
    table = []
    for i, c in enumerate(circles):
        q = query_point(c.x, c.y, info.dim)
        s = []
        range_search(s, rc, q, f32(c.radius), info)
        s.remove(i)
        table.append(s)
    return table


def sort_overlap_table(table):
    order = list(range(len(table)))
    keys = [len(r) for r in table]
    quicksort_i(order, keys, 0, len(table) - 1)
    return order


def intersect(A, B):
    xA, yA, rA = A.x, A.y, A.radius
    xB, yB, rB = B.x, B.y, B.radius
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
    dx = c.x - px
    dy = c.y - py
    return dx * dx + dy * dy <= c.radius * c.radius


# ---------------------------------------------------------------------------
# Statistics

class Stats:
    def __init__(self):
        self.avgOverlapSize = 0.0
        self.overlapTableStorage = 0
        self.noOfProcessedEntry = 0
        self.noOfIntersection = 0
        self.noOfNodeRootP = 0
        self.storageRootP = 0
        self.noOfNodeRootC = 0
        self.storageRootC = 0
        self.totalStorage = 0
        self.maxInfluenceValue = 0.0
        self.avgInfluenceValue = 0.0
        self.minInfluenceValue = 0.0
        self.noOfCandidate = 0
        self.candidateStorage = 0
        self.noOfCandidatePoint = 0

    def overlap_table(self, table):
        n = len(table)
        s = sum(len(r) for r in table)
        self.avgOverlapSize = s / n if n else 0.0
        self.overlapTableStorage = (n + s) * 4

    def influence(self, result):
        if not result:
            self.maxInfluenceValue = self.avgInfluenceValue = \
                self.minInfluenceValue = 0.0
            return
        mx = av = mn = -1.0
        for s in result:
            v = float(len(s))
            if mx == -1.0:
                mx = av = mn = v
            else:
                if v > mx:
                    mx = v
                if v < mn:
                    mn = v
                av += v
        self.maxInfluenceValue = mx
        self.avgInfluenceValue = av / len(result)
        self.minInfluenceValue = mn

    def total(self, method):
        if method in (1, 2):
            self.totalStorage = (self.overlapTableStorage + self.storageRootC
                                 + self.storageRootP)
        elif method == 3:
            self.totalStorage = (self.overlapTableStorage + self.storageRootC
                                 + self.storageRootP + self.candidateStorage)
        elif method == 4:
            self.totalStorage = self.storageRootC + self.storageRootP

    def text(self):
        d = '%.10f\n'
        return ''.join([
            '// overlapTable\n', d % self.avgOverlapSize,
            '%d\n' % self.overlapTableStorage,
            '// pruning\n', '%d\n' % self.noOfProcessedEntry,
            '%d\n' % self.noOfIntersection,
            '// Rtree\n', '%d\n' % self.noOfNodeRootP,
            '%d\n' % self.storageRootP, '%d\n' % self.noOfNodeRootC,
            '%d\n' % self.storageRootC,
            '// totalStorage\n', '%d\n' % self.totalStorage,
            '// influence value\n', d % self.maxInfluenceValue,
            d % self.avgInfluenceValue, d % self.minInfluenceValue,
            '// apriori\n', '%d\n' % self.noOfCandidate,
            '%d\n' % self.candidateStorage,
            '%d\n' % self.noOfCandidatePoint])


# ---------------------------------------------------------------------------
# Iterative step (methods 1, 2 and the filter's exact step)

def probe(run, rc, q):
    # What a radius-0 search finds at a point never changes once R_C is
    # built, so the answers are remembered per point and metric.
    key = (run.info.metric, tuple(q))
    hit = run.probe_cache.get(key)
    if hit is None:
        s = []
        range_search(s, rc, q, 0.0, run.info)
        # The identifiers are distinct, so every sort into non-increasing
        # order gives the order that mySet_sort leaves.
        s.sort(reverse=True)
        hit = run.probe_cache[key] = tuple(s)
    return hit


def iterative_step(run, table, rc, order, circles, mask):
    out, info, L, stat = run.out, run.info, run.L, run.stat
    n = len(table)
    if n == 0:
        result = [[] for _ in range(L)]
    else:
        seeds = [i for i in range(n) if mask[i] == 1][:L]
        seeds += [0] * (L - len(seeds))
        result = [[s] for s in seeds]
    io = len(result[L - 1])
    for j in range(n):
        a = order[j]
        if mask[a] != 1:
            continue
        row = table[a]
        if run.method == 1 and len(row) < io - 1:
            break
        stat.noOfProcessedEntry += 1
        if j % 100 == 0:
            out.append('  Processing %d-th element (size %d, I_o %d)\n'
                       % (j, len(row), io))
        for b in row:
            x1, y1, x2, y2 = intersect(circles[b], circles[a])
            stat.noOfIntersection += 1
            for px, py in ((x1, y1), (x2, y2)):
                found = probe(run, rc, query_point(px, py, info.dim))
                if len(found) > io:
                    mySetSet_updateSortDescendingOrder(result, list(found))
                    io = len(result[L - 1])
    return result


def print_result_set(out, result):
    for i, s in enumerate(result):
        out.append('  Rank %d (value %d): \n' % (i + 1, len(s)))


# ---------------------------------------------------------------------------
# Apriori search

def apriori_step(run, table, circles):
    out, L, stat, dim = run.out, run.L, run.stat, run.info.dim
    levels = {}
    # Level two: pairs from the row of the smaller index.
    cur = []
    cur_pts = []
    for i, row in enumerate(table):
        if i % 100 == 0:
            out.append('  Processing %d out of %d...\n' % (i, len(table)))
        for c in row:
            if c <= i:
                continue
            cur.append([i, c])
            x1, y1, x2, y2 = intersect(circles[i], circles[c])
            cur_pts.append([(f32(x1), f32(y1)), (f32(x2), f32(y2))])
    size = 2
    levels[2] = cur

    def count_level(cands, sz, pts):
        stat.noOfCandidate += len(cands)
        stat.candidateStorage += len(cands) * sz
        stat.noOfCandidatePoint += sum(len(p) for p in pts)

    count_level(cur, size, cur_pts)
    while cur:
        out.append('Processing size %d...\n' % size)
        nxt, nxt_pts = next_level(out, cur, cur_pts, circles, dim)
        size += 1
        levels[size] = nxt
        if len(nxt) > L:
            levels[size - 1] = None  # released; never read again
        cur, cur_pts = nxt, nxt_pts
        count_level(cur, size, cur_pts)
    size -= 1
    result = []
    j = 0
    while len(result) < L and size >= 2:
        lvl = levels[size]
        if j < len(lvl):
            result.append(lvl[j])
            j += 1
        else:
            size -= 1
            j = 0
    return result


# The all-pairs join with a linear duplicate scan, for checking the indexed one.
PLAIN_JOIN = os.environ.get('MAXRNN_REF_PLAIN_JOIN') == '1'


def next_level(out, cur, cur_pts, circles, dim):
    n = len(cur)
    nxt = []
    nxt_pts = []
    seen = set()
    # Two candidates join exactly when they share all but one circle, so the
    # pairs that can join are found through their common subsets; the rest
    # of the pairs would be dropped by the join without any other effect.
    by_subset = {}
    for idx, cand in enumerate(cur):
        for drop in range(len(cand)):
            key = tuple(cand[:drop] + cand[drop + 1:])
            by_subset.setdefault(key, []).append(idx)
    for i in range(n):
        if i % 100 == 0:
            out.append('   Processing %d out of %d...\n' % (i, n))
        A = cur[i]
        pts_a = cur_pts[i]
        if PLAIN_JOIN:
            partners = range(i + 1, n)
        else:
            partners = set()
            for drop in range(len(A)):
                for j in by_subset[tuple(A[:drop] + A[drop + 1:])]:
                    if j > i:
                        partners.add(j)
            partners = sorted(partners)
        for j in partners:
            B = cur[j]
            joined = join(A, B)
            if joined is None:
                continue
            common, only_a, only_b = joined
            mySet_insert_sorted(common, only_a)
            mySet_insert_sorted(common, only_b)
            key = tuple(common)
            if PLAIN_JOIN:
                if mySetSet_isExist(nxt, common):
                    continue
            elif key in seen:
                continue
            pts = real_intersect(A, circles, only_b, pts_a)
            if pts:
                nxt.append(common)
                nxt_pts.append(pts)
                seen.add(key)
    return nxt, nxt_pts


def join(A, B):
    common = []
    missing = 0
    only_a = None
    for v in A:
        if v in B:
            common.append(v)
        else:
            only_a = v
            missing += 1
            if missing > 1:
                return None
    if missing != 1:
        return None
    only_b = None
    for v in B[:len(A)]:
        if v not in A:
            only_b = v
            break
    return common, only_a, only_b


def real_intersect(A, circles, b, pts_a):
    cb = circles[b]
    kept = [p for p in pts_a if covers(cb, p[0], p[1])]
    cut = []
    for a in A:
        x1, y1, x2, y2 = intersect(circles[a], cb)
        for x, y in ((x1, y1), (x2, y2)):
            if all(covers(circles[e], x, y) for e in A):
                cut.append((f32(x), f32(y)))
    return kept + cut


# ---------------------------------------------------------------------------
# Rotated space

SQRT2 = math.sqrt(2.0)


def intervals(circles, scale):
    u = []
    v = []
    for c in circles:
        r = c.radius * scale
        u.append(((c.x + c.y - r) / SQRT2, (c.x + c.y + r) / SQRT2))
        v.append(((-c.x + c.y - r) / SQRT2, (-c.x + c.y + r) / SQRT2))
    return u, v


def endpoint_vectors(ivs):
    values, kinds, owners = [], [], []
    for i, (lo, hi) in enumerate(ivs):
        values += [lo, hi]
        kinds += [0, 1]
        owners += [i, i]
    return values, kinds, owners


def visiting_order(values):
    return ascending_order(values)


def top_interval_axis(out, values, kinds):
    best = 0
    running = 0
    lower = -1e10
    seg = (0.0, 0.0, 0)
    for e in visiting_order(values):
        upper = values[e]
        if running > best:
            best = running
            out.append('   InfluenceValue : %d\n' % best)
            seg = (lower, upper, best)
        running += 1 if kinds[e] == 0 else -1
        lower = values[e]
    return seg


def plane_sweep_region(out, rhombi):
    u, v = intervals(rhombi, 1.0)
    uv, uk, _ = endpoint_vectors(u)
    vv, vk, _ = endpoint_vectors(v)
    su = top_interval_axis(out, uv, uk)
    sv = top_interval_axis(out, vv, vk)
    rot = [(su[0], sv[0]), (su[0], sv[1]), (su[1], sv[0]), (su[1], sv[1])]
    return [((uu - vvv) / SQRT2, (uu + vvv) / SQRT2) for uu, vvv in rot]


def range_random(lo, hi):
    r = float(c_rand())
    return (lo * 1000.0 + cdiv((hi - lo) * 1000.0, r)) / 1000.0


def average_influence(run, corners, rc):
    out, info = run.out, run.info
    xs = [c[0] for c in corners]
    ys = [c[1] for c in corners]
    pts = list(corners)
    pts.append((((xs[0] + xs[1]) + xs[2] + xs[3]) / 4.0,
                ((ys[0] + ys[1]) + ys[2] + ys[3]) / 4.0))
    for _ in range(995):
        x = range_random(xs[0], xs[3])
        y = range_random(ys[0], ys[3])
        pts.append((x, y))
    total = 0.0
    for i, (x, y) in enumerate(pts):
        q = query_point(x, y, info.dim)
        s = []
        range_search(s, rc, q, 0.0, info)
        total += len(s)
        out.append('  Point %d (%s, %s): %d\n'
                   % (i + 1, cfmt('%.2f', q[0]), cfmt('%.2f', q[1]), len(s)))
    return total / 1000.0


# ---------------------------------------------------------------------------
# Filter search

def filter_search(run, rhombi, table, rc, order, circles):
    out = run.out
    u, _ = intervals(rhombi, SQRT2)
    values, kinds, owners = endpoint_vectors(u)
    visit = visiting_order(values)
    # A zero-length interval may be visited upper end first; its two ends
    # are exchanged so that no circle leaves before it has entered.
    pos = {e: k for k, e in enumerate(visit)}
    for i, (lo, hi) in enumerate(u):
        if lo == hi and pos[2 * i + 1] < pos[2 * i]:
            a, b = pos[2 * i], pos[2 * i + 1]
            visit[a], visit[b] = visit[b], visit[a]
            pos[2 * i], pos[2 * i + 1] = b, a
    active = []
    best_val = 0
    best = []
    running = 0
    for e in visit:
        c = owners[e]
        if kinds[e] == 0:
            running += 1
            mySet_insert_sorted(active, c)
        else:
            running -= 1
            active.remove(c)
        if running > best_val:
            run.info.metric = 2
            mask = [0] * len(table)
            for x in active:
                mask[x] = 1
            res = iterative_step(run, table, rc, order, circles, mask)
            s = res[0]
            if len(s) > best_val:
                best_val = len(s)
                out.append('   RealInfluenceValue : %d\n' % best_val)
                best = s
    return best


# ---------------------------------------------------------------------------
# Runs

class Run:
    pass


def read_config(folder):
    with open(os.path.join(folder, 'conf.txt')) as f:
        tok = f.read().split()
    n_obj, n_site = int(tok[0]), int(tok[1])
    run = Run()
    run.k, run.L, run.method = int(tok[4]), int(tok[5]), int(tok[6])
    m, M, dim, rp, nh = (int(t) for t in tok[7:12])
    run.info = Info(m, M, dim, rp, nh)

    def read_points(path, count, first):
        with open(os.path.join(folder, path)) as f:
            t = f.read().split()
        pts = []
        pos = 0
        for i in range(count):
            pos += 1  # label
            coords = [parse_f32(x) for x in t[pos:pos + dim]]
            pos += dim
            pts.append((first + i, coords))
        return pts

    run.objects = read_points(tok[2], n_obj, 0)
    run.sites = read_points(tok[3], n_site, n_obj)
    return run


def common_start(run):
    info = run.info
    info.metric = 2
    run.stat = Stats()
    out = run.out
    out.append('Step 1: R_P Construction...\n')
    rp = build_rtree_points(run.sites, info)
    out.append('Step 2: Circle Construction...\n')
    circles = construct_circles(rp, run.objects, run.sites, len(run.objects),
                                info, run.k)
    run.stat.noOfNodeRootP = count_nodes(rp, info)
    run.stat.storageRootP = run.stat.noOfNodeRootP * node_size(info)
    out.append('Step 3: R_C Construction...\n')
    rc = build_rtree_circles(circles, info)
    return rp, circles, rc


def finish(run, rc):
    run.stat.noOfNodeRootC = count_nodes(rc, run.info)
    run.stat.storageRootC = run.stat.noOfNodeRootC * node_size(run.info)


def maxRNN_main(run):
    rp, circles, rc = common_start(run)
    out, info = run.out, run.info
    out.append('Step 4: Overlapping Table Construction...\n')
    table = construct_overlap_table(circles, rc, info)
    out.append('Step 5: Initialization...\n')
    out.append('Step 6: Entry Sorting...\n')
    order = sort_overlap_table(table)
    out.append('Step 7: Iterative Step...\n')
    result = iterative_step(run, table, rc, order, circles, [1] * len(table))
    out.append('The Result set is:\n')
    print_result_set(out, result)
    run.stat.influence(result)
    finish(run, rc)
    run.stat.overlap_table(table)
    run.stat.total(run.method)


def apriori_main(run):
    rp, circles, rc = common_start(run)
    out, info = run.out, run.info
    out.append('Step 4: Overlapping Table Construction...\n')
    table = construct_overlap_table(circles, rc, info)
    out.append('Step 5: Initialization...\n')
    out.append('Step 6: Entry Sorting...\n')
    out.append('Step 7: Iterative Step...\n')
    result = apriori_step(run, table, circles)
    out.append('The Result set is:\n')
    print_result_set(out, result)
    run.stat.influence(result)
    finish(run, rc)
    run.stat.overlap_table(table)
    run.stat.total(run.method)


def planeSweep_main(run):
    rp, circles, rc = common_start(run)
    out, info = run.out, run.info
    info.metric = 1
    out.append('Step 4: Rhombus Construction...\n')
    rhombi = construct_circles(rp, run.objects, run.sites, len(run.objects),
                               info, run.k)
    corners = plane_sweep_region(out, rhombi)
    avg = average_influence(run, corners, rc)
    out.append('Average influence value = %s\n' % cfmt('%.10f', avg))
    st = run.stat
    st.maxInfluenceValue = st.avgInfluenceValue = st.minInfluenceValue = avg
    finish(run, rc)
    st.total(run.method)


def filter_main(run):
    rp, circles, rc = common_start(run)
    out, info = run.out, run.info
    out.append('Step 4: Overlapping Table Construction...\n')
    table = construct_overlap_table(circles, rc, info)
    out.append('Step 5: Initialization...\n')
    out.append('Step 6: Entry Sorting...\n')
    order = sort_overlap_table(table)
    info.metric = 1
    out.append('Step 4: Rhombus Construction...\n')
    rhombi = construct_circles(rp, run.objects, run.sites, len(run.objects),
                               info, run.k)
    best = filter_search(run, rhombi, table, rc, order, circles)
    out.append('Influence value = %d\n' % len(best))
    st = run.stat
    st.maxInfluenceValue = st.avgInfluenceValue = st.minInfluenceValue = \
        float(len(best))
    finish(run, rc)
    st.total(run.method)


RUNS = {1: maxRNN_main, 2: maxRNN_main, 3: apriori_main, 4: planeSweep_main,
        5: filter_main}


def main_in(folder):
    run = read_config(folder)
    run.out = []
    run.probe_cache = {}
    fn = RUNS.get(run.method)
    if fn is None:
        return 1
    fn(run)
    sys.stdout.write(''.join(run.out))
    sys.stdout.flush()
    with open(os.path.join(folder, 'debug.txt'), 'w') as f:
        f.write(run.stat.text())
    with open(os.path.join(folder, 'time.txt'), 'w') as f:
        line = '%.10f\t%.10f\n' % (0.0, 0.0)
        f.write(line * 7 + '\n' + line)
    return 0


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else '.'
    sys.setrecursionlimit(1000000)
    threading.stack_size(512 * 1024 * 1024)
    status = [1]

    def body():
        status[0] = main_in(folder)

    t = threading.Thread(target=body)
    t.start()
    t.join()
    sys.exit(status[0])


if __name__ == '__main__':
    main()
