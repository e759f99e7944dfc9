// The reading commands over several files: each file's output as its own
// run would print it, in the order given, under a heading with its name;
// one file's failure is said with its name and the others go on; folders
// with --recursive in sorted order; report's pages in a folder.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "stream_file.h"
#include "tool_runner.h"

namespace tooltest {
// Named, not anonymous: the test sources of this program are compiled as one.
namespace many_files_test {

std::string Heading(const std::string& file, bool first) {
    return (first ? "==> " : "\n==> ") + file + " <==\n";
}

class ManyFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = WorkDir(std::string("many_") + test->name());
        sample_ = (dir_ / "sample.fss").string();
        const RunResult made = RunTool({"sample", "-o", sample_});
        ASSERT_EQ(made.status, 0) << made.err;
        bytes_ = ReadBytes(sample_);
    }

    // A copy of the sample under `name`, cut to `size` bytes when given.
    std::string Copy(const std::string& name, std::size_t size = 0) {
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        Bytes bytes = bytes_;
        if (size != 0) bytes.resize(size);
        WriteBytes(path, bytes);
        return path.string();
    }

    // What the runs of each file alone print, joined as a run over all of
    // them prints it.
    RunResult Joined(const std::vector<std::string>& files, const std::vector<std::string>& args) {
        RunResult joined;
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::vector<std::string> one = args;
            one.insert(one.begin() + 1, files[i]);
            const RunResult alone = RunTool(one);
            joined.out += Heading(files[i], i == 0) + alone.out;
            joined.err += alone.err;
        }
        return joined;
    }

    fs::path dir_;
    std::string sample_;
    Bytes bytes_;
};

TEST_F(ManyFilesTest, EachFileAsAloneInOrderAndFailuresMarked) {
    const std::string damaged = Copy("damaged.fss", 3000);
    const std::string missing = (dir_ / "missing.fss").string();
    const std::string copy = Copy("copy.fss");
    const std::vector<std::string> files = {sample_, missing, damaged, copy};
    const std::vector<std::vector<std::string>> cases = {
        {"info"},
        {"info", "--frames", "1:3"},
        {"info", "--summary"},
        {"info", "--fields", "index,frame_id,items"},
        {"userdata"},
        {"userdata", "--type", "lpr"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args.back());
        std::vector<std::string> all = args;
        all.insert(all.begin() + 1, files.begin(), files.end());
        for (const char* jobs : {"1", "4"}) {
            std::vector<std::string> withJobs = all;
            withJobs.insert(withJobs.end(), {"--jobs", jobs});
            const RunResult many = RunTool(withJobs);
            const RunResult joined = Joined(files, args);
            EXPECT_EQ(many.status, 1) << many.err;
            EXPECT_EQ(many.out, joined.out);
            EXPECT_EQ(many.err, joined.err);
            // The failures, in the order of the files, each with its name.
            const std::vector<std::string> lines = Lines(many.err);
            std::vector<std::string> failed;
            for (const std::string& line : lines) {
                if (line.rfind("framescope: " + missing + ": cannot open", 0) == 0) {
                    failed.push_back("missing");
                }
                if (line.rfind("framescope: " + damaged + ": offset ", 0) == 0) {
                    failed.push_back("damaged");
                }
            }
            EXPECT_EQ(failed, (std::vector<std::string>{"missing", "damaged"})) << many.err;
        }
    }
}

// The library's records of each file come with that file, their repeats
// counted within it, as its run alone counts them.
TEST_F(ManyFilesTest, LibraryRecordsOfEachFileCountedApart) {
    const std::vector<std::vector<framebuild::Item>> frames(5, {RefusedOutputsItem()});
    const std::vector<std::string> files = {(dir_ / "a.fss").string(), (dir_ / "b.fss").string()};
    for (const std::string& file : files) WriteBytes(file, StreamOfItems(frames));
    for (const char* command : {"info", "userdata"}) {
        for (const char* jobs : {"1", "2"}) {
            SCOPED_TRACE(std::string(command) + " --jobs " + jobs);
            const RunResult many = RunTool({command, files[0], files[1], "--jobs", jobs});
            EXPECT_EQ(many.status, 0) << many.err;
            std::vector<std::string> records;
            for (const std::string& line : Lines(many.err)) {
                for (const std::string& file : files) {
                    const std::string prefix = "framescope: " + file + ": library: ERROR ";
                    if (line.rfind(prefix, 0) != 0) continue;
                    const bool repeats =
                        line.substr(prefix.size()) == "last record repeated 4 times";
                    records.push_back(file + (repeats ? " repeats" : " record"));
                }
            }
            EXPECT_EQ(records,
                      (std::vector<std::string>{files[0] + " record", files[0] + " repeats",
                                                files[1] + " record", files[1] + " repeats"}))
                << many.err;
        }
    }
}

TEST_F(ManyFilesTest, StatusOfTheBatch) {
    // Damage between frames 1 and 2, which --resync skips.
    Bytes resynced = bytes_;
    const Stream stream = ParseStream(bytes_);
    resynced.insert(resynced.begin() + static_cast<std::ptrdiff_t>(stream.frames[2].offset), 37,
                    0x5A);
    WriteBytes(dir_ / "resynced.fss", resynced);
    const std::string resync = (dir_ / "resynced.fss").string();
    const std::string missing = (dir_ / "missing.fss").string();
    const struct {
        std::vector<std::string> files;
        int status;
    } cases[] = {
        {{sample_, sample_}, 0},
        {{sample_, resync}, 4},
        {{resync, missing, sample_}, 1},
        {{sample_, missing}, 1},
    };
    for (const auto& c : cases) {
        for (const char* command : {"info", "userdata"}) {
            std::vector<std::string> args = {command};
            args.insert(args.end(), c.files.begin(), c.files.end());
            args.push_back("--resync");
            const RunResult run = RunTool(args);
            EXPECT_EQ(run.status, c.status) << command << " " << c.files.size() << "\n" << run.err;
        }
    }
    // Checked once, before any file: a selection, a key, standard input.
    EXPECT_EQ(RunTool({"info", sample_, sample_, "--frames", "x"}).status, 2);
    EXPECT_EQ(RunTool({"userdata", sample_, sample_, "--key-env", "FS_NO_SUCH_KEY"}).status, 2);
    EXPECT_EQ(RunTool({"info", sample_, sample_, "--csv"}).status, 2);  // one table, one file
    const RunResult stdinToo = RunTool({"info", sample_, "-"});
    EXPECT_EQ(stdinToo.status, 2);
    EXPECT_EQ(stdinToo.out, "");
}

TEST_F(ManyFilesTest, FoldersInSortedOrderWithOddNames) {
    const std::vector<std::string> names = {
        "b.fss",
        "a b.fss",
        "-x.fss",
        "sub/c.fss",
        "sub/deeper/z.fss",
#ifndef _WIN32
        // On Windows a narrow name is in the ANSI code page, which Wine may
        // take to be UTF-8 where the C++ library does not.
        "\xc3\xa9t\xc3\xa9.fss",
        "new\nline.fss",
#endif
    };
    for (const std::string& name : names) Copy("tree/" + name);
    const fs::path tree = dir_ / "tree";
    std::vector<std::string> sorted;
    for (const std::string& name : names) {
        sorted.push_back((tree / fs::path(name).make_preferred()).string());
    }
    std::sort(sorted.begin(), sorted.end());

    const RunResult many = RunTool({"userdata", tree.string(), "--recursive", "--type", "time"});
    ASSERT_EQ(many.status, 0) << many.err;
    EXPECT_EQ(many.out, Joined(sorted, {"userdata", "--type", "time"}).out);

    // A folder without --recursive is a file that cannot be read, and the
    // others go on.
    const RunResult plain = RunTool({"info", tree.string(), sample_});
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.err.find("framescope: " + tree.string() + ": "), std::string::npos)
        << plain.err;
    EXPECT_NE(plain.out.find("totals: 8 frames"), std::string::npos);
}

TEST_F(ManyFilesTest, ReportPagesInAFolder) {
    const std::string other = Copy("odd name.fss");
    const std::string damaged = Copy("damaged.fss", 3000);
    const fs::path pages = dir_ / "pages";
    fs::create_directories(pages);
    const RunResult made = RunTool({"report", sample_, other, "-o", pages.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(Listing(pages), (std::vector<std::string>{"odd name.fss.html", "sample.fss.html"}));
    const std::string page = ReadText(pages / "sample.fss.html");
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);

    // Pages that are there are kept without --force; the new one is written.
    const std::string before = ReadText(pages / "odd name.fss.html");
    const RunResult again = RunTool({"report", other, damaged, "-o", pages.string()});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("framescope: " + other + ": output "), std::string::npos) << again.err;
    EXPECT_EQ(ReadText(pages / "odd name.fss.html"), before);
    EXPECT_TRUE(fs::exists(pages / "damaged.fss.html"));  // the damage shows on its page
    EXPECT_EQ(RunTool({"report", other, sample_, "-o", pages.string(), "--force"}).status, 0);

    // Refused before any page: OUT not a folder, two files of one page name.
    const struct {
        std::vector<std::string> args;
    } refused[] = {
        {{"report", sample_, other, "-o", (dir_ / "page.html").string()}},
        {{"report", sample_, Copy("again/sample.fss"), "-o", (dir_ / "fresh").string()}},
        {{"report", sample_, Copy("again/sample.fss"), "-o", pages.string(), "--force"}},
    };
    fs::create_directories(dir_ / "fresh");
    for (const auto& r : refused) {
        const RunResult run = RunTool(r.args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_FALSE(fs::exists(dir_ / "page.html"));
        EXPECT_TRUE(fs::is_empty(dir_ / "fresh"));
    }
}

#ifndef _WIN32
// A file whose turn has not come holds its output, beyond the bound in
// memory too, and writes it out whole in its turn.
TEST_F(ManyFilesTest, OutputHeldPastItsBoundComesWhole) {
    // Far more info rows than a file holds in memory: 12000 frames of the sample's frames over and
    // over.
    const Stream stream = ParseStream(bytes_);
    Bytes big = stream.header;
    for (std::size_t i = 0; i < 12000; ++i) {
        const Frame& frame = stream.frames[i % stream.frames.size()];
        big.insert(big.end(), frame.bytes.begin(), frame.bytes.end());
    }
    WriteBytes(dir_ / "big.fss", big);
    const std::string bigFile = (dir_ / "big.fss").string();
    const fs::path fifo = dir_ / "slow.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The first file comes late, so the second is read to its end first.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        WriteBytes(fifo, bytes_);
    });
    const RunResult many = RunTool({"info", fifo.string(), bigFile, "--jobs", "2"});
    writer.join();
    const RunResult first = RunTool({"info", sample_});
    const RunResult second = RunTool({"info", bigFile});
    EXPECT_EQ(many.status, 0) << many.err;
    ASSERT_GT(second.out.size(), std::size_t{1} << 20);
    EXPECT_TRUE(many.out ==
                Heading(fifo.string(), true) + first.out + Heading(bigFile, false) + second.out)
        << many.out.substr(0, 400);
}
#endif

}  // namespace many_files_test
}  // namespace tooltest
