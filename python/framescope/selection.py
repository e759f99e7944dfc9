"""Which frames a read takes: by index (`frames`) and by time (`time`), with
the command-line tool's meaning of --frames and --time."""

import calendar
import datetime
import re
from dataclasses import dataclass
from typing import Optional, Tuple, Union

TimeLike = Union[int, str, datetime.datetime]
FramesArg = Union[None, int, str, slice, range]
TimeArg = Union[None, str, Tuple[Optional[TimeLike], Optional[TimeLike]]]

_INDEX_LIMIT = 1 << 63
_ISO = re.compile(r"(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)Z")
_FRAMES_FORM = "expected N, A:B (frames A to B-1), A: or :B with frame numbers counted from 0"
_TIME_FORM = ("expected FROM/TO, each YYYY-MM-DDTHH:MM:SSZ or seconds since 1970 (either may "
              "be left out)")


@dataclass
class Selection:
    """first, end: indices, end excluded (None: to the end); since, until:
    seconds, until excluded. `single`: one frame was named, which the
    stream must have."""
    first: int = 0
    end: Optional[int] = None
    since: Optional[int] = None
    until: Optional[int] = None
    single: bool = False
    given: str = ""

    def by_time(self) -> bool:
        return self.since is not None or self.until is not None

    def everything(self) -> bool:
        return self.first == 0 and self.end is None and not self.by_time()

    def ends_before(self, index: int) -> bool:
        return self.end is not None and index >= self.end

    def takes_time(self, seconds: int) -> bool:
        return ((self.since is None or seconds >= self.since)
                and (self.until is None or seconds < self.until))


def _index(text: str, whole: str) -> int:
    if not text.isdigit() or not text.isascii() or int(text) >= _INDEX_LIMIT:
        raise ValueError("frames %s: %s" % (whole, _FRAMES_FORM))
    return int(text)


def _index_value(value: Optional[int], whole: str) -> Optional[int]:
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value < _INDEX_LIMIT:
        raise ValueError("frames %s: %s" % (whole, _FRAMES_FORM))
    return value


def seconds_of(value: TimeLike, whole: str) -> int:
    """Seconds since 1970 of an ISO time as the tool prints it, a count of
    seconds (a str of digits or an int), or an aware datetime."""
    if isinstance(value, datetime.datetime):
        if value.tzinfo is None:
            raise ValueError("time %s: a datetime must carry its time zone" % whole)
        seconds = int(value.timestamp())
    elif isinstance(value, int) and not isinstance(value, bool):
        seconds = value
    elif isinstance(value, str):
        match = _ISO.fullmatch(value)
        if match:
            try:
                fields = [int(part) for part in match.groups()]
                datetime.datetime(fields[0], fields[1], fields[2], fields[3], fields[4],
                                  fields[5])
            except ValueError:
                raise ValueError("time %s: %s" % (whole, _TIME_FORM)) from None
            seconds = calendar.timegm(tuple(fields) + (0, 0, 0))
        elif value.isdigit() and value.isascii():
            seconds = int(value)
        else:
            raise ValueError("time %s: %s" % (whole, _TIME_FORM))
    else:
        raise TypeError("a time is an ISO string, seconds or a datetime, not %s"
                        % type(value).__name__)
    if not 0 <= seconds < 1 << 32:
        raise ValueError("time %s: %s" % (whole, _TIME_FORM))
    return seconds


def select(frames: FramesArg = None, time: TimeArg = None) -> Selection:
    """The selection of `frames` (N, "N", "A:B", "A:", ":B", a slice or range
    of step 1) and `time` ("FROM/TO" or (FROM, TO), either may be None)."""
    chosen = Selection()
    if frames is not None:
        _frames(frames, chosen)
    if time is not None:
        _time(time, chosen)
    return chosen


def _frames(frames: FramesArg, chosen: Selection) -> None:
    whole = str(frames)
    chosen.given = "frames %s" % whole
    if isinstance(frames, str) and ":" not in frames:
        frames = _index(frames, whole)
    if isinstance(frames, int) and not isinstance(frames, bool):
        chosen.first = _index_value(frames, whole) or 0
        chosen.end = chosen.first + 1
        chosen.single = True
        return
    if isinstance(frames, str):
        left, _, right = frames.partition(":")
        if not left and not right:
            raise ValueError("frames %s: give A:, :B or A:B" % whole)
        first = _index(left, whole) if left else 0
        end = _index(right, whole) if right else None
    elif isinstance(frames, (slice, range)):
        if frames.step not in (None, 1):
            raise ValueError("frames %s: only a step of 1 reads as the stream runs" % whole)
        first = _index_value(frames.start, whole) or 0
        end = _index_value(frames.stop, whole)
    else:
        raise TypeError("frames is N, 'A:B', a slice or a range, not %s" % type(frames).__name__)
    if end is not None and end <= first:
        raise ValueError("frames %s: selects no frame: B must be greater than A (A:B is A to "
                         "B-1)" % whole)
    chosen.first, chosen.end = first, end


def _time(time: TimeArg, chosen: Selection) -> None:
    whole = str(time)
    if isinstance(time, str):
        if "/" not in time:
            raise ValueError("time %s: expected FROM/TO (either may be left out)" % whole)
        left, _, right = time.partition("/")
        if not left and not right:
            raise ValueError("time %s: give FROM/, /TO or FROM/TO" % whole)
        since = seconds_of(left, whole) if left else None
        until = seconds_of(right, whole) if right else None
    elif isinstance(time, tuple) and len(time) == 2:
        since = seconds_of(time[0], whole) if time[0] is not None else None
        until = seconds_of(time[1], whole) if time[1] is not None else None
        if since is None and until is None:
            raise ValueError("time %s: give FROM, TO or both" % whole)
    else:
        raise TypeError("time is 'FROM/TO' or (FROM, TO), not %s" % type(time).__name__)
    if since is not None and until is not None and until <= since:
        raise ValueError("time %s: selects no time: TO must be later than FROM" % whole)
    chosen.since, chosen.until = since, until
