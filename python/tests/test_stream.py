"""open(): frames of the encoder fixtures against `info --json`, file objects
and pipes, damaged files against the tool's own messages, no leaked files."""

import io
import random
import warnings
import json
import os
import threading
from collections import Counter
from datetime import timezone

import pytest

import framescope
from conftest import cli_info, cli_userdata, run_cli, tool_documents, tool_notes

FILES = ["sample", "h264", "h265", "h264_encrypted", "h265_encrypted"]


def frame_as_info(stream, frame):
    """The frame's attributes in the form of an `info --json` frame."""
    assert frame.time.tzinfo is timezone.utc and frame.header_time.tzinfo is timezone.utc
    items = Counter(note.type for note in frame.notifications())
    return {"index": frame.index, "offset": frame.offset, "frame_len": len(frame.buffer),
            "frame_type": frame.frame_type, "frame_id": frame.frame_id,
            "time": frame.time.strftime("%Y-%m-%dT%H:%M:%SZ"),
            "seconds": int(frame.time.timestamp()),
            "header_seconds": int(frame.header_time.timestamp()), "data_len": len(frame.data),
            "block_num_a": frame.block_num_a, "block_num_b": frame.block_num_b,
            "block_size": frame.block_size, "flags": frame.flags,
            "encrypted": frame.encrypted,
            # The tool reads no encrypted frame without its key.
            "user_data": "unreadable" if frame.encrypted else "clear",
            "items": None if frame.encrypted else dict(items)}


@pytest.mark.parametrize("name", FILES)
def test_frames_match_the_tool_info(streams, name):
    info = cli_info(streams[name])
    with framescope.open(streams[name]) as stream:
        assert stream.codec == info["codec"]
        frames = list(stream)
        head = framescope.stream_info(stream.header, frames[0].buffer)
    # The members the tool adds beyond these (NAL types, ...) are its own.
    mine = [frame_as_info(stream, f) for f in frames]
    assert mine == [{key: frame[key] for key in mine[0]} for frame in info["frames"]]
    assert {"word0": head.word0, "word2": head.word2, "word4": head.word4} == \
        info["stream_header"]
    for frame in frames:
        blocks = frame.blocks
        assert len(blocks) == frame.block_num_a + frame.block_num_b
        assert b"".join(blocks) == frame.buffer[32 + len(frame.data):]
        assert frame.data[:4] in (b"\0\0\0\1", frame.buffer[32:36])


def test_blocks_are_cut_at_their_size(streams):
    with framescope.open(streams["sample"]) as stream:
        frame = list(stream)[3]  # the sample's frame with two 16-byte blocks
    assert [len(b) for b in frame.blocks] == [16, 16]


def expected_items(lines):
    """The tool's lines of one frame as decoded items: outputs in a row form one."""
    result = []
    for line in lines:
        value = bytes.fromhex(line["value"]) if line["type"] != "time" else line["value"]
        if line["type"] == "lpr" and result and result[-1][0] == "lpr":
            result[-1][2].append(value)
        else:
            result.append((line["type"], line["tag"], [value] if line["type"] == "lpr" else value))
    return result


@pytest.mark.parametrize("name", ["sample", "h264", "h265"])
def test_user_data_decodes_each_item_type(streams, name):
    lines = cli_userdata(streams[name])
    with framescope.open(streams[name]) as stream:
        for frame in stream:
            got = []
            for item in frame.user_data():
                if item.type == "time":
                    assert item.value.tzinfo is timezone.utc
                    got.append((item.type, item.tag, item.value.strftime("%Y-%m-%dT%H:%M:%SZ")))
                else:
                    got.append((item.type, item.tag, item.value))
            assert got == expected_items([l for l in lines if l["frame"] == frame.index])


def test_file_objects_and_pipes_give_the_same_frames(streams):
    path = streams["h265"]
    with framescope.open(path) as stream:
        expected = [(f.index, f.offset, f.buffer) for f in stream]
    data = path.read_bytes()
    with framescope.open(io.BytesIO(data)) as stream:
        assert [(f.index, f.offset, f.buffer) for f in stream] == expected

    # An unbuffered pipe hands out what has been written so far: frames
    # arrive in pieces that are shorter than asked for.
    read_end, write_end = os.pipe()

    def feed():
        with os.fdopen(write_end, "wb", buffering=0) as out:
            for at in range(0, len(data), 7):
                out.write(data[at:at + 7])

    writer = threading.Thread(target=feed)
    writer.start()
    with os.fdopen(read_end, "rb", buffering=0) as pipe:
        stream = framescope.open(pipe)
        assert [(f.index, f.offset, f.buffer) for f in stream] == expected
        stream.close()
        assert not pipe.closed  # a file object given stays open
    writer.join()


def frame_offsets(path):
    return [f["offset"] for f in cli_info(path)["frames"]]


def patch32(data, at, value):
    data = bytearray(data)
    data[at:at + 4] = value.to_bytes(4, "little")
    return bytes(data)


def uint32(data, at):
    return int.from_bytes(data[at:at + 4], "little")


# name -> the damaged bytes, from the whole file and its second frame's offset.
DAMAGE = {
    "empty file": lambda data, second: b"",
    "stream header cut": lambda data, second: data[:50],
    "frame header cut": lambda data, second: data[:second + 12],
    "frame length above the limit": lambda data, second: patch32(data, second + 4, 0x300001),
    "data length above the limit": lambda data, second: patch32(data, second + 20, 0x300001),
    "frame length differs": lambda data, second: patch32(data, second + 4,
                                                       uint32(data, second + 4) + 1),
    "frame runs past the end": lambda data, second: data[:-10],
    # A stream header that names no codec: the first frame's fault says the
    # file may be no stream file at all; a later one's does not.
    "no codec and frame 0 cut": lambda data, second: patch16(data, 2, 0)[:second - 5],
    "no codec and frame 1 cut": lambda data, second: patch16(data, 2, 0)[:second + 5],
    "codec 22 and frame 0 invalid": lambda data, second: patch32(patch16(data, 2, 22), 92, 7),
}


def patch16(data, at, value):
    data = bytearray(data)
    data[at:at + 2] = value.to_bytes(2, "little")
    return bytes(data)


@pytest.mark.parametrize("damage", DAMAGE)
def test_damage_ends_the_scan_like_the_tool(streams, tmp_path, damage):
    source = streams["h264"]
    path = tmp_path / "damaged.fss"
    path.write_bytes(DAMAGE[damage](source.read_bytes(), frame_offsets(source)[1]))
    got = []
    with pytest.raises(framescope.Error) as caught:
        for line in framescope.scan(path):
            got.append(line)
    status, out, err = run_cli("userdata", path, "--json", check=False)
    assert status == 1
    lines, error = tool_documents(out)
    assert got == lines
    assert error == str(caught.value)
    assert "framescope: %s" % caught.value == err.strip()
    assert caught.value.path == str(path)
    assert str(caught.value) == "%s: offset %d: %s" % (path, caught.value.offset,
                                                      caught.value.detail)
    assert caught.value.code is None
    assert ("not a stream file?" in str(caught.value)) == (damage == "no codec and frame 0 cut")


def open_files():
    return len(os.listdir("/proc/self/fd"))


# Each use returns what it made, so nothing is closed by being collected.
def opened_and_left(streams, tmp):
    with framescope.open(streams["h264"]) as stream:
        list(stream)
    return stream


def scanned(streams, tmp):
    lines = framescope.scan(streams["h264"])
    list(lines)
    return lines


def scan_broken_off(streams, tmp):
    lines = framescope.scan(streams["h264"])
    next(lines)
    lines.close()
    return lines


def refused_file(streams, tmp):
    empty = tmp / "empty.fss"
    empty.write_bytes(b"")
    with pytest.raises(framescope.Error, match="empty file") as caught:
        framescope.open(empty)
    return caught  # its traceback holds the half-made stream


@pytest.mark.parametrize("use", [opened_and_left, scanned, scan_broken_off, refused_file])
def test_no_file_is_left_open(streams, tmp_path, use):
    before = open_files()
    kept = use(streams, tmp_path)
    assert open_files() == before
    assert kept is not None


def mutated(data, seed):
    """The stream with a few bytes changed or its end cut, the same for a seed."""
    rng = random.Random(seed)
    data = bytearray(data)
    if seed % 4 == 0:
        return bytes(data[:rng.randrange(len(data))])
    for _ in range(1 + seed % 3):
        data[rng.randrange(len(data))] = rng.randrange(256)
    return bytes(data)


@pytest.mark.parametrize("seed", range(40))
def test_a_changed_file_reads_as_the_tool_reads_it(streams, tmp_path, seed):
    source = streams["sample" if seed % 2 else "h264"]
    path = tmp_path / "changed.fss"
    path.write_bytes(mutated(source.read_bytes(), seed))
    got, error = [], None
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            for line in framescope.scan(path):
                got.append(line)
        except framescope.Error as raised:
            error = raised
    status, out, err = run_cli("userdata", path, "--json", check=False)
    lines, tool_error = tool_documents(out)
    assert got == lines
    notes = tool_notes(err)
    if error is None:
        assert status == 0 and tool_error is None
        assert ["framescope: %s" % w.message for w in caught] == notes
    else:
        assert status == 1 and notes == ["framescope: %s" % error]
        assert tool_error == str(error)
