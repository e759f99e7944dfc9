// The built-in sample through `info` and `userdata`, as text and as JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "stream_file.h"
#include "tool_runner.h"

namespace tooltest {
// Named, not anonymous: the test sources of this program are compiled as one.
namespace sample_test {

using Json = nlohmann::json;

// Zero-based indices of the frames that the sample holds encrypted. The tests use this set as the
// reference for every per-frame expectation, and the fixed totals below depend on it: 3 encrypted,
// 5 clear, and 5 or 8 time items without or with the key. A change to the sample has to change the
// set and those numbers together.
const std::set<std::size_t> kEncryptedFrames = {1, 4, 7};

// Generates a new sample with the tool itself before each test, so no test sees files changed by
// another. The tests then run further commands on sample_ and find the key beside it, at the same
// path with ".key" appended.
class SampleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite and test name together make the directory unique within the program, which matters
        // because tests also write files of their own there, such as wrong.key and cut.fss.
        dir_ = WorkDir(std::string(test->test_suite_name()) + "_" + test->name());
        sample_ = (dir_ / "sample.fss").string();
        const RunResult made = RunTool({"sample", "-o", sample_});
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a sample
        // that was not written.
        ASSERT_EQ(made.status, 0) << made.err;
        ASSERT_EQ(made.out, "wrote " + sample_ + ": 8 frames, 3 encrypted; the key is in " +
                                sample_ + ".key\n");
    }

    fs::path dir_;
    std::string sample_;
};

// Parses output that holds one JSON document per line. A line that is not a complete document
// makes parse throw, which gtest reports as a failure of the running test.
std::vector<Json> JsonLines(const std::string& text) {
    std::vector<Json> lines;
    for (const std::string& line : Lines(text)) lines.push_back(Json::parse(line));
    return lines;
}

// Compares whole outputs with stored files, so any change in wording, column width or order shows
// up here and needs the expected file updated. Both commands run without a key and still exit with
// 0. For userdata the error stream is not compared here, since it carries the notice that
// UnreadFramesAreCounted checks.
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

    // Comparing parsed values ignores spacing and key order, but an extra or a missing key still
    // makes the objects unequal.
    EXPECT_EQ(doc["stream_header"], Json::parse(R"({"word0": 1, "word2": 21, "word4": 1})"));
    EXPECT_EQ(doc["codec"], "h264");
    EXPECT_EQ(doc["codec_from"], "stream header");
    EXPECT_EQ(doc["file_size"], file.size());
    // Frames left unread for want of a key are not an error: the status is 0 and this field is
    // null.
    EXPECT_TRUE(doc["error"].is_null());
    // Must be fatal: the const operator[] of the JSON library does not check an array index, so
    // the loop may only run when both sides have the same number of frames.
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
        // Second 1700000000 is 22:13:20Z, so the index serves as the last digit: frame 7 gives
        // 22:13:27Z. This holds only while the sample has at most ten frames.
        EXPECT_EQ(row["time"], "2023-11-14T22:13:2" + std::to_string(i) + "Z");
        EXPECT_EQ(row["encrypted"], encrypted);
        EXPECT_EQ(row["flags"], frame.Flags());
        // Only frame 3 carries extension blocks, two in all. The sum leaves open how they are
        // split between the two counts; the next checks compare each count with its own header
        // byte.
        EXPECT_EQ(row["block_num_a"].get<int>() + row["block_num_b"].get<int>(), i == 3 ? 2 : 0);
        EXPECT_EQ(row["block_num_a"], frame.bytes[24]);
        EXPECT_EQ(row["block_num_b"], frame.bytes[25]);
        EXPECT_EQ(row["block_size"], Le16(frame.bytes.data() + 26));
        EXPECT_EQ(row["header_seconds"], frame.AbsTime());
        // An encrypted frame is not read without a key: no item counts
        // that could read as "no user data", no NAL units.
        EXPECT_EQ(row["user_data"], encrypted ? "unreadable" : "clear");
        // Works in both directions: the field must be null for an encrypted frame and must not be
        // null for a clear one.
        EXPECT_EQ(row["items"].is_null(), encrypted);
        EXPECT_EQ(row["nal_types"].is_null(), encrypted);
        EXPECT_EQ(row["key_frame"].is_null(), encrypted);
        // The items of an encrypted frame are null here, and looking up a key in a const null
        // value throws, so these checks are for clear frames alone.
        if (!encrypted) {
            EXPECT_EQ(row["items"]["time"], 1);
            EXPECT_EQ(row["key_frame"], i == 0);
            // Delimiter, (SPS, PPS, encoder SEI,) user-data SEI, slice.
            EXPECT_EQ(row["nal_types"],
                      i == 0 ? Json::parse("[9, 7, 8, 6, 6, 5]") : Json::parse("[9, 6, 1]"));
        }
        // Encrypted frames are added too: the data_bytes total covers all frames, whether or not
        // their content could be read.
        dataBytes += frame.DataLen();
    }
    EXPECT_EQ(doc["frames"][0]["items"], Json::parse(R"({"time": 1, "0001": 1, "lpr": 2})"));
    const Json& totals = doc["totals"];
    EXPECT_EQ(totals["frames"], 8);
    EXPECT_EQ(totals["encrypted"], 3);
    EXPECT_EQ(totals["not_encrypted"], 5);
    EXPECT_EQ(totals["data_bytes"], dataBytes);
    EXPECT_EQ(totals["extension_blocks"], 2);
    // One time item for each clear frame, 8 - 3 = 5. With the key the same total is 8.
    EXPECT_EQ(totals["items"]["time"], 5);
    EXPECT_EQ(totals["unreadable"], 3);
    EXPECT_EQ(totals["decrypted"], 0);
    EXPECT_EQ(totals["key_frames"], 1);
    // One segment covers the whole sample. The nulls are part of the expectation: an object that
    // left such a field out would not compare equal.
    const Json video = Json::parse(R"([{"from_frame": 0, "codec": "h264", "width": 64, "height": 64,
        "coded_width": 64, "coded_height": 64, "profile": "Constrained Baseline",
        "profile_idc": 66, "level": "1", "level_idc": 10, "tier": null, "bit_depth_luma": 8,
        "bit_depth_chroma": 8, "chroma_format": "4:2:0", "chroma_format_idc": 1,
        "interlaced": false, "field_order": "progressive", "r_frame_rate": "25/1",
        "sample_aspect_ratio": "1:1", "display_aspect_ratio": "1:1", "color_range": null,
        "color_primaries": null, "color_transfer": null, "color_space": null}])");
    EXPECT_EQ(doc["video"], video);
}

// With the key, info and userdata read the encrypted frames through a
// decrypted copy in memory; the file stays as it was.
TEST_F(SampleTest, KeyReadsTheEncryptedFrames) {
    const Bytes before = ReadBytes(sample_);
    const std::string key = sample_ + ".key";
    const RunResult info = RunTool({"info", sample_, "--json", "--key-file", key});
    ASSERT_EQ(info.status, 0) << info.err;
    const Json doc = Json::parse(info.out);
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const Json& row = doc["frames"][i];
        EXPECT_EQ(row["encrypted"], kEncryptedFrames.count(i) != 0);
        EXPECT_EQ(row["user_data"], kEncryptedFrames.count(i) != 0 ? "decrypted" : "clear");
        EXPECT_EQ(row["items"]["time"], 1);
        EXPECT_EQ(row["nal_types"],
                  i == 0 ? Json::parse("[9, 7, 8, 6, 6, 5]") : Json::parse("[9, 6, 1]"));
    }
    // The three decrypted frames now add their time items to the five clear ones.
    EXPECT_EQ(doc["totals"]["items"]["time"], 8);
    EXPECT_EQ(doc["totals"]["decrypted"], 3);
    EXPECT_EQ(doc["totals"]["unreadable"], 0);

    const RunResult text = RunTool({"info", sample_, "--key-file", key});
    ASSERT_EQ(text.status, 0) << text.err;
    // The complete table row of frame 1, an encrypted one, up to its line end. Its id 1001 and
    // second 21 follow from the index, and its item and NAL columns are filled only because the
    // key was given.
    EXPECT_NE(text.out.find("    1       2160    2       1001  2023-11-14T22:13:21Z      781       "
                            "0  yes        no   P     -    time,feda         9,6,1\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("\ndecrypted in memory: 3 frames\n"), std::string::npos);
    EXPECT_EQ(text.out.find("unreadable"), std::string::npos);

    // Has to run before SetEnvironment, as it expects FS_K to be absent. A missing variable gives
    // status 2, while a key that does not fit gives 1.
    const RunResult withKey = RunTool({"userdata", sample_, "--frames", "1", "--key-env", "FS_K"});
    EXPECT_EQ(withKey.status, 2);  // the variable is not set
    SetEnvironment("FS_K", ReadText(key));
    const RunResult one = RunTool({"userdata", sample_, "--frames", "1", "--key-env", "FS_K"});
    // Removed before the assertion below, which can leave the test early; otherwise the variable
    // would stay set for later tests in the same process.
    UnsetEnvironment("FS_K");
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(Lines(one.out).size(), 2u);
    EXPECT_EQ(Lines(one.out)[0],
              "frame=1 type=time length=4 value=2023-11-14T22:13:21Z seconds=1700000001");
    EXPECT_EQ(one.err, "");
    // Comparing inside EXPECT_TRUE keeps a failure from printing the bytes of both files.
    EXPECT_TRUE(ReadBytes(sample_) == before);
}

// Without a key the frames left unread are counted, after the table and on
// standard error for userdata; a key that does not fit is told apart.
TEST_F(SampleTest, UnreadFramesAreCounted) {
    const RunResult info = RunTool({"info", sample_});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("\nunreadable: 3 frames encrypted and not read (no key: give "
                            "--key-file or --key-env to read them)\n"),
              std::string::npos)
        << info.out;

    const RunResult items = RunTool({"userdata", sample_, "--json"});
    ASSERT_EQ(items.status, 0);
    // The notice goes to standard error, so standard output stays parseable line by line even when
    // frames were skipped.
    EXPECT_EQ(items.err, "framescope: " + sample_ +
                             ": 3 frames of 8 encrypted and not read (no key: give --key-file or "
                             "--key-env to read them)\n");
    // The notice counts within the selection, not the file: frame 4 alone is selected and
    // encrypted, hence "1 frame of 1" and no output.
    const RunResult one = RunTool({"userdata", sample_, "--frames", "4"});
    EXPECT_EQ(one.out, "");
    EXPECT_EQ(one.err, "framescope: " + sample_ +
                           ": 1 frame of 1 encrypted and not read (no key: give --key-file or "
                           "--key-env to read them)\n");

    const fs::path wrong = dir_ / "wrong.key";
    WriteText(wrong, "not the key\n");
    // A key that fits none of the encrypted frames fails the run, as it does
    // in every command; the listing still shows every frame.
    const RunResult json = RunTool({"info", sample_, "--json", "--key-file", wrong.string()});
    // Status 1 does not mean empty output: the document is still complete and is parsed next.
    ASSERT_EQ(json.status, 1) << json.err;
    const Json doc = Json::parse(json.out);
    EXPECT_EQ(doc["frames"].size(), 8u);
    EXPECT_EQ(doc["frames"][4]["user_data"], "wrong key");
    EXPECT_TRUE(doc["frames"][4]["items"].is_null());
    EXPECT_EQ(doc["totals"]["wrong_key"], 3);
    EXPECT_EQ(doc["error"]["message"],
              sample_ +
                  ": the key does not fit this stream: all 3 encrypted frames failed to "
                  "decrypt");
}

// First checks the unfiltered listing item by item, then uses it as the reference: each filter has
// to return exactly the subset that the test picks from it.
TEST_F(SampleTest, UserDataJsonLinesCarryEveryItem) {
    const RunResult all = RunTool({"userdata", sample_, "--json"});
    ASSERT_EQ(all.status, 0) << all.err;
    const std::vector<Json> items = JsonLines(all.out);
    // Without this an empty listing would pass the loop below without checking anything.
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
            // Other types print their value as hex, two digits per byte, so a length of 4 means 8
            // characters.
            EXPECT_EQ(value.size(), 2 * item["length"].get<std::size_t>()) << item;
        }
        if (item["type"] == "lpr") {
            std::string plate;
            // Turns the hex pairs back into characters and drops zero bytes: "422d465300" becomes
            // "B-FS". The result is recorded as frame:output:plate.
            for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
                const char c = static_cast<char>(std::stoi(value.substr(i, 2), nullptr, 16));
                if (c != '\0') plate += c;
            }
            plates.push_back(std::to_string(frame) + ":" +
                             std::to_string(item["output"].get<int>()) + ":" + plate);
        }
    }
    EXPECT_EQ(types, (std::set<std::string>{"time", "0001", "feda", "fed9", "lpr"}));
    // Order matters here: plates come by frame and, within a frame, by output number.
    EXPECT_EQ(plates, (std::vector<std::string>{"0:0:B-FS 1024", "0:1:M-XY 77", "3:0:HH-AB 12",
                                                "3:1:K-CD 345", "3:2:D-EF 6789", "6:0:S-GH 4242"}));

    // --type, --frame, --frames and --time pick exactly the matching lines
    // of the full listing (frames [first, end)).
    struct Filter {
        std::vector<std::string> args;
        // An empty type accepts all types.
        std::string type;
        int first;
        int end;
    };
    // Times follow the same half-open rule as frames: 22:13:22Z/22:13:26Z takes seconds 22 to 25,
    // frames 2 to 5. An end past the file, as in 6:100, stops at the last frame, and combined
    // options must all match. Frame 1 is encrypted, so its expected list is empty while the status
    // stays 0.
    const Filter filters[] = {
        {{"--type", "lpr"}, "lpr", 0, 8},
        {{"--type", "time"}, "time", 0, 8},
        {{"--type", "feda"}, "feda", 0, 8},
        {{"--frame", "3"}, "", 3, 4},
        {{"--frame", "1"}, "", 1, 2},
        {{"--frame", "2", "--type", "0001"}, "0001", 2, 3},
        {{"--frames", "3"}, "", 3, 4},
        {{"--frames", "2:4"}, "", 2, 4},
        {{"--frames", "5:"}, "", 5, 8},
        {{"--frames", ":3"}, "", 0, 3},
        {{"--frames", "6:100"}, "", 6, 8},
        {{"--frames", "2:7", "--type", "lpr"}, "lpr", 2, 7},
        {{"--time", "2023-11-14T22:13:22Z/2023-11-14T22:13:26Z"}, "", 2, 6},
        {{"--time", "1700000005/"}, "", 5, 8},
        {{"--time", "/2023-11-14T22:13:23Z"}, "", 0, 3},
        {{"--time", "1700000003/", "--frames", ":5"}, "", 3, 5},
    };
    for (const Filter& filter : filters) {
        std::vector<std::string> args = {"userdata", sample_, "--json"};
        args.insert(args.end(), filter.args.begin(), filter.args.end());
        const RunResult picked = RunTool(args);
        ASSERT_EQ(picked.status, 0) << picked.err;
        std::vector<Json> expected;
        for (const Json& item : items) {
            if ((filter.type.empty() || item["type"] == filter.type) &&
                item["frame"] >= filter.first && item["frame"] < filter.end) {
                expected.push_back(item);
            }
        }
        // Vector equality also checks the order and every field, so a filter may drop lines but
        // not alter them. Reading args[1] relies on each entry having an option and its value.
        EXPECT_EQ(JsonLines(picked.out), expected) << filter.args.front() << " " << filter.args[1];
    }
}

// info lists the selected frames and totals them alone; decrypt writes
// the stream header and the selected frames.
TEST_F(SampleTest, FrameSelectionOnInfoAndDecrypt) {
    const RunResult all = RunTool({"info", sample_, "--json"});
    const RunResult some = RunTool({"info", sample_, "--json", "--frames", "2:5"});
    ASSERT_EQ(some.status, 0) << some.err;
    const Json allDoc = Json::parse(all.out);
    const Json doc = Json::parse(some.out);
    ASSERT_EQ(doc["frames"].size(), 3u);
    // Rows are equal as a whole, so a selected frame keeps its index and offset from the full file
    // instead of being renumbered.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(doc["frames"][i], allDoc["frames"][i + 2]);
    EXPECT_EQ(doc["totals"]["frames"], 3);
    // Of frames 2, 3 and 4 only frame 4 is encrypted.
    EXPECT_EQ(doc["totals"]["encrypted"], 1);
    // The video segment of the frames listed begins before them, at frame 0.
    EXPECT_EQ(doc["video"], allDoc["video"]);

    // Second 26 with an open end selects frames 6 and 7. Frame 7 still counts as encrypted
    // although the key reads it.
    const RunResult byTime = RunTool(
        {"info", sample_, "--time", "2023-11-14T22:13:26Z/", "--key-file", sample_ + ".key"});
    ASSERT_EQ(byTime.status, 0) << byTime.err;
    EXPECT_NE(byTime.out.find("totals: 2 frames (1 encrypted, 1 not encrypted)"), std::string::npos)
        << byTime.out;

    // decrypt starts the selection at the key frame before it, frame 0, which
    // carries its parameter sets; --exact writes the frames selected alone.
    const Stream source = ParseStream(ReadBytes(sample_));
    const std::string out = (dir_ / "cut.fss").string();
    // Selects frames 3 and 4, but the output holds 0 to 4. Frames 1 and 4 are decrypted, 0, 2 and
    // 3 are clear, and 0, 1 and 2 are the three reported as added.
    const RunResult cut =
        RunTool({"decrypt", sample_, "-o", out, "--key-file", sample_ + ".key", "--frames", "3:5"});
    ASSERT_EQ(cut.status, 0) << cut.err;
    const Stream fromKey = ParseStream(ReadBytes(out));
    EXPECT_EQ(fromKey.header, source.header);
    ASSERT_EQ(fromKey.frames.size(), 5u);
    EXPECT_EQ(fromKey.frames[0].bytes, source.frames[0].bytes);
    EXPECT_EQ(fromKey.frames[4].FrameId(), 1004u);
    EXPECT_NE(cut.out.find("decrypted:     2\nnot encrypted: 3\nfailed:        0\n"
                           "added:         3 frames before the selection, from key frame 0\n"),
              std::string::npos)
        << cut.out;

    // Writes to the same path as the run before, so the file already exists and -f is passed.
    const RunResult exact = RunTool({"decrypt", sample_, "-o", out, "--key-file", sample_ + ".key",
                                     "--frames", "3:5", "--exact", "-f"});
    ASSERT_EQ(exact.status, 0) << exact.err;
    EXPECT_EQ(exact.err, "framescope: warning: " + sample_ +
                             ": frame 3, the first written, is not a key frame: a decoder cannot "
                             "start there (without --exact the output starts at the key frame "
                             "before it)\n");
    const Stream written = ParseStream(ReadBytes(out));
    ASSERT_EQ(written.frames.size(), 2u);
    EXPECT_EQ(written.frames[0].bytes, source.frames[3].bytes);  // clear: as it was
    EXPECT_EQ(written.frames[1].FrameId(), 1004u);
    // Frame 4 was encrypted in the source; once decrypted, both low bits of its flags must be
    // zero.
    EXPECT_EQ(written.frames[1].Flags() & 3, 0);
    // "wrote" directly after the failed count shows that no "added:" line was printed in between.
    EXPECT_NE(exact.out.find("decrypted:     1\nnot encrypted: 1\nfailed:        0\nwrote"),
              std::string::npos)
        << exact.out;
}

}  // namespace sample_test
}  // namespace tooltest
