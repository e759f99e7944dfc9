"""The one exception of the package."""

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

    def __init__(self, message, code=None, name=None, function=None, path=None, offset=None,
                 detail=None):
        super().__init__(message)
        self.code = code
        self.name = name
        self.function = function
        self.path = path
        self.offset = offset
        self.detail = detail if detail is not None else message

    def __reduce__(self):
        # Crosses process boundaries (a process pool, a Dask worker) whole.
        return (_rebuild, (self.args[0], self.code, self.name, self.function, self.path,
                           self.offset, self.detail))

    @classmethod
    def of_result(cls, function, code, context=None):
        """The Error for result `code` of `function` (context: where it happened)."""
        name, meaning = native.code_name(function, code)
        detail = "%s returned %d (%s: %s)" % (function, code, name, meaning)
        message = detail if context is None else "%s: %s" % (context, detail)
        return cls(message, code=code, name=name, function=function, detail=detail)

    @classmethod
    def in_file(cls, path, offset, detail, code=None, name=None, function=None):
        """A fault in a stream file, worded like the command-line tool's."""
        message = "%s: %s" % (path, detail) if offset is None else \
            "%s: offset %d: %s" % (path, offset, detail)
        return cls(message, code=code, name=name, function=function, path=path, offset=offset,
                   detail=detail)


def _rebuild(message, code, name, function, path, offset, detail):
    return Error(message, code=code, name=name, function=function, path=path, offset=offset,
                 detail=detail)


def check(function, code, context=None):
    """Raises the Error of `code` unless it is SA_OK."""
    if code != native.SA_OK:
        raise Error.of_result(function, code, context)
