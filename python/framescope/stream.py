"""Stream files: the 88-byte stream header, then frames back to back."""

import builtins
import ctypes
import os
import struct
import warnings
from dataclasses import dataclass
from datetime import datetime
from typing import Any, BinaryIO, Dict, Iterator, List, Optional, Union

from . import native, userdata
from .errors import Error, check

Buffer = Union[bytes, bytearray]
PathLike = Union[str, bytes, "os.PathLike[str]"]

_FRAME_HEADER = struct.Struct("<4xIB3xIIIBBH2xH")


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
    frame (bytes or bytearray); raises Error on the library's refusal."""
    record = native.tStreamInfo()
    head_len = len(stream_header) if stream_header is not None else 0
    code = native.SA_GetStreamInfo(native.byte_pointer(stream_header), head_len,
                                   native.byte_pointer(frame), 0, ctypes.byref(record),
                                   ctypes.sizeof(record))
    check("SA_GetStreamInfo", code)
    return StreamInfo(record.uiWord0, record.uiWord2, record.uiWord4,
                      userdata.utc(record.uiAbsTime), record.uiAbsTime, record.uiFrameType,
                      record.uiFlag, record.uiReserved)


_CODEC_CODES = (native.SA_VIDEO_H264, native.SA_VIDEO_H264_ALT, native.SA_VIDEO_H265)

# A frame of no data and no blocks: reads the stream header's own values.
_EMPTY_FRAME = bytes(4) + native.SA_FRAME_HEADER_SIZE.to_bytes(4, "little") + bytes(24)


def header_problem(frame_len, data_len, blocks, block_size):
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

    def __init__(self, buffer, index=0, offset=0, stream_header=None,
                 video_type=native.SA_VIDEO_H264):
        self.buffer = bytes(buffer)
        (frame_len, self.frame_type, self.frame_id, self.header_seconds, data_len,
         num_a, num_b, self.block_size, self.flags) = _FRAME_HEADER.unpack_from(self.buffer)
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
        self._time = None

    def __repr__(self):
        return ("<framescope.Frame index=%d offset=%d frame_id=%d type=%d%s>"
                % (self.index, self.offset, self.frame_id, self.frame_type,
                   " encrypted" if self.encrypted else ""))

    @property
    def encrypted(self):
        return self.flags & 3 == 2

    @property
    def header_time(self):
        return userdata.utc(self.header_seconds)

    @property
    def data(self):
        end = native.SA_FRAME_HEADER_SIZE + self.data_len
        return self.buffer[native.SA_FRAME_HEADER_SIZE:end]

    @property
    def data_len(self):
        return len(self.buffer) - native.SA_FRAME_HEADER_SIZE - \
            (self.block_num_a + self.block_num_b) * self.block_size

    @property
    def blocks(self):
        start = native.SA_FRAME_HEADER_SIZE + self.data_len
        size = self.block_size
        return [self.buffer[start + i * size:start + (i + 1) * size]
                for i in range(self.block_num_a + self.block_num_b)]

    @property
    def time(self):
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
        """The frame with its data decrypted by `key` (bytes, 1 to 16) and its
        encryption bits cleared; raises Error when the library refuses."""
        if not isinstance(key, (bytes, bytearray)):
            raise TypeError("key must be bytes, not %s" % type(key).__name__)
        clear = bytearray(self.buffer)
        key = bytes(key)
        code = native.SA_DecryptOneFrame(native.byte_pointer(clear), len(clear),
                                         native.byte_pointer(key), len(key))
        if code != native.SA_OK:
            context = "frame %d at offset %d" % (self.index, self.offset)
            raise Error.of_result("SA_DecryptOneFrame", code, context)
        flags = int.from_bytes(clear[30:32], "little") & ~3
        clear[30:32] = flags.to_bytes(2, "little")
        return Frame(clear, self.index, self.offset, self._stream_header, self.video_type)


class Stream:
    """A stream file open for reading: an iterator of its frames.

    `source` is a path or a binary file object (read from where it stands,
    left open). `codec` ("h264" or "h265") says how user data is read;
    without it the stream header's word2 decides, else H.264. A damaged frame
    raises Error with the file offset, after the frames before it.
    """

    def __init__(self, source, codec=None):
        if isinstance(source, (str, bytes, os.PathLike)):
            self.path = os.fsdecode(source)
            self._file = builtins.open(source, "rb", buffering=1 << 20)
            self._owned = True
        else:
            self.path = str(getattr(source, "name", "<stream>"))
            self._file = source
            self._owned = False
        try:
            self.header = self._read(native.SA_STREAM_HEADER_SIZE)
            if not self.header:
                raise Error.in_file(self.path, 0, "empty file: no stream header")
            if len(self.header) < native.SA_STREAM_HEADER_SIZE:
                raise Error.in_file(self.path, 0, "stream header cut short: %d of %d bytes"
                                    % (len(self.header), native.SA_STREAM_HEADER_SIZE))
            self.info = stream_info(self.header, _EMPTY_FRAME)
            self.video_type, self.codec, self.codec_from = userdata.choose_codec(
                codec, self.info.word2)
        except BaseException:
            self.close()
            raise
        self.frames_read = 0
        self.position = native.SA_STREAM_HEADER_SIZE

    def __repr__(self):
        return "<framescope.Stream %r codec=%s>" % (self.path, self.codec)

    def close(self):
        """Closes the file if this stream opened it."""
        if self._owned and not self._file.closed:
            self._file.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __iter__(self):
        return self

    def _read(self, size):
        """`size` bytes, fewer only at the end of the file (pipes give less a read)."""
        data = self._file.read(size)
        if data is None or len(data) in (0, size):
            return data or b""
        pieces = [data]
        got = len(data)
        while got < size:
            more = self._file.read(size - got)
            if not more:
                break
            pieces.append(more)
            got += len(more)
        return b"".join(pieces)

    def _damaged(self, offset, problem):
        detail = "frame %d: %s" % (self.frames_read, problem)
        if self.frames_read == 0 and self.info.word2 not in _CODEC_CODES:
            # Random bytes read as a stream header: say so rather than leave
            # the reader puzzling over frame fields.
            detail += (" (the stream header's word2 %d is no codec code 21, 22 or 23 and no "
                       "frame follows it: not a stream file?)" % self.info.word2)
        return Error.in_file(self.path, offset, detail)

    def __next__(self) -> Frame:
        offset = self.position
        head = self._read(native.SA_FRAME_HEADER_SIZE)
        if not head:
            raise StopIteration
        if len(head) < native.SA_FRAME_HEADER_SIZE:
            raise self._damaged(offset, "frame header cut short: %d of %d bytes"
                                % (len(head), native.SA_FRAME_HEADER_SIZE))
        frame_len, _, _, _, data_len, num_a, num_b, block_size, _ = _FRAME_HEADER.unpack(head)
        problem = header_problem(frame_len, data_len, num_a + num_b, block_size)
        if problem is not None:
            raise self._damaged(offset, "invalid frame header: " + problem)
        rest = self._read(frame_len - native.SA_FRAME_HEADER_SIZE)
        if len(rest) < frame_len - native.SA_FRAME_HEADER_SIZE:
            raise self._damaged(offset, "frame runs past the end of the file: uiFrameLen %d but "
                                "only %d bytes are left from its start"
                                % (frame_len, len(head) + len(rest)))
        frame = Frame(head + rest, self.frames_read, offset, self.header, self.video_type)
        self.frames_read += 1
        self.position += frame_len
        return frame


def open(source: Union[PathLike, BinaryIO], codec: Optional[str] = None) -> Stream:  # noqa: A001
    """Opens a stream file (a path or a binary file object): see Stream."""
    return Stream(source, codec)


def read_key_file(path: PathLike) -> bytes:
    """A key file's bytes, without one trailing LF or CR LF (as the tool reads it)."""
    with builtins.open(path, "rb") as file:
        key = file.read()
    if key.endswith(b"\r\n"):
        return key[:-2]
    if key.endswith(b"\n"):
        return key[:-1]
    return key


class UnreadFramesWarning(UserWarning):
    """Encrypted frames that a scan left unread: no key was given, or the key
    did not decrypt them. The message is the tool's note on standard error."""


def _frames(count):
    return "%d frame%s" % (count, "" if count == 1 else "s")


def scan(path: PathLike, key: Optional[Buffer] = None,
         codec: Optional[str] = None) -> Iterator[Dict[str, Any]]:
    """Every user-data item of a stream file, one dict per notified item (per
    output for outputs items), equal to the lines of
    ``framescope userdata FILE --json`` (with the same key: ``--key-file``).

    An encrypted frame is read only with `key` (bytes), from a decrypted copy;
    without a key, or when the key does not decrypt it, it gives no items, and
    an UnreadFramesWarning at the end counts such frames, as the tool does. A
    damaged file raises Error after the items before the damage.
    """
    selected = unread = wrong_key = 0
    with open(path, codec) as stream:
        for frame in stream:
            selected += 1
            if frame.encrypted:
                if key is None:
                    unread += 1
                    continue
                try:
                    frame = frame.decrypt(key)
                except Error:  # a wrong key or a damaged frame: its contents stay unknown
                    wrong_key += 1
                    continue
            for note in frame.notifications():
                yield userdata.json_line(frame, note)
        name = stream.path
    if unread:
        warnings.warn(UnreadFramesWarning(
            "%s: %s of %d encrypted and not read (no key: give --key-file or --key-env to read "
            "them)" % (name, _frames(unread), selected)), stacklevel=2)
    if wrong_key:
        warnings.warn(UnreadFramesWarning(
            "%s: %s of %d not read: the key did not decrypt them (wrong key or damaged frame)"
            % (name, _frames(wrong_key), selected)), stacklevel=2)
