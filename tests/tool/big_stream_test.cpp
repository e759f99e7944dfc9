// Streams bigger than the tool's read buffer (8 MiB): frames that straddle
// the end of a read, a frame header split between two reads, frames of the
// largest size the format allows, damage after several refills, and the
// same stream through a pipe, where every read returns only a part.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "framebuild.h"
#include "stream_file.h"
#include "tool_runner.h"

namespace tooltest {
// Named, not anonymous: the test sources of this program are compiled as one.
namespace big_stream_test {

using Json = nlohmann::json;

constexpr std::size_t kReadBuffer = 8u << 20;  // as the tool reads
constexpr std::size_t kMaxFrame = 0x300000;
constexpr std::uint32_t kFirstSeconds = 1000;

Bytes TimeSei(std::uint32_t seconds) {
    return framebuild::MakeUserDataSei(
        framebuild::Codec::H264,
        framebuild::MakeContainer({{0xFED3, framebuild::TimeItemData(seconds)}}));
}

// Frame `index`, `length` bytes long in all, with its time item; every
// fifth frame carries extension blocks.
Bytes FrameOfLength(std::uint32_t index, std::size_t length) {
    framebuild::FrameOptions options;
    options.frameId = index;
    options.absTime = kFirstSeconds + index;
    std::size_t blocks = 0;
    if (index % 5 == 4) {
        options.blockNumA = 2;
        options.blockNumB = 1;
        options.blockSize = 40;
        blocks = 3 * 40;
    }
    const Bytes sei = TimeSei(kFirstSeconds + index);
    // Access-unit delimiter (6 bytes) and slice NAL header (5) around the SEI.
    const std::size_t overhead = 32 + 6 + sei.size() + 5 + blocks;
    if (length < overhead) throw std::logic_error("frame too short for its user data");
    const Bytes data = framebuild::MakeAccessUnit(framebuild::Codec::H264, sei, length - overhead);
    Bytes frame = framebuild::MakeFrame(data, options);
    if (frame.size() != length) throw std::logic_error("frame of the wrong length");
    return frame;
}

// About 20 MiB: sizes from tiny to the largest, and one frame whose header
// begins 10 bytes before the end of the tool's first read.
Bytes BigStream() {
    const std::size_t kSizes[] = {41000, 400, 283000, kMaxFrame, 9000, 1300, 777777, 250};
    const std::size_t splitHeaderAt = kReadBuffer - 10;
    Bytes file = framebuild::MakeStreamHeader(1, 21, 25);
    std::uint32_t index = 0;
    while (file.size() < (20u << 20)) {
        std::size_t length = kSizes[index % std::size(kSizes)];
        if (file.size() < splitHeaderAt) {
            // Close to the split, frames (of at least half the largest
            // size) fill up to it exactly.
            const std::size_t room = splitHeaderAt - file.size();
            if (room < 2 * kMaxFrame) length = room > kMaxFrame ? room / 2 : room;
        }
        const Bytes frame = FrameOfLength(index++, length);
        file.insert(file.end(), frame.begin(), frame.end());
    }
    return file;
}

class BigStreamTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new fs::path(WorkDir("big_stream"));
        file_ = new Bytes(BigStream());
        stream_ = new Stream(ParseStream(*file_));
        WriteBytes(*dir_ / "big.fss", *file_);
    }
    static void TearDownTestSuite() {
        fs::remove_all(*dir_);
        delete stream_;
        delete file_;
        delete dir_;
    }

    static std::string Path(const char* name) { return (*dir_ / name).string(); }

    // The rows of `info --json` against the file as the test reads it.
    static void ExpectRowsOfTheFile(const Json& doc) {
        ASSERT_TRUE(doc["error"].is_null()) << doc["error"];
        ASSERT_EQ(doc["frames"].size(), stream_->frames.size());
        for (std::size_t i = 0; i < stream_->frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const Json& row = doc["frames"][i];
            const Frame& frame = stream_->frames[i];
            EXPECT_EQ(row["index"], i);
            EXPECT_EQ(row["offset"], frame.offset);
            EXPECT_EQ(row["frame_len"], frame.bytes.size());
            EXPECT_EQ(row["frame_id"], i);
            EXPECT_EQ(row["data_len"], frame.DataLen());
            // From the time item inside the frame data, not the header.
            EXPECT_EQ(row["seconds"], kFirstSeconds + i);
            EXPECT_EQ(row["items"], Json::parse(R"({"time": 1})"));
        }
        EXPECT_EQ(doc["totals"]["frames"], stream_->frames.size());
    }

    static fs::path* dir_;
    static Bytes* file_;
    static Stream* stream_;
};

fs::path* BigStreamTest::dir_ = nullptr;
Bytes* BigStreamTest::file_ = nullptr;
Stream* BigStreamTest::stream_ = nullptr;

TEST_F(BigStreamTest, LayoutCrossesTheReadBuffer) {
    std::size_t largest = 0;
    bool headerSplit = false;
    for (const Frame& frame : stream_->frames) {
        largest = std::max(largest, frame.bytes.size());
        headerSplit |= frame.offset < kReadBuffer && frame.offset + 32 > kReadBuffer;
    }
    EXPECT_EQ(largest, kMaxFrame);
    EXPECT_TRUE(headerSplit);
    EXPECT_GT(file_->size(), 2 * kReadBuffer);
}

TEST_F(BigStreamTest, InfoListsEveryFrameInPlace) {
    const RunResult info = RunTool({"info", Path("big.fss"), "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    const Json doc = Json::parse(info.out);
    EXPECT_EQ(doc["file_size"], file_->size());
    ExpectRowsOfTheFile(doc);
}

TEST_F(BigStreamTest, UserDataComesInFrameOrder) {
    const RunResult items = RunTool({"userdata", Path("big.fss"), "--json"});
    ASSERT_EQ(items.status, 0) << items.err;
    const std::vector<std::string> lines = Lines(items.out);
    ASSERT_EQ(lines.size(), stream_->frames.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Json item = Json::parse(lines[i]);
        EXPECT_EQ(item["frame"], i);
        EXPECT_EQ(item["offset"], stream_->frames[i].offset);
        EXPECT_EQ(item["seconds"], kFirstSeconds + i);
    }

    // --frame picks one far behind the first read.
    const std::size_t last = stream_->frames.size() - 1;
    const RunResult one = RunTool({"userdata", Path("big.fss"), "--frame", std::to_string(last)});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("frame=" + std::to_string(last) + " type=time length=4 "),
              std::string::npos)
        << one.out;
    EXPECT_EQ(Lines(one.out).size(), 1u);
}

// Decryption works in place in the read buffer: a frame split across two
// reads must come out whole and right.
TEST_F(BigStreamTest, DecryptGivesBackTheClearStream) {
    const Bytes key = {'b', 'i', 'g', '-', 'k', 'e', 'y'};
    WriteText(*dir_ / "big.key", "big-key\n");
    Bytes encrypted = stream_->header;
    for (std::size_t i = 0; i < stream_->frames.size(); ++i) {
        Bytes frame = stream_->frames[i].bytes;
        if (i % 3 != 2) framebuild::EncryptFrame(frame, key);
        encrypted.insert(encrypted.end(), frame.begin(), frame.end());
    }
    WriteBytes(*dir_ / "encrypted.fss", encrypted);

    const RunResult run = RunTool(
        {"decrypt", Path("encrypted.fss"), "-o", Path("clear.fss"), "--key-file", Path("big.key")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(ReadBytes(Path("clear.fss")) == *file_);
    fs::remove(Path("encrypted.fss"));
    fs::remove(Path("clear.fss"));
}

// Damage at the end is reported at its true file offset after refills.
TEST_F(BigStreamTest, DamageAtTheEndNamesItsOffset) {
    const Frame& last = stream_->frames.back();
    const std::size_t index = stream_->frames.size() - 1;
    const std::string at =
        "offset " + std::to_string(last.offset) + ": frame " + std::to_string(index) + ": ";
    struct Cut {
        const char* name;
        std::size_t keep;  // bytes of the last frame left
        std::string message;
    };
    const Cut cuts[] = {
        {"in the header", 10, at + "frame header cut short: 10 of 32 bytes"},
        {"in the body", 50,
         at + "frame runs past the end of the file: uiFrameLen " +
             std::to_string(last.bytes.size()) + " but only 50 bytes are left from its start"},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        const Bytes damaged(file_->begin(),
                            file_->begin() + static_cast<std::ptrdiff_t>(last.offset + cut.keep));
        WriteBytes(*dir_ / "damaged.fss", damaged);
        const RunResult run = RunTool({"info", Path("damaged.fss")});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "framescope: " + Path("damaged.fss") + ": " + cut.message + "\n");
        EXPECT_NE(run.out.find("totals: " + std::to_string(index) + " frames"), std::string::npos);
    }
    fs::remove(Path("damaged.fss"));
}

#ifndef _WIN32

// Through a pipe every read returns what the pipe holds, so frames and
// headers split anywhere; the listing is the same as from the file.
TEST_F(BigStreamTest, PipeGivesTheSameListing) {
    const std::string out = Path("pipe.out");
    const std::string command = "cat '" + Path("big.fss") + "' | '" + FS_TOOL_EXE +
                                "' info /dev/stdin --json >'" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Json doc = Json::parse(ReadText(out));
    EXPECT_TRUE(doc["file_size"].is_null());
    ExpectRowsOfTheFile(doc);
    fs::remove(out);
}

#endif

}  // namespace big_stream_test
}  // namespace tooltest
