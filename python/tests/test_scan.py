"""scan() against the tool's own `userdata --json` lines, computed by running
the tool on the same file."""

import pickle

import pytest

import framescope
from conftest import KEY, cli_userdata, run_cli

FILES = ["sample", "h264", "h265", "h264_encrypted", "h265_encrypted"]


@pytest.mark.parametrize("name", FILES)
def test_scan_equals_the_tool_lines(streams, name):
    expected = cli_userdata(streams[name])
    assert expected, "the fixture carries user data"
    assert list(framescope.scan(streams[name])) == expected


@pytest.mark.parametrize("name, codec", [("h265", "h264"), ("h264", "h265"), ("h265", "h265")])
def test_scan_with_a_codec_reads_as_the_tool_does(streams, name, codec):
    assert list(framescope.scan(streams[name], codec=codec)) == \
        cli_userdata(streams[name], "--codec", codec)


def test_an_unknown_codec_is_refused(streams):
    with pytest.raises(ValueError, match="codec"):
        list(framescope.scan(streams["h264"], codec="mpeg2"))


@pytest.mark.parametrize("name, key", [("sample", "sample_key"), ("h264_encrypted", KEY),
                                       ("h265_encrypted", KEY)])
def test_keyed_scan_reads_what_the_decrypted_file_holds(streams, tmp_path, name, key):
    key = getattr(streams, key) if isinstance(key, str) else key
    key_file = tmp_path / "key"
    key_file.write_bytes(key)
    clear = tmp_path / "clear.fss"
    run_cli("decrypt", streams[name], "-o", clear, "--key-file", key_file)
    keyed = list(framescope.scan(streams[name], key=key))
    # The decrypted file keeps every frame's offset, so the lines match whole.
    assert keyed == cli_userdata(clear)
    # Decryption made more of the user data readable than the locked file shows.
    assert len(keyed) > len(list(framescope.scan(streams[name])))


def test_a_wrong_key_raises_at_the_first_encrypted_frame(streams):
    with pytest.raises(framescope.Error) as caught:
        list(framescope.scan(streams["sample"], key=b"not the key"))
    error = caught.value
    assert (error.code, error.name, error.function) == \
        (-4, "SA_DECRYPT_ERR_FAILED", "SA_DecryptOneFrame")
    assert error.offset == 2160  # frame 1, the sample's first encrypted frame
    assert str(error).startswith(str(streams["sample"]) + ": offset 2160: frame 1: ")


def test_scan_and_its_errors_pickle(streams):
    again = pickle.loads(pickle.dumps(framescope.scan))
    assert list(again(streams["h264"])) == cli_userdata(streams["h264"])
    error = framescope.Error.in_file("a.fss", 88, "frame 0: bad", code=-4,
                                     name="SA_DECRYPT_ERR_FAILED")
    copy = pickle.loads(pickle.dumps(error))
    assert (str(copy), copy.path, copy.offset, copy.detail, copy.code, copy.name) == \
        ("a.fss: offset 88: frame 0: bad", "a.fss", 88, "frame 0: bad", -4,
         "SA_DECRYPT_ERR_FAILED")
