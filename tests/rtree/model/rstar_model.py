#!/usr/bin/env python3
"""A plain, pointer-based model of the tree's insertion rules, written independently
of the C++ code, used to derive and cross-check expected slot-by-slot layouts.

Coordinates are single-precision: f32() rounds a Python float to the nearest float.
Differences of two coordinates are rounded to single precision and then used as
doubles; sums and products are doubles, as in the C++ code.

Usage: rstar_model.py M m p < points   (one "x y" or "x0 y0 x1 y1" per line)
prints the tree depth first, one node per line, and the events of each insertion.
"""
import struct
import sys


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def fsub(a, b):
    return f32(a - b)


class Node:
    def __init__(self, M, kind, ident, low, high):
        self.low = list(low)
        self.high = list(high)
        self.id = ident
        self.kind = kind  # 0 root, 1 data, 2 inner
        self.vacancy = M
        self.parent = None
        self.child = [None] * M


class Tree:
    def __init__(self, M, m, p, dim=2):
        self.M, self.m, self.p, self.dim = M, m, p, dim
        self.root = Node(M, 0, -3, [2147483648.0] * dim, [-2147483648.0] * dim)
        self.root_splits = 0
        self.events = []

    # --- sort of non-increasing order, Hoare partition, first entry pivot ---
    def quicksort(self, payload, keys, lo, hi):
        if lo >= hi:
            return
        p = self.partition(payload, keys, lo, hi)
        self.quicksort(payload, keys, lo, p)
        self.quicksort(payload, keys, p + 1, hi)

    @staticmethod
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

    # --- geometry ---
    def entries(self, n):
        return n.child[:self.M - n.vacancy]

    def mbr(self, a, b):
        low = [a.low[j] if a.low[j] < b.low[j] else b.low[j] for j in range(self.dim)]
        high = [a.high[j] if a.high[j] > b.high[j] else b.high[j] for j in range(self.dim)]
        return low, high

    def vol(self, low, high):
        v = 1.0
        for j in range(self.dim):
            v *= fsub(high[j], low[j])
        return v

    def overlap(self, a, b):
        v = 1.0
        for j in range(self.dim):
            if b.low[j] > a.high[j] or a.low[j] > b.high[j]:
                return 0.0
            v *= fsub(min(a.high[j], b.high[j]), max(a.low[j], b.low[j]))
        return v

    def overlap_sum(self, x, k, p):
        s = 0.0
        for i, c in enumerate(self.entries(p)):
            if i != k:
                s += self.overlap(c, x)
        return s

    def adjust_mbr(self, q):
        while q.parent is not None:
            par = q.parent
            changed = False
            for j in range(self.dim):
                if q.low[j] < par.low[j]:
                    par.low[j] = q.low[j]
                    changed = True
                if q.high[j] > par.high[j]:
                    par.high[j] = q.high[j]
                    changed = True
            if not changed:
                return
            q = par

    def adjust_mbr_delete(self, q):
        while q.parent is not None:
            par = q.parent
            es = self.entries(par)
            par.low, par.high = list(es[0].low), list(es[0].high)
            for e in es[1:]:
                par.low, par.high = self.mbr(par, e)
            q = par

    # --- choice of subtree ---
    def least_area(self, n, probe):
        best = None
        for s, c in enumerate(self.entries(n)):
            area = self.vol(c.low, c.high)
            lo, hi = self.mbr(c, probe)
            enl = self.vol(lo, hi)
            g = enl - area
            if best is None or g < best[1] or (g == best[1] and enl < best[2]):
                best = (s, g, enl)
        return best[0]

    def least_overlap(self, n, probe):
        best = None
        es = self.entries(n)
        for s, c in enumerate(es):
            before = self.overlap_sum(c, s, n)
            lo, hi = self.mbr(c, probe)
            tmp = Node(self.M, 2, -1, lo, hi)
            after = self.overlap_sum(tmp, s, n)
            g = after - before
            if best is None or g < best[1]:
                best = [s, g]
            elif g == best[1]:
                cur = es[best[0]]
                if self.vol(lo, hi) < self.vol(cur.low, cur.high):
                    best[0] = s
        return best[0]

    def choose_leaf(self, probe):
        n, d = self.root, 0
        while True:
            es = self.entries(n)
            if not es or es[0].kind == 1:
                return n, d
            if self.entries(es[0])[0].kind == 1:
                s = self.least_overlap(n, probe)
            else:
                s = self.least_area(n, probe)
            n, d = es[s], d + 1

    def choose_leaf_level(self, probe, target):
        n, d = self.root, 0
        while d != target:
            n, d = self.entries(n)[self.least_area(n, probe)], d + 1
        return n

    # --- insertion ---
    def insert(self, low, high, ident):
        self.root_splits = 0
        self.events.append(('insert', ident))
        probe = Node(self.M, 2, -1, low, high)
        leaf, d = self.choose_leaf(probe)
        e = Node(self.M, 1, ident, low, high)
        e.parent = leaf
        if leaf.vacancy > 0:
            self.place(leaf, e)
        else:
            self.overflow(leaf, d, d + 1, e)

    def place(self, holder, e):
        e.parent = holder
        holder.child[self.M - holder.vacancy] = e
        holder.vacancy -= 1
        self.adjust_mbr(e)

    def dist2(self, a, b):
        s = 0.0
        for j in range(self.dim):
            ca = f32((a.low[j] + a.high[j]) / 2)
            cb = f32((b.low[j] + b.high[j]) / 2)
            d = fsub(ca, cb)
            s += d * d
        return s

    def overflow(self, n, level, bound, e):
        if 0 < level < bound:
            self.reinsert(n, level, e)
        else:
            self.events.append(('split', level, 'root' if n is self.root else 'node'))
            A = Node(self.M, 2, -1, [0.0] * self.dim, [0.0] * self.dim)
            B = Node(self.M, 2, -1, [0.0] * self.dim, [0.0] * self.dim)
            self.split(n, e, A, B)
            self.adjust_tree(n, level, bound, A, B)

    def reinsert(self, n, level, e):
        M, p = self.M, self.p
        es = self.entries(n) + [e]
        e.parent = n
        keys = [self.dist2(x, n) for x in es]
        perm = list(range(M + 1))
        self.quicksort(perm, keys, 0, M)
        asc = [es[perm[M - i]] for i in range(M + 1)]
        kept = M + 1 - p
        n.low, n.high = list(asc[0].low), list(asc[0].high)
        for i in range(kept):
            n.child[i] = asc[i]
            if i > 0:
                n.low, n.high = self.mbr(n, asc[i])
        for s in range(kept, M):
            n.child[s] = None
        n.vacancy = p - 1
        self.adjust_mbr_delete(n)
        self.events.append(('reinsert', level, [x.id if x.kind == 1 else 'inner' for x in asc[kept:]],
                            self.root_splits))
        for x in asc[kept:]:
            self.reinsert_level(x, level)

    def reinsert_level(self, e, level):
        if e.kind == 1:
            found, _ = self.choose_leaf(e)
        else:
            self.events.append(('inner-reinsert', level, self.root_splits))
            found = self.choose_leaf_level(e, level + self.root_splits)
        if found.vacancy > 0:
            self.place(found, e)
        else:
            self.overflow(found, level, level, e)

    def sort_entries(self, es, axis):
        M = self.M
        perm = list(range(M + 1))
        keys = [es[i].low[axis] for i in range(M + 1)]
        self.quicksort(perm, keys, 0, M)
        order = [perm[M - i] for i in range(M + 1)]
        keys = [es[i].low[axis] for i in order]
        s = 0
        while s <= M:
            t = s
            while t < M and keys[t + 1] == keys[s]:
                t += 1
            if t > s:
                run = order[s:t + 1]
                hk = [es[i].high[axis] for i in run]
                self.quicksort(run, hk, 0, len(run) - 1)
                order[s:t + 1] = run[::-1]
            s = t + 1
        return order

    def group(self, es):
        low, high = list(es[0].low), list(es[0].high)
        for x in es[1:]:
            tmp = Node(self.M, 2, -1, low, high)
            low, high = self.mbr(tmp, x)
        return Node(self.M, 2, -1, low, high)

    def split(self, n, e, A, B):
        M, m = self.M, self.m
        es = self.entries(n) + [e]
        best_axis, best_s = 0, None
        for a in range(self.dim):
            order = self.sort_entries(es, a)
            S = 0.0
            for k in range(m, M + 2 - m):
                for g in (self.group([es[i] for i in order[:k]]), self.group([es[i] for i in order[k:]])):
                    for j in range(self.dim):
                        S += fsub(g.high[j], g.low[j])
            if best_s is None or S < best_s:
                best_axis, best_s = a, S
        order = self.sort_entries(es, best_axis)
        best = None
        for k in range(m, M + 2 - m):
            g1 = self.group([es[i] for i in order[:k]])
            g2 = self.group([es[i] for i in order[k:]])
            ov = self.overlap(g1, g2)
            ar = self.vol(g1.low, g1.high) + self.vol(g2.low, g2.high)
            if best is None or ov < best[1] or (ov == best[1] and ar < best[2]):
                best = (k, ov, ar)
        k = best[0]
        srt = [es[i] for i in order]
        A.low, A.high = list(srt[0].low), list(srt[0].high)
        B.low, B.high = list(srt[-1].low), list(srt[-1].high)
        for i, x in enumerate(srt):
            h = A if i < k else B
            h.child[i if i < k else i - k] = x
            x.parent = h
            h.low, h.high = self.mbr(h, x)
        A.vacancy, B.vacancy = M - k, k - 1
        for h in (A, B):
            h.kind, h.id, h.parent = 2, -1, n.parent
        self.events.append(('split-axis', best_axis, 'k', k))

    def adjust_tree(self, n, level, bound, A, B):
        M = self.M
        if n is self.root:
            n.child = [A, B] + [None] * (M - 2)
            A.parent = B.parent = n
            n.vacancy = M - 2
            n.low, n.high = self.mbr(A, B)
            self.root_splits += 1
            return
        P = n.parent
        P.child[P.child.index(n)] = A
        A.parent = P
        self.adjust_mbr_delete(A)
        if P.vacancy > 0:
            P.child[M - P.vacancy] = B
            B.parent = P
            P.vacancy -= 1
            P.low, P.high = self.mbr(P, B)
            self.adjust_mbr(P)
        else:
            self.overflow(P, level - 1, bound, B)

    def dump(self):
        out = []

        def walk(n, depth):
            es = self.entries(n)
            if n.kind == 1:
                out.append('%s%d' % ('  ' * depth, n.id))
                return
            out.append('%s[%g %g %g %g]' % ('  ' * depth, n.low[0], n.low[1], n.high[0], n.high[1]))
            for c in es:
                walk(c, depth + 1)
        walk(self.root, 0)
        return out


def main():
    M, m, p = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    t = Tree(M, m, p)
    for ident, line in enumerate(sys.stdin):
        v = [f32(float(x)) for x in line.split()]
        if not v:
            continue
        low, high = (v[:2], v[2:4]) if len(v) == 4 else (v[:2], v[:2])
        t.events = []
        t.insert(low, high, ident)
        print('#', t.events)
    print('\n'.join(t.dump()))


if __name__ == '__main__':
    main()
