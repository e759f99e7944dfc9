"""The binary interface of the shared library, declared once for ctypes.

Records, constants, the callback type and the four exported functions, as
``include/framescope.h`` declares them. Each function here takes ctypes
arguments and returns the library's result code unchanged; the rest of the
package builds on them.

The library is found, on first use, through the ``FRAMESCOPE_LIBRARY``
environment variable (a path), else beside this package, else through the
system's own search. On Windows the exports and the callback are stdcall
(``WinDLL``, ``WINFUNCTYPE``); elsewhere they use the C convention
(``CDLL``, ``CFUNCTYPE``).
"""

import atexit
import ctypes
import ctypes.util
import logging
import os
import sys
import threading
from ctypes import POINTER, Structure, c_char_p, c_int32, c_uint8, c_uint16, c_uint32, c_void_p
from typing import Any, Dict, List, Optional, Tuple

SA_OK = 0
SA_ERR_TYPE_RANGE = -100
SA_ERR_NULL_ARGUMENT = -101
SA_ERR_FRAME_HEADER = -102
SA_ERR_FRAME_LEN = -104
SA_ERR_USERDATA_PARSE = -105
SA_STREAMINFO_ERR_NULL_OUTBUF = -1
SA_STREAMINFO_ERR_NULL_FRAME = -2
SA_STREAMINFO_ERR_FRAME_HEADER = -3
SA_STREAMINFO_ERR_NULL_STREAM_HEADER = -4
SA_STREAMINFO_ERR_SHORT_STREAM_HEADER = -5
SA_DECRYPT_ERR_KEY = -2
SA_DECRYPT_ERR_NOT_ENCRYPTED = -3
SA_DECRYPT_ERR_FAILED = -4

SA_FRAME_HEADER_SIZE = 32
SA_FRAME_MAX_LEN = 0x300000
SA_STREAM_HEADER_SIZE = 88
SA_ENCRYPTED_DATA_SIZE = 64
SA_ITEM0001_MAX_DATA = 64
SA_ITEM_FEDA_MAX = 552
SA_ITEM_FED9_MAX = 328
SA_LPR_SLOTS = 16
SA_LPR_SLOT_SIZE = 80
SA_MAX_NOTIFY = 1008

SA_VIDEO_H264 = 21
SA_VIDEO_H264_ALT = 22
SA_VIDEO_H265 = 23

GET_USERDATA_INFO_MIN = 0
GET_USERDATA_INFO_TIME = 0
GET_USERDATA_INFO_FED1 = 1
GET_USERDATA_INFO_FED4 = 2
GET_USERDATA_INFO_FED2 = 3
GET_USERDATA_INFO_0001 = 4
GET_USERDATA_INFO_FEDA = 5
GET_USERDATA_INFO_FED9 = 6
GET_USERDATA_INFO_LPR = 7
GET_USERDATA_INFO_MAX = 8
GET_USERDATA_INFO_ALL = 255

ON_WINDOWS = sys.platform == "win32"
POINTER_SIZE = ctypes.sizeof(c_void_p)

# What each result code means, per function: codes -1 to -5 differ between
# functions, codes from -100 down mean the same everywhere.
_COMMON_CODES = {
    SA_ERR_TYPE_RANGE: ("SA_ERR_TYPE_RANGE", "query type outside 0..8 and not 255"),
    SA_ERR_NULL_ARGUMENT: ("SA_ERR_NULL_ARGUMENT", "a required pointer argument is null"),
    SA_ERR_FRAME_HEADER: ("SA_ERR_FRAME_HEADER", "frame header missing or invalid"),
    SA_ERR_FRAME_LEN: ("SA_ERR_FRAME_LEN", "frame length is 0 or negative"),
    SA_ERR_USERDATA_PARSE: ("SA_ERR_USERDATA_PARSE", "the user-data parse failed"),
}
_FUNCTION_CODES: Dict[str, Dict[int, Tuple[str, str]]] = {
    "SA_GetStreamInfo": {
        SA_STREAMINFO_ERR_NULL_OUTBUF: ("SA_STREAMINFO_ERR_NULL_OUTBUF", "_pvOutBuf is NULL"),
        SA_STREAMINFO_ERR_NULL_FRAME: ("SA_STREAMINFO_ERR_NULL_FRAME", "_pucFrameBuf is NULL"),
        SA_STREAMINFO_ERR_FRAME_HEADER: (
            "SA_STREAMINFO_ERR_FRAME_HEADER", "the frame header is invalid"),
        SA_STREAMINFO_ERR_NULL_STREAM_HEADER: (
            "SA_STREAMINFO_ERR_NULL_STREAM_HEADER", "_pucStreamHead is NULL"),
        SA_STREAMINFO_ERR_SHORT_STREAM_HEADER: (
            "SA_STREAMINFO_ERR_SHORT_STREAM_HEADER", "_uiStreamHeadLen below 88"),
    },
    "SA_DecryptOneFrame": {
        SA_DECRYPT_ERR_KEY: ("SA_DECRYPT_ERR_KEY", "key missing, key length <= 0, or empty key"),
        SA_DECRYPT_ERR_NOT_ENCRYPTED: (
            "SA_DECRYPT_ERR_NOT_ENCRYPTED", "frame is not marked as encrypted"),
        SA_DECRYPT_ERR_FAILED: (
            "SA_DECRYPT_ERR_FAILED", "decryption refused: wrong key or damaged frame"),
    },
    "SA_GetUserDataInfo": {},
    "SA_GetUserDataInfoEx": {},
}


def code_name(function: str, code: int) -> Tuple[str, str]:
    """The header's name and meaning of `code` returned by `function`.

    Returns ``(name, meaning)``; an unknown code gives ``("unknown", ...)``.
    """
    if code == SA_OK:
        return "SA_OK", "success"
    known = _FUNCTION_CODES.get(function, {}).get(code) or _COMMON_CODES.get(code)
    return known or ("unknown", "a result code the header does not name")


class tStreamInfo(Structure):
    """Stream-information record (28 bytes), filled by SA_GetStreamInfo."""
    _fields_ = [
        ("uiWord2", c_uint32),
        ("uiWord4", c_uint32),
        ("uiAbsTime", c_uint32),
        ("uiFrameType", c_uint32),
        ("uiFlag", c_uint32),
        ("uiWord0", c_uint32),
        ("uiReserved", c_uint32),
    ]


class tTime(Structure):
    """Time record (16 bytes): a UTC calendar time and its seconds count."""
    _fields_ = [
        ("usYear", c_uint16),
        ("usMonth", c_uint16),
        ("usDay", c_uint16),
        ("usHour", c_uint16),
        ("usMinute", c_uint16),
        ("usSecond", c_uint16),
        ("uiTime", c_uint32),
    ]


class tItem0001(Structure):
    """Record of user-data item 0x0001 (72 bytes)."""
    _fields_ = [
        ("iSize", c_int32),
        ("ucData", c_uint8 * SA_ITEM0001_MAX_DATA),
        ("iLen", c_int32),
    ]


class tLpr(Structure):
    """Outputs record of item 0xFED5; set iSize before the query."""
    _fields_ = [
        ("iNumOutputs", c_int32),
        ("iSize", c_int32),
        ("ucOutput", (c_uint8 * SA_LPR_SLOT_SIZE) * SA_LPR_SLOTS),
    ]


class tUserDataAll(Structure):
    """Composite record of an all-types query: every member back to back."""
    _fields_ = [
        ("stTime", tTime),
        ("stItem0001", tItem0001),
        ("ucItemFEDA", c_uint8 * SA_ITEM_FEDA_MAX),
        ("ucItemFED9", c_uint8 * SA_ITEM_FED9_MAX),
        ("stLpr", tLpr),
    ]


class tInfo(Structure):
    """Notification record (16 bytes), valid only while the callback runs."""
    _fields_ = [
        ("iSize", c_int32),
        ("uiFrameId", c_uint32),
        ("uiFrameType", c_uint32),
        ("uiAbsTime", c_uint32),
    ]


# getattr: WINFUNCTYPE and WinDLL exist only on Windows.
_FUNCTYPE: Any = getattr(ctypes, "WINFUNCTYPE") if ON_WINDOWS else ctypes.CFUNCTYPE

# void cb(int32 iId, int32 iType, const uint8* pvData, int32 iDataLen,
#         const tInfo* ptInfo, void* pUser)
PFN_USERDATA_NOTIFY = _FUNCTYPE(None, c_int32, c_int32, POINTER(c_uint8), c_int32,
                                POINTER(tInfo), c_void_p)


class InParam(Structure):
    """Input-parameter record of SA_GetUserDataInfoEx.

    32 bytes with 4-byte pointers, 48 with 8-byte pointers (natural layout).
    A callback stored in pfnNotify stays referenced by the record, so it
    lives at least as long as the record does.
    """
    _fields_ = [
        ("iSize", c_int32),
        ("iType", c_int32),
        ("pucFrameBuf", POINTER(c_uint8)),
        ("iFrameLen", c_int32),
        ("iVideoType", c_int32),
        ("iId", c_int32),
        ("pfnNotify", PFN_USERDATA_NOTIFY),
        ("pUser", c_void_p),
    ]


# The header's figures: sizes and offsets of the records, the 32-bit binary
# layout (InParam also with 8-byte pointers, the natural C layout there).
_INPARAM_OFFSETS = {
    4: {"iSize": 0, "iType": 4, "pucFrameBuf": 8, "iFrameLen": 12, "iVideoType": 16,
        "iId": 20, "pfnNotify": 24, "pUser": 28, "": 32},
    8: {"iSize": 0, "iType": 4, "pucFrameBuf": 8, "iFrameLen": 16, "iVideoType": 20,
        "iId": 24, "pfnNotify": 32, "pUser": 40, "": 48},
}
LAYOUT = {
    tStreamInfo: {"uiAbsTime": 8, "uiWord0": 20, "": 28},
    tTime: {"uiTime": 12, "": 16},
    tItem0001: {"ucData": 4, "iLen": 68, "": 72},
    tLpr: {"ucOutput": 8, "": 8 + SA_LPR_SLOT_SIZE * SA_LPR_SLOTS},
    tUserDataAll: {"stItem0001": 16, "ucItemFEDA": 88, "ucItemFED9": 640, "stLpr": 968,
                   "": 976 + SA_LPR_SLOT_SIZE * SA_LPR_SLOTS},
    tInfo: {"": 16},
    InParam: _INPARAM_OFFSETS.get(POINTER_SIZE, {}),
}


def _check_layout() -> None:
    """Refuses to run with record layouts that differ from the header's."""
    if POINTER_SIZE not in _INPARAM_OFFSETS:
        raise ImportError("framescope: unsupported pointer size %d" % POINTER_SIZE)
    for record, figures in LAYOUT.items():
        for field, expected in figures.items():
            actual = ctypes.sizeof(record) if field == "" else getattr(record, field).offset
            if actual != expected:
                what = "size" if field == "" else "offset of " + field
                raise ImportError("framescope: %s of %s is %d, the header says %d"
                                  % (what, record.__name__, actual, expected))


_check_layout()


def _library_names() -> List[str]:
    if ON_WINDOWS:
        return ["framescope.dll"]
    if sys.platform == "darwin":
        return ["libframescope.dylib"]
    return ["libframescope.so", "libframescope.so.1"]


def _companion_names(stem: str) -> List[str]:
    """File names of a library that ships beside libframescope (corelog, collector)."""
    if ON_WINDOWS:
        return [stem + ".dll"]
    if sys.platform == "darwin":
        return ["lib%s.dylib" % stem]
    return ["lib%s.so" % stem]


_HERE = os.path.dirname(os.path.abspath(__file__))


def library_path() -> str:
    """The library this package loads: a path, or a name for the system's search."""
    given = os.environ.get("FRAMESCOPE_LIBRARY")
    if given:
        return given
    for name in _library_names():
        beside = os.path.join(_HERE, name)
        if os.path.exists(beside):
            return beside
    return ctypes.util.find_library("framescope") or _library_names()[0]


def _beside(path: str, stem: str) -> Optional[str]:
    """A companion library in this package's folder, else in the folder of `path`."""
    folders = [_HERE] + ([os.path.dirname(path)] if os.path.dirname(path) else [])
    for folder in folders:
        for name in _companion_names(stem):
            candidate = os.path.join(folder, name)
            if os.path.exists(candidate):
                return candidate
    return None


def _prototype(lib: Any) -> Any:
    u8p = POINTER(c_uint8)
    signatures = {
        "SA_DecryptOneFrame": [u8p, c_int32, u8p, c_int32],
        "SA_GetStreamInfo": [u8p, c_uint32, u8p, c_int32, c_void_p, c_int32],
        "SA_GetUserDataInfo": [c_int32, u8p, c_int32, c_void_p, c_int32],
        "SA_GetUserDataInfoEx": [POINTER(InParam), c_int32, c_void_p, c_int32],
    }
    for name, argtypes in signatures.items():
        function = getattr(lib, name)
        function.argtypes = argtypes
        function.restype = c_int32
    return lib


class Loaded:
    """The loaded library, and what the package calls it through.

    by_address  the four functions again, with every pointer an address
                (int): the scan's per-frame calls skip the pointer objects
    collect     the address of the C notification callback
                (framescope_collect_notify), or None without the collector
    walk        the collector's framescope_collect_walk, or None without it
    """

    def __init__(self, lib: Any, by_address: Dict[str, Any], collect: Optional[int],
                 walk: Any = None) -> None:
        self.lib = lib
        self.by_address = by_address
        self.collect = collect
        self.walk = walk


def _by_address(lib: Any) -> Dict[str, Any]:
    signatures = {
        "SA_DecryptOneFrame": [c_void_p, c_int32, c_void_p, c_int32],
        "SA_GetStreamInfo": [c_void_p, c_uint32, c_void_p, c_int32, c_void_p, c_int32],
        "SA_GetUserDataInfoEx": [c_void_p, c_int32, c_void_p, c_int32],
    }
    functions = {}
    for name, argtypes in signatures.items():
        function = lib[name]  # a new function object: the prototyped one stays as it is
        function.argtypes = argtypes
        function.restype = c_int32
        functions[name] = function
    return functions


def _load_collector(path: str) -> Tuple[Optional[int], Any]:
    """(the collector's callback address, its walk function), or Nones."""
    found = _beside(path, "framescope_collect")
    if found is None:
        return None, None
    try:
        collector = ctypes.CDLL(found)
    except OSError:
        return None, None
    address = ctypes.cast(collector.framescope_collect_notify, c_void_p).value
    walk = getattr(collector, "framescope_collect_walk", None)  # an older collector lacks it
    if walk is not None:
        walk.argtypes = [c_void_p]
        walk.restype = None
    _keep.append(collector)
    return address, walk


# What lives as long as the process: the collector and the logging sink.
_keep: List[Any] = []
_loaded: Optional[Loaded] = None
_load_lock = threading.Lock()

LOGGER = logging.getLogger("framescope.library")

_SINK_TYPE = ctypes.CFUNCTYPE(None, c_char_p, c_void_p)  # cdecl on every platform


def _to_logging(record: Optional[bytes], _context: Optional[int]) -> None:
    # "<time> ERROR <location><message>": logging stamps its own time.
    text = (record or b"").decode("utf-8", "replace")
    date, marker, rest = text.partition(" ERROR ")
    LOGGER.error("%s", rest if marker else text, extra={"corelog_time": date})


def _route_logging(corelog_path: Optional[str]) -> None:
    """Hands the stand-in corelog's records to `logging` (framescope.library).

    Only the project's stand-in has corelog_standin_set_sink; a host's own
    corelog is left to write where the host sends its records.
    """
    name = corelog_path or _companion_names("corelog")[0]
    try:
        corelog = ctypes.CDLL(name)  # the one the library already loaded
        set_sink = corelog.corelog_standin_set_sink
    except (OSError, AttributeError):
        return
    set_sink.argtypes = [c_void_p, c_void_p]  # the sink as an address: None clears it
    set_sink.restype = None
    sink = _SINK_TYPE(_to_logging)
    _keep.extend([corelog, sink])
    set_sink(ctypes.cast(sink, c_void_p), None)
    # The interpreter's objects go away at exit: the stand-in writes to
    # standard error again from then on.
    atexit.register(set_sink, None, None)


def load() -> Loaded:
    """The library, loaded once, with the collector and the logging route."""
    global _loaded
    with _load_lock:
        if _loaded is None:
            if not ON_WINDOWS and POINTER_SIZE == 4:
                # The i386 library's exports are stdcall, which ctypes offers
                # only on Windows: a call would unbalance the stack.
                raise OSError("framescope: the 32-bit Linux library uses stdcall, "
                              "which ctypes cannot call outside Windows")
            path = library_path()
            loader: Any = getattr(ctypes, "WinDLL") if ON_WINDOWS else ctypes.CDLL
            # A corelog beside the library is loaded first, so that the
            # library finds it there whatever its own search path says.
            corelog = _beside(path, "corelog")
            try:
                if corelog is not None:
                    _keep.append(ctypes.CDLL(corelog))
                lib = _prototype(loader(path))
            except OSError as error:
                raise OSError("framescope: cannot load the library %r (set "
                              "FRAMESCOPE_LIBRARY to its path): %s" % (path, error)) from error
            _route_logging(corelog)
            _loaded = Loaded(lib, _by_address(lib), *_load_collector(path))
        return _loaded


def library() -> Any:
    """The loaded library, with its four functions prototyped (loaded once)."""
    return load().lib


def SA_DecryptOneFrame(frame_buf: Any, frame_len: int, key: Any, key_len: int) -> int:
    """Decrypts an encrypted frame in place; returns the result code."""
    return int(library().SA_DecryptOneFrame(frame_buf, frame_len, key, key_len))


def SA_GetStreamInfo(stream_head: Any, stream_head_len: int, frame_buf: Any, reserved: int,
                     out_buf: Any, out_buf_len: int) -> int:
    """Fills a tStreamInfo from the stream header and one frame; returns the code."""
    return int(library().SA_GetStreamInfo(stream_head, stream_head_len, frame_buf, reserved,
                                          out_buf, out_buf_len))


def SA_GetUserDataInfo(query_type: int, frame_buf: Any, frame_len: int, out_buf: Any,
                       out_buf_len: int) -> int:
    """User data of an H.264 frame without a callback; returns the code."""
    return int(library().SA_GetUserDataInfo(query_type, frame_buf, frame_len, out_buf,
                                            out_buf_len))


def SA_GetUserDataInfoEx(in_param: Any, in_param_size: int, out_buf: Any,
                         out_buf_len: int) -> int:
    """User data of a frame with a notification callback; returns the code."""
    return int(library().SA_GetUserDataInfoEx(in_param, in_param_size, out_buf, out_buf_len))


def byte_pointer(buffer: Any) -> Any:
    """A uint8 pointer to `buffer` (bytes, bytearray or ctypes array), or NULL for None.

    The pointer borrows the buffer: keep the buffer alive for the call.
    bytes are passed without a copy; the library must not write them.
    """
    if buffer is None:
        return None
    if isinstance(buffer, bytes):
        return ctypes.cast(ctypes.c_char_p(buffer), POINTER(c_uint8))
    return ctypes.cast((c_uint8 * len(buffer)).from_buffer(buffer), POINTER(c_uint8))


class _PyBuffer(Structure):
    # CPython's Py_buffer, to borrow the memory of read-only buffers too.
    _fields_ = [("buf", c_void_p), ("obj", c_void_p), ("len", ctypes.c_ssize_t),
                ("itemsize", ctypes.c_ssize_t), ("readonly", ctypes.c_int),
                ("ndim", ctypes.c_int), ("format", c_char_p), ("shape", c_void_p),
                ("strides", c_void_p), ("suboffsets", c_void_p), ("internal", c_void_p)]


_get_buffer = ctypes.pythonapi.PyObject_GetBuffer
_get_buffer.argtypes = [ctypes.py_object, POINTER(_PyBuffer), ctypes.c_int]
_get_buffer.restype = ctypes.c_int
_release_buffer = ctypes.pythonapi.PyBuffer_Release
_release_buffer.argtypes = [POINTER(_PyBuffer)]
_release_buffer.restype = None


class Borrowed:
    """The memory of any contiguous buffer (bytes, bytearray, a read-only
    memoryview, mmap), held until release(): `address` and `length` in bytes.
    While held, the buffer cannot be resized or closed."""

    def __init__(self, source: Any) -> None:
        self._view = _PyBuffer()
        _get_buffer(source, ctypes.byref(self._view), 0)  # PyBUF_SIMPLE: contiguous bytes
        self.address: int = self._view.buf or 0
        self.length: int = self._view.len
        self._held = True

    def release(self) -> None:
        if self._held:
            self._held = False
            _release_buffer(ctypes.byref(self._view))

    def __del__(self) -> None:
        self.release()


def address_of(source: Any) -> Tuple[int, int]:
    """(address, length) of a writable buffer that the caller keeps alive."""
    array = (c_uint8 * len(source)).from_buffer(source)
    return ctypes.addressof(array), len(source)
