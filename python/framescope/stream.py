"""Stream files: the 88-byte stream header, then frames back to back."""

import array
import builtins
import ctypes
import mmap
import os
import threading
import warnings
from dataclasses import dataclass
from datetime import datetime
from typing import Any, BinaryIO, Callable, Iterator, List, Optional, Tuple, Union

from . import native, userdata, walk
from .errors import Error, check
from .items import Items, Record
from .query import Notified, Query
from .reader import FRAME_HEADER, FrameReader, Source, header_problem
from .selection import FramesArg, Selection, TimeArg, select

# Any contiguous bytes: bytes, bytearray, memoryview, mmap, array.
Buffer = Union[bytes, bytearray, memoryview, "mmap.mmap", "array.array[Any]"]
PathLike = Union[str, "os.PathLike[str]"]

_MAX_KEY = 16
# Per thread, the read buffer of its last scan of a file, for its next one.
_SPARE = threading.local()


def _key_memory(key: Optional[bytes]) -> Tuple[bytearray, int]:
    """A checked key in memory the library can read, and its address (0
    without a key); the last one is kept per thread, for the next file of a
    scan of many."""
    if not key:
        return bytearray(0), 0
    kept: Optional[Tuple[bytes, bytearray, int]] = getattr(_SPARE, "key", None)
    if kept is None or kept[0] != key:
        memory = bytearray(key)
        kept = (key, memory, native.address_of(memory)[0])
        _SPARE.key = kept
    return kept[1], kept[2]


def check_key(key: Buffer) -> bytes:
    """The key as bytes, checked as the tool checks one: 1 to 16 bytes, the
    first not zero. Raises TypeError for a str (or anything not bytes-like)
    and Error for a key the library cannot use."""
    if isinstance(key, str) or not _bytes_like(key):
        raise TypeError("a key is bytes (1 to 16), not %s" % type(key).__name__)
    key = bytes(key)
    if not key:
        raise Error("the key is empty")
    if len(key) > _MAX_KEY:
        raise Error("the key is %d bytes long; a key has 1 to 16 bytes" % len(key))
    if key[0] == 0:
        raise Error("the key begins with a zero byte")
    return key


def _bytes_like(value: Any) -> bool:
    try:
        memoryview(value)
    except TypeError:
        return False
    return True


@dataclass(frozen=True)
class StreamInfo:
    """SA_GetStreamInfo's summary. `time` is the frame's time item when it has
    one that is not 0, else the frame header's uiAbsTime."""
    word0: int
    word2: int
    word4: int
    time: datetime
    seconds: int
    frame_type: int
    flag: int
    reserved: int


def stream_info(stream_header: Optional[Buffer], frame: Optional[Buffer]) -> StreamInfo:
    """The summary of a stream from its header (88 bytes or more) and one whole
    frame (any bytes-like buffer); raises Error on the library's refusal."""
    record = native.tStreamInfo()
    held = [native.Borrowed(b) if b is not None else None for b in (stream_header, frame)]
    try:
        head, body = (h.address if h is not None else None for h in held)
        head_len = held[0].length if held[0] is not None else 0
        code = native.load().by_address["SA_GetStreamInfo"](
            head, head_len, body, 0, ctypes.addressof(record), ctypes.sizeof(record))
    finally:
        for h in held:
            if h is not None:
                h.release()
    check("SA_GetStreamInfo", code)
    return StreamInfo(record.uiWord0, record.uiWord2, record.uiWord4,
                      userdata.utc(record.uiAbsTime), record.uiAbsTime, record.uiFrameType,
                      record.uiFlag, record.uiReserved)


# A frame of no data and no blocks: reads the stream header's own values.
_EMPTY_FRAME = bytes(4) + native.SA_FRAME_HEADER_SIZE.to_bytes(4, "little") + bytes(24)


class Frame:
    """One frame of a stream.

    index, offset          its place: from 0, and its file offset
    frame_id, frame_type   the header's uiFrameId and ucFrameType
    header_time            the header's uiAbsTime as an aware datetime (UTC)
    time                   the stream summary's time: the frame's time item
                           when it carries one, else header_time
    flags, encrypted       usFlags, and whether bits 0-1 mark the data encrypted
    data                   the frame data (an Annex B access unit), bytes
    blocks                 the extension blocks, a list of bytes
    buffer                 the whole frame as stored: header, data, blocks
    video_type             the codec type code its user data is read with
    """

    buffer: bytes
    index: int
    offset: int
    frame_id: int
    frame_type: int
    header_seconds: int
    flags: int
    block_num_a: int
    block_num_b: int
    block_size: int
    video_type: int

    def __init__(self, buffer: Buffer, index: int = 0, offset: int = 0,
                 stream_header: Optional[bytes] = None,
                 video_type: int = native.SA_VIDEO_H264) -> None:
        self.buffer = buffer if type(buffer) is bytes else bytes(buffer)
        if len(self.buffer) < native.SA_FRAME_HEADER_SIZE:
            raise Error("invalid frame header: the buffer holds %d bytes, fewer than the %d of a "
                        "header" % (len(self.buffer), native.SA_FRAME_HEADER_SIZE))
        (frame_len, self.frame_type, self.frame_id, self.header_seconds, data_len,
         num_a, num_b, self.block_size, self.flags) = FRAME_HEADER.unpack_from(self.buffer)
        problem = header_problem(frame_len, data_len, num_a + num_b, self.block_size)
        if problem is None and frame_len != len(self.buffer):
            problem = "uiFrameLen %d but the buffer holds %d bytes" % (frame_len,
                                                                       len(self.buffer))
        if problem is not None:
            raise Error("invalid frame header: " + problem)
        self.index = index
        self.offset = offset
        self.block_num_a = num_a
        self.block_num_b = num_b
        self.video_type = video_type
        self._stream_header = stream_header
        self._time: Optional[datetime] = None

    def __repr__(self) -> str:
        return ("<framescope.Frame index=%d offset=%d frame_id=%d type=%d%s>"
                % (self.index, self.offset, self.frame_id, self.frame_type,
                   " encrypted" if self.encrypted else ""))

    @property
    def encrypted(self) -> bool:
        return self.flags & 3 == 2

    @property
    def header_time(self) -> datetime:
        return userdata.utc(self.header_seconds)

    @property
    def data_len(self) -> int:
        return len(self.buffer) - native.SA_FRAME_HEADER_SIZE - \
            (self.block_num_a + self.block_num_b) * self.block_size

    @property
    def data(self) -> bytes:
        end = native.SA_FRAME_HEADER_SIZE + self.data_len
        return self.buffer[native.SA_FRAME_HEADER_SIZE:end]

    @property
    def blocks(self) -> List[bytes]:
        start = native.SA_FRAME_HEADER_SIZE + self.data_len
        size = self.block_size
        return [self.buffer[start + i * size:start + (i + 1) * size]
                for i in range(self.block_num_a + self.block_num_b)]

    @property
    def time(self) -> datetime:
        if self._time is None:
            header = self._stream_header or bytes(native.SA_STREAM_HEADER_SIZE)
            self._time = stream_info(header, self.buffer).time
        return self._time

    def notifications(self) -> List[userdata.Notification]:
        """Every notified item, one per output for outputs items (see userdata)."""
        return userdata.notifications(self.buffer, self.video_type)

    def user_data(self) -> List[userdata.Item]:
        """The decoded items, in container order: a list of userdata.Item."""
        return userdata.items(self.notifications())

    def decrypt(self, key: Buffer) -> "Frame":
        """The frame with its data decrypted by `key` (bytes-like, 1 to 16 bytes)
        and its encryption bits cleared; raises Error when the library refuses."""
        if isinstance(key, str) or not _bytes_like(key):
            raise TypeError("a key is bytes (1 to 16), not %s" % type(key).__name__)
        clear = bytearray(self.buffer)
        key = bytes(key)
        code = native.SA_DecryptOneFrame(native.byte_pointer(clear), len(clear),
                                         native.byte_pointer(key), len(key))
        if code != native.SA_OK:
            context = "frame %d at offset %d" % (self.index, self.offset)
            raise Error.of_result("SA_DecryptOneFrame", code, context)
        flags = int.from_bytes(clear[30:32], "little") & ~3
        clear[30:32] = flags.to_bytes(2, "little")
        return Frame(bytes(clear), self.index, self.offset, self._stream_header,
                     self.video_type)


class Stream:
    """A stream file open for reading: an iterator of its frames.

    `source` is a path, a binary file object (read from where it stands,
    left open) or a buffer holding the whole file (bytes, bytearray,
    memoryview, mmap: read in place). `codec` ("h264" or "h265") says how
    user data is read; without it the stream header's word2 decides, else
    H.264. `frames` and `time` pick frames as the tool's --frames and --time
    do. A damaged frame raises Error with the file offset, after the frames
    before it. `info` is SA_GetStreamInfo's summary of the header and the
    first frame.
    """

    path: str
    header: bytes
    info: StreamInfo
    video_type: int
    codec: str
    codec_from: str

    def __init__(self, source: Source, codec: Optional[str] = None, frames: FramesArg = None,
                 time: TimeArg = None) -> None:
        self.selection = select(frames, time)
        self._reader = FrameReader(source)
        try:
            self.path = self._reader.path
            self.header = self._reader.header
            self.video_type, self.codec, self.codec_from = userdata.choose_codec(
                codec, self._reader.word2)
            # The first frame is read now for the summary; its damage is
            # raised where the frames are read.
            self._pending: Optional[Tuple[Any, ...]] = None
            self._fault: Optional[Error] = None
            first = _EMPTY_FRAME
            try:
                place = self._reader.next()
                if place is not None:
                    at, length = place[0], place[2]
                    self._pending = (bytes(self._reader.view[at:at + length]),) + place[1:]
                    first = self._pending[0]
            except Error as fault:
                self._fault = fault
            self.info = stream_info(self.header, first)
        except BaseException:
            self._reader.close()
            raise
        self.frames_read = 0

    @property
    def position(self) -> int:
        """The file offset of the next frame."""
        return self._reader.position

    def __repr__(self) -> str:
        return "<framescope.Stream %r codec=%s>" % (self.path, self.codec)

    def close(self) -> None:
        """Closes the file if this stream opened it (a buffer is let go)."""
        self._reader.close()

    def __enter__(self) -> "Stream":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def __iter__(self) -> Iterator[Frame]:
        return self

    def _next_frame(self) -> Optional[Frame]:
        if self._pending is not None:
            buffer, offset = self._pending[0], self._pending[1]
            self._pending = None
        else:
            if self._fault is not None:
                fault, self._fault = self._fault, None
                raise fault
            place = self._reader.next()
            if place is None:
                return None
            at, offset, length = place[0], place[1], place[2]
            buffer = bytes(self._reader.view[at:at + length])
        frame = Frame(buffer, self.frames_read, offset, self.header, self.video_type)
        self.frames_read += 1
        return frame

    def __next__(self) -> Frame:
        chosen = self.selection
        while True:
            if chosen.ends_before(self.frames_read):
                raise StopIteration
            frame = self._next_frame()
            if frame is None:
                raise StopIteration
            if frame.index < chosen.first:
                continue
            if chosen.by_time() and not chosen.takes_time(stream_info(self.header,
                                                                      frame.buffer).seconds):
                continue
            return frame


def open(source: Source, codec: Optional[str] = None, frames: FramesArg = None,  # noqa: A001
         time: TimeArg = None) -> Stream:
    """Opens a stream file (a path, a binary file object or a buffer): see Stream."""
    return Stream(source, codec, frames, time)


def read_key_file(path: PathLike) -> bytes:
    """A key file's key, as the tool reads it: the file without one trailing
    LF or CR LF, checked (see check_key)."""
    with builtins.open(path, "rb") as file:
        key = file.read(_MAX_KEY + 3)  # enough to tell a key that is too long
    if key.endswith(b"\n"):
        key = key[:-1]
        if key.endswith(b"\r"):
            key = key[:-1]
    return check_key(key)


class UnreadFramesWarning(UserWarning):
    """Encrypted frames that a scan left unread: no key was given, or the key
    did not decrypt them. The message is the tool's note on standard error."""


def _frames(count: int) -> str:
    return "%d frame%s" % (count, "" if count == 1 else "s")


# The tool's --type names and the query type each asks for.
TYPES = {"time": native.GET_USERDATA_INFO_TIME, "0001": native.GET_USERDATA_INFO_0001,
         "feda": native.GET_USERDATA_INFO_FEDA, "fed9": native.GET_USERDATA_INFO_FED9,
         "lpr": native.GET_USERDATA_INFO_LPR, "all": native.GET_USERDATA_INFO_ALL}

class Notes:
    """What scanning one file found besides its items: its notes on unread
    frames (the tool's standard-error lines) in `unread`."""

    def __init__(self) -> None:
        self.unread: List[str] = []


def scan_items(source: Source, key: Optional[bytes], codec: Optional[str], type: str,
               chosen: Selection, into: Notes) -> Iterator[Items]:
    """Every notification of a file that the tool's `userdata` would print,
    in runs of items (each an Items, in stream order).

    The frames are queried where they lie in the reader's memory, runs of
    them in C by the walker when the collector has it (not when frames are
    chosen by time); an encrypted one is copied once, to be decrypted.
    """
    if type not in TYPES:
        raise ValueError("type must be one of %s, not %r" % (", ".join(TYPES), type))
    spare = _SPARE.__dict__.pop("buffer", None)
    reader = FrameReader(source, spare)
    try:
        video_type = userdata.choose_codec(codec, reader.word2)[0]
        # The query of the frames read here, made for the first of them: the
        # walker reads every frame of most files.
        query: Optional[Callable[[int, int], List[Notified]]] = None
        functions = native.load().by_address
        decrypt, info = functions["SA_DecryptOneFrame"], functions["SA_GetStreamInfo"]
        scratch = bytearray(0)
        scratch_address = 0
        key_buffer, key_address = _key_memory(key)
        first, by_time = chosen.first, chosen.by_time()
        if by_time:  # the stream header and a summary, for each frame's time
            header = bytearray(reader.header)
            header_address, _ = native.address_of(header)
            summary = bytearray(ctypes.sizeof(native.tStreamInfo))
            summary_address, _ = native.address_of(summary)
        walker = None if by_time else walk.walker()
        settings = walk.settings(key_address, len(key_buffer), video_type, TYPES[type], first,
                                 chosen.end)
        counts = array.array("q", [0, 0, 0])  # selected, no key, wrong key
        lpr = native.GET_USERDATA_INFO_LPR
        index = -1
        end = chosen.end if chosen.end is not None else 1 << 64
        next_place = reader.next
        # The items of frames read here rather than by the walker, made for the first.
        pending: Optional[Items] = None
        while index + 1 < end:
            if walker is not None:
                at, length = reader.held()
                walked, stop = walker.run(reader.address + at, length, reader.position,
                                          index + 1, settings, counts)
                reader.skip(walked, walker.record[walk.INDEX] - index - 1)
                index = walker.record[walk.INDEX] - 1
                if walker.record[walk.ITEMS]:
                    if pending is not None:
                        yield pending
                        pending = None
                    yield walker.items()
                if stop == walk.STOP_FULL:
                    continue
                if stop == walk.STOP_END:
                    break
                # The next frame the scan's own way: read on, the reader's
                # message for damage, buffers grown.
                if index + 1 >= end:
                    break
            try:
                place = next_place()
            except Error:
                if pending is not None:
                    yield pending
                raise
            if place is None:
                break
            index += 1
            if index < first:
                continue
            at, offset, length, frame_id, _, _, flags = place
            address = reader.address + at
            lost = None  # why the frame cannot be read, when it cannot
            if flags & 3 == 2:
                if key is None:
                    lost = "no key"
                else:
                    if len(scratch) < length:
                        scratch = bytearray(max(length, 2 * len(scratch)))
                        scratch_address, _ = native.address_of(scratch)
                    if walker is not None and walker.frame_needs(length):
                        walker.grow_scratch(length)
                    ctypes.memmove(scratch_address, address, length)
                    if decrypt(scratch_address, length, key_address, len(key_buffer)) == 0:
                        address = scratch_address
                    else:  # a wrong key or a damaged frame: its contents stay unknown
                        lost = "wrong key"
            if by_time:
                # The time of what can be read: the clear frame, else the stored one.
                info(header_address, len(header), address, 0, summary_address, len(summary))
                if not chosen.takes_time(int.from_bytes(summary[8:12], "little")):
                    continue
            counts[0] += 1
            if lost is not None:
                counts[1] += lost == "no key"
                counts[2] += lost == "wrong key"
                continue
            output = 0
            if query is None:
                query = Query(video_type, TYPES[type]).frame
            if pending is None:
                pending = Items()
            for kind, data in query(address, length):
                if kind == lpr:
                    pending.add((index, offset, frame_id, kind, output, data))
                    output += 1
                else:
                    pending.add((index, offset, frame_id, kind, -1, data))
        if pending is not None and len(pending):
            yield pending
        name = reader.path
    finally:
        reader.close()
        # Only copies of the frames left this scan: the read buffer serves
        # this thread's next one (a small one, or the usual large one).
        kept = reader.take_buffer()
        if kept is not None:
            _SPARE.buffer = kept
    selected, unread, wrong_key = counts
    if unread:
        into.unread.append(
            "%s: %s of %d encrypted and not read (no key: give --key-file or --key-env to read "
            "them)" % (name, _frames(unread), selected))
    if wrong_key:
        into.unread.append(
            "%s: %s of %d not read: the key did not decrypt them (wrong key or damaged frame)"
            % (name, _frames(wrong_key), selected))
    if chosen.single and index < chosen.first:
        into.unread.clear()
        raise Error("%s: the stream has %s" % (chosen.given, _frames(index + 1)))


def scan(source: Source, key: Optional[Buffer] = None, codec: Optional[str] = None,
         type: str = "all", frames: FramesArg = None,  # noqa: A002
         time: TimeArg = None) -> Iterator[Record]:
    """Every user-data item of a stream file, one dict per notified item (per
    output for outputs items), equal to the lines of
    ``framescope userdata FILE --json`` with the same options (`key`:
    ``--key-file``, `type`: ``--type``, `frames`, `time`, `codec`).

    `source` is a path, a binary file object or a buffer of the whole file.
    The key is checked at once (check_key). An encrypted frame is read only
    with `key`, from a decrypted copy; without a key, or when the key does
    not decrypt it, it gives no items, and an UnreadFramesWarning at the end
    counts such frames, as the tool does. A damaged file raises Error after
    the items before the damage.
    """
    checked = check_key(key) if key is not None else None
    chosen = select(frames, time)
    if type not in TYPES:
        raise ValueError("type must be one of %s, not %r" % (", ".join(TYPES), type))
    return _scan(source, checked, codec, type, chosen)


def _scan(source: Source, key: Optional[bytes], codec: Optional[str], type: str,
          chosen: Selection) -> Iterator[Record]:
    found = Notes()
    for run in scan_items(source, key, codec, type, chosen, found):
        yield from run
    for message in found.unread:
        warnings.warn(UnreadFramesWarning(message), stacklevel=2)
