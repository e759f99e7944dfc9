"""Frame.decrypt: the round trip against the clear stream, and its refusals."""

import pytest

import framescope
from conftest import KEY


def frames(path):
    with framescope.open(path) as stream:
        return list(stream)


@pytest.mark.parametrize("codec", ["h264", "h265"])
def test_decrypt_gives_back_the_clear_frames(streams, codec):
    locked = frames(streams[codec + "_encrypted"])
    clear = frames(streams[codec])
    assert not any(f.encrypted for f in clear)
    # Frames under 96 bytes are too short to encrypt: they are stored clear.
    assert [f.encrypted for f in locked] == [len(f.buffer) >= 96 for f in clear]
    for frame, expected in zip(locked, clear, strict=True):
        if not frame.encrypted:
            assert frame.buffer == expected.buffer
            continue
        assert frame.buffer != expected.buffer
        opened = frame.decrypt(KEY)
        assert (opened.buffer, opened.index, opened.offset) == \
            (expected.buffer, expected.index, expected.offset)
        assert not opened.encrypted
        assert opened.user_data() == expected.user_data()


@pytest.mark.parametrize("key, code, name", [
    (b"not the key", -4, "SA_DECRYPT_ERR_FAILED"),
    (KEY + b"-and-more", -4, "SA_DECRYPT_ERR_FAILED"),  # longer than 16 bytes
    (b"", -2, "SA_DECRYPT_ERR_KEY"),
    (b"\0" + KEY, -2, "SA_DECRYPT_ERR_KEY"),
])
def test_a_refused_key_raises_with_the_code(streams, key, code, name):
    frame = frames(streams["h264_encrypted"])[2]
    with pytest.raises(framescope.Error) as caught:
        frame.decrypt(key)
    assert (caught.value.code, caught.value.name) == (code, name)
    assert str(caught.value).startswith("frame 2 at offset %d: SA_DecryptOneFrame returned %d "
                                        "(%s: " % (frame.offset, code, name))
    assert frame.encrypted and frame.decrypt(KEY).buffer == frames(streams["h264"])[2].buffer


def test_a_key_must_be_bytes(streams):
    with pytest.raises(TypeError):
        frames(streams["h264_encrypted"])[0].decrypt(KEY.decode())


@pytest.mark.parametrize("flags, encrypted", [(0, False), (1, False), (2, True), (3, False),
                                              (0xFFFE, True), (0x0102, True)])
def test_only_bits_0_and_1_equal_to_2_mark_encryption(streams, flags, encrypted):
    buffer = bytearray(frames(streams["h264_encrypted"])[0].buffer)
    buffer[30:32] = flags.to_bytes(2, "little")
    frame = framescope.Frame(buffer)
    assert frame.encrypted is encrypted
    if encrypted:
        assert frame.decrypt(KEY).flags == flags & ~3
    else:  # the library agrees: not marked, not decrypted
        with pytest.raises(framescope.Error) as caught:
            frame.decrypt(KEY)
        assert caught.value.name == "SA_DECRYPT_ERR_NOT_ENCRYPTED"


@pytest.mark.parametrize("change, problem", [
    (lambda b: b[:-1], "uiFrameLen {n} but the buffer holds {n_1} bytes"),
    (lambda b: b + b"\0", "uiFrameLen {n} but the buffer holds {n1} bytes"),
    (lambda b: b[:4] + (len(b) + 1).to_bytes(4, "little") + b[8:],
     "uiFrameLen {n1} differs from the {n} bytes of header, uiDataLen {data} and 0 "
     "extension blocks of 0 bytes"),
])
def test_a_frame_is_checked_when_made(streams, change, problem):
    buffer = frames(streams["h265"])[0].buffer
    n = len(buffer)
    text = problem.format(n=n, n_1=n - 1, n1=n + 1, data=n - 32)
    with pytest.raises(framescope.Error, match="invalid frame header: " + text):
        framescope.Frame(change(buffer))
