"""One user-data query per frame, its notifications collected in C.

The C collector (framescope_collect_notify, shipped beside the library)
appends each notification to a buffer as it comes: the frame's whole query
is one call from Python, and its items are decoded from the buffer after.
Without the collector a ctypes callback collects the same notifications,
one Python call each.
"""

import ctypes
import struct
from typing import Any, Callable, List, Tuple

from . import native

Notified = Tuple[int, bytes]  # (notification type, the item's bytes)

# InParam in the platform's natural layout: iSize, iType, pucFrameBuf,
# iFrameLen, iVideoType, iId, pfnNotify, pUser.
_PARAM = struct.Struct("@iiPiiiPP")
_FRAME = struct.Struct("@Pi")  # pucFrameBuf, iFrameLen
_FRAME_AT = 8  # after two int32, whatever the pointer size
# The collector's record: out, capacity, used, needed, count.
_COLLECT = struct.Struct("@Piiii")
_COUNTS = struct.Struct("@iii")  # used, needed, count
_COUNTS_AT = struct.calcsize("@Pi")
_ENTRY = struct.Struct("<ii")

# Room for a frame's notifications: the user-data payload is at most 1024
# bytes, and at most SA_MAX_NOTIFY notifications come, 8 bytes of header each.
_ROOM = 1024 + 8 * native.SA_MAX_NOTIFY


class Query:
    """Queries frames with one result record, buffers reused from frame to frame."""

    def __init__(self, video_type: int, query_type: int = native.GET_USERDATA_INFO_ALL) -> None:
        loaded = native.load()
        self._call: Any = loaded.by_address["SA_GetUserDataInfoEx"]
        self._out = bytearray(_ROOM)
        self._out_address, _ = native.address_of(self._out)
        self._collect = bytearray(_COLLECT.size)
        self._collect_address, _ = native.address_of(self._collect)
        self._param = bytearray(_PARAM.size)
        self._param_address, _ = native.address_of(self._param)
        self._found: List[Notified] = []
        self._callback: Any = None
        self.frame: Callable[[int, int], List[Notified]]
        _COLLECT.pack_into(self._collect, 0, self._out_address, len(self._out), 0, 0, 0)
        if loaded.collect is not None:
            notify, user = loaded.collect, self._collect_address
            self.frame = self._collected
        else:
            self._callback = native.PFN_USERDATA_NOTIFY(self._note)
            notify = ctypes.cast(self._callback, ctypes.c_void_p).value or 0
            user = 0
            self.frame = self._called_back
        _PARAM.pack_into(self._param, 0, _PARAM.size, query_type, 0, 0, video_type, 0, notify,
                         user)

    def _grow(self, needed: int) -> None:
        self._out = bytearray(needed)
        self._out_address, _ = native.address_of(self._out)
        _COLLECT.pack_into(self._collect, 0, self._out_address, len(self._out), 0, 0, 0)

    def _collected(self, address: int, frame_len: int) -> List[Notified]:
        """The notifications of the frame at `address`, `frame_len` bytes long."""
        _FRAME.pack_into(self._param, _FRAME_AT, address, frame_len)
        collect = self._collect
        _COUNTS.pack_into(collect, _COUNTS_AT, 0, 0, 0)
        self._call(self._param_address, _PARAM.size, None, 0)
        used, needed, _ = _COUNTS.unpack_from(collect, _COUNTS_AT)
        if needed > len(self._out):  # more than a payload's worth: again, with room
            self._grow(needed)
            return self._collected(address, frame_len)
        found = []
        out = self._out
        at = 0
        while at < used:
            kind, length = _ENTRY.unpack_from(out, at)
            at += 8
            found.append((kind, bytes(out[at:at + length])))
            at += length
        return found

    def _note(self, _iid: int, kind: int, data: Any, length: int, _info: Any,
              _user: Any) -> None:
        self._found.append((kind, ctypes.string_at(data, length) if data and length > 0
                            else b""))

    def _called_back(self, address: int, frame_len: int) -> List[Notified]:
        _FRAME.pack_into(self._param, _FRAME_AT, address, frame_len)
        self._found = []
        self._call(self._param_address, _PARAM.size, None, 0)
        return self._found
