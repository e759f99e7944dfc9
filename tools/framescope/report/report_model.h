// What the HTML report shows of a recording, gathered frame by frame in
// bounded memory: per-frame series are kept in bins that double in width
// whenever there would be more than kMaxBins of them, and lists (user-data
// items, time gaps, skipped ranges, key frames) keep their first entries and
// count the rest. The collector looks one frame ahead, so that a single
// frame whose time or id is out of line with the frames on both sides of it
// is told from a true jump.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "reading/library_calls.h"
#include "reading/stream_reader.h"
#include "report/coarse_bins.h"
#include "report/report_segments.h"

namespace fstool::report {

// At most this many bins (points) per chart; at least half as many once a
// recording has more frames.
constexpr std::size_t kMaxBins = 2048;
constexpr std::size_t kMaxListed = 1000;
// Bins of the damage strip and of the bitrate chart, at most.
constexpr std::size_t kMaxStripBins = 512;

// A frame's time is an outlier, kept out of the duration, the time axes and
// the gap list, when its time item and its header's time differ by more than
// kHeaderTimeMargin, or when it lies more than kNeighbourMargin away from the
// frames before and after it while those two agree.
constexpr std::uint32_t kHeaderTimeMargin = 3600;
constexpr std::uint32_t kNeighbourMargin = 86400;

// How the frames' header type reads in the charts: 1 and 2 are what `pack`
// writes for key and other pictures; any other value is "other".
enum class TypeClass { Type1 = 0, Type2 = 1, Other = 2 };
constexpr int kTypeClasses = 3;
TypeClass ClassOf(std::uint8_t frameType);

constexpr int kItemKinds = 5;  // ItemKind's values

// What is known of one frame.
struct FrameFacts {
    std::size_t index = 0;
    std::uint64_t offset = 0;
    std::uint32_t frameLen = 0;
    std::uint8_t frameType = 0;
    std::uint32_t frameId = 0;
    std::uint32_t time = 0;        // the frame's time (time item, else header)
    std::uint32_t headerTime = 0;  // the frame header's
    bool outlier = false;          // set by the collector
    bool encrypted = false;
    bool readable = true;               // clear, or decrypted with the key
    std::optional<bool> keyFrame;       // from the NAL unit types; unknown when unreadable
    unsigned items[kItemKinds] = {};    // user-data notifications by ItemKind
    std::optional<VideoFormat> format;  // of the frame's sequence parameter set
};

// `count` consecutive frames of those read, summed up.
struct Bin {
    std::size_t first = 0;  // frame index of the first frame, and of the last
    std::size_t last = 0;
    std::size_t count = 0;
    // Frame length per type class: how many, smallest, largest, sum.
    std::size_t typeCount[kTypeClasses] = {};
    std::uint32_t minLen[kTypeClasses] = {};
    std::uint32_t maxLen[kTypeClasses] = {};
    std::uint64_t sumLen = 0;
    std::size_t keyFrames = 0;
    std::size_t encrypted = 0;
    std::size_t unreadable = 0;  // encrypted and not decrypted
    std::size_t timed = 0;       // frames whose time is no outlier: minTime, maxTime
    std::uint32_t minTime = 0;
    std::uint32_t maxTime = 0;
    std::size_t items[kItemKinds] = {};

    void Add(const FrameFacts& frame);
    void Merge(const Bin& next);
};

// Bins of `width` frames each (the last one partly filled).
class BinnedSeries {
  public:
    void Add(const FrameFacts& frame);
    const std::vector<Bin>& Bins() const { return bins_; }
    std::size_t Width() const { return width_; }
    // The number of the bin that holds the frame of this index (the last
    // bin before it when the frame was not read).
    std::size_t BinOf(std::size_t frameIndex) const;

  private:
    std::vector<Bin> bins_;
    std::size_t width_ = 1;
};

struct UserDataEvent {
    std::size_t frame = 0;
    std::uint32_t time = 0;  // the frame's
    ItemKind kind = ItemKind::Time;
    int output = -1;
    std::string value;  // ISO time, printable text, or hex
    bool text = false;  // value is the item's bytes as text
};

// Bytes of frames per span of real time, for the bitrate chart.
struct TimeSum {
    std::uint64_t bytes = 0;
    std::size_t frames = 0;
    void Merge(const TimeSum& other) {
        bytes += other.bytes;
        frames += other.frames;
    }
};

// Skipped ranges per span of file offsets, for the damage strip.
struct DamageSum {
    std::size_t ranges = 0;
    std::uint64_t bytes = 0;
    std::uint64_t begin = UINT64_MAX, end = 0;  // of the ranges' bytes
    void Merge(const DamageSum& other) {
        ranges += other.ranges;
        bytes += other.bytes;
        begin = std::min(begin, other.begin);
        end = std::max(end, other.end);
    }
};

// Where a frame lies among those read.
struct FramePlace {
    std::size_t index = 0;
    std::uint32_t time = 0;
};

struct DamagedRange {
    SkippedRange range;
    std::optional<FramePlace> frameBefore;  // the last frame read before it
    std::optional<FramePlace> frameAfter;   // the first frame read after it
};

struct TimeOutlier {
    std::size_t frame = 0;
    std::uint32_t time = 0, headerTime = 0;
    bool headerDisagrees = false;  // else far from both neighbours
};

// Frame ids that do not count up by one.
enum class IdChange {
    Repeat,  // back to an id already used (frames written again, a new recording)
    Jump,    // forward by more than one
    Stray,   // one frame's id out of line, its neighbours in sequence
};
struct IdEvent {
    std::size_t frame = 0;
    std::uint32_t previous = 0, id = 0;
    IdChange change = IdChange::Jump;
};

struct KeyFrame {
    std::size_t index = 0;
    std::uint32_t time = 0;
    std::uint64_t offset = 0;
    std::uint32_t frameLen = 0;
};

// The per-frame time items, summed up rather than listed.
struct TimeItemSummary {
    std::size_t frames = 0;  // that carry one
    std::uint32_t first = 0, last = 0;
    std::size_t disagreeing = 0;  // with the header by more than kHeaderTimeMargin
};

// Consecutive frames whose times step back, or forward by more than the gap
// threshold.
struct TimeJump {
    std::size_t frame = 0;  // the later frame
    std::uint32_t from = 0;
    std::uint32_t to = 0;
};

// From the first sequence parameter set; all empty and `missing` saying
// why when there was none to read.
struct StreamDetails {
    std::string resolution, profile, bitDepth, chroma;
    std::string missing;
};

struct Model {
    std::string file;
    std::optional<std::uint64_t> fileSize;
    std::string codec;
    std::string codecFrom;
    tStreamInfo header{};
    StreamDetails details;
    bool keyGiven = false;
    std::uint32_t gapSeconds = 2;

    std::size_t frames = 0;
    std::size_t firstIndex = 0, endIndex = 0;  // of the frames read (--frames, --time)
    std::size_t keyFrames = 0;
    std::size_t keyFramesUnknown = 0;  // unreadable frames
    std::size_t encrypted = 0;
    std::size_t decrypted = 0;  // encrypted and readable with the key
    std::uint64_t dataBytes = 0;
    std::optional<std::uint32_t> minTime, maxTime;  // of the frames whose time is no outlier

    BinnedSeries series;
    CoarseBins<TimeSum> bitrate{kMaxStripBins};  // by frame time, outliers left out
    // Items of each kind but time (ItemKind order), and how many in all.
    std::vector<UserDataEvent> items[kItemKinds];
    std::size_t itemsTotal[kItemKinds] = {};
    TimeItemSummary timeItems;
    std::vector<TimeJump> gaps, stepsBack;
    std::size_t gapsTotal = 0, stepsBackTotal = 0;
    std::vector<TimeOutlier> outliers;
    std::size_t outliersTotal = 0;
    std::vector<IdEvent> idEvents;
    std::size_t idEventsTotal = 0;
    std::vector<KeyFrame> keyFrameList;
    // GOP length (frames from a key frame to the next) and how often.
    std::map<std::size_t, std::size_t> gopLengths;
    std::vector<DamagedRange> skipped;
    std::size_t skippedTotal = 0;
    std::uint64_t skippedBytes = 0;
    CoarseBins<DamageSum> damage{kMaxStripBins};  // every skipped range, by offset
    SegmentTracker segments;
    std::optional<std::string> error;  // the damage that ended the read
};

// Feeds a Model frame by frame.
class Collector {
  public:
    Collector(Model& model) : model_(model) {}
    // `frame.items` is counted from `items` here.
    void Frame(FrameFacts frame, std::vector<UserDataItem> items);
    // Ranges skipped after the last frame given; one that holds a second
    // recording's stream header starts a segment at the next frame.
    void Skipped(std::vector<SkippedRange> ranges);
    // Takes in the last frame and closes the last GOP.
    void Finish();

  private:
    struct Pending {
        FrameFacts frame;
        std::vector<UserDataItem> items;
        bool newRecording = false;
    };
    // Outlier time and stray id of the pending frame, seen from its
    // neighbours (`next`: none at the end).
    void Judge(Pending& pending, const FrameFacts* next);
    void Take(const Pending& pending);
    void TakeTime(const FrameFacts& frame);
    void TakeId(const FrameFacts& frame);
    void TakeItems(const FrameFacts& frame, const std::vector<UserDataItem>& items);

    Model& model_;
    std::optional<Pending> pending_;
    bool strayId_ = false;                   // of the pending frame
    bool newRecording_ = false;              // for the next frame
    std::optional<std::uint32_t> lastTime_;  // of the last frame that is no outlier
    std::optional<std::uint32_t> lastId_;    // of the last frame whose id is not stray
    std::optional<std::size_t> lastKeyFrame_;
    std::optional<FramePlace> lastArrived_;
    std::size_t awaitingFrame_ = 0;  // skipped ranges from this one on wait for `frameAfter`
};

// The value of an item as the report shows it: text when every byte (up to
// trailing zero padding) is printable ASCII, hexadecimal otherwise; times
// in ISO form.
std::string ItemValue(const UserDataItem& item, bool& isText);

}  // namespace fstool::report
