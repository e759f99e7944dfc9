"""Frames of a stream file, read in place: a path, a binary file object or any
buffer (bytes, bytearray, memoryview, mmap) in, the frames' places out.

A file is read in large pieces into one buffer that the reader owns; a
buffer source is borrowed whole. Either way each frame is handed out as a
place in that memory (`view`, `address`), never copied: whoever keeps a
frame copies it, once.
"""

import array
import builtins
import ctypes
import mmap
import os
import struct
from typing import Any, BinaryIO, Optional, Tuple, Union, cast

from . import native
from .errors import Error

PathLike = Union[str, "os.PathLike[str]"]
# A path, a binary file object, or the whole file in any contiguous buffer.
Source = Union[PathLike, BinaryIO, bytes, bytearray, memoryview, "mmap.mmap", "array.array[Any]"]

# reserved, uiFrameLen, ucFrameType, uiFrameId, uiAbsTime, uiDataLen, blocks A and B,
# usBlockSize, usFlags
FRAME_HEADER = struct.Struct("<4xIB3xIIIBBH2xH")
CODEC_CODES = (native.SA_VIDEO_H264, native.SA_VIDEO_H264_ALT, native.SA_VIDEO_H265)

# A file's read buffer: the file's size up to this, grown for a larger frame.
READ_PIECE = 4 << 20
_SMALLEST = 1 << 16
# The view of a read buffer begins on a page boundary: the system's copy
# from its page cache runs many times slower into memory that lies a few
# bytes past one (where a large block of the allocator begins).
_ALIGN = 4096

# (offset in view, file offset, uiFrameLen, uiFrameId, ucFrameType, uiAbsTime, usFlags)
Place = Tuple[int, int, int, int, int, int, int]


def header_problem(frame_len: int, data_len: int, blocks: int, block_size: int) -> Optional[str]:
    """Why a frame header is invalid, in the tool's words; None when valid."""
    limit = native.SA_FRAME_MAX_LEN
    if frame_len > limit:
        return "uiFrameLen %d is above the limit %d" % (frame_len, limit)
    if data_len > limit:
        return "uiDataLen %d is above the limit %d" % (data_len, limit)
    expected = native.SA_FRAME_HEADER_SIZE + data_len + blocks * block_size
    if frame_len != expected:
        return ("uiFrameLen %d differs from the %d bytes of header, uiDataLen %d and %d "
                "extension blocks of %d bytes" % (frame_len, expected, data_len, blocks,
                                                  block_size))
    return None


def _is_buffer(source: Any) -> bool:
    try:
        memoryview(source).release()
    except TypeError:
        return False
    return True


class FrameReader:
    """The stream header, then one frame place per next() call.

    `view` and `address` are the memory that the places of the latest next()
    call point into; they change when the reader reads on. Damage raises
    Error with the file and offset, worded like the tool.
    """

    def __init__(self, source: Source, buffer: Optional[bytearray] = None) -> None:
        """`buffer`: a read buffer to use for a file source when it is large
        enough (its contents are overwritten); see take_buffer()."""
        self._file: Optional[BinaryIO] = None
        self._buffer = bytearray(0)
        self._owned = False
        self._borrowed: Optional[native.Borrowed] = None
        self._array: Any = None
        if isinstance(source, (str, os.PathLike)):
            self.path = os.fsdecode(source)
            self._file = builtins.open(source, "rb", buffering=0)
            self._owned = True
        elif _is_buffer(source):  # mmap too, though it has read() as well
            self.path = "<buffer>"
        else:
            self.path = str(getattr(source, "name", "<stream>"))
            self._file = cast(BinaryIO, source)
        try:
            if self._file is None:
                self._borrowed = native.Borrowed(source)
                view = memoryview(cast(bytes, source))
                self.view = view if view.format == "B" and view.ndim == 1 else view.cast("B")
                self.address = self._borrowed.address
                self._end = len(self.view)
                self._eof = True
            else:
                size = self._first_size()
                # The pieces read stay of the size planned, in a larger buffer too.
                self._buffer = buffer if buffer is not None and len(buffer) >= size + _ALIGN \
                    else bytearray(size + _ALIGN)
                self._take_buffer(size)
                self._end = 0
                self._eof = False
            self._start = 0  # the view's offset of the next unread byte
            self._view_offset = 0  # the file offset of view[0]
            self.header = self._header()
        except BaseException:
            self.close()
            raise
        self.word2 = int.from_bytes(self.header[2:4], "little")
        self.frames_read = 0

    def _first_size(self) -> int:
        try:
            assert self._file is not None
            size = os.fstat(self._file.fileno()).st_size
        except (OSError, AttributeError, ValueError, AssertionError, TypeError):
            return READ_PIECE
        return min(max(size + 1, _SMALLEST), READ_PIECE)

    def _take_buffer(self, size: int) -> None:
        """`size` bytes of the buffer from its first page boundary as the view."""
        whole = (ctypes.c_uint8 * len(self._buffer)).from_buffer(self._buffer)
        skip = -ctypes.addressof(whole) % _ALIGN
        del whole
        self._array = (ctypes.c_uint8 * size).from_buffer(self._buffer, skip)
        self.view = memoryview(self._buffer)[skip:skip + size]
        self.address = ctypes.addressof(self._array)

    @property
    def position(self) -> int:
        """The file offset of the next frame."""
        return self._view_offset + self._start

    def close(self) -> None:
        """Closes the file if this reader opened it, and lets go of a borrowed buffer."""
        if self._owned and self._file is not None and not self._file.closed:
            self._file.close()
        if self._borrowed is not None:
            self.view.release()
            self._borrowed.release()
            self._borrowed = None

    def take_buffer(self) -> Optional[bytearray]:
        """After close(), the read buffer of a file source, for another
        reader: its pages are then written into again rather than mapped,
        zeroed and unmapped per file (a process whose allocator returns every
        large block to the system at once, as a Dask worker's does, spends
        more time on that than on reading small files). Only for a caller
        that handed out no view of the reader's memory; None unless the
        reader opened the file itself."""
        if self._file is None or not self._file.closed:
            return None
        self.view.release()
        self._array = None
        buffer, self._buffer = self._buffer, bytearray(0)
        # One grown for a frame larger than the usual piece is let go of.
        return buffer if len(buffer) <= READ_PIECE + _ALIGN else None

    def _fill(self, size: int) -> bool:
        """At least `size` unread bytes in the view; False when the file ends first."""
        while self._end - self._start < size:
            if self._eof:
                return False
            if self._start + size > len(self.view):
                self._make_room(size)
            assert self._file is not None
            if hasattr(self._file, "readinto"):
                got = self._file.readinto(self.view[self._end:])
            else:
                data = self._file.read(len(self.view) - self._end)
                got = len(data) if data else 0
                self.view[self._end:self._end + got] = data or b""
            if not got:
                self._eof = True
                return False
            self._end += got
        return True

    def _make_room(self, size: int) -> None:
        unread = self._end - self._start
        if size > len(self.view):
            old, grown = self.view[self._start:self._end].tobytes(), max(size, len(self.view) * 2)
            self.view.release()
            self._array = None
            self._buffer = bytearray(grown + _ALIGN)
            self._take_buffer(grown)
            self.view[:unread] = old
        else:
            self.view[:unread] = self.view[self._start:self._end]
        self._view_offset += self._start
        self._start, self._end = 0, unread

    def _unread(self) -> int:
        return self._end - self._start

    def _header(self) -> bytes:
        size = native.SA_STREAM_HEADER_SIZE
        if not self._fill(size):
            if self._unread() == 0:
                raise Error.in_file(self.path, 0, "empty file: no stream header")
            raise Error.in_file(self.path, 0, "stream header cut short: %d of %d bytes"
                                % (self._unread(), size))
        header = bytes(self.view[self._start:self._start + size])
        self._start += size
        return header

    def damaged(self, offset: int, problem: str) -> Error:
        detail = "frame %d: %s" % (self.frames_read, problem)
        if self.frames_read == 0 and self.word2 not in CODEC_CODES:
            # Random bytes read as a stream header: say so rather than leave
            # the reader puzzling over frame fields.
            detail += (" (the stream header's word2 %d is no codec code 21, 22 or 23 and no "
                       "frame follows it: not a stream file?)" % self.word2)
        return Error.in_file(self.path, offset, detail)

    def held(self) -> Tuple[int, int]:
        """(offset in view, length) of the bytes read but not handed out yet."""
        return self._start, self._end - self._start

    def skip(self, size: int, frames: int) -> None:
        """Hands out `frames` whole frames, `size` bytes of the held ones,
        that the caller walked itself."""
        self._start += size
        self.frames_read += frames

    def next(self) -> Optional[Place]:
        """The next frame's place, or None at the end of the file."""
        head_size = native.SA_FRAME_HEADER_SIZE
        if self._end - self._start < head_size and not self._fill(head_size):
            if self._unread() == 0:
                return None
            raise self.damaged(self.position, "frame header cut short: %d of %d bytes"
                               % (self._unread(), head_size))
        (frame_len, frame_type, frame_id, seconds, data_len, num_a, num_b, block_size,
         flags) = FRAME_HEADER.unpack_from(self.view, self._start)
        # The header rule, the common case first.
        if (frame_len > native.SA_FRAME_MAX_LEN or data_len > native.SA_FRAME_MAX_LEN
                or frame_len != head_size + data_len + (num_a + num_b) * block_size):
            problem = header_problem(frame_len, data_len, num_a + num_b, block_size)
            raise self.damaged(self.position, "invalid frame header: %s" % problem)
        if self._end - self._start < frame_len and not self._fill(frame_len):
            raise self.damaged(self.position, "frame runs past the end of the file: uiFrameLen "
                               "%d but only %d bytes are left from its start"
                               % (frame_len, self._unread()))
        at = self._start
        self._start += frame_len
        self.frames_read += 1
        return at, self._view_offset + at, frame_len, frame_id, frame_type, seconds, flags
