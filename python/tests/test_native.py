"""The four exported functions through ctypes: every failure the header names,
with its report, the records as the library fills them, and the callback."""

import ctypes
import gc

import pytest

import framescope
from framescope import native
from framescope.errors import Error
from conftest import KEY, cli_userdata


def frames(path):
    with framescope.open(path) as stream:
        return stream.header, list(stream)


@pytest.fixture(scope="module")
def bufs(streams):
    """Frame buffers: clear, encrypted (with KEY), invalid header, stream header."""
    header, clear = frames(streams["h264"])
    _, locked = frames(streams["h264_encrypted"])
    invalid = bytearray(clear[0].buffer)
    invalid[4:8] = (len(invalid) + 1).to_bytes(4, "little")
    return {"clear": bytearray(clear[0].buffer), "locked": bytearray(locked[0].buffer),
            "invalid": invalid, "header": header}


P = native.byte_pointer


def stream_info(head, frame, out=True, head_len=None):
    record = native.tStreamInfo()
    return native.SA_GetStreamInfo(P(head), len(head) if head_len is None else head_len,
                                   P(frame), 0, ctypes.byref(record) if out else None, 28)


def decrypt(frame, key, frame_len=None):
    size = len(frame) if frame_len is None and frame is not None else (frame_len or 0)
    return native.SA_DecryptOneFrame(P(frame), size, P(key), len(key) if key else 0)


def user_data(query_type, frame, frame_len=None, param=True):
    if not param:
        return native.SA_GetUserDataInfoEx(None, 32, None, 0)
    return framescope.get_user_data_info_ex(frame, 21, query_type, native.tUserDataAll(),
                                            frame_len=frame_len)


# (function, call, code, name, report or None for a silent failure)
FAILURES = [
    ("SA_GetStreamInfo", lambda b: stream_info(b["header"], b["clear"], out=False),
     -1, "SA_STREAMINFO_ERR_NULL_OUTBUF", None),
    ("SA_GetStreamInfo", lambda b: stream_info(b["header"], None),
     -2, "SA_STREAMINFO_ERR_NULL_FRAME", None),
    ("SA_GetStreamInfo", lambda b: stream_info(b["header"], b["invalid"]),
     -3, "SA_STREAMINFO_ERR_FRAME_HEADER", None),
    ("SA_GetStreamInfo", lambda b: stream_info(None, b["clear"], head_len=88),
     -4, "SA_STREAMINFO_ERR_NULL_STREAM_HEADER", None),
    ("SA_GetStreamInfo", lambda b: stream_info(b["header"][:87], b["clear"]),
     -5, "SA_STREAMINFO_ERR_SHORT_STREAM_HEADER", None),
    ("SA_GetUserDataInfo", lambda b: native.SA_GetUserDataInfo(0, P(b["clear"]), 100, None, 0),
     -101, "SA_ERR_NULL_ARGUMENT", "_pucFrameBuf == NULL || _pvOutBuf == NULL"),
    ("SA_GetUserDataInfo",
     lambda b: native.SA_GetUserDataInfo(9, P(b["clear"]), len(b["clear"]),
                                         ctypes.byref(native.tUserDataAll()), 0),
     -100, "SA_ERR_TYPE_RANGE",
     "_iType < GET_USERDATA_INFO_MIN || _iType > GET_USERDATA_INFO_MAX"),
    ("SA_GetUserDataInfoEx", lambda b: user_data(0, None, param=False),
     -101, "SA_ERR_NULL_ARGUMENT", "pInParam == NULL"),
    ("SA_GetUserDataInfoEx", lambda b: user_data(0, b["clear"], frame_len=0),
     -104, "SA_ERR_FRAME_LEN", "_iFrameLen <= 0"),
    ("SA_GetUserDataInfoEx", lambda b: user_data(0, None, frame_len=100),
     -102, "SA_ERR_FRAME_HEADER", "pFrmHeader == NULL"),
    ("SA_GetUserDataInfoEx", lambda b: user_data(0, b["invalid"]),
     -102, "SA_ERR_FRAME_HEADER", "!IsValidFrameHeader"),
    ("SA_GetUserDataInfoEx", lambda b: user_data(-1, b["clear"]),
     -100, "SA_ERR_TYPE_RANGE",
     "_iType < GET_USERDATA_INFO_MIN || _iType > GET_USERDATA_INFO_MAX"),
    ("SA_GetUserDataInfoEx", lambda b: user_data(native.GET_USERDATA_INFO_FED1, b["clear"]),
     -105, "SA_ERR_USERDATA_PARSE", None),
    ("SA_DecryptOneFrame", lambda b: decrypt(None, KEY),
     -101, "SA_ERR_NULL_ARGUMENT", "_pucFrameBuf == NULL"),
    ("SA_DecryptOneFrame", lambda b: decrypt(b["locked"], KEY, frame_len=-5),
     -104, "SA_ERR_FRAME_LEN", "_iFrameLen <= 0"),
    ("SA_DecryptOneFrame", lambda b: decrypt(b["invalid"], KEY),
     -102, "SA_ERR_FRAME_HEADER", "!IsValidFrameHeader"),
    ("SA_DecryptOneFrame", lambda b: decrypt(b["clear"], KEY),
     -3, "SA_DECRYPT_ERR_NOT_ENCRYPTED", None),
    ("SA_DecryptOneFrame", lambda b: decrypt(b["locked"], None),
     -2, "SA_DECRYPT_ERR_KEY", "_pucDecryptKey == NULL"),
    ("SA_DecryptOneFrame", lambda b: decrypt(b["locked"], b"\0key"),
     -2, "SA_DECRYPT_ERR_KEY", "_iKeyLen <=0 || strlen((char*)_pucDecryptKey"),
    ("SA_DecryptOneFrame", lambda b: decrypt(b["locked"], b"wrong"),
     -4, "SA_DECRYPT_ERR_FAILED", "video_AES_CTR fail!"),
    # Short buffers: an encrypted frame shorter than the 96 bytes decryption
    # covers, a buffer shorter than a header, a frame length below a header.
    ("SA_DecryptOneFrame", lambda b: decrypt(short_encrypted_frame(), KEY),
     -4, "SA_DECRYPT_ERR_FAILED", "video_AES_CTR fail!"),
    ("SA_DecryptOneFrame", lambda b: decrypt(b["locked"], KEY, frame_len=31),
     -102, "SA_ERR_FRAME_HEADER", "!IsValidFrameHeader"),
    ("SA_GetUserDataInfoEx", lambda b: user_data(0, b["clear"], frame_len=31),
     -105, "SA_ERR_USERDATA_PARSE", None),
]


def short_encrypted_frame():
    """A valid 40-byte frame header and data, marked encrypted."""
    frame = bytearray(40)
    frame[4:8] = (40).to_bytes(4, "little")
    frame[20:24] = (8).to_bytes(4, "little")
    frame[30:32] = (2).to_bytes(2, "little")
    return frame


@pytest.mark.parametrize("function, call, code, name, report", FAILURES,
                         ids=["%s %s" % (row[0], row[3]) for row in FAILURES])
def test_every_failure_comes_back_with_its_code_and_report(bufs, capfd, caplog, function, call,
                                                           code, name, report):
    # The stand-in's reports reach logging, as records of framescope.library,
    # and nothing reaches standard error.
    before = {k: bytes(v) for k, v in bufs.items()}
    capfd.readouterr()
    caplog.clear()
    assert call(bufs) == code
    reports = [(r.name, r.levelname, r.getMessage()) for r in caplog.records]
    assert capfd.readouterr().err == ""
    if report is None:
        assert reports == []
    else:
        assert len(reports) == 1 and reports[0][:2] == ("framescope.library", "ERROR")
        assert reports[0][2].startswith("file: src/") and reports[0][2].endswith(report)
    assert {k: bytes(v) for k, v in bufs.items()} == before  # a failure writes nothing
    with pytest.raises(Error) as caught:
        framescope.errors.check(function, code)
    assert (caught.value.code, caught.value.name, caught.value.function) == \
        (code, name, function)


@pytest.mark.parametrize("call, code, name", [
    (lambda b: framescope.stream_info(None, b["clear"]), -4,
     "SA_STREAMINFO_ERR_NULL_STREAM_HEADER"),
    (lambda b: framescope.stream_info(b["header"][:87], b["clear"]), -5,
     "SA_STREAMINFO_ERR_SHORT_STREAM_HEADER"),
    (lambda b: framescope.stream_info(b["header"], b["invalid"]), -3,
     "SA_STREAMINFO_ERR_FRAME_HEADER"),
    (lambda b: framescope.stream_info(b["header"], None), -2, "SA_STREAMINFO_ERR_NULL_FRAME"),
])
def test_stream_info_raises_the_library_refusal(bufs, call, code, name):
    with pytest.raises(framescope.Error) as caught:
        call(bufs)
    assert (caught.value.code, caught.value.name) == (code, name)
    assert isinstance(caught.value, ValueError)


def test_decrypt_in_place_then_the_clear_frame(bufs):
    frame = bytearray(bufs["locked"])
    assert decrypt(frame, KEY) == 0
    frame[30:32] = bufs["clear"][30:32]  # the library leaves the flags as they were
    assert frame == bufs["clear"]


def sample_frame(streams, index):
    _, found = frames(streams["sample"])
    return bytes(found[index].buffer), [l for l in cli_userdata(streams["sample"])
                                       if l["frame"] == index]


def test_records_are_filled_as_the_header_lays_them_out(streams):
    frame, lines = sample_frame(streams, 0)
    by_type = {}
    for line in lines:
        by_type.setdefault(line["type"], []).append(line)

    record = native.tTime()
    assert native.SA_GetUserDataInfo(0, P(frame), len(frame), ctypes.byref(record), 16) == 0
    assert (record.usYear, record.usMonth, record.usDay, record.usHour, record.usMinute,
            record.usSecond, record.uiTime) == (2023, 11, 14, 22, 13, 20, 1700000000)

    item = native.tItem0001()
    assert native.SA_GetUserDataInfo(4, P(frame), len(frame), ctypes.byref(item), 72) == 0
    assert item.iSize == 72
    assert bytes(item.ucData[:item.iLen]).hex() == by_type["0001"][0]["value"]

    every = native.tUserDataAll()
    every.stLpr.iSize = 12
    assert framescope.get_user_data_info_ex(frame, 21, 255, every) == 0
    assert every.stTime.uiTime == 1700000000
    assert every.stLpr.iNumOutputs == len(by_type["lpr"])
    assert [bytes(every.stLpr.ucOutput[i][:12]).hex() for i in range(every.stLpr.iNumOutputs)] \
        == [line["value"] for line in by_type["lpr"]]
    assert bytes(every.stItem0001.ucData[:every.stItem0001.iLen]).hex() == \
        by_type["0001"][0]["value"]


def test_the_callback_survives_garbage_collection_during_the_call(streams):
    frame, lines = sample_frame(streams, 0)
    assert len(lines) > 2
    seen = []

    def notify(iid, itype, data, info):
        # Collect everything collectable between notifications, with garbage
        # in cycles to give the collector work.
        for _ in range(50):
            cycle = []
            cycle.append(cycle)
        gc.collect()
        seen.append((iid, itype, data, info.iSize, info.uiFrameId, info.uiFrameType,
                     info.uiAbsTime))

    header = framescope.Frame(frame)
    assert framescope.get_user_data_info_ex(frame, 21, 255, None, notify, notify_id=77) == 0
    kinds = {"time": 0, "0001": 4, "feda": 5, "fed9": 6, "lpr": 7}
    assert seen == [(77, kinds[l["type"]], bytes.fromhex(l["value"]) if l["type"] != "time"
                     else l["seconds"].to_bytes(4, "little"), 16, header.frame_id,
                     header.frame_type, header.header_seconds) for l in lines]


def test_an_exception_in_the_callback_is_raised_after_the_call(streams):
    frame, lines = sample_frame(streams, 0)
    calls = []

    def notify(iid, itype, data, info):
        calls.append(itype)
        raise KeyError("from the callback")

    with pytest.raises(KeyError, match="from the callback"):
        framescope.get_user_data_info_ex(frame, 21, 255, None, notify)
    assert calls == [0]  # the rest of the call's notifications were passed over
