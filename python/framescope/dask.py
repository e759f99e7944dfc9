"""Many recordings on a Dask cluster: a bag of FileResults, many files a task.

    from framescope.dask import local_cluster, scan_bag
    with local_cluster(n_workers=8) as cluster, distributed.Client(cluster):
        results = gather(scan_bag(paths, key=key))

Each partition of the bag is one task that scans its files one after the
other (scan_many's FileResult each: compact columns, or the file's error),
so a task's cost is files, not scheduling: by default one partition per
worker thread. A task's results travel as one buffer of every file's columns
and a list of their paths (many.Results), not as an object per item or per
column. Workers run one thread each: a scan holds the interpreter lock
between its library calls, so threads in one worker only queue behind each
other.

Needs dask (and distributed for local_cluster); this module imports them
itself, the rest of the package does not.
"""

import os
from typing import Any, Dict, Iterable, List, Optional, Union

import dask.bag
from dask.base import tokenize

from .many import FileResult, chunks, options, scan_files
from .selection import FramesArg, TimeArg
from .stream import Buffer

PathLike = Union[str, "os.PathLike[str]"]


def shares(client: Any = None) -> int:
    """The partitions that scan_bag makes by default: one per thread of the
    cluster's workers (`client`, default: the current one), or one per
    processor of this machine without a client."""
    if client is None:
        try:
            import distributed

            client = distributed.get_client()
        except (ImportError, ValueError):
            return os.cpu_count() or 1
    threads = sum(int(w.get("nthreads", 1)) for w in client.scheduler_info()["workers"].values())
    return max(1, threads)


def scan_bag(paths: Iterable[PathLike], key: Optional[Buffer] = None,
             codec: Optional[str] = None, type: str = "all",  # noqa: A002
             frames: FramesArg = None, time: TimeArg = None,
             files_per_task: Optional[int] = None, client: Any = None) -> Any:
    """A dask.bag.Bag of one FileResult per path, in order, `files_per_task`
    files a partition; by default one partition per worker thread of
    `client` (default: the current client; see shares()). The options are
    scan()'s, checked now.

    Each partition is one task of the graph, which scans its files: no task
    first makes the list of paths (a bag from_sequence and mapped has two
    tasks a partition, and each costs the scheduler a round trip)."""
    chosen = options(key, codec, type, frames, time)
    listed = [os.fsdecode(path) for path in paths]
    if any("\0" in path for path in listed):
        raise ValueError("a path holds a NUL character")  # as open() would say
    if files_per_task is None:
        files_per_task = -(-len(listed) // shares(client))
    parts = chunks(listed, max(1, files_per_task)) or [[]]
    token: Any = tokenize
    name = "framescope-scan-" + str(token(listed, chosen, len(parts)))
    graph = {(name, i): (_scan_part, "\0".join(map(str, part)), chosen)
             for i, part in enumerate(parts)}
    make: Any = getattr(dask.bag, "Bag")
    return make(graph, name, len(parts))


def _scan_part(paths: str, chosen: Any) -> List[FileResult]:
    # The paths in one string, NUL between them (no path holds one): the
    # client and the scheduler look into every list of a task for keys of
    # other tasks, one path after the other, but never into a string.
    return scan_files(paths.split("\0") if paths else [], chosen)


def gather(results: Any, client: Any = None) -> List[FileResult]:
    """The FileResults of a bag from scan_bag, in order, each partition sent
    from its worker straight to this process (`client`, default: the current
    one). bag.compute() first joins every partition on one worker, which
    unpickles and pickles them all again, one after the other."""
    if client is None:
        import distributed

        client = distributed.get_client()
    found: List[FileResult] = []
    for part in client.gather(client.compute(results.to_delayed()), direct=True):
        found.extend(part)
    return found


def records(results: Any) -> Any:
    """A bag of every item of a bag of FileResults, one dict each, with the
    file's path under "path" (for a bag that is gathered item by item)."""
    def flat(partition: Iterable[FileResult]) -> List[Dict[str, Any]]:
        out = []
        for result in partition:
            for line in result.items:
                line["path"] = result.path
                out.append(line)
        return out
    return results.map_partitions(flat)


def errors(results: Any) -> Any:
    """A bag of (path, error) for each file of a bag of FileResults that failed."""
    return results.filter(lambda r: r.error is not None).map(lambda r: (r.path, r.error))


def warm_up(client: Any = None) -> None:
    """Imports the package and loads the library in every worker of
    `client` (default: the current one), as the first scan in each would:
    for a program that times its scans from a new cluster on."""
    if client is None:
        import distributed

        client = distributed.get_client()
    client.run(_load)


def _load() -> None:
    from . import many, native  # noqa: F401  (many: what a task runs and returns)

    native.load()


def local_cluster(n_workers: int, **options: Any) -> Any:
    """A LocalCluster of `n_workers` processes of one thread each, that
    listens on the loopback interface only: the scheduler, the workers and
    their HTTP servers (dashboards) all on 127.0.0.1."""
    import distributed

    make: Any = distributed.LocalCluster
    settings = dict(n_workers=n_workers, threads_per_worker=1, processes=True,
                    host="127.0.0.1", dashboard_address="127.0.0.1:0",
                    worker_dashboard_address="127.0.0.1:0")
    settings.update(options)
    return make(**settings)
