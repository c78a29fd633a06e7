"""python3 -m maxrnn.distributed (maxrnn-dask once pip installs the package): the
best places for new sites, on a Dask cluster.

    maxrnn-dask [--scheduler ADDRESS] --clients 'GLOB' --sites FILE
        [-k K] [--weight COLUMN] [--ties] [--max-radius R] [--places N] [--geographic]
        [--json FILE]
        [--progress | --no-progress]
        [--tls-ca-file FILE --tls-cert FILE --tls-key FILE]

The clients are CSV files with a header naming x and y (and the weight column);
the sites a data file of maxrnn's (per point a label and two coordinates). With
--geographic x and y are longitudes and latitudes: the plan is on the sphere,
distances in km. Without
--scheduler a local cluster with one worker per core runs the plan.
"""

from __future__ import annotations

import argparse
import glob
import json
import os
import sys
import tempfile
from typing import List, Optional, Sequence

from . import best_places, read_sites


class _Parser(argparse.ArgumentParser):
    """argparse, ending a bad option as the companion programs do: one line on
    standard error and status 1 (argparse alone prints the usage and exits 2)."""

    def error(self, message: str) -> None:  # type: ignore[override]
        self.exit(1, f"maxrnn.distributed: {message} (see --help)\n")


def _arguments(argv: Optional[List[str]]) -> argparse.Namespace:
    from .. import __version__

    # The same command as python3 -m maxrnn.distributed and as pip's maxrnn-dask.
    installed = os.path.basename(sys.argv[0] or "") == "maxrnn-dask"
    parser = _Parser(
        prog="maxrnn-dask" if installed else "python3 -m maxrnn.distributed",
        description="Where new sites win the most clients, on a Dask cluster.")
    parser.add_argument("--version", action="version",
                        version=f"maxrnn.distributed {__version__}")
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
    parser.add_argument("--geographic", action="store_true",
                        help="x and y are longitudes and latitudes in degrees: plan on the "
                             "sphere with great-circle distances; --max-radius and margins "
                             "in km")
    parser.add_argument("--tile-circles", type=int, default=None, metavar="N",
                        help="about how many clients a tile owns")
    parser.add_argument("--json", metavar="FILE", help="write k, ties, the total and the places")
    parser.add_argument("--progress", action=argparse.BooleanOptionalAction, default=None,
                        help="a bar of the tiles planned on standard error (default: where "
                             "it is a terminal; MAXRNN_PROGRESS=1 or 0 decides too)")
    parser.add_argument("--connect-timeout", type=float, default=20, metavar="SECONDS",
                        help="how long to try to reach the scheduler (default 20)")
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


class Refused(Exception):
    """A refusal of the command line: its one-line message, and status 1."""


def _one_line(error: BaseException) -> str:
    text = str(error).strip() or type(error).__name__
    return " ".join(text.split("\n")[0].split()) if "\n" in text else text


def _user_mode() -> int:
    # The umask can only be read by setting it; no other thread writes files yet.
    mask = os.umask(0)
    os.umask(mask)
    return 0o666 & ~mask


def _write_atomically(path: str, text: str) -> None:
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", dir=folder)
    try:
        # mkstemp makes the file 0600; the JSON gets the mode any new file of the
        # user's gets.
        os.fchmod(handle, _user_mode())
        with os.fdopen(handle, "w", encoding="utf-8") as file:
            file.write(text)
            file.flush()
            os.fsync(file.fileno())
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


def _same_file(a: str, b: str) -> bool:
    try:
        return os.path.samefile(a, b)
    except OSError:
        return os.path.abspath(a) == os.path.abspath(b)


def check_paths(args: argparse.Namespace) -> List[str]:
    """The client files, and every path checked before the work: the clients match
    a file, the --json folder exists, and --json replaces no input."""
    clients = sorted(glob.glob(args.clients))
    if not clients:
        raise Refused(f"--clients {args.clients!r}: no file matches")
    if args.json:
        folder = os.path.dirname(os.path.abspath(args.json))
        if not os.path.isdir(folder):
            raise Refused(f"--json {args.json}: the folder {folder} does not exist")
        if os.path.isdir(args.json):
            raise Refused(f"--json {args.json}: is a folder")
        if not os.access(folder, os.W_OK | os.X_OK):
            raise Refused(f"--json {args.json}: the folder {folder} cannot be written")
        for role, path in [("--sites", args.sites)] + [("--clients", c) for c in clients]:
            if os.path.exists(args.json) and _same_file(args.json, path):
                raise Refused(f"--json {args.json} is {role} {path}, an input; nothing was "
                              "written")
    for option in ("tls_ca_file", "tls_cert", "tls_key"):
        path = getattr(args, option)
        if path and not os.path.isfile(path):
            raise Refused(f"--{option.replace('_', '-')} {path}: no such file")
    return clients


def first_bad_value(files: Sequence[str], columns: Sequence[str]) -> Optional[str]:
    """'<file>: line N: column c is "v"; expected a decimal number' for the first value
    of the clients' columns that is not a number, or None."""
    import pandas as pd

    for path in files:
        line = 2  # after the header
        try:
            chunks = pd.read_csv(path, usecols=list(columns), dtype=str, chunksize=1 << 20,
                                 keep_default_na=False)
            for chunk in chunks:
                for column in columns:
                    text = chunk[column].str.strip()
                    number = pd.to_numeric(text, errors="coerce")
                    bad = number.isna().to_numpy() & (text.str.lower() != "nan").to_numpy()
                    if bad.any():
                        row = int(bad.argmax())
                        return (f'{path}: line {line + row}: {column} is '
                                f'"{chunk[column].iloc[row]}"; expected a decimal number')
                line += len(chunk)
        except (OSError, ValueError):
            return None  # a missing column or file: the plan's own message says it
    return None


def _scheme(address: str) -> str:
    return address.split("://", 1)[0] if "://" in address else "tcp"


def _connect(args: argparse.Namespace):
    from distributed import Client

    address = args.scheduler
    scheme = _scheme(address)
    if scheme not in ("tcp", "tls", "inproc", "ucx", "ws", "wss"):
        raise Refused(f"--scheduler {address}: not a scheduler address "
                      "(tcp://HOST:PORT or tls://HOST:PORT)")
    if scheme == "tls" and not args.tls_ca_file:
        raise Refused(f"--scheduler {address}: a tls:// scheduler needs --tls-ca-file, "
                      "--tls-cert and --tls-key")
    if args.tls_ca_file and scheme != "tls":
        raise Refused(f"--scheduler {address}: the certificates go with a tls:// scheduler, "
                      f"not {scheme}://")
    security = None
    if args.tls_ca_file:
        from distributed.security import Security

        security = Security(tls_ca_file=args.tls_ca_file, tls_client_cert=args.tls_cert,
                            tls_client_key=args.tls_key, require_encryption=True)
    try:
        return Client(address, security=security, timeout=args.connect_timeout)
    except Exception as error:  # OSError, TimeoutError, ValueError, ssl.SSLError, ...
        raise Refused(f"--scheduler {address}: cannot connect ({_one_line(error)})") from None


def main(argv: Optional[List[str]] = None) -> int:
    args = _arguments(argv)
    try:
        return _main(args)
    except Refused as error:
        print(f"maxrnn.distributed: {error}", file=sys.stderr)
    except KeyboardInterrupt:
        raise
    except Exception as error:  # a refusal, never a traceback
        print(f"maxrnn.distributed: {_one_line(error)}", file=sys.stderr)
    return 1


def _main(args: argparse.Namespace) -> int:
    clients = check_paths(args)
    try:
        sites = read_sites(args.sites)
    except (OSError, ValueError) as error:
        raise Refused(_one_line(error)) from None
    cluster = None
    if args.scheduler:
        client = _connect(args)
    else:
        from distributed import Client, LocalCluster

        # Reachable from this machine only.
        cluster = LocalCluster(n_workers=os.cpu_count() or 1, threads_per_worker=1,
                               host="127.0.0.1", dashboard_address="127.0.0.1:0")
        client = Client(cluster)
    try:
        options = {} if args.tile_circles is None else {"tile_circles": args.tile_circles}
        result = best_places(args.clients, sites, k=args.k, weight=args.weight, ties=args.ties,
                             max_radius=args.max_radius, places=args.places, client=client,
                             progress=_progress_wanted(args.progress),
                             geographic=args.geographic, **options)
    except (ValueError, TypeError) as error:
        # A value the CSV reader could not take names no file: find it.
        columns = ["x", "y"] + ([args.weight] if args.weight else [])
        found = first_bad_value(clients, columns)
        raise Refused(found or _one_line(error)) from None
    except (MemoryError, OSError) as error:
        raise Refused(_one_line(error)) from None
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    for i, place in enumerate(result.places, 1):
        print(f"Place {i}: ({place.x:.6f}, {place.y:.6f})")
        print(f"  value {place.value:g}, objects won {len(place.objects)}, margin {place.margin:g}")
    print(f"Total: {result.total:g}")
    if args.json:
        try:
            _write_atomically(args.json, _json_text(result))
        except OSError as error:
            raise Refused(f"--json {args.json}: cannot be written ({error.strerror or error})"
                          ) from None
        print(f"JSON: {args.json}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
