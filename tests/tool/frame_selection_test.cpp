// --frames and --time as a user writes them, and the times they read.
#include "reading/frame_selection.h"

#include <gtest/gtest.h>

#include <utility>

#include "cli/errors.h"
#include "output/time_format.h"

namespace {

using fstool::ArgumentError;
using fstool::FrameSelection;

// ParseFrames turns each text into a half-open range, so "7" gives first 7 and end 8. OneFrame
// cannot be worked out from those two numbers: "0" and ":1" both give 0 and 1, yet just the first
// is a single frame, so the selection has to remember which form was written.
TEST(FrameSelection, FramesForms) {
    struct Case {
        const char* text;
        std::uint64_t first;
        // One past the last frame; no value means the range runs to the end of the stream.
        std::optional<std::uint64_t> end;
        bool single;  // N alone; a range of one frame (":1", "4:5") is not
    };
    // The last row is 2^63 - 2, whose end, 2^63 - 1, is the largest value a signed 64-bit integer
    // holds.
    const Case cases[] = {
        {"0", 0, 1, true},
        {"7", 7, 8, true},
        {"100:200", 100, 200, false},
        {"5:", 5, std::nullopt, false},
        {":3", 0, 3, false},
        {":1", 0, 1, false},
        {"4:5", 4, 5, false},
        {"9223372036854775806", 9223372036854775806u, 9223372036854775807u, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FrameSelection s;
        fstool::ParseFrames(c.text, s);
        EXPECT_EQ(s.first, c.first);
        EXPECT_EQ(s.end, c.end);
        EXPECT_EQ(s.OneFrame(), c.single);
        // The option's name and the text exactly as typed are kept together.
        EXPECT_EQ(s.given, std::string("--frames ") + c.text);
    }
}

TEST(FrameSelection, FramesRefused) {
    // Since the end is exclusive, "1:1" would hold no frame and is refused like the backward
    // "5:2". A lone colon bounds nothing. Signs, spaces and hex are refused too, so a bound is
    // plain decimal digits. The last two rows are 2^63 and a number wider than 64 bits, which must
    // not wrap round into a valid index.
    const char* cases[] = {"",
                           ":",
                           "-1",
                           "1:1",
                           "5:2",
                           "a",
                           "1:b",
                           "+3",
                           " 3",
                           "3 ",
                           "1::2",
                           "0x10",
                           "1:2:3",
                           "9223372036854775808",
                           "99999999999999999999999999999999999999"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        FrameSelection s;
        EXPECT_THROW(fstool::ParseFrames(text, s), ArgumentError);
    }
}

TEST(FrameSelection, SelectsAndEnds) {
    // With no time range given, the second argument, the frame's time, has no say, so 0 will do.
    FrameSelection s;
    fstool::ParseFrames("2:4", s);
    EXPECT_FALSE(s.Selects(1, 0));
    EXPECT_TRUE(s.Selects(2, 0));
    EXPECT_TRUE(s.Selects(3, 0));
    EXPECT_FALSE(s.Selects(4, 0));
    // EndsBefore(n) tells whether a walk may stop on reaching frame n. Frame 3 is still in 2:4, so
    // the answer turns true at 4.
    EXPECT_FALSE(s.EndsBefore(3));
    EXPECT_TRUE(s.EndsBefore(4));
    EXPECT_FALSE(s.OneFrame());

    // A second selection, so that the frame range above does not narrow the time range. FROM is
    // 1700000001 and TO 1700000003, which leaves two seconds inside; with no frame range, index 9
    // passes as well as 0.
    FrameSelection t;
    fstool::ParseTimeRange("2023-11-14T22:13:21Z/2023-11-14T22:13:23Z", t);
    EXPECT_FALSE(t.Selects(0, 1700000000));
    EXPECT_TRUE(t.Selects(0, 1700000001));
    EXPECT_TRUE(t.Selects(9, 1700000002));
    EXPECT_FALSE(t.Selects(0, 1700000003));  // TO is not included
    EXPECT_FALSE(t.EndsBefore(1000));        // times need not rise
}

TEST(FrameSelection, TimeForms) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> from, to;
    };
    // A side left empty leaves its bound unset, and plain seconds are read as well as dates. The
    // leap-day row spans 1709251200 - 1709164800 = 86400 seconds, exactly one day.
    const Case cases[] = {
        {"2023-11-14T22:13:20Z/2023-11-14T22:13:27Z", 1700000000u, 1700000007u},
        {"2023-11-14T22:13:20Z/", 1700000000u, std::nullopt},
        {"/2023-11-14T22:13:20Z", std::nullopt, 1700000000u},
        {"0/1", 0u, 1u},
        {"2024-02-29T00:00:00Z/2024-03-01T00:00:00Z", 1709164800u, 1709251200u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FrameSelection s;
        fstool::ParseTimeRange(c.text, s);
        EXPECT_EQ(s.from, c.from);
        EXPECT_EQ(s.to, c.to);
    }
    // At least one bound and the slash are needed, and FROM must come before TO, so "5/5" is
    // refused as empty. The 2106 time is 2^32 seconds, one more than 32 bits hold.
    const char* refused[] = {"",
                             "/",
                             "2023-11-14T22:13:20Z",
                             "5/5",
                             "6/5",
                             "2023-02-29T00:00:00Z/",
                             "/2106-02-07T06:28:16Z",
                             "x/y"};
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        FrameSelection s;
        EXPECT_THROW(fstool::ParseTimeRange(text, s), ArgumentError);
    }
}

// The times of --start-time and --time: the calendar's leap days and the
// 32-bit range, at and one past each edge.
TEST(TimeFormat, ParseUtcEdges) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> seconds;
    };
    // ParseUtc answers a bad time with no value, where the option parsers throw. A space may stand
    // for the T, but the Z is required; hour 24 and second 60 are refused rather than carried into
    // the next day or minute.
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", 0u},
        {"2106-02-07T06:28:15Z", 4294967295u},
        {"2106-02-07T06:28:16Z", std::nullopt},
        {"1969-12-31T23:59:59Z", std::nullopt},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"2024-02-29T12:00:00Z", 1709208000u},
        {"2023-02-29T00:00:00Z", std::nullopt},  // 2023 has no leap day
        {"2100-02-29T00:00:00Z", std::nullopt},  // nor has 2100
        {"2000-02-29T00:00:00Z", 951782400u},    // 2000 has
        {"2023-02-28T23:59:59Z", 1677628799u},
        {"2023-04-31T00:00:00Z", std::nullopt},
        {"2023-13-01T00:00:00Z", std::nullopt},
        {"2023-11-14T24:00:00Z", std::nullopt},
        {"2023-11-14T23:60:00Z", std::nullopt},
        {"2023-11-14T23:59:60Z", std::nullopt},
        {"2023-11-14 22:13:20Z", 1700000000u},
        {"2023-11-14T22:13:20", std::nullopt},
        {"2023-11-14T22:13:2xZ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fstool::ParseUtc(c.text), c.seconds);
    }
    // Every field at its widest and with a leading zero; each reads back.
    const std::pair<std::uint32_t, const char*> printed[] = {
        {0u, "1970-01-01T00:00:00Z"},          {951782400u, "2000-02-29T00:00:00Z"},
        {1000000000u, "2001-09-09T01:46:40Z"}, {1700000000u, "2023-11-14T22:13:20Z"},
        {1704067199u, "2023-12-31T23:59:59Z"}, {4294967295u, "2106-02-07T06:28:15Z"},
    };
    for (const auto& [seconds, text] : printed) {
        EXPECT_EQ(fstool::IsoUtc(seconds), text);
        // An empty result never equals a number, so a printed time that fails to parse fails here
        // too.
        EXPECT_EQ(fstool::ParseUtc(text), seconds) << text;
    }
}

}  // namespace
