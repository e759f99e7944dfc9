"""scan() against the tool's own `userdata --json` lines, computed by running
the tool on the same file."""

import json
import pickle
import warnings

import pytest

import framescope
from framescope import walk
from conftest import (ITEM0001, KEY, START, TIME, access_unit, cli_userdata, le, run_cli,
                      tool_documents, tool_notes)


def scan_like_the_tool(path, key=None, codec=None):
    """scan()'s lines and its warnings, in the form of the tool's stdout lines
    and stderr notes."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        lines = list(framescope.scan(path, key=key, codec=codec))
    notes = ["framescope: %s" % w.message for w in caught
             if issubclass(w.category, framescope.UnreadFramesWarning)]
    return lines, notes


def tool_with_key(path, key, tmp_path, *options):
    args = list(options)
    if key is not None:
        key_file = tmp_path / "scan.key"
        key_file.write_bytes(key)
        args += ["--key-file", key_file]
    status, out, err = run_cli("userdata", path, "--json", *args, check=False)
    # Its notes; the library's own records, which it writes too, are left out.
    notes = tool_notes(err)
    lines, error = tool_documents(out)
    if error is not None:
        # A key that fits none of the encrypted frames fails the tool; a scan
        # gives the same lines and goes on, saying which frames the key did
        # not decrypt (the tool's last note before it gave up, when it read
        # on to the end).
        assert status == 1 and "the key does not fit this stream" in error
        assert notes[-1] == "framescope: " + error
        notes = [note for note in notes[:-1] if "the key did not decrypt them" not in note]
    return lines, notes


# file, key ("sample": the sample's own), whether the reading yields lines
READINGS = [
    ("sample", None, True), ("h264", None, True), ("h265", None, True),
    # The H.265 fixture's frames under 96 bytes are too short to encrypt: they stay clear.
    ("h264_encrypted", None, False), ("h265_encrypted", None, True),
    ("sample", "sample", True), ("h264_encrypted", KEY, True), ("h265_encrypted", KEY, True),
    ("h264", KEY, True),  # a key and no encrypted frame
    ("sample", b"not the key", True), ("h264_encrypted", b"not the key", False),
    ("h265_encrypted", b"not the key", True),
]


@pytest.mark.parametrize("name, key, some", READINGS)
def test_scan_equals_the_tool_lines_and_notes(streams, tmp_path, name, key, some):
    key = streams.sample_key if key == "sample" else key
    lines, notes = scan_like_the_tool(streams[name], key)
    expected_lines, expected_notes = tool_with_key(streams[name], key, tmp_path)
    assert bool(expected_lines) == some
    if key == b"not the key":
        unread = [note for note in notes if "the key did not decrypt them" in note]
        assert len(unread) == 1
        notes = [note for note in notes if note not in unread]
    assert (lines, notes) == (expected_lines, expected_notes)


@pytest.mark.parametrize("name, codec", [("h265", "h264"), ("h264", "h265"), ("h265", "h265")])
def test_scan_with_a_codec_reads_as_the_tool_does(streams, tmp_path, name, codec):
    assert scan_like_the_tool(streams[name], codec=codec) == \
        tool_with_key(streams[name], None, tmp_path, "--codec", codec)


def test_an_unknown_codec_is_refused(streams):
    with pytest.raises(ValueError, match="codec"):
        list(framescope.scan(streams["h264"], codec="mpeg2"))


@pytest.mark.parametrize("name, key", [("sample", "sample"), ("h264_encrypted", KEY),
                                       ("h265_encrypted", KEY)])
def test_keyed_scan_reads_what_the_decrypted_file_holds(streams, tmp_path, name, key):
    key = streams.sample_key if key == "sample" else key
    key_file = tmp_path / "key"
    key_file.write_bytes(key)
    clear = tmp_path / "clear.fss"
    run_cli("decrypt", streams[name], "-o", clear, "--key-file", key_file)
    keyed = list(framescope.scan(streams[name], key=key))
    # The decrypted file keeps every frame's offset, so the lines match whole.
    assert keyed == cli_userdata(clear)
    # Decryption made more of the user data readable than the locked file shows.
    with pytest.warns(framescope.UnreadFramesWarning):
        assert len(keyed) > len(list(framescope.scan(streams[name])))


def test_a_key_must_be_bytes(streams):
    with pytest.raises(TypeError):
        list(framescope.scan(streams["sample"], key=streams.sample_key.decode()))


def test_scan_and_its_errors_pickle(streams):
    again = pickle.loads(pickle.dumps(framescope.scan))
    assert list(again(streams["h264"])) == cli_userdata(streams["h264"])
    error = framescope.Error.in_file("a.fss", 88, "frame 0: bad", code=-4,
                                     name="SA_DECRYPT_ERR_FAILED")
    copy = pickle.loads(pickle.dumps(error))
    assert (str(copy), copy.path, copy.offset, copy.detail, copy.code, copy.name) == \
        ("a.fss: offset 88: frame 0: bad", "a.fss", 88, "frame 0: bad", -4,
         "SA_DECRYPT_ERR_FAILED")



def test_scans_that_take_turns_in_one_thread_keep_their_own_keys(streams, tmp_path):
    # Encrypted frames of more items than a run holds: the keyed scan stops
    # after its first run, another scan with a key of the same length runs
    # whole, then the first goes on decrypting.
    raw = tmp_path / "many.264"
    raw.write_bytes(b"".join(access_unit([(TIME, le(int(START) + n, 4)),
                                          (ITEM0001, bytes([n % 251]) * 9)])
                             for n in range(9000)))
    path = tmp_path / "many.fss"
    run_cli("pack", raw, "-o", path, "--codec", "h264", "--key-file", streams.key_file)
    wrong = KEY[::-1]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", framescope.UnreadFramesWarning)
        alone = {key: list(framescope.scan(path, key=key)) for key in (KEY, wrong)}
        first = framescope.scan(path, key=KEY)
        head = [next(first)]
        other = list(framescope.scan(path, key=wrong))
        rest = list(first)
    assert len(alone[KEY]) > 2 * walk._SLOTS and len(alone[KEY]) > len(alone[wrong])
    assert (head + rest, other) == (alone[KEY], alone[wrong])
