// What the HTML report shows of a recording, gathered frame by frame in
// bounded memory: per-frame series are kept in bins that double in width
// whenever there would be more than kMaxBins of them, and lists (user-data
// events, time gaps, skipped ranges) keep their first entries and count the
// rest.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "reading/library_calls.h"
#include "reading/stream_reader.h"

namespace fstool::report {

// At most this many bins (points) per chart; at least half as many once a
// recording has more frames.
constexpr std::size_t kMaxBins = 2048;
constexpr std::size_t kMaxEvents = 2000;
constexpr std::size_t kMaxListed = 1000;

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
    std::uint32_t time = 0;  // the frame's time (time item, else header)
    bool encrypted = false;
    bool readable = true;             // clear, or decrypted with the key
    std::optional<bool> keyFrame;     // from the NAL unit types; unknown when unreadable
    unsigned items[kItemKinds] = {};  // user-data notifications by ItemKind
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
    std::optional<std::uint32_t> firstTime, lastTime, minTime, maxTime;

    BinnedSeries series;
    std::vector<UserDataEvent> events;
    std::size_t eventsTotal = 0;
    std::map<std::string, std::size_t> eventCounts;  // by kind name
    std::vector<TimeJump> gaps, stepsBack;
    std::size_t gapsTotal = 0, stepsBackTotal = 0;
    // GOP length (frames from a key frame to the next) and how often.
    std::map<std::size_t, std::size_t> gopLengths;
    std::vector<SkippedRange> skipped;
    std::size_t skippedTotal = 0;
    std::uint64_t skippedBytes = 0;
    std::optional<std::string> error;  // the damage that ended the read
};

// Feeds a Model frame by frame.
class Collector {
  public:
    Collector(Model& model) : model_(model) {}
    // `frame.items` is counted from `items` here.
    void Frame(FrameFacts frame, const std::vector<UserDataItem>& items);
    void Skipped(std::vector<SkippedRange> ranges);
    // Closes the last GOP.
    void Finish();

  private:
    Model& model_;
    std::optional<std::uint32_t> lastTime_;
    std::optional<std::size_t> lastKeyFrame_;
};

// The value of an item as the report shows it: text when every byte (up to
// trailing zero padding) is printable ASCII, hexadecimal otherwise.
std::string ItemValue(const UserDataItem& item, bool& isText);

}  // namespace fstool::report
