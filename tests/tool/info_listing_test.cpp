// What `info --summary`, `--fields` and `--csv` keep of the listing, and how,
// against the full listing of the same stream: the built-in sample.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tool_runner.h"

namespace tooltest {
// Named, not anonymous: the test sources of this program are compiled as one.
namespace info_listing_test {

using Json = nlohmann::ordered_json;  // the members' order is part of the output

// The whole text of --summary for the sample read without its key. The figures hang together: 8
// frames at 25 fps last 0.32 s, and 5342 * 8 / 0.32 gives 133550 bit/s. Items are counted over the
// 5 readable frames alone, so lpr 6 is 2 + 3 + 1 from frames 0, 3 and 6.
// FieldsPickTheColumnsAndTheMembers cuts this text in two, so a change here reaches that test as
// well.
const char kSummary[] =
    "stream header: word0 1, word2 21, word4 1\n"
    "codec: h264 (stream header)\n"
    "video: h264 Constrained Baseline, level 1, 64x64, 8 bit, 4:2:0, progressive, 25 fps (25/1), "
    "SAR 1:1 DAR 1:1 (from frame 0)\n"
    "\n"
    "totals: 8 frames (3 encrypted, 5 not encrypted), 1 key frame, 5342 bytes of frame data, 2 "
    "extension blocks\n"
    "items: time 5, 0001 2, lpr 6, fed9 2, feda 1\n"
    "unreadable: 3 frames encrypted and not read (no key: give --key-file or --key-env to read "
    "them)\n"
    "duration: 0.32 s, bit rate 133550 bit/s\n";

// Each test works on its own freshly made sample, written by the tool under test, and can cut or
// join copies of it without touching another test's files.
class InfoListingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name goes into the directory's name, which keeps the tests apart.
        dir_ = WorkDir(std::string("info_listing_") + test->name());
        sample_ = (dir_ / "sample.fss").string();
        // The path of the key, not the key itself. No test writes this file: the sample command
        // below has to leave it beside the stream.
        key_ = sample_ + ".key";
        const RunResult made = RunTool({"sample", "-o", sample_});
        // A fatal failure in SetUp keeps the test's body from running on a sample that was not
        // made.
        ASSERT_EQ(made.status, 0) << made.err;
    }

    // Runs info with --json before the caller's arguments and parses what it prints. The arguments
    // are taken by value, so the insertion leaves the caller's list as it was. A wrong status is
    // noted without stopping, and output that is not JSON makes parse throw, which fails the test.
    Json Document(std::vector<std::string> args, int status = 0) {
        args.insert(args.begin(), {"info", sample_, "--json"});
        const RunResult run = RunTool(args);
        EXPECT_EQ(run.status, status) << run.err;
        return Json::parse(run.out);
    }

    fs::path dir_;
    std::string sample_;
    std::string key_;
};

TEST_F(InfoListingTest, SummaryIsTheListingWithoutTheFrameTable) {
    const RunResult text = RunTool({"info", sample_, "--summary"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, kSummary);
    EXPECT_EQ(text.err, "");
    const RunResult decrypted = RunTool({"info", sample_, "--summary", "--key-file", key_});
    EXPECT_EQ(decrypted.status, 0) << decrypted.err;
    // The line feeds on both sides make this match a whole line, not part of one.
    EXPECT_NE(decrypted.out.find("\ndecrypted in memory: 3 frames\n"), std::string::npos)
        << decrypted.out;
    EXPECT_EQ(decrypted.out.find("unreadable"), std::string::npos) << decrypted.out;

    // JSON: the same document, less "frames", for a selection and a key too.
    for (const std::vector<std::string>& extra :
         std::vector<std::vector<std::string>>{{}, {"--frames", "2:5"}, {"--key-file", key_}}) {
        Json full = Document(extra);
        std::vector<std::string> args = extra;
        args.push_back("--summary");
        const Json summary = Document(args);
        // Without this check, erasing a missing member would do nothing and the comparison below
        // could pass without proving anything.
        ASSERT_TRUE(full.contains("frames"));
        full.erase("frames");
        // Comparing the dumps of ordered documents checks the order of the members as well as
        // their values.
        EXPECT_EQ(summary.dump(), full.dump()) << testing::PrintToString(extra);
    }
}

TEST_F(InfoListingTest, FieldsPickTheColumnsAndTheMembers) {
    const Json full = Document({});
    // Not the listing's own order, where frame_id comes early and nal_types last: the output must
    // follow the order asked for. The same names are spelled out again in the argument below, and
    // the two must agree.
    const std::vector<std::string> names = {"nal_types", "frame_id", "key_frame", "items"};
    const Json chosen = Document({"--fields", "nal_types,frame_id,key_frame,items"});
    EXPECT_EQ(chosen["fields"], Json(names));
    // Fatal, because the loop below indexes eight frames.
    ASSERT_EQ(chosen["frames"].size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        Json expected = Json::object();
        for (const std::string& name : names) expected[name] = full["frames"][i][name];
        EXPECT_EQ(chosen["frames"][i].dump(), expected.dump()) << "frame " << i;
    }
    // The rest of the document is the full one's.
    Json rest = chosen;
    rest.erase("fields");
    rest.erase("frames");
    Json fullRest = full;
    fullRest.erase("frames");
    EXPECT_EQ(rest.dump(), fullRest.dump());
    EXPECT_FALSE(full.contains("fields"));

    // Text: the head and the totals stay, the table has the columns named.
    const RunResult text = RunTool({"info", sample_, "--fields", "frame_id,encrypted,time"});
    EXPECT_EQ(text.status, 0) << text.err;
    // The match starts at the line feed of the blank line before the totals; adding 1 takes that
    // line feed into the head. The totals then start right at "totals:", and the expected table
    // fits between the two pieces.
    const std::string head(kSummary, std::string_view(kSummary).find("\ntotals:") + 1);
    const std::string totals(std::string_view(kSummary).substr(head.size()));
    EXPECT_EQ(text.out, head +
                            "  frame_id  encrypted  time\n"
                            "      1000  no         2023-11-14T22:13:20Z\n"
                            "      1001  yes        2023-11-14T22:13:21Z\n"
                            "      1002  no         2023-11-14T22:13:22Z\n"
                            "      1003  no         2023-11-14T22:13:23Z\n"
                            "      1004  yes        2023-11-14T22:13:24Z\n"
                            "      1005  no         2023-11-14T22:13:25Z\n"
                            "      1006  no         2023-11-14T22:13:26Z\n"
                            "      1007  yes        2023-11-14T22:13:27Z\n"
                            "\n" +
                            totals);
}

TEST_F(InfoListingTest, CsvIsTheFrameTableAlone) {
    const RunResult some =
        RunTool({"info", sample_, "--csv", "--fields", "index,items,key_frame,nal_types"});
    EXPECT_EQ(some.status, 0) << some.err;
    // The raw bytes are compared here to see the CR LF that ends each record. The text in `out`
    // comes without the carriage returns, as CsvOfDamagedStreams compares it with bare line feeds.
    EXPECT_EQ(std::string(some.outBytes.begin(), some.outBytes.end()),
              "index,items,key_frame,nal_types\r\n"
              "0,\"time,0001,lpr(2)\",yes,\"9,7,8,6,6,5\"\r\n"
              "1,unreadable,,\r\n"
              "2,\"time,fed9,0001\",no,\"9,6,1\"\r\n"
              "3,\"time,lpr(3)\",no,\"9,6,1\"\r\n"
              "4,unreadable,,\r\n"
              "5,\"time,feda\",no,\"9,6,1\"\r\n"
              "6,\"time,fed9,lpr\",no,\"9,6,1\"\r\n"
              "7,unreadable,,\r\n");
    EXPECT_EQ(some.err, "");

    // Without --fields, every field, in the order of the JSON members.
    const Json full = Document({});
    // The expected header is built from the JSON member names, so a new field needs no change
    // here, though the full record below does.
    std::string header;
    for (const auto& member : full["frames"][0].items()) {
        header += (header.empty() ? "" : ",") + member.key();
    }
    const RunResult all = RunTool({"info", sample_, "--csv", "--key-file", key_});
    EXPECT_EQ(all.status, 0) << all.err;
    const std::vector<std::string> lines = Lines(all.out);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], header);
    EXPECT_EQ(lines[2],
              "1,2160,813,2,1001,2023-11-14T22:13:21Z,1700000001,1700000001,781,0,0,0,2,yes,"
              "decrypted,\"time,feda\",no,P,-,\"9,6,1\"");

    const RunResult selected = RunTool({"info", sample_, "--csv", "--frames", "2:4"});
    EXPECT_EQ(selected.status, 0) << selected.err;
    // The header and frames 2 and 3.
    EXPECT_EQ(Lines(selected.out).size(), 3u);
}

// Damage ends the records with the message on standard error; the ranges
// that --resync skips are told there too, never among the records.
TEST_F(InfoListingTest, CsvOfDamagedStreams) {
    const Bytes sample = ReadBytes(sample_);
    const fs::path cut = dir_ / "cut.fss";
    // Frame 1 starts at 2160 and is 813 bytes long, so frame 2 starts at 2973. Cutting at 3000
    // leaves 27 bytes of it, too few for its header, and that is the offset the message must name.
    WriteBytes(cut, Bytes(sample.begin(), sample.begin() + 3000));
    const RunResult damaged = RunTool({"info", cut.string(), "--csv", "--fields", "index"});
    EXPECT_EQ(damaged.status, 1);
    // The records of the two whole frames are still written before the failure ends the run.
    EXPECT_EQ(damaged.out, "index\n0\n1\n");
    EXPECT_NE(damaged.err.find("offset 2973: frame 2: frame header cut short"), std::string::npos)
        << damaged.err;

    const fs::path joined = dir_ / "joined.fss";
    Bytes bytes = ReadBytes(cut);  // the cut frame and the second stream header are skipped
    bytes.insert(bytes.end(), sample.begin(), sample.end());
    WriteBytes(joined, bytes);
    const RunResult resynced =
        RunTool({"info", joined.string(), "--csv", "--fields", "index,offset", "--resync"});
    // A resynced run that skipped something ends with a status of its own, neither 0 nor the 1 of
    // the damaged run above.
    EXPECT_EQ(resynced.status, 4) << resynced.err;
    EXPECT_EQ(Lines(resynced.out).size(), 11u) << resynced.out;  // the header, 2 + 8 frames
    EXPECT_EQ(resynced.out.find("skipped"), std::string::npos) << resynced.out;
    EXPECT_NE(resynced.err.find("skipped"), std::string::npos) << resynced.err;
}

}  // namespace info_listing_test
}  // namespace tooltest
