"""Runs of frames queried in C (framescope_collect_walk, in the collector).

A scan hands the walker the frames that its reader holds in memory; the
walker decrypts and queries them without a Python call per frame and gives
their items back as columns (items.Items). It leaves to the scan every frame
that needs the scan's own handling: one refused or cut short, one with more
notifications than a frame usually has.
"""

import ctypes
import threading
from array import array
from typing import Any, Optional, Tuple

from . import native
from .items import COLUMN_CODES, Items

# The fields of the walk record, in the order of the collector's WALK_* names.
(QUERY, DECRYPT, DATA, LENGTH, BASE, KEY, KEY_LEN, VIDEO_TYPE, QUERY_TYPE, SCRATCH,
 SCRATCH_SIZE, ENTRIES, ENTRIES_SIZE, FRAME, OFFSET, FRAME_ID, KIND, OUTPUT, ENDS, SLOTS,
 BYTES, BYTES_SIZE, BYTES_BASE, INDEX, FIRST, END, CONSUMED, ITEMS, BYTES_USED, SELECTED,
 NO_KEY, WRONG_KEY, STOP, FIELDS) = range(34)

STOP_MORE, STOP_HEADER, STOP_END, STOP_FULL, STOP_FRAME = range(5)

# Items a run holds: a frame notifies at most SA_MAX_NOTIFY, and a run is
# made only while a whole frame's worth is free.
_SLOTS = 4 * native.SA_MAX_NOTIFY
# A frame's notifications: its payload (1024 bytes at most) and 8 bytes a
# notification; a frame that needs more is left to the scan.
_ENTRIES = 1024 + 8 * native.SA_MAX_NOTIFY
_BYTES = 32 * _ENTRIES
# The smallest scratch buffer: a camera's frames of some 100 KB in one run.
_SCRATCH = 1 << 18


def _column(code: str, slots: int) -> "array[Any]":
    return array(code, bytes(array(code).itemsize * slots))


class Walker:
    """A walk record and its buffers, reused from run to run (one per thread)."""

    def __init__(self, run: Any, query: int, decrypt: int) -> None:
        self._run = run
        self.record = array("q", bytes(8 * FIELDS))
        self._record_address = self.record.buffer_info()[0]
        self._columns = [_column(code, _SLOTS) for code, _ in COLUMN_CODES]
        self._entries = bytearray(_ENTRIES)
        self._bytes = bytearray(_BYTES)
        self._scratch = bytearray(0)
        record = self.record
        record[QUERY], record[DECRYPT] = query, decrypt
        record[ENTRIES], record[ENTRIES_SIZE] = native.address_of(self._entries)
        for field, column in zip((FRAME, OFFSET, FRAME_ID, KIND, OUTPUT, ENDS), self._columns):
            record[field] = column.buffer_info()[0]
        record[SLOTS] = _SLOTS
        record[BYTES], record[BYTES_SIZE] = native.address_of(self._bytes)
        record[BYTES_BASE] = 0  # each run's ends count from its own start

    def grow_scratch(self, size: int) -> None:
        """Room to decrypt a frame of `size` bytes (and the frames a little larger)."""
        self._scratch = bytearray(max(size, 2 * len(self._scratch), _SCRATCH))
        self.record[SCRATCH], self.record[SCRATCH_SIZE] = native.address_of(self._scratch)

    def run(self, address: int, length: int, base: int, index: int, settings: "Settings",
            counts: "array[int]") -> Tuple[int, int]:
        """Walks the frames at `address` (`length` bytes, the first at file
        offset `base` with index `index`) with one file's settings; adds to its
        `counts` (selected, no key, wrong key). Returns (bytes walked, stop).

        Every call sets the whole record: scans that take turns in one
        thread share the walker."""
        record = self.record
        record[DATA], record[LENGTH], record[BASE], record[INDEX] = address, length, base, index
        (record[KEY], record[KEY_LEN], record[VIDEO_TYPE], record[QUERY_TYPE], record[FIRST],
         record[END]) = settings
        record[SELECTED], record[NO_KEY], record[WRONG_KEY] = counts
        self._run(self._record_address)
        counts[0], counts[1], counts[2] = record[SELECTED], record[NO_KEY], record[WRONG_KEY]
        return record[CONSUMED], record[STOP]

    def items(self) -> Items:
        """The items of the last run, as a run of their own."""
        count = self.record[ITEMS]
        return Items.of([column[:count] for column in self._columns],
                        bytes(self._bytes[:self.record[BYTES_USED]]))

    def frame_needs(self, frame_len: int) -> bool:
        """Whether a frame stopped at is one the scratch buffer cannot take."""
        return frame_len > self.record[SCRATCH_SIZE]


# A file's settings: key address and length (0, 0 for none), video type,
# query type, first frame, end frame.
Settings = Tuple[int, int, int, int, int, int]


def settings(key_address: int, key_len: int, video_type: int, query_type: int, first: int,
             end: Optional[int]) -> Settings:
    last = (1 << 63) - 1
    return (key_address, key_len, video_type, query_type, first,
            last if end is None else min(end, last))


_local = threading.local()


def walker() -> Optional[Walker]:
    """This thread's walker, or None without the collector's walk."""
    found: Optional[Walker] = getattr(_local, "walker", None)
    if found is None:
        loaded = native.load()
        if loaded.walk is None:
            return None
        functions = loaded.by_address
        address = [ctypes.cast(functions[name], ctypes.c_void_p).value or 0
                   for name in ("SA_GetUserDataInfoEx", "SA_DecryptOneFrame")]
        found = Walker(loaded.walk, address[0], address[1])
        _local.walker = found
    return found
