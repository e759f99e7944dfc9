"""User data of one frame: the notification callback, decoded items, and the
lines that ``framescope userdata --json`` prints."""

import ctypes
import datetime
from dataclasses import dataclass
from typing import Any, Callable, List, Optional, Tuple, Union

from . import native

# Notification type -> (the tool's --type name, the item's tag in hexadecimal).
KINDS = {
    native.GET_USERDATA_INFO_TIME: ("time", "fed3"),
    native.GET_USERDATA_INFO_0001: ("0001", "0001"),
    native.GET_USERDATA_INFO_FEDA: ("feda", "feda"),
    native.GET_USERDATA_INFO_FED9: ("fed9", "fed9"),
    native.GET_USERDATA_INFO_LPR: ("lpr", "fed5"),
}

CODECS = {"h264": native.SA_VIDEO_H264, "h265": native.SA_VIDEO_H265}


def choose_codec(codec: Optional[str], header_word2: int) -> Tuple[int, str, str]:
    """(video type code, codec name, where it came from), as the tool decides.

    `codec` ("h264", "h265" or None) wins; else the stream header's word2 when
    it holds 21, 22 or 23; else H.264.
    """
    if codec is not None:
        if codec not in CODECS:
            raise ValueError("codec must be 'h264' or 'h265', not %r" % (codec,))
        return CODECS[codec], codec, "argument"
    if header_word2 in (native.SA_VIDEO_H264, native.SA_VIDEO_H264_ALT):
        return header_word2, "h264", "stream header"
    if header_word2 == native.SA_VIDEO_H265:
        return native.SA_VIDEO_H265, "h265", "stream header"
    return native.SA_VIDEO_H264, "h264", "default"


def utc(seconds: int) -> datetime.datetime:
    """An aware datetime in UTC of a seconds count since 1970."""
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc)


def iso_utc(seconds: int) -> str:
    """``2023-11-14T22:13:20Z``: the tool's form of a time."""
    return utc(seconds).strftime("%Y-%m-%dT%H:%M:%SZ")


def time_item_seconds(data: bytes) -> int:
    """The seconds count of a time item: its first 4 bytes, little-endian."""
    return int.from_bytes(bytes(data[:4]), "little")


def get_user_data_info_ex(frame: Any, video_type: int = native.SA_VIDEO_H264,
                          query_type: int = native.GET_USERDATA_INFO_ALL, out: Any = None,
                          notify: Optional[Callable[[int, int, bytes, native.tInfo], None]] = None,
                          notify_id: int = 0, frame_len: Optional[int] = None) -> int:
    """Calls SA_GetUserDataInfoEx on `frame` (bytes or bytearray, or None).

    `out` is the result record of the query type (a ctypes record, e.g.
    ``native.tUserDataAll()``) or None to be notified only; `notify`, when
    given, is called as ``notify(notify_id, type, data, info)`` once per
    notification, with `data` the item's bytes and `info` a copy of the
    tInfo record. `frame_len` defaults to the buffer's length. Returns the
    library's result code (-105 only means nothing of the type was found);
    an exception raised by `notify` is raised again when the call returns.
    """
    failures: List[BaseException] = []

    def trampoline(iid: int, itype: int, data: Any, length: int, info: Any, user: Any) -> None:
        try:
            if failures:
                return
            payload = ctypes.string_at(data, length) if data and length > 0 else b""
            record = native.tInfo.from_buffer_copy(info.contents) if info else native.tInfo()
            assert notify is not None
            notify(iid, itype, payload, record)
        except BaseException as error:  # nothing may unwind through the library
            failures.append(error)

    param = native.InParam()
    param.iSize = ctypes.sizeof(param)
    param.iType = query_type
    param.pucFrameBuf = native.byte_pointer(frame)
    param.iFrameLen = (len(frame) if frame is not None else 0) if frame_len is None else frame_len
    param.iVideoType = video_type
    param.iId = notify_id
    # The record holds the callback object for as long as the call runs.
    param.pfnNotify = native.PFN_USERDATA_NOTIFY(trampoline) if notify else \
        native.PFN_USERDATA_NOTIFY()
    code = native.SA_GetUserDataInfoEx(ctypes.byref(param), ctypes.sizeof(param),
                                       ctypes.byref(out) if out is not None else None,
                                       ctypes.sizeof(out) if out is not None else 0)
    if failures:
        raise failures[0]
    return code


@dataclass(frozen=True)
class Notification:
    """One notification: an item, or one output of an outputs item (numbered
    among the frame's outputs)."""
    type: str
    tag: str
    data: bytes
    output: Union[int, None] = None


def notifications(frame: Any, video_type: int) -> List[Notification]:
    """Every item the library notifies for `frame` (any bytes-like buffer), in
    container order, whole (notified without a result record, so never cut
    to a stored limit)."""
    from .query import Query  # query needs the loaded library; this module does not

    held = native.Borrowed(frame)
    try:
        notified = Query(video_type).frame(held.address, held.length)
    finally:
        held.release()
    found = []
    outputs = 0
    for kind, data in notified:
        if kind not in KINDS:
            continue
        name, tag = KINDS[kind]
        output = None
        if kind == native.GET_USERDATA_INFO_LPR:
            output, outputs = outputs, outputs + 1
        found.append(Notification(name, tag, data, output))
    return found


@dataclass(frozen=True)
class Item:
    """A decoded user-data item.

    type  "time", "0001", "feda", "fed9" or "lpr" (outputs, tag fed5)
    tag   the item's tag in hexadecimal ("fed3", "0001", "feda", "fed9", "fed5")
    value a datetime (UTC) for time, a list of bytes (one per output) for
          outputs, the item's bytes otherwise
    """
    type: str
    tag: str
    value: Union[datetime.datetime, bytes, List[bytes]]


def items(found: List[Notification]) -> List[Item]:
    """Items of a frame's notifications. Outputs notified one after another
    form one item: two outputs items back to back come as one."""
    result: List[Item] = []
    for note in found:
        if note.type == "lpr":
            last = result[-1].value if result and result[-1].type == "lpr" else None
            if isinstance(last, list):
                last.append(note.data)
            else:
                result.append(Item("lpr", note.tag, [note.data]))
        elif note.type == "time":
            result.append(Item("time", note.tag, utc(time_item_seconds(note.data))))
        else:
            result.append(Item(note.type, note.tag, note.data))
    return result
