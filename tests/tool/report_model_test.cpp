// The report's figures before any HTML: bins that stay few and add up,
// gaps and steps back, GOP lengths, how item values read; and a page that
// cannot carry markup or loads in from what a file holds.
#include "report/report_model.h"

#include <gtest/gtest.h>

#include <numeric>

#include "report/report_html.h"

namespace {

using namespace fstool::report;
using fstool::ItemKind;
using fstool::UserDataItem;

FrameFacts FrameAt(std::size_t index, std::uint32_t time = 1000, std::uint8_t type = 2) {
    FrameFacts f;
    f.index = index;
    f.frameLen = static_cast<std::uint32_t>(100 + index);
    f.frameType = type;
    f.time = time;
    f.keyFrame = false;
    return f;
}

class BinnedSeriesTest : public testing::TestWithParam<std::size_t> {};

TEST_P(BinnedSeriesTest, BinsAreFewContiguousAndAddUp) {
    const std::size_t frames = GetParam();
    BinnedSeries series;
    for (std::size_t i = 0; i < frames; ++i) series.Add(FrameAt(i, 0, i % 3 == 0 ? 1 : 2));
    std::size_t width = 1;
    while ((frames + width - 1) / width > kMaxBins) width *= 2;
    EXPECT_EQ(series.Width(), width);
    const std::vector<Bin>& bins = series.Bins();
    ASSERT_EQ(bins.size(), (frames + width - 1) / width);
    std::size_t next = 0;
    for (const Bin& b : bins) {
        ASSERT_EQ(b.first, next);
        EXPECT_EQ(b.count, std::min(width, frames - b.first));
        const std::size_t last = b.first + b.count - 1;
        std::uint64_t sum = 0;
        std::size_t count[2] = {};
        std::uint32_t low[2] = {UINT32_MAX, UINT32_MAX}, high[2] = {};
        for (std::size_t i = b.first; i <= last; ++i) {
            const int c = i % 3 == 0 ? 0 : 1;
            const auto len = static_cast<std::uint32_t>(100 + i);
            ++count[c];
            low[c] = std::min(low[c], len);
            high[c] = std::max(high[c], len);
            sum += len;
        }
        EXPECT_EQ(b.sumLen, sum);
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(b.typeCount[c], count[c]);
            if (count[c] == 0) continue;
            EXPECT_EQ(b.minLen[c], low[c]);
            EXPECT_EQ(b.maxLen[c], high[c]);
        }
        next += b.count;
    }
    EXPECT_EQ(next, frames);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BinnedSeriesTest,
                         testing::Values(2, 7, kMaxBins, kMaxBins + 1, 3 * kMaxBins + 5,
                                         100 * kMaxBins));

TEST(CollectorTest, FlagsGapsAndStepsBack) {
    Model model;
    model.gapSeconds = 2;
    Collector collector(model);
    const std::uint32_t times[] = {10, 10, 11, 14, 13, 13, 15, 20};
    for (std::size_t i = 0; i < std::size(times); ++i) collector.Frame(FrameAt(i, times[i]), {});
    collector.Finish();
    ASSERT_EQ(model.gaps.size(), 2u);
    EXPECT_EQ(model.gaps[0].frame, 3u);
    EXPECT_EQ(model.gaps[1].frame, 7u);
    EXPECT_EQ(model.gaps[1].from, 15u);
    EXPECT_EQ(model.gaps[1].to, 20u);
    ASSERT_EQ(model.stepsBack.size(), 1u);
    EXPECT_EQ(model.stepsBack[0].frame, 4u);
    EXPECT_EQ(model.minTime, 10u);
    EXPECT_EQ(model.maxTime, 20u);
}

TEST(CollectorTest, GopLengthsRunFromKeyFrameToKeyFrame) {
    Model model;
    Collector collector(model);
    for (std::size_t i = 0; i < 10; ++i) {
        FrameFacts f = FrameAt(i);
        f.keyFrame = i == 0 || i == 3 || i == 8;
        if (i == 5) f.keyFrame.reset();  // unreadable
        collector.Frame(f, {});
    }
    collector.Finish();
    const std::map<std::size_t, std::size_t> expected = {{2, 1}, {3, 1}, {5, 1}};
    EXPECT_EQ(model.gopLengths, expected);
    EXPECT_EQ(model.keyFrames, 3u);
    EXPECT_EQ(model.keyFramesUnknown, 1u);
}

TEST(CollectorTest, KeepsTheFirstEventsAndCountsThemAll) {
    Model model;
    Collector collector(model);
    const std::vector<UserDataItem> items = {{ItemKind::Time, {1, 0, 0, 0}, -1},
                                             {ItemKind::Outputs, {'A', 'B', 0}, 0}};
    const std::size_t frames = kMaxEvents;  // two items a frame: twice the list
    for (std::size_t i = 0; i < frames; ++i) collector.Frame(FrameAt(i), items);
    EXPECT_EQ(model.events.size(), kMaxEvents);
    EXPECT_EQ(model.eventsTotal, 2 * frames);
    EXPECT_EQ(model.eventCounts.at("time"), frames);
    EXPECT_EQ(model.eventCounts.at("lpr"), frames);
    EXPECT_EQ(model.events.back().frame, kMaxEvents / 2 - 1);
    std::size_t inBins = 0;
    for (const Bin& b : model.series.Bins()) {
        inBins += b.items[static_cast<int>(ItemKind::Outputs)];
    }
    EXPECT_EQ(inBins, frames);
}

struct ValueCase {
    const char* name;
    UserDataItem item;
    std::string value;
    bool text;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class ItemValueTest : public testing::TestWithParam<ValueCase> {};

TEST_P(ItemValueTest, ReadsAsExpected) {
    bool text = false;
    EXPECT_EQ(ItemValue(GetParam().item, text), GetParam().value);
    EXPECT_EQ(text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ItemValueTest,
    testing::Values(
        ValueCase{
            "time", {ItemKind::Time, {0x00, 0xF1, 0x53, 0x65}, -1}, "2023-11-14T22:13:20Z", false},
        ValueCase{"output_text_with_padding",
                  {ItemKind::Outputs, {'B', '-', 'F', 'S', 0, 0}, 0},
                  "B-FS",
                  true},
        ValueCase{"output_with_a_control_byte",
                  {ItemKind::Outputs, {'A', 0x07, 'B'}, 0},
                  "410742",
                  false},
        ValueCase{"output_of_zeros", {ItemKind::Outputs, {0, 0}, 0}, "0000", false},
        ValueCase{
            "output_with_a_zero_inside", {ItemKind::Outputs, {'A', 0, 'B'}, 0}, "410042", false},
        ValueCase{"opaque_item_stays_hex", {ItemKind::ItemFEDA, {'h', 'i'}, -1}, "6869", false}),
    [](const testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

TEST(RenderHtmlTest, TextFromTheFileCannotBecomeMarkup) {
    Model model;
    model.file = "<script>alert(1)</script>\".fss";
    model.codec = "h264";
    model.codecFrom = "default";
    model.fileSize = 1000;
    Collector collector(model);
    collector.Frame(FrameAt(0), {{ItemKind::Outputs, {'<', 'i', 'm', 'g', '>'}, 0}});
    collector.Skipped({{200, 40, "reason with <b>markup</b> & \"quotes\""}});
    collector.Finish();
    const std::string html = RenderHtml(model);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;&quot;.fss"), std::string::npos);
    EXPECT_NE(html.find("&lt;img&gt;"), std::string::npos);
    EXPECT_NE(html.find("http-equiv=\"Content-Security-Policy\" content=\"default-src 'none';"),
              std::string::npos);
    // The only URL is the SVG namespace; nothing is loaded from anywhere.
    std::size_t urls = 0;
    for (std::size_t at = html.find("http"); at != std::string::npos;
         at = html.find("http", at + 1)) {
        if (html.compare(at, 5, "http-") != 0) {
            EXPECT_EQ(html.compare(at, 26, "http://www.w3.org/2000/svg"), 0);
            ++urls;
        }
    }
    EXPECT_GT(urls, 0u);
}

}  // namespace
