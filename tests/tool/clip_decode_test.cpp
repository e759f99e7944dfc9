// Clips that decode: `extract` and `decrypt` of a selection start at the
// key frame at or before it, with the parameter sets in force there, so
// that ffmpeg decodes the clip from its first frame without an error line;
// --exact keeps the frames selected alone (and that clip does not decode
// from its start, which shows that the check can fail). Real x264 streams
// with B-frames and x265 streams, made at test time, whose parameter sets
// come in the first access unit only, as many cameras write them. And
// `info` gives one video line per change of the sequence parameter set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "annexb.h"
#include "stream_file.h"
#include "tool_runner.h"

namespace tooltest {
// Named, not anonymous: the test sources of this program are compiled as one.
namespace clip_decode_test {

using Json = nlohmann::json;
using framebuild::Codec;

#ifndef _WIN32
// Frame i at 1700000000 + i / 25 seconds, key frames at every tenth frame.
constexpr const char* kStartTime = "1700000000";

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

bool RunCommand(const std::string& command) { return std::system(command.c_str()) == 0; }

// 50 frames of 64x64; a key frame every 10, two B-frames between
// references.
bool Encode(Codec codec, const fs::path& out) {
    const std::string common =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x64:rate=25 -frames:v 50 "
        "-pix_fmt yuv420p ";
    if (codec == Codec::H264) {
        return RunCommand(common +
                          "-c:v libx264 -preset veryfast -x264-params "
                          "keyint=10:min-keyint=10:scenecut=0:bframes=2:threads=1 -f h264 " +
                          Quoted(out));
    }
    return RunCommand(common +
                      "-c:v libx265 -preset ultrafast -x265-params "
                      "log-level=error:keyint=10:min-keyint=10:scenecut=0:bframes=2:pools=none:"
                      "frame-threads=1 -f hevc " +
                      Quoted(out));
}

// The stream with the parameter sets of every access unit but the first
// left out; each access unit still begins with a 4-byte start code, as the
// format's frame data does.
Bytes ParameterSetsOnce(Codec codec, const Bytes& stream) {
    Bytes out;
    bool first = true;
    for (const auto& unit : framebuild::SplitAccessUnits(codec, stream)) {
        bool opening = true;
        for (const auto& nal : unit.nals) {
            const int type = framebuild::NalUnitType(codec, stream, nal);
            const bool set =
                codec == Codec::H264 ? type == 7 || type == 8 : type >= 32 && type <= 34;
            if (set && !first) continue;
            const auto bytes = framebuild::BytesOf(stream, nal);
            if (opening && nal.startCodeSize == 3) out.push_back(0);
            out.insert(out.end(), bytes.begin(), bytes.end());
            opening = false;
        }
        first = false;
    }
    return out;
}

struct Decoded {
    std::string errors;               // what ffmpeg printed on standard error
    std::vector<std::string> hashes;  // of each picture, in output order
};

// ffmpeg's decode of a raw stream, picture by picture (framemd5).
Decoded Decode(const fs::path& stream, const char* format) {
    const fs::path err = stream.string() + ".err";
    const std::string command = "ffmpeg -nostdin -v error -f " + std::string(format) + " -i " +
                                Quoted(stream) + " -f framemd5 - 2>" + Quoted(err);
    Decoded decoded;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {"popen failed", {}};
    std::string text;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, got);
    const int status = pclose(pipe);
    decoded.errors = ReadText(err);
    if (status != 0) decoded.errors += "ffmpeg failed";
    for (const std::string& line : Lines(text)) {
        if (line.empty() || line[0] == '#') continue;
        decoded.hashes.push_back(line.substr(line.rfind(',') + 1));
    }
    return decoded;
}
#endif

struct ClipCodec {
    const char* name;
    Codec codec;
    const char* format;      // ffmpeg's name of the raw stream
    std::size_t setsPerKey;  // VPS, SPS, PPS
};

void PrintTo(const ClipCodec& c, std::ostream* os) { *os << c.name; }

class ClipDecodeTest : public ::testing::TestWithParam<ClipCodec> {
  protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "ffmpeg runs on the build host only";
#else
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = WorkDir(std::string("clip_") + GetParam().name + "_" + test->name());
        // The recording of each codec is made once, for all of the tests.
        static std::map<std::string, fs::path> made;
        const fs::path recording =
            fs::path(FS_TOOL_WORK_DIR) / (std::string("clip_recording_") + GetParam().name);
        source_ = recording / "source.es";
        stream_ = recording / "rec.fss";
        if (!made.contains(GetParam().name)) {
            WorkDir(recording.filename().string());
            const fs::path encoded = recording / "encoded.es";
            ASSERT_TRUE(Encode(GetParam().codec, encoded));
            WriteBytes(source_, ParameterSetsOnce(GetParam().codec, ReadBytes(encoded)));
            ASSERT_EQ(RunTool({"pack", source_.string(), "-o", stream_.string(), "--start-time",
                               kStartTime})
                          .status,
                      0);
            made[GetParam().name] = recording;
        }
        whole_ = Decode(source_, GetParam().format);
        ASSERT_EQ(whole_.errors, "");
        ASSERT_EQ(whole_.hashes.size(), 50u);
#endif
    }

#ifndef _WIN32
    // Every picture of the clip decodes without an error line, and is one
    // of the source's pictures.
    void ExpectDecodes(const fs::path& clip, std::size_t pictures) {
        const Decoded decoded = Decode(clip, GetParam().format);
        EXPECT_EQ(decoded.errors, "");
        EXPECT_EQ(decoded.hashes.size(), pictures);
        for (const std::string& hash : decoded.hashes) {
            EXPECT_NE(std::find(whole_.hashes.begin(), whole_.hashes.end(), hash),
                      whole_.hashes.end())
                << hash;
        }
    }
#endif

    fs::path dir_;
    fs::path source_;
    fs::path stream_;
#ifndef _WIN32
    Decoded whole_;
#endif
};

TEST_P(ClipDecodeTest, ExtractOfASelectionDecodesFromItsFirstFrame) {
#ifndef _WIN32
    struct Selection {
        std::vector<std::string> option;
        std::size_t first;  // the first frame written: a key frame
        std::size_t added;  // frames before the selection
        std::size_t end;    // one past the last frame written
    };
    const Selection selections[] = {
        {{"--frames", "13:17"}, 10, 3, 17},
        {{"--frames", "20:22"}, 20, 0, 22},
        {{"--frames", "7"}, 0, 7, 8},
        {{"--frames", "45:"}, 40, 5, 50},
        // Frames 25 to 49 tell the second second.
        {{"--time", "1700000001/1700000002"}, 20, 5, 50},
    };
    const std::size_t sets = GetParam().setsPerKey;
    for (const Selection& s : selections) {
        const std::string name = s.option[0] + " " + s.option[1];
        SCOPED_TRACE(name);
        const fs::path clip = dir_ / "clip.es";
        std::vector<std::string> args = {"extract", stream_.string(), "-o", clip.string(),
                                         "-f",      "--json"};
        args.insert(args.end(), s.option.begin(), s.option.end());
        const RunResult run = RunTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const Json summary = Json::parse(run.out);
        EXPECT_EQ(summary["access_units"], s.end - s.first);
        EXPECT_EQ(summary["added_before_selection"], s.added);
        EXPECT_EQ(summary["parameter_sets_added"], s.first == 0 ? 0 : sets);
        ExpectDecodes(clip, s.end - s.first);
    }

    // The text summary says the same.
    const fs::path clip = dir_ / "text.es";
    const RunResult text =
        RunTool({"extract", stream_.string(), "-o", clip.string(), "--frames", "13:17"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find(" decrypted, 3 frames added before the selection, from key frame 10, " +
                            std::to_string(sets) + " parameter sets carried into frame 10)\n"),
              std::string::npos)
        << text.out;
#endif
}

TEST_P(ClipDecodeTest, ExactKeepsTheSelectionAloneAndWarns) {
#ifndef _WIN32
    const fs::path clip = dir_ / "exact.es";
    const RunResult run = RunTool({"extract", stream_.string(), "-o", clip.string(), "--frames",
                                   "13:17", "--exact", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "framescope: warning: " + stream_.string() +
                           ": frame 13, the first written, is not a key frame: a decoder cannot "
                           "start there (without --exact the output starts at the key frame "
                           "before it)\n");
    const Json summary = Json::parse(run.out);
    EXPECT_EQ(summary["access_units"], 4);
    EXPECT_EQ(summary["added_before_selection"], 0);
    EXPECT_EQ(summary["parameter_sets_added"], 0);
    // Byte for byte the four frames' data; no decoder starts there.
    const Stream packed = ParseStream(ReadBytes(stream_));
    Bytes expected;
    for (std::size_t i = 13; i < 17; ++i) {
        const auto data = packed.frames[i].Data();
        expected.insert(expected.end(), data.begin(), data.end());
    }
    EXPECT_TRUE(ReadBytes(clip) == expected);
    EXPECT_NE(Decode(clip, GetParam().format).errors, "");

    // At a key frame it says nothing, and still adds no parameter sets.
    const RunResult atKey = RunTool({"extract", stream_.string(), "-o", clip.string(), "-f",
                                     "--frames", "20:22", "--exact", "--json"});
    ASSERT_EQ(atKey.status, 0) << atKey.err;
    EXPECT_EQ(atKey.err, "");
    EXPECT_EQ(Json::parse(atKey.out)["parameter_sets_added"], 0);
#endif
}

// decrypt of an encrypted recording writes a stream that starts at the key
// frame, its parameter sets in that frame's data (the header's lengths
// following), decrypted: extracted whole, it decodes.
TEST_P(ClipDecodeTest, DecryptOfASelectionDecodesFromItsFirstFrame) {
#ifndef _WIN32
    const fs::path key = dir_ / "key";
    WriteText(key, "clip-key\n");
    const fs::path locked = dir_ / "locked.fss";
    ASSERT_EQ(RunTool({"pack", source_.string(), "-o", locked.string(), "--key-file", key.string(),
                       "--start-time", kStartTime})
                  .status,
              0);
    const fs::path cut = dir_ / "cut.fss";
    const RunResult run = RunTool({"decrypt", locked.string(), "-o", cut.string(), "--key-file",
                                   key.string(), "--frames", "33:36", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json summary = Json::parse(run.out);
    EXPECT_EQ(summary["frames"], 6);
    EXPECT_EQ(summary["failed"], 0);
    EXPECT_GT(summary["decrypted"], 0);
    EXPECT_EQ(summary["added_before_selection"], 3);
    EXPECT_EQ(summary["parameter_sets_added"], GetParam().setsPerKey);

    const Stream written = ParseStream(ReadBytes(cut));
    ASSERT_EQ(written.frames.size(), 6u);
    EXPECT_EQ(written.frames[0].FrameId(), 30u);
    for (const auto& frame : written.frames) EXPECT_EQ(frame.Flags() & 3, 0);
    const fs::path clip = dir_ / "cut.es";
    const RunResult extract = RunTool({"extract", cut.string(), "-o", clip.string()});
    ASSERT_EQ(extract.status, 0) << extract.err;
    ExpectDecodes(clip, 6);
    const RunResult info = RunTool({"info", cut.string()});
    EXPECT_EQ(info.status, 0) << info.err;

    const RunResult text = RunTool({"decrypt", locked.string(), "-o", cut.string(), "-f",
                                    "--key-file", key.string(), "--frames", "33:36"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("added:         3 frames before the selection, from key frame 30\n"
                            "parameter sets carried into frame 30: " +
                            std::to_string(GetParam().setsPerKey) + "\n"),
              std::string::npos)
        << text.out;
#endif
}

INSTANTIATE_TEST_SUITE_P(Encoders, ClipDecodeTest,
                         ::testing::Values(ClipCodec{"x264", Codec::H264, "h264", 2},
                                           ClipCodec{"x265", Codec::H265, "hevc", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two recordings of other sizes, bit depths and chroma formats joined: one
// video line for each, and for a selection the lines of the frames listed.
TEST(VideoSegmentsTool, OneVideoLinePerRecording) {
#ifdef _WIN32
    GTEST_SKIP() << "ffmpeg runs on the build host only";
#else
    const fs::path dir = WorkDir("video_segments");
    const fs::path low = dir / "low.264";
    const fs::path high = dir / "high.264";
    const std::string common = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=rate=25:size=";
    ASSERT_TRUE(RunCommand(common +
                           "64x64 -frames:v 25 -pix_fmt yuv420p -c:v libx264 -preset ultrafast "
                           "-f h264 " +
                           Quoted(low)));
    ASSERT_TRUE(RunCommand(common +
                           "96x64 -frames:v 25 -pix_fmt yuv422p10le -c:v libx264 -preset "
                           "ultrafast -f h264 " +
                           Quoted(high)));
    Bytes joined = ReadBytes(low);
    const Bytes second = ReadBytes(high);
    joined.insert(joined.end(), second.begin(), second.end());
    const fs::path es = dir / "two.264";
    WriteBytes(es, joined);
    const fs::path stream = dir / "two.fss";
    ASSERT_EQ(RunTool({"pack", es.string(), "-o", stream.string()}).status, 0);

    const std::string first =
        "video: h264 Constrained Baseline, level 1, 64x64, 8 bit, 4:2:0, progressive, 25 fps "
        "(25/1), SAR 1:1 DAR 1:1 (from frame 0)\n";
    const std::string later =
        "video: h264 High 4:2:2, level 1, 96x64, 10 bit, 4:2:2, progressive, 25 fps (25/1), "
        "SAR 1:1 DAR 3:2 (from frame 25)\n";
    struct Case {
        std::vector<std::string> selection;
        std::string lines;                  // the video lines, in order
        std::vector<std::size_t> segments;  // from_frame of the JSON list
    };
    const Case cases[] = {
        {{}, first + later, {0, 25}},
        {{"--frames", "25:"}, later, {25}},
        {{"--frames", "30:40"}, later, {25}},
        {{"--frames", ":25"}, first, {0}},
        {{"--frames", "20:30"}, first + later, {0, 25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection.empty() ? "all" : c.selection[1]);
        std::vector<std::string> args = {"info", stream.string()};
        args.insert(args.end(), c.selection.begin(), c.selection.end());
        const RunResult text = RunTool(args);
        ASSERT_EQ(text.status, 0) << text.err;
        std::string lines;
        for (const std::string& line : Lines(text.out)) {
            if (line.rfind("video:", 0) == 0) lines += line + "\n";
        }
        EXPECT_EQ(lines, c.lines);

        args.push_back("--json");
        const RunResult json = RunTool(args);
        ASSERT_EQ(json.status, 0) << json.err;
        const Json doc = Json::parse(json.out);
        std::vector<std::size_t> segments;
        for (const Json& segment : doc["video"]) segments.push_back(segment["from_frame"]);
        EXPECT_EQ(segments, c.segments);
    }
    const Json doc = Json::parse(RunTool({"info", stream.string(), "--json"}).out);
    EXPECT_EQ(doc["video"][1]["width"], 96);
    EXPECT_EQ(doc["video"][1]["bit_depth_luma"], 10);
    EXPECT_EQ(doc["video"][1]["chroma_format"], "4:2:2");

    // Frames with no SPS before them: the first recording's frames 1 to 24
    // twice, then the second recording, which begins at frame 48 (second 1).
    const Bytes lowBytes = ReadBytes(low);
    const auto units = framebuild::SplitAccessUnits(Codec::H264, lowBytes);
    const auto rest = framebuild::BytesOf(lowBytes, units[1]);
    Bytes late;
    for (int copy = 0; copy < 2; ++copy) {
        late.insert(late.end(), rest.data(), lowBytes.data() + lowBytes.size());
    }
    late.insert(late.end(), second.begin(), second.end());
    const fs::path lateEs = dir / "late.264";
    WriteBytes(lateEs, late);
    const fs::path lateStream = dir / "late.fss";
    ASSERT_EQ(RunTool({"pack", lateEs.string(), "-o", lateStream.string(), "--codec", "h264",
                       "--start-time", "0"})
                  .status,
              0);
    const RunResult before = RunTool({"info", lateStream.string(), "--time", "0/1"});
    ASSERT_EQ(before.status, 0) << before.err;
    EXPECT_NE(before.out.find("\nvideo: no sequence parameter set in force in the frames listed\n"),
              std::string::npos)
        << before.out;
    const RunResult whole = RunTool({"info", lateStream.string()});
    EXPECT_NE(whole.out.find("\nvideo: h264 High 4:2:2, level 1, 96x64, 10 bit, 4:2:2, "
                             "progressive, 25 fps (25/1), SAR 1:1 DAR 3:2 (from frame 48)\n"),
              std::string::npos)
        << whole.out;
#endif
}

// The sample's frames 1 and 4 are encrypted, frame 0 its only key frame:
// the clip of frame 3 starts at frame 0 and holds frame 1, which without a
// key stops extract (naming it as added before the selection) unless
// --skip-encrypted leaves it out.
TEST(ClipStartTool, EncryptedFrameBeforeTheSelection) {
    const fs::path dir = WorkDir("clip_encrypted_before");
    const fs::path sample = dir / "sample.fss";
    ASSERT_EQ(RunTool({"sample", "-o", sample.string()}).status, 0);
    const fs::path out = dir / "clip.264";
    const RunResult refused =
        RunTool({"extract", sample.string(), "-o", out.string(), "--frames", "3"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "framescope: " + sample.string() +
                               ": frame 1 (before the selection, from the key frame that starts "
                               "it: --exact leaves it out) is encrypted: give its key with "
                               "--key-file or --key-env, or --skip-encrypted to leave the "
                               "encrypted frames out; " +
                               out.string() + " not written\n");
    EXPECT_FALSE(fs::exists(out));

    const RunResult skipped = RunTool(
        {"extract", sample.string(), "-o", out.string(), "--frames", "3", "--skip-encrypted"});
    ASSERT_EQ(skipped.status, 0) << skipped.err;
    const Stream stream = ParseStream(ReadBytes(sample));
    Bytes expected;
    for (const std::size_t i : {0, 2, 3}) {
        const auto data = stream.frames[i].Data();
        expected.insert(expected.end(), data.begin(), data.end());
    }
    EXPECT_TRUE(ReadBytes(out) == expected);
    EXPECT_EQ(skipped.out, "wrote " + out.string() + ": 3 access units, " +
                               std::to_string(expected.size()) +
                               " bytes (0 decrypted, 1 frame encrypted left out, 3 frames added "
                               "before the selection, from key frame 0)\n");

    // --exact: frame 3 alone, which needs no key.
    const RunResult exact =
        RunTool({"extract", sample.string(), "-o", out.string(), "-f", "--frames", "3", "--exact"});
    ASSERT_EQ(exact.status, 0) << exact.err;
    const auto third = stream.frames[3].Data();
    EXPECT_TRUE(ReadBytes(out) == Bytes(third.begin(), third.end()));
}

}  // namespace clip_decode_test
}  // namespace tooltest
