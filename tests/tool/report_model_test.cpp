// The report's figures before any HTML: bins that stay few and add up,
// gaps and steps back, times out of line, frame ids out of sequence, video
// segments, damage binned however many ranges there are, GOP lengths, how
// item values read; and a page that cannot carry markup or loads in from
// what a file holds.
#include "report/report_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "report/report_html.h"
#include "report/report_text.h"

namespace {

using namespace fstool::report;
using fstool::ItemKind;
using fstool::UserDataItem;

// Builds a frame whose figures follow from its index: length 100 + index and id equal to index, so
// a test can work out sums and extremes itself and the ids run in sequence. The header time equals
// the time, so the two do not disagree unless a test changes one of them.
FrameFacts FrameAt(std::size_t index, std::uint32_t time = 1000, std::uint8_t type = 2) {
    FrameFacts f;
    f.index = index;
    f.frameLen = static_cast<std::uint32_t>(100 + index);
    f.frameType = type;
    f.time = time;
    f.headerTime = time;
    f.frameId = static_cast<std::uint32_t>(index);
    f.keyFrame = false;
    return f;
}

// Feeds frames of these times (frame ids 0, 1, ...) and finishes.
Model Collect(const std::vector<std::uint32_t>& times,
              const std::vector<std::uint32_t>& headerTimes = {}) {
    // The collector fills this model through the reference it is given, so the model has to
    // outlive it and is read only after Finish.
    Model model;
    // With 2 here, a difference of 2 s between frames still passes and 3 s counts as a gap; the
    // expected gap figures of the tests that use this helper depend on it.
    model.gapSeconds = 2;
    Collector collector(model);
    for (std::size_t i = 0; i < times.size(); ++i) {
        FrameFacts f = FrameAt(i, times[i]);
        // A header time list that is shorter or empty leaves the remaining frames with the header
        // time FrameAt gave them, equal to their own time.
        if (i < headerTimes.size()) f.headerTime = headerTimes[i];
        collector.Frame(f, {});
    }
    collector.Finish();
    return model;
}

// The frames' times are whole seconds: the duration counts the last one
// whole, as its frames run to its end.
TEST(DurationTest, CountsTheLastSecondOfTheFramesTimes) {
    std::vector<std::uint32_t> times;
    // Integer division puts 25 frames on each second: i = 0 to 149 gives offsets 0 to 5, so the
    // first and last times differ by 5 while the report has to say 6 s.
    for (std::uint32_t i = 0; i < 150; ++i) times.push_back(1700000000 + i / 25);  // 6 s at 25 fps
    const std::string html = RenderHtml(Collect(times));
    EXPECT_NE(html.find("about 6 s, 2023-11-14 22:13:20 UTC to 2023-11-14 22:13:25 UTC"),
              std::string::npos);

    struct Case {
        std::uint32_t first, last;
        const char* text;
    };
    // Each expected text stands for last - first + 1 seconds. The widest case is 2 to the 32
    // seconds, which is 1193046 h and 1696 s, or 28 min 16 s; that count no longer fits in 32
    // bits, so a sum done in that width would wrap to 0.
    const Case cases[] = {
        {100, 100, "1 s or less"},
        {100, 101, "about 2 s"},
        {0, 59, "about 1 min 00 s"},
        {0, 3599, "about 1 h 00 min 00 s"},
        {0, UINT32_MAX, "about 1193046 h 28 min 16 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TimedDuration(c.first, c.last), c.text);
    }
}

// The parameter is the number of frames fed to the series.
class BinnedSeriesTest : public testing::TestWithParam<std::size_t> {};

// Recomputes each bin from the frame indexes alone and compares, so the totals have to survive
// however many times the series has widened its bins.
TEST_P(BinnedSeriesTest, BinsAreFewContiguousAndAddUp) {
    const std::size_t frames = GetParam();
    BinnedSeries series;
    // Frames 0, 3, 6 and so on are of type 1 and the rest of type 2, which gives wider bins a mix
    // of both to keep apart.
    for (std::size_t i = 0; i < frames; ++i) series.Add(FrameAt(i, 0, i % 3 == 0 ? 1 : 2));
    // Finds the smallest power of two that brings the bin count, rounded up, down to kMaxBins. For
    // 100 * kMaxBins frames a width of 64 still gives too many bins, so the width is 128.
    std::size_t width = 1;
    while ((frames + width - 1) / width > kMaxBins) width *= 2;
    EXPECT_EQ(series.Width(), width);
    const std::vector<Bin>& bins = series.Bins();
    ASSERT_EQ(bins.size(), (frames + width - 1) / width);
    std::size_t next = 0;
    for (const Bin& b : bins) {
        // Each bin has to start where the one before it ended; together with the final check on
        // next this rules out lost frames and frames counted twice.
        ASSERT_EQ(b.first, next);
        // Only the last bin may be short: 7 frames at a width of 2 would leave a final bin of 1.
        EXPECT_EQ(b.count, std::min(width, frames - b.first));
        const std::size_t last = b.first + b.count - 1;
        std::uint64_t sum = 0;
        std::size_t count[2] = {};
        std::uint32_t low[2] = {UINT32_MAX, UINT32_MAX}, high[2] = {};
        for (std::size_t i = b.first; i <= last; ++i) {
            // Slot 0 holds the figures of type 1 and slot 1 those of type 2, the same order as in
            // typeCount, minLen and maxLen.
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
            // A bin of width 1 holds a single type, so the other slot has no lengths and its
            // minimum and maximum are left unchecked.
            if (count[c] == 0) continue;
            EXPECT_EQ(b.minLen[c], low[c]);
            EXPECT_EQ(b.maxLen[c], high[c]);
        }
        next += b.count;
    }
    EXPECT_EQ(next, frames);
}

// kMaxBins is the largest count that still fits at width 1, and one frame more forces the first
// doubling. The count of 3 * kMaxBins + 5 does not divide evenly, so its last bin is partly
// filled.
INSTANTIATE_TEST_SUITE_P(Sizes, BinnedSeriesTest,
                         testing::Values(2, 7, kMaxBins, kMaxBins + 1, 3 * kMaxBins + 5,
                                         100 * kMaxBins));

TEST(CollectorTest, FlagsGapsAndStepsBack) {
    // 11 to 14 and 15 to 20 exceed the 2 s limit and are gaps at frames 3 and 7. 14 to 13 is a
    // step back at frame 4, and 13 to 15 is exactly 2 s, so it is not flagged.
    const Model model = Collect({10, 10, 11, 14, 13, 13, 15, 20});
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

// Key frames at 0, 3 and 8 among ten frames give lengths 3, 5 and 2. The last one is closed by
// Finish and not by a key frame, so it appears only once collecting has ended.
TEST(CollectorTest, GopLengthsRunFromKeyFrameToKeyFrame) {
    Model model;
    Collector collector(model);
    for (std::size_t i = 0; i < 10; ++i) {
        FrameFacts f = FrameAt(i);
        f.keyFrame = i == 0 || i == 3 || i == 8;
        // An empty value means it is not known whether the frame is a key frame. It is counted
        // apart and does not end the running GOP, so the one from 3 to 8 stays 5 long.
        if (i == 5) f.keyFrame.reset();  // unreadable
        collector.Frame(f, {});
    }
    collector.Finish();
    // Maps a GOP length to how many GOPs have it.
    const std::map<std::size_t, std::size_t> expected = {{2, 1}, {3, 1}, {5, 1}};
    EXPECT_EQ(model.gopLengths, expected);
    EXPECT_EQ(model.keyFrames, 3u);
    EXPECT_EQ(model.keyFramesUnknown, 1u);
}

constexpr std::uint32_t kDay = 86400;
// The time of day is 08:00:00 UTC, which the labels expected in TimeAxisTest rely on.
constexpr std::uint32_t k2024 = 1714550400;  // 2024-05-01

// One run of frame times with what the collector should make of it; outliers holds the indexes of
// the frames to be flagged.
struct OutlierCase {
    const char* name;
    std::vector<std::uint32_t> times, headerTimes;  // no header times: the same
    std::vector<std::size_t> outliers;
    // The earliest and latest time once the outliers are left out.
    std::uint32_t minTime, maxTime;
    std::size_t gaps, stepsBack;
};

// GoogleTest finds this overload through the type's namespace and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const OutlierCase& c, std::ostream* os) { *os << c.name; }

class OutlierTest : public testing::TestWithParam<OutlierCase> {};

// An outlier must leave no trace in the figures derived from time: neither in the range, nor as a
// gap or step back on either side of it, nor in the bins.
TEST_P(OutlierTest, KeepsOutlierTimesOutOfTheDurationAndTheGaps) {
    const OutlierCase& c = GetParam();
    const Model model = Collect(c.times, c.headerTimes);
    std::vector<std::size_t> flagged;
    for (const TimeOutlier& o : model.outliers) flagged.push_back(o.frame);
    EXPECT_EQ(flagged, c.outliers);
    EXPECT_EQ(model.outliersTotal, c.outliers.size());
    EXPECT_EQ(model.minTime, c.minTime);
    EXPECT_EQ(model.maxTime, c.maxTime);
    EXPECT_EQ(model.gapsTotal, c.gaps);
    EXPECT_EQ(model.stepsBackTotal, c.stepsBack);
    std::size_t timed = 0;
    for (const Bin& b : model.series.Bins()) {
        timed += b.timed;
        // A bin whose frames are all outliers has no times, so its minimum and maximum say
        // nothing.
        if (b.timed > 0) {
            EXPECT_GE(b.minTime, c.minTime);
            EXPECT_LE(b.maxTime, c.maxTime);
        }
    }
    // Outliers are still frames of the series, but they do not count as timed, so the bins' timed
    // counts fall short of the frame count by exactly the outliers.
    EXPECT_EQ(timed, c.times.size() - c.outliers.size());
}

// A time is dropped when its header contradicts it by far, or when it is far from both neighbours
// while those agree with each other. Being 1800 s off the header is tolerated, and the frame then
// shows as a gap. In the true jump the next frame confirms the new time, which makes it a gap as
// well.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutlierTest,
    testing::Values(
        OutlierCase{"in_line", {k2024, k2024 + 1, k2024 + 2}, {}, {}, k2024, k2024 + 2, 0, 0},
        // A damaged time item: 249 s while the header says 2024.
        OutlierCase{"item_disagrees_with_header",
                    {k2024, 249, k2024 + 1},
                    {k2024, k2024, k2024 + 1},
                    {1},
                    k2024,
                    k2024 + 1,
                    0,
                    0},
        OutlierCase{"item_within_the_margin_of_the_header",
                    {k2024, k2024 + 1800, k2024 + 1801},
                    {k2024, k2024, k2024 + 1801},
                    {},
                    k2024,
                    k2024 + 1801,
                    1,
                    0},
        OutlierCase{"one_frame_far_from_both_neighbours",
                    {k2024, k2024 + 1, k2024 + 40 * kDay, k2024 + 2},
                    {},
                    {2},
                    k2024,
                    k2024 + 2,
                    0,
                    0},
        // The clock moved for good: a gap, no outlier.
        OutlierCase{"a_true_jump",
                    {k2024, k2024 + 1, k2024 + 40 * kDay, k2024 + 40 * kDay + 1},
                    {},
                    {},
                    k2024,
                    k2024 + 40 * kDay + 1,
                    1,
                    0},
        // Nothing after the last frame to tell by: it stands.
        OutlierCase{"far_last_frame",
                    {k2024, k2024 + 1, k2024 + 40 * kDay},
                    {},
                    {},
                    k2024,
                    k2024 + 40 * kDay,
                    1,
                    0}),
    [](const testing::TestParamInfo<OutlierCase>& info) { return std::string(info.param.name); });

// A run of frame ids with the events it should give; a run that is in sequence gives none.
struct IdCase {
    const char* name;
    std::vector<std::uint32_t> ids;
    std::vector<std::pair<std::size_t, IdChange>> events;  // frame, change
};

void PrintTo(const IdCase& c, std::ostream* os) { *os << c.name; }

class FrameIdTest : public testing::TestWithParam<IdCase> {};

// The times advance by one second per frame, so only the ids are out of the ordinary here.
TEST_P(FrameIdTest, ListsIdsOutOfSequence) {
    Model model;
    Collector collector(model);
    for (std::size_t i = 0; i < GetParam().ids.size(); ++i) {
        FrameFacts f = FrameAt(i, static_cast<std::uint32_t>(k2024 + i));
        f.frameId = GetParam().ids[i];
        collector.Frame(f, {});
    }
    collector.Finish();
    std::vector<std::pair<std::size_t, IdChange>> got;
    for (const IdEvent& e : model.idEvents) got.emplace_back(e.frame, e.change);
    EXPECT_EQ(got, GetParam().events);
    // These runs are short enough to be listed in full, so the total equals the length of the
    // list.
    EXPECT_EQ(model.idEventsTotal, got.size());
}

// What follows a break decides its kind. In 2, 91823, 4 the ids resume as if the odd one were 3,
// so it is a stray and gives one event, not two. In 2, 40, 41 they go on from the new value, so it
// is a jump. With no frame after it, 91823 cannot be told from a jump and is listed as one.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameIdTest,
    testing::Values(IdCase{"in_sequence", {7, 8, 9, 10}, {}},
                    IdCase{"wrapping_at_2_to_the_32", {0xFFFFFFFE, 0xFFFFFFFF, 0, 1}, {}},
                    // Frames 2 and 3 written again.
                    IdCase{"written_twice", {0, 1, 2, 3, 2, 3, 4}, {{4, IdChange::Repeat}}},
                    IdCase{"one_random_id", {0, 1, 2, 91823, 4, 5}, {{3, IdChange::Stray}}},
                    IdCase{"frames_missing", {0, 1, 2, 40, 41, 42}, {{3, IdChange::Jump}}},
                    IdCase{"random_id_at_the_end", {0, 1, 2, 91823}, {{3, IdChange::Jump}}}),
    [](const testing::TestParamInfo<IdCase>& info) { return std::string(info.param.name); });

// Ten frames are to fall into six segments, each with the reason it began. A frame without a
// format belongs to the segment that is running.
TEST(SegmentTrackerTest, StartsASegmentWhereTheFormatChangesOrARecordingJoins) {
    const VideoFormat small{"H.264", "320 x 240", "High, level 3", "8 bit, 4:2:0"};
    const VideoFormat large{"H.264", "640 x 360", "High, level 3", "8 bit, 4:2:0"};
    const VideoFormat h265{"H.265", "640 x 360", "Main, level 3, Main tier", "8 bit, 4:2:0"};
    const VideoFormat deeper{"H.265", "640 x 360", "Main, level 3, Main tier", "10 bit, 4:2:0"};
    SegmentTracker tracker;
    // Frame 0 holds no parameter set: the first one met tells its format.
    const std::optional<VideoFormat> formats[] = {std::nullopt, small, std::nullopt, small, large,
                                                  large,        h265,  large,        h265,  deeper};
    for (std::size_t i = 0; i < std::size(formats); ++i) {
        // Time and offset are derived from the index, so the checks below can tell which frame a
        // segment took them from. The last argument marks frame 7 as the first of another
        // recording.
        tracker.Frame(i, static_cast<std::uint32_t>(100 + i), 1000 * i, formats[i], i == 7);
    }
    const std::vector<Segment>& s = tracker.Segments();
    ASSERT_EQ(s.size(), 6u);
    ASSERT_EQ(tracker.Total(), 6u);
    // First and last frame of each segment, both inclusive. Frame 5 repeats the format of frame 4
    // and so extends its segment.
    const std::pair<std::size_t, std::size_t> spans[] = {{0, 3}, {4, 5}, {6, 6},
                                                         {7, 7}, {8, 8}, {9, 9}};
    // At frame 7 the codec changes back too, but the new recording is the cause that gets
    // reported. Between large and h265 only the codec and profile differ, and between h265 and
    // deeper only the bit depth.
    const char* causes[] = {"start",
                            "resolution",
                            "codec and profile",
                            "second recording",
                            "codec and profile",
                            "bit depth or chroma"};
    for (std::size_t i = 0; i < s.size(); ++i) {
        EXPECT_EQ(std::make_pair(s[i].first, s[i].last), spans[i]) << i;
        EXPECT_EQ(s[i].cause, causes[i]) << i;
        EXPECT_EQ(s[i].firstTime, 100 + spans[i].first) << i;
        EXPECT_EQ(s[i].firstOffset, 1000 * spans[i].first) << i;
    }
    // The first segment begins at frame 0 although its format became known at frame 1, so the
    // format is filled in afterwards and no extra segment is started.
    EXPECT_EQ(s[0].format, small);
    EXPECT_EQ(s[1].format, large);
    EXPECT_EQ(s[3].format, large);
}

// A skipped range is reported before the frame that follows it, so a mark on the range has to be
// carried over to that next frame.
TEST(CollectorTest, ASecondRecordingStartsASegmentAtTheFrameAfterIt) {
    Model model;
    Collector collector(model);
    for (std::size_t i = 0; i < 6; ++i) {
        if (i == 4)
            collector.Skipped({{9000, 88, "the stream header of a second recording", true}});
        // Ordinary damage lacks the flag that the range before frame 4 carries, and must not split
        // the segment.
        if (i == 2) collector.Skipped({{5000, 40, "damage"}});
        FrameFacts f = FrameAt(i, static_cast<std::uint32_t>(k2024 + i));
        // Gives the ids 0, 1, 2, 3, 0, 1, as a recording that numbers its frames from the start
        // again would.
        f.frameId = i < 4 ? static_cast<std::uint32_t>(i) : static_cast<std::uint32_t>(i - 4);
        collector.Frame(f, {});
    }
    collector.Finish();
    const std::vector<Segment>& s = model.segments.Segments();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].first, 4u);
    EXPECT_EQ(s[1].cause, "second recording");
    // Its ids start afresh: a repeat, not a stray id.
    ASSERT_EQ(model.idEvents.size(), 1u);
    EXPECT_EQ(model.idEvents[0].frame, 4u);
    EXPECT_EQ(model.idEvents[0].change, IdChange::Repeat);
}

// The year must be readable somewhere: if the labels leave it out, the title has to give it.
TEST(TimeAxisTest, ShowsTheYearInTheLabelsOrTheTitle) {
    const std::uint32_t newYearsEve = 1704067170;  // 2023-12-31T23:59:30Z
    struct Case {
        std::uint32_t lo, hi;
        double at;
        const char* label;
        const char* title;
    };
    // The span picks the label. An hour or less shows the clock, three days the month, day and
    // time, and forty days across New Year the full date, which lets the title drop the year. In
    // the second case 23:59:30 plus 60 s is 00:00:30 on the next day, so the title names both
    // dates.
    const Case cases[] = {
        {k2024, k2024 + 3600, k2024 + 65.0, "08:01:05", "time (UTC, 2024-05-01)"},
        {newYearsEve, newYearsEve + 60, newYearsEve + 60.0, "00:00:30",
         "time (UTC, 2023-12-31 to 2024-01-01)"},
        {k2024, k2024 + 3 * kDay, k2024 + 65.0, "05-01 08:01", "time (UTC, 2024)"},
        {newYearsEve, newYearsEve + 40 * kDay, newYearsEve + 2.0 * kDay, "2024-01-02",
         "time (UTC)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TimeLabel(c.at, c.hi - c.lo, AcrossYears(c.lo, c.hi)), c.label) << c.title;
        EXPECT_EQ(TimeAxisTitle(c.lo, c.hi), c.title);
    }
}

// The list of ranges is capped but the bins are not, so the bins have to account for every range
// and byte on their own.
TEST(CollectorTest, BinsEveryDamagedRangeAndPlacesTheListedOnesBetweenFrames) {
    // 1,318 ranges over a gigabyte, more than the table lists.
    constexpr std::size_t kRanges = 1318;
    constexpr std::uint64_t kStep = 800'000;
    Model model;
    model.fileSize = kRanges * kStep + 1000;
    Collector collector(model);
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < kRanges; ++i) {
        collector.Frame(FrameAt(i, static_cast<std::uint32_t>(k2024 + i)), {});
        const std::uint64_t length = 100 + i % 7;
        // Range i is reported after frame i and before frame i + 1; these are the neighbours
        // expected for the listed range 10 below.
        collector.Skipped({{i * kStep + 500, length, "damage"}});
        bytes += length;
    }
    // One more frame after the loop, so that the last range also has a frame following it.
    collector.Frame(FrameAt(kRanges, k2024 + kRanges), {});
    collector.Finish();
    EXPECT_EQ(model.skippedTotal, kRanges);
    EXPECT_EQ(model.skipped.size(), kMaxListed);
    const auto& bins = model.damage.Bins();
    EXPECT_LE(bins.size(), kMaxStripBins);
    std::size_t ranges = 0;
    std::uint64_t binned = 0;
    for (const auto& [start, d] : bins) {
        ranges += d.ranges;
        binned += d.bytes;
    }
    EXPECT_EQ(ranges, kRanges);
    EXPECT_EQ(binned, bytes);
    // The last range, past those listed, lies within a bin.
    const std::uint64_t last = (kRanges - 1) * kStep + 500;
    // A bin's begin and end bound the damage it has taken in. The last range starts at
    // 1,053,600,500 and is 101 bytes long, as 1317 % 7 is 1.
    EXPECT_TRUE(std::any_of(bins.begin(), bins.end(), [last](const auto& bin) {
        return bin.second.begin <= last && last + 100 <= bin.second.end;
    }));
    const DamagedRange& r = model.skipped[10];
    // Either neighbour can be absent, so both are asserted before they are read.
    ASSERT_TRUE(r.frameBefore && r.frameAfter);
    EXPECT_EQ(r.frameBefore->index, 10u);
    EXPECT_EQ(r.frameAfter->index, 11u);
    EXPECT_EQ(r.frameAfter->time, k2024 + 11);
}

// Two runs of ten seconds, one frame per second, with 90 seconds of nothing between them.
TEST(CollectorTest, BitrateLeavesGapsBlankAndAddsUp) {
    Model model;
    Collector collector(model);
    std::uint64_t bytes = 0;
    std::size_t index = 0;
    for (const std::uint32_t start : {k2024, k2024 + 100}) {
        for (std::uint32_t t = start; t < start + 10; ++t) {
            const FrameFacts f = FrameAt(index++, t);
            bytes += f.frameLen;
            collector.Frame(f, {});
        }
    }
    collector.Finish();
    EXPECT_EQ(model.bitrate.Width(), 1u);
    std::uint64_t sum = 0;
    for (const auto& [second, s] : model.bitrate.Bins()) {
        EXPECT_TRUE(second - k2024 < 10 || second - (k2024 + 100) < 10) << second;
        sum += s.bytes;
    }
    EXPECT_EQ(sum, bytes);
    // One bin per second that has frames and none for the silent seconds, so a chart can leave
    // them blank instead of drawing a bitrate of zero.
    EXPECT_EQ(model.bitrate.Bins().size(), 20u);
}

// Widening the bins to stay within 16 must merge their contents and not drop them.
TEST(CoarseBinsTest, StaysWithinItsLimitAndKeepsEveryValue) {
    CoarseBins<TimeSum> bins(16);
    std::uint64_t total = 0;
    for (std::uint64_t v = 0; v < 1000; v += 3) {
        // Multiplying by 7 modulo 1000 makes the positions run back and forth: v = 3 lands at 21
        // and v = 144 at 8. The bins therefore have to accept values in any order, also below
        // those already seen.
        bins.At(v * 7 % 1000).bytes += v;
        total += v;
    }
    EXPECT_LE(bins.Bins().size(), 16u);
    std::uint64_t sum = 0;
    for (const auto& [start, s] : bins.Bins()) {
        // Bins start at multiples of the width, whatever value was the first to fall into them.
        EXPECT_EQ(start % bins.Width(), 0u);
        sum += s.bytes;
    }
    EXPECT_EQ(sum, total);
}

TEST(CollectorTest, ListsItemsByTypeAndSumsUpTheTimeItems) {
    Model model;
    Collector collector(model);
    const std::vector<UserDataItem> items = {{ItemKind::Time, {1, 0, 0, 0}, -1},
                                             {ItemKind::Outputs, {'A', 'B', 0}, 0},
                                             {ItemKind::Item0001, {'c', 'a', 'm'}, -1}};
    // Five more than the list holds, so the listed count and the total have to differ.
    const std::size_t frames = kMaxListed + 5;
    for (std::size_t i = 0; i < frames; ++i) {
        collector.Frame(FrameAt(i, static_cast<std::uint32_t>(k2024 + i)), items);
    }
    collector.Finish();
    const int time = static_cast<int>(ItemKind::Time);
    const int outputs = static_cast<int>(ItemKind::Outputs);
    const int name = static_cast<int>(ItemKind::Item0001);
    // Time items are counted and summed up but not listed one by one, as there is one for each
    // frame here.
    EXPECT_TRUE(model.items[time].empty());
    EXPECT_EQ(model.itemsTotal[time], frames);
    EXPECT_EQ(model.timeItems.frames, frames);
    // The summary gives the frame's own time: the item bytes above would read as 1, not as k2024.
    EXPECT_EQ(model.timeItems.first, k2024);
    EXPECT_EQ(model.timeItems.last, k2024 + frames - 1);
    for (const int k : {outputs, name}) {
        EXPECT_EQ(model.items[k].size(), kMaxListed);
        EXPECT_EQ(model.itemsTotal[k], frames);
        // The list keeps the first items and ignores later ones. With one item of each kind per
        // frame, the last one listed is from frame kMaxListed - 1.
        EXPECT_EQ(model.items[k].back().frame, kMaxListed - 1);
    }
    EXPECT_EQ(model.items[name].front().value, "cam");
    EXPECT_TRUE(model.items[name].front().text);
    std::size_t inBins = 0;
    // The bins count every item, including the five past the end of the list.
    for (const Bin& b : model.series.Bins()) inBins += b.items[outputs];
    EXPECT_EQ(inBins, frames);
}

struct ValueCase {
    const char* name;
    UserDataItem item;
    std::string value;
    // True if the value is given as the item's own text, false if it is a formatted time or hex
    // digits.
    bool text;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class ItemValueTest : public testing::TestWithParam<ValueCase> {};

// ItemValue returns the value and reports through its second argument whether it is text.
TEST_P(ItemValueTest, ReadsAsExpected) {
    bool text = false;
    EXPECT_EQ(ItemValue(GetParam().item, text), GetParam().value);
    EXPECT_EQ(text, GetParam().text);
}

// The time bytes are little-endian: 0x6553F100 is 1700000000. Zeros at the end of a text are
// padding and dropped, but a control byte, a zero in the middle or nothing but zeros turns the
// whole value into hex. The last kind stays hex even though its bytes are printable.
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
        ValueCase{
            "item_0001_as_text", {ItemKind::Item0001, {'G', 'a', 't', 'e', 0}, -1}, "Gate", true},
        ValueCase{"opaque_item_stays_hex", {ItemKind::ItemFEDA, {'h', 'i'}, -1}, "6869", false}),
    [](const testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

// Puts markup characters into three values that reach the page by different ways: the file name,
// an item's text and the reason for a skipped range.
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
    // Searches the whole page, so this also holds the page to having no script element of its own.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    // The name must still be shown, in escaped form; leaving it out would satisfy the checks above
    // as well. The quote is escaped too, since it could end an attribute.
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;&quot;.fss"), std::string::npos);
    EXPECT_NE(html.find("&lt;img&gt;"), std::string::npos);
    // The policy tells the browser to refuse whatever it does not expressly allow, as a second
    // barrier behind the escaping.
    EXPECT_NE(html.find("http-equiv=\"Content-Security-Policy\" content=\"default-src 'none';"),
              std::string::npos);
    // The only URL is the SVG namespace; nothing is loaded from anywhere.
    std::size_t urls = 0;
    for (std::size_t at = html.find("http"); at != std::string::npos;
         at = html.find("http", at + 1)) {
        // Passes over the http-equiv attribute, which matches the search but is no URL. Every
        // other match has to begin with the 26 characters of the namespace.
        if (html.compare(at, 5, "http-") != 0) {
            EXPECT_EQ(html.compare(at, 26, "http://www.w3.org/2000/svg"), 0);
            ++urls;
        }
    }
    // Makes sure that the loop has met at least one URL, as it would pass on a page without any.
    EXPECT_GT(urls, 0u);
}

}  // namespace
