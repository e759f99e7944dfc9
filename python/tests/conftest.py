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


def cli_userdata(path, *options):
    """The lines of `framescope userdata FILE --json` as dicts."""
    _, out, _ = run_cli("userdata", path, "--json", *options)
    return [json.loads(line) for line in out.splitlines()]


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
