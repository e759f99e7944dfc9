// The built-in sample through `info` and `userdata`, as text and as JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "stream_file.h"
#include "tool_runner.h"

namespace tooltest {
namespace {

using Json = nlohmann::json;

const std::set<std::size_t> kEncryptedFrames = {1, 4, 7};

class SampleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = WorkDir(std::string(test->test_suite_name()) + "_" + test->name());
        sample_ = (dir_ / "sample.fss").string();
        const RunResult made = RunTool({"sample", "-o", sample_});
        ASSERT_EQ(made.status, 0) << made.err;
        ASSERT_EQ(made.out, "wrote " + sample_ + ": 8 frames, 3 encrypted; the key is in " +
                                sample_ + ".key\n");
    }

    fs::path dir_;
    std::string sample_;
};

std::vector<Json> JsonLines(const std::string& text) {
    std::vector<Json> lines;
    for (const std::string& line : Lines(text)) lines.push_back(Json::parse(line));
    return lines;
}

TEST_F(SampleTest, TextOutputIsTheExpectedOne) {
    const RunResult info = RunTool({"info", sample_});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out, ReadText(ExpectedPath("sample_info.txt")));
    EXPECT_EQ(info.err, "");

    const RunResult items = RunTool({"userdata", sample_});
    EXPECT_EQ(items.status, 0) << items.err;
    EXPECT_EQ(items.out, ReadText(ExpectedPath("sample_userdata.txt")));
}

// The document agrees with the file as the test reads it, frame by frame.
TEST_F(SampleTest, InfoJsonDescribesTheFile) {
    const Bytes file = ReadBytes(sample_);
    const Stream stream = ParseStream(file);
    ASSERT_EQ(stream.frames.size(), 8u);

    const RunResult info = RunTool({"info", sample_, "--json"});
    ASSERT_EQ(info.status, 0) << info.err;
    const Json doc = Json::parse(info.out);

    EXPECT_EQ(doc["stream_header"], Json::parse(R"({"word0": 1, "word2": 21, "word4": 1})"));
    EXPECT_EQ(doc["codec"], "h264");
    EXPECT_EQ(doc["codec_from"], "stream header");
    EXPECT_EQ(doc["file_size"], file.size());
    EXPECT_TRUE(doc["error"].is_null());
    ASSERT_EQ(doc["frames"].size(), stream.frames.size());
    std::uint64_t dataBytes = 0;
    for (std::size_t i = 0; i < stream.frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const Json& row = doc["frames"][i];
        const Frame& frame = stream.frames[i];
        const bool encrypted = kEncryptedFrames.count(i) != 0;
        EXPECT_EQ(row["index"], i);
        EXPECT_EQ(row["offset"], frame.offset);
        EXPECT_EQ(row["frame_len"], frame.bytes.size());
        EXPECT_EQ(row["data_len"], frame.DataLen());
        EXPECT_EQ(row["frame_id"], 1000 + i);
        EXPECT_EQ(row["frame_type"], i == 0 ? 1 : 2);  // only the first picture is IDR
        EXPECT_EQ(row["seconds"], 1700000000 + i);
        EXPECT_EQ(row["time"], "2023-11-14T22:13:2" + std::to_string(i) + "Z");
        EXPECT_EQ(row["encrypted"], encrypted);
        EXPECT_EQ(row["flags"], frame.Flags());
        EXPECT_EQ(row["block_num_a"].get<int>() + row["block_num_b"].get<int>(), i == 3 ? 2 : 0);
        // An encrypted frame's user data is unreadable until it is decrypted.
        EXPECT_EQ(row["items"].empty(), encrypted);
        if (!encrypted) {
            EXPECT_EQ(row["items"]["time"], 1);
        }
        dataBytes += frame.DataLen();
    }
    EXPECT_EQ(doc["frames"][0]["items"], Json::parse(R"({"time": 1, "0001": 1, "lpr": 2})"));
    const Json& totals = doc["totals"];
    EXPECT_EQ(totals["frames"], 8);
    EXPECT_EQ(totals["encrypted"], 3);
    EXPECT_EQ(totals["not_encrypted"], 5);
    EXPECT_EQ(totals["data_bytes"], dataBytes);
    EXPECT_EQ(totals["extension_blocks"], 2);
    EXPECT_EQ(totals["items"]["time"], 5);
}

TEST_F(SampleTest, UserDataJsonLinesCarryEveryItem) {
    const RunResult all = RunTool({"userdata", sample_, "--json"});
    ASSERT_EQ(all.status, 0) << all.err;
    const std::vector<Json> items = JsonLines(all.out);
    ASSERT_FALSE(items.empty());

    std::set<std::string> types;
    std::vector<std::string> plates;
    for (const Json& item : items) {
        const std::size_t frame = item["frame"];
        EXPECT_EQ(kEncryptedFrames.count(frame), 0u) << item;
        EXPECT_EQ(item["frame_id"], 1000 + frame);
        types.insert(item["type"].get<std::string>());
        const std::string value = item["value"];
        if (item["type"] == "time") {
            EXPECT_EQ(item["tag"], "fed3");
            EXPECT_EQ(item["seconds"], 1700000000 + frame);
            EXPECT_EQ(value, "2023-11-14T22:13:2" + std::to_string(frame) + "Z");
        } else {
            EXPECT_EQ(value.size(), 2 * item["length"].get<std::size_t>()) << item;
        }
        if (item["type"] == "lpr") {
            std::string plate;
            for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
                const char c = static_cast<char>(std::stoi(value.substr(i, 2), nullptr, 16));
                if (c != '\0') plate += c;
            }
            plates.push_back(std::to_string(frame) + ":" +
                             std::to_string(item["output"].get<int>()) + ":" + plate);
        }
    }
    EXPECT_EQ(types, (std::set<std::string>{"time", "0001", "feda", "fed9", "lpr"}));
    EXPECT_EQ(plates, (std::vector<std::string>{"0:0:B-FS 1024", "0:1:M-XY 77", "3:0:HH-AB 12",
                                                "3:1:K-CD 345", "3:2:D-EF 6789", "6:0:S-GH 4242"}));

    // --type and --frame pick exactly the matching lines of the full listing.
    struct Filter {
        std::vector<std::string> args;
        std::string type;
        int frame;
    };
    const Filter filters[] = {
        {{"--type", "lpr"}, "lpr", -1},   {{"--type", "time"}, "time", -1},
        {{"--type", "feda"}, "feda", -1}, {{"--frame", "3"}, "", 3},
        {{"--frame", "1"}, "", 1},        {{"--frame", "2", "--type", "0001"}, "0001", 2},
    };
    for (const Filter& filter : filters) {
        std::vector<std::string> args = {"userdata", sample_, "--json"};
        args.insert(args.end(), filter.args.begin(), filter.args.end());
        const RunResult picked = RunTool(args);
        ASSERT_EQ(picked.status, 0) << picked.err;
        std::vector<Json> expected;
        for (const Json& item : items) {
            if ((filter.type.empty() || item["type"] == filter.type) &&
                (filter.frame < 0 || item["frame"] == filter.frame)) {
                expected.push_back(item);
            }
        }
        EXPECT_EQ(JsonLines(picked.out), expected) << filter.args.front() << " " << filter.args[1];
    }
}

}  // namespace
}  // namespace tooltest
