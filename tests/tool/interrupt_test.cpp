// An interrupted `decrypt` leaves no OUT behind, and an OUT that was there
// before stays as it was. (POSIX: the test sends SIGINT itself.)
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#endif

#include "stream_file.h"
#include "tool_runner.h"

namespace tooltest {
// Named, not anonymous: the test sources of this program are compiled as one.
namespace interrupt_test {

#ifndef _WIN32

using Clock = std::chrono::steady_clock;

// The tool with standard input and standard error on pipes of the test.
struct Child {
    pid_t pid = -1;
    int stdinWrite = -1;
    int stderrRead = -1;
};

Child Spawn(const std::vector<std::string>& args) {
    int in[2];
    int err[2];
    if (pipe(in) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> argv = {FS_TOOL_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(in[0]);
        close(in[1]);
        close(err[0]);
        close(err[1]);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    close(in[0]);
    close(err[1]);
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    return {pid, in[1], err[0]};
}

// Reads the child's standard error until `text` shows up (or 10 s pass).
bool WaitForText(const Child& child, const std::string& text, std::string& seen) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        char buffer[256];
        const ssize_t got = read(child.stderrRead, buffer, sizeof buffer);
        if (got > 0) seen.append(buffer, static_cast<std::size_t>(got));
        if (seen.find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The exit status, or -1 when the child did not end within 10 s (it is
// killed then).
int WaitForExit(const Child& child) {
    int status = 0;
    const bool ended = WaitFor([&] { return waitpid(child.pid, &status, WNOHANG) == child.pid; });
    if (!ended) {
        kill(child.pid, SIGKILL);
        waitpid(child.pid, &status, 0);
        return -1;
    }
    close(child.stdinWrite);
    close(child.stderrRead);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HasPartFile(const fs::path& dir) {
    for (const std::string& name : Listing(dir)) {
        if (name.find(".part-") != std::string::npos) return true;
    }
    return false;
}

TEST(InterruptTest, AtTheKeyPrompt) {
    const fs::path dir = WorkDir("interrupt_prompt");
    const fs::path sample = dir / "sample.fss";
    ASSERT_EQ(RunTool({"sample", "-o", sample.string()}).status, 0);
    Child child = Spawn({"decrypt", sample.string(), "-o", (dir / "out.fss").string()});
    std::string seen;
    ASSERT_TRUE(WaitForText(child, "Key: ", seen)) << seen;
    kill(child.pid, SIGINT);
    EXPECT_EQ(WaitForExit(child), 130);
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"sample.fss", "sample.fss.key"}));
}

// A folder with the sample and a pipe to feed it through, and the length of
// the sample's stream header and first three frames.
struct SampleAndPipe {
    fs::path dir;
    fs::path sample;
    fs::path fifo;
    Bytes file;
    std::size_t threeFrames = 0;
};

void MakeSampleAndPipe(const std::string& name, SampleAndPipe& made) {
    made.dir = WorkDir(name);
    made.sample = made.dir / "sample.fss";
    ASSERT_EQ(RunTool({"sample", "-o", made.sample.string()}).status, 0);
    made.file = ReadBytes(made.sample);
    made.threeFrames = ParseStream(made.file).frames[3].offset;
    made.fifo = made.dir / "input.fifo";
    ASSERT_EQ(mkfifo(made.fifo.c_str(), 0600), 0);
}

// The input is a pipe that the test fills frame by frame: the run is caught
// in the middle, with its temporary file open. Every signal that ends a
// run removes the temporary file; the exit status is 128 + the signal.
TEST(InterruptTest, InTheMiddleOfTheStream) {
    struct SignalCase {
        int signal;
        int status;
    };
    const SignalCase cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}, {SIGPIPE, 141}};
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.signal);
        SampleAndPipe made;
        ASSERT_NO_FATAL_FAILURE(
            MakeSampleAndPipe("interrupt_midway_" + std::to_string(c.signal), made));
        const fs::path& dir = made.dir;
        const fs::path& sample = made.sample;
        const fs::path& fifo = made.fifo;
        const fs::path out = dir / "out.fss";
        WriteText(out, "an older file");

        Child child = Spawn({"decrypt", fifo.string(), "-o", out.string(), "--key-file",
                             sample.string() + ".key", "--force"});
        const int writer = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        const std::size_t part = made.threeFrames;
        ASSERT_EQ(write(writer, made.file.data(), part), static_cast<ssize_t>(part));
        EXPECT_TRUE(WaitFor([&] { return HasPartFile(dir); }));
        kill(child.pid, c.signal);
        EXPECT_EQ(WaitForExit(child), c.status);
        close(writer);

        EXPECT_FALSE(HasPartFile(dir));
        EXPECT_EQ(ReadText(out), "an older file");
    }
}

// A signal stops a run over several files, even one blocked in the read of
// a pipe: the pages written stay, the files after it get none.
TEST(InterruptTest, SeveralFilesStopTogether) {
    SampleAndPipe made;
    ASSERT_NO_FATAL_FAILURE(MakeSampleAndPipe("interrupt_several", made));
    const fs::path& sample = made.sample;
    const fs::path& fifo = made.fifo;
    const fs::path pages = made.dir / "pages";
    fs::create_directories(pages);

    Child child = Spawn({"report", sample.string(), fifo.string(), sample.string() + ".key", "-o",
                         pages.string(), "--jobs", "1"});
    const int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const std::size_t part = made.threeFrames;
    ASSERT_EQ(write(writer, made.file.data(), part), static_cast<ssize_t>(part));
    // The first page is written; the second file waits for more bytes.
    EXPECT_TRUE(WaitFor([&] { return fs::exists(pages / "sample.fss.html"); }));
    kill(child.pid, SIGINT);
    EXPECT_EQ(WaitForExit(child), 130);
    close(writer);
    EXPECT_EQ(Listing(pages), (std::vector<std::string>{"sample.fss.html"}));
}

// The reader of standard output goes away: the run ends at once, quietly,
// with 141 (128 + SIGPIPE), as if the signal had ended it.
TEST(InterruptTest, ReaderOfTheOutputGoesAway) {
    const fs::path dir = WorkDir("interrupt_broken_pipe");
    const fs::path sample = dir / "sample.fss";
    ASSERT_EQ(RunTool({"sample", "-o", sample.string()}).status, 0);
    // Larger than a pipe holds, so that the tool is still writing.
    Bytes big = ReadBytes(sample);
    const Stream stream = ParseStream(big);
    for (int copy = 0; copy < 400; ++copy) {
        for (const Frame& frame : stream.frames) {
            big.insert(big.end(), frame.bytes.begin(), frame.bytes.end());
        }
    }
    const fs::path input = dir / "big.fss";
    WriteBytes(input, big);
    const std::string command = "bash -c \"'" + std::string(FS_TOOL_EXE) + "' info '" +
                                input.string() + "' 2>'" + (dir / "err").string() +
                                "' | head -c 100 >/dev/null; exit \\${PIPESTATUS[0]}\"";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 141);
    EXPECT_EQ(ReadText(dir / "err"), "");
}

#else

TEST(InterruptTest, NeedsPosixSignals) { GTEST_SKIP() << "the test sends SIGINT"; }

#endif

}  // namespace interrupt_test
}  // namespace tooltest
