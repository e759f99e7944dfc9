// --resync on damaged recordings made here from the real x264 and x265
// streams: each kind of damage a recording meets (zeroed bytes, a cut, a
// stretch of garbage, two files joined, a fake frame header in the garbage)
// must give exactly the good frames and exactly the skipped ranges, and the
// same run without --resync must stop as before.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <random>

#include "framebuild.h"
#include "stream_file.h"
#include "tool_runner.h"

namespace tooltest {
// Named, not anonymous: the test sources of this program are compiled as one.
namespace resync_tool_test {

using Json = nlohmann::json;

// SetUp encrypts one of the sources with this key and the decrypt test reads it back. It reaches
// the tool through an environment variable, and the command line carries only that variable's
// name.
const std::string kKey = "resync-key";

// A damaged file and what a reader must make of it.
struct Damaged {
    // The file only grows at its end, so its size is always the offset of the next piece. The
    // lists below take their offsets from it, and a damage case never works out an offset itself.
    Bytes file;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> frames;   // offset, frame id
    std::vector<std::pair<std::uint64_t, std::uint64_t>> skipped;  // offset, length
    Bytes goodFrames;                                              // the good frames back to back
    std::size_t segments = 0;  // later stream headers that begin a segment

    // Adds bytes without expecting anything of them, neither a frame nor a skipped range. The
    // cases use it for the leading stream header.
    void Raw(const Bytes& bytes) { file.insert(file.end(), bytes.begin(), bytes.end()); }
    void Good(const Frame& frame) { Good(frame, frame.bytes); }
    // A frame whose header survived, with these bytes.
    void Good(const Frame& frame, const Bytes& bytes) {
        // The offset must be taken before Raw appends the bytes; afterwards file.size() would be
        // the end of the frame. The id comes from the undamaged frame, even when other bytes are
        // written for it.
        frames.emplace_back(file.size(), frame.FrameId());
        goodFrames.insert(goodFrames.end(), bytes.begin(), bytes.end());
        Raw(bytes);
    }
    void Skip(const Bytes& bytes) {
        // Bad pieces that touch are expected as one range, because the reader reports one unbroken
        // stretch. A 16-byte piece at offset 1000 followed by 88 bytes at 1016 gives 1000 + 16 ==
        // 1016, so the range becomes 104 bytes long. Looking at the last range is enough, as
        // pieces are only ever appended.
        if (!skipped.empty() && skipped.back().first + skipped.back().second == file.size()) {
            skipped.back().second += bytes.size();
        } else {
            skipped.emplace_back(file.size(), bytes.size());
        }
        Raw(bytes);
    }
    // Takes frames from `from` up to but not including `to`, which may be at most the number of
    // frames.
    void GoodRange(const Stream& stream, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) Good(stream.frames[i]);
    }
};

Bytes Random(std::size_t size, unsigned seed) {
    // The standard fixes the output of mt19937 for a given seed, so the garbage is the same on
    // every run and a failure can be repeated.
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// Copies the bytes from `from` up to but not including `to`. The caller keeps from <= to <=
// bytes.size(); nothing is checked here.
Bytes Part(const Bytes& bytes, std::size_t from, std::size_t to) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

Bytes Cat(const Bytes& a, const Bytes& b) {
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

// The frame with its data's first start code in three bytes (00 00 01).
Frame ThreeByteStartCode(const Frame& frame) {
    Frame shorter = frame;
    Bytes& b = shorter.bytes;
    // The data starts right after the 32-byte header, so this drops the first zero of 00 00 00 01.
    // It holds only for a frame whose data is in the clear and starts with the four-byte code.
    b.erase(b.begin() + 32);
    // Both little-endian fields must shrink along with the data, or the frame would claim one byte
    // of its neighbour. A value of 300 (2C 01 00 00) becomes 299 (2B 01 00 00).
    for (const std::size_t field : {4u, 20u}) {
        const std::uint32_t value = Le32(b.data() + field) - 1;
        for (int i = 0; i < 4; ++i) b[field + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return shorter;
}

// A header by the rule that continues the frame before it, over data that
// is no Annex B stream.
Bytes FakeFrameAfter(const Frame& frame) {
    framebuild::FrameOptions options;
    // The id one on and the unchanged time make the step from the frame before look ordinary. Only
    // the data can give the fake away: a run of 0x55 holds no start code.
    options.frameId = frame.FrameId() + 1;
    options.absTime = frame.AbsTime();
    return framebuild::MakeFrame(Bytes(200, 0x55), options);
}

struct DamageCase {
    const char* name;
    // Called with the parsed clean recording, since offsets and sizes are known only once the tool
    // has packed the source.
    std::function<Damaged(const Stream&)> make;
};

// The cases pick frames by fixed index, up to frames[5] and the range from 6 on, so each fixture
// must pack to at least six frames.
const DamageCase kDamage[] = {
    // The container cannot see this: the frame stays, its content is the
    // decoder's business.
    {"zeros_inside_a_frames_data",
     [](const Stream& s) {
         Damaged d;
         d.Raw(s.header);
         d.GoodRange(s, 0, 3);
         Bytes zeroed = s.frames[3].bytes;
         // Bytes 40 to 69 lie past the 32-byte header and the first 8 bytes of data, so the length
         // and the start code survive. Nothing is skipped, and the expected exit status stays 0.
         std::fill(zeroed.begin() + 40, zeroed.begin() + 70, 0);
         d.Good(s.frames[3], zeroed);
         d.GoodRange(s, 4, s.frames.size());
         return d;
     }},
    {"zeros_from_a_frames_data_across_the_next_header",
     [](const Stream& s) {
         Damaged d;
         d.Raw(s.header);
         d.GoodRange(s, 0, 3);
         Bytes tail = s.frames[3].bytes;
         std::fill(tail.end() - 10, tail.end(), 0);
         d.Good(s.frames[3], tail);
         Bytes next = s.frames[4].bytes;
         // With its header gone, nothing marks the rest of this frame as one, so all of it counts
         // as skipped although most of its data is intact. Frame 3 stays good: it lost only its
         // last 10 bytes of data.
         std::fill(next.begin(), next.begin() + 20, 0);
         d.Skip(next);
         d.GoodRange(s, 5, s.frames.size());
         return d;
     }},
    {"header_cut_in_the_middle",
     [](const Stream& s) {
         Damaged d;
         d.Raw(s.header);
         d.GoodRange(s, 0, 5);
         // Only half a header is left, so 32 bytes read here would take their second half from
         // frame 6. The search has to find frame 6 just 16 bytes on.
         d.Skip(Part(s.frames[5].bytes, 0, 16));
         d.GoodRange(s, 6, s.frames.size());
         return d;
     }},
    {"file_ends_in_a_header",
     [](const Stream& s) {
         Damaged d;
         d.Raw(s.header);
         d.GoodRange(s, 0, s.frames.size() - 1);
         d.Skip(Part(s.frames.back().bytes, 0, 16));
         return d;
     }},
    {"random_bytes_between_two_frames",
     [](const Stream& s) {
         Damaged d;
         d.Raw(s.header);
         d.GoodRange(s, 0, 4);
         d.Skip(Random(5000, 7));
         d.GoodRange(s, 4, s.frames.size());
         return d;
     }},
    {"two_recordings_joined",
     [](const Stream& s) {
         Damaged d;
         d.Raw(s.header);
         d.GoodRange(s, 0, s.frames.size());
         // The second stream header belongs to no frame, so it is expected as a skipped range. The
         // exit status is therefore 4, even though no byte of either recording is damaged.
         d.Skip(s.header);
         d.GoodRange(s, 0, s.frames.size());
         d.segments = 1;
         return d;
     }},
    // The search begins one byte on from the damaged place: right at the
    // second recording's stream header.
    {"second_recording_one_byte_after_a_frame",
     [](const Stream& s) {
         Damaged d;
         d.Raw(s.header);
         d.GoodRange(s, 0, 5);
         // The stray byte and the stream header make one range of 1 + 88 = 89 bytes.
         d.Skip(Cat(Bytes{0xAA}, s.header));
         d.GoodRange(s, 0, s.frames.size());
         d.segments = 1;
         return d;
     }},
    {"three_byte_start_codes_after_random_bytes",
     [](const Stream& s) {
         Damaged d;
         d.Raw(s.header);
         d.GoodRange(s, 0, 3);
         d.Skip(Random(2000, 12));
         // (An encrypted frame's data is ciphertext: left as it is.)
         for (std::size_t i = 3; i < s.frames.size(); ++i) {
             const bool encrypted = (s.frames[i].Flags() & 3) == 2;
             // Each shortened frame moves all later ones forward by a byte. Good follows this by
             // itself, as it reads offsets from the growing file.
             d.Good(encrypted ? s.frames[i] : ThreeByteStartCode(s.frames[i]));
         }
         return d;
     }},
    // After garbage, the frame found is followed by nothing but the header
    // of a frame that the end of the file cut short.
    {"frame_then_a_lone_header_at_the_end",
     [](const Stream& s) {
         Damaged d;
         d.Raw(s.header);
         d.GoodRange(s, 0, 4);
         d.Skip(Random(1500, 13));
         d.Good(s.frames[4]);
         // A good frame stands between this header and the garbage, so two ranges are expected:
         // 1500 bytes and 32 bytes.
         d.Skip(Part(s.frames[5].bytes, 0, 32));
         return d;
     }},
    {"second_recording_after_a_header_cut_short",
     [](const Stream& s) {
         Damaged d;
         d.Raw(s.header);
         d.GoodRange(s, 0, 5);
         // The 20 bytes left of the header and the 88 of the stream header make one range of 108
         // bytes. A header read at the cut would take its last 12 bytes from the stream header.
         d.Skip(Cat(Part(s.frames[5].bytes, 0, 20), s.header));
         d.GoodRange(s, 0, s.frames.size());
         d.segments = 1;
         return d;
     }},
    {"second_recording_after_a_frame_cut_short",
     [](const Stream& s) {
         Damaged d;
         d.Raw(s.header);
         d.GoodRange(s, 0, 5);
         const Bytes& cut = s.frames[5].bytes;
         // The header survives and still gives the full length, so the frame seems to reach into
         // the second recording. Jumping ahead by that length would miss the stream header and the
         // frames after it.
         d.Skip(Cat(Part(cut, 0, cut.size() / 2), s.header));
         d.GoodRange(s, 0, s.frames.size());
         d.segments = 1;
         return d;
     }},
    {"last_frame_cut_short",
     [](const Stream& s) {
         Damaged d;
         d.Raw(s.header);
         d.GoodRange(s, 0, s.frames.size() - 1);
         const Bytes& last = s.frames.back().bytes;
         d.Skip(Part(last, 0, last.size() - 10));
         return d;
     }},
    {"fake_frame_header_inside_garbage",
     [](const Stream& s) {
         Damaged d;
         d.Raw(s.header);
         d.GoodRange(s, 0, 4);
         // The fake carries the id that frame 4 has. Taking it for a frame would add an entry to
         // the list and split the one expected range in two.
         d.Skip(Cat(Cat(Random(1000, 8), FakeFrameAfter(s.frames[3])), Random(1000, 9)));
         d.GoodRange(s, 4, s.frames.size());
         return d;
     }},
    {"fake_frame_header_where_the_next_frame_belongs",
     [](const Stream& s) {
         Damaged d;
         d.Raw(s.header);
         d.GoodRange(s, 0, 4);
         // Here the fake is met in ordinary reading, before any search has begun, so the check of
         // its data has to work there too.
         d.Skip(Cat(FakeFrameAfter(s.frames[3]), Random(500, 10)));
         d.GoodRange(s, 4, s.frames.size());
         return d;
     }},
    {"garbage_before_the_first_frame",
     [](const Stream& s) {
         Damaged d;
         d.Raw(s.header);
         // No frame has been read yet, so there is no id or time to compare with, and frame 0 must
         // be accepted without them.
         d.Skip(Random(3000, 11));
         d.GoodRange(s, 0, s.frames.size());
         return d;
     }},
};

struct Source {
    const char* name;
    const char* codec;
    const char* fixture;
    bool encrypted;
};

// The encrypted source uses the same fixture as the first, so the two differ only in the key.
const Source kSources[] = {
    {"h264", "h264", "h264_raw.264", false},
    {"h265", "h265", "h265_raw.265", false},
    {"h264_encrypted", "h264", "h264_raw.264", true},
};

// GoogleTest finds these by argument-dependent lookup, so they must stay in the namespace of the
// types. Without them a failure would print the raw bytes of the parameter.
void PrintTo(const Source& s, std::ostream* os) { *os << s.name; }
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

using Param = std::tuple<Source, DamageCase>;

// Serves as test name and as part of the directory name, for example
// h264_header_cut_in_the_middle. GoogleTest accepts only letters, digits and underscores here, and
// each name must be unique.
std::string ParamName(const testing::TestParamInfo<Param>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

class ResyncToolTest : public testing::TestWithParam<Param> {
  protected:
    void SetUp() override {
        const Source& source = std::get<0>(GetParam());
        // ParamName ignores the index, so 0 will do.
        dir_ = WorkDir(std::string("resync_") + ParamName({GetParam(), 0}));
        const fs::path clean = dir_ / "clean.fss";
        std::vector<std::string> args = {"pack",         FixturePath(source.fixture),
                                         "-o",           clean.string(),
                                         "--codec",      source.codec,
                                         "--start-time", "1700000000"};
        if (source.encrypted) {
            SetEnvironment("FS_RESYNC_TEST_KEY", kKey);
            args.insert(args.end(), {"--key-env", "FS_RESYNC_TEST_KEY"});
        }
        const RunResult packed = RunTool(args);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // file that was never made.
        ASSERT_EQ(packed.status, 0) << packed.err;
        damaged_ = std::get<1>(GetParam()).make(ParseStream(ReadBytes(clean)));
        file_ = (dir_ / "damaged.fss").string();
        WriteBytes(file_, damaged_.file);
    }

    // Status 4 means the run finished but passed over some bytes; 0 means it skipped nothing.
    int ExpectedStatus() const { return damaged_.skipped.empty() ? 0 : 4; }

    fs::path dir_;
    Damaged damaged_;
    std::string file_;
};

TEST_P(ResyncToolTest, InfoFindsExactlyTheGoodFramesAndSkippedRanges) {
    const RunResult run = RunTool({"info", file_, "--resync", "--json"});
    EXPECT_EQ(run.status, ExpectedStatus()) << run.err;
    const Json doc = Json::parse(run.out);
    std::vector<std::pair<std::uint64_t, std::uint32_t>> frames;
    for (const Json& frame : doc["frames"]) {
        frames.emplace_back(frame["offset"].get<std::uint64_t>(),
                            frame["frame_id"].get<std::uint32_t>());
    }
    // Comparing whole vectors checks the order as well, and catches an extra frame as surely as a
    // missing one.
    EXPECT_EQ(frames, damaged_.frames);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> skipped;
    for (const Json& range : doc["skipped"]) {
        skipped.emplace_back(range["offset"].get<std::uint64_t>(),
                             range["length"].get<std::uint64_t>());
        EXPECT_FALSE(range["reason"].get<std::string>().empty());
    }
    EXPECT_EQ(skipped, damaged_.skipped);
    EXPECT_EQ(doc["stream_segments"].size(), damaged_.segments);
    // With --resync, damage is reported under "skipped" and is not an error.
    EXPECT_TRUE(doc["error"].is_null());
    EXPECT_EQ(doc["totals"]["frames"], damaged_.frames.size());
}

// "offset 3436 length 5000" of each line that begins with `prefix`.
std::vector<std::string> RangeLines(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : Lines(text)) {
        // rfind with position 0 can match only at the start of the line, which makes it a test for
        // the prefix.
        if (line.rfind(prefix, 0) != 0) continue;
        const std::string rest = line.substr(prefix.size());
        // Cuts off the reason after the colon. The prefix has to go first, because the one for
        // userdata contains colons itself. Without a colon the whole rest is kept.
        found.push_back(rest.substr(0, rest.find(':')));
    }
    return found;
}

TEST_P(ResyncToolTest, TextListsEachRangeOnItsOwnLine) {
    std::vector<std::string> expected;
    for (const auto& [offset, length] : damaged_.skipped) {
        expected.push_back("offset " + std::to_string(offset) + " length " +
                           std::to_string(length));
    }
    const RunResult info = RunTool({"info", file_, "--resync"});
    EXPECT_EQ(info.status, ExpectedStatus()) << info.err;
    EXPECT_EQ(RangeLines(info.out, "skipped "), expected);
    // info lists the ranges on standard output, userdata on standard error behind the program and
    // file name.
    const RunResult userdata = RunTool({"userdata", file_, "--resync"});
    EXPECT_EQ(userdata.status, ExpectedStatus()) << userdata.err;
    EXPECT_EQ(RangeLines(userdata.err, "framescope: " + file_ + ": skipped "), expected);
}

// decrypt writes the good frames back to back, decrypted; extract their
// data, the same as that of decrypt's frames.
TEST_P(ResyncToolTest, DecryptAndExtractKeepTheGoodFramesAlone) {
    // SetUp sets the variable only for the encrypted source, but --key-env is passed for every
    // source here.
    SetEnvironment("FS_RESYNC_TEST_KEY", kKey);
    const std::string out = (dir_ / "out.fss").string();
    const RunResult run =
        RunTool({"decrypt", file_, "-o", out, "--key-env", "FS_RESYNC_TEST_KEY", "--resync"});
    ASSERT_EQ(run.status, ExpectedStatus()) << run.err;
    const Stream written = ParseStream(ReadBytes(out));
    ASSERT_EQ(written.frames.size(), damaged_.frames.size());
    for (std::size_t i = 0; i < written.frames.size(); ++i) {
        EXPECT_EQ(written.frames[i].FrameId(), damaged_.frames[i].second);
        EXPECT_EQ(written.frames[i].Flags() & 3, 0);
    }
    // Plain frames must come through byte for byte behind the first 88 bytes, the stream header; a
    // second recording's header is left out. Encrypted frames change when decrypted, so for them
    // only the ids and the cleared flag bits are checked.
    if (!std::get<0>(GetParam()).encrypted) {
        EXPECT_EQ(ReadBytes(out), Cat(Part(damaged_.file, 0, 88), damaged_.goodFrames));
    }
    const std::string elementary = (dir_ / "out.264").string();
    const RunResult extracted = RunTool(
        {"extract", file_, "-o", elementary, "--key-env", "FS_RESYNC_TEST_KEY", "--resync"});
    ASSERT_EQ(extracted.status, ExpectedStatus()) << extracted.err;
    Bytes data;
    // The expected data comes from what decrypt wrote, so this works for encrypted sources too,
    // where the damaged file holds only ciphertext.
    for (const Frame& frame : written.frames) {
        data.insert(data.end(), frame.Data().begin(), frame.Data().end());
    }
    EXPECT_EQ(ReadBytes(elementary), data);
}

// As before: the good frames before the damage, then an error at it (a
// fake header there still reads as a frame, so the error may come later).
TEST_P(ResyncToolTest, WithoutResyncTheReadStopsAtTheDamage) {
    const RunResult run = RunTool({"info", file_, "--json"});
    EXPECT_EQ(run.status, damaged_.skipped.empty() ? 0 : 1);
    const Json doc = Json::parse(run.out);
    // Asked with contains because the document is const, and operator[] on a const document
    // requires the key to exist.
    EXPECT_FALSE(doc.contains("skipped"));
    if (damaged_.skipped.empty()) {
        EXPECT_EQ(doc["frames"].size(), damaged_.frames.size());
        return;
    }
    const std::uint64_t damage = damaged_.skipped.front().first;
    EXPECT_GE(doc["error"]["offset"].get<std::uint64_t>(), damage);
    // Counts the frames that start before the damage; they are in file order, so the first one
    // past it ends the loop. Garbage between frames 3 and 4 gives 4, garbage before the first
    // frame gives 0.
    std::size_t before = 0;
    while (before < damaged_.frames.size() && damaged_.frames[before].first < damage) ++before;
    // Fatal, because the loop below indexes this many entries. More are allowed, as a fake header
    // may add a frame.
    ASSERT_GE(doc["frames"].size(), before);
    for (std::size_t i = 0; i < before; ++i) {
        EXPECT_EQ(doc["frames"][i]["offset"], damaged_.frames[i].first);
    }
}

// Pairs each of the 3 sources with each of the 15 kinds of damage, so every test above runs 45
// times.
INSTANTIATE_TEST_SUITE_P(Damage, ResyncToolTest,
                         testing::Combine(testing::ValuesIn(kSources), testing::ValuesIn(kDamage)),
                         ParamName);

}  // namespace resync_tool_test
}  // namespace tooltest
