"""Many recordings at once: a process pool and a two-process Dask cluster give
the records of the serial scan."""

import os
import pickle
from concurrent.futures import ProcessPoolExecutor

import pytest

import framescope

# Encrypted frames are read without their key here: each scan of such a file
# says so, as it should.
pytestmark = pytest.mark.filterwarnings("ignore::framescope.UnreadFramesWarning")

FILES = ["sample", "h264", "h265", "h264_encrypted", "h265_encrypted"]


def scan_list(path):
    return list(framescope.scan(path))


@pytest.fixture(scope="module")
def paths(streams):
    return [str(streams[name]) for name in FILES] * 3


def test_a_process_pool_gives_the_serial_records(paths):
    serial = [scan_list(p) for p in paths]
    with ProcessPoolExecutor(max_workers=2) as pool:
        assert list(pool.map(scan_list, paths)) == serial


def test_errors_cross_the_process_boundary(tmp_path):
    bad = tmp_path / "bad.fss"
    bad.write_bytes(bytes(50))
    with ProcessPoolExecutor(max_workers=1) as pool:
        with pytest.raises(framescope.Error) as caught:
            pool.submit(scan_list, str(bad)).result()
    assert (caught.value.path, caught.value.offset) == (str(bad), 0)
    assert pickle.loads(pickle.dumps(caught.value)).detail == \
        "stream header cut short: 50 of 88 bytes"


def test_a_dask_cluster_gives_the_serial_records(paths):
    distributed = pytest.importorskip("distributed")
    import dask.bag

    serial = [scan_list(p) for p in paths]
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None,
                                  death_timeout=60) as cluster, \
            distributed.Client(cluster, timeout=60) as client:
        assert len(client.scheduler_info()["workers"]) == 2
        futures = client.map(scan_list, paths, pure=False)
        distributed.wait(futures, timeout=120)  # a stuck worker fails the test
        assert client.gather(futures, errors="raise") == serial
        bag = dask.bag.from_sequence(paths, npartitions=4)
        mapped = client.compute(bag.map(lambda p: list(framescope.scan(p))))
        assert mapped.result(timeout=120) == serial
        # Two worker processes, neither of them this one.
        pids = set(client.run(os.getpid).values())
        assert len(pids) == 2 and os.getpid() not in pids
