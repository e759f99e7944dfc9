"""Every constant that a binding defines against the #define of the public
header that it copies: the same name, the same value; and every result
code, size and query type of the header present in each binding."""

import re

import pytest

from framescope import native
from conftest import REPO

HEADER = REPO / "include" / "framescope.h"
DOTNET = REPO / "bindings" / "dotnet" / "Framescope.cs"
PREFIXES = ("SA_", "GET_USERDATA_INFO_")


def header_defines():
    """name -> value of the header's numeric #defines (an alias takes its target's)."""
    defines = {}
    for name, text in re.findall(r"^#define\s+(\w+)\s+(.+?)\s*(?:/\*.*)?$", HEADER.read_text(),
                                 re.MULTILINE):
        text = re.sub(r"\b(0x[0-9A-Fa-f]+|\d+)[uU]\b", r"\1", text)
        if text in defines:
            defines[name] = defines[text]
        elif re.fullmatch(r"\(?-?(0x[0-9A-Fa-f]+|\d+)\)?", text):
            defines[name] = int(text.strip("()"), 0)
    return {k: v for k, v in defines.items() if k.startswith(PREFIXES)}


def python_constants():
    return {k: v for k, v in vars(native).items()
            if k.startswith(PREFIXES) and isinstance(v, int) and not k.endswith("_t")}


def dotnet_constants():
    found = re.findall(r"public const int (\w+) = (-?(?:0x[0-9A-Fa-f]+|\d+));", DOTNET.read_text())
    return {name: int(value, 0) for name, value in found}


# Header names a binding need not copy: the former name of a bound.
NOT_COPIED = {"SA_LPR_MAX_NOTIFY"}


@pytest.mark.parametrize("binding", [python_constants, dotnet_constants],
                         ids=["python", "dotnet"])
def test_binding_constants_are_the_header_defines(binding):
    header = header_defines()
    copied = binding()
    # The parse reads hex with a suffix, negative codes in parentheses and aliases.
    assert (header["SA_FRAME_MAX_LEN"], header["SA_ERR_USERDATA_PARSE"],
            header["SA_LPR_MAX_NOTIFY"]) == (0x300000, -105, 1008)
    assert {k: v for k, v in copied.items() if k in header} == \
        {k: header[k] for k in copied if k in header}
    assert sorted(set(copied) - set(header)) == []  # nothing the header does not name
    assert sorted(set(header) - set(copied) - NOT_COPIED) == []
    assert not NOT_COPIED & set(copied)
