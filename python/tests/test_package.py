"""Where the package finds the library, and that it installs with pip."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import REPO, cli_userdata, run_cli

LIBRARY = Path(os.environ.get("FRAMESCOPE_LIBRARY", ""))
CHECK = ("import json, sys, framescope; "
         "print(json.dumps([framescope.__file__, framescope.library_path(), "
         "list(framescope.scan(sys.argv[1]))]))")


def python(code, *args, pythonpath, library=None, extra_env=None):
    env = {k: v for k, v in os.environ.items() if k not in ("FRAMESCOPE_LIBRARY", "PYTHONPATH")}
    env["PYTHONPATH"] = str(pythonpath)
    if library is not None:
        env["FRAMESCOPE_LIBRARY"] = str(library)
    env.update(extra_env or {})
    return subprocess.run([sys.executable, "-c", code, *map(str, args)], capture_output=True,
                          text=True, env=env, timeout=120)


def corelog_folder():
    """Where the built library finds the logging stand-in (its run path)."""
    out = subprocess.run(["ldd", str(LIBRARY)], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if "libcorelog" in line and "=>" in line:
            return Path(line.split("=>")[1].split()[0]).parent
    pytest.fail("the library's logging library was not found:\n" + out)


@pytest.fixture(scope="module")
def package_copy(tmp_path_factory):
    """A copy of the package with the library and its logging library beside it."""
    folder = tmp_path_factory.mktemp("beside")
    shutil.copytree(REPO / "python" / "framescope", folder / "framescope")
    shutil.copy(LIBRARY, folder / "framescope" / "libframescope.so")
    shutil.copy(corelog_folder() / "libcorelog.so", folder / "framescope")
    return folder


def test_the_environment_variable_names_the_library(streams, package_copy):
    import json
    done = python(CHECK, streams["h264"], pythonpath=package_copy, library=LIBRARY)
    assert done.returncode == 0, done.stderr
    _, found, lines = json.loads(done.stdout)
    assert found == str(LIBRARY) and lines == cli_userdata(streams["h264"])


def test_without_it_the_library_beside_the_package_is_used(streams, package_copy):
    # libcorelog.so beside it is found there, with no search path set.
    import json
    done = python(CHECK, streams["h264"], pythonpath=package_copy)
    assert done.returncode == 0, done.stderr
    module, found, lines = json.loads(done.stdout)
    assert found == str(package_copy / "framescope" / "libframescope.so")
    assert Path(module).parent == package_copy / "framescope"
    assert lines == cli_userdata(streams["h264"])


def test_a_library_that_cannot_be_loaded_is_named(streams, tmp_path):
    missing = tmp_path / "nowhere" / "libframescope.so"
    done = python("import framescope, sys; framescope.stream_info(bytes(88), bytes(32))",
                  pythonpath=REPO / "python", library=missing)
    assert done.returncode == 1
    assert "OSError: framescope: cannot load the library '%s' (set FRAMESCOPE_LIBRARY to its " \
        "path)" % missing in done.stderr


def test_the_version_is_the_project_version():
    import re
    import framescope
    project = re.search(r"project\(framescope VERSION ([0-9.]+)",
                        (REPO / "CMakeLists.txt").read_text()).group(1)
    _, out, _ = run_cli("--version")
    assert (framescope.__version__, out.strip()) == (project, "framescope " + project)


def test_pip_installs_the_package(streams, tmp_path):
    import json
    source = tmp_path / "source"
    shutil.copytree(REPO / "python", source, ignore=shutil.ignore_patterns("tests"))
    target = tmp_path / "site"
    done = subprocess.run([sys.executable, "-m", "pip", "install", "--no-build-isolation",
                           "--no-deps", "--no-index", "--quiet", "--target", str(target),
                           str(source)], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    done = python(CHECK, streams["h264"], pythonpath=target, library=LIBRARY)
    assert done.returncode == 0, done.stderr
    module, _, lines = json.loads(done.stdout)
    assert Path(module).parent == target / "framescope"
    import framescope
    assert list(target.glob("framescope-%s.dist-info" % framescope.__version__))
    assert lines == cli_userdata(streams["h264"])


def test_the_wheel_carries_the_libraries_into_a_fresh_venv(streams, tmp_path):
    import json
    import zipfile
    wheels = sorted(Path(os.environ.get("FRAMESCOPE_WHEEL_DIR", "")).glob("framescope-*.whl"))
    if not wheels:
        pytest.fail("no wheel in FRAMESCOPE_WHEEL_DIR: scripts/test-bindings builds python_wheel")
    names = zipfile.ZipFile(wheels[-1]).namelist()
    assert {"framescope/libframescope.so", "framescope/libcorelog.so",
            "framescope/libframescope_collect.so", "framescope/py.typed"} <= set(names)
    venv = tmp_path / "venv"
    subprocess.run(["/usr/bin/python3", "-m", "venv", str(venv)], check=True, timeout=120)
    clean = {"PATH": "/usr/bin:/bin", "HOME": str(tmp_path)}  # nothing of this build set
    done = subprocess.run([str(venv / "bin" / "pip"), "install", "--no-index", "--no-deps",
                           "--quiet", str(wheels[-1])], capture_output=True, text=True,
                          env=clean, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    code = CHECK + "; import framescope.native as n; print(n.load().collect is not None)"
    done = subprocess.run([str(venv / "bin" / "python"), "-c", code, str(streams["h264"])],
                          capture_output=True, text=True, env=clean, cwd=tmp_path, timeout=120)
    assert done.returncode == 0, done.stderr
    first, collector = done.stdout.splitlines()
    module, found, lines = json.loads(first)
    site = Path(module).parent
    assert site.parent.name == "site-packages" and str(site).startswith(str(venv))
    assert found == str(site / "libframescope.so") and collector == "True"
    assert lines == cli_userdata(streams["h264"])


def test_library_reports_reach_logging_and_the_repeat_count_at_exit(tmp_path):
    # Three identical reports: one record, then the count, handed to logging
    # (here its last-resort handler on standard error) before the process ends.
    code = ("import framescope\n"
            "for _ in range(3): framescope.native.SA_GetUserDataInfo(0, None, 100, None, 0)\n")
    done = python(code, pythonpath=REPO / "python", library=LIBRARY,
                  extra_env={"CORELOG_REPEATS": ""})
    assert done.returncode == 0, done.stderr
    assert done.stderr.splitlines() == [
        "file: src/framescope/userdata_query.cpp line: 113 _pucFrameBuf == NULL || _pvOutBuf == "
        "NULL", "last record repeated 2 times"]


def test_the_package_is_clean_under_mypy_strict(tmp_path):
    pytest.importorskip("mypy")
    client = tmp_path / "client.py"
    client.write_text("import framescope\n"
                      "with framescope.open('rec.fss', frames='1:3') as stream:\n"
                      "    for frame in stream:\n"
                      "        seconds: int = frame.frame_id + frame.time.year\n"
                      "        frame.decrypt(b'key')\n"
                      "        frame.decrypt('str key')\n")

    def mypy(*target):
        done = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--cache-dir",
                               str(tmp_path / "cache"), *target], capture_output=True, text=True,
                              timeout=300, cwd=REPO / "python")
        return done.returncode, done.stdout

    status, out = mypy("-p", "framescope")
    assert status == 0 and out.startswith("Success: no issues found"), out
    # A client sees the types: the str key is its one error.
    status, out = mypy(str(client))
    errors = [line for line in out.splitlines() if ": error:" in line]
    assert status == 1 and len(errors) == 1, out
    assert errors[0].startswith(str(client) + ":6: error: Argument 1 to \"decrypt\"")


def test_a_32_bit_python_outside_windows_is_refused(tmp_path):
    # The i386 Linux library is stdcall, which ctypes cannot call outside
    # Windows: the package says so instead of unbalancing the stack.
    code = ("import framescope.native as n; n.POINTER_SIZE = 4; n.ON_WINDOWS = False; "
            "n.library()")
    done = python(code, pythonpath=REPO / "python", library=LIBRARY)
    assert done.returncode == 1
    assert "OSError: framescope: the 32-bit Linux library uses stdcall, which ctypes cannot " \
        "call outside Windows" in done.stderr
