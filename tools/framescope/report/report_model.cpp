/*
 * Gathers the report's facts in one pass over the recording. Collector holds each frame back until
 * the next one arrives, so that Judge can compare it with both neighbours before Take adds it to
 * the totals, the bins, the segments and the lists. Skipped must be called before the frame that
 * follows the damage, and Finish once at the end, to take the frame still held. Lists stop at
 * kMaxListed while their totals go on counting, and BinnedSeries keeps its size bounded by merging
 * bins.
 */
#include "report/report_model.h"

#include <algorithm>
#include <utility>

#include "output/item_text.h"
#include "output/time_format.h"

namespace fstool::report {

// The result serves as an index into the per-class arrays of Bin, so every type besides 1 and 2
// has to land in Other.
TypeClass ClassOf(std::uint8_t frameType) {
    if (frameType == 1) return TypeClass::Type1;
    if (frameType == 2) return TypeClass::Type2;
    return TypeClass::Other;
}

void Bin::Add(const FrameFacts& frame) {
    if (count == 0) first = frame.index;
    last = frame.index;
    ++count;
    const auto c = static_cast<std::size_t>(ClassOf(frame.frameType));
    // The first frame of a class sets both limits; a minimum taken against an unset value could
    // stay wrong. So the limits mean something only where typeCount is above zero.
    if (typeCount[c] == 0) {
        minLen[c] = maxLen[c] = frame.frameLen;
    } else {
        minLen[c] = std::min(minLen[c], frame.frameLen);
        maxLen[c] = std::max(maxLen[c], frame.frameLen);
    }
    ++typeCount[c];
    sumLen += frame.frameLen;
    if (frame.keyFrame.value_or(false)) ++keyFrames;
    if (frame.encrypted) ++encrypted;
    if (!frame.readable) ++unreadable;
    // An outlier counts as a frame but not towards the times, so minTime and maxTime hold only
    // when timed is above zero.
    if (!frame.outlier) {
        minTime = timed == 0 ? frame.time : std::min(minTime, frame.time);
        maxTime = timed == 0 ? frame.time : std::max(maxTime, frame.time);
        ++timed;
    }
    for (int k = 0; k < kItemKinds; ++k) items[k] += frame.items[k];
}

// next must follow this bin directly: first stays, last is taken over, and the frames between are
// assumed to be in one of the two.
void Bin::Merge(const Bin& next) {
    if (next.count == 0) return;
    if (count == 0) {
        *this = next;
        return;
    }
    for (int c = 0; c < kTypeClasses; ++c) {
        if (next.typeCount[c] == 0) continue;
        if (typeCount[c] == 0) {
            minLen[c] = next.minLen[c];
            maxLen[c] = next.maxLen[c];
        } else {
            minLen[c] = std::min(minLen[c], next.minLen[c]);
            maxLen[c] = std::max(maxLen[c], next.maxLen[c]);
        }
        typeCount[c] += next.typeCount[c];
    }
    count += next.count;
    last = next.last;
    sumLen += next.sumLen;
    keyFrames += next.keyFrames;
    encrypted += next.encrypted;
    unreadable += next.unreadable;
    if (next.timed > 0) {
        minTime = timed == 0 ? next.minTime : std::min(minTime, next.minTime);
        maxTime = timed == 0 ? next.maxTime : std::max(maxTime, next.maxTime);
        timed += next.timed;
    }
    for (int k = 0; k < kItemKinds; ++k) items[k] += next.items[k];
}

// Frames must come in rising order. A new bin opens when the last one is full; once kMaxBins are
// full, neighbours merge and the width doubles, so memory stays bounded however long the recording
// is. Starting from width 1, the first merge leaves half as many bins of 2 frames each.
void BinnedSeries::Add(const FrameFacts& frame) {
    if (bins_.empty() || bins_.back().count == width_) {
        if (bins_.size() == kMaxBins) {
            // Twice as wide: pairs of bins become one.
            for (std::size_t i = 0; i < kMaxBins / 2; ++i) {
                Bin merged = bins_[2 * i];
                merged.Merge(bins_[2 * i + 1]);
                bins_[i] = merged;
            }
            // The merged bins fill the front half, and the rest is dropped. This needs an even
            // kMaxBins, or the last bin would be lost without a partner.
            bins_.resize(kMaxBins / 2);
            width_ *= 2;
        }
        if (bins_.empty() || bins_.back().count == width_) bins_.emplace_back();
    }
    bins_.back().Add(frame);
}

std::size_t BinnedSeries::BinOf(std::size_t frameIndex) const {
    // Finds the first bin that starts after the frame; the one before it holds the frame. With
    // bins starting at 0, 4 and 8, frame 5 stops at 8 and gives bin 1. No bins, or a frame before
    // the first, give 0.
    const auto after = std::upper_bound(bins_.begin(), bins_.end(), frameIndex,
                                        [](std::size_t i, const Bin& b) { return i < b.first; });
    return after == bins_.begin() ? 0 : static_cast<std::size_t>(after - bins_.begin() - 1);
}

// Zero bytes at the end count as padding: 41 42 00 00 becomes the text AB. A zero in the middle or
// any byte outside printable ASCII gives hex of the whole item, padding included, as does an item
// of zeros only.
std::string ItemValue(const UserDataItem& item, bool& isText) {
    isText = false;
    if (item.kind == ItemKind::Time) return IsoUtc(TimeItemSeconds(item.data));
    if (item.kind == ItemKind::Outputs || item.kind == ItemKind::Item0001) {
        std::size_t end = item.data.size();
        while (end > 0 && item.data[end - 1] == 0) --end;
        const bool printable =
            end > 0 && std::all_of(item.data.begin(), item.data.begin() + static_cast<long>(end),
                                   [](std::uint8_t b) { return b >= 0x20 && b < 0x7F; });
        if (printable) {
            isText = true;
            return std::string(item.data.begin(), item.data.begin() + static_cast<long>(end));
        }
    }
    return Hex(item.data);
}

namespace {

// Subtracts the smaller from the larger, because unsigned values would wrap the other way round.
std::uint32_t Distance(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; }

}  // namespace

// Takes the frame before this one and holds the new one back. Damage is tied to frames on arrival,
// not when they are taken, so a range gets its true neighbours despite the delay.
void Collector::Frame(FrameFacts frame, std::vector<UserDataItem> items) {
    for (const UserDataItem& item : items) ++frame.items[static_cast<int>(item.kind)];
    const FramePlace place{frame.index, frame.time};
    for (std::size_t r = awaitingFrame_; r < model_.skipped.size(); ++r) {
        model_.skipped[r].frameAfter = place;
    }
    // Ranges before this position have their following frame; those added later wait for the next
    // call.
    awaitingFrame_ = model_.skipped.size();
    lastArrived_ = place;
    if (pending_) {
        // Judge must run before Take: it reads the last time and id as the frames before left
        // them, and Take both uses its verdict and moves them on.
        Judge(*pending_, &frame);
        Take(*pending_);
    }
    // The flag goes to the first frame after the damage and is cleared in the same step, so that
    // no later frame counts as a new start.
    pending_ = Pending{std::move(frame), std::move(items), std::exchange(newRecording_, false)};
}

void Collector::Judge(Pending& pending, const FrameFacts* next) {
    FrameFacts& f = pending.frame;
    const bool disagrees =
        f.time != f.headerTime && Distance(f.time, f.headerTime) > kHeaderTimeMargin;
    // Far from both neighbours while these are close to each other. If the clock moves for good,
    // the next frame moves with it and this is no outlier but a gap or step back. The last time is
    // that of the last frame in line, not of an outlier.
    const bool far = lastTime_ && next && Distance(f.time, *lastTime_) > kNeighbourMargin &&
                     Distance(f.time, next->time) > kNeighbourMargin &&
                     Distance(next->time, *lastTime_) <= kNeighbourMargin;
    f.outlier = disagrees || far;
    if (f.outlier) {
        ++model_.outliersTotal;
        if (model_.outliers.size() < kMaxListed) {
            model_.outliers.push_back({f.index, f.time, f.headerTime, disagrees});
        }
    }
    // One frame out of line whose neighbours follow each other. A new
    // recording starts its ids afresh: nothing there is stray.
    strayId_ = lastId_ && next && !pending.newRecording && f.frameId != *lastId_ + 1 &&
               next->frameId == *lastId_ + 2;
}

void Collector::Take(const Pending& pending) {
    const FrameFacts& frame = pending.frame;
    Model& m = model_;
    if (m.frames == 0) m.firstIndex = frame.index;
    m.endIndex = frame.index + 1;
    ++m.frames;
    m.dataBytes += frame.frameLen;
    if (frame.encrypted) {
        ++m.encrypted;
        if (frame.readable) ++m.decrypted;
    }
    if (!frame.keyFrame) {
        ++m.keyFramesUnknown;
    } else if (*frame.keyFrame) {
        ++m.keyFrames;
        // The length is the distance between key frames: at 0 and 50 it is 50. Frames of unknown
        // state in between count as part of it.
        if (lastKeyFrame_) ++m.gopLengths[frame.index - *lastKeyFrame_];
        lastKeyFrame_ = frame.index;
        if (m.keyFrameList.size() < kMaxListed) {
            m.keyFrameList.push_back({frame.index, frame.time, frame.offset, frame.frameLen});
        }
    }
    TakeTime(frame);
    TakeId(frame);
    m.series.Add(frame);
    m.segments.Frame(frame.index, frame.time, frame.offset, frame.format, pending.newRecording);
    TakeItems(frame, pending.items);
}

void Collector::TakeTime(const FrameFacts& frame) {
    Model& m = model_;
    // Returns before lastTime_ is set, so the next good frame is measured against the last good
    // one and an outlier makes no false gap.
    if (frame.outlier) return;
    m.minTime = std::min(m.minTime.value_or(frame.time), frame.time);
    m.maxTime = std::max(m.maxTime.value_or(frame.time), frame.time);
    TimeSum& sum = m.bitrate.At(frame.time);
    sum.bytes += frame.frameLen;
    ++sum.frames;
    if (lastTime_) {
        const std::int64_t step = std::int64_t{frame.time} - *lastTime_;
        if (step < 0) {
            if (m.stepsBack.size() < kMaxListed)
                m.stepsBack.push_back({frame.index, *lastTime_, frame.time});
            ++m.stepsBackTotal;
        } else if (step > m.gapSeconds) {
            if (m.gaps.size() < kMaxListed) m.gaps.push_back({frame.index, *lastTime_, frame.time});
            ++m.gapsTotal;
        }
    }
    lastTime_ = frame.time;
}

void Collector::TakeId(const FrameFacts& frame) {
    Model& m = model_;
    std::optional<IdChange> change;
    // Judge has found the strays already, and that verdict comes first; otherwise the odd id would
    // also count as a jump or a repeat. With ids 7, 90, 9 the 90 is stray, 8 is kept as the last
    // id, and 9 follows on.
    if (strayId_) {
        change = IdChange::Stray;
    } else if (lastId_ && frame.frameId != *lastId_ + 1) {
        // Ids wrap at 2^32: a step of less than half the range is forward.
        const auto step = static_cast<std::int32_t>(frame.frameId - *lastId_);
        change = step <= 0 ? IdChange::Repeat : IdChange::Jump;
    }
    if (change) {
        ++m.idEventsTotal;
        if (m.idEvents.size() < kMaxListed) {
            m.idEvents.push_back({frame.index, lastId_.value_or(0), frame.frameId, *change});
        }
    }
    // After a stray id the next frame is expected to follow the one before it.
    lastId_ = strayId_ ? *lastId_ + 1 : frame.frameId;
}

void Collector::TakeItems(const FrameFacts& frame, const std::vector<UserDataItem>& items) {
    Model& m = model_;
    bool timeItem = false;
    for (const UserDataItem& item : items) {
        const int k = static_cast<int>(item.kind);
        ++m.itemsTotal[k];
        if (item.kind == ItemKind::Time) {
            timeItem = true;
            // Time items are counted one by one above, but their summary is made once per frame
            // below.
            continue;
        }
        if (m.items[k].size() >= kMaxListed) continue;
        UserDataEvent event;
        event.frame = frame.index;
        event.time = frame.time;
        event.kind = item.kind;
        event.output = item.outputIndex;
        event.value = ItemValue(item, event.text);
        m.items[k].push_back(std::move(event));
    }
    if (!timeItem) return;
    TimeItemSummary& t = m.timeItems;
    // First and last go by frame order, not by value, and outliers are included here.
    if (t.frames == 0) t.first = frame.time;
    t.last = frame.time;
    ++t.frames;
    if (frame.time != frame.headerTime &&
        Distance(frame.time, frame.headerTime) > kHeaderTimeMargin) {
        ++t.disagreeing;
    }
}

void Collector::Skipped(std::vector<SkippedRange> ranges) {
    for (SkippedRange& range : ranges) {
        newRecording_ = newRecording_ || range.secondRecording;
        ++model_.skippedTotal;
        model_.skippedBytes += range.length;
        DamageSum& sum = model_.damage.At(range.offset);
        ++sum.ranges;
        sum.bytes += range.length;
        sum.begin = std::min(sum.begin, range.offset);
        sum.end = std::max(sum.end, range.offset + range.length);
        // Past the limit a range still counts in the totals and in the damage sums; only its own
        // row is left out.
        if (model_.skipped.size() < kMaxListed) {
            model_.skipped.push_back({std::move(range), lastArrived_, std::nullopt});
        }
    }
}

void Collector::Finish() {
    if (pending_) {
        // The last frame has no next one, so only its header can make it an outlier, and its id is
        // never stray.
        Judge(*pending_, nullptr);
        Take(*pending_);
        pending_.reset();
    }
    // The last GOP has no key frame to end it, so it runs to the end: with the last key frame at
    // 50 and frames up to 79 it is 30 long. A second call would count it twice.
    if (lastKeyFrame_) ++model_.gopLengths[model_.endIndex - *lastKeyFrame_];
}

}  // namespace fstool::report
