"""The stream facts of `info --json` against ffprobe's on the same streams,
made at test time with Debian's ffmpeg (x264 and x265): tiny pictures, a
few frames each. Each stream is packed with the tool and read back; where
framescope and ffprobe differ on purpose the case says so and why (the
README's table lists the same). The run leaves the table of streams and
facts, agree or differ, in WORK_DIR/comparison.md.

    ffprobe_compare_test.py TOOL WORK_DIR
"""

import json
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

TOOL, WORK = (Path(a) for a in sys.argv[1:3])
del sys.argv[1:3]

X264 = ["-c:v", "libx264", "-threads", "1"]
PROGRESSIVE_SOURCE = ("the profile's general_progressive_source_flag says progressive; "
                      "ffprobe reads no field order from H.265 frames")

# name, encoder arguments, options (size, frames, rate), the members where
# framescope differs: {member: (ffprobe's value, framescope's value)}.
CASES = [
    ("h264_progressive", X264 + ["-pix_fmt", "yuv420p"], {}, {}),
    ("h264_interlaced_tff",
     X264 + ["-pix_fmt", "yuv420p", "-flags", "+ildct+ilme", "-x264-params", "tff=1"], {}, {}),
    ("h264_interlaced_bff",
     X264 + ["-pix_fmt", "yuv420p", "-flags", "+ildct+ilme", "-x264-params", "bff=1"], {}, {}),
    # Coded with frame_mbs_only_flag 0, progressive all the same.
    ("h264_fake_interlaced", X264 + ["-pix_fmt", "yuv420p", "-x264-params", "fake-interlaced=1"],
     {}, {}),
    ("h264_odd_size_sar", X264 + ["-pix_fmt", "yuv420p", "-vf", "setsar=4/3"], {"size": "66x34"},
     {}),
    ("h264_29_97", X264 + ["-pix_fmt", "yuv420p"], {"rate": "30000/1001"}, {}),
    ("h264_60", X264 + ["-pix_fmt", "yuv420p"], {"rate": "60"}, {}),
    ("h264_hdr10_full_range",
     X264 + ["-pix_fmt", "yuv420p10le", "-color_range", "pc", "-color_primaries", "bt2020",
             "-color_trc", "smpte2084", "-colorspace", "bt2020nc"], {}, {}),
    ("h264_bt709", X264 + ["-pix_fmt", "yuv420p", "-color_range", "tv", "-color_primaries",
                           "bt709", "-color_trc", "bt709", "-colorspace", "bt709"], {}, {}),
    # I pictures with a recovery point SEI of count 0 are key frames.
    ("h264_open_gop", X264 + ["-pix_fmt", "yuv420p", "-x264-params",
                              "open-gop=1:keyint=10:min-keyint=10"], {"frames": 30}, {}),
    ("h264_intra_only", X264 + ["-pix_fmt", "yuv420p", "-x264-params", "keyint=1"], {}, {}),
    ("h264_422", X264 + ["-pix_fmt", "yuv422p"], {}, {}),
    ("h264_444", X264 + ["-pix_fmt", "yuv444p"], {}, {}),
    ("h264_b_pyramid", X264 + ["-pix_fmt", "yuv420p", "-x264-params",
                               "bframes=3:b-pyramid=normal"], {}, {}),
    ("h265_main", ["-pix_fmt", "yuv420p"], {}, {"field_order": (None, "progressive")}),
    ("h265_main10_hdr10",
     ["-pix_fmt", "yuv420p10le", "-color_range", "tv", "-color_primaries", "bt2020",
      "-color_trc", "smpte2084", "-colorspace", "bt2020nc"], {},
     {"field_order": (None, "progressive")}),
    ("h265_422_10", ["-pix_fmt", "yuv422p10le"], {}, {"field_order": (None, "progressive")}),
    ("h265_open_gop", ["-pix_fmt", "yuv420p"],
     {"frames": 30, "x265": "keyint=10:min-keyint=10:open-gop=1"},
     {"field_order": (None, "progressive")}),
    ("h265_closed_gop", ["-pix_fmt", "yuv420p"],
     {"frames": 30, "x265": "keyint=10:min-keyint=10:open-gop=0"},
     {"field_order": (None, "progressive")}),
    ("h265_two_temporal_layers", ["-pix_fmt", "yuv420p"], {"x265": "temporal-layers=1"},
     {"field_order": (None, "progressive")}),
    # Every picture is a field (field_seq_flag), pic_struct 1 and 2 in the
    # picture timing SEI: top field first.
    ("h265_fields_tff", ["-pix_fmt", "yuv420p"], {"x265": "interlace=tff"},
     {"field_order": ("progressive", "tt")}),
    ("h265_sar_29_97", ["-pix_fmt", "yuv420p", "-vf", "setsar=16/11"], {"rate": "30000/1001"},
     {"field_order": (None, "progressive")}),
]

STREAM_MEMBERS = ["width", "height", "field_order", "r_frame_rate", "sample_aspect_ratio",
                  "display_aspect_ratio", "color_range", "color_primaries", "color_transfer",
                  "color_space"]
CHROMA_OF_PIX_FMT = {"yuv420p": "4:2:0", "yuv422p": "4:2:2", "yuv444p": "4:4:4"}


def probe_value(value):
    """ffprobe's "unknown" (and its "N/A") is framescope's null."""
    return None if value in (None, "unknown", "N/A") else value


# The columns of the table the run writes to WORK/comparison.md: each fact
# and the members of ffprobe's stream it is made of.
TABLE_FACTS = [("size, profile, level, chroma", ["width", "height", "profile", "level",
                                                 "chroma"]),
               ("field order", ["field_order"]), ("frame rate", ["r_frame_rate"]),
               ("SAR, DAR", ["sample_aspect_ratio", "display_aspect_ratio"]),
               ("colour", ["color_range", "color_primaries", "color_transfer", "color_space"]),
               ("key frames", ["key_frames"]), ("picture types", ["pict_types"])]


def table_row(name, theirs, ours):
    """One stream's line: each fact `agree`, or both values where they differ."""
    cells = []
    for _, members in TABLE_FACTS:
        differing = [m for m in members if theirs[m] != ours[m]]
        cells.append("agree" if not differing else "; ".join(
            f"{m}: ffprobe {theirs[m] or 'unknown'}, framescope {ours[m]}" for m in differing))
    return f"| {name} | " + " | ".join(cells) + " |"


def run(command):
    return subprocess.run(command, capture_output=True, check=True, timeout=120).stdout


def make_stream(name, arguments, options):
    codec = "h265" if name.startswith("h265") else "h264"
    path = WORK / f"{name}.{codec[1:]}"
    encoder = arguments
    if codec == "h265":
        params = "log-level=error:pools=1:frame-threads=1"
        if "x265" in options:
            params += ":" + options["x265"]
        encoder = ["-c:v", "libx265", "-x265-params", params] + arguments
    size = options.get("size", "64x64")
    run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
         f"testsrc=size={size}:rate={options.get('rate', '25')}",
         "-frames:v", str(options.get("frames", 10)), *encoder, str(path)])
    return path


def ffprobe(path):
    streams = json.loads(run(["ffprobe", "-v", "error", "-show_streams", "-show_frames", "-of",
                              "json", str(path)]))
    packets = json.loads(run(["ffprobe", "-v", "error", "-show_packets", "-of", "json",
                              str(path)]))["packets"]
    # Frames come in display order; framescope's in stream order, as the
    # packets. A frame's pkt_pos is its packet's offset.
    frames = sorted(streams["frames"], key=lambda f: int(f["pkt_pos"]))
    return streams["streams"][0], frames, packets


def framescope_info(raw, *options):
    packed = raw.with_suffix(".fss")
    if not packed.exists():
        run([str(TOOL), "pack", "-f", "-o", str(packed), str(raw)])
    return json.loads(run([str(TOOL), "info", "--json", str(packed), *options]))


class AgainstFfprobe(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if shutil.which("ffmpeg") is None or shutil.which("ffprobe") is None:
            raise unittest.SkipTest("Debian's ffmpeg is not installed")
        shutil.rmtree(WORK, ignore_errors=True)
        WORK.mkdir(parents=True)

    def test_streams(self):
        rows = []
        for name, arguments, options, differences in CASES:
            with self.subTest(name):
                raw = make_stream(name, arguments, options)
                stream, frames, packets = ffprobe(raw)
                info = framescope_info(raw)
                self.assertEqual(len(info["video"]), 1, "one video segment")
                video = info["video"][0]
                for member in STREAM_MEMBERS:
                    expected = probe_value(stream.get(member))
                    if member in differences:
                        self.assertEqual(expected, differences[member][0], member)
                        expected = differences[member][1]
                    self.assertEqual(video[member], expected, member)
                self.assertEqual(video["profile"], stream["profile"])
                self.assertEqual(video["level_idc"], stream["level"])
                self.assertEqual(video["chroma_format"],
                                 CHROMA_OF_PIX_FMT[stream["pix_fmt"].replace("10le", "")])

                ours = info["frames"]
                theirs_facts = {m: probe_value(stream.get(m)) for m in STREAM_MEMBERS}
                theirs_facts.update(
                    profile=stream["profile"], level=stream["level"],
                    chroma=CHROMA_OF_PIX_FMT[stream["pix_fmt"].replace("10le", "")],
                    key_frames="".join("K" if "K" in p["flags"] else "." for p in packets),
                    pict_types="".join(f["pict_type"] for f in frames))
                our_facts = {m: video[m] for m in STREAM_MEMBERS}
                our_facts.update(
                    profile=video["profile"], level=video["level_idc"],
                    chroma=video["chroma_format"],
                    key_frames="".join("K" if f["key_frame"] else "." for f in ours),
                    pict_types="".join(f["pict_type"] or "?" for f in ours))
                rows.append(table_row(name, theirs_facts, our_facts))
                self.assertEqual(len(ours), len(packets))
                self.assertEqual([f["key_frame"] for f in ours],
                                 ["K" in p["flags"] for p in packets], "key frames")
                self.assertEqual([f["pict_type"] for f in ours], [f["pict_type"] for f in frames],
                                 "picture types")
                # pack's frame types follow the same key frames.
                self.assertEqual([f["frame_type"] for f in ours],
                                 [1 if "K" in p["flags"] else 2 for p in packets])
                self.assertEqual(info["totals"]["key_frames"],
                                 sum("K" in p["flags"] for p in packets))

                # Frames chosen past the parameter sets are read with those
                # of the frames before them; the segment in force is frame
                # 0's, and the totals count the frames chosen.
                chosen = framescope_info(raw, "--frames", "3:")
                later = chosen["frames"]
                self.assertEqual([(f["key_frame"], f["pict_type"]) for f in later],
                                 [(f["key_frame"], f["pict_type"]) for f in ours[3:]])
                self.assertEqual(chosen["video"], info["video"])
                self.assertEqual(chosen["totals"]["key_frames"],
                                 sum("K" in p["flags"] for p in packets[3:]))

                # A clip starts at the key frame at or before its first frame:
                # for open GOP, an I picture at a recovery point.
                last = len(ours) - 1
                key = max(i for i, p in enumerate(packets[:last + 1]) if "K" in p["flags"])
                clip = json.loads(run([str(TOOL), "extract", "--json", "-f", "--frames",
                                       f"{last}:", "-o", str(WORK / "clip.es"),
                                       str(raw.with_suffix(".fss"))]))
                self.assertEqual(clip["added_before_selection"], last - key, "clip start")

                # The report calls the video interlaced as the field order does
                # (the fake-interlaced stream's frame_mbs_only_flag 0 is not),
                # in its summary and its segment table.
                page = WORK / f"{name}.html"
                run([str(TOOL), "report", "-f", "-o", str(page), str(raw.with_suffix(".fss"))])
                size = f"{video['width']} x {video['height']}"
                html = page.read_text()
                self.assertGreater(html.count(size), 1)
                self.assertEqual(html.count(size + " (interlaced)"),
                                 html.count(size) if video["interlaced"] else 0)

                # Temporal ids: H.265 only, both sub-layers where x265 made two.
                ids = {f["temporal_id"] for f in ours}
                if name.startswith("h264"):
                    self.assertEqual(ids, {None})
                else:
                    self.assertEqual(ids, {0, 1} if "temporal" in name else {0})

                # Each frame one interval of the rate ffprobe reads too.
                num, den = (int(n) for n in stream["r_frame_rate"].split("/"))
                duration = len(ours) * den / num
                self.assertAlmostEqual(info["totals"]["duration"], duration, places=9)
                self.assertEqual(info["totals"]["bit_rate"],
                                 int(info["totals"]["data_bytes"] * 8 / duration))
                self.assertAlmostEqual(chosen["totals"]["duration"],
                                       (len(ours) - 3) * den / num, places=9)
        header = "| stream | " + " | ".join(fact for fact, _ in TABLE_FACTS) + " |"
        (WORK / "comparison.md").write_text(
            "\n".join([header, "|" + " --- |" * (len(TABLE_FACTS) + 1), *rows]) + "\n")


if __name__ == "__main__":
    unittest.main()
