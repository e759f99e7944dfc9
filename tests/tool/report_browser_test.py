#!/usr/bin/python3
"""The HTML report in a real browser: Debian's chromium, headless, loads each
page from disk; screenshots at desktop and phone width must show something,
the rendered DOM must hold the figures the tool read (the charts' marks, the
summary, every user-data item), the page must make no network request and
log nothing to the console, and the HTML must parse in html5lib's strict mode.

    report_browser_test.py TOOL FIXTURES_DIR WORK_DIR
"""

import json
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import unittest
import zlib
from xml.etree import ElementTree

import html5lib

TOOL, FIXTURES, WORK = sys.argv[1:4]
MAX_BINS = 2048  # as the tool bins its charts
HTML_NS = "{http://www.w3.org/1999/xhtml}"
SVG_NS = "{http://www.w3.org/2000/svg}"


def run_tool(*args, env=None, expect=(0,)):
    result = subprocess.run([TOOL, *args], capture_output=True, env=env, timeout=600)
    if result.returncode not in expect:
        raise AssertionError(f"framescope {' '.join(args)}: status {result.returncode}\n"
                             f"{result.stderr.decode(errors='replace')}")
    return result


def chromium(page, *extra, dir_name="profile"):
    """Runs headless chromium on the page; returns (stdout, stderr, netlog)."""
    profile = os.path.join(WORK, dir_name)
    shutil.rmtree(profile, ignore_errors=True)
    os.makedirs(profile)
    netlog = os.path.join(WORK, dir_name + "-netlog.json")
    args = ["chromium", "--headless", "--disable-gpu", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile, "--enable-logging=stderr", "--v=0",
            "--log-net-log=" + netlog,
            # The browser's own background requests never leave the machine.
            "--host-resolver-rules=MAP * ~NOTFOUND", "--hide-scrollbars"]
    if os.geteuid() == 0:
        args.append("--no-sandbox")  # the sandbox refuses to run as root
    result = subprocess.run(args + list(extra) + ["file://" + os.path.abspath(page)],
                            capture_output=True, timeout=120)
    if result.returncode != 0:
        raise AssertionError("chromium failed: " + result.stderr.decode(errors="replace"))
    with open(netlog, encoding="utf-8") as f:
        log = json.load(f)
    shutil.rmtree(profile, ignore_errors=True)
    return result.stdout.decode(), result.stderr.decode(errors="replace"), log


def page_requests(log, page):
    """URLs that the page itself asked for (not the browser's own requests)."""
    kinds = {v: k for k, v in log["constants"]["logEventTypes"].items()}
    page_url = "file://" + os.path.abspath(page)
    urls = []
    for event in log["events"]:
        params = event.get("params", {})
        if kinds.get(event["type"]) != "URL_REQUEST_START_JOB" or "url" not in params:
            continue
        if params.get("initiator") == "not an origin" or params["url"] == page_url:
            continue
        urls.append(params["url"])
    return urls


def console_lines(stderr):
    return [line for line in stderr.splitlines() if ":CONSOLE" in line]


def png_pixels(path):
    """(width, height, rows of RGBA tuples) of an 8-bit non-interlaced PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and interlace == 0 and colour in (2, 6), "unexpected PNG form"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([tuple(line[i:i + channels]) for i in range(0, stride, channels)])
        previous = line
    return width, height, rows


def expected_bins(frames):
    width = 1
    while math.ceil(frames / width) > MAX_BINS:
        width *= 2
    return math.ceil(frames / width)


def dom_tree(text):
    return html5lib.parse(text, treebuilder="etree", namespaceHTMLElements=True)


def by_id(tree, tag, ident):
    for element in tree.iter(tag):
        if element.get("id") == ident:
            return element
    return None


def text_of(element):
    return "".join(element.itertext())


def has_class(element, name):
    return name in (element.get("class") or "").split()


def count_frames(stream):
    """Frames of a clean stream file, counted apart from the tool."""
    pos, frames = 88, 0
    while pos < len(stream):
        pos += struct.unpack_from("<I", stream, pos + 4)[0]
        frames += 1
    return frames


class Recording:
    """One stream file, its report, and what the tool's other commands say of it."""

    def __init__(self, name, stream, report_args=(), info_args=(), env=None, report_status=0):
        self.name = name
        self.stream = stream
        self.page = os.path.join(WORK, name + ".html")
        run_tool("report", stream, "-o", self.page, *report_args, env=env,
                 expect=(report_status,))
        info = run_tool("info", stream, "--json", *info_args, env=env,
                        expect=(0, 1, 4)).stdout
        self.info = json.loads(info)
        lines = run_tool("userdata", stream, "--json", *info_args, env=env,
                         expect=(0, 1, 4)).stdout
        # A failed run ends with a line that says why: no item.
        self.items = [item for item in map(json.loads, lines.splitlines()) if "error" not in item]


def make_recordings():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    sample = os.path.join(WORK, "sample.fss")
    run_tool("sample", "-o", sample)
    env = dict(os.environ, FS_REPORT_KEY=open(sample + ".key", "rb").read().decode().strip())

    # The sample with 5,000 random bytes after its third frame.
    data = open(sample, "rb").read()
    third_end = 88
    for _ in range(3):
        third_end += struct.unpack_from("<I", data, third_end + 4)[0]
    rng = random.Random(12)
    garbage = bytes(rng.randrange(256) for _ in range(5000))
    damaged = os.path.join(WORK, "damaged.fss")
    with open(damaged, "wb") as f:
        f.write(data[:third_end] + garbage + data[third_end:])

    # Enough frames of the x265 fixture to be binned: 400 copies, 3,200 frames.
    raw = open(os.path.join(FIXTURES, "h265_raw.265"), "rb").read()
    repeated = os.path.join(WORK, "long.265")
    with open(repeated, "wb") as f:
        f.write(raw * 400)
    long_stream = os.path.join(WORK, "long.fss")
    run_tool("pack", repeated, "-o", long_stream, "--codec", "h265", "--fps", "25",
             "--start-time", "2024-05-01T08:00:00Z")

    # Three packings of the x264 fixture, their frames back to back: 8 frames
    # a second from 10:00:00, then from 10:01:00 (a gap), then from 10:00:30
    # (a step back).
    pieces = []
    for start in ("2024-05-01T10:00:00Z", "2024-05-01T10:01:00Z", "2024-05-01T10:00:30Z"):
        piece = os.path.join(WORK, "piece.fss")
        run_tool("pack", os.path.join(FIXTURES, "h264_raw.264"), "-o", piece, "--codec", "h264",
                 "--fps", "8", "--start-time", start, "-f")
        pieces.append(open(piece, "rb").read())
    jumps = os.path.join(WORK, "jumps.fss")
    with open(jumps, "wb") as f:
        f.write(pieces[0] + pieces[1][88:] + pieces[2][88:])

    key = ("--key-env", "FS_REPORT_KEY")
    return {
        "sample": Recording("sample", sample),
        "sample_with_key": Recording("sample_with_key", sample, key, key, env=env),
        "damaged": Recording("damaged", damaged, key + ("--resync",), key + ("--resync",),
                             env=env, report_status=4),
        "damaged_without_resync": Recording("damaged_without_resync", damaged, report_status=1),
        "long": Recording("long", long_stream),
        "jumps": Recording("jumps", jumps),
    }


RECORDINGS = {}


class HarnessTest(unittest.TestCase):
    """The checks below must be able to fail: a page that loads from the
    network and logs an error is caught by them."""

    def test_harness_sees_requests_and_console_messages(self):
        page = os.path.join(WORK, "bad.html")
        with open(page, "w", encoding="utf-8") as f:
            f.write('<!DOCTYPE html><html><head><meta charset="utf-8"><title>x</title></head>'
                    '<body><img src="http://192.0.2.1/x.png" alt="">'
                    '<script>console.error("boom")</script></body></html>')
        _, stderr, log = chromium(page, "--dump-dom", dir_name="bad")
        self.assertEqual(page_requests(log, page), ["http://192.0.2.1/x.png"])
        self.assertTrue(any("boom" in line for line in console_lines(stderr)))

    def test_harness_sees_a_blank_screenshot(self):
        page = os.path.join(WORK, "blank.html")
        with open(page, "w", encoding="utf-8") as f:
            f.write('<!DOCTYPE html><html><head><meta charset="utf-8"><title>x</title></head>'
                    '<body></body></html>')
        shot = os.path.join(WORK, "blank.png")
        chromium(page, "--screenshot=" + shot, "--window-size=390,844", dir_name="blank")
        self.assertFalse(looks_drawn(shot))


def looks_drawn(shot):
    """More than 2% of the pixels differ from the background, in several colours."""
    width, height, rows = png_pixels(shot)
    background = rows[0][0]
    drawn = sum(1 for row in rows for pixel in row if pixel != background)
    colours = {pixel for row in rows[::8] for pixel in row[::4]}
    return drawn > 0.02 * width * height and len(colours) > 8


class ReportTest(unittest.TestCase):

    def test_strict_html(self):
        for r in RECORDINGS.values():
            with self.subTest(r.name):
                with open(r.page, "rb") as f:
                    html5lib.HTMLParser(strict=True).parse(f.read())

    def test_loads_nothing_and_logs_nothing(self):
        for r in RECORDINGS.values():
            with self.subTest(r.name):
                _, stderr, log = chromium(r.page, "--dump-dom")
                self.assertEqual(page_requests(log, r.page), [])
                self.assertEqual(console_lines(stderr), [])

    def test_screenshots_at_desktop_and_phone_width(self):
        for r in RECORDINGS.values():
            with self.subTest(r.name):
                for width, height in ((1280, 900), (390, 844)):
                    shot = os.path.join(WORK, f"{r.name}-{width}.png")
                    chromium(r.page, f"--screenshot={shot}", f"--window-size={width},{height}")
                    got_width, got_height, _ = png_pixels(shot)
                    self.assertEqual((got_width, got_height), (width, height))
                    self.assertTrue(looks_drawn(shot), shot)

    def test_dom_holds_the_marks_summary_and_items(self):
        for r in RECORDINGS.values():
            with self.subTest(r.name):
                dom, _, _ = chromium(r.page, "--dump-dom")
                tree = dom_tree(dom)
                frames = len(r.info["frames"])
                self.assertEqual(text_of(by_id(tree, HTML_NS + "dd", "sum-frames")), f"{frames:,}")
                for chart in ("frame-sizes", "frame-times", "encryption"):
                    svg = by_id(tree, SVG_NS + "svg", chart)
                    marks = [g for g in svg.iter(SVG_NS + "g") if has_class(g, "bin")]
                    self.assertEqual(len(marks), expected_bins(frames), chart)
                self.check_details(tree, r)
                self.check_items(tree, r)
                self.check_encryption(tree, r)
                self.check_damage(tree, r)

    def check_details(self, tree, r):
        summary = lambda ident: text_of(by_id(tree, HTML_NS + "dd", ident))
        self.assertIn(f"{os.path.getsize(r.stream):,} bytes", summary("sum-file-size"))
        video = r.info["video"][0]
        self.assertEqual(summary("sum-resolution"), f"{video['width']} x {video['height']}")
        self.assertEqual(summary("sum-profile"), f"{video['profile']}, level {video['level']}" +
                         (f", {video['tier']} tier" if video["tier"] else ""))
        self.assertEqual(summary("sum-bit-depth"),
                         f"{video['bit_depth_luma']} bit, {video['chroma_format']}")
        keys = sum(1 for f in r.info["frames"] if f["key_frame"])
        self.assertTrue(summary("sum-key-frames").startswith(f"{keys:,}"))
        seconds = [f["seconds"] for f in r.info["frames"]]
        span = max(seconds) - min(seconds)
        self.assertTrue(summary("sum-duration").startswith(
            f"{span // 60} min {span % 60:02} s" if span >= 60 else f"{span} s"))

    def check_items(self, tree, r):
        rows = [row for row in tree.iter(HTML_NS + "tr") if has_class(row, "event")]
        self.assertEqual(len(rows), min(len(r.items), 2000))
        for row, item in zip(rows, r.items):
            cells = [text_of(cell) for cell in row.iter(HTML_NS + "td")]
            self.assertEqual(cells[0], f"{item['frame']:,}")
            self.assertTrue(cells[2].startswith(f"{item['type']} ({item['tag']})"), cells)
            value = item["value"]
            if item["type"] == "lpr":
                text = bytes.fromhex(value).rstrip(b"\0")
                if text and all(0x20 <= b < 0x7F for b in text):
                    value = "“" + text.decode() + "”"
            self.assertEqual(cells[3], value)
        total = sum(1 for _ in r.items)
        summary = text_of(by_id(tree, HTML_NS + "dd", "sum-user-data"))
        counted = sum(int(part.split()[-1].replace(",", "")) for part in summary.split(", "))
        self.assertEqual(counted, total)

    def check_encryption(self, tree, r):
        encrypted = sum(1 for f in r.info["frames"] if f["encrypted"])
        text = text_of(by_id(tree, HTML_NS + "dd", "sum-encrypted"))
        if encrypted == 0:
            self.assertEqual(text, "0")
        elif r.name in ("sample_with_key", "damaged"):
            self.assertEqual(text, f"{encrypted}, {encrypted} readable with the key")
        else:
            self.assertEqual(text, f"{encrypted}, unreadable without a key")

    def check_damage(self, tree, r):
        text = text_of(by_id(tree, HTML_NS + "dd", "sum-damaged"))
        skipped = r.info.get("skipped", [])
        rows = [row for row in tree.iter(HTML_NS + "tr") if has_class(row, "skipped")]
        if r.info["error"] is not None:
            self.assertTrue(text.startswith("read stopped: "), text)
            self.assertIn(r.info["error"]["detail"], text)
        elif not skipped:
            self.assertEqual(text, "none")
        else:
            total = sum(s["length"] for s in skipped)
            ranges = "1 range" if len(skipped) == 1 else f"{len(skipped)} ranges"
            self.assertEqual(text, f"{ranges}, {total:,} bytes")
        self.assertEqual(len(rows), len(skipped))
        for row, s in zip(rows, skipped):
            cells = [text_of(cell) for cell in row.iter(HTML_NS + "td")]
            self.assertEqual(cells[0], f"{s['offset']:,}")
            self.assertEqual(cells[1], f"{s['length']:,} bytes")

    def test_gaps_and_steps_back_are_marked_and_listed(self):
        tree = dom_tree(chromium(RECORDINGS["jumps"].page, "--dump-dom")[0])
        self.assertEqual(text_of(by_id(tree, HTML_NS + "dd", "sum-time-jumps")),
                         "1 gap, 1 step back")
        svg = by_id(tree, SVG_NS + "svg", "frame-times")
        for cls, table, before, step in (("gap-mark", "gaps", "8", "+1 min 00 s"),
                                         ("back-mark", "steps-back", "16", "−30 s")):
            marks = [g for g in svg.iter(SVG_NS + "g") if has_class(g, cls)]
            self.assertEqual(len(marks), 1, cls)
            rows = list(by_id(tree, HTML_NS + "table", table).iter(HTML_NS + "tr"))[1:]
            self.assertEqual(len(rows), 1, table)
            cells = [text_of(cell) for cell in rows[0].iter(HTML_NS + "td")]
            self.assertEqual((cells[0], cells[3]), (before, step))

    def test_colours_follow_the_system_setting(self):
        page = RECORDINGS["sample"].page
        backgrounds = {}
        for scheme, extra in (("light", ()), ("dark", ("--force-dark-mode",
                                                       "--blink-settings=preferredColorScheme=0"))):
            shot = os.path.join(WORK, f"sample-{scheme}.png")
            chromium(page, f"--screenshot={shot}", "--window-size=390,844", *extra)
            _, _, rows = png_pixels(shot)
            backgrounds[scheme] = sum(rows[2][2][:3]) / 3
        self.assertGreater(backgrounds["light"], 200)
        self.assertLess(backgrounds["dark"], 60)

    def test_key_frames_and_gops_of_the_long_recording(self):
        # 400 copies of an 8-frame stream with one IDR picture each.
        r = RECORDINGS["long"]
        tree = dom_tree(chromium(r.page, "--dump-dom")[0])
        self.assertEqual(text_of(by_id(tree, HTML_NS + "dd", "sum-key-frames")), "400")
        self.assertEqual(text_of(by_id(tree, HTML_NS + "figcaption", "gop-summary")),
                         "400 GOPs, 8 to 8 frames, 8.0 on average. "
                         "The last GOP runs to the end of the recording.")


if __name__ == "__main__":
    RECORDINGS.update(make_recordings())
    unittest.main(argv=[sys.argv[0], "-v"])
