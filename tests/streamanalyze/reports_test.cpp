// The checks that only a direct caller of the parser's parts can reach: a
// missing parse-parameter record and missing item data.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "case_name.h"
#include "item_decoders.h"
#include "notify.h"
#include "parse_harness.h"

namespace {

using satest::Bytes;
using namespace streamanalyze;

class ReportTest : public satest::WithCleanLog<> {};

// Frame data and buffer are valid, so the null parameter record is the one thing that can cause
// the -1 and the report.
TEST_F(ReportTest, ParserWithoutParametersReportsAndTouchesNothing) {
    const Bytes frameData =
        satest::FrameDataWith(satest::Container({{kTagTime, framebuild::TimeItemData(3600)}}));
    Bytes buffer = satest::SentinelBuffer(sizeof(tUserDataAll));
    EXPECT_EQ(ParseUserData(nullptr, frameData.data(), static_cast<std::int32_t>(frameData.size()),
                            buffer.data(), static_cast<std::int32_t>(buffer.size())),
              -1);
    satest::ExpectOneReport("_ptPara == NULL");
    EXPECT_EQ(buffer, satest::SentinelBuffer(sizeof(tUserDataAll)));
}

// NotifyItem checks the parameters itself and does not rely on the parser having done so.
TEST_F(ReportTest, NotifyWithoutParametersReports) {
    const std::uint8_t data[1] = {1};
    NotifyItem(GET_USERDATA_INFO_TIME, nullptr, data, 1);
    satest::ExpectOneReport("_ptPara == NULL");
}

// A null callback is a valid setting, unlike a null parameter record, so it must not leave a
// report.
TEST_F(ReportTest, NotifyWithoutCallbackIsSilent) {
    const std::uint8_t data[1] = {1};
    const tParam param = satest::MakeParam(kTagTime, nullptr);
    NotifyItem(GET_USERDATA_INFO_TIME, &param, data, 1);
    satest::ExpectNoLogCall();
}

using Decoder = void (*)(bool, const std::uint8_t*, void*, std::int32_t, const tParam*);

struct DecoderCase {
    std::string name;
    // The decoders share one signature, which lets a single test body drive them all.
    Decoder decode;
};

void PrintTo(const DecoderCase& c, std::ostream* os) { *os << c.name; }

class MissingItemDataTest : public satest::WithCleanLog<testing::TestWithParam<DecoderCase>> {};

// The length is 8 while the data is null, so the pointer check and not an empty length must stop
// the decoder.
TEST_P(MissingItemDataTest, ReportsStoresNothingNotifiesNothing) {
    // Runs the single-tag and the all-tags layout. ExpectOneReport empties the log, so the second
    // round again counts from zero.
    for (const bool all : {false, true}) {
        Bytes buffer = satest::SentinelBuffer(sizeof(tUserDataAll));
        satest::Recorder recorder;
        const tParam param = satest::MakeParam(kAllTags, &recorder);
        GetParam().decode(all, nullptr, buffer.data(), 8, &param);
        satest::ExpectOneReport("_pvInBuf == NULL");
        EXPECT_TRUE(recorder.calls.empty());
        // The whole all-tags record is compared, so a store at either layout's offset would show.
        EXPECT_EQ(buffer, satest::SentinelBuffer(sizeof(tUserDataAll)));
    }
}

INSTANTIATE_TEST_SUITE_P(Decoders, MissingItemDataTest,
                         testing::Values(DecoderCase{"Time", &DecodeItemTime},
                                         DecoderCase{"Item0001", &DecodeItem0001},
                                         DecoderCase{"FEDA", &DecodeItemFEDA},
                                         DecoderCase{"FED9", &DecodeItemFED9},
                                         DecoderCase{"Lpr", &DecodeItemLpr}),
                         fstest::CaseName{});

}  // namespace
