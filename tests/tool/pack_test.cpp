// `pack` on the committed raw encoder streams of both codecs, read back
// with `userdata` and `info`, encrypted and decrypted again, and on an
// input larger than the tool's read window.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "annexb.h"
#include "framebuild.h"
#include "stream_file.h"
#include "tool_runner.h"

namespace tooltest {
// Named, not anonymous: the test sources of this program are compiled as one.
namespace pack_test {

using Json = nlohmann::json;
using framebuild::Codec;

struct CodecCase {
    const char* name;
    Codec codec;
    const char* rawFixture;
    int videoType;
};

void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

const CodecCase kCodecs[] = {
    {"h264", Codec::H264, "h264_raw.264", 21},
    {"h265", Codec::H265, "h265_raw.265", 23},
};

// 2024-02-29T23:59:58Z: three frames a second reach the next day.
constexpr std::uint32_t kStart = 1709251198;

class PackTest : public ::testing::TestWithParam<CodecCase> {
  protected:
    void SetUp() override {
        dir_ = WorkDir(std::string("pack_") + GetParam().name);
        raw_ = ReadBytes(FixturePath(GetParam().rawFixture));
    }

    RunResult Pack(const fs::path& input, const fs::path& out,
                   std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {
            "pack",          input.string(), "-o", out.string(),   "--codec",
            GetParam().name, "--fps",        "3",  "--start-time", "2024-02-29T23:59:58Z"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunTool(args);
    }

    fs::path dir_;
    Bytes raw_;
};

// Each frame's data is its access unit with one user-data SEI, holding the
// frame's time item, put in: taking that SEI out again and joining the
// frames gives back the elementary stream.
void ExpectFramesHoldTheStream(Codec codec, const Stream& stream, const Bytes& raw,
                               std::size_t framesPerSecond) {
    Bytes joined;
    for (std::size_t i = 0; i < stream.frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const Frame& frame = stream.frames[i];
        const std::uint32_t seconds = static_cast<std::uint32_t>(kStart + i / framesPerSecond);
        ASSERT_EQ(frame.FrameId(), i);
        ASSERT_EQ(frame.AbsTime(), seconds);
        const Bytes sei = framebuild::MakeUserDataSei(
            codec, framebuild::MakeContainer({{0xFED3, framebuild::TimeItemData(seconds)}}));
        const auto data = frame.Data();
        const auto at = std::search(data.begin(), data.end(), sei.begin(), sei.end());
        ASSERT_NE(at, data.end());
        joined.insert(joined.end(), data.begin(), at);
        joined.insert(joined.end(), at + static_cast<long>(sei.size()), data.end());
    }
    EXPECT_TRUE(joined == raw) << "joined " << joined.size() << " bytes, stream " << raw.size();
}

TEST_P(PackTest, UserDataReadsBackTheTimes) {
    const fs::path out = dir_ / "packed.fss";
    const RunResult packed = Pack(FixturePath(GetParam().rawFixture), out);
    ASSERT_EQ(packed.status, 0) << packed.err;
    const std::size_t units = framebuild::SplitAccessUnits(GetParam().codec, raw_).size();
    ASSERT_EQ(units, 8u);
    EXPECT_EQ(packed.out, "wrote " + out.string() + ": 8 frames (" + GetParam().name +
                              " from --codec, 3 per second (--fps), from 2024-02-29T23:59:58Z), 0 "
                              "encrypted\n");

    const Stream stream = ParseStream(ReadBytes(out));
    ASSERT_EQ(stream.frames.size(), units);
    EXPECT_EQ(Le16(stream.header.data() + 2), GetParam().videoType);
    EXPECT_EQ(Le16(stream.header.data() + 4), 3);
    ExpectFramesHoldTheStream(GetParam().codec, stream, raw_, 3);

    // The codec comes from the stream header: no --codec needed.
    const RunResult items = RunTool({"userdata", out.string(), "--json"});
    ASSERT_EQ(items.status, 0) << items.err;
    const std::vector<std::string> lines = Lines(items.out);
    const char* times[] = {"2024-02-29T23:59:58Z", "2024-02-29T23:59:58Z", "2024-02-29T23:59:58Z",
                           "2024-02-29T23:59:59Z", "2024-02-29T23:59:59Z", "2024-02-29T23:59:59Z",
                           "2024-03-01T00:00:00Z", "2024-03-01T00:00:00Z"};
    ASSERT_EQ(lines.size(), 8u) << items.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Json item = Json::parse(lines[i]);
        EXPECT_EQ(item["frame"], i);
        EXPECT_EQ(item["type"], "time");
        EXPECT_EQ(item["length"], 4);
        EXPECT_EQ(item["value"], times[i]);
        EXPECT_EQ(item["seconds"], kStart + i / 3);
    }

    // Read with the other codec the user data is not found.
    const RunResult wrong = RunTool(
        {"userdata", out.string(), "--codec", GetParam().codec == Codec::H264 ? "h265" : "h264"});
    EXPECT_EQ(wrong.status, 0) << wrong.err;
    EXPECT_EQ(wrong.out, "");

    const RunResult info = RunTool({"info", out.string(), "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    const Json doc = Json::parse(info.out);
    EXPECT_EQ(doc["codec"], GetParam().name);
    EXPECT_EQ(doc["frames"][0]["frame_type"], 1);  // the IDR picture
    EXPECT_EQ(doc["frames"][1]["frame_type"], 2);
    EXPECT_EQ(doc["totals"]["encrypted"], 0);
}

TEST_P(PackTest, EncryptedPackDecryptsToThePlainPack) {
    const fs::path raw = FixturePath(GetParam().rawFixture);
    const fs::path plain = dir_ / "plain.fss";
    const fs::path locked = dir_ / "locked.fss";
    const fs::path unlocked = dir_ / "unlocked.fss";
    const fs::path key = dir_ / "pack.key";
    WriteText(key, "0123456789abcdef\n");
    ASSERT_EQ(Pack(raw, plain).status, 0);
    const RunResult packed = Pack(raw, locked, {"--key-file", key.string()});
    ASSERT_EQ(packed.status, 0) << packed.err;
    // Frames under 96 bytes (small pictures of the H.265 clip) cannot be
    // encrypted and stay clear.
    const Stream plainStream = ParseStream(ReadBytes(plain));
    const Stream lockedStream = ParseStream(ReadBytes(locked));
    ASSERT_EQ(lockedStream.frames.size(), 8u);
    std::size_t small = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const bool fits = plainStream.frames[i].bytes.size() >= 96;
        small += fits ? 0 : 1;
        EXPECT_EQ(lockedStream.frames[i].Flags() & 3, fits ? 2 : 0) << "frame " << i;
        EXPECT_EQ(lockedStream.frames[i].bytes == plainStream.frames[i].bytes, !fits) << i;
    }
    const std::string encrypted = std::to_string(8 - small) + " encrypted";
    EXPECT_NE(packed.out.find(small == 0 ? encrypted + "\n"
                                         : encrypted + ", " + std::to_string(small) +
                                               " too short to encrypt (under 96 bytes)\n"),
              std::string::npos)
        << packed.out;

    // The parameter sets lie in the encrypted bytes: the details need the key.
    const RunResult unknown = RunTool({"info", locked.string()});
    ASSERT_EQ(unknown.status, 0) << unknown.err;
    const std::string unread =
        std::to_string(8 - small) + " encrypted frame" + (8 - small == 1 ? "" : "s");
    EXPECT_NE(unknown.out.find("\nvideo: not known: no readable frame held a sequence parameter "
                               "set (" +
                               unread + " not read)\n"),
              std::string::npos)
        << unknown.out;
    const RunResult known = RunTool({"info", locked.string(), "--key-file", key.string()});
    EXPECT_NE(known.out.find(GetParam().codec == Codec::H264
                                 ? "video: h264 Constrained Baseline, level 1, 64x64, 8 bit, "
                                   "4:2:0, progressive, 25 fps (25/1), SAR 1:1 DAR 1:1 "
                                   "(from frame 0)\n"
                                 : "video: h265 Main, Main tier, level 1, 64x64, 8 bit, 4:2:0, "
                                   "progressive, 25 fps (25/1), SAR 1:1 DAR 1:1, range tv "
                                   "(from frame 0)\n"),
              std::string::npos)
        << known.out;

    const RunResult run =
        RunTool({"decrypt", locked.string(), "-o", unlocked.string(), "--key-file", key.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("decrypted:     " + std::to_string(8 - small) +
                           "\nnot encrypted: " + std::to_string(small) + "\nfailed:        0\n"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(ReadBytes(unlocked) == ReadBytes(plain));
}

// Access units whose first NAL unit has a three-byte start code (as
// encoders write where no delimiter leads) make frames whose data begins
// with a four-byte one, which decryption checks: they decrypt with the key.
TEST_P(PackTest, ThreeByteStartCodesStillDecrypt) {
    Bytes shortCodes;
    for (std::size_t i = 0; i < raw_.size(); ++i) {
        if (i + 3 < raw_.size() && raw_[i] == 0 && raw_[i + 1] == 0 && raw_[i + 2] == 0 &&
            raw_[i + 3] == 1) {
            continue;  // 00 00 00 01 becomes 00 00 01
        }
        shortCodes.push_back(raw_[i]);
    }
    const fs::path input = dir_ / "short-codes.es";
    WriteBytes(input, shortCodes);
    const fs::path key = dir_ / "pack.key";
    WriteText(key, "0123456789abcdef\n");
    const fs::path locked = dir_ / "locked.fss";
    ASSERT_EQ(Pack(input, locked, {"--key-file", key.string()}).status, 0);
    const fs::path unlocked = dir_ / "unlocked.fss";
    const RunResult run =
        RunTool({"decrypt", locked.string(), "-o", unlocked.string(), "--key-file", key.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("failed:        0\n"), std::string::npos) << run.out;
    for (const Frame& frame : ParseStream(ReadBytes(unlocked)).frames) {
        EXPECT_EQ(Bytes(frame.Data().begin(), frame.Data().begin() + 4), (Bytes{0, 0, 0, 1}));
    }
}

// An input of many megabytes goes through the tool's bounded read window in
// several pieces; no access unit may be split or lost at the seams.
TEST_P(PackTest, LargeInputIsPackedWhole) {
    const std::size_t copies = (9u << 20) / raw_.size() + 1;
    Bytes big;
    for (std::size_t i = 0; i < copies; ++i) big.insert(big.end(), raw_.begin(), raw_.end());
    const fs::path input = dir_ / "big.es";
    WriteBytes(input, big);
    const fs::path out = dir_ / "big.fss";
    const RunResult packed =
        RunTool({"pack", input.string(), "-o", out.string(), "--codec", GetParam().name, "--fps",
                 "25", "--start-time", std::to_string(kStart)});
    ASSERT_EQ(packed.status, 0) << packed.err;
    const Stream stream = ParseStream(ReadBytes(out));
    EXPECT_EQ(stream.frames.size(), 8 * copies);
    ExpectFramesHoldTheStream(GetParam().codec, stream, big, 25);
    fs::remove(input);
    fs::remove(out);
}

// Without --codec the codec comes from the stream; a --codec that the
// stream contradicts is refused at the offset of its first parameter set.
TEST_P(PackTest, CodecComesFromTheStream) {
    const fs::path raw = FixturePath(GetParam().rawFixture);
    const fs::path told = dir_ / "told.fss";
    const fs::path found = dir_ / "found.fss";
    ASSERT_EQ(Pack(raw, told).status, 0);
    const RunResult run = RunTool({"pack", raw.string(), "-o", found.string(), "--fps", "3",
                                   "--start-time", "2024-02-29T23:59:58Z"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(ReadBytes(found) == ReadBytes(told));
    const bool h264 = GetParam().codec == Codec::H264;
    // The first NAL unit is the access-unit delimiter; the parameter set follows it.
    const std::size_t at = framebuild::SplitNalUnits(raw_)[1].offset;
    EXPECT_NE(run.out.find(std::string("(") + GetParam().name + " from an " +
                           (h264 ? "H.264 sequence" : "H.265 video") + " parameter set at offset " +
                           std::to_string(at) + ", 3 per second"),
              std::string::npos)
        << run.out;

    const fs::path wrong = dir_ / "wrong.fss";
    const RunResult refused =
        RunTool({"pack", raw.string(), "-o", wrong.string(), "--codec", h264 ? "h265" : "h264"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "framescope: " + raw.string() + ": offset " + std::to_string(at) +
                               ": an " + (h264 ? "H.264 sequence" : "H.265 video") +
                               " parameter set: the stream is " + GetParam().name + ", not " +
                               (h264 ? "h265" : "h264") + " as --codec says\n");
    EXPECT_FALSE(fs::exists(wrong));
}

// A stream header that names no codec: info reads it from the first
// frame's parameter sets, and then finds the user data of every frame.
TEST_P(PackTest, InfoTakesTheCodecFromTheFrameData) {
    const fs::path out = dir_ / "packed.fss";
    ASSERT_EQ(Pack(FixturePath(GetParam().rawFixture), out).status, 0);
    Bytes file = ReadBytes(out);
    file[2] = 0;  // word2: no codec code
    file[3] = 0;
    WriteBytes(out, file);
    const RunResult info = RunTool({"info", out.string(), "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    const Json doc = Json::parse(info.out);
    EXPECT_EQ(doc["stream_header"]["word2"], 0);
    EXPECT_EQ(doc["codec"], GetParam().name);
    EXPECT_EQ(doc["codec_from"], "frame data");
    EXPECT_EQ(doc["totals"]["items"]["time"], 8);
    // --codec still decides.
    const RunResult told = RunTool({"info", out.string(), "--json", "--codec", GetParam().name});
    EXPECT_EQ(Json::parse(told.out)["codec_from"], "--codec");
}

INSTANTIATE_TEST_SUITE_P(Codecs, PackTest, ::testing::ValuesIn(kCodecs),
                         [](const auto& info) { return std::string(info.param.name); });

// --fps at and past its range, and the last second a 32-bit time holds:
// eight access units at 4 a second from 4294967294 just fit, from
// 4294967295 the fifth would lie past it.
TEST(Pack, EdgesOfRateAndTime) {
    const fs::path dir = WorkDir("pack_edges");
    const std::string raw = FixturePath("h264_raw.264");
    const std::string out = (dir / "out.fss").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::uint16_t word4;        // frames per second in the stream header
        std::uint32_t lastSeconds;  // time of the last frame
        std::string message;        // in standard error
    };
    const Case cases[] = {
        {{"--fps", "1", "--start-time", "100"}, 0, 1, 107, ""},
        {{"--fps", "1000", "--start-time", "100"}, 0, 1000, 100, ""},
        {{"--fps", "0"}, 2, 0, 0, "--fps"},
        {{"--fps", "1001"}, 2, 0, 0, "--fps"},
        {{"--fps", "4", "--start-time", "4294967294"}, 0, 4, 4294967295u, ""},
        {{"--fps", "4", "--start-time", "2106-02-07T06:28:15Z"},
         1,
         0,
         0,
         "h264_raw.264: offset 3318: access unit 4: its time would lie past "
         "2106-02-07T06:28:15Z\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + (c.args.size() > 3 ? " " + c.args[3] : ""));
        std::vector<std::string> args = {"pack", raw, "-o", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult run = RunTool(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status != 0) {
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        const Stream stream = ParseStream(ReadBytes(out));
        EXPECT_EQ(Le16(stream.header.data() + 4), c.word4);
        ASSERT_EQ(stream.frames.size(), 8u);
        EXPECT_EQ(stream.frames.back().AbsTime(), c.lastSeconds);
        fs::remove(out);
    }
}

// Without parameter sets, the codec that --codec names is taken when the
// NAL headers are that codec's (and refused when not: bad_input_test).
TEST_P(PackTest, GivenCodecFitsAStreamWithoutParameterSets) {
    const fs::path bare = dir_ / "bare.es";
    WriteBytes(bare, WithoutParameterSets(raw_, GetParam().codec));
    const fs::path out = dir_ / "bare.fss";
    const RunResult packed =
        RunTool({"pack", bare.string(), "-o", out.string(), "--codec", GetParam().name});
    ASSERT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(ParseStream(ReadBytes(out)).frames.size(), 8u);
}

// Each frame's time comes from the exact rate, N or N/D, and the stream
// header holds the rate rounded.
TEST(Pack, TimesFollowTheExactRate) {
    const fs::path dir = WorkDir("pack_exact_rate");
    const std::string raw = FixturePath("h264_raw.264");
    const std::string out = (dir / "out.fss").string();
    struct Case {
        const char* fps;
        std::uint16_t word4;
        const char* frameRate;               // as the JSON summary gives it
        std::vector<std::uint32_t> offsets;  // seconds after the start, frame by frame
    };
    const Case cases[] = {
        {"3/2", 2, "3/2", {0, 0, 1, 2, 2, 3, 4, 4}},
        {"6/4", 2, "3/2", {0, 0, 1, 2, 2, 3, 4, 4}},
        {"7/3", 2, "7/3", {0, 0, 0, 1, 1, 2, 2, 3}},
        {"30000/1001", 30, "30000/1001", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"1/1", 1, "1", {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        const RunResult run = RunTool(
            {"pack", raw, "-o", out, "--fps", c.fps, "--start-time", "1000", "--json", "-f"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Json::parse(run.out)["frame_rate"], c.frameRate);
        const Stream stream = ParseStream(ReadBytes(out));
        EXPECT_EQ(Le16(stream.header.data() + 4), c.word4);
        ASSERT_EQ(stream.frames.size(), c.offsets.size());
        for (std::size_t i = 0; i < c.offsets.size(); ++i) {
            EXPECT_EQ(stream.frames[i].AbsTime(), 1000 + c.offsets[i]) << "frame " << i;
        }
    }
}

// Packing the access units of an earlier pack again (as extract gives
// them) replaces their user data: each frame has one user-data SEI, with
// the new time, and the summary says so.
TEST(Pack, ReplacesUserDataTheUnitsCarry) {
    const fs::path dir = WorkDir("pack_replaces_user_data");
    const std::string first = (dir / "first.fss").string();
    const std::string units = (dir / "units.h264").string();
    const std::string second = (dir / "second.fss").string();
    ASSERT_EQ(RunTool({"pack", FixturePath("h264_raw.264"), "-o", first, "--start-time",
                       "2024-01-01T00:00:00Z"})
                  .status,
              0);
    ASSERT_EQ(RunTool({"extract", first, "-o", units}).status, 0);
    const RunResult run =
        RunTool({"pack", units, "-o", second, "--start-time", "2030-01-01T00:00:00Z", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Json::parse(run.out)["replaced_user_data"], 8);
    const RunResult text = RunTool({"pack", units, "-o", second, "-f", "--start-time", "0"});
    EXPECT_NE(text.out.find("user data replaced in 8 frames"), std::string::npos) << text.out;
    RunTool({"pack", units, "-o", second, "-f", "--start-time", "2030-01-01T00:00:00Z"});

    const Bytes marker = {0, 0, 0, 1, 0x06, 0xF0};
    for (const Frame& frame : ParseStream(ReadBytes(second)).frames) {
        const auto data = frame.Data();
        std::size_t markers = 0;
        for (auto at = data.begin();
             (at = std::search(at, data.end(), marker.begin(), marker.end())) != data.end(); ++at) {
            ++markers;
        }
        EXPECT_EQ(markers, 1u);
    }
    const RunResult times =
        RunTool({"userdata", second, "--type", "time", "--time", "2030-01-01T00:00:00Z/"});
    EXPECT_EQ(times.status, 0) << times.err;
    EXPECT_EQ(Lines(times.out).size(), 8u) << times.out;
}

// Frame type 1 for every random-access picture: H.264 IDR; H.265 BLA
// (16-18), IDR (19-20), CRA (21) and the reserved IRAP types 22-23.
TEST(Pack, RandomAccessPicturesOfEveryKind) {
    struct Case {
        Codec codec;
        int type;
        int frameType;
    };
    const Case cases[] = {
        {Codec::H264, 5, 1},  {Codec::H264, 1, 2},  {Codec::H265, 16, 1}, {Codec::H265, 17, 1},
        {Codec::H265, 18, 1}, {Codec::H265, 19, 1}, {Codec::H265, 20, 1}, {Codec::H265, 21, 1},
        {Codec::H265, 22, 1}, {Codec::H265, 23, 1}, {Codec::H265, 0, 2},  {Codec::H265, 1, 2},
        {Codec::H265, 8, 2},  {Codec::H265, 9, 2},  {Codec::H265, 15, 2},
    };
    const fs::path dir = WorkDir("pack_random_access");
    // Each case a delimited access unit: a parameter set to tell the codec,
    // then one slice of the type.
    for (const Case& c : cases) {
        const Bytes one = c.codec == Codec::H264 ? Bytes{0,
                                                         0,
                                                         0,
                                                         1,
                                                         0x09,
                                                         0x10,
                                                         0,
                                                         0,
                                                         0,
                                                         1,
                                                         0x67,
                                                         66,
                                                         0xC0,
                                                         0x0A,
                                                         0,
                                                         0,
                                                         0,
                                                         1,
                                                         static_cast<std::uint8_t>(0x60 | c.type),
                                                         0x88,
                                                         0x84}
                                                 : Bytes{0,
                                                         0,
                                                         0,
                                                         1,
                                                         0x46,
                                                         0x01,
                                                         0x50,
                                                         0,
                                                         0,
                                                         0,
                                                         1,
                                                         0x40,
                                                         0x01,
                                                         0x0C,
                                                         0,
                                                         0,
                                                         0,
                                                         1,
                                                         static_cast<std::uint8_t>(c.type << 1),
                                                         0x01,
                                                         0xAF,
                                                         0x84};
        const fs::path es = dir / ("t" + std::to_string(c.type) + ".es");
        WriteBytes(es, one);
        const fs::path out = dir / "out.fss";
        const RunResult run = RunTool({"pack", es.string(), "-o", out.string()});
        ASSERT_EQ(run.status, 0) << run.err;
        const Stream packed = ParseStream(ReadBytes(out));
        ASSERT_EQ(packed.frames.size(), 1u);
        EXPECT_EQ(packed.frames[0].FrameType(), c.frameType)
            << (c.codec == Codec::H264 ? "h264" : "h265") << " type " << c.type;
        fs::remove(out);
    }
}

}  // namespace pack_test
}  // namespace tooltest
