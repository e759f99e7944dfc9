// `decrypt`: the key from each source, the right and a wrong key, damaged
// frames, and what is left on disk when it fails.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "framebuild.h"
#include "stream_file.h"
#include "tool_runner.h"

namespace tooltest {
// Named, not anonymous: the test sources of this program are compiled as one.
namespace decrypt_test {

const std::string kSampleKey = "framescope-demo";
const std::vector<std::size_t> kEncryptedFrames = {1, 4, 7};

class DecryptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = WorkDir(std::string(test->test_suite_name()) + "_" + test->name());
        sample_ = (dir_ / "sample.fss").string();
        key_ = sample_ + ".key";
        out_ = (dir_ / "out.fss").string();
        const RunResult made = RunTool({"sample", "-o", sample_});
        ASSERT_EQ(made.status, 0) << made.err;
    }

    // The folder holds the inputs and nothing else: no OUT, no temporary file.
    void ExpectOnlyInputs(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> expected = {"sample.fss", "sample.fss.key"};
        expected.insert(expected.end(), extra.begin(), extra.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Listing(dir_), expected);
    }

    fs::path dir_;
    std::string sample_;
    std::string key_;
    std::string out_;
};

// The decrypted stream is the stream before encryption with the bits
// cleared: encrypting its frames again gives back the sample byte for byte,
// and the frames that were not encrypted are copied as they were.
TEST_F(DecryptTest, RightKeyGivesTheStreamBeforeEncryption) {
    const RunResult run = RunTool({"decrypt", sample_, "-o", out_, "--key-file", key_});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "decrypted:     3\nnot encrypted: 5\nfailed:        0\nwrote " + out_ + "\n");

    const Bytes before = ReadBytes(sample_);
    const Stream encrypted = ParseStream(before);
    const Stream decrypted = ParseStream(ReadBytes(out_));
    EXPECT_EQ(ReadBytes(sample_), before);
    ASSERT_EQ(decrypted.frames.size(), encrypted.frames.size());
    EXPECT_EQ(decrypted.header, encrypted.header);
    const framebuild::Bytes key(kSampleKey.begin(), kSampleKey.end());
    for (std::size_t i = 0; i < decrypted.frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const Frame& clear = decrypted.frames[i];
        EXPECT_EQ(clear.Flags() & 3, 0);
        if (std::find(kEncryptedFrames.begin(), kEncryptedFrames.end(), i) ==
            kEncryptedFrames.end()) {
            EXPECT_EQ(clear.bytes, encrypted.frames[i].bytes);
            continue;
        }
        EXPECT_NE(clear.bytes, encrypted.frames[i].bytes);
        ASSERT_EQ(clear.Data()[0], 0);  // the start code is back
        ASSERT_EQ(clear.Data()[3], 1);
        Bytes again = clear.bytes;
        framebuild::EncryptFrame(again, key);
        EXPECT_EQ(again, encrypted.frames[i].bytes);
    }

    // The user data of the frames that were encrypted can be read now.
    const RunResult times = RunTool({"userdata", out_, "--type", "time"});
    EXPECT_EQ(Lines(times.out).size(), 8u) << times.out;
}

// The key is asked for only when a frame that the run reads is encrypted,
// as the frame headers tell; a file they cannot vouch for is asked for as
// before. Standard input is empty: a prompt reads its end.
TEST_F(DecryptTest, AsksForAKeyOnlyWhenAFrameNeedsIt) {
    const fs::path clear = dir_ / "clear.fss";
    ASSERT_EQ(RunTool({"decrypt", sample_, "-o", clear.string(), "--key-file", key_}).status, 0);
    Bytes trailing = ReadBytes(clear);
    trailing.insert(trailing.end(), 40, 0xEE);
    const fs::path junk = dir_ / "junk.fss";
    WriteBytes(junk, trailing);
    struct Case {
        const char* name;
        fs::path input;
        std::vector<std::string> selection;
        bool asks;
    };
    const Case cases[] = {
        {"no frame encrypted", clear, {}, false},
        {"the selection ends before the first encrypted frame", sample_, {"--frames", "0"}, false},
        {"the selection reaches an encrypted frame", sample_, {"--frames", "0:2"}, true},
        {"a selection by time reads every frame", sample_, {"--time", "0/"}, true},
        {"bytes after the last frame that are no frame", junk, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(out_);
        std::vector<std::string> args = {"decrypt", c.input.string(), "-o", out_};
        args.insert(args.end(), c.selection.begin(), c.selection.end());
        const RunResult run = RunTool(args);
        if (c.asks) {
            EXPECT_EQ(run.status, 2);
            EXPECT_NE(run.err.find("Key: \nframescope: no key: standard input ended"),
                      std::string::npos)
                << run.err;
            EXPECT_FALSE(fs::exists(out_));
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("Key:"), std::string::npos) << run.err;
        EXPECT_NE(run.out.find("decrypted:     0\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("no frame is encrypted: the frames were copied as they are, no key "
                               "was asked for\n"),
                  std::string::npos)
            << run.out;
    }
    // The clear file is copied byte for byte.
    ASSERT_EQ(RunTool({"decrypt", clear.string(), "-o", out_, "-f"}).status, 0);
    EXPECT_EQ(ReadBytes(out_), ReadBytes(clear));
}

TEST_F(DecryptTest, EveryKeySourceGivesTheSameStream) {
    const RunResult reference = RunTool({"decrypt", sample_, "-o", out_, "--key-file", key_});
    ASSERT_EQ(reference.status, 0) << reference.err;
    const Bytes expected = ReadBytes(out_);

    const fs::path crlfKey = dir_ / "crlf.key";
    WriteText(crlfKey, kSampleKey + "\r\n");
    const fs::path typed = dir_ / "typed.txt";
    WriteText(typed, kSampleKey + "\n");
    SetEnvironment("FS_TOOL_TEST_KEY", kSampleKey);
    // The same key as hexadecimal digits, in either case, with blanks around.
    std::string hex;
    for (const unsigned char c : kSampleKey) {
        static const char kDigits[] = "0123456789abcdef";
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    std::string upperHex = hex;
    for (char& c : upperHex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const fs::path hexKey = dir_ / "hex.key";
    WriteText(hexKey, "  " + upperHex + " \r\n");
    SetEnvironment("FS_TOOL_TEST_HEX_KEY", hex);
    const fs::path typedHex = dir_ / "typed-hex.txt";
    WriteText(typedHex, hex + "\n");
    struct Source {
        const char* name;
        std::vector<std::string> args;
        fs::path stdinFile;
    };
    const Source sources[] = {
        {"key file with CR LF", {"--key-file", crlfKey.string()}, {}},
        {"environment", {"--key-env", "FS_TOOL_TEST_KEY"}, {}},
        {"prompt", {}, typed},
        {"hex key file", {"--key-file", hexKey.string(), "--key-format", "hex"}, {}},
        {"hex environment", {"--key-env", "FS_TOOL_TEST_HEX_KEY", "--key-format", "hex"}, {}},
        {"hex prompt", {"--key-format", "hex"}, typedHex},
    };
    // An OUT that is there is replaced with --force, once the new one is
    // complete.
    const std::string out = (dir_ / "again.fss").string();
    WriteText(out, "an older file");
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        std::vector<std::string> args = {"decrypt", sample_, "-o", out, "--force"};
        args.insert(args.end(), source.args.begin(), source.args.end());
        const RunResult run = RunTool(args, source.stdinFile);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadBytes(out), expected);
        // The key is never echoed back.
        EXPECT_EQ(run.out.find(kSampleKey), std::string::npos);
        EXPECT_EQ(run.err.find(kSampleKey), std::string::npos);
        EXPECT_EQ(run.err.find(hex), std::string::npos);
        WriteText(out, "an older file");
    }
    UnsetEnvironment("FS_TOOL_TEST_KEY");
    UnsetEnvironment("FS_TOOL_TEST_HEX_KEY");
}

TEST_F(DecryptTest, WrongKeyWritesNothingAndKeepsAnOldOut) {
    const fs::path wrongKey = dir_ / "wrong.key";
    WriteText(wrongKey, "not-the-key\n");
    const RunResult run =
        RunTool({"decrypt", sample_, "-o", out_, "--key-file", wrongKey.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("decrypted:     0\nnot encrypted: 5\nfailed:        3 (wrong key or "
                           "damaged frame: frame 1, 4, 7)"),
              std::string::npos)
        << run.out;
    // As every command says of a key that fits none of the encrypted frames.
    EXPECT_NE(run.err.find(": the key does not fit this stream: all 3 encrypted frames failed to "
                           "decrypt; "),
              std::string::npos)
        << run.err;
    ExpectOnlyInputs({"wrong.key"});

    WriteText(out_, "an older file");
    const RunResult again =
        RunTool({"decrypt", sample_, "-o", out_, "--key-file", wrongKey.string(), "--force"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(ReadText(out_), "an older file");
    ExpectOnlyInputs({"out.fss", "wrong.key"});
}

// A frame whose encrypted bytes were damaged fails with the right key: the
// run fails, unless --keep-failed asks for OUT with that frame as it is.
TEST_F(DecryptTest, DamagedFrameFailsUnlessKeptAsItIs) {
    Bytes file = ReadBytes(sample_);
    const Stream stream = ParseStream(file);
    const std::size_t damagedAt = stream.frames[4].offset + 32 + 2;
    file[damagedAt] ^= 0x40;
    const fs::path damaged = dir_ / "damaged.fss";
    WriteBytes(damaged, file);

    const RunResult strict = RunTool({"decrypt", damaged.string(), "-o", out_, "--key-file", key_});
    EXPECT_EQ(strict.status, 1);
    EXPECT_NE(strict.out.find("failed:        1 (wrong key or damaged frame: frame 4)"),
              std::string::npos)
        << strict.out;
    EXPECT_NE(strict.err.find("1 of 3 encrypted frames failed to decrypt (wrong key or damaged "
                              "frame); " +
                              out_ + " not written"),
              std::string::npos)
        << strict.err;
    ExpectOnlyInputs({"damaged.fss"});

    const RunResult kept =
        RunTool({"decrypt", damaged.string(), "-o", out_, "--key-file", key_, "--keep-failed"});
    EXPECT_EQ(kept.status, 3) << kept.err;
    EXPECT_NE(kept.err.find("1 encrypted frame failed to decrypt and was written as it was "
                            "(--keep-failed): exit status 3"),
              std::string::npos)
        << kept.err;
    const Stream out = ParseStream(ReadBytes(out_));
    const Stream in = ParseStream(file);
    ASSERT_EQ(out.frames.size(), 8u);
    EXPECT_EQ(out.frames[4].bytes, in.frames[4].bytes);
    EXPECT_EQ(out.frames[4].Flags() & 3, 2);
    EXPECT_EQ(out.frames[1].Flags() & 3, 0);
    EXPECT_EQ(out.frames[7].Flags() & 3, 0);
}

// A stream of `frames` encrypted frames (the sample's key), the first
// `damaged` of them damaged so that they fail with the right key too.
Bytes EncryptedStream(std::size_t frames, std::size_t damaged) {
    const Bytes key(kSampleKey.begin(), kSampleKey.end());
    Bytes file = framebuild::MakeStreamHeader(1, 21, 25);
    for (std::size_t i = 0; i < frames; ++i) {
        framebuild::FrameOptions options;
        options.frameId = static_cast<std::uint32_t>(100 + i);
        const Bytes sei = framebuild::MakeUserDataSei(
            framebuild::Codec::H264,
            framebuild::MakeContainer({{0xFED3, framebuild::TimeItemData(5000 + i)}}));
        Bytes frame = framebuild::MakeFrame(
            framebuild::MakeAccessUnit(framebuild::Codec::H264, sei, 200), options);
        framebuild::EncryptFrame(frame, key);
        if (i < damaged) frame[32 + 1] ^= 0x20;
        file.insert(file.end(), frame.begin(), frame.end());
    }
    return file;
}

struct WrongKeyCase {
    const char* name;
    std::size_t damaged;  // of 12 encrypted frames, the first ones
    bool rightKey;
    std::vector<std::string> extra;
    int status;
    std::string message;  // a line of standard error after "framescope: IN: "; {out} is OUT
    bool written;
    std::size_t errLines;  // library records collapsed: at most 3 lines
};

void PrintTo(const WrongKeyCase& c, std::ostream* os) { *os << c.name; }

class WrongKeyTest : public ::testing::TestWithParam<WrongKeyCase> {};

// Eight encrypted frames that all fail at the start of a run stop it: the
// key does not fit. Seven do not; --keep-failed never stops. However many
// frames fail, standard error stays a few lines.
TEST_P(WrongKeyTest, StopsEarlyWithOneMessage) {
    const WrongKeyCase& c = GetParam();
    const fs::path dir = WorkDir(std::string("wrong_key_") + c.name);
    const fs::path in = dir / "in.fss";
    const fs::path out = dir / "out.fss";
    WriteBytes(in, EncryptedStream(12, c.damaged));
    const fs::path key = dir / "k";
    WriteText(key, c.rightKey ? kSampleKey : "not-the-key");
    std::vector<std::string> args = {"decrypt",    in.string(),  "-o",
                                     out.string(), "--key-file", key.string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult run = RunTool(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_FALSE(lines.empty());
    std::string message = c.message;
    const std::size_t at = message.find("{out}");
    if (at != std::string::npos) message.replace(at, 5, out.string());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "framescope: " + in.string() + ": " + message),
              lines.end())
        << run.err;
    EXPECT_EQ(lines.size(), c.errLines) << run.err;
    // The library's records come through the tool, ahead of its last words,
    // their count of repeats included.
    EXPECT_EQ(lines.back(), "framescope: " + in.string() + ": " + message) << run.err;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind("framescope: library: ERROR ", 0), 0u) << run.err;
    }
    EXPECT_NE(run.err.find("framescope: library: ERROR last record repeated"), std::string::npos)
        << run.err;
    EXPECT_EQ(fs::exists(out), c.written);
    EXPECT_EQ(Listing(dir).size(), c.written ? 3u : 2u);
}

// The JSON summary counts what the text says, names at most ten failed
// frames, and says whether OUT was written; a direct output gets nothing
// when the key never decrypted a frame.
TEST(DecryptSummary, JsonCountsAndDirectOutput) {
    const fs::path dir = WorkDir("decrypt_summary");
    const fs::path in = dir / "in.fss";
    WriteBytes(in, EncryptedStream(12, 0));
    const fs::path wrong = dir / "wrong";
    WriteText(wrong, "not-the-key");
    const fs::path right = dir / "right";
    WriteText(right, kSampleKey);
    const fs::path out = dir / "out.fss";

    const RunResult kept = RunTool({"decrypt", in.string(), "-o", out.string(), "--key-file",
                                    wrong.string(), "--keep-failed", "--json"});
    EXPECT_EQ(kept.status, 3) << kept.err;
    const nlohmann::json summary = nlohmann::json::parse(kept.out);
    EXPECT_EQ(summary["schema"], 1);
    EXPECT_EQ(summary["command"], "decrypt");
    EXPECT_EQ(summary["input"], in.string());
    EXPECT_EQ(summary["output"], out.string());
    EXPECT_EQ(summary["frames"], 12);
    EXPECT_EQ(summary["decrypted"], 0);
    EXPECT_EQ(summary["not_encrypted"], 0);
    EXPECT_EQ(summary["failed"], 12);
    EXPECT_EQ(summary["failed_frames"], nlohmann::json::parse("[0,1,2,3,4,5,6,7,8,9]"));
    EXPECT_EQ(summary["written"], true);
    EXPECT_TRUE(summary["error"].is_null());

    const RunResult good = RunTool({"decrypt", in.string(), "-o", out.string(), "--key-file",
                                    right.string(), "--json", "--force"});
    EXPECT_EQ(good.status, 0) << good.err;
    const nlohmann::json clear = nlohmann::json::parse(good.out);
    EXPECT_EQ(clear["decrypted"], 12);
    EXPECT_EQ(clear["failed"], 0);
    EXPECT_EQ(clear["failed_frames"], nlohmann::json::array());

    const RunResult stopped = RunTool({"decrypt", in.string(), "-o", out.string(), "--key-file",
                                       wrong.string(), "--json", "--force"});
    EXPECT_EQ(stopped.status, 1);
    const nlohmann::json refused = nlohmann::json::parse(stopped.out);
    EXPECT_EQ(refused["frames"], 8);  // it stopped at the eighth
    EXPECT_EQ(refused["failed"], 8);
    EXPECT_EQ(refused["written"], false);
    EXPECT_NE(refused["error"]["message"].get<std::string>().find("the key does not fit"),
              std::string::npos);

    // To standard output: the stream waits for a decrypted frame, so a key
    // that never fits writes nothing there, early stop or not.
    for (const std::size_t frames : {12u, 3u}) {
        SCOPED_TRACE(frames);
        WriteBytes(in, EncryptedStream(frames, 0));
        const RunResult direct =
            RunTool({"decrypt", in.string(), "-o", "-", "--key-file", wrong.string()});
        EXPECT_EQ(direct.status, 1);
        EXPECT_TRUE(direct.outBytes.empty()) << direct.outBytes.size() << " bytes written";
    }
}

const std::string kNotFit =
    "the key does not fit this stream: the first 8 encrypted frames all failed to decrypt; ";

INSTANTIATE_TEST_SUITE_P(
    Runs, WrongKeyTest,
    ::testing::Values(
        WrongKeyCase{"wrong_key", 0, false, {}, 1, kNotFit + "{out} not written", false, 3},
        WrongKeyCase{
            "eight_damaged_first", 8, true, {}, 1, kNotFit + "{out} not written", false, 3},
        WrongKeyCase{"seven_damaged_first",
                     7,
                     true,
                     {},
                     1,
                     "7 of 12 encrypted frames failed to decrypt (wrong key or damaged frame); "
                     "{out} not written (--keep-failed writes it with those frames as they are)",
                     false,
                     3},
        WrongKeyCase{"wrong_key_kept",
                     0,
                     false,
                     {"--keep-failed"},
                     3,
                     "12 encrypted frames failed to decrypt and were written as they were "
                     "(--keep-failed): exit status 3",
                     true,
                     3},
        WrongKeyCase{"seven_damaged_kept",
                     7,
                     true,
                     {"--keep-failed"},
                     3,
                     "7 encrypted frames failed to decrypt and were written as they were "
                     "(--keep-failed): exit status 3",
                     true,
                     3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace decrypt_test
}  // namespace tooltest
