"""Many recordings at once: scan_many in this process and in a pool, and the
Dask bag, against the serial scan; a bad file among good ones loses nothing;
the cluster listens on the loopback interface alone."""

import gc
import os
import pickle
import shutil
import subprocess
import sys
import warnings
from concurrent.futures import ProcessPoolExecutor

import pytest

import framescope
from conftest import KEY

FILES = ["sample", "h264", "h265", "h264_encrypted", "h265_encrypted"]


@pytest.fixture(scope="module")
def mixed(streams, tmp_path_factory):
    """Good files with a damaged one, a missing one and a directory among them."""
    folder = tmp_path_factory.mktemp("mixed")
    damaged = folder / "damaged.fss"
    data = streams["h264"].read_bytes()
    damaged.write_bytes(data[:-10])  # its last frame runs past the end
    (folder / "a-directory.fss").mkdir()
    paths = [str(streams[name]) for name in FILES] * 2
    paths[3:3] = [str(damaged), str(folder / "missing.fss"), str(folder / "a-directory.fss")]
    return paths


def scanned(path, **options):
    """scan()'s lines of a file and the fault that ended them, or None."""
    lines = []
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", framescope.UnreadFramesWarning)
        try:
            for line in framescope.scan(path, **options):
                lines.append(line)
        except (framescope.Error, OSError) as fault:
            return lines, fault
    return lines, None


def check_results(results, paths, **options):
    assert [r.path for r in results] == paths
    for result in results:
        lines, fault = scanned(result.path, **options)
        assert result.records() == lines
        assert (type(result.error), str(result.error)) == (type(fault), str(fault))
    kinds = {os.path.basename(r.path): type(r.error) for r in results if r.error is not None}
    if "frames" in options:  # the damage lies past the frames chosen
        assert kinds == {"missing.fss": FileNotFoundError, "a-directory.fss": IsADirectoryError}
    else:
        assert kinds == {"damaged.fss": framescope.Error, "missing.fss": FileNotFoundError,
                         "a-directory.fss": IsADirectoryError}
    assert all(len(r.items) for r in results if r.path.endswith("damaged.fss"))


@pytest.fixture(scope="module")
def kept_pool():
    with ProcessPoolExecutor(max_workers=2) as pool:
        yield pool


@pytest.mark.parametrize("workers", [None, 2, "kept pool"])
@pytest.mark.parametrize("options", [{}, {"key": KEY}, {"key": KEY, "type": "time"},
                                     {"frames": "1:3"}])
def test_scan_many_gives_each_file_its_items_or_its_error(mixed, kept_pool, workers, options):
    pool = {"executor": kept_pool} if workers == "kept pool" else {}  # used again by each case
    results = list(framescope.scan_many(mixed, workers=None if pool else workers,
                                        files_per_task=3, **options, **pool))
    check_results(results, mixed, **options)


def test_the_unread_notes_are_kept_per_file(streams):
    path = str(streams["h264_encrypted"])
    (result,) = framescope.scan_many([path])
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        list(framescope.scan(path))
    assert result.unread == [str(w.message) for w in caught] and len(result.unread) == 1


@pytest.mark.parametrize("key, error", [("str key", TypeError), (b"", framescope.Error),
                                        (b"x" * 17, framescope.Error)])
def test_a_bad_key_is_refused_at_the_call(mixed, key, error):
    with pytest.raises(error):
        framescope.scan_many(mixed, key=key, workers=2)


def out_of_band(results):
    """A copy as Dask makes it: pickle's protocol 5, the buffers apart."""
    buffers = []
    data = pickle.dumps(results, protocol=5, buffer_callback=buffers.append)
    if isinstance(results, framescope.many.Results):  # a task's columns travel apart
        assert len(buffers) == 1 and len(data) < 4096
    return pickle.loads(data, buffers=[memoryview(bytearray(b.raw())) for b in buffers])


def twice(read):
    """A copy of a copy, made before or after the first copy's items are read."""
    def copy(results):
        first = pickle.loads(pickle.dumps(results, protocol=5))
        if read:
            [r.records() for r in first]
        return pickle.loads(pickle.dumps(first, protocol=5))
    return copy


@pytest.mark.parametrize("copy", [lambda r: pickle.loads(pickle.dumps(r, protocol=4)),
                                  out_of_band, twice(False), twice(True)],
                         ids=["protocol 4", "out of band", "twice", "twice, read between"])
@pytest.mark.parametrize("task", [True, False], ids=["a task's results", "joined"])
def test_results_cross_process_boundaries_as_columns(mixed, copy, task):
    # Without the key: the encrypted files have notes of frames left unread.
    results = framescope.many.scan_files(mixed, framescope.many.options())
    assert any(r.unread for r in results)
    # Joined: a plain list of results that came from tasks (as bag.compute
    # joins them), their items still packed.
    joined = list(pickle.loads(pickle.dumps(results, protocol=5)))
    copies = copy(results if task else joined)
    assert [(c.path, len(c.items), c.unread) for c in copies] == \
        [(r.path, len(r.items), r.unread) for r in results]
    assert [c.records() for c in copies] == [r.records() for r in results]
    assert [(type(c.error), str(c.error)) for c in copies] == \
        [(type(r.error), str(r.error)) for r in results]


@pytest.mark.parametrize("collecting", [True, False])
def test_unpacking_a_tasks_results_leaves_the_collector_of_cycles_as_it_was(mixed, collecting):
    data = pickle.dumps(framescope.many.scan_files(mixed, framescope.many.options()), protocol=5)
    was = gc.isenabled()
    (gc.enable if collecting else gc.disable)()
    try:
        copies = pickle.loads(data)
        assert gc.isenabled() == collecting
    finally:
        (gc.enable if was else gc.disable)()
    assert [c.path for c in copies] == mixed


def listening(pids):
    """The local addresses that processes `pids` listen on (TCP)."""
    out = subprocess.run(["ss", "-ltnpH"], capture_output=True, text=True, check=True).stdout
    found = []
    for line in out.splitlines():
        if any("pid=%d," % pid in line for pid in pids):
            found.append(line.split()[3])
    return found


def test_the_dask_bag_gives_the_serial_results_on_loopback_only(mixed):
    distributed = pytest.importorskip("distributed")
    from framescope import dask as fsdask

    with fsdask.local_cluster(n_workers=2, death_timeout=60) as cluster, \
            distributed.Client(cluster, timeout=60) as client:
        client.wait_for_workers(2, timeout=60)

        def loaded():  # whether the library is loaded in this process
            return getattr(sys.modules.get("framescope.native"), "_loaded", None) is not None

        assert list(client.run(loaded).values()) == [False, False]
        fsdask.warm_up(client)
        assert list(client.run(loaded).values()) == [True, True]
        bag = fsdask.scan_bag(mixed, key=KEY, files_per_task=4)
        assert bag.npartitions == 4
        results = client.compute(bag).result(timeout=120)
        check_results(results, mixed, key=KEY)
        # By default a partition per worker thread (of the current client).
        shared = fsdask.scan_bag(mixed, key=KEY)
        assert shared.npartitions == 2
        gathered = fsdask.gather(shared, client)
        assert fsdask.gather(fsdask.scan_bag([]), client) == []
        with pytest.raises(ValueError):
            fsdask.scan_bag([mixed[0], mixed[1] + "\0" + mixed[2]])
        assert [(r.path, r.records(), str(r.error)) for r in gathered] == \
            [(r.path, r.records(), str(r.error)) for r in results]
        failed = client.compute(fsdask.errors(bag)).result(timeout=120)
        assert [path for path, _ in failed] == [p for p in mixed if "fss" in p and (
            "damaged" in p or "missing" in p or "directory" in p)]
        lines = client.compute(fsdask.records(bag)).result(timeout=120)
        assert [line.pop("path") for line in lines] == \
            [r.path for r in results for _ in r.items]
        assert lines == [line for r in results for line in r.records()]
        # Every worker is a process of its own, with one thread.
        workers = client.scheduler_info()["workers"].values()
        assert [w["nthreads"] for w in workers] == [1, 1]
        assert len(set(client.run(os.getpid).values()) | {os.getpid()}) == 3
        if shutil.which("ss") is None:
            pytest.skip("ss (iproute2) is needed to list the listening sockets")
        psutil = pytest.importorskip("psutil")
        pids = {p.pid for p in psutil.Process().children(recursive=True)} | {os.getpid()}
        addresses = listening(pids)
        # The scheduler, the workers, their nannies and their HTTP servers
        # (dashboards), on 127.0.0.1 alone.
        assert len(addresses) >= 6
        assert all(a.startswith("127.0.0.1:") for a in addresses), addresses
