"""Files per second of framescope.scan over many copies of one stream file:
a serial loop against a pool of 4 processes (concurrent.futures).

    FRAMESCOPE_LIBRARY=... FRAMESCOPE_CLI=... python3 bench/scan_many.py [COPIES] [REPEATS]

The stream is the tool's built-in sample (`framescope sample`), 8 frames of
H.264 with user data of every type, 3 of them encrypted: each scan takes the
sample's key, so it decrypts those and reads every frame. Prints one line per way and the ratio;
each figure is the best of REPEATS runs (default 5) over COPIES files
(default 64) in a temporary folder.
"""

import functools
import os
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ProcessPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
import framescope  # noqa: E402

WORKERS = 4
# Files handed to a worker at a time: fewer round trips for small files.
CHUNK = 4


def scan_list(path, key):
    return list(framescope.scan(path, key=key))


def best_of(repeats, run):
    best = None
    for _ in range(repeats):
        start = time.perf_counter()
        result = run()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best, result


def main():
    copies = int(sys.argv[1]) if len(sys.argv) > 1 else 64
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    folder = tempfile.mkdtemp(prefix="framescope-scan-")
    try:
        first = os.path.join(folder, "rec0000.fss")
        subprocess.run([os.environ["FRAMESCOPE_CLI"], "sample", "-o", first], check=True,
                       stdout=subprocess.DEVNULL)
        paths = [first]
        for n in range(1, copies):
            paths.append(os.path.join(folder, "rec%04d.fss" % n))
            shutil.copyfile(first, paths[-1])
        size = os.path.getsize(first)
        scan = functools.partial(scan_list, key=framescope.read_key_file(first + ".key"))

        serial_s, serial = best_of(repeats, lambda: [scan(p) for p in paths])
        with ProcessPoolExecutor(max_workers=WORKERS) as pool:
            list(pool.map(scan, paths[:WORKERS]))  # workers started and warm
            pool_s, pooled = best_of(repeats, lambda: list(pool.map(scan, paths, chunksize=CHUNK)))
        if pooled != serial:
            print("scan_many: the pool's records differ from the serial scan", file=sys.stderr)
            return 1
        print("scan of %d copies of a %d-byte stream (%d items each), best of %d:"
              % (copies, size, len(serial[0]), repeats))
        print("  serial      %8.1f files/s  (%.1f ms)" % (copies / serial_s, serial_s * 1e3))
        print("  %d processes %8.1f files/s  (%.1f ms)  %.2fx serial, %d files a task"
              % (WORKERS, copies / pool_s, pool_s * 1e3, serial_s / pool_s, CHUNK))
        print("  (%d processors, load average %.2f)" % (os.cpu_count(), os.getloadavg()[0]))
        return 0
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    sys.exit(main())
