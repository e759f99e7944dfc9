"""scan() and open() with the tool's choices (frames, time, type), from any
buffer, with keys checked as the tool checks them; handmade frames at the
edges of the format against the tool's reading of the same file."""

import io
import json
import mmap
import warnings

import pytest

import framescope
from conftest import (FEDA, KEY, OUTPUTS, START, TIME, access_unit, cli_info, cli_userdata,
                      le, make_frame, make_stream, run_cli, tool_documents)


def quiet_scan(source, **options):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", framescope.UnreadFramesWarning)
        return list(framescope.scan(source, **options))


def tool_options(options, key_file):
    args = []
    for name, value in options.items():
        if name == "key":
            args += ["--key-file", key_file]
        else:
            args += ["--" + name, value]
    return args


# The choices, as scan() takes them and as the tool's options say them.
CHOICES = [
    {"frames": "2"}, {"frames": "1:4"}, {"frames": "5:"}, {"frames": ":3"},
    {"time": "1700000002/1700000005"}, {"time": "2023-11-14T22:13:23Z/"},
    {"time": "/2023-11-14T22:13:22Z"}, {"frames": "1:6", "time": "1700000003/"},
    {"type": "time"}, {"type": "lpr"}, {"type": "feda"}, {"type": "0001"}, {"type": "fed9"},
    {"type": "lpr", "frames": "3"}, {"key": KEY, "time": "1700000001/1700000004"},
    {"key": KEY, "type": "lpr", "frames": "2:"},
]


@pytest.mark.parametrize("name", ["sample", "h264_encrypted", "h265"])
@pytest.mark.parametrize("options", CHOICES, ids=str)
def test_choices_select_what_the_tool_selects(streams, name, options):
    path = streams[name]
    key_file = streams.key_file
    if name == "sample" and "key" in options:
        options = dict(options, key=streams.sample_key)
        key_file = path.with_name("sample.fss.key")
    assert quiet_scan(path, **options) == cli_userdata(path, *tool_options(options, key_file))


@pytest.mark.parametrize("frames, time, message", [
    ("3:3", None, "frames 3:3: selects no frame: B must be greater than A"),
    ("x", None, "frames x: expected N, A:B"),
    (":", None, "frames :: give A:, :B or A:B"),
    (slice(1, 9, 2), None, "only a step of 1"),
    (None, "1700000005/1700000005", "selects no time: TO must be later than FROM"),
    (None, "2023-02-30T00:00:00Z/", "expected FROM/TO, each YYYY-MM-DDTHH:MM:SSZ"),
    (None, "1700000000", "expected FROM/TO"),
])
def test_a_choice_that_selects_nothing_is_refused_at_the_call(streams, frames, time, message):
    with pytest.raises(ValueError, match=message.replace("(", r"\(")):
        framescope.scan(streams["h264"], frames=frames, time=time)


def test_python_forms_of_the_choices(streams):
    path = streams["sample"]
    assert quiet_scan(path, frames=slice(1, 4)) == quiet_scan(path, frames=range(1, 4)) == \
        quiet_scan(path, frames="1:4")
    import datetime
    since = datetime.datetime(2023, 11, 14, 22, 13, 22, tzinfo=datetime.timezone.utc)
    assert quiet_scan(path, time=(since, None)) == quiet_scan(path, time="1700000002/")
    with open_frames(path, frames=2) as stream:
        assert [f.index for f in stream] == [2]


def open_frames(path, **options):
    return framescope.open(path, **options)


def test_frame_past_the_end_is_an_error_as_in_the_tool(streams):
    status, _, err = run_cli("userdata", streams["h264"], "--frame", "50", check=False)
    with pytest.raises(framescope.Error, match="frames 50: the stream has") as caught:
        quiet_scan(streams["h264"], frames=50)
    assert status == 2 and str(caught.value).split(": ", 1)[1] in err


@pytest.mark.parametrize("wrap", [bytes, bytearray, lambda d: memoryview(d).toreadonly(),
                                  io.BytesIO], ids=["bytes", "bytearray", "memoryview",
                                                    "BytesIO"])
def test_any_buffer_is_a_source(streams, wrap):
    path = streams["sample"]
    expected = quiet_scan(path, key=streams.sample_key)
    assert quiet_scan(wrap(path.read_bytes()), key=streams.sample_key) == expected
    with framescope.open(wrap(path.read_bytes())) as stream:
        assert [f.buffer for f in stream] == [f.buffer for f in framescope.open(path)]


def test_a_read_only_mmap_is_read_in_place(streams):
    path = streams["h264"]
    with path.open("rb") as file, mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as view:
        assert quiet_scan(view) == cli_userdata(path)
        assert [f.buffer for f in framescope.open(view)] == \
            [f.buffer for f in framescope.open(path)]


def test_stream_info_holds_the_first_frame_time(streams):
    for name in ("sample", "h264", "h265_encrypted"):
        with framescope.open(streams[name]) as stream:
            first = cli_info(streams[name])["frames"][0]
            assert stream.info.seconds == first["seconds"]
            assert stream.info.time.strftime("%Y-%m-%dT%H:%M:%SZ") == first["time"]


@pytest.mark.parametrize("key, error, message", [
    ("k3y-for-tests", TypeError, "a key is bytes"),
    (b"", framescope.Error, "the key is empty"),
    (b"x" * 17, framescope.Error, "the key is 17 bytes long; a key has 1 to 16 bytes"),
    (b"\0abc", framescope.Error, "the key begins with a zero byte"),
])
def test_a_key_is_checked_at_the_call(streams, key, error, message):
    with pytest.raises(error, match=message):
        framescope.scan(streams["h264_encrypted"], key=key)


@pytest.mark.parametrize("key", [memoryview(KEY), bytearray(KEY), memoryview(b"-" + KEY)[1:]])
def test_a_key_may_be_any_buffer(streams, key):
    path = streams["h264_encrypted"]
    assert quiet_scan(path, key=key) == cli_userdata(path, "--key-file", streams.key_file)


@pytest.mark.parametrize("content", [KEY + b"\r\n", KEY + b"\n", KEY, KEY + b"\n\n",
                                     KEY + b"\r\r\n", b"\n", b"", b"x" * 17 + b"\n"])
def test_a_key_file_reads_as_the_tool_reads_it(streams, tmp_path, content):
    key_file = tmp_path / "key"
    key_file.write_bytes(content)
    status, out, err = run_cli("userdata", streams["h264_encrypted"], "--json", "--key-file",
                               key_file, check=False)
    lines, error = tool_documents(out)
    if status in (0, 1):
        # 1: a key that is read but fits no frame; the scan gives the same
        # lines and goes on.
        assert (status == 1) == (error is not None and "the key does not fit" in error)
        key = framescope.read_key_file(key_file)
        assert quiet_scan(streams["h264_encrypted"], key=key) == lines
    else:
        assert status == 2
        with pytest.raises(framescope.Error) as caught:
            framescope.read_key_file(key_file)
        assert err.strip().endswith(str(caught.value).replace("the key", "", 1))


# Handmade files at the edges of the format.
def edge_files():
    big_data = access_unit([(TIME, le(int(START), 4))], slice_bytes=0)
    big_data += bytes(0x300000 - 32 - len(big_data))  # a frame of exactly 0x300000 bytes
    return {
        "frame of 0x300000 bytes": [make_frame(big_data)],
        "time item of 8 bytes": [make_frame(access_unit([(TIME, le(1700000123, 4) + b"\x01" * 4)]))],
        "time item of 2 bytes": [make_frame(access_unit([(TIME, b"\x10\x20")]))],
        "two outputs items": [make_frame(access_unit([
            (OUTPUTS, le(2, 4) + b"AB"), (FEDA, b"feda"), (OUTPUTS, le(1, 4) + b"C")]))],
        "long feda": [make_frame(access_unit([(FEDA, bytes(range(256)) * 3)]))],
        "frame of 0x300001 bytes": [make_frame(big_data + b"\0")],
    }


@pytest.mark.parametrize("name", list(edge_files()))
def test_edge_frames_read_as_the_tool_reads_them(tmp_path, name):
    path = tmp_path / "edge.fss"
    path.write_bytes(make_stream(edge_files()[name]))
    status, out, err = run_cli("userdata", path, "--json", check=False)
    lines = [json.loads(line) for line in out.splitlines()]
    if status == 0:
        assert quiet_scan(path) == lines and lines
        with framescope.open(path) as stream:
            assert [len(f.buffer) for f in stream] == [f["frame_len"] for f in
                                                      cli_info(path)["frames"]]
        # A frame's own items tell the same times.
        with framescope.open(path) as stream:
            times = [item.value for frame in stream for item in frame.user_data()
                     if item.type == "time"]
        assert [t.strftime("%Y-%m-%dT%H:%M:%SZ") for t in times] == [
            line["value"] for line in lines if line["type"] == "time"]
    else:
        with pytest.raises(framescope.Error) as caught:
            quiet_scan(path)
        assert status == 1 and "framescope: %s" % caught.value == err.strip()
    assert (status == 0) == (name != "frame of 0x300001 bytes")
