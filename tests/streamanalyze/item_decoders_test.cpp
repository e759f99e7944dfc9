// The item decoders, through the parser: what each writes into a result
// record (checked byte for byte against a sentinel-filled buffer, so a write
// outside the documented bytes fails), the clamps, both layouts, the
// notifications and the decoders' own reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "byte_order.h"
#include "case_name.h"
#include "parse_harness.h"

namespace {

using framebuild::Item;
using satest::Bytes;
using namespace streamanalyze;

// Bytes written at an offset of the result buffer.
struct Write {
    // Counted from the start of the whole result buffer, so a case that asks for all tags adds the
    // position of the member, such as 968 for the outputs.
    std::size_t offset;
    Bytes bytes;
};

// Describes a 32-bit field as the four bytes it must occupy, low byte first: Le32At(0, 72) expects
// 48 00 00 00 at offset 0. Negative fields are passed as their two's complement, so 0xFFFFFFFB
// stands for -5.
Write Le32At(std::size_t offset, std::uint32_t value) {
    Bytes b(4);
    byteorder::StoreLe32(b.data(), value);
    return {offset, b};
}

// Lays out the 16-byte time record: six 16-bit fields at offsets 0, 2, 4, 6, 8 and 10, then the
// raw 32-bit count at 12. For a count of 3600 the fields are 1970, 1, 1, 1, 0, 0 and the last four
// bytes are 10 0E 00 00.
Write TimeAt(std::size_t offset, std::uint16_t year, std::uint16_t month, std::uint16_t day,
             std::uint16_t hour, std::uint16_t minute, std::uint16_t second, std::uint32_t count) {
    Bytes b(16);
    const std::uint16_t fields[] = {year, month, day, hour, minute, second};
    for (std::size_t i = 0; i < 6; ++i) byteorder::StoreLe16(b.data() + 2 * i, fields[i]);
    byteorder::StoreLe32(b.data() + 12, count);
    return {offset, b};
}

// The length must not exceed bytes.size(), because the end iterator is formed without a check.
Bytes Prefix(const Bytes& bytes, std::size_t length) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

// The parentheses matter: in braces the two arguments would be read as a list of byte values, not
// as a length and a fill value.
Bytes Filled(std::size_t length, std::uint8_t value) { return Bytes(length, value); }

// The outputs item: `count`, then the outputs end to end, then `extra` bytes.
Bytes OutputsData(std::int32_t count, const std::vector<Bytes>& outputs, std::size_t extra = 0) {
    // The count goes in as given and need not match the number of outputs, which is how cases
    // state 0, -1 or 100000 outputs.
    Bytes b = framebuild::OutputsItemData(count, outputs);
    // With two 20-byte outputs and one extra byte, 41 bytes follow the count. The expected slices
    // are still 20 bytes each, so the remainder must not shift or lengthen them.
    b.insert(b.end(), extra, 0xEE);
    return b;
}

// Outputs 0..n-1 of `size` bytes, each of its own byte values.
std::vector<Bytes> Outputs(std::size_t n, std::size_t size) {
    std::vector<Bytes> outputs;
    for (std::size_t i = 0; i < n; ++i) {
        // The start value wraps in a byte: output 15 starts at 0x00 and output 16 at 0x10 again,
        // like output 0. Within the first sixteen, two outputs differ at every shared position, so
        // a mix-up of slots shows.
        outputs.push_back(satest::Counting(size, static_cast<std::uint8_t>(0x10 * (i + 1))));
    }
    return outputs;
}

// Expected slot contents for the outputs member at `lprAt`. Eight bytes of count and iSize come
// first, then slots 80 bytes apart, so slot 1 of the all-tags layout starts at 968 + 8 + 80 =
// 1056. `kept` is the length after all clamps and must not exceed the length of an output, as
// Prefix does not check it.
std::vector<Write> SlotWrites(std::size_t lprAt, const std::vector<Bytes>& outputs,
                              std::size_t kept, std::size_t slots) {
    std::vector<Write> writes;
    // Outputs past the last slot yield no expected write, so the bytes behind the slots must keep
    // their old values.
    for (std::size_t i = 0; i < outputs.size() && i < slots; ++i) {
        writes.push_back({lprAt + 8 + 80 * i, Prefix(outputs[i], kept)});
    }
    return writes;
}

// (notification type, data bytes) of each expected callback, in order.
using Seen = std::vector<std::pair<std::int32_t, Bytes>>;

// Expects one callback per output, with no limit by the slot count: twenty outputs give twenty
// callbacks although sixteen are stored. The data is cut to the same length as in the slot.
Seen SeenOutputs(const std::vector<Bytes>& outputs, std::size_t kept) {
    Seen seen;
    for (const Bytes& output : outputs) seen.emplace_back(7, Prefix(output, kept));
    return seen;
}

// The 64 guard bytes are compared like the rest, so a store that runs past the end of the largest
// record fails the test instead of hitting foreign memory.
constexpr std::size_t kBufferSize = sizeof(tUserDataAll) + 64;  // record and a guard
// Where the outputs member starts in the all-tags record: directly behind the FED9 member, at 640
// + 328.
constexpr std::size_t kAllLpr = 968;

// One table row. Rows are initialized by position, so a new or moved field means editing each row
// that reaches it.
struct DecodeCase {
    std::string name;
    std::vector<Item> items;
    std::int32_t dataType;
    // When false, the parser gets a null result pointer. Nothing may then be written, and the
    // callbacks carry the item data uncut, since the clamps come from the record's field sizes.
    bool withRecord;
    std::vector<Write> preset;  // caller-set fields (tLpr.iSize)
    std::vector<Write> writes;  // what the parse must write, and nothing else
    Seen seen;
    // No value means that no logging call at all is expected. A value means exactly one report
    // with that text.
    std::optional<std::string> report;
};

// GoogleTest picks this up by overload lookup and prints the case name in failure messages instead
// of a dump of the row's bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// Takes `a` by value so that the append works on a private copy. Where writes overlap, those from
// `b` win, as they are applied later.
std::vector<Write> Concat(std::vector<Write> a, const std::vector<Write>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The base clears the recorded log before each row, so a report from one row cannot be counted in
// the next.
class DecodeTest : public satest::WithCleanLog<testing::TestWithParam<DecodeCase>> {};

// Builds the expected image of the whole buffer, runs one parse and compares image, callbacks and
// log. The parse must return 0 even in rows where an item is refused: a bad item shows up only in
// the report and in the absence of writes and callbacks.
TEST_P(DecodeTest, StoresDocumentedBytesAndNotifies) {
    const DecodeCase& c = GetParam();
    Bytes buffer = satest::SentinelBuffer(kBufferSize);
    // The preset goes in before `expected` is copied from the buffer, so caller-set fields must
    // also come out of the parse unchanged. Offsets are not checked here and must lie within the
    // buffer.
    for (const Write& w : c.preset) std::copy(w.bytes.begin(), w.bytes.end(), &buffer[w.offset]);
    Bytes expected = buffer;
    for (const Write& w : c.writes) std::copy(w.bytes.begin(), w.bytes.end(), &expected[w.offset]);

    satest::Recorder recorder;
    // Lets the recorder keep the buffer's contents at the time of each callback, which the order
    // check further down compares.
    recorder.watched = buffer.data();
    recorder.watchedSize = buffer.size();
    EXPECT_EQ(satest::Parse(satest::MakeParam(c.dataType, &recorder),
                            satest::FrameDataWith(satest::Container(c.items)),
                            c.withRecord ? buffer.data() : nullptr),
              0);

    // Asserting byte by byte stops at the first difference and names its offset, which points
    // straight at the field concerned.
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        ASSERT_EQ(buffer[i], expected[i]) << "result buffer byte " << i;
    }
    Seen seen;
    for (const auto& call : recorder.calls) {
        EXPECT_EQ(call.iDataLen, static_cast<std::int32_t>(call.data.size()));
        seen.emplace_back(call.iType, call.data);
    }
    // Comparing the whole sequence checks number, order, type and data of the callbacks at once.
    EXPECT_EQ(seen, c.seen);
    // The store comes first: a single item's callbacks, its outputs' first
    // one included, already see the whole record.
    if (c.withRecord && c.items.size() == 1 && !recorder.calls.empty()) {
        // Restricted to single items, because with several the first callback runs before the
        // later items have been decoded and stored.
        EXPECT_EQ(recorder.calls.front().recordAtCall, expected);
    }
    if (c.report) {
        satest::ExpectOneReport(*c.report);
    } else {
        satest::ExpectNoLogCall();
    }
}

// 3600 is 0x0E10, low byte first. As seconds from the start of 1970 it gives 01:00:00 on the first
// day.
const Bytes kTime3600 = {0x10, 0x0E, 0x00, 0x00};
const Bytes k100 = satest::Counting(100);
// The values run from 1 and wrap to 0 at index 255, so the data has no single repeated fill byte
// that could hide a shifted copy.
const Bytes k600 = satest::Counting(600);
// Starting at 7 keeps these bytes different from k600 at the same index.
const Bytes k400 = satest::Counting(400, 7);

// Rows: name, items, requested tag, with a result record, caller-set fields,
// expected writes, expected callbacks (type, data), expected report.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Time, DecodeTest, testing::Values(
    DecodeCase{"Count3600", {{kTagTime, kTime3600}}, kTagTime, true, {},
               {TimeAt(0, 1970, 1, 1, 1, 0, 0, 3600)}, {{0, kTime3600}}, {}},
    DecodeCase{"SixBytesUseFirstFour", {{kTagTime, {0x10, 0x0E, 0, 0, 0x77, 0x88}}}, kTagTime,
               true, {}, {TimeAt(0, 1970, 1, 1, 1, 0, 0, 3600)}, {{0, kTime3600}}, {}},
    DecodeCase{"SixBytesWithoutRecord", {{kTagTime, {0x10, 0x0E, 0, 0, 0x77, 0x88}}}, kTagTime,
               false, {}, {}, {{0, {0x10, 0x0E, 0, 0, 0x77, 0x88}}}, {}},
    DecodeCase{"TwoBytesAreLowOrder", {{kTagTime, {0x10, 0x0E}}}, kTagTime, true, {},
               {TimeAt(0, 1970, 1, 1, 1, 0, 0, 3600)}, {{0, {0x10, 0x0E}}}, {}},
    DecodeCase{"EmptyItemIsEpoch", {{kTagTime, {}}}, kTagTime, true, {},
               {TimeAt(0, 1970, 1, 1, 0, 0, 0, 0)}, {{0, {}}}, {}},
    DecodeCase{"TopBitIsAfter2038", {{kTagTime, {0, 0, 0, 0x80}}}, kTagTime, true, {},
               {TimeAt(0, 2038, 1, 19, 3, 14, 8, 0x80000000u)}, {{0, {0, 0, 0, 0x80}}}, {}},
    DecodeCase{"AllTypesWritesOnlyBytes0To15", {{kTagTime, {0xFF, 0xFF, 0xFF, 0xFF}}}, kAllTags,
               true, {}, {TimeAt(0, 2106, 2, 7, 6, 28, 15, 0xFFFFFFFFu)},
               {{0, {0xFF, 0xFF, 0xFF, 0xFF}}}, {}}),
    fstest::CaseName{});

// Item 0001 is stored as a 72-byte record: its size at 0, up to 64 data bytes at 4 and the kept
// length at 68. With all tags it moves to 16, so the data lands at 20 and the length at 84. FEDA
// and FED9 are bare data, cut to 552 and 328 bytes, and sit at 88 and 640 in the all-tags record.
// Short items leave the rest of their member as it was.
INSTANTIATE_TEST_SUITE_P(Opaque, DecodeTest, testing::Values(
    DecodeCase{"Item0001CutTo64", {{kTag0001, k100}}, kTag0001, true, {},
               {Le32At(0, 72), {4, Prefix(k100, 64)}, Le32At(68, 64)}, {{4, Prefix(k100, 64)}}, {}},
    DecodeCase{"Item0001Short", {{kTag0001, Prefix(k100, 10)}}, kTag0001, true, {},
               {Le32At(0, 72), {4, Prefix(k100, 10)}, Le32At(68, 10)}, {{4, Prefix(k100, 10)}}, {}},
    DecodeCase{"Item0001AllTypes", {{kTag0001, k100}}, kAllTags, true, {},
               {Le32At(16, 72), {20, Prefix(k100, 64)}, Le32At(84, 64)}, {{4, Prefix(k100, 64)}}, {}},
    DecodeCase{"Item0001WithoutRecord", {{kTag0001, k100}}, kTag0001, false, {}, {},
               {{4, k100}}, {}},
    DecodeCase{"FEDACutTo552", {{kTagFEDA, k600}}, kTagFEDA, true, {},
               {{0, Prefix(k600, 552)}}, {{5, Prefix(k600, 552)}}, {}},
    DecodeCase{"FEDAAllTypesStopsAt640", {{kTagFEDA, k600}}, kAllTags, true, {},
               {{88, Prefix(k600, 552)}}, {{5, Prefix(k600, 552)}}, {}},
    DecodeCase{"FEDAShort", {{kTagFEDA, {9, 8, 7}}}, kTagFEDA, true, {},
               {{0, {9, 8, 7}}}, {{5, {9, 8, 7}}}, {}},
    DecodeCase{"FEDAWithoutRecord", {{kTagFEDA, k600}}, kTagFEDA, false, {}, {},
               {{5, k600}}, {}},
    DecodeCase{"FED9CutTo328", {{kTagFED9, k400}}, kTagFED9, true, {},
               {{0, Prefix(k400, 328)}}, {{6, Prefix(k400, 328)}}, {}},
    DecodeCase{"FED9AllTypes", {{kTagFED9, k400}}, kAllTags, true, {},
               {{640, Prefix(k400, 328)}}, {{6, Prefix(k400, 328)}}, {}},
    DecodeCase{"LaterShorterItemOverwritesItsPart",
               {{kTagFEDA, Filled(10, 0x11)}, {kTagFEDA, Filled(4, 0x22)}}, kTagFEDA, true, {},
               {{0, {0x22, 0x22, 0x22, 0x22, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}}},
               {{5, Filled(10, 0x11)}, {5, Filled(4, 0x22)}}, {}},
    DecodeCase{"EveryMemberOfTheComposite",
               {{kTagTime, kTime3600}, {kTag0001, Prefix(k100, 2)}, {kTagFEDA, {1}},
                {kTagFED9, {2}}, {kTagLpr, OutputsData(1, {{3}})}},
               kAllTags, true, {Le32At(972, 80)},
               {TimeAt(0, 1970, 1, 1, 1, 0, 0, 3600), Le32At(16, 72), {20, Prefix(k100, 2)},
                Le32At(84, 2), {88, {1}}, {640, {2}}, Le32At(968, 1), {976, {3}}},
               {{0, kTime3600}, {4, Prefix(k100, 2)}, {5, {1}}, {6, {2}}, {7, {3}}}, {}}),
    fstest::CaseName{});

const std::vector<Bytes> kTwo20 = Outputs(2, 20);
// Four outputs more than the sixteen slots.
const std::vector<Bytes> kTwenty2 = Outputs(20, 2);
// Ten bytes longer than a slot, so the slot size has to cut it even when iSize allows more.
const std::vector<Bytes> kOne90 = Outputs(1, 90);

// The caller sets iSize at offset 4 of the member, and each output is cut to the smallest of its
// own length, iSize and 80: 20 bytes stay 20 under 80, become 16 under 16, and 90 become 80 under
// 100. The stored count stops at 16, while callbacks go on up to SA_LPR_MAX_NOTIFY. A count or
// iSize of zero or less refuses the item before any write or callback.
INSTANTIATE_TEST_SUITE_P(Outputs, DecodeTest, testing::Values(
    DecodeCase{"TwoOutputs", {{kTagLpr, OutputsData(2, kTwo20)}}, kTagLpr, true, {Le32At(4, 80)},
               Concat({Le32At(0, 2)}, SlotWrites(0, kTwo20, 20, 16)), SeenOutputs(kTwo20, 20), {}},
    DecodeCase{"SizeCutsEachOutput", {{kTagLpr, OutputsData(2, kTwo20)}}, kTagLpr, true,
               {Le32At(4, 16)},
               Concat({Le32At(0, 2)}, SlotWrites(0, kTwo20, 16, 16)), SeenOutputs(kTwo20, 16), {}},
    DecodeCase{"BytesAfterLastOutputIgnored", {{kTagLpr, OutputsData(2, kTwo20, 1)}}, kTagLpr,
               true, {Le32At(4, 80)},
               Concat({Le32At(0, 2)}, SlotWrites(0, kTwo20, 20, 16)), SeenOutputs(kTwo20, 20), {}},
    DecodeCase{"AllTypesAt968", {{kTagLpr, OutputsData(2, kTwo20)}}, kAllTags, true,
               {Le32At(kAllLpr + 4, 80)},
               Concat({Le32At(kAllLpr, 2)}, SlotWrites(kAllLpr, kTwo20, 20, 16)),
               SeenOutputs(kTwo20, 20), {}},
    DecodeCase{"WithoutRecordNotifiesWholeOutputs", {{kTagLpr, OutputsData(2, kTwo20)}}, kTagLpr,
               false, {}, {}, SeenOutputs(kTwo20, 20), {}},
    DecodeCase{"ZeroLengthOutputs", {{kTagLpr, OutputsData(3, {})}}, kTagLpr, true,
               {Le32At(4, 80)}, {Le32At(0, 3)}, Seen(3, {7, {}}), {}},
    DecodeCase{"PastLastSlotNotifiedNotStored", {{kTagLpr, OutputsData(20, kTwenty2)}}, kTagLpr,
               true, {Le32At(4, 80)},
               Concat({Le32At(0, 16)}, SlotWrites(0, kTwenty2, 2, 16)),
               SeenOutputs(kTwenty2, 2), {}},
    DecodeCase{"PastLastSlotAllTypes", {{kTagLpr, OutputsData(20, kTwenty2)}}, kAllTags, true,
               {Le32At(kAllLpr + 4, 80)},
               Concat({Le32At(kAllLpr, 16)}, SlotWrites(kAllLpr, kTwenty2, 2, 16)),
               SeenOutputs(kTwenty2, 2), {}},
    DecodeCase{"SizeAbove80KeepsSlotSize", {{kTagLpr, OutputsData(1, kOne90)}}, kTagLpr, true,
               {Le32At(4, 100)},
               Concat({Le32At(0, 1)}, SlotWrites(0, kOne90, 80, 16)), SeenOutputs(kOne90, 80), {}},
    DecodeCase{"HugeCountNotificationsBounded", {{kTagLpr, OutputsData(100000, {})}}, kTagLpr,
               true, {Le32At(4, 80)}, {Le32At(0, 16)}, Seen(SA_LPR_MAX_NOTIFY, {7, {}}), {}},
    DecodeCase{"CountZeroRefused", {{kTagLpr, OutputsData(0, kTwo20)}}, kTagLpr, true,
               {Le32At(4, 80)}, {}, {}, "iNumOutputs <= 0"},
    DecodeCase{"CountNegativeRefused", {{kTagLpr, OutputsData(-1, kTwo20)}}, kTagLpr, true,
               {Le32At(4, 80)}, {}, {}, "iNumOutputs <= 0"},
    DecodeCase{"CountZeroWithoutRecord", {{kTagLpr, OutputsData(0, kTwo20)}}, kTagLpr, false,
               {}, {}, {}, "iNumOutputs <= 0"},
    DecodeCase{"ShorterThanCountRefused", {{kTagLpr, {1, 0, 0}}}, kTagLpr, true,
               {Le32At(4, 80)}, {}, {}, "iNumOutputs <= 0"},
    DecodeCase{"EmptyWithoutRecordRefused", {{kTagLpr, {}}}, kTagLpr, false,
               {}, {}, {}, "iNumOutputs <= 0"},
    DecodeCase{"SizeZeroRefusedDespiteCallback", {{kTagLpr, OutputsData(2, kTwo20)}}, kTagLpr,
               true, {Le32At(4, 0)}, {}, {}, "pLpr->iSize <= 0"},
    DecodeCase{"SizeNegativeRefusedAllTypes", {{kTagLpr, OutputsData(2, kTwo20)}}, kAllTags,
               true, {Le32At(kAllLpr + 4, 0xFFFFFFFBu)}, {}, {}, "pLpr->iSize <= 0"}),
    fstest::CaseName{});
// clang-format on

// ---------------------------------------------------------------------------
// Callback arguments and the notification record.

class NotificationTest : public satest::WithCleanLog<> {};

// The identifier and user pointer must come through from the parameters, and the frame fields from
// the header, in the same way with and without a result record.
TEST_F(NotificationTest, CarriesCallerValuesAndFrameHeader) {
    frame::FrameHeader head{};
    head.uiFrameId = 0x11223344;
    head.ucFrameType = 0xC3;  // widened with zeros, not sign-extended
    head.uiAbsTime = 0x55667788;
    // The notification's iSize is expected to be 16, its own record size, so this length must not
    // turn up there.
    head.uiDataLen = 0xDEAD;
    const Bytes frameData =
        satest::FrameDataWith(satest::Container({{kTagLpr, OutputsData(2, kTwo20)}}));

    for (const bool withRecord : {true, false}) {
        Bytes buffer = satest::SentinelBuffer(kBufferSize);
        // Sets iSize for the single-tag layout. Left at the sentinel it would read as 0xA5A5A5A5,
        // a negative number, and the outputs would be refused.
        byteorder::StoreLe32(buffer.data() + 4, 80);
        satest::Recorder recorder;
        auto param = satest::MakeParam(kTagLpr, &recorder, &head);
        // A negative identifier shows that the value is passed on with its sign.
        param.iId = -7;
        EXPECT_EQ(satest::Parse(param, frameData, withRecord ? buffer.data() : nullptr), 0);
        // Has to be fatal, because both entries are indexed below.
        ASSERT_EQ(recorder.calls.size(), 2u);
        for (const auto& call : recorder.calls) {
            EXPECT_EQ(call.iId, -7);
            EXPECT_EQ(call.iType, GET_USERDATA_INFO_LPR);
            EXPECT_EQ(call.pUser, &recorder);
            EXPECT_EQ(call.info.iSize, 16);
            EXPECT_EQ(call.info.uiFrameId, 0x11223344u);
            EXPECT_EQ(call.info.uiFrameType, 0xC3u);
            EXPECT_EQ(call.info.uiAbsTime, 0x55667788u);
        }
        // Outputs are handed over where they lie, one record size apart.
        EXPECT_EQ(recorder.calls[1].pvData - recorder.calls[0].pvData, 20);
    }
    satest::ExpectNoLogCall();
}

// A missing frame header is allowed: the callback still gets a filled record of size 16, with
// zeros for the three frame fields.
TEST_F(NotificationTest, NoFrameHeaderGivesZeros) {
    satest::Recorder recorder;
    EXPECT_EQ(
        satest::Parse(satest::MakeParam(kTagTime, &recorder, nullptr),
                      satest::FrameDataWith(satest::Container({{kTagTime, kTime3600}})), nullptr),
        0);
    ASSERT_EQ(recorder.calls.size(), 1u);
    const tInfo& info = recorder.calls[0].info;
    EXPECT_EQ(info.iSize, 16);
    EXPECT_EQ(info.uiFrameId, 0u);
    EXPECT_EQ(info.uiFrameType, 0u);
    EXPECT_EQ(info.uiAbsTime, 0u);
}

// The callback is optional, and leaving it out is neither an error nor a reason to skip the store.
TEST_F(NotificationTest, WithoutCallbackOnlyStores) {
    Bytes buffer = satest::SentinelBuffer(kBufferSize);
    const auto param = satest::MakeParam(kTagTime, nullptr);
    EXPECT_EQ(
        satest::Parse(param, satest::FrameDataWith(satest::Container({{kTagTime, kTime3600}})),
                      buffer.data()),
        0);
    EXPECT_EQ(Prefix(buffer, 16), TimeAt(0, 1970, 1, 1, 1, 0, 0, 3600).bytes);
    // The first byte behind the 16-byte time record, which shows where the store stopped.
    EXPECT_EQ(buffer[16], satest::kSentinel);
    satest::ExpectNoLogCall();
}

}  // namespace
