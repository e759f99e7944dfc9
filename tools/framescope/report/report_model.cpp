#include "report/report_model.h"

#include <algorithm>

#include "output/item_text.h"
#include "output/time_format.h"

namespace fstool::report {

TypeClass ClassOf(std::uint8_t frameType) {
    if (frameType == 1) return TypeClass::Type1;
    if (frameType == 2) return TypeClass::Type2;
    return TypeClass::Other;
}

void Bin::Add(const FrameFacts& frame) {
    if (count == 0) {
        first = frame.index;
        minTime = maxTime = frame.time;
    }
    last = frame.index;
    ++count;
    const auto c = static_cast<std::size_t>(ClassOf(frame.frameType));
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
    minTime = std::min(minTime, frame.time);
    maxTime = std::max(maxTime, frame.time);
    for (int k = 0; k < kItemKinds; ++k) items[k] += frame.items[k];
}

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
    minTime = std::min(minTime, next.minTime);
    maxTime = std::max(maxTime, next.maxTime);
    for (int k = 0; k < kItemKinds; ++k) items[k] += next.items[k];
}

void BinnedSeries::Add(const FrameFacts& frame) {
    if (bins_.empty() || bins_.back().count == width_) {
        if (bins_.size() == kMaxBins) {
            // Twice as wide: pairs of bins become one.
            for (std::size_t i = 0; i < kMaxBins / 2; ++i) {
                Bin merged = bins_[2 * i];
                merged.Merge(bins_[2 * i + 1]);
                bins_[i] = merged;
            }
            bins_.resize(kMaxBins / 2);
            width_ *= 2;
        }
        if (bins_.empty() || bins_.back().count == width_) bins_.emplace_back();
    }
    bins_.back().Add(frame);
}

std::string ItemValue(const UserDataItem& item, bool& isText) {
    isText = false;
    if (item.kind == ItemKind::Time) return IsoUtc(TimeItemSeconds(item.data));
    if (item.kind == ItemKind::Outputs) {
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

void Collector::Frame(FrameFacts frame, const std::vector<UserDataItem>& items) {
    Model& m = model_;
    for (const UserDataItem& item : items) ++frame.items[static_cast<int>(item.kind)];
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
        if (lastKeyFrame_) ++m.gopLengths[frame.index - *lastKeyFrame_];
        lastKeyFrame_ = frame.index;
    }
    if (!m.firstTime) m.firstTime = frame.time;
    m.lastTime = frame.time;
    m.minTime = std::min(m.minTime.value_or(frame.time), frame.time);
    m.maxTime = std::max(m.maxTime.value_or(frame.time), frame.time);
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
    m.series.Add(frame);

    for (const UserDataItem& item : items) {
        ++m.eventsTotal;
        ++m.eventCounts[KindName(item.kind)];
        if (m.events.size() >= kMaxEvents) continue;
        UserDataEvent event;
        event.frame = frame.index;
        event.time = frame.time;
        event.kind = item.kind;
        event.output = item.outputIndex;
        event.value = ItemValue(item, event.text);
        m.events.push_back(std::move(event));
    }
}

void Collector::Skipped(std::vector<SkippedRange> ranges) {
    for (SkippedRange& range : ranges) {
        ++model_.skippedTotal;
        model_.skippedBytes += range.length;
        if (model_.skipped.size() < kMaxListed) model_.skipped.push_back(std::move(range));
    }
}

void Collector::Finish() {
    if (lastKeyFrame_) ++model_.gopLengths[model_.frames - *lastKeyFrame_];
}

}  // namespace fstool::report
