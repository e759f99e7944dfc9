// The stand-in logging library itself: one whole, dated line per record, even
// when many threads write records at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "corelog.h"

namespace {

TEST(CorelogStandIn, EveryRecordIsOneWholeDatedLine) {
    constexpr int kThreads = 8;
    constexpr int kRecords = 250;
    const std::string path = testing::TempDir() + "corelog_standin_test.log";
    ASSERT_NE(std::freopen(path.c_str(), "w", stderr), nullptr);

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            const std::string message = "message of thread " + std::to_string(t);
            for (int i = 0; i < kRecords; ++i) {
                sdk_log_buf_lock();
                sdk_log_buf_date();
                sdk_log_buf_msg("file: %s line: %d ", "src/module/file.cpp", t * 1000 + i);
                sdk_err_buf_msg_unlock(message.c_str());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::fflush(stderr);

    std::ifstream log(path);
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
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kRecords));
    std::remove(path.c_str());
}

TEST(CorelogStandIn, EmptyAndNullTextsAreWritten) {
    const std::string path = testing::TempDir() + "corelog_standin_empty.log";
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
    EXPECT_NE(first.find("ERROR file: a.cpp line: 7 "), std::string::npos) << first;
    EXPECT_NE(second.find("ERROR file: b.cpp line: 8 "), std::string::npos) << second;
    std::remove(path.c_str());
}

}  // namespace
