"""The C walk of a scan against reading the same files frame by frame in
Python: the same items, notes and errors, wherever a run of frames stops."""

import json
import threading
import warnings

import pytest

import framescope
from framescope import reader, stream, walk
from conftest import (FEDA, ITEM0001, KEY, OUTPUTS, START, TIME, access_unit, le, make_frame,
                      make_stream, run_cli)


def outcome(path, **options):
    """(scan's lines, its warnings, its error) over `path`."""
    lines, error = [], None
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            for line in framescope.scan(path, **options):
                lines.append(line)
        except framescope.Error as raised:
            error = str(raised)
    return lines, [str(w.message) for w in caught], error


def frame_by_frame(monkeypatch, path, **options):
    with monkeypatch.context() as patched:
        patched.setattr(walk, "walker", lambda: None)
        return outcome(path, **options)


# More items than a run's columns hold, in frames of three or four kinds;
# one in four flagged encrypted (unread: no key is given).
def many_items_stream(frames=2000):
    made = []
    for n in range(frames):
        items = [(TIME, le(int(START) + n // 25, 4)), (ITEM0001, bytes([n % 251]) * 9),
                 (OUTPUTS, le(2, 4) + b"AB")]
        if n % 7 == 0:
            items.append((FEDA, bytes(range(n % 200))))
        made.append(make_frame(access_unit(items, slice_bytes=96), frame_id=n,
                               flags=2 if n % 4 == 3 else 0))
    return make_stream(made)


def cut(data, at):
    return data[:at + 40]  # inside the frame that begins at `at`


def bad_header(data, at):
    return data[:at + 4] + le(0x300001, 4) + data[at + 8:]


CASES = [
    ("sample", {"key": None}),
    ("sample", {"key": "sample"}),
    ("h264_encrypted", {"key": KEY}),
    ("h264_encrypted", {"key": b"not the key"}),
    ("h265_encrypted", {"key": KEY, "frames": "2:7"}),
    ("h264_encrypted", {"key": KEY, "type": "time"}),
    ("h264_encrypted", {"key": KEY, "frames": "3"}),
]


@pytest.mark.parametrize("scratch", [None, 64])
@pytest.mark.parametrize("name,options", CASES)
def test_the_walk_reads_the_fixtures_as_frame_by_frame(streams, monkeypatch, name, options,
                                                        scratch):
    if options.get("key") == "sample":
        options = dict(options, key=streams.sample_key)
    if scratch is not None:
        # A new walker whose scratch buffer grows from 64 bytes: encrypted
        # frames larger than the last are left to Python, then walked.
        monkeypatch.setattr(walk, "_SCRATCH", scratch)
        monkeypatch.setattr(walk, "_local", threading.local())
    path = streams[name]
    walked = outcome(path, **options)
    assert walked == frame_by_frame(monkeypatch, path, **options)
    assert walked[0] or walked[1]


@pytest.mark.parametrize("piece", [None, 1000, 5000])
@pytest.mark.parametrize("damage", [None, "cut", "bad header"])
def test_the_walk_stops_and_goes_on_as_frame_by_frame(tmp_path, monkeypatch, piece, damage):
    # `piece`: a small read buffer, so that runs end inside frames and
    # frames are read in Python between runs. The stream holds more items
    # than a run's columns, so runs also end full.
    data = many_items_stream()
    if damage is not None:
        at = len(data) * 9 // 10
        at = data.index(b"\0\0\0\0", at)  # a frame header begins with 4 zero bytes
        data = (cut if damage == "cut" else bad_header)(data, at)
    path = tmp_path / "many.fss"
    path.write_bytes(data)
    if piece is not None:
        monkeypatch.setattr(reader, "READ_PIECE", piece)
        monkeypatch.setattr(reader, "_SMALLEST", piece)
    walked = outcome(path)
    assert walked == frame_by_frame(monkeypatch, path)
    assert len(walked[0]) > walk._SLOTS
    assert (walked[2] is None) == (damage is None)
    status, out, err = run_cli("userdata", path, "--json", check=False)
    assert walked[0] == [json.loads(line) for line in out.splitlines()
                         if "error" not in json.loads(line)]


def test_a_scan_reads_into_page_aligned_memory_that_the_next_scan_reuses(tmp_path,
                                                                          monkeypatch):
    data = many_items_stream(300)
    whole, short = tmp_path / "whole.fss", tmp_path / "short.fss"
    whole.write_bytes(data)
    short.write_bytes(cut(data, data.index(b"\0\0\0\0", len(data) // 2)))
    # Pieces smaller than a frame: the buffer grows, and stays aligned.
    monkeypatch.setattr(reader, "READ_PIECE", 200)
    monkeypatch.setattr(reader, "_SMALLEST", 200)
    file_reader = reader.FrameReader(whole)
    aligned = [file_reader.address % 4096]
    while file_reader.next():
        aligned.append(file_reader.address % 4096)
    file_reader.close()
    assert set(aligned) == {0} and file_reader.frames_read == 300
    monkeypatch.undo()
    # The whole file's buffer (larger than the short file) reads the short
    # one next: nothing of the whole file shows past the short one's end.
    monkeypatch.setattr(stream, "_SPARE", threading.local())
    alone = outcome(short)
    outcome(whole)
    assert stream._SPARE.buffer is not None
    after = outcome(short)
    assert after == alone and after[2] is not None and after[0]
