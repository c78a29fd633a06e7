"""python3 -m maxrnn.distributed (maxrnn-dask once pip installs the package): the
best places for new sites, on a Dask cluster.

    maxrnn-dask [--scheduler ADDRESS] --clients 'GLOB' --sites FILE
        [-k K] [--weight COLUMN] [--ties] [--max-radius R] [--places N] [--json FILE]
        [--progress | --no-progress]
        [--tls-ca-file FILE --tls-cert FILE --tls-key FILE]

The clients are CSV files with a header naming x and y (and the weight column);
the sites a data file of maxrnn's (per point a label and two coordinates). Without
--scheduler a local cluster with one worker per core runs the plan.
"""

from __future__ import annotations

import argparse
import json
import os
import sys
import tempfile
from typing import List, Optional

from . import best_places, read_sites


def _arguments(argv: Optional[List[str]]) -> argparse.Namespace:
    # The same command as python3 -m maxrnn.distributed and as pip's maxrnn-dask.
    installed = os.path.basename(sys.argv[0] or "") == "maxrnn-dask"
    parser = argparse.ArgumentParser(
        prog="maxrnn-dask" if installed else "python3 -m maxrnn.distributed",
        description="Where new sites win the most clients, on a Dask cluster.")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="the Dask scheduler (default: a local cluster, a worker per core)")
    parser.add_argument("--clients", required=True, metavar="GLOB",
                        help="CSV files of the clients, with columns x and y")
    parser.add_argument("--sites", required=True, metavar="FILE",
                        help="the existing sites: per point a label and two coordinates")
    parser.add_argument("-k", type=int, default=1, help="the rank of the serving site")
    parser.add_argument("--weight", metavar="COLUMN", help="the column of the clients' weights")
    parser.add_argument("--ties", action="store_true", help="a place at the radius wins too")
    parser.add_argument("--max-radius", type=float, metavar="R",
                        help="the farthest a new site serves")
    parser.add_argument("--places", type=int, default=1, metavar="N",
                        help="place N new sites one after another")
    parser.add_argument("--tile-circles", type=int, default=None, metavar="N",
                        help="about how many clients a tile owns")
    parser.add_argument("--json", metavar="FILE", help="write k, ties, the total and the places")
    parser.add_argument("--progress", action=argparse.BooleanOptionalAction, default=None,
                        help="a bar of the tiles planned on standard error (default: where "
                             "it is a terminal; MAXRNN_PROGRESS=1 or 0 decides too)")
    tls = parser.add_argument_group(
        "TLS", "a scheduler at tls://ADDRESS, with the certificates its workers know")
    tls.add_argument("--tls-ca-file", metavar="FILE", help="the authority that signs the cluster's")
    tls.add_argument("--tls-cert", metavar="FILE", help="this client's certificate")
    tls.add_argument("--tls-key", metavar="FILE", help="its private key")
    args = parser.parse_args(argv)
    given = [args.tls_ca_file, args.tls_cert, args.tls_key]
    if any(given) and not all(given):
        parser.error("--tls-ca-file, --tls-cert and --tls-key go together")
    return args


def _json_text(result) -> str:
    head = json.dumps({"k": result.k, "ties": result.ties, "total": result.total},
                      separators=(",", ":"))[:-1]
    rows = [json.dumps({"x": p.x, "y": p.y, "value": p.value, "margin": p.margin,
                        "objects": p.objects.tolist()}, separators=(",", ":"))
            for p in result.places]
    if not rows:
        return head + ',"places":[]}\n'
    return head + ',"places":[\n' + ",\n".join(rows) + "\n]}\n"


def _write_atomically(path: str, text: str) -> None:
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(prefix=os.path.basename(path) + ".", dir=folder)
    try:
        with os.fdopen(handle, "w", encoding="utf-8") as file:
            file.write(text)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def _progress_wanted(asked: Optional[bool]) -> bool:
    """As the programs decide: on a terminal only, unless asked either way."""
    if asked is not None:
        return asked
    wanted = os.environ.get("MAXRNN_PROGRESS")
    if wanted in ("0", "1"):
        return wanted == "1"
    return sys.stderr.isatty() and os.environ.get("TERM") != "dumb"


def main(argv: Optional[List[str]] = None) -> int:
    args = _arguments(argv)
    from distributed import Client, LocalCluster

    try:
        sites = read_sites(args.sites)
    except (OSError, ValueError) as error:
        print(f"maxrnn.distributed: {error}", file=sys.stderr)
        return 1
    cluster = None
    if args.scheduler:
        security = None
        if args.tls_ca_file:
            from distributed.security import Security

            security = Security(tls_ca_file=args.tls_ca_file, tls_client_cert=args.tls_cert,
                                tls_client_key=args.tls_key, require_encryption=True)
        client = Client(args.scheduler, security=security)
    else:
        # Reachable from this machine only.
        cluster = LocalCluster(n_workers=os.cpu_count() or 1, threads_per_worker=1,
                               host="127.0.0.1", dashboard_address="127.0.0.1:0")
        client = Client(cluster)
    try:
        options = {} if args.tile_circles is None else {"tile_circles": args.tile_circles}
        result = best_places(args.clients, sites, k=args.k, weight=args.weight, ties=args.ties,
                             max_radius=args.max_radius, places=args.places, client=client,
                             progress=_progress_wanted(args.progress), **options)
    except (ValueError, MemoryError, OSError) as error:
        print(f"maxrnn.distributed: {error}", file=sys.stderr)
        return 1
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    for i, place in enumerate(result.places, 1):
        print(f"Place {i}: ({place.x:.6f}, {place.y:.6f})")
        print(f"  value {place.value:g}, objects won {len(place.objects)}, margin {place.margin:g}")
    print(f"Total: {result.total:g}")
    if args.json:
        _write_atomically(args.json, _json_text(result))
        print(f"JSON: {args.json}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
