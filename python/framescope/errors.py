"""The one exception of the package."""

from typing import Any, Optional, Tuple

from . import native


class Error(ValueError):
    """A failure of the library or a fault in a stream file.

    Attributes:
      code      the library's result code (negative), or None for a fault the
                package found in a file before any library call
      name      the code's name in the header (``SA_DECRYPT_ERR_FAILED``), or None
      function  the exported function that returned the code, or None
      path      the stream file, when the fault is in one
      offset    the file offset of the fault, when there is one
      detail    what is wrong, without the file and offset
    """

    def __init__(self, message: str, code: Optional[int] = None, name: Optional[str] = None,
                 function: Optional[str] = None, path: Optional[str] = None,
                 offset: Optional[int] = None, detail: Optional[str] = None) -> None:
        super().__init__(message)
        self.code = code
        self.name = name
        self.function = function
        self.path = path
        self.offset = offset
        self.detail = detail if detail is not None else message

    def __reduce__(self) -> Tuple[Any, Tuple[Any, ...]]:
        # Crosses process boundaries (a process pool, a Dask worker) whole.
        return (_rebuild, (self.args[0], self.code, self.name, self.function, self.path,
                           self.offset, self.detail))

    @classmethod
    def of_result(cls, function: str, code: int, context: Optional[str] = None) -> "Error":
        """The Error for result `code` of `function` (context: where it happened)."""
        name, meaning = native.code_name(function, code)
        detail = "%s returned %d (%s: %s)" % (function, code, name, meaning)
        message = detail if context is None else "%s: %s" % (context, detail)
        return cls(message, code=code, name=name, function=function, detail=detail)

    @classmethod
    def in_file(cls, path: str, offset: Optional[int], detail: str, code: Optional[int] = None,
                name: Optional[str] = None, function: Optional[str] = None) -> "Error":
        """A fault in a stream file, worded like the command-line tool's."""
        message = "%s: %s" % (path, detail) if offset is None else \
            "%s: offset %d: %s" % (path, offset, detail)
        return cls(message, code=code, name=name, function=function, path=path, offset=offset,
                   detail=detail)


def _rebuild(message: str, code: Optional[int], name: Optional[str], function: Optional[str],
             path: Optional[str], offset: Optional[int], detail: Optional[str]) -> Error:
    return Error(message, code=code, name=name, function=function, path=path, offset=offset,
                 detail=detail)


def check(function: str, code: int, context: Optional[str] = None) -> None:
    """Raises the Error of `code` unless it is SA_OK."""
    if code != native.SA_OK:
        raise Error.of_result(function, code, context)
