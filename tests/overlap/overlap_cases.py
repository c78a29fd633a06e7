#!/usr/bin/env python3
"""Derives the expected files of the overlap-table cases (method codes 1 and 2).

Usage: overlap_cases.py CASE_FOLDER...   writes stdout.expected and debug.expected

Written from the rules of the run, independently of the program, for inputs
small enough that neither tree ever splits (at most M sites and M objects): each
tree is then its root holding the data nodes in insertion order, so the range
search meets circles in index order and each tree has one record more than it
has entries. Single precision is Python's double rounded through struct 'f';
one float operation is f32(a op b), which is exact for +, -, * and / because a
double holds more than twice the bits of a float.
"""

import ctypes
import math
import os
import struct
import sys

_libc = ctypes.CDLL(None)
_libc.strtof.restype = ctypes.c_float
_libc.strtof.argtypes = [ctypes.c_char_p, ctypes.c_void_p]


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def read_values(path):
    with open(path) as f:
        return f.read().split()


def read_points(path, count):
    values = read_values(path)
    points = []
    for i in range(count):
        x = float(_libc.strtof(values[3 * i + 1].encode(), None))
        y = float(_libc.strtof(values[3 * i + 2].encode(), None))
        points.append((x, y))
    return points


def euclid(a, b):
    return math.sqrt(sum(f32(a[j] - b[j]) ** 2 for j in range(2)))


def kth_site(o, sites, k):
    # The search ranks by squared distance of single-precision differences.
    keyed = sorted((sum(f32(s[j] - o[j]) ** 2 for j in range(2)), i)
                   for i, s in enumerate(sites))
    if k < len(keyed) and keyed[k][0] == keyed[k - 1][0]:
        raise SystemExit('tie at the k-th distance; choose other data')
    return sites[keyed[k - 1][1]]


def square(c):
    r, x, y = c
    return (f32(x - r), f32(y - r)), (f32(x + r), f32(y + r))


def stored_circle(sq):
    low, high = sq
    centre = tuple(f32(f32(low[j] + high[j]) * 0.5) for j in range(2))
    return centre, f32(high[0] - low[0]) * 0.5


def search(squares, q, r):
    found = []
    for i, sq in enumerate(squares):
        low, high = sq
        if any(low[j] > q[j] + r or high[j] < q[j] - r for j in range(2)):
            continue
        centre, radius = stored_circle(sq)
        if euclid(centre, q) <= radius + r + 1e-05:
            found.append(i)
    return found


def partition_i(payload, keys, lo, hi):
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


def quicksort_i(payload, keys, lo, hi):
    if lo < hi:
        p = partition_i(payload, keys, lo, hi)
        quicksort_i(payload, keys, lo, p)
        quicksort_i(payload, keys, p + 1, hi)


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


def iterative_step(method, L, table, order, circles, squares, out):
    n = len(table)
    seeds = list(range(min(L, n))) + [0] * (L - min(L, n))
    result = [[s] if n > 0 else [] for s in seeds]
    bar = len(result[-1])
    processed = pairs = 0
    for j in range(n):
        a = order[j]
        row = table[a]
        if method == 1 and len(row) < bar - 1:
            break
        processed += 1
        if j % 100 == 0:
            out.append('  Processing %d-th element (size %d, I_o %d)\n' % (j, len(row), bar))
        for b in row:
            x1, y1, x2, y2 = crossing(circles[b], circles[a])
            pairs += 1
            for px, py in ((x1, y1), (x2, y2)):
                found = sorted(search(squares, (f32(px), f32(py)), 0.0), reverse=True)
                if len(found) > bar and found not in result:
                    p = next(i for i, s in enumerate(result) if len(s) <= len(found))
                    result = result[:p] + [found] + result[p:-1]
                    bar = len(result[-1])
    return result, processed, pairs


def run(folder):
    conf = read_values(os.path.join(folder, 'conf.txt'))
    n_obj, n_site = int(conf[0]), int(conf[1])
    k, L, method = int(conf[4]), int(conf[5]), int(conf[6])
    M = int(conf[8])
    assert method in (1, 2) and n_obj <= M and n_site <= M, 'outside what this script models'
    objects = read_points(os.path.join(folder, conf[2]), n_obj)
    sites = read_points(os.path.join(folder, conf[3]), n_site)
    circles = [(euclid(o, kth_site(o, sites, k)), o[0], o[1]) for o in objects]
    squares = [square(c) for c in circles]
    table = []
    for i, (r, x, y) in enumerate(circles):
        row = search(squares, (f32(x), f32(y)), f32(r))
        row.remove(i)
        table.append(row)
    order = list(range(n_obj))
    quicksort_i(order, [len(row) for row in table], 0, n_obj - 1)
    out = ['Step 1: R_P Construction...\n', 'Step 2: Circle Construction...\n',
           'Step 3: R_C Construction...\n', 'Step 4: Overlapping Table Construction...\n',
           'Step 5: Initialization...\n', 'Step 6: Entry Sorting...\n',
           'Step 7: Iterative Step...\n']
    result, processed, pairs = iterative_step(method, L, table, order, circles, squares, out)
    out.append('The Result set is:\n')
    for i, s in enumerate(result):
        out.append('  Rank %d (value %d): \n' % (i + 1, len(s)))
    node = 4 * M + 8 * 2 + 16
    entries = sum(len(row) for row in table)
    avg = entries / n_obj if n_obj else 0.0
    table_storage = (n_obj + entries) * 4
    sizes = [float(len(s)) for s in result]
    debug = ['// overlapTable', '%.10f' % avg, '%d' % table_storage, '// pruning',
             '%d' % processed, '%d' % pairs, '// Rtree', '%d' % (n_site + 1),
             '%d' % ((n_site + 1) * node), '%d' % (n_obj + 1), '%d' % ((n_obj + 1) * node),
             '// totalStorage', '%d' % (table_storage + (n_site + 1 + n_obj + 1) * node),
             '// influence value', '%.10f' % max(sizes), '%.10f' % (sum(sizes) / len(sizes)),
             '%.10f' % min(sizes), '// apriori', '0', '0', '0']
    with open(os.path.join(folder, 'stdout.expected'), 'w') as f:
        f.write(''.join(out))
    with open(os.path.join(folder, 'debug.expected'), 'w') as f:
        f.write('\n'.join(debug) + '\n')
    return table, order, result


if __name__ == '__main__':
    for case in sys.argv[1:]:
        table, order, result = run(case)
        print(case, 'rows', table if len(table) <= 12 else '...', 'order',
              order if len(order) <= 12 else '...', 'result', result)
