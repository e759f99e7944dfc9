"""framescope: frames, user data and decryption of framed video stream files.

    import framescope
    for item in framescope.scan("rec.fss"):          # one dict per item
        print(item["frame"], item["type"], item["value"])
    with framescope.open("rec.fss") as stream:       # frame by frame
        for frame in stream:
            print(frame.index, frame.time, frame.user_data())
    for result in framescope.scan_many(paths, workers=8):   # many files
        print(result.path, result.error or len(result.items))

A ctypes binding of the shared library (libframescope.so, framescope.dll):
the wheel carries it; else set FRAMESCOPE_LIBRARY to its path, or put it
(with libcorelog.so) beside this package, or where the system finds
libraries. The library's failure reports go to the logger
"framescope.library" when it runs with the project's corelog.
"""

from . import native
from .errors import Error
from .items import Items
from .many import FileResult, scan_many
from .native import (SA_DecryptOneFrame, SA_GetStreamInfo, SA_GetUserDataInfo,
                     SA_GetUserDataInfoEx, library_path)
from .stream import (Frame, Stream, StreamInfo, UnreadFramesWarning, check_key, open,
                     read_key_file, scan, stream_info)
from .userdata import Item, get_user_data_info_ex

# The library version this package is made for (project(VERSION) in CMakeLists.txt).
__version__ = "1.0.0"

__all__ = [
    "Error", "FileResult", "Frame", "Item", "Items", "Stream", "StreamInfo",
    "SA_DecryptOneFrame", "SA_GetStreamInfo", "SA_GetUserDataInfo", "SA_GetUserDataInfoEx",
    "UnreadFramesWarning", "check_key", "get_user_data_info_ex", "library_path", "native",
    "open", "read_key_file", "scan", "scan_many", "stream_info",
]
