// What every reading command gets from the one frame walk, run as a user
// runs the tool: the same status and message for a selection that selects
// nothing and for a key that fits no frame, the frames a selection names
// and no others, the time rule for encrypted frames, a frame the key does
// not decrypt amid frames it does as damage under --resync, and frame ids
// that repeat or jump told without a change of status.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "annexb.h"
#include "framebuild.h"
#include "stream_file.h"
#include "tool_runner.h"

namespace tooltest {
// Named, not anonymous: the test sources of this program are compiled as one.
namespace walk_test {

using Json = nlohmann::json;

const std::string kKey = "walk-key";
constexpr std::uint32_t kStart = 1700000000;

struct Planned {
    std::uint32_t id;
    std::uint32_t seconds;
    bool encrypted = false;
};

// Frames of one IDR access unit each (no parameter sets: every frame is a
// key frame and nothing is carried before it), each with a time item that
// agrees with its header. `data`: each frame's access unit.
Bytes StreamOf(const std::vector<Planned>& plan, std::vector<Bytes>* data = nullptr) {
    const Bytes key(kKey.begin(), kKey.end());
    Bytes file = framebuild::MakeStreamHeader(1, 21, 1);
    for (const Planned& p : plan) {
        framebuild::FrameOptions options;
        options.frameId = p.id;
        options.absTime = p.seconds;
        const Bytes sei = framebuild::MakeUserDataSei(
            framebuild::Codec::H264,
            framebuild::MakeContainer({{0xFED3, framebuild::TimeItemData(p.seconds)}}));
        // Filler that tells the frames apart.
        Bytes unit = framebuild::MakeAccessUnit(framebuild::Codec::H264, sei, 100);
        unit.back() = static_cast<std::uint8_t>(p.id);
        if (data != nullptr) data->push_back(unit);
        Bytes frame = framebuild::MakeFrame(unit, options);
        if (p.encrypted) framebuild::EncryptFrame(frame, key);
        file.insert(file.end(), frame.begin(), frame.end());
    }
    return file;
}

// Frame i: id i, one a second, encrypted where `encrypted` says.
std::vector<Planned> Counted(std::size_t frames, std::vector<std::size_t> encrypted = {}) {
    std::vector<Planned> plan;
    for (std::size_t i = 0; i < frames; ++i) {
        const bool locked = std::find(encrypted.begin(), encrypted.end(), i) != encrypted.end();
        plan.push_back(
            {static_cast<std::uint32_t>(i), kStart + static_cast<std::uint32_t>(i), locked});
    }
    return plan;
}

Bytes Joined(const std::vector<Bytes>& units, std::size_t from, std::size_t to) {
    Bytes out;
    for (std::size_t i = from; i < to; ++i) out.insert(out.end(), units[i].begin(), units[i].end());
    return out;
}

class WalkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = WorkDir(std::string("walk_") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
        key_ = (dir_ / "key").string();
        WriteText(key_, kKey + "\n");
        wrong_ = (dir_ / "wrong").string();
        WriteText(wrong_, "not-the-key\n");
    }

    std::string Write(const std::string& name, const Bytes& bytes) {
        WriteBytes(dir_ / name, bytes);
        return (dir_ / name).string();
    }
    std::string Out(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
    std::string key_;
    std::string wrong_;
};

// Each command that reads frames, with what it writes when it writes a file.
struct ReadingCommand {
    const char* name;
    std::vector<std::string> args;  // {in}, {out}, {key} replaced
    bool writes;
};

std::vector<std::string> Filled(std::vector<std::string> args, const std::string& in,
                                const std::string& out, const std::string& key) {
    for (std::string& arg : args) {
        if (arg == "{in}") arg = in;
        if (arg == "{out}") arg = out;
        if (arg == "{key}") arg = key;
    }
    return args;
}

const std::vector<ReadingCommand> kReadingCommands = {
    {"info", {"info", "{in}", "--key-file", "{key}"}, false},
    {"userdata", {"userdata", "{in}", "--key-file", "{key}"}, false},
    {"report", {"report", "{in}", "-o", "{out}", "--key-file", "{key}"}, true},
    {"extract", {"extract", "{in}", "-o", "{out}", "--key-file", "{key}"}, true},
    {"decrypt", {"decrypt", "{in}", "-o", "{out}", "--key-file", "{key}"}, true},
};

// A selection that selects nothing is a usage error in every command, and
// nothing is written.
TEST_F(WalkTest, SelectionOfNothingIsAUsageErrorEverywhere) {
    const std::string in = Write("in.fss", StreamOf(Counted(6, {2})));
    const struct {
        std::vector<std::string> selection;
        std::string message;
    } selections[] = {
        {{"--frames", "6"}, "--frames 6: the stream has 6 frames"},
        {{"--frames", "6:"}, "--frames 6:: selects no frame: the stream has 6 frames"},
        {{"--time", "2030-01-01T00:00:00Z/"},
         "--time 2030-01-01T00:00:00Z/: selects no frame: the stream's frames are timed from "
         "2023-11-14T22:13:20Z to 2023-11-14T22:13:25Z"},
        {{"--frames", "1:3", "--time", "1700000003/"},
         "--frames 1:3 --time 1700000003/: selects no frame: the frames read are timed from "
         "2023-11-14T22:13:21Z to 2023-11-14T22:13:22Z"},
    };
    for (const ReadingCommand& command : kReadingCommands) {
        for (const auto& s : selections) {
            SCOPED_TRACE(std::string(command.name) + " " + s.selection.front());
            const std::string out = Out(std::string(command.name) + ".out");
            std::vector<std::string> args = Filled(command.args, in, out, key_);
            args.insert(args.end(), s.selection.begin(), s.selection.end());
            const RunResult run = RunTool(args);
            EXPECT_EQ(run.status, 2) << run.err;
            EXPECT_NE(run.err.find("framescope: " + s.message), std::string::npos) << run.err;
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

// A key that fits none of the encrypted frames fails every command with one
// message, whether the walk stops at the eighth or meets fewer.
TEST_F(WalkTest, KeyThatFitsNoFrameFailsEveryCommand) {
    const struct {
        const char* name;
        std::vector<std::size_t> encrypted;
        std::string how;
    } streams[] = {
        {"twelve",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         "the first 8 encrypted frames all failed to decrypt"},
        {"two_among_clear", {3, 9}, "all 2 encrypted frames failed to decrypt"},
    };
    // --resync too: the frames the key fails on are no damage while it
    // decrypts none.
    for (const auto& [s, resync] : {std::pair{streams[0], false}, std::pair{streams[1], false},
                                    std::pair{streams[0], true}, std::pair{streams[1], true}}) {
        const std::string in =
            Write(std::string(s.name) + ".fss", StreamOf(Counted(12, s.encrypted)));
        for (const ReadingCommand& command : kReadingCommands) {
            SCOPED_TRACE(std::string(command.name) + " " + s.name + (resync ? " --resync" : ""));
            const std::string out = Out(std::string(command.name) + ".out");
            std::vector<std::string> args = Filled(command.args, in, out, wrong_);
            if (resync) args.push_back("--resync");
            const RunResult run = RunTool(args);
            EXPECT_EQ(run.status, 1) << run.err;
            std::string message =
                "framescope: " + in + ": the key does not fit this stream: " + s.how;
            if (command.writes) message += "; " + out + " not written";
            EXPECT_NE(run.err.find(message + "\n"), std::string::npos) << run.err;
            EXPECT_FALSE(fs::exists(out));
            // The library's records of the failed frames, their count of
            // repeats included, come before the tool's own words on them.
            const std::size_t lastRecord = run.err.rfind("framescope: library: ");
            ASSERT_NE(lastRecord, std::string::npos) << run.err;
            EXPECT_EQ(run.err.substr(0, lastRecord).find("framescope: " + in), std::string::npos)
                << run.err;
            // The right key reads them all.
            const RunResult right = RunTool(Filled(command.args, in, out, key_));
            EXPECT_EQ(right.status, 0) << right.err;
            fs::remove(out);
        }
    }
}

// extract writes the frames of the selection, by index or by time, and
// only those; an encrypted frame outside a time window needs no key.
TEST_F(WalkTest, ExtractWritesTheFramesSelected) {
    std::vector<Bytes> units;
    const std::string in = Write("in.fss", StreamOf(Counted(10, {1, 8}), &units));
    const struct {
        std::vector<std::string> args;
        std::size_t from, to;
    } cases[] = {
        {{"--frames", "3:6"}, 3, 6},
        {{"--frames", "4"}, 4, 5},
        {{"--frames", "7:", "--key-file", key_}, 7, 10},
        {{"--frames", "1:3", "--key-file", key_}, 1, 3},
        {{"--time", "1700000002/1700000008"}, 2, 8},
        {{"--time", "2023-11-14T22:13:22Z/2023-11-14T22:13:28Z", "--frames", "4:"}, 4, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args[1]);
        const std::string out = Out("clip.h264");
        std::vector<std::string> args = {"extract", in, "-o", out, "-f"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult run = RunTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadBytes(out), Joined(units, c.from, c.to));
    }
    // Inside the window an encrypted frame without a key still refuses.
    const RunResult refused =
        RunTool({"extract", in, "-o", Out("refused.h264"), "--time", "1700000007/"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("frame 8 is encrypted"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(Out("refused.h264")));
}

// With --resync, an encrypted frame the key does not decrypt while it
// decrypts the frames around it is damage: skipped, reported, exit 4; the
// rest is written. Without --resync it fails the run, as before.
TEST_F(WalkTest, ResyncSkipsAnEncryptedFrameTheKeyDoesNotDecrypt) {
    // Frame 3 after the key decrypted frame 1; frame 1, the first encrypted
    // frame, before it decrypted any.
    for (const std::size_t bad : {3u, 1u}) {
        std::vector<Bytes> units;
        Bytes file = StreamOf(Counted(6, {1, 3, 5}), &units);
        const Frame damaged = ParseStream(file).frames[bad];
        for (std::size_t i = 0; i < 8; ++i) file[damaged.offset + 32 + i] = 0;
        const std::string in = Write("in.fss", file);
        const std::string skipped = "skipped offset " + std::to_string(damaged.offset) +
                                    " length " + std::to_string(damaged.bytes.size()) + ": frame " +
                                    std::to_string(bad) + ": encrypted";
        for (const ReadingCommand& command : kReadingCommands) {
            SCOPED_TRACE(std::string(command.name) + ", frame " + std::to_string(bad));
            const std::string out = Out(std::string(command.name) + ".out");
            std::vector<std::string> args = Filled(command.args, in, out, key_);
            args.push_back("--resync");
            const RunResult run = RunTool(args);
            EXPECT_EQ(run.status, 4) << run.err;
            // info lists the range among its frames, report on its page, the
            // others on standard error.
            const std::string name = command.name;
            const bool listed = name == "info";
            const std::string where = listed ? run.out : name == "report" ? ReadText(out) : run.err;
            const std::string line = listed             ? skipped
                                     : name == "report" ? skipped.substr(skipped.find("frame "))
                                                        : "framescope: " + in + ": " + skipped;
            EXPECT_NE(where.find(line), std::string::npos) << where;
            if (listed) {
                args.push_back("--json");
                const Json doc = Json::parse(RunTool(args).out);
                std::vector<std::size_t> frames;
                for (const Json& f : doc["frames"]) frames.push_back(f["index"]);
                std::vector<std::size_t> expected = {0, 1, 2, 3, 4, 5};
                expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(bad));
                EXPECT_EQ(frames, expected);
            }
            EXPECT_EQ(fs::exists(out), command.writes);
            if (name == "extract" && fs::exists(out)) {
                Bytes expected = Joined(units, 0, bad);
                const Bytes tail = Joined(units, bad + 1, 6);
                expected.insert(expected.end(), tail.begin(), tail.end());
                EXPECT_EQ(ReadBytes(out), expected);
            }
            if (name == "decrypt" && fs::exists(out)) {
                std::vector<std::uint32_t> ids;
                for (const Frame& frame : ParseStream(ReadBytes(out)).frames) {
                    ids.push_back(frame.FrameId());
                }
                std::vector<std::uint32_t> expected = {0, 1, 2, 3, 4, 5};
                expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(bad));
                EXPECT_EQ(ids, expected);
            }
            fs::remove(out);
        }
        // Without --resync the damaged frame stops the commands that write it.
        for (const char* strict : {"extract", "decrypt"}) {
            const RunResult run =
                RunTool({strict, in, "-o", Out("strict.out"), "--key-file", key_});
            EXPECT_EQ(run.status, 1) << strict;
            EXPECT_FALSE(fs::exists(Out("strict.out"))) << strict;
        }
        // Named as itself: no selection was given.
        EXPECT_NE(RunTool({"extract", in, "-o", Out("strict.out"), "--key-file", key_})
                      .err.find(": frame " + std::to_string(bad) + ": the key does not decrypt it"),
                  std::string::npos);
    }
}

// info tells where ids repeat or jump, in text and JSON, and exits 0.
TEST_F(WalkTest, InfoTellsRepeatedAndJumpingIds) {
    std::vector<Planned> plan = Counted(8);
    const std::uint32_t ids[] = {5, 6, 6, 7, 0, 1, 2, 900};
    for (std::size_t i = 0; i < plan.size(); ++i) plan[i].id = ids[i];
    const std::string in = Write("ids.fss", StreamOf(plan));

    const RunResult text = RunTool({"info", in});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("\nframe ids: 1 repeated, 2 jumps: frame 2 repeats id 6, frame 4 "
                            "jumps from id 7 to 0, frame 7 jumps from id 2 to 900\n"),
              std::string::npos)
        << text.out;

    const RunResult json = RunTool({"info", in, "--json", "--frames", "3:"});
    EXPECT_EQ(json.status, 0) << json.err;
    const Json doc = Json::parse(json.out);
    EXPECT_EQ(doc["frame_ids"], Json::parse(R"({"repeated": 0, "jumps": 2, "first": [
        {"frame": 4, "frame_id": 0, "previous": 7, "kind": "jump"},
        {"frame": 7, "frame_id": 900, "previous": 2, "kind": "jump"}]})"));

    // Ids that count up by one, wrapping at 2^32, say nothing.
    const std::uint32_t wrapping[] = {0xFFFFFFFE, 0xFFFFFFFF, 0, 1, 2, 3, 4, 5};
    for (std::size_t i = 0; i < plan.size(); ++i) plan[i].id = wrapping[i];
    const RunResult plain = RunTool({"info", Write("wrap.fss", StreamOf(plan))});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out.find("frame ids"), std::string::npos) << plain.out;
}

}  // namespace walk_test
}  // namespace tooltest
