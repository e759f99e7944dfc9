"""Many recordings at once: one result per file, its items or its error.

A damaged, missing or unreadable file gives a FileResult with `error` set
and the items read before the fault; the other files' results are never
lost. Items travel between processes as compact columns (Items), not as a
dict per item: a pool's parent then unpickles a few arrays per file.
"""

import gc
import os
from array import array
from concurrent.futures import Executor, ProcessPoolExecutor
from dataclasses import dataclass, field
from pickle import PickleBuffer
from typing import Any, Dict, Iterable, Iterator, List, Optional, Sequence, Tuple, Union

from .errors import Error
from .selection import FramesArg, Selection, TimeArg, select
from .items import COLUMN_CODES, Items, Packed, Record
from .stream import TYPES, Buffer, Notes, check_key, scan_items

PathLike = Union[str, "os.PathLike[str]"]


@dataclass
class FileResult:
    """What reading one file gave.

    path    the file as given
    items   its items (Items), those before the fault when there is one
    error   None, or the fault: a framescope.Error (a damaged file) or an
            OSError (missing, unreadable), as raised
    unread  the notes on encrypted frames left unread (the tool's lines)
    """
    path: str
    items: Items = field(default_factory=Items)
    error: Optional[BaseException] = None
    unread: List[str] = field(default_factory=list)

    def __reduce__(self) -> Tuple[Any, ...]:
        # The fields in order, without a dict of state: less for a pool's
        # parent to unpickle per file.
        return FileResult, (self.path, self.items, self.error, self.unread)

    @property
    def ok(self) -> bool:
        return self.error is None

    def records(self) -> List[Record]:
        """The items as scan() gives them: one dict per item."""
        return self.items.records()


@dataclass(frozen=True)
class _Options:
    key: Optional[bytes]
    codec: Optional[str]
    type: str
    chosen: Selection


def scan_file(path: PathLike, options: _Options) -> FileResult:
    """One file's result; its fault, if any, is kept rather than raised."""
    items: Optional[Items] = None  # the first run, the others appended to it
    error: Optional[BaseException] = None
    notes = Notes()
    try:
        for run in scan_items(path, options.key, options.codec, options.type, options.chosen,
                              notes):
            if items is None:
                items = run
            else:
                items.extend(run)
    except (Error, OSError) as fault:
        error = fault
    return FileResult(os.fsdecode(path), Items() if items is None else items.seal(), error,
                      notes.unread)


def scan_files(paths: Sequence[PathLike], options: _Options) -> List[FileResult]:
    """The results of a run of files, in order (one task of a pool)."""
    return Results(scan_file(path, options) for path in paths)


class Results(List[FileResult]):
    """The FileResults of a task, which pickle as a few objects for all the
    files: their paths in one list, every file's columns and data in one
    buffer (out of band with pickle's protocol 5, as Dask sends it: a frame
    of its own, never copied into the pickle), their faults and notes where
    there are any. They unpickle as FileResults whose items stay packed, a
    view of that buffer, until they are read (items.Packed)."""

    def __reduce_ex__(self, protocol: Any) -> Tuple[Any, ...]:
        paths: List[str] = []
        counts = array("q")  # (items, bytes) of each file
        parts: List[Any] = []  # their columns and data
        faults, notes = {}, {}
        add_path, add_count, add_parts = paths.append, counts.append, parts.extend
        for n, result in enumerate(self):
            add_path(result.path)
            items = result.items
            packed = items.packed() if isinstance(items, Packed) else None
            if packed is not None:  # as it came
                add_count(len(items))
                add_count(len(packed))
                parts.append(packed)
            else:
                items.seal()
                count = len(items.frame)
                add_count(count)
                add_count(count * _ROW + len(items.data))
                add_parts((items.frame, items.offset, items.frame_id, items.kind, items.output,
                           items.ends, items.data))
            if result.error is not None:
                faults[n] = result.error
            if result.unread:
                notes[n] = result.unread
        packed = b"".join(parts)
        buffer = PickleBuffer(packed) if isinstance(protocol, int) and protocol >= 5 else packed
        return _unpack_results, (paths, counts, buffer, faults, notes)


# The bytes of one item's columns (Items.__getstate__ puts them in this order).
_ROW = sum(size for _, size in COLUMN_CODES)


def _unpack_results(paths: List[str], counts: "array[int]", buffer: Any,
                    faults: Dict[int, BaseException], notes: Dict[int, List[str]]) -> Results:
    # Three objects a file and no cycle among them: the collector of cycles
    # is kept from running meanwhile (it would look through every object of
    # the process, a Dask client's many, for none to free).
    collecting = gc.isenabled()
    gc.disable()
    try:
        view = memoryview(buffer).cast("B")
        found = Results()
        add = found.append
        fault, note = faults.get, notes.get
        numbers = iter(counts.tolist())
        at = 0
        for n, (path, count, size) in enumerate(zip(paths, numbers, numbers)):
            add(FileResult(path, Packed(count, view, at, size), fault(n), note(n) or []))
            at += size
        return found
    finally:
        if collecting:
            gc.enable()


def options(key: Optional[Buffer] = None, codec: Optional[str] = None, type: str = "all",
            frames: FramesArg = None, time: TimeArg = None) -> _Options:
    """The checked options of a many-file scan (raises at once, as scan does)."""
    if type not in TYPES:
        raise ValueError("type must be one of %s, not %r" % (", ".join(TYPES), type))
    if codec not in (None, "h264", "h265"):
        raise ValueError("codec must be 'h264' or 'h265', not %r" % (codec,))
    return _Options(check_key(key) if key is not None else None, codec, type,
                    select(frames, time))


def chunks(paths: Sequence[PathLike], size: int) -> List[Sequence[PathLike]]:
    return [paths[at:at + size] for at in range(0, len(paths), size)]


def scan_many(paths: Iterable[PathLike], key: Optional[Buffer] = None,
              codec: Optional[str] = None, type: str = "all",  # noqa: A002
              frames: FramesArg = None, time: TimeArg = None, workers: Optional[int] = None,
              files_per_task: Optional[int] = None,
              executor: Optional[Executor] = None) -> Iterator[FileResult]:
    """A FileResult per path, in the order given: scan()'s items of each file,
    with the same options, or the file's fault. One file's fault never stops
    the others.

    workers     None or 1: in this process; N: a pool of N processes, made
                for this call, each task `files_per_task` files (default:
                enough tasks for four per process, at most 256 files each)
    executor    a process pool the caller keeps (a ProcessPoolExecutor):
                the tasks go to it and it stays open, so a run of calls
                starts its processes once; `workers` then only sizes the
                tasks (default: the machine's processors)
    """
    chosen = options(key, codec, type, frames, time)
    listed = list(paths)
    if executor is None and (workers is None or workers <= 1):
        return (scan_file(path, chosen) for path in listed)
    share = workers if workers and workers > 1 else os.cpu_count() or 1
    size = files_per_task or max(1, min(256, len(listed) // (4 * share) or 1))
    tasks = chunks(listed, size)
    if executor is not None:
        return _mapped(executor, tasks, chosen)
    return _pooled(tasks, chosen, share)


def _mapped(executor: Executor, tasks: List[Sequence[PathLike]],
            chosen: _Options) -> Iterator[FileResult]:
    for results in executor.map(scan_files, tasks, [chosen] * len(tasks)):
        yield from results


def _pooled(tasks: List[Sequence[PathLike]], chosen: _Options,
            workers: int) -> Iterator[FileResult]:
    with ProcessPoolExecutor(max_workers=workers) as pool:
        yield from _mapped(pool, tasks, chosen)
