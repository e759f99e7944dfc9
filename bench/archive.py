"""Many recordings: the Python package over an archive of stream files, made
at run time, serial against scan_many's process pools (made per call, and kept by the
caller: "N kept", whose processes start before the timed runs) and the Dask bag on
local clusters of single-thread workers, next to the tool on the same bytes
(in one process per set, and taking all the files with --jobs N against
`xargs -P N` starting one process per file); and the cost of one frame in the
tool, in Python and in .NET.

    FRAMESCOPE_LIBRARY=... FRAMESCOPE_CLI=... python3 bench/archive.py BUILD_DIR [--quick]

Two sets: 10,000 files of about 32 KB (frames of about 1.5 KB, cut from one
made stream, so each file's frame ids go on from the last) and 200 copies of
one 20 MiB stream of camera-sized frames; --quick makes 1,000 and 20 of
4 MiB. Every fourth frame is encrypted and every scan takes the key. Each
figure is the best of REPEATS runs (default 3). The goal of N workers or
processes is 0.7 x N of serial, or a time within 1.2x of the tool's own
over the same files with --jobs N: what this machine gives N readers of
these files out of the page cache (marked so).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ProcessPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
import framescope  # noqa: E402
from framescope.reader import FrameReader  # noqa: E402

KEY = b"bench-key"
WORKERS = [2, 4, 8]
DASK_WORKERS = [1, 2, 4, 8]
SMOKE = ([2], [1])  # --smoke: the processes and workers tried


def best_of(repeats, run):
    best = None
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def make_stream(build, path, mib, frame_bytes=None):
    argv = [os.path.join(build, "bench", "framescope_make_stream"), path, str(mib)]
    subprocess.run(argv + ([str(frame_bytes)] if frame_bytes else []), check=True,
                   stdout=subprocess.DEVNULL)


def cut(source, folder, size):
    """Files of about `size` bytes: the stream header, then whole frames of `source`."""
    with open(source, "rb") as file:
        data = file.read()
    reader = FrameReader(data)
    paths, frames, start = [], 0, 88
    header = reader.header
    while True:
        place = reader.next()
        end = place[1] + place[2] if place else len(data)
        if place is None or end - start >= size:
            if end > start:
                path = os.path.join(folder, "rec%05d.fss" % len(paths))
                with open(path, "wb") as out:
                    out.write(header + data[start:end])
                paths.append(path)
            start = end
        if place is None:
            break
        frames += 1
    reader.close()
    return paths, frames


def count_frames(path):
    with framescope.open(path) as stream:
        return sum(1 for _ in stream)


def serial(paths):
    return sum(len(r.items) for r in framescope.scan_many(paths, key=KEY))


def pooled(paths, workers, executor=None):
    return sum(len(r.items) for r in framescope.scan_many(paths, key=KEY, workers=workers,
                                                          executor=executor))


def kept_pool_seconds(paths, workers, repeats):
    """scan_many on a pool the caller keeps: its processes start before the runs."""
    with ProcessPoolExecutor(max_workers=workers) as pool:
        list(pool.map(abs, range(workers)))  # every process started
        return best_of(repeats, lambda: pooled(paths, workers, pool))


def tool_over(cli, paths):
    with open(os.devnull, "wb") as null:
        for path in paths:
            subprocess.run([cli, "userdata", path, "--key-env", "FRAMESCOPE_BENCH_KEY"],
                           stdout=null, stderr=null, check=True,
                           env=dict(os.environ, FRAMESCOPE_BENCH_KEY=KEY.decode()))


def tool_many(cli, paths, jobs):
    """The tool over all the files in one process, `jobs` at a time."""
    with open(os.devnull, "wb") as null:
        subprocess.run([cli, "userdata", "--jobs", str(jobs), "--key-env", "FRAMESCOPE_BENCH_KEY",
                        *paths], stdout=null, stderr=null, check=True,
                       env=dict(os.environ, FRAMESCOPE_BENCH_KEY=KEY.decode()))


def xargs_per_file(cli, paths, jobs):
    """`xargs -P jobs`: one process of the tool per file, `jobs` at a time."""
    with open(os.devnull, "wb") as null:
        subprocess.run(["xargs", "-0", "-n", "1", "-P", str(jobs), cli, "userdata", "--key-env",
                        "FRAMESCOPE_BENCH_KEY"], input=b"\0".join(os.fsencode(p) for p in paths),
                       stdout=null, stderr=null, check=True,
                       env=dict(os.environ, FRAMESCOPE_BENCH_KEY=KEY.decode()))


def tool_jobs(cli, paths, repeats):
    """The tool taking all the files with --jobs N: {N: seconds}, N = 1, WORKERS, cores."""
    cores = os.cpu_count() or 1
    jobs = sorted(set([1] + [n for n in WORKERS if n <= cores] + [cores]))
    return {n: best_of(repeats, lambda: tool_many(cli, paths, n)) for n in jobs}


def tool_table(cli, paths, nbytes, repeats, jobs_s):
    """The tool's --jobs N times against xargs -P N, a process per file."""
    one = jobs_s[1]
    print("  %-26s %9s %8s %9s %7s  %s" % ("tool, many files", "seconds", "speed-up", "goal",
                                             "GB/s", "xargs -P N, a process per file"))
    for n, seconds in sorted(jobs_s.items()):
        per_file = best_of(repeats, lambda: xargs_per_file(cli, paths, n))
        speed = one / seconds
        goal = 0.7 * n
        result = "met" if speed >= goal else "NOT MET"
        print("  %-26s %9.3f %7.2fx %8.2fx %7.2f  %s; xargs %.3f s (%.2fx the tool's time)"
              % ("userdata --jobs %d" % n, seconds, speed, goal, nbytes / seconds / 1e9, result,
                 per_file, per_file / seconds))


def dotnet_seconds(build, path, repeats):
    """The .NET binding's scan of `path` (best of `repeats`), or None without mono."""
    if not (shutil.which("mcs") and shutil.which("mono")):
        return None
    out = os.path.join(build, "bindings", "dotnet")
    os.makedirs(out, exist_ok=True)
    exe = os.path.join(out, "ScanBench.exe")
    here = os.path.dirname(os.path.abspath(__file__))
    subprocess.run(["mcs", "-langversion:6", "-nologo", "-out:" + exe,
                    os.path.join(here, "..", "bindings", "dotnet", "Framescope.cs"),
                    os.path.join(here, "ScanBench.cs")], check=True)
    # The library, and the collector beside it (as the Python package finds it).
    library = os.environ["FRAMESCOPE_LIBRARY"]
    collector = os.path.join(os.path.dirname(library), "libframescope_collect.so")
    with open(exe + ".config", "w") as config:
        config.write('<configuration><dllmap dll="framescope" target="%s"/>'
                     '<dllmap dll="framescope_collect" target="%s"/></configuration>\n'
                     % (library, collector))
    done = subprocess.run(["mono", exe, path, KEY.decode(), str(repeats)], check=True,
                          capture_output=True, text=True)
    return float(done.stdout.split()[0])


def dask_runs(paths, repeats):
    """Seconds of gather(scan_bag(...)) on a cluster of N single-thread
    workers, a partition per worker (scan_bag's default)."""
    try:
        import distributed
        from framescope import dask as fsdask
    except ImportError:
        return {}
    found = {}
    for workers in DASK_WORKERS:
        with fsdask.local_cluster(n_workers=workers, silence_logs=50) as cluster, \
                distributed.Client(cluster) as client:
            client.wait_for_workers(workers)
            fsdask.warm_up(client)  # the package imported and the library loaded
            bag = fsdask.scan_bag(paths, key=KEY)

            def run():
                start = time.perf_counter()
                fsdask.gather(bag, client)
                seconds = time.perf_counter() - start
                # Every run computes afresh: the cluster keeps no result of the
                # one before (same keys), which is let go of and waited for
                # after the clock stops (the results are the client's by then).
                while any(client.has_what().values()):
                    time.sleep(0.005)
                return seconds

            run()  # the connections to every worker made
            found[workers] = min(run() for _ in range(repeats))
    return found


def table(name, paths, frames, nbytes, cli, build, source, repeats):
    print("\n%s: %d files, %.0f MB, %d frames" % (name, len(paths), nbytes / 1e6, frames))
    serial_s = best_of(repeats, lambda: serial(paths))
    # The tool once over the same bytes: the small files' source stream in
    # one process (a process per small file would time process starts).
    tool_s = best_of(repeats, lambda: tool_over(cli, [source] if source else paths))
    jobs_s = tool_jobs(cli, paths, repeats)
    rows = [("serial Python", 1, serial_s)]
    for workers in WORKERS:
        rows.append(("scan_many, %d processes" % workers, workers,
                     best_of(repeats, lambda: pooled(paths, workers))))
    for workers in WORKERS:
        rows.append(("scan_many, %d kept" % workers, workers,
                     kept_pool_seconds(paths, workers, repeats)))
    for workers, seconds in dask_runs(paths, repeats).items():
        rows.append(("dask bag, %d workers" % workers, workers, seconds))
    print("  %-26s %9s %8s %9s %7s  %s" % ("case", "seconds", "speed-up", "goal", "GB/s",
                                             "result"))
    print("  %-26s %9.3f %8s %9s %7.2f  %s" % ("tool userdata (one process)", tool_s, "-", "-",
                                                nbytes / tool_s / 1e9,
                                                "%.2fx serial Python" % (serial_s / tool_s)))
    for label, n, seconds in rows:
        speed = serial_s / seconds
        goal = 0.7 * n
        # The tool reading the same files on as many threads: what the page
        # cache and the processors give (see the GB/s column).
        tool_n = jobs_s.get(n)
        if speed >= goal:
            result = "met"
        elif tool_n is not None and seconds <= 1.2 * tool_n:
            result = "within 1.2x of the tool's --jobs %d (%.3f s)" % (n, tool_n)
        else:
            result = "NOT MET"
            if tool_n is not None:
                result += " (the tool's --jobs %d: %.3f s)" % (n, tool_n)
        print("  %-26s %9.3f %7.2fx %8.2fx %7.2f  %s" % (label, seconds, speed, goal,
                                                       nbytes / seconds / 1e9, result))
    tool_table(cli, paths, nbytes, repeats, jobs_s)
    return serial_s, tool_s


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--quick", action="store_true", help="1,000 small and 20 of 4 MiB")
    parser.add_argument("--smoke", action="store_true",
                        help="a run of seconds that only shows it works: 40 small, 2 of 1 MiB")
    parser.add_argument("--repeats", type=int, default=3)
    options = parser.parse_args()
    cli = os.environ["FRAMESCOPE_CLI"]
    small_count, large_count, large_mib = (1000, 20, 4) if options.quick else (10000, 200, 20)
    if options.smoke:
        small_count, large_count, large_mib = 40, 2, 1
        WORKERS[:], DASK_WORKERS[:] = SMOKE
    folder = tempfile.mkdtemp(prefix="framescope-archive-")
    try:
        # Small files cut from one stream of small frames.
        source = os.path.join(folder, "small-source.fss")
        # A little more than the files need: the last file cut is a part one.
        make_stream(options.build, source, max(1, small_count * 33 // 1024 + 1), 1500)
        small_dir = os.path.join(folder, "small")
        os.mkdir(small_dir)
        small = cut(source, small_dir, 32 * 1024)[0][:small_count]
        small_frames = sum(count_frames(path) for path in small)
        large_dir = os.path.join(folder, "large")
        os.mkdir(large_dir)
        first = os.path.join(large_dir, "rec000.fss")
        make_stream(options.build, first, large_mib)
        large = [first]
        for n in range(1, large_count):
            large.append(os.path.join(large_dir, "rec%03d.fss" % n))
            shutil.copyfile(first, large[-1])
        large_frames = count_frames(first) * large_count

        print("archive benchmark (%d processors, load average %.2f %.2f %.2f at the start)"
              % ((os.cpu_count() or 0,) + os.getloadavg()))
        size = sum(os.path.getsize(p) for p in small)
        table("small files", small, small_frames, size, cli, options.build, source,
              options.repeats)
        table("large files", large, large_frames, large_count * os.path.getsize(first), cli,
              options.build, None, options.repeats)

        # One frame's cost, each reader on the same stream of small frames.
        frames = count_frames(source)
        python_s = best_of(options.repeats, lambda: list(framescope.scan(source, key=KEY)))
        tool_s = best_of(options.repeats, lambda: tool_over(cli, [source]))
        dotnet_s = dotnet_seconds(options.build, source, options.repeats)
        print("\nper frame, %d frames of about 1.5 KB (%s):" % (frames, os.path.basename(source)))
        print("  tool userdata   %6.2f us" % (tool_s / frames * 1e6))
        print("  Python scan     %6.2f us  (%.2fx the tool)" % (python_s / frames * 1e6,
                                                               python_s / tool_s))
        if dotnet_s is not None:
            print("  .NET Scan       %6.2f us  (%.2fx the tool)" % (dotnet_s / frames * 1e6,
                                                                   dotnet_s / tool_s))
        print("(load average %.2f %.2f %.2f at the end)" % os.getloadavg())
        return 0
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    sys.exit(main())
