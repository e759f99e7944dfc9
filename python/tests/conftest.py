"""Shared fixtures: the built tool (FRAMESCOPE_CLI), and stream files made with
it from the repository's encoder fixtures."""

import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "python"))
# Every failure report of the logging stand-in is written, none collapsed.
os.environ["CORELOG_REPEATS"] = "all"

KEY = b"k3y-for-tests"
START = "1700000000"


def cli_path():
    path = os.environ.get("FRAMESCOPE_CLI")
    if not path:
        pytest.fail("FRAMESCOPE_CLI must name the built framescope tool (scripts/test sets it)")
    return path


def run_cli(*args, check=True):
    """The tool's run: (exit status, stdout, stderr)."""
    done = subprocess.run([cli_path(), *map(str, args)], capture_output=True, text=True,
                          timeout=120)
    if check and done.returncode != 0:
        raise AssertionError("framescope %s: %d\n%s" % (" ".join(map(str, args)),
                                                         done.returncode, done.stderr))
    return done.returncode, done.stdout, done.stderr


def tool_notes(err):
    """The tool's own notes on standard error, without the library's records
    (which it writes as "framescope: library: ..." lines)."""
    return [line for line in err.splitlines()
            if line.startswith("framescope: ") and not line.startswith("framescope: library: ")]


def tool_documents(out):
    """The tool's JSON lines as dicts, and the message of the failure document
    it ends with when it fails (None when it does not)."""
    lines = [json.loads(line) for line in out.splitlines()]
    if lines and "error" in lines[-1]:
        return lines[:-1], lines[-1]["error"]["message"]
    return lines, None


def cli_userdata(path, *options):
    """The lines of `framescope userdata FILE --json` as dicts. A selection
    that selects nothing is a usage error in the tool (exit 2) and no line in
    a scan: both give no line here."""
    status, out, err = run_cli("userdata", path, "--json", *options, check=False)
    lines, error = tool_documents(out)
    if status == 2 and error is not None and "selects no frame" in error:
        return []
    if status != 0:
        raise AssertionError("framescope userdata %s: %d\n%s" % (path, status, err))
    return lines


def cli_info(path, *options):
    _, out, _ = run_cli("info", path, "--json", *options)
    return json.loads(out)


class Streams:
    """Stream files of the session: name -> path; `key_file` holds KEY."""

    def __init__(self, folder):
        self.folder = folder
        self.key_file = folder / "key"
        self.key_file.write_bytes(KEY + b"\n")
        self.paths = {}
        run_cli("sample", "-o", folder / "sample.fss")
        self.paths["sample"] = folder / "sample.fss"
        self.sample_key = (folder / "sample.fss.key").read_bytes().rstrip(b"\r\n")
        for codec, raw in (("h264", "h264_userdata.264"), ("h265", "h265_userdata.265")):
            source = REPO / "fixtures" / raw
            clear = folder / (codec + ".fss")
            locked = folder / (codec + "_encrypted.fss")
            run_cli("pack", source, "-o", clear, "--codec", codec, "--start-time", START)
            run_cli("pack", source, "-o", locked, "--codec", codec, "--start-time", START,
                    "--key-file", self.key_file)
            self.paths[codec] = clear
            self.paths[codec + "_encrypted"] = locked

    def __getitem__(self, name):
        return self.paths[name]


@pytest.fixture(scope="session")
def streams(tmp_path_factory):
    return Streams(tmp_path_factory.mktemp("streams"))


# Handmade streams: frames whose user data a test chooses, byte for byte.
TIME, ITEM0001, FEDA, FED9, OUTPUTS = 0xFED3, 0x0001, 0xFEDA, 0xFED9, 0xFED5


def le(value, size):
    return value.to_bytes(size, "little")


def escape(payload):
    """Emulation prevention: 03 after 00 00 when a byte 0..3 follows."""
    out, zeros = bytearray(), 0
    for byte in payload:
        if zeros >= 2 and byte <= 3:
            out.append(3)
            zeros = 0
        out.append(byte)
        zeros = zeros + 1 if byte == 0 else 0
    return bytes(out)


def user_data_sei(items):
    """An H.264 user-data SEI holding a VXUD container of (tag, data) items."""
    body = b"".join(le(tag, 2) + le(len(data), 2) + data for tag, data in items)
    payload = b"VXUD" + le(len(items), 2) + le(len(body), 2) + body
    size = len(payload)
    coded = b"\xff" * (size // 255) + bytes([size % 255])
    return b"\0\0\0\1\x06\xf0" + coded + escape(payload) + b"\x80"


def access_unit(items, slice_bytes=64):
    filler = bytes(0x40 + (i * 37) % 0xB0 for i in range(slice_bytes))
    return b"\0\0\0\1\x09\xf0" + user_data_sei(items) + b"\0\0\0\1\x65" + filler


def make_frame(data, frame_id=1000, seconds=int(START), frame_type=1, flags=0, blocks=0,
               block_size=0):
    frame_len = 32 + len(data) + blocks * block_size
    header = (bytes(4) + le(frame_len, 4) + bytes([frame_type]) + bytes(3) + le(frame_id, 4)
              + le(seconds, 4) + le(len(data), 4) + bytes([blocks, 0]) + le(block_size, 2)
              + bytes(2) + le(flags, 2))
    return header + data + bytes(blocks * block_size)


def make_stream(frames, word2=21):
    return le(1, 2) + le(word2, 2) + le(25, 2) + bytes(82) + b"".join(frames)
