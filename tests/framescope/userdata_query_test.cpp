// SA_GetUserDataInfo and SA_GetUserDataInfoEx through the built library, with
// the recording logging stand-in: the order of the argument checks and their
// reports, what reaches the parser, the result records byte for byte and the
// notification callback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "byte_records.h"
#include "case_name.h"
#include "framebuild.h"
#include "framescope.h"
#include "notification_recorder.h"
#include "reports.h"

namespace {

using framebuild::Bytes;
using framebuild::Codec;
using framebuild::Item;
using fstest::FirstDifference;
using fstest::Notification;
using fstest::PutBytes;
using fstest::PutLe16;
using fstest::PutLe32;
using Recorder = fstest::NotificationRecorder;

// Marks bytes that nobody has written. The tests compare whole buffers, so a record that is filled
// too far, or padding that is touched, shows up as a difference from A5.
constexpr std::uint8_t kSentinel = 0xA5;
// Tells the query's own reports from those of the parser, which come from files under
// src/streamanalyze/.
constexpr const char* kQueryFile = "src/framescope/userdata_query.cpp";
constexpr std::int32_t kId = -7;

constexpr std::uint16_t kTag0001 = 0x0001;
// FED1, FED4 and FED2 belong to the query types 1, 2 and 3 but have no decoder. Asking for one of
// them alone fails with SA_ERR_USERDATA_PARSE, while an all-types query that ends on one still
// returns 0.
constexpr std::uint16_t kTagFED1 = 0xFED1;
constexpr std::uint16_t kTagFED2 = 0xFED2;
constexpr std::uint16_t kTagTime = 0xFED3;
constexpr std::uint16_t kTagFED4 = 0xFED4;
constexpr std::uint16_t kTagLpr = 0xFED5;
constexpr std::uint16_t kTagFED9 = 0xFED9;
constexpr std::uint16_t kTagFEDA = 0xFEDA;
// Belongs to no query type. An all-types query that ends on such an item fails, in contrast to one
// that ends on a listed tag without a decoder.
constexpr std::uint16_t kTagUnlisted = 0x1234;

// Offsets of the outputs record's iSize in the two layouts.
constexpr std::size_t kLprSizeSingle = offsetof(tLpr, iSize);
// In the composite record the outputs record is nested, so its size field lies at the sum of two
// offsets.
constexpr std::size_t kLprSizeAll = offsetof(tUserDataAll, stLpr) + offsetof(tLpr, iSize);
// The composite record and a guard of sentinel bytes behind it.
constexpr std::size_t kRecordSize = sizeof(tUserDataAll) + 32;

// Neighbouring bytes differ, so data copied from or to a wrong offset cannot compare equal by
// chance. Values wrap after 0xFF: the longer items run through the byte range more than once.
Bytes Counting(std::size_t count, std::uint8_t first) {
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(first + i);
    return out;
}

// The count must not exceed the size of the input; it is not checked.
Bytes Prefix(const Bytes& bytes, std::size_t count) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(count));
}

// The 16 bytes of a tTime.
void PutTime(Bytes& record, std::size_t at, std::uint16_t year, std::uint16_t month,
             std::uint16_t day, std::uint16_t hour, std::uint16_t minute, std::uint16_t second,
             std::uint32_t count) {
    // Six 16-bit fields take 12 bytes and the 32-bit count the last 4. The arguments follow the
    // order in memory.
    PutLe16(record, at + 0, year);
    PutLe16(record, at + 2, month);
    PutLe16(record, at + 4, day);
    PutLe16(record, at + 6, hour);
    PutLe16(record, at + 8, minute);
    PutLe16(record, at + 10, second);
    PutLe32(record, at + 12, count);
}

// 3600 seconds after the start of 1970 is 01:00:00 on 1 January, with no shift for a local time
// zone. The raw count is kept beside the split fields.
void PutTime3600(Bytes& record, std::size_t at) { PutTime(record, at, 1970, 1, 1, 1, 0, 0, 3600); }

// A sentinel-filled result buffer whose outputs record accepts 80 bytes per
// output, in either layout.
Bytes PreparedRecord() {
    // A test uses only one of the two layouts, yet both sizes are written, so one helper serves
    // all. In the composite layout the single-record size falls on bytes 4 to 7 of the time
    // record, where a stored time overwrites it. Tests build their expectation from the same
    // buffer, so the extra value does no harm.
    Bytes record(kRecordSize, kSentinel);
    PutLe32(record, kLprSizeSingle, 80);
    PutLe32(record, kLprSizeAll, 80);
    return record;
}

framebuild::FrameOptions HeaderValues() {
    // Each value has its top bit set for its width. ExpectCallerValues looks for exactly these
    // numbers in every notification.
    framebuild::FrameOptions options;
    options.frameType = 0xF1;  // top bit set: widened with zeros, never sign-extended
    options.frameId = 0xCAFEBABE;
    options.absTime = 0x87654321;
    return options;
}

Bytes AccessUnitWith(const std::vector<Item>& items, Codec codec = Codec::H264,
                     std::size_t sliceBytes = 64) {
    // The slice size matters only where a test needs a frame of a certain length: InParamSizes
    // asks for 300 bytes so that the frame exceeds 256.
    return framebuild::MakeAccessUnit(
        codec, framebuild::MakeUserDataSei(codec, framebuild::MakeContainer(items)), sliceBytes);
}

Bytes FrameWith(const std::vector<Item>& items, Codec codec = Codec::H264,
                std::size_t sliceBytes = 64) {
    return framebuild::MakeFrame(AccessUnitWith(items, codec, sliceBytes), HeaderValues());
}

InParam ParamFor(std::int32_t type, const Bytes& frame, Recorder* recorder,
                 std::int32_t videoType = SA_VIDEO_H264) {
    InParam param;
    // Clears the fields not set below, and any padding, so that every byte the query may copy from
    // this record has a defined value.
    std::memset(&param, 0, sizeof param);
    param.iSize = static_cast<std::int32_t>(sizeof param);
    param.iType = type;
    // Only the pointer is kept. The frame must outlive the record and must not be reallocated
    // before the call; changing its bytes in place is fine, and several refusal rows do so.
    param.pucFrameBuf = frame.data();
    param.iFrameLen = static_cast<std::int32_t>(frame.size());
    param.iVideoType = videoType;
    param.iId = kId;
    // The recorder is found through the running test: pUser is under test.
    param.pfnNotify = recorder != nullptr ? &fstest::RecordNotifyToActive : nullptr;
    param.pUser = recorder;
    return param;
}

// paramSize is the number of leading bytes the query may take from the record, the whole of it
// unless a test says otherwise. The output length stays kRecordSize even when the record is null.
std::int32_t QueryEx(const InParam& param, void* record,
                     std::int32_t paramSize = static_cast<std::int32_t>(sizeof(InParam))) {
    return SA_GetUserDataInfoEx(&param, paramSize, record, static_cast<std::int32_t>(kRecordSize));
}

// Shared by all tests of both entries. The usual course is: build a frame and a prepared record,
// copy the record as the expectation, run the query, then compare the record, the recorded
// notifications and the reports.
class UserDataQuery : public testing::Test {
  protected:
    void SetUp() override { fstest::ResetReports(); }

    static std::vector<fstest::Report> Reports() {
        fstest::RecordedReports recorded = fstest::TakeReports();
        // Logging calls that do not add up to proper reports fail the test here, whatever the test
        // itself looks for.
        EXPECT_TRUE(recorded.wellFormed) << recorded.problem;
        return recorded.reports;
    }

    // Exactly one report, made by the query itself at the line of its check.
    static void ExpectOneQueryReport(const std::string& message) {
        const std::vector<fstest::Report> reports = Reports();
        // A failed ASSERT leaves this helper before the first element is touched. It does not end
        // the calling test, which goes on with its next statement.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].message, message);
        EXPECT_EQ(reports[0].file, kQueryFile);
        // Looks up the source text at the place the report names. It must hold the macro with this
        // very message, so a report that carries the right text but points elsewhere is caught.
        EXPECT_THAT(fstest::SourceLine(reports[0]),
                    testing::HasSubstr("FS_REPORT(\"" + message + "\")"));
    }

    // Exactly one report: the parser's refusal of the codec, with no text.
    static void ExpectOneCodecReport() {
        const std::vector<fstest::Report> reports = Reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].message, "");
        EXPECT_THAT(reports[0].file, testing::StartsWith("src/streamanalyze/"));
        EXPECT_THAT(fstest::SourceLine(reports[0]), testing::HasSubstr("FS_REPORT(\"\")"));
    }

    // What the caller passed in, or wrote into the frame header, must arrive unchanged in each
    // notification, whatever item it is for.
    void ExpectCallerValues(const Notification& call) const {
        EXPECT_EQ(call.iId, kId);
        EXPECT_EQ(call.pUser, &recorder_);
        EXPECT_EQ(call.info.iSize, 16);
        EXPECT_EQ(call.info.uiFrameId, 0xCAFEBABEu);
        EXPECT_EQ(call.info.uiFrameType, 0xF1u);
        EXPECT_EQ(call.info.uiAbsTime, 0x87654321u);
    }

    // Declared before active_, which takes a reference to it. Members are destroyed in reverse, so
    // the registration ends while the recorder still exists.
    Recorder recorder_;
    fstest::ActiveRecorder active_{recorder_};
};

// ---------------------------------------------------------------------------
// What each query type stores and notifies.

// Every tag once; the tags without a decoder sit between the others.
const Bytes k0001 = Counting(10, 0x10);
// The payloads use separate ranges of values: 10 to 19, 40 to 53, 80 to 8B, C0 to C5 and D0 to D5.
// None contains A5, so a byte in the record shows which item it came from, or that nothing was
// written.
const Bytes kFEDA = Counting(20, 0x40);
const Bytes kFED9 = Counting(12, 0x80);
const Bytes kOutput0 = Counting(6, 0xC0);
const Bytes kOutput1 = Counting(6, 0xD0);
const Bytes kOutputs[] = {kOutput0, kOutput1};
const Bytes kTime3600 = framebuild::TimeItemData(3600);

// An all-types query notifies in the order of the items, so the expected calls for type 255 follow
// this list: time, 0001, FEDA, FED9 and then the two outputs. The items without a decoder leave no
// trace.
const std::vector<Item> kEveryTag = {
    {kTagFED1, {1, 2, 3}}, {kTagTime, kTime3600},
    {kTag0001, k0001},     {kTagFED4, {4, 5}},
    {kTagFEDA, kFEDA},     {kTagFED9, kFED9},
    {kTagFED2, {6}},       {kTagLpr, framebuild::OutputsItemData(2, kOutputs)},
};

// Items longer than what their records keep (the payload is 1018 bytes).
const Bytes kLongTime = {0x10, 0x0E, 0x00, 0x00, 0x77, 0x88};
// Each long item exceeds its record: 100 bytes against 64, 556 against 552, 332 against 328, and
// the time item has 6 bytes where 4 are used. The data makes 994 bytes in all; four item headers
// of 4 bytes and 8 bytes of container bring it to 1018.
const Bytes kLong0001 = Counting(100, 0x20);
const Bytes kLongFEDA = Counting(556, 0x31);
const Bytes kLongFED9 = Counting(332, 0x47);
const std::vector<Item> kLongItems = {
    {kTagTime, kLongTime},
    {kTag0001, kLong0001},
    {kTagFEDA, kLongFEDA},
    {kTagFED9, kLongFED9},
};

// These short lists differ in their last item, because the result of an all-types query is decided
// by the last item it meets and not by the worst one.
const std::vector<Item> kTimeThenUnlisted = {{kTagTime, kTime3600}, {kTagUnlisted, {9, 9}}};
const std::vector<Item> kUnlistedThenTime = {{kTagUnlisted, {9, 9}}, {kTagTime, kTime3600}};
const std::vector<Item> kTimeThenFED1 = {{kTagTime, kTime3600}, {kTagFED1, {9}}};
const std::vector<Item> kOnlyFED1 = {{kTagFED1, {9}}};
const std::vector<Item> kNoItems = {};

constexpr std::size_t kAll0001 = offsetof(tUserDataAll, stItem0001);
constexpr std::size_t kAllFEDA = offsetof(tUserDataAll, ucItemFEDA);
constexpr std::size_t kAllFED9 = offsetof(tUserDataAll, ucItemFED9);
constexpr std::size_t kAllLpr = offsetof(tUserDataAll, stLpr);
// The 8 bytes in front of the outputs and the first two slots in full. Both callbacks are checked
// against this range, which proves that the second output was already stored when the first was
// notified.
constexpr std::size_t kLprBytesUsed = offsetof(tLpr, ucOutput) + 2 * SA_LPR_SLOT_SIZE;

// The record has 72 bytes: its own size, 64 bytes of data from offset 4, and the length at 68. The
// length counts the bytes kept, so an item of 100 bytes gives 64. Callers cut the data to 64
// first, as longer data would run into the length field. With 10 bytes of data, offsets 14 to 67
// keep the sentinel.
void Put0001(Bytes& r, std::size_t at, const Bytes& data) {
    PutLe32(r, at, 72);
    PutBytes(r, at + 4, data);
    PutLe32(r, at + 68, static_cast<std::uint32_t>(data.size()));
}

// Each output fills only the first 6 bytes of its slot. The rest of the slot is expected to stay
// A5, so the query must not clear it.
void PutTwoOutputs(Bytes& r, std::size_t at) {
    PutLe32(r, at, 2);  // iSize, at + 4, stays as the caller set it
    PutBytes(r, at + 8, kOutput0);
    PutBytes(r, at + 8 + SA_LPR_SLOT_SIZE, kOutput1);
}

void StoreEveryTagAll(Bytes& r) {
    PutTime3600(r, 0);
    Put0001(r, kAll0001, k0001);
    PutBytes(r, kAllFEDA, kFEDA);
    PutBytes(r, kAllFED9, kFED9);
    PutTwoOutputs(r, kAllLpr);
}

// The outputs record is left out on purpose: kLongItems has no outputs item, so that part must
// remain as prepared.
void StoreLongItemsAll(Bytes& r) {
    PutTime3600(r, 0);
    Put0001(r, kAll0001, Prefix(kLong0001, 64));
    PutBytes(r, kAllFEDA, Prefix(kLongFEDA, 552));
    PutBytes(r, kAllFED9, Prefix(kLongFED9, 328));
}

// An outputs item with two outputs more than the record has slots.
std::vector<Bytes> ManyOutputs() {
    std::vector<Bytes> outputs;
    for (std::size_t i = 0; i < SA_LPR_SLOTS + 2; ++i) {
        // Output i holds 0x10 + 2i and the value after it: 10 11, then 12 13, and so on.
        // Neighbouring outputs share no byte, so a slot filled from the wrong output is noticed.
        outputs.push_back(Counting(2, static_cast<std::uint8_t>(0x10 + 2 * i)));
    }
    return outputs;
}
// Must stand before kMoreOutputsThanSlots and the query table. Objects in one source file are
// initialised in the order of their definitions, and both of those read this list while they are
// being built.
const std::vector<Bytes> kManyOutputs = ManyOutputs();
const std::vector<Item> kMoreOutputsThanSlots = {
    {kTagLpr, framebuild::OutputsItemData(SA_LPR_SLOTS + 2, kManyOutputs)}};

// iNumOutputs counts the outputs stored: one per slot.
void StoreManyOutputs(Bytes& r, std::size_t at) {
    // The item names SA_LPR_SLOTS + 2 outputs, but the record counts only those it holds. The two
    // surplus outputs appear in the notifications alone.
    PutLe32(r, at, SA_LPR_SLOTS);
    for (std::size_t i = 0; i < SA_LPR_SLOTS; ++i) {
        PutBytes(r, at + 8 + i * SA_LPR_SLOT_SIZE, kManyOutputs[i]);
    }
}

struct ExpectedCall {
    std::int32_t type;
    Bytes data;
    // Bytes of the record that already hold their final value when this
    // callback comes (the item is stored before it is notified).
    std::size_t storedFrom = 0;
    // With both bounds left at 0 the range is empty and nothing is checked. The rows without a
    // record rely on this.
    std::size_t storedTo = 0;
};

// Every output is notified, also those past the last slot.
std::vector<ExpectedCall> ManyOutputCalls(std::size_t at) {
    std::vector<ExpectedCall> calls;
    // The whole outputs record must be final at every one of these calls, including the two for
    // outputs that have no slot.
    for (const Bytes& output : kManyOutputs) calls.push_back({7, output, at, at + sizeof(tLpr)});
    return calls;
}

// The expectation has three independent parts: the return code, the bytes written by store, and
// the notifications in order. A row may expect a write and a failure together, as the one that
// ends on an unlisted item does.
struct QueryCase {
    const char* name;
    // Points to one of the lists above. They live as long as the program, so copies of a row may
    // share them.
    const std::vector<Item>* items;
    std::int32_t type;
    // When false, the query gets a null record. It then only notifies, and passes each item in
    // full rather than cut to the size of a record.
    bool withRecord;
    std::int32_t code;
    void (*store)(Bytes& record);  // the expected writes; nullptr: none
    std::vector<ExpectedCall> calls;
};

void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

// Type 8 gives the same result as type 0, and its notification also carries type 0, not 8. Long
// items are cut in the notification too when there is a record: 6 bytes of time are announced as
// 4, but as 6 without a record.
const QueryCase kQueryCases[] = {
    {"type 0 time",
     &kEveryTag,
     0,
     true,
     0,
     [](Bytes& r) { PutTime3600(r, 0); },
     {{0, kTime3600, 0, 16}}},
    {"type 8 answered like 0",
     &kEveryTag,
     8,
     true,
     0,
     [](Bytes& r) { PutTime3600(r, 0); },
     {{0, kTime3600, 0, 16}}},
    {"type 1 FED1 has no decoder", &kEveryTag, 1, true, SA_ERR_USERDATA_PARSE, nullptr, {}},
    {"type 2 FED4 has no decoder", &kEveryTag, 2, true, SA_ERR_USERDATA_PARSE, nullptr, {}},
    {"type 3 FED2 has no decoder", &kEveryTag, 3, true, SA_ERR_USERDATA_PARSE, nullptr, {}},
    {"type 4 item 0001",
     &kEveryTag,
     4,
     true,
     0,
     [](Bytes& r) { Put0001(r, 0, k0001); },
     {{4, k0001, 0, 72}}},
    {"type 5 FEDA",
     &kEveryTag,
     5,
     true,
     0,
     [](Bytes& r) { PutBytes(r, 0, kFEDA); },
     {{5, kFEDA, 0, 20}}},
    {"type 6 FED9",
     &kEveryTag,
     6,
     true,
     0,
     [](Bytes& r) { PutBytes(r, 0, kFED9); },
     {{6, kFED9, 0, 12}}},
    {"type 7 outputs stored before the first is notified",
     &kEveryTag,
     7,
     true,
     0,
     [](Bytes& r) { PutTwoOutputs(r, 0); },
     {{7, kOutput0, 0, kLprBytesUsed}, {7, kOutput1, 0, kLprBytesUsed}}},
    {"type 255 every member",
     &kEveryTag,
     255,
     true,
     0,
     StoreEveryTagAll,
     {{0, kTime3600, 0, 16},
      {4, k0001, kAll0001, kAll0001 + 72},
      {5, kFEDA, kAllFEDA, kAllFEDA + 20},
      {6, kFED9, kAllFED9, kAllFED9 + 12},
      {7, kOutput0, kAllLpr, kAllLpr + kLprBytesUsed},
      {7, kOutput1, kAllLpr, kAllLpr + kLprBytesUsed}}},
    {"type 255 without record notifies only",
     &kEveryTag,
     255,
     false,
     0,
     nullptr,
     {{0, kTime3600}, {4, k0001}, {5, kFEDA}, {6, kFED9}, {7, kOutput0}, {7, kOutput1}}},

    // Long items: cut to their records with a record, whole without one.
    {"long time item keeps 4 bytes",
     &kLongItems,
     0,
     true,
     0,
     [](Bytes& r) { PutTime3600(r, 0); },
     {{0, Prefix(kLongTime, 4), 0, 16}}},
    {"long item 0001 keeps 64 bytes",
     &kLongItems,
     4,
     true,
     0,
     [](Bytes& r) { Put0001(r, 0, Prefix(kLong0001, 64)); },
     {{4, Prefix(kLong0001, 64), 0, 72}}},
    {"long FEDA keeps 552 bytes",
     &kLongItems,
     5,
     true,
     0,
     [](Bytes& r) { PutBytes(r, 0, Prefix(kLongFEDA, 552)); },
     {{5, Prefix(kLongFEDA, 552), 0, 552}}},
    {"long FED9 keeps 328 bytes",
     &kLongItems,
     6,
     true,
     0,
     [](Bytes& r) { PutBytes(r, 0, Prefix(kLongFED9, 328)); },
     {{6, Prefix(kLongFED9, 328), 0, 328}}},
    {"long items in every member",
     &kLongItems,
     255,
     true,
     0,
     StoreLongItemsAll,
     {{0, Prefix(kLongTime, 4), 0, 16},
      {4, Prefix(kLong0001, 64), kAll0001, kAll0001 + 72},
      {5, Prefix(kLongFEDA, 552), kAllFEDA, kAllFEDA + 552},
      {6, Prefix(kLongFED9, 328), kAllFED9, kAllFED9 + 328}}},
    {"long time item without record", &kLongItems, 0, false, 0, nullptr, {{0, kLongTime}}},
    {"long item 0001 without record", &kLongItems, 4, false, 0, nullptr, {{4, kLong0001}}},
    {"long FEDA without record", &kLongItems, 5, false, 0, nullptr, {{5, kLongFEDA}}},
    {"long FED9 without record", &kLongItems, 6, false, 0, nullptr, {{6, kLongFED9}}},
    {"long items without record",
     &kLongItems,
     255,
     false,
     0,
     nullptr,
     {{0, kLongTime}, {4, kLong0001}, {5, kLongFEDA}, {6, kLongFED9}}},

    {"outputs past the last slot notified not stored", &kMoreOutputsThanSlots, 7, true, 0,
     [](Bytes& r) { StoreManyOutputs(r, 0); }, ManyOutputCalls(0)},
    {"all types outputs past the last slot", &kMoreOutputsThanSlots, 255, true, 0,
     [](Bytes& r) { StoreManyOutputs(r, kAllLpr); }, ManyOutputCalls(kAllLpr)},

    // The all-types result follows the last item met.
    {"all types last item unlisted",
     &kTimeThenUnlisted,
     255,
     true,
     SA_ERR_USERDATA_PARSE,
     [](Bytes& r) { PutTime3600(r, 0); },
     {{0, kTime3600, 0, 16}}},
    {"all types unlisted then time",
     &kUnlistedThenTime,
     255,
     true,
     0,
     [](Bytes& r) { PutTime3600(r, 0); },
     {{0, kTime3600, 0, 16}}},
    {"all types last item without decoder",
     &kTimeThenFED1,
     255,
     true,
     0,
     [](Bytes& r) { PutTime3600(r, 0); },
     {{0, kTime3600, 0, 16}}},
    {"all types only an item without decoder", &kOnlyFED1, 255, true, 0, nullptr, {}},
    {"all types empty container", &kNoItems, 255, true, SA_ERR_USERDATA_PARSE, nullptr, {}},
    {"single type passes an unlisted item over",
     &kUnlistedThenTime,
     0,
     true,
     0,
     [](Bytes& r) { PutTime3600(r, 0); },
     {{0, kTime3600, 0, 16}}},
};

class QueryTypes : public UserDataQuery, public testing::WithParamInterface<QueryCase> {};

TEST_P(QueryTypes, StoreOnlyTheDocumentedBytesThenNotify) {
    const QueryCase& c = GetParam();
    const Bytes frame = FrameWith(*c.items);
    Bytes record = PreparedRecord();
    // Taken before the call, so it already holds the sentinel and both prepared sizes. store adds
    // the documented bytes, and every other byte must come back as it was.
    Bytes expected = record;
    if (c.store != nullptr) c.store(expected);
    if (c.withRecord) {
        // Makes the recorder keep a copy of the record at each callback. Comparing only after the
        // call could not show whether an item was stored before or after its notification.
        recorder_.watched = record.data();
        recorder_.watchedSize = record.size();
    }

    const InParam param = ParamFor(c.type, frame, &recorder_);
    EXPECT_EQ(QueryEx(param, c.withRecord ? record.data() : nullptr), c.code);

    if (c.withRecord) {
        EXPECT_EQ(FirstDifference(record, expected), "");
    }
    // Asserted rather than expected, since the loop below indexes both lists by the same counter.
    ASSERT_EQ(recorder_.calls.size(), c.calls.size());
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
        SCOPED_TRACE("callback " + std::to_string(i));
        const Notification& call = recorder_.calls[i];
        const ExpectedCall& want = c.calls[i];
        EXPECT_EQ(call.iType, want.type);
        EXPECT_EQ(call.iDataLen, static_cast<std::int32_t>(want.data.size()));
        EXPECT_EQ(call.data, want.data);
        ExpectCallerValues(call);
        if (c.withRecord) {
            ASSERT_EQ(call.recordAtCall.size(), expected.size());
            // Compares the record as it was during the callback with its final content. Only the
            // range of the item being notified is checked, because later items may not have been
            // stored yet.
            for (std::size_t b = want.storedFrom; b < want.storedTo; ++b) {
                ASSERT_EQ(call.recordAtCall[b], expected[b]) << "not yet stored: byte " << b;
            }
        }
    }
    // Holds for the failing rows as well: asking for an item without a decoder returns an error
    // but writes no report.
    EXPECT_TRUE(Reports().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, QueryTypes, testing::ValuesIn(kQueryCases), fstest::CaseName());

// ---------------------------------------------------------------------------
// The notifications of one query are bounded as a whole.

// An outputs item whose count names `count` outputs of zero bytes.
Item EmptyOutputs(std::int32_t count) { return {kTagLpr, framebuild::OutputsItemData(count, {})}; }

// A frame whose data is the user-data SEI alone.
Bytes SeiFrameWith(const std::vector<Item>& items) {
    // Leaves out the access unit around the SEI, so the size of the frame depends on the SEI
    // alone. The size test below counts on this.
    return framebuild::MakeFrame(
        framebuild::MakeUserDataSei(Codec::H264, framebuild::MakeContainer(items)), HeaderValues());
}

std::vector<Item> Repeated(const Item& item, std::size_t times) {
    return std::vector<Item>(times, item);
}

std::vector<Item> Joined(std::vector<Item> first, const std::vector<Item>& second) {
    // The first list is taken by value, so it can be extended and returned without changing the
    // caller's.
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A query may notify at most SA_MAX_NOTIFY times over all its items. Each row states how that
// budget is spent, and whether an item that comes too late for it is stored all the same.
struct FloodCase {
    const char* name;
    std::vector<Item> items;
    std::int32_t type;
    std::size_t outputsCalls;  // notifications of type 7, all first
    std::size_t timeCalls;     // then notifications of type 0
    bool timeStored;           // the time record holds 3600 afterwards
};

const Item kTimeItem3600{kTagTime, framebuild::TimeItemData(3600)};
// 127 items of 8 bytes: the largest count of items a 1024-byte payload holds.
const std::vector<Item> kFlood = Repeated(EmptyOutputs(0x7FFFFFFF), 127);

// Two items of 600 outputs name 1200 together, but the calls stop at SA_MAX_NOTIFY, so the second
// item gets only what the first left over. In the last row the outputs leave exactly 8 calls for 8
// time items: a bound that was one too low would lose the last of them.
const FloodCase kFloodCases[] = {
    {"HugeCountsInEveryItem", kFlood, GET_USERDATA_INFO_LPR, SA_MAX_NOTIFY, 0, false},
    {"HugeCountsAllTypes", kFlood, GET_USERDATA_INFO_ALL, SA_MAX_NOTIFY, 0, false},
    // The budget is the query's: the second item gets what the first left.
    {"TwoItemsShareTheBudget", Repeated(EmptyOutputs(600), 2), GET_USERDATA_INFO_LPR, SA_MAX_NOTIFY,
     0, false},
    // Spent before the time item: stored all the same, not notified.
    {"ItemAfterTheBudgetIsStoredOnly", Joined({EmptyOutputs(0x7FFFFFFF)}, {kTimeItem3600}),
     GET_USERDATA_INFO_ALL, SA_MAX_NOTIFY, 0, true},
    // Exactly the budget: every notification is made.
    {"ExactlyTheBudget", Joined({EmptyOutputs(SA_MAX_NOTIFY - 8)}, Repeated(kTimeItem3600, 8)),
     GET_USERDATA_INFO_ALL, SA_MAX_NOTIFY - 8, 8, true},
};

class NotificationBound : public UserDataQuery, public testing::WithParamInterface<FloodCase> {};

TEST_P(NotificationBound, OneQueryMakesAtMostSaMaxNotifyCalls) {
    const FloodCase& c = GetParam();
    const Bytes frame = SeiFrameWith(c.items);
    // Twice: a second query has a budget of its own.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("query " + std::to_string(round));
        // The recorder is shared by both rounds. Without clearing it, the second round would count
        // the calls of the first as well.
        recorder_.calls.clear();
        Bytes record = PreparedRecord();
        // Running out of budget is no error: the query still returns SA_OK.
        EXPECT_EQ(QueryEx(ParamFor(c.type, frame, &recorder_), record.data()), SA_OK);
        ASSERT_EQ(recorder_.calls.size(), c.outputsCalls + c.timeCalls);
        for (std::size_t i = 0; i < recorder_.calls.size(); ++i) {
            const std::int32_t want =
                i < c.outputsCalls ? GET_USERDATA_INFO_LPR : GET_USERDATA_INFO_TIME;
            ASSERT_EQ(recorder_.calls[i].iType, want) << "callback " << i;
        }
        // Only the time record is compared, since the outputs items write to another part of the
        // composite record. A single-type query for outputs puts its own record at offset 0, so
        // there this comparison would make no sense.
        if (c.type == GET_USERDATA_INFO_ALL) {
            Bytes expected = PreparedRecord();
            if (c.timeStored) PutTime3600(expected, 0);
            EXPECT_EQ(
                FirstDifference(Prefix(record, sizeof(tTime)), Prefix(expected, sizeof(tTime))),
                "");
        }
    }
    EXPECT_TRUE(Reports().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, NotificationBound, testing::ValuesIn(kFloodCases),
                         fstest::CaseName());

// The frame of the bound's documentation: 1068 bytes of 127 outputs items
// that, bounded per item only, made one query call back 128,016 times.
TEST_F(UserDataQuery, TheSmallFloodFrameIs1068Bytes) {
    // 32 bytes of frame header, a 6-byte marker, 5 bytes of size, 1024 bytes of payload and 1 byte
    // of trailing bits. The size takes 5 bytes because SEI sizes are written in steps of 255: four
    // bytes of FF make 1020, and a fifth adds the remaining 4.
    EXPECT_EQ(SeiFrameWith(kFlood).size(), 1068u);
}

// ---------------------------------------------------------------------------
// Argument checks of both entries: order, code, report, nothing written.

struct RefusalCase {
    const char* name;
    // Calls one entry with the valid frame and the result buffer as given,
    // spoiling what the row is about.
    std::function<std::int32_t(Bytes& frame, Bytes& record, InParam& param)> call;
    std::int32_t code;
    // The text of the failed condition as the report carries it. It also has to appear in the
    // source at the place the report names.
    const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// For the rows that only change the record's fields, after they have spoiled it.
std::int32_t Ex(const InParam& param, Bytes& record) { return QueryEx(param, record.data()); }

// The entry without an InParam: it takes neither a codec type nor a callback, so the tests can
// only look at its result, its record and its reports.
std::int32_t Plain(std::int32_t type, const std::uint8_t* frame, std::int32_t frameLen,
                   void* record) {
    return SA_GetUserDataInfo(type, frame, frameLen, record,
                              static_cast<std::int32_t>(kRecordSize));
}

std::int32_t Len(const Bytes& frame) { return static_cast<std::int32_t>(frame.size()); }

// Refused types are -1, 9 and 256, while 8 and 255 are accepted, so the accepted values do not
// form one unbroken range.
const char* const kTypeMessage = "_iType < GET_USERDATA_INFO_MIN || _iType > GET_USERDATA_INFO_MAX";
const char* const kPlainNullMessage = "_pucFrameBuf == NULL || _pvOutBuf == NULL";

// Rows that break several conditions fix the order. The record form checks the record pointer, the
// frame length, the frame pointer, the frame header and then the type. The plain form looks at its
// two pointers first and then shares the remaining checks.
const RefusalCase kRefusals[] = {
    {"ex null record",
     [](Bytes&, Bytes& r, InParam&) { return SA_GetUserDataInfoEx(nullptr, 32, r.data(), 0); },
     SA_ERR_NULL_ARGUMENT, "pInParam == NULL"},
    {"ex zero frame length",
     [](Bytes&, Bytes& r, InParam& p) {
         p.iFrameLen = 0;
         return Ex(p, r);
     },
     SA_ERR_FRAME_LEN, "_iFrameLen <= 0"},
    {"ex negative frame length",
     [](Bytes&, Bytes& r, InParam& p) {
         p.iFrameLen = INT32_MIN;
         return Ex(p, r);
     },
     SA_ERR_FRAME_LEN, "_iFrameLen <= 0"},
    {"ex zero length wins over null frame and bad type",
     [](Bytes&, Bytes& r, InParam& p) {
         // Three faults at once: the length is checked before the frame pointer and the type.
         p.iFrameLen = 0;
         p.pucFrameBuf = nullptr;
         p.iType = 9;
         return Ex(p, r);
     },
     SA_ERR_FRAME_LEN, "_iFrameLen <= 0"},
    {"ex null frame",
     [](Bytes&, Bytes& r, InParam& p) {
         // The record form treats a null frame as a bad header. The plain form gives
         // SA_ERR_NULL_ARGUMENT for the same mistake, because its pointer check comes first.
         p.pucFrameBuf = nullptr;
         return Ex(p, r);
     },
     SA_ERR_FRAME_HEADER, "pFrmHeader == NULL"},
    {"ex null frame wins over bad type",
     [](Bytes&, Bytes& r, InParam& p) {
         p.pucFrameBuf = nullptr;
         p.iType = -1;
         return Ex(p, r);
     },
     SA_ERR_FRAME_HEADER, "pFrmHeader == NULL"},
    {"ex invalid header",
     [](Bytes& f, Bytes& r, InParam& p) {
         f[4] ^= 1;  // uiFrameLen
         return Ex(p, r);
     },
     SA_ERR_FRAME_HEADER, "!IsValidFrameHeader"},
    {"ex invalid header wins over bad type",
     [](Bytes& f, Bytes& r, InParam& p) {
         // Changes the length of the data while uiFrameLen still counts the old one. The type is
         // wrong as well, and the header's error must win.
         f[20] ^= 1;  // uiDataLen
         p.iType = 9;
         return Ex(p, r);
     },
     SA_ERR_FRAME_HEADER, "!IsValidFrameHeader"},
    {"ex type 9",
     [](Bytes&, Bytes& r, InParam& p) {
         p.iType = 9;
         return Ex(p, r);
     },
     SA_ERR_TYPE_RANGE, kTypeMessage},
    {"ex type -1",
     [](Bytes&, Bytes& r, InParam& p) {
         p.iType = -1;
         return Ex(p, r);
     },
     SA_ERR_TYPE_RANGE, kTypeMessage},
    {"ex type 256",
     [](Bytes&, Bytes& r, InParam& p) {
         // One above the all-types value 255. Its low byte is 0, so a query that kept only 8 bits
         // of the type would take it for a time query.
         p.iType = 256;
         return Ex(p, r);
     },
     SA_ERR_TYPE_RANGE, kTypeMessage},
    {"plain null frame",
     [](Bytes& f, Bytes& r, InParam&) { return Plain(0, nullptr, Len(f), r.data()); },
     SA_ERR_NULL_ARGUMENT, kPlainNullMessage},
    {"plain null record",
     [](Bytes& f, Bytes&, InParam&) { return Plain(0, f.data(), Len(f), nullptr); },
     SA_ERR_NULL_ARGUMENT, kPlainNullMessage},
    {"plain null record wins over zero length and bad type",
     [](Bytes& f, Bytes&, InParam&) { return Plain(9, f.data(), 0, nullptr); },
     SA_ERR_NULL_ARGUMENT, kPlainNullMessage},
    {"plain zero frame length",
     [](Bytes& f, Bytes& r, InParam&) { return Plain(0, f.data(), 0, r.data()); }, SA_ERR_FRAME_LEN,
     "_iFrameLen <= 0"},
    {"plain invalid header",
     [](Bytes& f, Bytes& r, InParam&) {
         f[24] = 1;  // one extension block that uiFrameLen does not count
         f[26] = 1;
         return Plain(0, f.data(), Len(f), r.data());
     },
     SA_ERR_FRAME_HEADER, "!IsValidFrameHeader"},
    {"plain type 9",
     [](Bytes& f, Bytes& r, InParam&) { return Plain(9, f.data(), Len(f), r.data()); },
     SA_ERR_TYPE_RANGE, kTypeMessage},
};

class Refusals : public UserDataQuery, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, ReportTheFirstFailedCheckAndWriteNothing) {
    const RefusalCase& c = GetParam();
    // Apart from what the row spoils, the call is a valid all-types query over every kind of item.
    // If a check were skipped, the query would store and notify, and the comparisons below would
    // catch it.
    Bytes frame = FrameWith(kEveryTag);
    Bytes record = PreparedRecord();
    const Bytes before = record;
    InParam param = ParamFor(GET_USERDATA_INFO_ALL, frame, &recorder_);

    // The row may change the frame's bytes in place. param still points to them, as no row resizes
    // the frame.
    EXPECT_EQ(c.call(frame, record, param), c.code);

    EXPECT_EQ(FirstDifference(record, before), "");
    EXPECT_TRUE(recorder_.calls.empty());
    ExpectOneQueryReport(c.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, Refusals, testing::ValuesIn(kRefusals), fstest::CaseName());

TEST_F(UserDataQuery, EveryCheckReportsFromALineOfItsOwn) {
    Bytes frame = FrameWith(kEveryTag);
    Bytes record = PreparedRecord();
    std::vector<int> lines;
    for (const RefusalCase& c : kRefusals) {
        // A fresh copy for each row, because some rows damage the frame. The record below is built
        // from this copy, so both refer to the same bytes.
        Bytes f = frame;
        InParam param = ParamFor(GET_USERDATA_INFO_ALL, f, nullptr);
        // Each row must contribute its own report only; the reports of earlier rows are already in
        // the list.
        fstest::ResetReports();
        c.call(f, record, param);
        for (const fstest::Report& r : Reports()) lines.push_back(r.line);
    }
    // Six distinct checks of their own: five in the record form, one in the plain.
    std::sort(lines.begin(), lines.end());
    // unique removes only neighbouring duplicates, hence the sort before it.
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    // The plain form reports a bad length, header or type from the same place as the record form.
    // Had it copies of those three checks, there would be nine places.
    EXPECT_EQ(lines.size(), 6u);
}

// ---------------------------------------------------------------------------
// How much of the caller's record is taken.

struct SizeCase {
    const char* name;
    // Passed as the size argument of the call, not written into the record.
    std::int32_t size;
    std::int32_t code;
    bool notified;
    const char* queryMessage;  // the query's own report, or nullptr
    bool codecReport;          // the parser's report of codec 0
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

constexpr std::int32_t kWhole = static_cast<std::int32_t>(sizeof(InParam));

// Fields beyond the taken bytes count as 0. Taking the frame length's first byte alone turns 256,
// stored as 00 01 00 00, into 0. Stopping before the codec leaves codec 0, which the parser
// refuses; stopping before the callback still stores the time but notifies nobody. The size is
// unsigned, so negative values take the whole record, as does any size above it.
const SizeCase kSizeCases[] = {
    {"zero takes nothing", 0, SA_ERR_FRAME_LEN, false, "_iFrameLen <= 0", false},
    // The frame length is 256: its low byte alone is 0.
    {"low byte of the frame length", static_cast<std::int32_t>(offsetof(InParam, iFrameLen)) + 1,
     SA_ERR_FRAME_LEN, false, "_iFrameLen <= 0", false},
    {"up to the codec leaves codec 0", static_cast<std::int32_t>(offsetof(InParam, iVideoType)),
     SA_ERR_USERDATA_PARSE, false, nullptr, true},
    {"up to the callback leaves no callback",
     static_cast<std::int32_t>(offsetof(InParam, pfnNotify)), SA_OK, false, nullptr, false},
    {"whole record", kWhole, SA_OK, true, nullptr, false},
    {"more than the record", kWhole + 8, SA_OK, true, nullptr, false},
    {"minus one is all", -1, SA_OK, true, nullptr, false},
    {"most negative is all", INT32_MIN, SA_OK, true, nullptr, false},
};

class InParamSizes : public UserDataQuery, public testing::WithParamInterface<SizeCase> {};

TEST_P(InParamSizes, TakeThatManyLeadingBytes) {
    const SizeCase& c = GetParam();
    // The slice is long enough that a length of 256 lies within the frame, which the next
    // statement verifies. The user data comes before the slice, so it is still found when the
    // parse is cut at 256.
    const Bytes frame = FrameWith({{kTagTime, kTime3600}}, Codec::H264, 300);
    ASSERT_GE(frame.size(), 256u);
    Bytes record = PreparedRecord();
    Bytes expected = record;
    // Storing does not depend on the callback: the row that stops before pfnNotify expects the
    // time in the record and no call.
    if (c.code == SA_OK) PutTime3600(expected, 0);
    InParam param = ParamFor(GET_USERDATA_INFO_TIME, frame, &recorder_);
    param.iFrameLen = 256;
    param.iSize = 0;  // the record's own size is not read

    EXPECT_EQ(QueryEx(param, record.data(), c.size), c.code);

    EXPECT_EQ(FirstDifference(record, expected), "");
    if (c.notified) {
        ASSERT_EQ(recorder_.calls.size(), 1u);
        EXPECT_EQ(recorder_.calls[0].iType, 0);
        ExpectCallerValues(recorder_.calls[0]);
    } else {
        EXPECT_TRUE(recorder_.calls.empty());
    }
    // A row expects a report from the query, one from the parser, or none; the two kinds never
    // occur together here.
    if (c.queryMessage != nullptr) {
        ExpectOneQueryReport(c.queryMessage);
    } else if (c.codecReport) {
        ExpectOneCodecReport();
    } else {
        EXPECT_TRUE(Reports().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, InParamSizes, testing::ValuesIn(kSizeCases), fstest::CaseName());

// ---------------------------------------------------------------------------
// Codec types and the two SEI forms.

struct CodecCase {
    const char* name;
    // The form the SEI in the frame really has. videoType is what the caller claims, and the two
    // may disagree.
    Codec form;
    std::int32_t videoType;
    std::int32_t code;
    bool codecReport;
};

void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

// 21 and 22 both read the H.264 form and 23 the H.265 form. A known codec that does not match the
// frame just finds no user data and stays silent. The values 0 and 24 are not known at all, and
// only these cause a report, although the return code is the same.
const CodecCase kCodecCases[] = {
    {"h264 form codec 21", Codec::H264, 21, SA_OK, false},
    {"h264 form codec 22", Codec::H264, 22, SA_OK, false},
    {"h264 form codec 23", Codec::H264, 23, SA_ERR_USERDATA_PARSE, false},
    {"h265 form codec 21", Codec::H265, 21, SA_ERR_USERDATA_PARSE, false},
    {"h265 form codec 22", Codec::H265, 22, SA_ERR_USERDATA_PARSE, false},
    {"h265 form codec 23", Codec::H265, 23, SA_OK, false},
    {"codec 0", Codec::H264, 0, SA_ERR_USERDATA_PARSE, true},
    {"codec 24", Codec::H265, 24, SA_ERR_USERDATA_PARSE, true},
};

class Codecs : public UserDataQuery, public testing::WithParamInterface<CodecCase> {};

TEST_P(Codecs, SelectTheSeiForm) {
    const CodecCase& c = GetParam();
    const Bytes frame = FrameWith({{kTagTime, kTime3600}}, c.form);
    Bytes record = PreparedRecord();
    Bytes expected = record;
    if (c.code == SA_OK) PutTime3600(expected, 0);

    EXPECT_EQ(
        QueryEx(ParamFor(GET_USERDATA_INFO_ALL, frame, &recorder_, c.videoType), record.data()),
        c.code);

    EXPECT_EQ(FirstDifference(record, expected), "");
    // The frame holds a single time item, so a match gives one call even for an all-types query.
    EXPECT_EQ(recorder_.calls.size(), c.code == SA_OK ? 1u : 0u);
    if (c.codecReport) {
        ExpectOneCodecReport();
    } else {
        EXPECT_TRUE(Reports().empty());  // -105 has no report of the query's own
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Codecs, testing::ValuesIn(kCodecCases), fstest::CaseName());

// The plain form has no codec argument to choose with, so an H.265 SEI is the same to it as a
// frame without user data.
TEST_F(UserDataQuery, PlainFormReadsOnlyTheH264Form) {
    for (const Codec form : {Codec::H264, Codec::H265}) {
        const Bytes frame = FrameWith({{kTagTime, kTime3600}}, form);
        Bytes record = PreparedRecord();
        Bytes expected = record;
        if (form == Codec::H264) PutTime3600(expected, 0);
        EXPECT_EQ(Plain(GET_USERDATA_INFO_TIME, frame.data(), Len(frame), record.data()),
                  form == Codec::H264 ? SA_OK : SA_ERR_USERDATA_PARSE);
        EXPECT_EQ(FirstDifference(record, expected), "");
        EXPECT_TRUE(Reports().empty());
    }
}

TEST_F(UserDataQuery, FrameWithoutUserDataFailsSilently) {
    const Bytes frame =
        framebuild::MakeFrame(framebuild::MakeAccessUnit(Codec::H264, {}, 64), HeaderValues());
    // One type at offset 0 of the record, one with a record of its own, and all types: none may
    // leave anything behind when no user data is found.
    for (const std::int32_t type : {0, 4, 255}) {
        Bytes record = PreparedRecord();
        const Bytes before = record;
        EXPECT_EQ(QueryEx(ParamFor(type, frame, &recorder_), record.data()), SA_ERR_USERDATA_PARSE);
        EXPECT_EQ(Plain(type, frame.data(), Len(frame), record.data()), SA_ERR_USERDATA_PARSE);
        EXPECT_EQ(FirstDifference(record, before), "");
    }
    EXPECT_TRUE(recorder_.calls.empty());
    EXPECT_TRUE(Reports().empty());
}

// ---------------------------------------------------------------------------
// The frame length: the parse reads no further than the shorter of the
// caller's length and the header's uiFrameLen.

TEST_F(UserDataQuery, BytesBeyondTheHeadersFrameLengthAreNotParsed) {
    const Bytes withoutSei = framebuild::MakeAccessUnit(Codec::H264, {}, 64);
    const Bytes sei = framebuild::MakeUserDataSei(
        Codec::H264, framebuild::MakeContainer({{kTagTime, kTime3600}}));
    // A frame without user data, and behind it in the caller's buffer (and
    // within the caller's length) a user-data SEI.
    Bytes buffer = framebuild::MakeFrame(withoutSei, HeaderValues());
    // ParamFor takes the size of this whole buffer as the caller's length, so the SEI lies within
    // it. Only uiFrameLen, fixed when the frame was made, leaves the SEI out.
    buffer.insert(buffer.end(), sei.begin(), sei.end());
    buffer.insert(buffer.end(), 16, 0x55);
    Bytes record = PreparedRecord();
    const Bytes before = record;

    EXPECT_EQ(QueryEx(ParamFor(GET_USERDATA_INFO_ALL, buffer, &recorder_), record.data()),
              SA_ERR_USERDATA_PARSE);
    EXPECT_EQ(FirstDifference(record, before), "");
    EXPECT_TRUE(recorder_.calls.empty());

    // The same bytes counted by the header are found.
    Bytes data = withoutSei;
    // The counterpart: the same SEI, now part of the data. It shows that the first query failed
    // because of the header's length and not because the SEI could not be read.
    data.insert(data.end(), sei.begin(), sei.end());
    const Bytes counted = framebuild::MakeFrame(data, HeaderValues());
    EXPECT_EQ(QueryEx(ParamFor(GET_USERDATA_INFO_ALL, counted, &recorder_), record.data()), SA_OK);
    // The first query made no call, so a single one must stem from this query.
    EXPECT_EQ(recorder_.calls.size(), 1u);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(UserDataQuery, CallersLengthShorterThanTheFrameBoundsTheParse) {
    const Bytes sei = framebuild::MakeUserDataSei(
        Codec::H264, framebuild::MakeContainer({{kTagTime, kTime3600}}));
    const Bytes frame = FrameWith({{kTagTime, kTime3600}});
    // Data: 6-byte delimiter, then the SEI: marker (6), size (1), payload,
    // trailing bits (1). The parse needs everything but the trailing bits.
    const std::size_t seiAt = 32 + 6;
    // The length that includes the last payload byte but not the trailing bits. The SEI begins at
    // 32 + 6 = 38, so the cases cut at 43 (five of the six marker bytes), at 44 (marker whole,
    // size gone), one byte before the payload ends, and exactly at its end.
    const std::size_t payloadEnd = seiAt + sei.size() - 1;
    struct {
        const char* name;
        std::size_t length;
        std::int32_t code;
    } cases[] = {
        {"cut inside the marker", seiAt + 5, SA_ERR_USERDATA_PARSE},
        {"cut before the size", seiAt + 6, SA_ERR_USERDATA_PARSE},
        {"cut one byte short of the payload", payloadEnd - 1, SA_ERR_USERDATA_PARSE},
        {"whole payload", payloadEnd, SA_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly the caller's length, so a read past it is caught by the
        // address sanitizer.
        std::vector<std::uint8_t> buffer(frame.begin(),
                                         frame.begin() + static_cast<long>(c.length));
        buffer.shrink_to_fit();
        Bytes record = PreparedRecord();
        Bytes expected = record;
        // The header still states the full length in every case. A shorter caller's length is not
        // an error in itself; it fails only when the user data no longer fits.
        if (c.code == SA_OK) PutTime3600(expected, 0);
        EXPECT_EQ(QueryEx(ParamFor(GET_USERDATA_INFO_TIME, buffer, &recorder_), record.data()),
                  c.code);
        EXPECT_EQ(FirstDifference(record, expected), "");
    }
    EXPECT_TRUE(Reports().empty());
}

TEST_F(UserDataQuery, BuffersShorterThanAHeaderAreNotReadAsOne) {
    // Every length below the 32 bytes of a header, except 0, which has an error of its own.
    for (std::int32_t length = 1; length < 32; ++length) {
        SCOPED_TRACE(length);
        // Exactly sized; as a header these bytes would be invalid.
        const std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length), 0xFF);
        Bytes record = PreparedRecord();
        const Bytes before = record;

        // Needed in each round: the type check at the end leaves a report, and the next round
        // starts by expecting none.
        fstest::ResetReports();
        // These bytes would fail the header check with SA_ERR_FRAME_HEADER and a report. The
        // silent parse error shows that the query never treated them as a header.
        EXPECT_EQ(QueryEx(ParamFor(GET_USERDATA_INFO_ALL, buffer, &recorder_), record.data()),
                  SA_ERR_USERDATA_PARSE);
        EXPECT_TRUE(Reports().empty());

        EXPECT_EQ(Plain(GET_USERDATA_INFO_TIME, buffer.data(), length, record.data()),
                  SA_ERR_USERDATA_PARSE);
        EXPECT_TRUE(Reports().empty());

        // The type is checked even when the buffer is too short for a header, so a bad type is
        // still reported.
        EXPECT_EQ(QueryEx(ParamFor(9, buffer, &recorder_), record.data()), SA_ERR_TYPE_RANGE);
        ExpectOneQueryReport(kTypeMessage);

        EXPECT_EQ(FirstDifference(record, before), "");
    }
    EXPECT_TRUE(recorder_.calls.empty());
}

}  // namespace
