// What OUT points to is never damaged: devices, FIFOs and symlinks keep
// what they are, a file that is there is replaced only with --force, long
// names work, new files take the input's permission bits, and "-" reads
// standard input and writes standard output. Failed writes to standard
// output end the run with exit status 1 and a message.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "stream_file.h"
#include "tool_runner.h"

namespace tooltest {
// Named, not anonymous: the test sources of this program are compiled as one.
namespace output_test {

const std::string kSampleKey = "framescope-demo";

class OutputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = WorkDir(std::string("output_") + test->name());
        sample_ = (dir_ / "sample.fss").string();
        key_ = sample_ + ".key";
        const RunResult made = RunTool({"sample", "-o", sample_});
        ASSERT_EQ(made.status, 0) << made.err;
        const RunResult clear =
            RunTool({"decrypt", sample_, "-o", (dir_ / "clear.fss").string(), "--key-file", key_});
        ASSERT_EQ(clear.status, 0) << clear.err;
        clear_ = ReadBytes(dir_ / "clear.fss");
        fs::remove(dir_ / "clear.fss");
    }

    RunResult Decrypt(const std::string& out, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"decrypt", sample_, "-o", out, "--key-file", key_};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunTool(args);
    }

    // No temporary file was left in the folder.
    void ExpectNoPartFiles(const fs::path& dir) {
        for (const std::string& name : Listing(dir)) {
            EXPECT_EQ(name.find(".part-"), std::string::npos) << name;
        }
    }

    fs::path dir_;
    std::string sample_;
    std::string key_;
    Bytes clear_;  // the decrypted sample
};

TEST_F(OutputTest, ExistingFileIsReplacedOnlyWithForce) {
    const fs::path out = dir_ / "out.fss";
    WriteText(out, "an older file");
    const RunResult refused = Decrypt(out.string());
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err,
              "framescope: output " + out.string() + " exists: -f/--force replaces it\n");
    EXPECT_EQ(ReadText(out), "an older file");

    for (const char* force : {"-f", "--force"}) {
        WriteText(out, "an older file");
        const RunResult replaced = Decrypt(out.string(), {force});
        EXPECT_EQ(replaced.status, 0) << replaced.err;
        EXPECT_EQ(ReadBytes(out), clear_);
    }
    ExpectNoPartFiles(dir_);

    // sample checks its key file too, before it writes anything.
    const fs::path fresh = dir_ / "fresh.fss";
    WriteText(fresh.string() + ".key", "kept");
    const RunResult sample = RunTool({"sample", "-o", fresh.string()});
    EXPECT_EQ(sample.status, 2);
    EXPECT_NE(sample.err.find("fresh.fss.key exists: -f/--force replaces it"), std::string::npos)
        << sample.err;
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(ReadText(fresh.string() + ".key"), "kept");
    EXPECT_EQ(RunTool({"sample", "-o", fresh.string(), "--force"}).status, 0);
    EXPECT_EQ(ReadText(fresh.string() + ".key"), kSampleKey + "\n");

#ifndef _WIN32
    // A key file that is a link to a device would swallow the key while the
    // message says where it is: refused, even with --force, before anything
    // is written.
    const fs::path linked = dir_ / "linked.fss";
    fs::create_symlink("/dev/null", linked.string() + ".key");
    const RunResult swallowed = RunTool({"sample", "-o", linked.string(), "--force"});
    EXPECT_EQ(swallowed.status, 2);
    EXPECT_NE(swallowed.err.find("linked.fss.key is there and is no regular file"),
              std::string::npos)
        << swallowed.err;
    EXPECT_FALSE(fs::exists(linked));
#endif
}

// Names up to the longest a folder entry may have: the temporary name is
// cut to fit, the name itself is kept.
TEST_F(OutputTest, LongNamesUpToTheLimit) {
    struct LengthCase {
        std::size_t length;
        int status;
    };
#ifdef _WIN32
    constexpr int kTooLong = 1;  // Windows takes the name, and fails at the rename
#else
    constexpr int kTooLong = 2;  // refused before anything is written
#endif
    const LengthCase cases[] = {{241, 0}, {242, 0}, {250, 0}, {254, 0}, {255, 0}, {256, kTooLong}};
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string name(c.length, 'n');
        const RunResult run = Decrypt((dir_ / name).string());
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 0) {
            EXPECT_EQ(ReadBytes(dir_ / name), clear_);
            fs::remove(dir_ / name);
        } else {
            std::error_code ec;
            EXPECT_FALSE(fs::exists(dir_ / name, ec));
#ifndef _WIN32
            EXPECT_NE(run.err.find("File name too long"), std::string::npos) << run.err;
#endif
        }
        ExpectNoPartFiles(dir_);
    }
}

TEST_F(OutputTest, StandardInputAndOutputAsDash) {
    // decrypt and sample write the stream itself to standard output, and
    // their summary to standard error.
    const RunResult decrypted = Decrypt("-");
    EXPECT_EQ(decrypted.status, 0) << decrypted.err;
    EXPECT_TRUE(decrypted.outBytes == clear_);
    EXPECT_NE(decrypted.err.find("decrypted:     3\n"), std::string::npos) << decrypted.err;
    EXPECT_NE(decrypted.err.find("wrote standard output\n"), std::string::npos) << decrypted.err;

    const RunResult sample = RunTool({"sample", "-o", "-"});
    EXPECT_EQ(sample.status, 0) << sample.err;
    const Bytes sampleBytes = ReadBytes(sample_);
    EXPECT_TRUE(sample.outBytes == sampleBytes);
    EXPECT_NE(sample.err.find("no key file beside it"), std::string::npos) << sample.err;
    EXPECT_FALSE(fs::exists("-"));
    EXPECT_FALSE(fs::exists("-.key"));

    // Each reading command gives the same from "-" as from the file.
    struct ReadCase {
        std::vector<std::string> args;  // "{}" is the input
        fs::path input;
    };
    const fs::path raw = FixturePath("h265_raw.265");
    const ReadCase cases[] = {
        {{"info", "{}"}, sample_},
        {{"userdata", "{}", "--json"}, sample_},
        {{"userdata", "{}", "--frame", "3"}, sample_},
        {{"decrypt", "{}", "-o", "-", "--key-file", key_}, sample_},
        {{"extract", "{}", "-o", "-", "--key-file", key_}, sample_},
        {{"pack", "{}", "-o", "-", "--codec", "h265", "--start-time", "1700000000"}, raw},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> fromFile;
        std::vector<std::string> fromStdin;
        for (const std::string& arg : c.args) {
            fromFile.push_back(arg == "{}" ? c.input.string() : arg);
            fromStdin.push_back(arg == "{}" ? "-" : arg);
        }
        const RunResult file = RunTool(fromFile);
        const RunResult piped = RunTool(fromStdin, c.input);
        EXPECT_EQ(file.status, 0) << file.err;
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_FALSE(file.outBytes.empty());
        EXPECT_TRUE(piped.outBytes == file.outBytes);
    }
    // The JSON document says the size is unknown, and messages name the input.
    const RunResult json = RunTool({"info", "-", "--json"}, sample_);
    EXPECT_NE(json.out.find("\"file_size\":null"), std::string::npos) << json.out;
    const fs::path cut = dir_ / "cut.fss";
    WriteBytes(cut, Bytes(sampleBytes.begin(), sampleBytes.begin() + 100));
    const RunResult damaged = RunTool({"info", "-"}, cut);
    EXPECT_EQ(damaged.status, 1);
    EXPECT_NE(damaged.err.find("framescope: standard input: offset 88: frame 0: frame header cut "
                               "short: 12 of 32 bytes"),
              std::string::npos)
        << damaged.err;
}

// Where "-" works, the command's --help says so; report reads and writes
// it too.
TEST_F(OutputTest, HelpSaysWhereDashWorks) {
    struct HelpCase {
        const char* command;
        const char* input;  // the positional's name, or none
        bool output;        // takes -o
    };
    const HelpCase cases[] = {
        {"info", "FILE", false},   {"userdata", "FILE", false}, {"decrypt", "FILE", true},
        {"extract", "FILE", true}, {"report", "FILE", true},    {"pack", "ANNEXB", true},
        {"sample", nullptr, true},
    };
    // The help line of an option: its names, then its description.
    const auto line = [](const std::string& help, const std::string& start) {
        for (const std::string& l : Lines(help)) {
            if (l.rfind(start, 0) == 0) return l;
        }
        return std::string();
    };
    for (const HelpCase& c : cases) {
        SCOPED_TRACE(c.command);
        const RunResult help = RunTool({c.command, "--help"});
        ASSERT_EQ(help.status, 0) << help.err;
        if (c.input != nullptr) {
            EXPECT_NE(
                line(help.out, std::string("  ") + c.input + " ").find("- reads standard input"),
                std::string::npos)
                << help.out;
        }
        if (c.output) {
            EXPECT_NE(line(help.out, "  -o,--output ").find("- writes standard output"),
                      std::string::npos)
                << help.out;
        }
    }
    const RunResult report = RunTool({"report", "-", "-o", "-"}, sample_);
    EXPECT_EQ(report.status, 0) << report.err;
    EXPECT_EQ(report.out.rfind("<!DOCTYPE html>", 0), 0u) << report.out.substr(0, 80);
    EXPECT_NE(report.err.find("wrote standard output: 8 frames"), std::string::npos) << report.err;
}

#ifndef _WIN32

// `framescope ARGS` with shell redirections; the exit status and standard
// error.
RunResult RunShell(const std::vector<std::string>& args, const std::string& redirections) {
    std::string command = "'" + std::string(FS_TOOL_EXE) + "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    const fs::path err = fs::path(FS_TOOL_WORK_DIR) / "shell.err";
    command += " 2>'" + err.string() + "' " + redirections;
    const int status = std::system(command.c_str());
    RunResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = ReadText(err);
    return result;
}

TEST_F(OutputTest, FailedWritesToStandardOutputFail) {
    struct WriteCase {
        const char* name;
        std::vector<std::string> args;
        std::string redirections;
        std::string message;
    };
    const std::string full = "framescope: standard output: write failed: No space left on device\n";
    const std::string closed = "framescope: standard output: write failed: Bad file descriptor\n";
    const WriteCase cases[] = {
        {"info to a full disk", {"info", sample_}, ">/dev/full", full},
        {"--version to a full disk", {"--version"}, ">/dev/full", full},
        {"--help to a full disk", {"--help"}, ">/dev/full", full},
        {"info --help to a full disk", {"info", "--help"}, ">/dev/full", full},
        {"info --json to a full disk", {"info", sample_, "--json"}, ">/dev/full", full},
        {"userdata --json to a full disk", {"userdata", sample_, "--json"}, ">/dev/full", full},
        {"userdata to a full disk", {"userdata", sample_}, ">/dev/full", full},
        {"decrypt summary to a full disk",
         {"decrypt", sample_, "-o", (dir_ / "o1.fss").string(), "--key-file", key_},
         ">/dev/full",
         full},
        {"decrypt data to a full disk",
         {"decrypt", sample_, "-o", "-", "--key-file", key_},
         ">/dev/full",
         full},
        {"extract data to a full disk",
         {"extract", sample_, "-o", "-", "--key-file", key_},
         ">/dev/full",
         full},
        {"info with standard output closed", {"info", sample_}, ">&-", closed},
        {"userdata with standard output closed", {"userdata", sample_}, ">&-", closed},
        {"sample with standard output closed",
         {"sample", "-o", (dir_ / "o2.fss").string()},
         ">&-",
         closed},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = RunShell(c.args, c.redirections);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.message);
    }
    // With standard output closed, no file the tool opens takes its place:
    // the stream was written whole to the file, and the message failed.
    EXPECT_EQ(ReadBytes(dir_ / "o2.fss"), ReadBytes(sample_));
    EXPECT_EQ(ReadBytes(dir_ / "o1.fss"), clear_);
}

bool IsRoot() { return geteuid() == 0; }

struct stat StatOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

// A device stays the device it was: written to, never replaced.
TEST_F(OutputTest, DevicesAreWrittenInPlace) {
    if (!IsRoot()) GTEST_SKIP() << "mknod needs root";
    const fs::path null = dir_ / "null";
    const fs::path full = dir_ / "full";
    ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    const fs::path linkToNull = dir_ / "link-to-null";
    fs::create_symlink(null, linkToNull);
    struct DeviceCase {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string message;  // a part of what it prints
    };
    const DeviceCase cases[] = {
        {"decrypt", {"decrypt", sample_, "-o", null.string(), "--key-file", key_}, 0, ""},
        {"decrypt through a symlink",
         {"decrypt", sample_, "-o", linkToNull.string(), "--key-file", key_},
         0,
         ""},
        {"sample", {"sample", "-o", null.string()}, 0, "no key file beside it"},
        {"extract", {"extract", sample_, "-o", null.string(), "--key-file", key_}, 0, ""},
        {"pack",
         {"pack", FixturePath("h264_raw.264"), "-o", null.string(), "--codec", "h264"},
         0,
         ""},
        {"decrypt to a full device",
         {"decrypt", sample_, "-o", full.string(), "--key-file", key_},
         1,
         "framescope: " + full.string() + ": write failed: No space left on device\n"},
        {"sample to a full device", {"sample", "-o", full.string()}, 1, "No space left"},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = RunTool(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE((run.out + run.err).find(c.message), std::string::npos) << run.out << run.err;
        for (const fs::path& device : {null, full}) {
            const struct stat info = StatOf(device);
            EXPECT_TRUE(S_ISCHR(info.st_mode)) << device;
        }
        EXPECT_EQ(StatOf(null).st_rdev, makedev(1, 3));
        EXPECT_TRUE(S_ISLNK(StatOf(linkToNull).st_mode));
    }
    EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"full", "link-to-null", "null", "sample.fss",
                                                       "sample.fss.key"}));
}

// A FIFO gets the bytes in order, and stays a FIFO.
TEST_F(OutputTest, FifoIsWrittenInPlace) {
    const fs::path fifo = dir_ / "out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] {
        const int fd = open(fifo.c_str(), O_RDONLY);
        if (fd < 0) return;
        char buffer[4096];
        for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
            received.append(buffer, static_cast<std::size_t>(got));
        }
        close(fd);
    });
    const RunResult run = Decrypt(fifo.string());
    reader.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(received == std::string(clear_.begin(), clear_.end()));
    EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));
    ExpectNoPartFiles(dir_);
}

// A run that ends before it writes anything (a key that fits no frame)
// lets a reader that waits for the FIFO go with nothing: it sees the end of
// the file. Without a reader the run does not wait for one.
TEST_F(OutputTest, FifoReaderSeesTheEndWhenNothingIsWritten) {
    const fs::path fifo = dir_ / "out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path wrongKey = dir_ / "wrong.key";
    WriteText(wrongKey, "not-the-key\n");
    const std::vector<std::string> args = {"decrypt",     sample_,      "-o",
                                           fifo.string(), "--key-file", wrongKey.string()};

    std::atomic<bool> ended{false};
    ssize_t received = -1;
    std::thread reader([&] {
        const int fd = open(fifo.c_str(), O_RDONLY);  // waits for a writer
        if (fd < 0) return;
        char buffer[4096];
        ssize_t total = 0;
        for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) total += got;
        close(fd);
        received = total;
        ended = true;
    });
    // The reader is waiting in open() well before the tool gets to OUT.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const RunResult run = RunTool(args);
    EXPECT_EQ(run.status, 1) << run.err;
    for (int waited = 0; !ended && waited < 100; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(ended) << "the reader still waits for the FIFO";
    if (!ended) {
        // Let it go, so that the test ends.
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
    }
    reader.join();
    EXPECT_EQ(received, 0);

    const RunResult alone = RunTool(args);
    EXPECT_EQ(alone.status, 1) << alone.err;
    EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));
    ExpectNoPartFiles(dir_);
}

// A symlink is followed: its target is written (through a temporary file
// in the target's folder) and the link stays a link.
TEST_F(OutputTest, SymlinksAreFollowed) {
    const fs::path elsewhere = dir_ / "elsewhere";
    fs::create_directories(elsewhere);
    const fs::path target = elsewhere / "target.fss";
    const fs::path link = dir_ / "link.fss";
    fs::create_symlink(fs::path("elsewhere") / "target.fss", link);  // relative, dangling

    const RunResult created = Decrypt(link.string());
    EXPECT_EQ(created.status, 0) << created.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(target), clear_);

    // Now the target is there: replaced only with --force.
    WriteText(target, "an older file");
    const RunResult refused = Decrypt(link.string());
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(ReadText(target), "an older file");
    const RunResult replaced = Decrypt(link.string(), {"--force"});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(target), clear_);
    ExpectNoPartFiles(dir_);
    ExpectNoPartFiles(elsewhere);

    // A link to the input is the input.
    const fs::path toInput = dir_ / "to-input.fss";
    fs::create_symlink(sample_, toInput);
    const RunResult same = Decrypt(toInput.string(), {"--force"});
    EXPECT_EQ(same.status, 2);
    EXPECT_NE(same.err.find("is the input file"), std::string::npos) << same.err;

    // A loop of links is refused, not followed for ever.
    fs::create_symlink(dir_ / "loop-b", dir_ / "loop-a");
    fs::create_symlink(dir_ / "loop-a", dir_ / "loop-b");
    const RunResult loop = Decrypt((dir_ / "loop-a").string());
    EXPECT_EQ(loop.status, 2);
    EXPECT_NE(loop.err.find("too many levels of symlinks"), std::string::npos) << loop.err;

    // A dangling link into a folder that is not there: the message names
    // the folder and where the link points.
    const fs::path nowhere = dir_ / "nowhere.fss";
    fs::create_symlink(fs::path("missing") / "target.fss", nowhere);
    const RunResult lost = Decrypt(nowhere.string());
    EXPECT_EQ(lost.status, 1);
    EXPECT_NE(lost.err.find("cannot create a file in its folder " + (dir_ / "missing").string() +
                            " (the symlink points to " +
                            (dir_ / "missing" / "target.fss").string() + "): No such file"),
              std::string::npos)
        << lost.err;
}

// A new file takes the input's permission bits (less the umask); the
// sample's key file is readable by its owner alone.
TEST_F(OutputTest, NewFilesTakeTheInputsPermissions) {
    const mode_t saved = umask(022);
    struct ModeCase {
        unsigned input;
        unsigned output;
    };
    const ModeCase cases[] = {{0600, 0600}, {0640, 0640}, {0644, 0644}, {0666, 0644}, {0400, 0400}};
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.input);
        ASSERT_EQ(chmod(sample_.c_str(), c.input), 0);
        const fs::path out = dir_ / "out.fss";
        fs::remove(out);
        const RunResult run = Decrypt(out.string());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(StatOf(out).st_mode & 07777, c.output);
    }
    ASSERT_EQ(chmod(sample_.c_str(), 0644), 0);
    const fs::path fresh = dir_ / "fresh.fss";
    ASSERT_EQ(RunTool({"sample", "-o", fresh.string()}).status, 0);
    EXPECT_EQ(StatOf(fresh).st_mode & 07777, 0644u);
    EXPECT_EQ(StatOf(fresh.string() + ".key").st_mode & 07777, 0600u);
    umask(saved);
}

#else

// Windows device names are devices in every folder: written to, never
// created as files, never renamed onto.
TEST_F(OutputTest, WindowsDeviceNamesAreWrittenInPlace) {
    for (const std::string name : {"NUL", "nul", "NUL.fss"}) {
        SCOPED_TRACE(name);
        const RunResult run = Decrypt((dir_ / name).string());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const RunResult bare = Decrypt(name);
        EXPECT_EQ(bare.status, 0) << bare.err;
    }
    EXPECT_EQ(Listing(dir_), (std::vector<std::string>{"sample.fss", "sample.fss.key"}));
}

#endif

}  // namespace output_test
}  // namespace tooltest
