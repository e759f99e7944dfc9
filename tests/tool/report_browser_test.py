#!/usr/bin/python3
"""The HTML report in a real browser: Debian's chromium, headless, loads each
page from disk; screenshots at desktop and phone width must show something,
the rendered DOM must hold the figures the tool read (the charts' marks, the
summary, every user-data item), the page must make no network request and
log nothing to the console, and the HTML must parse in html5lib's strict mode.
A damaged, irregular recording made with Debian's ffmpeg (a resolution
change, an outage, a clock step back, a damaged time item, frames written
twice, a stray frame id, plates and camera names, skipped ranges) must show
all of it, fit a phone's width, and print in full; the palette's contrast is
computed from the page's own style.

    report_browser_test.py TOOL FIXTURES_DIR WORK_DIR
"""

import html
import json
import math
import os
import random
import re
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
    args = ["chromium", "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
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
    irregular = make_irregular()
    return {
        "irregular": Recording("irregular", irregular, ("--resync",), ("--resync",),
                               report_status=4),
        "sample": Recording("sample", sample),
        "sample_with_key": Recording("sample_with_key", sample, key, key, env=env),
        "damaged": Recording("damaged", damaged, key + ("--resync",), key + ("--resync",),
                             env=env, report_status=4),
        "damaged_without_resync": Recording("damaged_without_resync", damaged, report_status=1),
        "long": Recording("long", long_stream),
        "jumps": Recording("jumps", jumps),
    }


def frames_of(data):
    """The stream header and the frames of a clean stream file."""
    pos, frames = 88, []
    while pos < len(data):
        length = struct.unpack_from("<I", data, pos + 4)[0]
        frames.append(bytearray(data[pos:pos + length]))
        pos += length
    return data[:88], frames


def user_data_sei(items):
    """An H.264 user-data SEI NAL unit holding these (tag, bytes) items."""
    body = b"".join(struct.pack("<HH", tag, len(data)) + data for tag, data in items)
    payload = b"VXUD" + struct.pack("<HH", len(items), len(body)) + body
    escaped, zeros = bytearray(), 0
    for b in payload:
        if zeros >= 2 and b <= 3:
            escaped.append(3)
            zeros = 0
        escaped.append(b)
        zeros = zeros + 1 if b == 0 else 0
    size = b"\xff" * (len(payload) // 255) + bytes([len(payload) % 255])
    return b"\0\0\0\x01\x06\xf0" + size + bytes(escaped) + b"\x80"


def with_items(frame, items):
    """The frame with a user-data SEI of these items in front of the one pack wrote."""
    at = frame.find(b"\0\0\0\x01\x06\xf0", 32)
    assert at > 0, "no user-data SEI in the frame"
    sei = user_data_sei(items)
    out = frame[:at] + sei + frame[at:]
    struct.pack_into("<I", out, 4, len(out))
    struct.pack_into("<I", out, 20, struct.unpack_from("<I", out, 20)[0] + len(sei))
    return out


PLATES = ["B-FS 1024", "M-XY 77", "HH-AB 12"]
CAMERAS = ["gate-3 north", "gate-3 south"]
T0 = 1714550400  # 2024-05-01T08:00:00Z


def make_irregular():
    """Two resolutions from ffmpeg, packed as one recording at 8 frames a
    second: 320x240 from 08:00:00 (96 frames), 640x360 from 08:10:00 after an
    outage (64 frames), 320x240 again from 08:09:00 (a step back, 96 frames).
    Then: frames 40-49 written twice, frame 100 with a random id, frame 120
    with a time item of 1970 under a 2024 header, plates on every 10th frame
    and camera names on every 25th, and three runs of random bytes."""
    parts = []
    for name, size, seconds, start in (("a", "320x240", 12, T0), ("b", "640x360", 8, T0 + 600),
                                       ("c", "320x240", 12, T0 + 540)):
        raw = os.path.join(WORK, f"irregular-{name}.264")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        f"testsrc=size={size}:rate=8:duration={seconds}", "-c:v", "libx264",
                        "-preset", "ultrafast", "-g", "16", "-bf", "0", "-pix_fmt", "yuv420p",
                        "-f", "h264", raw], check=True, timeout=120)
        packed = os.path.join(WORK, f"irregular-{name}.fss")
        run_tool("pack", raw, "-o", packed, "--fps", "8", "--start-time", str(start), "-f")
        header, frames = frames_of(open(packed, "rb").read())
        parts.append(frames)
    frames = [f for part in parts for f in part]
    for i, frame in enumerate(frames):
        struct.pack_into("<I", frame, 12, 5000 + i)
        seconds = struct.unpack_from("<I", frame, 16)[0]
        items = []
        if i % 10 == 5:
            plate = PLATES[i // 10 % len(PLATES)].encode().ljust(12, b"\0")
            items.append((0xFED5, struct.pack("<i", 1) + plate))
        if i % 25 == 3:
            items.append((0x0001, CAMERAS[i // 25 % 2].encode().ljust(16, b"\0")))
        if i == 120:
            items.append((0xFED3, struct.pack("<I", 0x01010101)))  # 1970-07-14
        if items:
            frames[i] = with_items(frame, [(0xFED3, struct.pack("<I", seconds))] * (i != 120) +
                                   items)
    struct.pack_into("<I", frames[100], 12, 0x5A5A5A5A)
    frames = frames[:50] + frames[40:50] + frames[50:]
    rng = random.Random(20)
    out = bytearray(header)
    for i, frame in enumerate(frames):
        if i in (30, 150, 230):
            out += bytes(rng.randrange(256) for _ in range(700 + i))
        out += frame
    path = os.path.join(WORK, "irregular.fss")
    with open(path, "wb") as f:
        f.write(out)
    return path


def phone_view(page, name, height=844):
    """A copy of the page inside a 390 px wide frame, with a probe that tells
    the frame's layout (scroll width, where marks lie) to the outer page: the
    headless window itself is never narrower than 500 px."""
    text = open(page, encoding="utf-8").read()
    text = re.sub(r'<meta http-equiv="Content-Security-Policy"[^>]*>', "", text)
    probe = ("<script>const r=s=>[...document.querySelectorAll(s)].map(e=>{"
             "const b=e.getBoundingClientRect();return [b.left,b.right]});"
             "parent.document.body.setAttribute('data-probe',JSON.stringify({"
             "scrollWidth:document.documentElement.scrollWidth,width:innerWidth,"
             "gaps:r('.gap-mark'),back:r('.back-mark'),outliers:r('.outlier-mark'),"
             # y labels that reach into the rotated axis title, per chart
             "overlaps:[...document.querySelectorAll('svg[role=img]')].map(svg=>{"
             "const t=svg.querySelector('text.label[transform]');if(!t)return 0;"
             "const a=t.getBoundingClientRect();return [...svg.querySelectorAll("
             "'text[text-anchor=end]')].filter(l=>l.getBoundingClientRect().left<a.right)"
             ".length}).reduce((x,y)=>x+y,0)}))"
             "</script>")
    text = text.replace("</body>", probe + "</body>")
    wrapper = os.path.join(WORK, name + "-phone.html")
    with open(wrapper, "w", encoding="utf-8") as f:
        f.write('<!DOCTYPE html><html><head><meta charset="utf-8"><title>phone</title>'
                f'<style>body{{margin:0}}iframe{{border:0;display:block;width:390px;'
                f'height:{height}px}}</style></head><body><iframe srcdoc="'
                + html.escape(text, quote=True) + '"></iframe></body></html>')
    return wrapper


def probe_of(dom):
    match = re.search(r'data-probe="([^"]*)"', dom)
    assert match, "the probe did not run"
    return json.loads(html.unescape(match.group(1)))


def relative_luminance(hex_colour):
    channels = [int(hex_colour[i:i + 2], 16) / 255 for i in (1, 3, 5)]
    linear = [c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4 for c in channels]
    return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]


def contrast(a, b):
    la, lb = sorted((relative_luminance(a), relative_luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def palettes(page_text):
    """The colour variables of the page's light and dark scheme."""
    style = re.search(r"<style>(.*?)</style>", page_text, re.S).group(1)
    blocks = re.findall(r":root\{([^}]*)\}", style)
    assert len(blocks) == 2, "a light and a dark palette"
    return [dict(re.findall(r"--([\w-]+):(#[0-9a-fA-F]{6})", block)) for block in blocks]


RECORDINGS = {}
DOMS = {}


def dom_of(r):
    """The page's DOM after chromium loaded it, with what it requested and logged."""
    if r.name not in DOMS:
        DOMS[r.name] = chromium(r.page, "--dump-dom")
    return DOMS[r.name]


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
                _, stderr, log = dom_of(r)
                self.assertEqual(page_requests(log, r.page), [])
                self.assertEqual(console_lines(stderr), [])

    def test_screenshots_at_desktop_and_phone_width(self):
        for r in RECORDINGS.values():
            with self.subTest(r.name):
                for width, height in ((1280, 900), (390, 844)):
                    shot = os.path.join(WORK, f"{r.name}-{width}.png")
                    page = r.page if width > 500 else phone_view(r.page, r.name)
                    chromium(page, f"--screenshot={shot}", f"--window-size={width},{height}")
                    got_width, got_height, _ = png_pixels(shot)
                    self.assertEqual((got_width, got_height), (width, height))
                    self.assertTrue(looks_drawn(shot), shot)

    def test_dom_holds_the_marks_summary_and_items(self):
        for r in RECORDINGS.values():
            with self.subTest(r.name):
                tree = dom_tree(dom_of(r)[0])
                frames = len(r.info["frames"])
                self.assertEqual(text_of(by_id(tree, HTML_NS + "dd", "sum-frames")), f"{frames:,}")
                # The outlier's own mark has no time to draw (one frame a mark).
                outliers = 1 if r.name == "irregular" else 0
                for chart, missing in (("frame-sizes", 0), ("frame-times", outliers),
                                       ("encryption", 0)):
                    svg = by_id(tree, SVG_NS + "svg", chart)
                    marks = [g for g in svg.iter(SVG_NS + "g") if has_class(g, "bin")]
                    self.assertEqual(len(marks), expected_bins(frames) - missing, chart)
                self.check_details(tree, r)
                self.check_items(tree, r)
                self.check_encryption(tree, r)
                self.check_damage(tree, r)

    def check_details(self, tree, r):
        summary = lambda ident: text_of(by_id(tree, HTML_NS + "dd", ident))
        self.assertIn(f"{os.path.getsize(r.stream):,} bytes", summary("sum-file-size"))
        video = r.info["video"][0]
        if r.name == "irregular":
            return  # segments and an outlier: test_irregular_recording_shows_all_of_it
        self.assertEqual(summary("sum-resolution"), f"{video['width']} x {video['height']}")
        self.assertEqual(summary("sum-profile"), f"{video['profile']}, level {video['level']}" +
                         (f", {video['tier']} tier" if video["tier"] else ""))
        self.assertEqual(summary("sum-bit-depth"),
                         f"{video['bit_depth_luma']} bit, {video['chroma_format']}")
        keys = sum(1 for f in r.info["frames"] if f["key_frame"])
        self.assertTrue(summary("sum-key-frames").startswith(f"{keys:,}"))
        seconds = [f["seconds"] for f in r.info["frames"]]
        # Whole seconds: the last one counts, its frames run to its end.
        span = max(seconds) - min(seconds) + 1
        self.assertTrue(summary("sum-duration").startswith(
            "1 s or less" if span == 1 else
            f"about {span // 60} min {span % 60:02} s" if span >= 60 else f"about {span} s"),
            summary("sum-duration"))

    def check_items(self, tree, r):
        # One table per item type; the per-frame time items summed up.
        for kind in ("lpr", "0001", "feda", "fed9"):
            items = [item for item in r.items if item["type"] == kind]
            table = by_id(tree, HTML_NS + "table", "items-" + kind)
            if not items:
                self.assertIsNone(table, kind)
                continue
            rows = [row for row in table.iter(HTML_NS + "tr") if has_class(row, "event")]
            self.assertEqual(len(rows), min(len(items), 1000), kind)
            for row, item in zip(rows, items):
                cells = [text_of(cell) for cell in row.iter(HTML_NS + "td")]
                self.assertEqual(cells[0], f"{item['frame']:,}")
                self.assertTrue(cells[2].startswith(f"{item['type']} ({item['tag']})"), cells)
                value = item["value"]
                if kind in ("lpr", "0001"):
                    text = bytes.fromhex(value).rstrip(b"\0")
                    if text and all(0x20 <= b < 0x7F for b in text):
                        value = "“" + text.decode() + "”"
                self.assertEqual(cells[3], value)
        times = sum(1 for item in r.items if item["type"] == "time")
        paragraph = text_of(by_id(tree, HTML_NS + "p", "time-items"))
        if times:
            self.assertTrue(paragraph.startswith(f"{times:,} frame"), paragraph)
        self.assertFalse(any(has_class(row, "event") and "(fed3)" in text_of(row)
                             for row in tree.iter(HTML_NS + "tr")))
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
        # Every range lies in a mark of the strip, and the marks count them all.
        if skipped:
            strip = by_id(tree, SVG_NS + "svg", "damage")
            spans, counted = [], 0
            for g in strip.iter(SVG_NS + "g"):
                if not has_class(g, "range-bin"):
                    continue
                title = text_of(g.find(SVG_NS + "title"))
                found = re.fullmatch(r"([\d,]+) ranges?, [\d,]+ bytes?, offsets ([\d,]+) to "
                                     r"([\d,]+)", title)
                self.assertIsNotNone(found, title)
                number = lambda text: int(text.replace(",", ""))
                counted += number(found.group(1))
                spans.append((number(found.group(2)), number(found.group(3))))
            self.assertEqual(counted, len(skipped))
            for s in skipped:
                self.assertTrue(any(lo <= s["offset"] and s["offset"] + s["length"] <= hi
                                    for lo, hi in spans), s)

    def test_gaps_and_steps_back_are_marked_and_listed(self):
        tree = dom_tree(dom_of(RECORDINGS["jumps"])[0])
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
        tree = dom_tree(dom_of(r)[0])
        self.assertEqual(text_of(by_id(tree, HTML_NS + "dd", "sum-key-frames")), "400")
        self.assertEqual(text_of(by_id(tree, HTML_NS + "figcaption", "gop-summary")),
                         "400 GOPs, 8 to 8 frames, 8.0 on average. "
                         "The last GOP runs to the end of the recording.")


class IrregularRecordingTest(unittest.TestCase):
    """The damaged, irregular recording: what it holds, on the page, on a
    phone and on paper."""

    def setUp(self):
        self.r = RECORDINGS["irregular"]
        self.tree = dom_tree(dom_of(self.r)[0])

    def summary(self, ident):
        return text_of(by_id(self.tree, HTML_NS + "dd", ident))

    def rows(self, table):
        element = by_id(self.tree, HTML_NS + "table", table)
        self.assertIsNotNone(element, table)
        return [[text_of(cell) for cell in row.iter(HTML_NS + "td")]
                for row in list(element.iter(HTML_NS + "tr"))[1:]]

    def marks(self, chart, cls):
        svg = by_id(self.tree, SVG_NS + "svg", chart)
        return [g for g in svg.iter(SVG_NS + "g") if has_class(g, cls)]

    def test_irregular_recording_shows_all_of_it(self):
        # 96 + 10 written twice + 64 + 96 frames; the damage cost none.
        self.assertEqual(self.summary("sum-frames"), "266")
        # The 1970 time item of frame 130 (in the 640x360 part) is left out.
        self.assertEqual(self.summary("sum-duration"),
                         "about 10 min 08 s, 2024-05-01 08:00:00 UTC to 2024-05-01 08:10:07 UTC "
                         "(1 outlier time left out)")
        self.assertEqual(self.rows("outliers"),
                         [["130", "1970-07-14 22:36:49 UTC", "2024-05-01 08:10:03 UTC",
                           "time item and header disagree"]])
        self.assertEqual(len(self.marks("frame-times", "outlier-mark")), 1)
        self.assertEqual(self.rows("gaps"),
                         [["106", "2024-05-01 08:00:11 UTC", "2024-05-01 08:10:00 UTC",
                           "+9 min 49 s"]])
        self.assertEqual([(row[0], row[3]) for row in self.rows("steps-back")],
                         [("50", "−1 s"), ("170", "−1 min 07 s")])
        svg = by_id(self.tree, SVG_NS + "svg", "frame-times")
        self.assertIn("1 gap (the largest 9 min 49 s at 2024-05-01 08:00:11 UTC)",
                      svg.get("aria-label"))
        # Segments: in the summary, the table and on every frame chart's axis.
        self.assertEqual(self.summary("sum-resolution"),
                         "320 x 240 (frames 0–105); 640 x 360 (frames 106–169); "
                         "320 x 240 (frames 170–265)")
        self.assertEqual([(row[0], row[3], row[6]) for row in self.rows("segment-list")],
                         [("0–105", "320 x 240", "start"), ("106–169", "640 x 360", "resolution and profile"),
                          ("170–265", "320 x 240", "resolution and profile")])
        for chart in ("frame-sizes", "frame-times", "bitrate", "user-data", "encryption"):
            self.assertEqual(len(self.marks(chart, "seg-mark")), 2, chart)
        # Ids: the 10 frames written again, the one stray id.
        self.assertEqual([(row[0], row[3].split(":")[0]) for row in self.rows("id-events")],
                         [("50", "ids repeat"), ("110", "one frame's id out of sequence")])
        # Plates and camera names, as text, with their frames.
        plates = [row[3] for row in self.rows("items-lpr")]
        self.assertEqual(len(plates), 27)
        self.assertEqual(set(plates), {"“" + p + "”" for p in PLATES})
        cameras = self.rows("items-0001")
        self.assertEqual(cameras[0][:2], ["3", "2024-05-01 08:00:00 UTC"])
        self.assertEqual({row[3] for row in cameras}, {"“" + c + "”" for c in CAMERAS})
        # Damage: between which frames.
        self.assertEqual(len(self.r.info["skipped"]), 3)
        self.assertTrue(self.rows("skipped")[0][2].startswith(
            "after frame 29 (2024-05-01 08:00:03 UTC), before frame 30"))

    def test_links_reach_their_anchors(self):
        ids = {e.get("id") for e in self.tree.iter() if e.get("id")}
        links = [a.get("href") for a in self.tree.iter(HTML_NS + "a")]
        self.assertGreater(len(links), 50)
        for href in links:
            self.assertTrue(href.startswith("#") and href[1:] in ids, href)

    def test_fits_a_phone(self):
        probes = {}
        for name in ("irregular", "long"):
            with self.subTest(name):
                dom, _, _ = chromium(phone_view(RECORDINGS[name].page, name), "--dump-dom",
                                     "--window-size=390,844")
                probe = probes[name] = probe_of(dom)
                self.assertEqual(probe["width"], 390)
                self.assertLessEqual(probe["scrollWidth"], 390)
                self.assertEqual(probe["overlaps"], 0)
                for kind in ("gaps", "back", "outliers"):
                    for left, right in probe[kind]:
                        self.assertTrue(0 <= left and right <= 390, (kind, left, right))
        # The gap on the time and the bitrate chart, both steps back, the outlier.
        self.assertEqual([len(probes["irregular"][k]) for k in ("gaps", "back", "outliers")],
                         [2, 2, 1])

    def test_prints_every_row(self):
        pdf = os.path.join(WORK, "irregular.pdf")
        chromium(self.r.page, "--print-to-pdf=" + pdf, "--no-pdf-header-footer")
        prefix = os.path.join(WORK, "irregular-print")
        subprocess.run(["pdftoppm", "-png", "-r", "60", pdf, prefix], check=True, timeout=60)
        pages = sorted(f for f in os.listdir(WORK) if f.startswith("irregular-print"))
        self.assertGreater(len(pages), 3)
        self.assertTrue(looks_drawn(os.path.join(WORK, pages[0])))
        text = subprocess.run(["pdftotext", "-layout", pdf, "-"], check=True, capture_output=True,
                              timeout=60).stdout.decode()
        # The last rows of tables longer than a screen's scroll box.
        last_plate = [item for item in self.r.items if item["type"] == "lpr"][-1]["frame"]
        self.assertRegex(text, rf"\n\s*{last_plate}\s+2024-05-01")
        last_key = [f for f in self.r.info["frames"] if f["key_frame"]][-1]
        self.assertIn(f"{last_key['offset']:,}", text)
        # Two item tables, one of them split across pages: its header row again.
        headers = re.findall(r"(?m)^\s*Frame\s+Frame time\s+Item\s+Value\s*$", text)
        self.assertGreater(len(headers), 2)
        # No heading is left alone at the foot of a page.
        headings = {text_of(h).strip() for tag in ("h2", "h3")
                    for h in self.tree.iter(HTML_NS + tag)}
        for number, page in enumerate(text.split("\f")[:-1], 1):
            lines = [line.strip() for line in page.splitlines() if line.strip()]
            self.assertNotIn(lines[-1] if lines else "", headings, f"page {number}")


class JoinedRecordingTest(unittest.TestCase):

    def test_a_second_recording_begins_a_segment(self):
        # The sample twice, stream header and all: read on with --resync.
        sample = RECORDINGS["sample"].stream
        joined = os.path.join(WORK, "joined.fss")
        with open(joined, "wb") as f:
            f.write(open(sample, "rb").read() * 2)
        page = os.path.join(WORK, "joined.html")
        run_tool("report", joined, "-o", page, "--resync", "-f", expect=(4,))
        with open(page, "rb") as f:
            tree = dom_tree(f.read())
        rows = [[text_of(cell) for cell in row.iter(HTML_NS + "td")]
                for row in by_id(tree, HTML_NS + "table", "segment-list").iter(HTML_NS + "tr")][1:]
        self.assertEqual([(row[0], row[6]) for row in rows],
                         [("0–7", "start"), ("8–15", "second recording")])


class PaletteTest(unittest.TestCase):

    def test_contrast_in_light_and_dark(self):
        text = open(RECORDINGS["sample"].page, encoding="utf-8").read()
        for scheme, colours in zip(("light", "dark"), palettes(text)):
            for name, value in colours.items():
                if name in ("bg", "card", "grid"):
                    continue
                with self.subTest(scheme=scheme, colour=name):
                    # Text at 4.5:1 on the page and on the summary cards,
                    # marks at 3:1.
                    needed = 4.5 if name in ("fg", "muted", "link") else 3.0
                    for ground in ("bg", "card"):
                        self.assertGreaterEqual(contrast(value, colours[ground]), needed, ground)

    def test_harness_computes_contrast(self):
        self.assertAlmostEqual(contrast("#ffffff", "#000000"), 21.0)
        self.assertLess(contrast("#d1d9e0", "#ffffff"), 1.5)


if __name__ == "__main__":
    RECORDINGS.update(make_recordings())
    unittest.main(argv=[sys.argv[0], "-v"])
