// The stand-in logging library itself: one whole, dated line per record, even
// when many threads write records at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "corelog.h"

namespace {

// A log file of this run's own: runs of the test from other builds may
// share the temporary folder at the same time.
std::string LogPath(const std::string& name) {
    // Set once per process, so all paths of a run share the number and the name alone tells its
    // logs apart.
    static const std::string run =
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    return testing::TempDir() + name + "_" + run + ".log";
}

// Eight threads write 250 records each, and the log must then hold exactly 2000 well-formed lines.
// Every record has its own line number, so no record repeats the one before and no repeat count
// takes the place of a line.
TEST(CorelogStandIn, EveryRecordIsOneWholeDatedLine) {
    constexpr int kThreads = 8;
    constexpr int kRecords = 250;
    const std::string path = LogPath("corelog_standin_test");
    // Redirects standard error for the whole process, and it stays redirected after the test;
    // later tests that read a log file redirect it again to their own.
    ASSERT_NE(std::freopen(path.c_str(), "w", stderr), nullptr);

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            const std::string message = "message of thread " + std::to_string(t);
            for (int i = 0; i < kRecords; ++i) {
                // These four calls make up one record and must come in this order; the last one
                // adds the text and ends the record.
                sdk_log_buf_lock();
                sdk_log_buf_date();
                // The thread number is put into the line number as well as the text. Record 17 of
                // thread 3 gets 3017, and as i stays below 1000, dividing by 1000 gives the 3
                // back.
                sdk_log_buf_msg("file: %s line: %d ", "src/module/file.cpp", t * 1000 + i);
                sdk_err_buf_msg_unlock(message.c_str());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // The file is read through a second handle, so buffered output has to be written out first.
    std::fflush(stderr);

    std::ifstream log(path);
    // Groups 1 to 3 are the date, 4 is the line number and 5 the thread, a single digit, which
    // limits kThreads to 10.
    const std::regex line_pattern(
        R"(^(\d{4})-(\d\d)-(\d\d)T\d\d:\d\d:\d\d\.\d{3}Z ERROR file: src/module/file\.cpp line: (\d+) message of thread (\d)\r?$)");
    std::set<int> seen;
    std::string line;
    int lines = 0;
    while (std::getline(log, line)) {
        ++lines;
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, line_pattern)) << line;
        EXPECT_GE(std::stoi(match[1]), 2024);
        const int number = std::stoi(match[4]);
        EXPECT_EQ(number / 1000, std::stoi(match[5])) << line;  // location and text together
        seen.insert(number);
    }
    EXPECT_EQ(lines, kThreads * kRecords);
    // The set drops duplicates, so together with the line count this shows that each number
    // arrived exactly once.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kRecords));
    std::remove(path.c_str());
}

// A record without text must still end its own line. The two records differ in location, so the
// second is not counted as a repeat of the first.
TEST(CorelogStandIn, EmptyAndNullTextsAreWritten) {
    const std::string path = LogPath("corelog_standin_empty");
    ASSERT_NE(std::freopen(path.c_str(), "w", stderr), nullptr);
    sdk_log_buf_lock();
    sdk_log_buf_date();
    sdk_log_buf_msg("file: %s line: %d ", "a.cpp", 7);
    sdk_err_buf_msg_unlock("");
    sdk_log_buf_lock();
    sdk_log_buf_date();
    sdk_log_buf_msg("file: %s line: %d ", "b.cpp", 8);
    sdk_err_buf_msg_unlock(nullptr);
    std::fflush(stderr);
    std::ifstream log(path);
    std::string first, second;
    ASSERT_TRUE(std::getline(log, first));
    ASSERT_TRUE(std::getline(log, second));
    // The space after the number comes from the location format, so it is there even when no text
    // follows.
    EXPECT_NE(first.find("ERROR file: a.cpp line: 7 "), std::string::npos) << first;
    EXPECT_NE(second.find("ERROR file: b.cpp line: 8 "), std::string::npos) << second;
    std::remove(path.c_str());
}

// Writes one complete record; the tests below use it wherever the single calls do not matter.
void WriteRecord(const char* file, int line, const char* text) {
    sdk_log_buf_lock();
    sdk_log_buf_date();
    sdk_log_buf_msg("file: %s line: %d ", file, line);
    sdk_err_buf_msg_unlock(text);
}

void SetRepeats(const char* value) {
#ifdef _WIN32
    // An empty value removes the variable on Windows, so null and "" are the same case there;
    // elsewhere "" leaves it set but empty.
    _putenv_s("CORELOG_REPEATS", value != nullptr ? value : "");
#else
    if (value != nullptr) {
        setenv("CORELOG_REPEATS", value, 1);
    } else {
        unsetenv("CORELOG_REPEATS");
    }
#endif
}

// The log's lines with their dates cut off; every line must carry one.
std::vector<std::string> UndatedLines(const std::string& path) {
    // The lazy group leaves a trailing carriage return out of the captured text. A line that does
    // not match fails the test but still adds an empty entry, so the positions of the other lines
    // are kept.
    std::ifstream log(path);
    const std::regex dated(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z ERROR (.*?)\r?$)");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, dated)) << line;
        lines.push_back(match[1]);
    }
    return lines;
}

struct Record {
    const char* file;
    int line;
    const char* text;
};

struct RepeatCase {
    const char* name;
    const char* setting;  // CORELOG_REPEATS, or nullptr for unset
    std::vector<Record> records;
    std::vector<std::string> lines;  // after a final, different record
};

// Records that repeat the one before are counted; the count is written when
// a different record comes. Same location with other text, or the same text
// at another line, is a different record.
TEST(CorelogStandIn, RepeatedRecordsAreCollapsedIntoACount) {
    // b differs from a only in its line and c only in its text, so each pair tests one part of the
    // comparison.
    const Record a{"a.cpp", 47, "video_AES_CTR fail!"};
    const Record b{"a.cpp", 48, "video_AES_CTR fail!"};
    const Record c{"a.cpp", 47, "other"};
    const std::string la = "file: a.cpp line: 47 video_AES_CTR fail!";
    const std::string lb = "file: a.cpp line: 48 video_AES_CTR fail!";
    const std::string lc = "file: a.cpp line: 47 other";
    const std::string end = "file: end.cpp line: 1 end";
    // The first record of a run is written at once and only the later ones are counted, so 1000
    // equal records give one line and a count of 999. In "other line" the second a is written
    // again, because only the record directly before it is compared.
    const RepeatCase cases[] = {
        {"single", nullptr, {a}, {la, end}},
        {"one repeat", nullptr, {a, a}, {la, "last record repeated 1 time", end}},
        {"many repeats",
         nullptr,
         std::vector<Record>(1000, a),
         {la, "last record repeated 999 times", end}},
        {"other line", nullptr, {a, b, a}, {la, lb, la, end}},
        {"other text", nullptr, {a, c, c, c, a}, {la, lc, "last record repeated 2 times", la, end}},
        {"runs",
         nullptr,
         {a, a, a, b, b},
         {la, "last record repeated 2 times", lb, "last record repeated 1 time", end}},
        {"empty setting collapses", "", {a, a}, {la, "last record repeated 1 time", end}},
        {"every record kept", "all", {a, a, a}, {la, la, la, end}},
    };
    int run = 0;
    for (const RepeatCase& c : cases) {
        // Within this loop c is the current case and hides the record c declared above.
        SCOPED_TRACE(c.name);
        const std::string path = LogPath("corelog_repeats_" + std::to_string(++run));
        ASSERT_NE(std::freopen(path.c_str(), "w", stderr), nullptr);
        // Set before the first record of the case; the cases share one process, so the setting has
        // to take effect while the library is already in use.
        SetRepeats(c.setting);
        for (const Record& r : c.records) WriteRecord(r.file, r.line, r.text);
        // Without a different record at the end, a pending count would not yet be in the file when
        // it is read.
        WriteRecord("end.cpp", 1, "end");  // ends the run and starts no new one
        std::fflush(stderr);
        EXPECT_EQ(UndatedLines(path), c.lines);
        // Unset again so that later tests start with collapsing on.
        SetRepeats(nullptr);
        std::remove(path.c_str());
    }
}

// What a sink is handed: one finished line per call, with its context.
struct Collected {
    std::mutex lock;
    std::vector<std::string> lines;
};

// The text is copied into the vector, so the record pointer is not needed after the call. The
// calling convention is part of the sink's type and has to stay.
void FS_CDECL Collect(const char* record, void* context) {
    auto* collected = static_cast<Collected*>(context);
    const std::lock_guard<std::mutex> hold(collected->lock);
    collected->lines.emplace_back(record);
}

std::vector<std::string> Undated(const std::vector<std::string>& lines) {
    // Unlike the pattern for log files, this one allows no carriage return, since a sink receives
    // lines without their ending.
    const std::regex dated(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z ERROR (.*)$)");
    std::vector<std::string> undated;
    for (const std::string& line : lines) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, dated)) << line;
        undated.push_back(match[1]);
    }
    return undated;
}

// While a sink is set, the lines go to it (repeat counts included, no
// newline) and none to standard error; NULL brings standard error back, and
// a count pending at the switch goes where its record went.
TEST(CorelogStandIn, ASinkTakesTheLinesInsteadOfStandardError) {
    const std::string path = LogPath("corelog_sink");
    ASSERT_NE(std::freopen(path.c_str(), "w", stderr), nullptr);
    Collected collected;
    // The second of these two equal records is still only a pending count when the sink is set,
    // and it must end up in the file.
    WriteRecord("before.cpp", 1, "to the file");
    WriteRecord("before.cpp", 1, "to the file");
    // The sink gets the address of a local, so it has to be removed before this test returns.
    corelog_standin_set_sink(Collect, &collected);
    WriteRecord("s.cpp", 3, "one");
    WriteRecord("s.cpp", 3, "one");
    WriteRecord("s.cpp", 3, "one");
    WriteRecord("s.cpp", 4, "");
    WriteRecord("s.cpp", 5, "pending");
    WriteRecord("s.cpp", 5, "pending");
    corelog_standin_set_sink(nullptr, nullptr);
    WriteRecord("after.cpp", 2, "to the file again");
    std::fflush(stderr);

    // Six records become five lines: three equal ones give a line and a count of 2, the empty text
    // gives a line, and the last pair gives a line and a count of 1.
    EXPECT_EQ(Undated(collected.lines),
              (std::vector<std::string>{"file: s.cpp line: 3 one", "last record repeated 2 times",
                                        "file: s.cpp line: 4 ", "file: s.cpp line: 5 pending",
                                        "last record repeated 1 time"}));
    EXPECT_EQ(UndatedLines(path),
              (std::vector<std::string>{"file: before.cpp line: 1 to the file",
                                        "last record repeated 1 time",
                                        "file: after.cpp line: 2 to the file again"}));
    std::remove(path.c_str());
}

// Records written from many threads reach the sink whole, one call each.
TEST(CorelogStandIn, ASinkGetsWholeRecordsFromManyThreads) {
    constexpr int kThreads = 8;
    constexpr int kRecords = 200;
    Collected collected;
    corelog_standin_set_sink(Collect, &collected);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            const std::string text = "thread " + std::to_string(t);
            // Line numbers differ between all 1600 records, so none is collapsed and the sink
            // should be called once for each.
            for (int i = 0; i < kRecords; ++i) WriteRecord("m.cpp", t * 1000 + i, text.c_str());
        });
    }
    // Joining first means that every record has been written before the sink is removed, and that
    // the lines can then be read without the lock.
    for (std::thread& thread : threads) thread.join();
    corelog_standin_set_sink(nullptr, nullptr);

    const std::regex whole(R"(^file: m\.cpp line: (\d+) thread (\d)$)");
    std::set<int> seen;
    for (const std::string& line : Undated(collected.lines)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, whole)) << line;
        EXPECT_EQ(std::stoi(match[1]) / 1000, std::stoi(match[2])) << line;
        seen.insert(std::stoi(match[1]));
    }
    // The vector's size rules out extra lines, the set's size missing or doubled ones.
    EXPECT_EQ(collected.lines.size(), static_cast<std::size_t>(kThreads * kRecords));
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kRecords));
}

// Repeats still counted when the process ends are written then.
TEST(CorelogStandInDeathTest, RepeatsPendingAtExitAreWritten) {
    // This style starts the test program afresh for the child, so redirections and records of
    // earlier tests do not carry over into it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Of the 40 equal records one is written and 39 are pending when std::exit is called. It runs
    // the normal exit handlers, which is the last chance to write the count; the pattern requires
    // it to be the final line.
    EXPECT_EXIT(
        {
            WriteRecord("x.cpp", 5, "first");
            for (int i = 0; i < 40; ++i) WriteRecord("x.cpp", 9, "again");
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        "ERROR file: x.cpp line: 9 again\r?\n.*ERROR last record repeated 39 times\r?\n$");
}

}  // namespace
