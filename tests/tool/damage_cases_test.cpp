// Recordings as they come from the field, damaged in known places: real
// x264 and x265 access units (made here with ffmpeg and packed by the
// tool), joined where a camera broke continuity (a reboot, an outage, a
// clock set) or appended to each other, with a bad sector, a flipped bit, a
// fake header, a lost stream header or a damaged encrypted frame. Every
// byte's fate is known, so `info --resync` must read every frame whose
// header and start code survived (no intact frame lost, nothing else taken
// for a frame) and skip exactly the bytes between them. Each case prints its
// figures on a "damage figures:" line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "framebuild.h"
#include "stream_file.h"
#include "tool_runner.h"

namespace tooltest {
// Named, not anonymous: the test sources of this program are compiled as one.
namespace damage_cases_test {

using Json = nlohmann::json;

constexpr std::uint32_t kStart = 1700000000;
const char* const kKeyEnv = "FS_DAMAGE_TEST_KEY";

// An H.265 recording with user data appended, with its stream header, to an
// H.264 one: userdata --resync reads each part's items with its codec.
TEST(SegmentCodec, UserDataOfASecondRecordingOfAnotherCodec) {
    const fs::path dir = WorkDir("damage_segment_userdata");
    std::vector<Bytes> parts;
    std::vector<std::size_t> items;
    for (const auto& [fixture, codec] :
         {std::pair{"h264_userdata.264", "h264"}, std::pair{"h265_userdata.265", "h265"}}) {
        const fs::path packed = dir / (std::string(codec) + ".fss");
        const RunResult pack =
            RunTool({"pack", FixturePath(fixture), "-o", packed.string(), "--codec", codec});
        ASSERT_EQ(pack.status, 0) << pack.err;
        parts.push_back(ReadBytes(packed));
        const RunResult alone = RunTool({"userdata", packed.string(), "--json"});
        ASSERT_EQ(alone.status, 0) << alone.err;
        items.push_back(Lines(alone.out).size());
        ASSERT_GT(items.back(), 0u);
    }
    Bytes joined = parts[0];
    joined.insert(joined.end(), parts[1].begin(), parts[1].end());
    WriteBytes(dir / "joined.fss", joined);
    const RunResult run =
        RunTool({"userdata", (dir / "joined.fss").string(), "--resync", "--json"});
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_EQ(Lines(run.out).size(), items[0] + items[1]);
}

// The cases below make their recordings with ffmpeg, which runs on the
// build host only.
#ifndef _WIN32

// A recording of `frames` frames of ffmpeg's test pattern, packed by the
// tool (encrypted with `key` when one is given); made once per kind.
const Stream& Recording(const std::string& codec, int fps, const std::string& key = "") {
    static std::map<std::string, Stream> made;
    const std::string name = codec + "_" + std::to_string(fps) + (key.empty() ? "" : "_key");
    if (const auto found = made.find(name); found != made.end()) return found->second;
    const fs::path dir = WorkDir("damage_source_" + name);
    const fs::path es = dir / "source.es";
    const std::string encoder =
        codec == "h264"
            ? "-c:v libx264 -preset ultrafast -x264-params keyint=50:scenecut=0:threads=1 -f h264"
            : "-c:v libx265 -preset ultrafast -x265-params "
              "keyint=50:min-keyint=50:scenecut=0:log-level=error:pools=none:frame-threads=1 "
              "-f hevc";
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 250 "
        "-pix_fmt yuv420p " +
        encoder + " '" + es.string() + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + command);
    const fs::path packed = dir / "packed.fss";
    std::vector<std::string> args = {
        "pack",  es.string(),         "-o",           packed.string(),       "--codec", codec,
        "--fps", std::to_string(fps), "--start-time", std::to_string(kStart)};
    if (!key.empty()) {
        SetEnvironment(kKeyEnv, key);
        args.insert(args.end(), {"--key-env", kKeyEnv});
    }
    const RunResult run = RunTool(args);
    if (run.status != 0) throw std::runtime_error("pack failed: " + run.err);
    return made.emplace(name, ParseStream(ReadBytes(packed))).first->second;
}

void SetLe32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A file put together frame by frame, then damaged, keeping what each byte
// was: which frames are whole, and which the reader can tell are damaged.
struct Fixture {
    Bytes file;
    Bytes original;              // the file before the damage
    std::size_t firstByte = 88;  // where frames may begin: 0 when the stream header is lost
    std::vector<std::uint64_t> frameStarts;  // every real frame, damaged or not
    std::vector<std::string> breaks;         // the kinds info must list, in order
    std::vector<std::size_t> segmentFrames;  // where later segments begin (frame indices)

    void Raw(const Bytes& bytes) {
        file.insert(file.end(), bytes.begin(), bytes.end());
        original.insert(original.end(), bytes.begin(), bytes.end());
    }
    // `frame` with its id moved by `idShift` and its time by `timeShift`.
    void Add(const Frame& frame, std::int64_t idShift = 0, std::int64_t timeShift = 0) {
        Bytes bytes = frame.bytes;
        SetLe32(bytes, 12, static_cast<std::uint32_t>(frame.FrameId() + idShift));
        SetLe32(bytes, 16, static_cast<std::uint32_t>(frame.AbsTime() + timeShift));
        frameStarts.push_back(file.size());
        Raw(bytes);
    }
    void AddAll(const Stream& s, std::int64_t idShift = 0, std::int64_t timeShift = 0) {
        for (const Frame& frame : s.frames) Add(frame, idShift, timeShift);
    }
    void Zero(std::size_t at, std::size_t length) {
        std::fill(file.begin() + static_cast<std::ptrdiff_t>(at),
                  file.begin() + static_cast<std::ptrdiff_t>(at + length), 0);
    }

    std::uint64_t FrameLen(std::uint64_t start) const { return Le32(original.data() + start + 4); }
    bool Unchanged(std::uint64_t from, std::uint64_t length) const {
        return std::equal(file.begin() + static_cast<std::ptrdiff_t>(from),
                          file.begin() + static_cast<std::ptrdiff_t>(from + length),
                          original.begin() + static_cast<std::ptrdiff_t>(from));
    }
    // Whole: not one byte changed.
    std::vector<std::uint64_t> Intact() const {
        std::vector<std::uint64_t> intact;
        for (const std::uint64_t start : frameStarts) {
            if (start >= firstByte && Unchanged(start, FrameLen(start))) intact.push_back(start);
        }
        return intact;
    }
    // What the reader must take: the frames whose header and start code
    // survived, as far as a header tells (a change of its id or time is
    // damage only when the frames around it say so: listed in `hidden`).
    std::vector<std::uint64_t> Readable(const std::set<std::uint64_t>& hidden = {}) const {
        std::vector<std::uint64_t> readable;
        for (const std::uint64_t start : frameStarts) {
            if (start < firstByte || hidden.count(start) > 0) continue;
            if (Unchanged(start, 36)) readable.push_back(start);
        }
        return readable;
    }
    // The bytes between the frames read: the ranges to skip.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> Gaps(
        const std::vector<std::uint64_t>& frames) const {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> gaps;
        std::uint64_t at = firstByte;
        for (const std::uint64_t start : frames) {
            if (start > at) gaps.emplace_back(at, start - at);
            at = start + FrameLen(start);
        }
        if (at < file.size()) gaps.emplace_back(at, file.size() - at);
        return gaps;
    }
};

struct ReadBack {
    std::vector<std::uint64_t> frames;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> skipped;
    std::vector<std::string> breaks;
    Json doc;
    int status = -1;
};

ReadBack InfoResync(const fs::path& file, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"info", file.string(), "--resync", "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult run = RunTool(args);
    ReadBack back;
    back.status = run.status;
    back.doc = Json::parse(run.out);
    for (const Json& frame : back.doc["frames"]) back.frames.push_back(frame["offset"]);
    for (const Json& range : back.doc["skipped"]) {
        back.skipped.emplace_back(range["offset"], range["length"]);
    }
    for (const Json& at : back.doc["breaks"]) back.breaks.push_back(at["kind"]);
    return back;
}

// The case's figures, printed for the record and then held to.
void ExpectExact(const std::string& name, const Fixture& f, const ReadBack& back,
                 const std::set<std::uint64_t>& hidden = {}) {
    const std::vector<std::uint64_t> intact = f.Intact();
    const std::set<std::uint64_t> read(back.frames.begin(), back.frames.end());
    const std::set<std::uint64_t> real(f.frameStarts.begin(), f.frameStarts.end());
    const auto lost = std::count_if(intact.begin(), intact.end(),
                                    [&](std::uint64_t at) { return read.count(at) == 0; });
    const auto falseFrames = std::count_if(back.frames.begin(), back.frames.end(),
                                           [&](std::uint64_t at) { return real.count(at) == 0; });
    const std::vector<std::uint64_t> readable = f.Readable(hidden);
    const bool exact = back.skipped == f.Gaps(readable);
    std::printf(
        "damage figures: %s: %zu intact frames, %td lost, %td false frames, %zu read, "
        "%zu skipped ranges, exact %s\n",
        name.c_str(), intact.size(), lost, falseFrames, back.frames.size(), back.skipped.size(),
        exact ? "yes" : "no");
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(falseFrames, 0);
    EXPECT_EQ(back.frames, readable);
    EXPECT_EQ(back.skipped, f.Gaps(readable));
    EXPECT_EQ(back.status, back.skipped.empty() ? 0 : 4);
    EXPECT_TRUE(back.doc["error"].is_null()) << back.doc["error"];
}

class DamageTest : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = WorkDir(std::string("damage_") +
                       testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    fs::path Write(const Fixture& f, const std::string& name = "damaged.fss") {
        WriteBytes(dir_ / name, f.file);
        return dir_ / name;
    }
    fs::path dir_;
};

// Two parts of one camera's recording, joined where it legitimately broke
// continuity, with one zeroed 4 KiB sector from 50 bytes before the join;
// and the clean twin, read whole with the break listed.
struct JoinCase {
    const char* name;
    std::int64_t idShift;    // of the second part's ids, from going on
    std::int64_t timeShift;  // of its times
    const char* kind;
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class JoinDamageTest : public DamageTest, public testing::WithParamInterface<JoinCase> {};

TEST_P(JoinDamageTest, BadSectorAtTheJoinLosesNoIntactFrame) {
    const JoinCase& c = GetParam();
    for (const char* codec : {"h264", "h265"}) {
        SCOPED_TRACE(codec);
        const Stream& s = Recording(codec, 25);
        const std::size_t half = s.frames.size() / 2;
        Fixture f;
        f.Raw(s.header);
        for (std::size_t i = 0; i < s.frames.size(); ++i) {
            if (i < half) {
                f.Add(s.frames[i]);
            } else {
                f.Add(s.frames[i], c.idShift, c.timeShift);
            }
        }
        const std::uint64_t join = f.frameStarts[half];

        const ReadBack clean = InfoResync(Write(f, "clean.fss"));
        EXPECT_EQ(clean.status, 0);
        EXPECT_EQ(clean.frames, f.frameStarts);
        EXPECT_EQ(clean.breaks, std::vector<std::string>{c.kind});
        ASSERT_EQ(clean.doc["breaks"].size(), 1u);
        EXPECT_EQ(clean.doc["breaks"][0]["frame"], half);

        // The sector from 50 bytes before the join, or right after the
        // first frame after it (which only the frames after the damage
        // can confirm).
        const Fixture undamaged = f;
        for (const auto& [where, at] :
             {std::pair{"before the join", join - 50},
              std::pair{"after its first frame", f.frameStarts[half + 1]}}) {
            f = undamaged;
            f.Zero(at, 4096);
            const ReadBack back = InfoResync(Write(f));
            ExpectExact(std::string(c.name) + " " + codec + ", sector " + where, f, back);
            EXPECT_EQ(back.breaks, std::vector<std::string>{c.kind});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinDamageTest,
    testing::Values(JoinCase{"reboot_ids_restart", -125, 3, "ids restart"},
                    JoinCase{"outage_of_two_days", 0, 2 * 86400, "time ahead"},
                    JoinCase{"clock_stepped_back_5_minutes", 0, -300, "time back"}),
    [](const testing::TestParamInfo<JoinCase>& info) { return std::string(info.param.name); });

// A frame whose id has bit 28 flipped, then a frame whose header is zeroed:
// the flipped frame breaks with the one before, nothing confirms it, and it
// decides nothing about the frames after the damage.
TEST_F(DamageTest, FlippedIdBitThenZeroedHeader) {
    const Stream& s = Recording("h264", 25);
    Fixture f;
    f.Raw(s.header);
    f.AddAll(s);
    const std::uint64_t flipped = f.frameStarts[100];
    f.file[flipped + 12 + 3] ^= 0x10;  // bit 28 of uiFrameId
    f.Zero(f.frameStarts[101], 32);
    const ReadBack back = InfoResync(Write(f));
    ExpectExact("flipped id bit, zeroed header", f, back);
    EXPECT_TRUE(back.breaks.empty());
}

// A plausible fake frame (a header by the rule, data with a start code, an
// id far off) followed by 3 KB of junk, between two frames.
TEST_F(DamageTest, PlausibleFakeHeaderWithAFarIdBeforeJunk) {
    const Stream& s = Recording("h265", 25);
    Fixture f;
    f.Raw(s.header);
    for (std::size_t i = 0; i < s.frames.size(); ++i) {
        if (i == 120) {
            framebuild::FrameOptions options;
            options.frameId = s.frames[i].FrameId() + 0x01000000;
            options.absTime = s.frames[i].AbsTime();
            f.Raw(framebuild::MakeFrame(
                framebuild::MakeAccessUnit(framebuild::Codec::H265, {}, 300), options));
            std::mt19937 random(5);
            Bytes junk(3000);
            for (auto& b : junk) b = static_cast<std::uint8_t>(random());
            f.Raw(junk);
        }
        f.Add(s.frames[i]);
    }
    const ReadBack back = InfoResync(Write(f));
    ExpectExact("fake header far id, 3 KB junk", f, back);
    EXPECT_TRUE(back.breaks.empty());
}

// A second recording, with a stream header of its own, appended: another
// codec, or the same codec at another rate. Its frames are read with its
// codec (the key frames tell), and decrypt --resync writes its stream
// header before them when its values differ.
TEST_F(DamageTest, SecondRecordingWithAnotherStreamHeader) {
    struct Second {
        const char* name;
        const char* codec;
        int fps;
    };
    for (const Second second :
         {Second{"another codec", "h265", 25}, Second{"another rate", "h264", 30}}) {
        SCOPED_TRACE(second.name);
        const Stream& first = Recording("h264", 25);
        const Stream& other = Recording(second.codec, second.fps);
        Fixture f;
        f.Raw(first.header);
        f.AddAll(first);
        f.Raw(other.header);
        f.AddAll(other);
        const fs::path file = Write(f);
        const ReadBack back = InfoResync(file);
        ExpectExact(std::string("second recording, ") + second.name, f, back);
        ASSERT_EQ(back.doc["stream_segments"].size(), 1u);
        const Json& segment = back.doc["stream_segments"][0];
        EXPECT_EQ(segment["frame"], first.frames.size());
        EXPECT_EQ(segment["codec"], second.codec);
        EXPECT_EQ(segment["stream_header"]["word4"], second.fps);
        // One key frame per 50 frames in each part: the H.265 part's only
        // when its NAL units are read as H.265.
        EXPECT_EQ(back.doc["totals"]["key_frames"], 10);

        SetEnvironment(kKeyEnv, "any-key");  // no frame is encrypted
        const fs::path out = dir_ / "repaired.fss";
        const RunResult decrypt = RunTool(
            {"decrypt", file.string(), "-o", out.string(), "--resync", "--key-env", kKeyEnv, "-f"});
        EXPECT_EQ(decrypt.status, 4) << decrypt.err;
        Bytes expected = first.header;
        for (const Frame& frame : first.frames) {
            expected.insert(expected.end(), frame.bytes.begin(), frame.bytes.end());
        }
        expected.insert(expected.end(), other.header.begin(), other.header.end());
        for (const Frame& frame : other.frames) {
            expected.insert(expected.end(), frame.bytes.begin(), frame.bytes.end());
        }
        EXPECT_TRUE(ReadBytes(out) == expected);

        // A selection within the second recording is written with its
        // stream header alone.
        const RunResult part =
            RunTool({"decrypt", file.string(), "-o", out.string(), "--resync", "--key-env", kKeyEnv,
                     "-f", "--exact", "--frames", std::to_string(first.frames.size() + 10) + ":"});
        EXPECT_EQ(part.status, 4) << part.err;
        expected = other.header;
        for (std::size_t i = 10; i < other.frames.size(); ++i) {
            expected.insert(expected.end(), other.frames[i].bytes.begin(),
                            other.frames[i].bytes.end());
        }
        EXPECT_TRUE(ReadBytes(out) == expected);
    }
}

// The file begins 1,000 bytes into the first frame: no stream header. The
// codec comes from the frames' data, and decrypt --resync writes a stream
// header made from it, not the 88 bytes it found.
TEST_F(DamageTest, LostStreamHeader) {
    const Stream& s = Recording("h265", 25);
    ASSERT_GT(s.frames[0].bytes.size(), 1000u);
    Fixture f;
    f.firstByte = 0;
    Fixture whole;
    whole.Raw(s.header);
    whole.AddAll(s);
    const std::size_t cut = 88 + 1000;
    f.Raw(Bytes(whole.file.begin() + cut, whole.file.end()));
    for (const std::uint64_t start : whole.frameStarts) {
        if (start >= cut) f.frameStarts.push_back(start - cut);
    }
    const fs::path file = Write(f);
    const ReadBack back = InfoResync(file);
    ExpectExact("lost stream header", f, back);
    EXPECT_EQ(back.doc["codec"], "h265");
    EXPECT_EQ(back.doc["codec_from"], "frame data");
    EXPECT_EQ(back.doc["totals"]["key_frames"], 4);  // frames 50, 100, 150, 200

    SetEnvironment(kKeyEnv, "any-key");  // no frame is encrypted
    const fs::path out = dir_ / "repaired.fss";
    const RunResult decrypt = RunTool(
        {"decrypt", file.string(), "-o", out.string(), "--resync", "--key-env", kKeyEnv, "-f"});
    EXPECT_EQ(decrypt.status, 4) << decrypt.err;
    Bytes expected = framebuild::MakeStreamHeader(0, 23, 0);
    for (std::size_t i = 1; i < s.frames.size(); ++i) {
        expected.insert(expected.end(), s.frames[i].bytes.begin(), s.frames[i].bytes.end());
    }
    EXPECT_TRUE(ReadBytes(out) == expected);
    const RunResult reread = RunTool({"info", out.string(), "--json"});
    EXPECT_EQ(reread.status, 0) << reread.err;
    EXPECT_EQ(Json::parse(reread.out)["codec_from"], "stream header");
}

// An encrypted frame whose first 8 data bytes are zeroed, its header
// intact, between frames that the key decrypts: with --resync it is damage,
// skipped and reported, and the rescue goes on; without, the run fails as
// before.
TEST_F(DamageTest, DamagedEncryptedFrame) {
    const std::string key = "damage-key";
    const Stream& s = Recording("h264", 25, key);
    const Stream& clear = Recording("h264", 25);
    Fixture f;
    f.Raw(s.header);
    f.AddAll(s);
    const std::uint64_t damaged = f.frameStarts[60];
    f.Zero(damaged + 32, 8);
    const fs::path file = Write(f);
    SetEnvironment(kKeyEnv, key);

    const RunResult info =
        RunTool({"info", file.string(), "--resync", "--json", "--key-env", kKeyEnv});
    EXPECT_EQ(info.status, 4) << info.err;
    const Json doc = Json::parse(info.out);
    ASSERT_EQ(doc["skipped"].size(), 1u);
    EXPECT_EQ(doc["skipped"][0]["offset"], damaged);
    EXPECT_EQ(doc["skipped"][0]["length"], s.frames[60].bytes.size());
    EXPECT_EQ(doc["frames"].size(), s.frames.size() - 1);
    EXPECT_EQ(doc["totals"]["wrong_key"], 0);
    std::printf(
        "damage figures: damaged encrypted frame: %zu intact frames, %zu read, "
        "skipped %s\n",
        s.frames.size() - 1, doc["frames"].size(), doc["skipped"].dump().c_str());

    Bytes data;
    for (std::size_t i = 0; i < clear.frames.size(); ++i) {
        if (i == 60) continue;
        data.insert(data.end(), clear.frames[i].Data().begin(), clear.frames[i].Data().end());
    }
    const fs::path es = dir_ / "out.264";
    const RunResult extract =
        RunTool({"extract", file.string(), "-o", es.string(), "--resync", "--key-env", kKeyEnv});
    EXPECT_EQ(extract.status, 4) << extract.err;
    EXPECT_NE(extract.err.find("skipped offset " + std::to_string(damaged)), std::string::npos)
        << extract.err;
    EXPECT_TRUE(ReadBytes(es) == data);

    const fs::path out = dir_ / "out.fss";
    const RunResult decrypt =
        RunTool({"decrypt", file.string(), "-o", out.string(), "--resync", "--key-env", kKeyEnv});
    EXPECT_EQ(decrypt.status, 4) << decrypt.err;
    const Stream written = ParseStream(ReadBytes(out));
    ASSERT_EQ(written.frames.size(), s.frames.size() - 1);
    Bytes decrypted;
    for (const Frame& frame : written.frames) {
        decrypted.insert(decrypted.end(), frame.Data().begin(), frame.Data().end());
    }
    EXPECT_TRUE(decrypted == data);

    // Without --resync: a failure, as before.
    EXPECT_EQ(
        RunTool({"extract", file.string(), "-o", (dir_ / "no.264").string(), "--key-env", kKeyEnv})
            .status,
        1);
    EXPECT_EQ(
        RunTool({"decrypt", file.string(), "-o", (dir_ / "no.fss").string(), "--key-env", kKeyEnv})
            .status,
        1);
}

// A key that fits no frame is still a wrong key with --resync, not damage:
// nothing is skipped for it.
TEST_F(DamageTest, WrongKeyIsNoDamage) {
    const Stream& s = Recording("h264", 25, "damage-key");
    Fixture f;
    f.Raw(s.header);
    f.AddAll(s);
    const fs::path file = Write(f);
    SetEnvironment(kKeyEnv, "another-key");
    const RunResult decrypt = RunTool({"decrypt", file.string(), "-o", (dir_ / "out.fss").string(),
                                       "--resync", "--key-env", kKeyEnv});
    EXPECT_EQ(decrypt.status, 1);
    EXPECT_EQ(decrypt.err.find("skipped"), std::string::npos) << decrypt.err;
}
#endif

}  // namespace damage_cases_test
}  // namespace tooltest
