#!/usr/bin/env python3
"""Differential test: the maxrnn program against the plain reference.

Generates random small cases from a seed, runs the program (--bin or env
MAXRNN_BIN) and maxrnn_ref.py in separate scratch folders, and compares the
standard output and "debug.txt" byte for byte. For every failing case it
prints the first differing line and keeps the case folder. Exit status 1 on
any difference.

  difftest.py --bin build/src/maxrnn --cases 200 --seed 1 --methods 1,2,5
"""

import argparse
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REF = os.path.join(HERE, 'maxrnn_ref.py')


def fmt_coord(rng, v, style):
    if style == 'int':
        return '%d' % v
    if style == 'long':
        return '%.9f' % v
    if style == 'short':
        return '%.2f' % v
    return repr(v)


def gen_points(rng, n, dist, anchors=None):
    """n points as (x, y) text pairs under one of several distributions."""
    pts = []
    for _ in range(n):
        if dist == 'uniform':
            x = rng.uniform(0, 100)
            y = rng.uniform(0, 100)
            pts.append((fmt_coord(rng, x, 'long'), fmt_coord(rng, y, 'long')))
        elif dist == 'grid':
            g = rng.choice([3, 5, 8])
            pts.append(('%d' % rng.randint(0, g), '%d' % rng.randint(0, g)))
        elif dist == 'cluster':
            cx, cy = rng.choice([(10, 10), (12, 11), (50, 50), (30, 70)])
            pts.append(('%.4f' % rng.gauss(cx, 2), '%.4f' % rng.gauss(cy, 2)))
        elif dist == 'wide':
            x = rng.uniform(-1e4, 1e4) * rng.choice([1e-3, 1, 10])
            y = rng.uniform(-1e4, 1e4) * rng.choice([1e-3, 1, 10])
            pts.append((repr(x), repr(y)))
        elif dist == 'line':
            # Points on one horizontal or vertical line: equal keys on an axis.
            v = '%d' % rng.randint(0, 10)
            w = '%.3f' % rng.uniform(0, 20)
            pts.append((w, v) if rng.random() < 0.5 else (v, w))
        elif dist == 'halves':
            pts.append(('%.1f' % (rng.randint(0, 16) / 2.0),
                        '%.1f' % (rng.randint(0, 16) / 2.0)))
        elif dist == 'tiny':
            # Circles a few millionths wide, where the overlap tolerance
            # and the directory test of the range search disagree.
            pts.append(('%.9f' % rng.uniform(0, 1e-4),
                        '%.9f' % rng.uniform(0, 1e-4)))
        elif dist == 'offset':
            # Far from the origin single precision is coarse: many equal
            # rounded differences and coordinates.
            pts.append(('%.5f' % (1e6 + rng.uniform(0, 20)),
                        '%.5f' % (-3e5 + rng.uniform(0, 20))))
        else:
            raise ValueError(dist)
    if anchors:
        # Coincident points: some of these points copy the anchors exactly.
        for i in range(len(pts)):
            if rng.random() < 0.3:
                pts[i] = rng.choice(anchors)
    return pts


# Decimal texts just above the midpoint between two floats: read through a
# double they round to the midpoint and then to even, read straight into a
# float they round up.
TRAPS = ['1.0000000596046447753906250000000001',
         '3.000000119209289550781250000001',
         '0.50000002980232238769531250000001',
         '-1.0000000596046447753906250000000001',
         '1.000000059604644775390625']


def respell(rng, text):
    """The same number in another decimal form the C library reads."""
    v = float(text)
    form = rng.randint(0, 6)
    if form == 0 and not text.startswith('-'):
        return '+' + text
    if form == 1:
        return '%.8e' % v
    if form == 2 and 0 < abs(v) < 1:
        return text.replace('0.', '.', 1)
    if form == 3 and v == int(v) and 'e' not in text:
        return '%d.' % int(v)
    if form == 4:
        return '%.25f' % v
    if form == 5:
        return '%.3E' % v
    return text


def write_points(path, pts, rng, style):
    with open(path, 'w') as f:
        for i, (x, y) in enumerate(pts):
            if style == 'respell':
                x, y = respell(rng, x), respell(rng, y)
            elif style == 'traps' and rng.random() < 0.3:
                x = rng.choice(TRAPS)
            label = rng.randint(-99999, 99999)
            if style == 'oneline':
                f.write('%d %s %s ' % (label, x, y))
            else:
                f.write('%d\n%s %s\n' % (label, x, y))
        if style == 'oneline':
            # Points beyond the announced count are not read.
            f.write('7 1.5 2.5\n8 3 4\n')


def gen_case(rng, folder, method):
    n_obj = rng.randint(1, 60)
    n_site = rng.randint(1, 15)
    roll = rng.random()
    if roll < 0.02:
        n_obj = 0  # an empty object set is valid
    elif roll < 0.06 and method != 3:
        # Enough objects for the progress lines at positions 100 and 200.
        n_obj = rng.randint(100, 160)
        n_site = rng.randint(10, 40)
    if method == 3:
        # The apriori levels grow exponentially with deep common regions.
        # Keep most cases small; larger ones get more sites, so smaller circles.
        if n_obj == 0:
            pass
        elif rng.random() < 0.6:
            n_obj = rng.randint(1, 12)
        else:
            n_obj = rng.randint(13, 30)
            n_site = rng.randint(n_obj // 2, 15)
    dists = ['uniform', 'grid', 'cluster', 'wide', 'line', 'halves', 'tiny',
             'offset']
    dist = rng.choice(dists)
    sites = gen_points(rng, n_site, dist)
    coincide = rng.random() < 0.4
    objs = gen_points(rng, n_obj, dist if rng.random() < 0.8 else
                      rng.choice(dists), sites if coincide else None)
    k = rng.randint(1, min(3, n_site))
    L = rng.randint(1, 5)
    M = rng.choice([2, 3, 3, 4, 4, 5, 5, 6, 8, 10, 50])
    m = rng.randint(1, (M + 1) // 2)
    if method != 3 and rng.random() < 0.03:
        # Deep trees: every split of many coincident squares cuts after one
        # entry, so the height grows with the number of objects.
        n_obj = rng.randint(150, 300)
        M, m = 2, 1
        objs = [rng.choice([('1', '1'), ('2', '1'), ('1.5', '3')])
                for _ in range(n_obj)]
        sites = gen_points(rng, n_site, 'halves')
        dist = 'deep'
    rp = rng.randint(1, M)
    style = rng.choice(['plain'] * 6 + ['respell', 'traps', 'oneline'])
    write_points(os.path.join(folder, 'objects.txt'), objs, rng, style)
    write_points(os.path.join(folder, 'sites.txt'), sites, rng, style)
    values = ('%d\n%d\nobjects.txt\nsites.txt\n%d\n%d\n%d\n\n'
              '%d\n%d\n2\n%d\n1\ndata.txt\nquery.txt\n'
              % (n_obj, n_site, k, L, method, m, M, rp))
    if style == 'oneline':
        values = ' '.join(values.split()) + ' anything after is ignored\n'
    with open(os.path.join(folder, 'conf.txt'), 'w') as f:
        f.write(values)
    return dict(n_obj=n_obj, n_site=n_site, k=k, L=L, M=M, m=m, p=rp,
                dist=dist, coincide=coincide, style=style)


def run_prog(cmd, folder, timeout):
    try:
        p = subprocess.run(cmd, cwd=folder, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    dbg = None
    dpath = os.path.join(folder, 'debug.txt')
    if os.path.exists(dpath):
        with open(dpath, 'rb') as f:
            dbg = f.read()
    return p.returncode, p.stdout, dbg, p.stderr


def first_diff(a, b):
    la = (a or b'').split(b'\n')
    lb = (b or b'').split(b'\n')
    for i in range(max(len(la), len(lb))):
        x = la[i] if i < len(la) else b'<missing>'
        y = lb[i] if i < len(lb) else b'<missing>'
        if x != y:
            return i + 1, x, y
    return None


def run_case(args, binary, keep, case, method):
    rng = random.Random('%d-%d' % (args.seed, case))
    work = tempfile.mkdtemp(prefix='case-')
    try:
        base = os.path.join(work, 'in')
        os.makedirs(base)
        meta = gen_case(rng, base, method)
        dirs = {}
        for side in ('prog', 'ref'):
            d = os.path.join(work, side)
            shutil.copytree(base, d)
            dirs[side] = d
        got = run_prog([binary], dirs['prog'], args.timeout)
        want = run_prog([sys.executable, REF], dirs['ref'], args.timeout)
        if got is None or want is None:
            who = [name for name, res in (('program', got), ('reference', want))
                   if res is None]
            return 'skip', ('case %d (method %d): timeout in %s, skipped'
                            % (case, method, ' and '.join(who)))
        problems = []
        if got[0] != 0:
            problems.append('program exit status %d: %s'
                            % (got[0], got[3].decode(errors='replace')[:300]))
        if want[0] != 0:
            problems.append('reference exit status %d: %s'
                            % (want[0], want[3].decode(errors='replace')[-600:]))
        for name, x, y in (('stdout', got[1], want[1]),
                           ('debug.txt', got[2], want[2])):
            d = first_diff(x, y)
            if d:
                problems.append('%s line %d:\n    program:   %r\n'
                                '    reference: %r' % (name, d[0], d[1], d[2]))
        if not problems:
            return 'pass', None
        dest = os.path.join(keep, 'seed%d-case%d-m%d' % (args.seed, case, method))
        shutil.rmtree(dest, ignore_errors=True)
        shutil.copytree(base, dest)
        return 'fail', '\n  '.join(
            ['FAIL case %d (method %d, %s) kept in %s'
             % (case, method, meta, dest)] + problems)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--bin', default=os.environ.get('MAXRNN_BIN'))
    ap.add_argument('--cases', type=int, default=100)
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--methods', default='1,2,3,4,5')
    ap.add_argument('--timeout', type=float, default=30.0)
    ap.add_argument('--jobs', type=int, default=4)
    ap.add_argument('--keep', default=None,
                    help='folder for failing cases (default: a temp folder)')
    args = ap.parse_args()
    if not args.bin:
        sys.exit('give the program with --bin or MAXRNN_BIN')
    binary = os.path.abspath(args.bin)
    methods = [int(x) for x in args.methods.split(',')]
    keep = args.keep or tempfile.mkdtemp(prefix='maxrnn-diff-')
    os.makedirs(keep, exist_ok=True)
    failures = skipped = 0
    jobs = [(case, methods[case % len(methods)]) for case in range(args.cases)]
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        reports = pool.map(lambda j: run_case(args, binary, keep, *j), jobs)
        for status, text in reports:
            if text:
                print(text, flush=True)
            failures += status == 'fail'
            skipped += status == 'skip'
    print('%d cases, %d failing, %d skipped' % (args.cases, failures, skipped))
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
