#!/usr/bin/env python3
"""Encodes a run folder (conf.txt and its two data files) as a seed of the
whole-run fuzz target, in the byte layout that fuzz/run_entry.cpp decodes:

  byte 0  objects    (0 to 30)        byte 4  M - 2        (0 to 10)
  byte 1  sites - 1  (0 to 9)         byte 5  m - 1        (m <= (M + 1) / 2)
  byte 2  k - 1      (k <= sites)     byte 6  reinsert_p - 1 (reinsert_p <= M)
  byte 3  L - 1      (0 to 11)        byte 7  coordinate mode; 2 = raw floats
  then x, y of every object and then of every site, 4 bytes each, little end first.

Values beyond the target's limits are cut to them (the first 30 objects and 10
sites; k, L, m, M and reinsert_p clamped), so any e2e case or example gives a
seed. Coordinates pass through Python's float, a double: a seed need not be
exact, only close to the case it comes from.

usage: make_run_seed.py CASE_FOLDER OUTPUT_FILE
"""
import os
import struct
import sys


def read_points(path, count, dim):
    values = open(path, "rb").read().split()
    points = []
    for i in range(count):
        base = i * (1 + dim)
        if base + dim >= len(values):
            break
        points.append((float(values[base + 1]), float(values[base + 2]) if dim > 1 else 0.0))
    return points


def main():
    folder, output = sys.argv[1], sys.argv[2]
    conf = open(os.path.join(folder, "conf.txt"), "rb").read().split()
    n, p = int(conf[0]), int(conf[1])
    k, L, m, M, dim, reinsert_p = (int(conf[i]) for i in (4, 5, 7, 8, 9, 10))
    objects = read_points(os.path.join(folder, conf[2].decode()), n, dim)[:30]
    sites = read_points(os.path.join(folder, conf[3].decode()), p, dim)[:10] or [(0.0, 0.0)]
    M = min(max(M, 2), 12)
    m = min(max(m, 1), (M + 1) // 2)
    k = min(max(k, 1), len(sites))
    header = [len(objects), len(sites) - 1, k - 1, min(max(L, 1), 12) - 1, M - 2, m - 1,
              min(max(reinsert_p, 1), M) - 1, 2]
    body = b"".join(struct.pack("<ff", x, y) for x, y in objects + sites)
    open(output, "wb").write(bytes(header) + body)


if __name__ == "__main__":
    main()
