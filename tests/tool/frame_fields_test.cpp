// The frame table's fields: how --fields reads, how a row comes out as text
// and as CSV records, and that JSON and text tell the same frame.
#include "output/frame_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/csv_writer.h"
#include "output/frame_table.h"
#include "output/json_output.h"

namespace {

using fstool::CsvRecord;
using fstool::FrameField;
using fstool::FrameSummary;
using fstool::FrameTable;
using fstool::ItemKind;
using fstool::Readability;

struct CsvCase {
    const char* name;
    std::vector<std::string> fields;
    std::string record;
};

const CsvCase kCsvCases[] = {
    {"plain", {"0", "88", "yes"}, "0,88,yes\r\n"},
    {"comma", {"time,0001,lpr(2)", "9,6,1"}, "\"time,0001,lpr(2)\",\"9,6,1\"\r\n"},
    {"quote", {"say \"hi\"", "x"}, "\"say \"\"hi\"\"\",x\r\n"},
    {"line_feed_and_cr", {"two\nlines", "cr\r"}, "\"two\nlines\",\"cr\r\"\r\n"},
    {"empty_fields", {"", "", ""}, ",,\r\n"},
    // Alone, an empty field would make an empty line, which readers skip.
    {"one_empty_field", {""}, "\"\"\r\n"},
    // Spaces belong to the field and need no quotes.
    {"spaces", {" a b "}, " a b \r\n"},
};

TEST(CsvRecordTest, QuotesWhatRfc4180Needs) {
    for (const CsvCase& c : kCsvCases) {
        CsvRecord record;
        for (const std::string& field : c.fields) record.Add(field);
        EXPECT_EQ(record.Finish(), c.record) << c.name;
        // Each record after a finished one starts afresh.
        record.Add("next");
        EXPECT_EQ(record.Finish(), "next\r\n") << c.name;
    }
}

struct ChoiceCase {
    const char* list;
    std::vector<std::string> names;  // the fields chosen, in order
    std::string problem;             // the start of the message, when refused
};

const ChoiceCase kChoiceCases[] = {
    {"index", {"index"}, ""},
    {"time,index,nal_types", {"time", "index", "nal_types"}, ""},
    {" time , key_frame\t", {"time", "key_frame"}, ""},
    {"bogus", {}, "bogus is not a field; the fields are index, offset, frame_len, "},
    {"Time", {}, "Time is not a field"},
    {"key", {}, "key is not a field"},  // a heading of the text table, not a field
    {"", {}, "a field name is missing"},
    {"time,", {}, "a field name is missing"},
    {"time,,index", {}, "a field name is missing"},
    {"time,index,time", {}, "time is named twice"},
};

TEST(FrameFieldsTest, ChoiceReadsNamesInTheirOrder) {
    for (const ChoiceCase& c : kChoiceCases) {
        std::vector<const FrameField*> chosen;
        const std::string problem = fstool::ChooseFrameFields(c.list, chosen);
        if (c.problem.empty()) {
            EXPECT_EQ(problem, "") << c.list;
            std::vector<std::string> names;
            for (const FrameField* field : chosen) names.emplace_back(field->name);
            EXPECT_EQ(names, c.names) << c.list;
        } else {
            EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << c.list << ": " << problem;
        }
    }
}

TEST(FrameFieldsTest, RefusalListsEveryField) {
    std::vector<const FrameField*> chosen;
    const std::string problem = fstool::ChooseFrameFields("bogus", chosen);
    for (const FrameField& field : fstool::FrameFields()) {
        EXPECT_NE(problem.find(std::string(field.name)), std::string::npos) << field.name;
    }
}

// The sample's frame 0 (clear, with items and NAL units) and frame 1
// (encrypted, read without the key).
FrameSummary ClearFrame() {
    FrameSummary f;
    f.index = 0;
    f.offset = 88;
    f.header.frameLen = 2072;
    f.header.frameType = 1;
    f.header.frameId = 1000;
    f.header.dataLen = 2040;
    f.header.blockNumA = 1;
    f.header.blockNumB = 1;
    f.header.blockSize = 16;
    f.time = 1700000000;
    f.items = {{ItemKind::Time, 1}, {ItemKind::Item0001, 1}, {ItemKind::Outputs, 2}};
    f.nals = fstool::FrameNals{{9, 7, 8, 6, 6, 5}, true, 'I', 0, "progressive"};
    return f;
}

FrameSummary UnreadFrame() {
    FrameSummary f;
    f.index = 1;
    f.offset = 2160;
    f.header.frameId = 1001;
    f.header.flags = 2;
    f.time = 1700000001;
    f.readability = Readability::NoKey;
    return f;
}

std::vector<const FrameField*> Chosen(const char* list) {
    std::vector<const FrameField*> chosen;
    EXPECT_EQ(fstool::ChooseFrameFields(list, chosen), "");
    return chosen;
}

TEST(FrameTableTest, TextColumnsOfTheFieldsChosen) {
    FrameTable table(Chosen("index,items,key_frame,nal_types,block_size"), false);
    EXPECT_EQ(table.Heading(), "index  items             key_frame  nal_types block_size\n");
    EXPECT_EQ(table.Row(ClearFrame()),
              "    0  time,0001,lpr(2)  yes        9,7,8,6,6,5         16\n");
    // What the frame does not tell is "?"; a right-aligned column follows
    // one space, a left-aligned one two; a last column on the left is not
    // padded.
    EXPECT_EQ(table.Row(UnreadFrame()),
              "    1  unreadable        ?          ?                  0\n");
    FrameTable last(Chosen("frame_id,encrypted"), false);
    EXPECT_EQ(last.Heading(), "  frame_id  encrypted\n");
    EXPECT_EQ(last.Row(UnreadFrame()), "      1001  yes\n");
}

TEST(FrameTableTest, DefaultTextTable) {
    FrameTable table;
    EXPECT_EQ(table.Heading(),
              "frame     offset type   frame_id  time                 data_len  blocks  encrypted  "
              "key  pict  tid  items             nal_types\n");
    EXPECT_EQ(table.Row(ClearFrame()),
              "    0         88    1       1000  2023-11-14T22:13:20Z     2040    2x16  no         "
              "yes  I     0    time,0001,lpr(2)  9,7,8,6,6,5\n");
}

TEST(FrameTableTest, CsvRecordsOfTheFieldsChosen) {
    FrameTable table(Chosen("index,time,items,key_frame,nal_types"), true);
    EXPECT_EQ(table.Heading(), "index,time,items,key_frame,nal_types\r\n");
    EXPECT_EQ(table.Row(ClearFrame()),
              "0,2023-11-14T22:13:20Z,\"time,0001,lpr(2)\",yes,\"9,7,8,6,6,5\"\r\n");
    // What the frame does not tell is an empty field.
    EXPECT_EQ(table.Row(UnreadFrame()), "1,2023-11-14T22:13:21Z,unreadable,,\r\n");
}

// JSON and text tell the same: each field's JSON member in table order, and
// a cell not known only where JSON says null.
TEST(FrameTableTest, JsonMembersFollowTheFields) {
    for (const FrameSummary& frame : {ClearFrame(), UnreadFrame()}) {
        const fstool::Json json = fstool::FrameJson(frame);
        ASSERT_EQ(json.size(), fstool::FrameFields().size());
        auto member = json.begin();
        for (const FrameField& field : fstool::FrameFields()) {
            EXPECT_EQ(member.key(), field.name);
            std::string cell;
            if (!field.column.cell(frame, cell)) {
                EXPECT_TRUE(member.value().is_null()) << field.name;
                EXPECT_EQ(cell, "") << field.name;
            }
            if (frame.Readable()) {
                EXPECT_FALSE(member.value().is_null()) << field.name;
            }
            ++member;
        }
    }
    const fstool::Json some = fstool::FrameJson(ClearFrame(), Chosen("nal_types,index"));
    EXPECT_EQ(some.dump(), R"({"nal_types":[9,7,8,6,6,5],"index":0})");
}

}  // namespace
