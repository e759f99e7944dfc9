"""The items of a scan as columns, and the dicts of scan() made from them.

A scan's items come from the library in runs (see walk.py) that are
already columns; they travel between processes as a few arrays and one
bytes object, not as a dict per item.
"""

import time as _time
from array import array
from typing import Any, Dict, Iterator, List, Optional, Sequence, Tuple

from . import native, userdata

Record = Dict[str, Any]
# (frame index, file offset, frame id, notification type, output or -1, data)
Note = Tuple[int, int, int, int, int, bytes]

_KINDS = dict(userdata.KINDS)
_TIME = native.GET_USERDATA_INFO_TIME


def iso_utc(seconds: int, _last: List[Any] = [-1, ""]) -> str:  # noqa: B006
    """``2023-11-14T22:13:20Z``, the tool's form of a time."""
    # Frames come many a second: the last conversion is kept (a race between
    # threads only costs a conversion, the pair is replaced whole).
    last = _last
    if last[0] != seconds:
        _last[:] = [seconds, _time.strftime("%Y-%m-%dT%H:%M:%SZ", _time.gmtime(seconds))]
        last = _last
    return str(last[1])


# The columns' array codes and item sizes, in the order of Items._columns().
COLUMN_CODES = (("q", 8), ("q", 8), ("q", 8), ("B", 1), ("i", 4), ("q", 8))


class Items:
    """Items in stream order, column by column.

    frame, offset, frame_id   the frame of each item
    kind                      the notification type (GET_USERDATA_INFO_*)
    output                    the output's number among its frame's outputs, -1 for others
    data                      every item's bytes back to back; ends[i] is where item i ends

    Iterating gives the dicts of scan(), one per item, made on demand.
    """

    # No instance dict: one object fewer for the collector of cycles to
    # track per file when a pool's parent unpickles ten thousand of them.
    __slots__ = ("frame", "offset", "frame_id", "kind", "output", "ends", "data", "_parts",
                 "_size")

    def __init__(self) -> None:
        self.frame = array("q")
        self.offset = array("q")
        self.frame_id = array("q")
        self.kind = array("B")
        self.output = array("i")
        self.ends = array("q")
        self.data = b""
        self._parts: List[bytes] = []
        self._size = 0

    @classmethod
    def of(cls, columns: Sequence["array[int]"], data: bytes) -> "Items":
        """Items of columns made already, in the order of _columns() (ends
        counting from data's start)."""
        made = cls.__new__(cls)
        made.frame, made.offset, made.frame_id, made.kind, made.output, made.ends = columns
        made.data, made._parts, made._size = data, [], len(data)
        return made

    def add(self, note: Note) -> None:
        index, offset, frame_id, kind, output, data = note
        self.frame.append(index)
        self.offset.append(offset)
        self.frame_id.append(frame_id)
        self.kind.append(kind)
        self.output.append(output)
        self._size += len(data)
        self.ends.append(self._size)
        self._parts.append(data)

    def extend(self, other: "Items") -> None:
        """Appends another run's items (its ends count from its own start)."""
        other.seal()
        if not self.frame and not self._parts and not self.data:  # the first run: taken whole
            (self.frame, self.offset, self.frame_id, self.kind, self.output, self.ends,
             self.data, self._size) = (other.frame, other.offset, other.frame_id, other.kind,
                                       other.output, other.ends, other.data, len(other.data))
            return
        self.frame.extend(other.frame)
        self.offset.extend(other.offset)
        self.frame_id.extend(other.frame_id)
        self.kind.extend(other.kind)
        self.output.extend(other.output)
        self.ends.extend(array("q", map(self._size.__add__, other.ends)))
        self._size += len(other.data)
        self._parts.append(other.data)

    def seal(self) -> "Items":
        """Joins the collected data: the columns are complete."""
        if self._parts:
            self.data = self.data + b"".join(self._parts)
            self._parts = []
        return self

    def __getstate__(self) -> Any:
        # One bytes object of every column and the data: what a pool's parent
        # unpickles per file is then one object, not seven.
        self.seal()
        columns = self._columns()
        return (len(self.frame), b"".join([column.tobytes() for column in columns] +
                                          [self.data]))

    def __setstate__(self, state: Any) -> None:
        # `packed`: bytes, or a memoryview of a larger buffer (see Packed).
        count, packed = state
        at = 0
        columns = []
        for code, size in COLUMN_CODES:
            end = at + count * size
            column = array(code)
            column.frombytes(packed[at:end])  # straight from the bytes: one copy
            columns.append(column)
            at = end
        self.frame, self.offset, self.frame_id, self.kind, self.output, self.ends = columns
        self.data = bytes(packed[at:])
        self._parts = []
        self._size = len(self.data)

    def _columns(self) -> List["array[int]"]:
        return [self.frame, self.offset, self.frame_id, self.kind, self.output, self.ends]

    def __len__(self) -> int:
        return len(self.frame)

    def note(self, i: int) -> Note:
        self.seal()
        start = self.ends[i - 1] if i else 0
        return (self.frame[i], self.offset[i], self.frame_id[i], self.kind[i], self.output[i],
                self.data[start:self.ends[i]])

    def __iter__(self) -> Iterator[Record]:
        return iter(self.records())

    def records(self) -> List[Record]:
        """The dicts of scan(), one per item."""
        self.seal()
        data = self.data
        kinds = _KINDS
        found: List[Record] = []
        add = found.append
        start = 0
        # One dict per item, key for key the tool's `userdata --json` line,
        # built over lists (an int from a list costs less than one from an
        # array): this loop is most of a scan's Python time.
        for index, offset, frame_id, kind, output, end in zip(
                self.frame.tolist(), self.offset.tolist(), self.frame_id.tolist(),
                self.kind.tolist(), self.output.tolist(), self.ends.tolist()):
            name, tag = kinds[kind]
            if kind == _TIME:
                seconds = int.from_bytes(data[start:min(start + 4, end)], "little")
                add({"schema": 1, "frame": index, "offset": offset, "frame_id": frame_id,
                     "type": name, "tag": tag, "length": end - start,
                     "value": iso_utc(seconds), "seconds": seconds})
            elif output >= 0:
                add({"schema": 1, "frame": index, "offset": offset, "frame_id": frame_id,
                     "type": name, "tag": tag, "output": output, "length": end - start,
                     "value": data[start:end].hex()})
            else:
                add({"schema": 1, "frame": index, "offset": offset, "frame_id": frame_id,
                     "type": name, "tag": tag, "length": end - start,
                     "value": data[start:end].hex()})
            start = end
        return found


def packed_items(count: int, packed: Any) -> "Packed":
    return Packed(count, memoryview(packed).cast("B"), 0, len(packed))


class Packed(Items):
    """Items still in their packed form (Items.__getstate__'s bytes) in a
    larger buffer, `size` bytes at `at`, unpacked on first use: a process
    that receives ten thousand files' results makes one object per file
    until it reads them, not seven (nor a view of the buffer each: they
    would cost its collector of cycles as much as they cost to make)."""

    __slots__ = ("_count", "_source", "_at", "_size")

    def __init__(self, count: int, source: memoryview, at: int, size: int) -> None:
        self._source: Optional[memoryview] = source
        self._count, self._at, self._size = count, at, size

    def packed(self) -> Any:
        """The packed bytes (a view of the buffer), or None once unpacked."""
        source = self._source
        return None if source is None else source[self._at:self._at + self._size]

    def __getattr__(self, name: str) -> Any:
        # Only for the slots of Items not set yet: unpacks them all. The
        # source goes last: a thread that reads the items meanwhile unpacks
        # them too, rather than find a slot missing.
        packed = Packed.packed(self) if not name.startswith("__") else None
        if packed is None:
            raise AttributeError(name)
        Items.__setstate__(self, (self._count, packed))
        self._source = None
        return object.__getattribute__(self, name)

    def __len__(self) -> int:
        return self._count if self._source is not None else len(self.frame)

    def __reduce__(self) -> Any:
        packed = self.packed()
        if packed is None:
            count, packed = Items.__getstate__(self)
        else:
            count = self._count
        return packed_items, (count, bytes(packed))
