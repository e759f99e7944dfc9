"""The ctypes records against the C compiler's own layout of the header, and the
import-time check that refuses a record that differs from the header's figures."""

import ctypes
import shutil
import subprocess

import pytest

from framescope import native
from conftest import REPO

RECORDS = [native.tStreamInfo, native.tTime, native.tItem0001, native.tLpr,
           native.tUserDataAll, native.tInfo, native.InParam]


def python_layout():
    layout = {}
    for record in RECORDS:
        layout[record.__name__] = ctypes.sizeof(record)
        for field, _ in record._fields_:
            layout[record.__name__ + "." + field] = getattr(record, field).offset
    return layout


@pytest.fixture(scope="module")
def compiler_layout(tmp_path_factory):
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        pytest.fail("a C compiler is needed to read the header's layout")
    folder = tmp_path_factory.mktemp("layout")
    lines = ['#include <stdio.h>', '#include "framescope.h"', "int main(void) {"]
    for record in RECORDS:
        name = record.__name__
        lines.append('printf("%s %%zu\\n", sizeof(%s));' % (name, name))
        for field, _ in record._fields_:
            lines.append('printf("%s.%s %%zu\\n", offsetof(%s, %s));' % (name, field, name,
                                                                          field))
    lines += ["return 0;", "}"]
    source = folder / "probe.c"
    source.write_text("\n".join(lines) + "\n")
    probe = folder / "probe"
    bits = "-m%d" % (8 * ctypes.sizeof(ctypes.c_void_p))
    subprocess.run([compiler, bits, "-std=c99", "-I", str(REPO / "include"), str(source), "-o",
                    str(probe)], check=True)
    out = subprocess.run([str(probe)], check=True, capture_output=True, text=True).stdout
    return {key: int(value) for key, value in (line.split() for line in out.splitlines())}


def test_every_record_and_field_sits_where_the_compiler_puts_it(compiler_layout):
    assert python_layout() == compiler_layout


def test_the_header_figures_are_checked(monkeypatch):
    native._check_layout()  # the shipped records pass
    monkeypatch.setitem(native.LAYOUT, native.tTime, {"uiTime": 8, "": 16})
    with pytest.raises(ImportError, match="offset of uiTime of tTime is 12, the header says 8"):
        native._check_layout()
    monkeypatch.setitem(native.LAYOUT, native.tTime, {"": 12})
    with pytest.raises(ImportError, match="size of tTime is 16, the header says 12"):
        native._check_layout()
