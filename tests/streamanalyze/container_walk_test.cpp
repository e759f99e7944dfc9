// The item container and the walk: which items go to a decoder, in which
// mode, and the parse result. Items are only notified here (no result
// record), so the callbacks show which items were decoded.
#include <gtest/gtest.h>

#include <cstdint>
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

// The data is four bytes long, so with its 4-byte header the encoded item takes 8 bytes, and a
// decoded one shows up in the expected callbacks as {0, 4}.
Item Time(std::uint32_t seconds) { return {kTagTime, framebuild::TimeItemData(seconds)}; }
// The filler's values don't matter to these tests, because only the type and length of a callback
// are compared.
Item Opaque(std::uint16_t tag, std::size_t length) { return {tag, satest::Counting(length)}; }

// A container with the given header fields over the encoded items.
Bytes RawContainer(const char (&magic)[5], int itemCount, int bodyLen,
                   const std::vector<Item>& items, const Bytes& tail = {}) {
    // The array's fifth byte is the string's terminating zero, which must stay out of the
    // container. The resize then adds four zero bytes for the count and the body length.
    Bytes out(magic, magic + 4);
    out.resize(8);
    // The count is written as given and never checked against the items, so a row can claim 3
    // items over two real ones.
    byteorder::StoreLe16(out.data() + 4, static_cast<std::uint16_t>(itemCount));
    for (const Item& item : items) {
        const Bytes encoded = framebuild::EncodeItem(item);
        out.insert(out.end(), encoded.begin(), encoded.end());
    }
    out.insert(out.end(), tail.begin(), tail.end());
    // Measured after the tail is appended, so stray bytes count as body: one time item and a
    // 2-byte tail give 8 + 2 = 10.
    const int trueBodyLen = static_cast<int>(out.size()) - 8;
    // Any negative argument selects the measured length; zero and above are stored as they are,
    // even when wrong.
    byteorder::StoreLe16(out.data() + 6,
                         static_cast<std::uint16_t>(bodyLen >= 0 ? bodyLen : trueBodyLen));
    return out;
}

constexpr int kTrue = -1;  // RawContainer: the true body length

// The container with its first item's usLen replaced.
Bytes WithFirstItemLength(Bytes container, std::uint16_t length) {
    // Offset 10 is the 8-byte container header plus the item's 2-byte tag, so the container must
    // hold at least one item header. The body length and the data stay as they were, which makes
    // the item disagree with its container.
    byteorder::StoreLe16(container.data() + 10, length);
    return container;
}

// (notification type, length) of each expected callback, in order.
using Seen = std::vector<std::pair<std::int32_t, std::int32_t>>;

// One parse: dataType is the requested tag or kAllTags, expected is the parse's return value, and
// seen may be non-empty even when that value is -1.
struct WalkCase {
    std::string name;
    Bytes payload;
    std::int32_t dataType;
    std::int32_t expected;
    Seen seen;
};

// Lets a failing case print its name instead of the raw bytes of its payload.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class WalkTest : public satest::WithCleanLog<testing::TestWithParam<WalkCase>> {};

TEST_P(WalkTest, DecodesTheSelectedItems) {
    const WalkCase& c = GetParam();
    satest::Recorder recorder;
    EXPECT_EQ(satest::Parse(satest::MakeParam(c.dataType, &recorder),
                            satest::FrameDataWith(c.payload), nullptr),
              c.expected);
    // Comparing whole lists checks the order and number of callbacks too, so a repeated or an
    // extra one fails the case.
    Seen seen;
    for (const auto& call : recorder.calls) seen.emplace_back(call.iType, call.iDataLen);
    EXPECT_EQ(seen, c.seen);
    // Holds for the rows that expect -1 as well: a rejected container or item must not log either.
    satest::ExpectNoLogCall();
}

const Bytes kTimeThenTime = satest::Container({Time(1), Time(2)});

// Rows: name, payload, requested tag, expected result, expected callbacks.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Container, WalkTest, testing::Values(
    WalkCase{"EmptyContainerAll", RawContainer("VXUD", 0, kTrue, {}), kAllTags, -1, {}},
    WalkCase{"EmptyContainerSingle", RawContainer("VXUD", 0, kTrue, {}), kTagTime, -1, {}},
    WalkCase{"BodyLenOneMore", RawContainer("VXUD", 1, 9, {Time(1)}), kAllTags, -1, {}},
    WalkCase{"BodyLenOneLess", RawContainer("VXUD", 1, 7, {Time(1)}), kAllTags, -1, {}},
    WalkCase{"LowerCaseMagic", RawContainer("vxud", 1, kTrue, {Time(1)}), kAllTags, -1, {}},
    WalkCase{"OtherMagic", RawContainer("VXUE", 1, kTrue, {Time(1)}), kAllTags, -1, {}},
    WalkCase{"PayloadOf4", Bytes{'V', 'X', 'U', 'D'}, kAllTags, -1, {}},
    WalkCase{"PayloadOf7", Bytes{'V', 'X', 'U', 'D', 0, 0, 0}, kAllTags, -1, {}}),
    fstest::CaseName{});

// The walk stops at the count or where no whole 4-byte header is left, and stopping early keeps
// the result so far. The 1012-byte item fills the payload exactly: 8 + 4 + 1012 = 1024. Claiming 5
// bytes where 4 remain gives -1 without a callback, while a length of 0 is valid and still
// notified.
INSTANTIATE_TEST_SUITE_P(Walk, WalkTest, testing::Values(
    WalkCase{"CountPastItemsEndsAtMissingHeader",
             RawContainer("VXUD", 3, kTrue, {Time(1), Time(2)}), kTagTime, 0, {{0, 4}, {0, 4}}},
    WalkCase{"CountOneVisitsOneItem",
             RawContainer("VXUD", 1, kTrue, {Time(1), Time(2)}), kAllTags, 0, {{0, 4}}},
    WalkCase{"PartialHeaderEndsWalk",
             RawContainer("VXUD", 2, kTrue, {Time(1)}, {0xD3, 0xFE}), kTagTime, 0, {{0, 4}}},
    WalkCase{"ItemEndingAtLastByte",
             RawContainer("VXUD", 1, kTrue, {Opaque(kTagFEDA, 1012)}), kAllTags, 0, {{5, 1012}}},
    WalkCase{"ItemOneBytePastEnd", WithFirstItemLength(satest::Container({Time(1)}), 5),
             kAllTags, -1, {}},
    WalkCase{"EmptyItem", satest::Container({Opaque(kTagFEDA, 0)}), kTagFEDA, 0, {{5, 0}}}),
    fstest::CaseName{});

// With all tags requested, the last item visited decides the result: an unlisted tag at the end
// gives -1 although the time item before it was already notified, and the reverse order gives 0.
// FED1, FED2 and FED4 count as listed, giving 0 without any callback.
INSTANTIATE_TEST_SUITE_P(AllTypes, WalkTest, testing::Values(
    WalkCase{"EveryDecoderInOrder",
             satest::Container({Opaque(kTagFED9, 3), Time(1), Opaque(kTag0001, 2),
                                {kTagLpr, framebuild::OutputsItemData(1, {})},
                                Opaque(kTagFEDA, 5)}),
             kAllTags, 0, {{6, 3}, {0, 4}, {4, 2}, {7, 0}, {5, 5}}},
    WalkCase{"LastUnlistedGivesMinusOne",
             satest::Container({Time(1), Opaque(0x1234, 2)}), kAllTags, -1, {{0, 4}}},
    WalkCase{"LastListedGivesZero",
             satest::Container({Opaque(0x1234, 2), Time(1)}), kAllTags, 0, {{0, 4}}},
    WalkCase{"TagFFFFIsUnlisted",
             satest::Container({Time(1), Opaque(0xFFFF, 1)}), kAllTags, -1, {{0, 4}}},
    WalkCase{"OnlyFED1GivesZero", satest::Container({Opaque(kTagFED1, 4)}), kAllTags, 0, {}},
    WalkCase{"LastFED4GivesZero",
             satest::Container({Opaque(0xFED6, 1), Opaque(kTagFED4, 1)}), kAllTags, 0, {}},
    WalkCase{"LastFED2GivesZero",
             satest::Container({Opaque(0xFED8, 1), Opaque(kTagFED2, 1)}), kAllTags, 0, {}}),
    fstest::CaseName{});

// With a single tag requested, the result is 0 once an item of that tag was decoded, and other
// items after it don't change that. Requesting FED1, FED2 or FED4 gives -1, unlike the all-tags
// walk. The request is compared at full width: 0x1FED3 shares its low 16 bits with the time tag
// 0xFED3 but must not match it.
INSTANTIATE_TEST_SUITE_P(SingleType, WalkTest, testing::Values(
    WalkCase{"OtherTagsPassedOver",
             satest::Container({Opaque(0x1234, 2), Opaque(kTag0001, 3), Time(1),
                                Opaque(kTag0001, 1), Opaque(kTagFED1, 2)}),
             kTag0001, 0, {{4, 3}, {4, 1}}},
    WalkCase{"TwoTimeItems", kTimeThenTime, kTagTime, 0, {{0, 4}, {0, 4}}},
    WalkCase{"NoItemOfTag", kTimeThenTime, kTagFEDA, -1, {}},
    WalkCase{"FED1NeverDecoded", satest::Container({Opaque(kTagFED1, 4)}), kTagFED1, -1, {}},
    WalkCase{"FED2NeverDecoded", satest::Container({Opaque(kTagFED2, 4)}), kTagFED2, -1, {}},
    WalkCase{"FED4NeverDecoded",
             satest::Container({Opaque(kTagFED4, 4), Time(1)}), kTagFED4, -1, {}},
    WalkCase{"UnlistedTagEndsWalk",
             satest::Container({Opaque(0x1234, 2), Time(1)}), 0x1234, -1, {}},
    WalkCase{"TagBetweenFED5AndFED9EndsWalk",
             satest::Container({Opaque(0xFED7, 2), Opaque(0xFED9, 1)}), 0xFED7, -1, {}},
    WalkCase{"MinusOneMatchesNothing", kTimeThenTime, -1, -1, {}},
    WalkCase{"TagWidenedWithZeros", kTimeThenTime, 0x1FED3, -1, {}}),
    fstest::CaseName{});
// clang-format on

}  // namespace
