#include "output/frame_row_workers.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "os/platform.h"
#include "output/output_capture.h"
#include "reading/library_calls.h"
#include "reading/read_ahead.h"
#include "video/frame_nals.h"

namespace fstool {

std::size_t FrameRowWorkers::DefaultWorkers() {
    if (const char* given = std::getenv("FRAMESCOPE_FRAME_WORKERS"); given != nullptr) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(given, &end, 10);
        if (end != given && *end == '\0') return std::min<std::size_t>(n, kMaxWorkers);
    }
#ifdef _WIN32
    return 0;
#else
    // A file of a batch runs beside the others: they share the processors.
    if (ThreadCapture() != nullptr) return 0;
    // The processors the walking thread leaves, the readers counted as two
    // at most: they wait on the page cache much of the time, and the
    // workers run in their waits. Measured on the 1 GiB camera stream (5
    // processors, 4 readers): 0.294 s without workers, 0.188 s with two.
    // More preempt the walking thread, which sets the pace.
    const std::size_t processors = platform::UsableProcessors();
    const std::size_t busy = 1 + std::min<std::size_t>(ReadAhead::DefaultReaders(), 2);
    if (processors <= busy) return 0;
    return std::min(kMaxWorkers, processors - busy);
#endif
}

FrameRowWorkers::FrameRowWorkers(StreamReader& reader, const FrameTable* table, std::size_t workers,
                                 Deliver deliver)
    : reader_(reader), deliver_(std::move(deliver)), workers_(workers), rows_(table != nullptr) {
    const FrameTable none;
    tables_.assign(workers + 1, table != nullptr ? *table : none);
    open_ = SpareChunk();
}

void FrameRowWorkers::StartWorkersForSmallFrames() {
    const std::size_t workers = std::exchange(workers_, 0);
    if (workers == 0 || bytesAdded_ / framesAdded_ >= StreamReader::kSmallFrame) return;
    // Every frame added so far has been worked on and delivered: the chunks
    // to come are the workers' size, and the reader keeps their bytes.
    spare_.clear();
    chunkFrames_ = kChunkFrames;
    open_ = SpareChunk();
    reader_.SetFrameRelease([this](std::uint64_t generation) { Release(generation); });
    for (std::size_t worker = 1; worker <= workers; ++worker) {
        threads_.emplace_back([this, worker] { Run(worker); });
    }
}

FrameRowWorkers::~FrameRowWorkers() {
    if (threads_.empty()) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    // Each finishes the chunk it has: the reader still holds its bytes.
    for (std::thread& thread : threads_) thread.join();
    reader_.SetFrameRelease({});
}

void FrameRowWorkers::KeepCopy(FrameWork& work) {
    const std::size_t dataAt = static_cast<std::size_t>(work.data.data() - work.readable.data());
    work.copy.assign(work.readable.begin(), work.readable.end());
    work.readable = work.copy;
    work.data = work.readable.subspan(dataAt, work.data.size());
}

void FrameRowWorkers::Work(Chunk& chunk, FrameTable* table) {
    chunk.rows.clear();
    try {
        for (std::size_t i = 0; i < chunk.used; ++i) {
            FrameWork& work = chunk.frames[i];
            if (work.listed) Work(work);
            if (work.listed && table != nullptr) chunk.rows += table->Row(work.frame);
            work.rowEnd = chunk.rows.size();
        }
    } catch (...) {
        chunk.failure = std::current_exception();
    }
}

void FrameRowWorkers::Work(FrameWork& work) {
    FrameSummary& frame = work.frame;
    work.records.clear();
    const LibraryRecordCatch catching(work.records);
    if (work.readable.empty()) {
        // Encrypted bytes hold no item that could be read.
        if (!work.timed) frame.time = frame.header.absTime;
        frame.items.clear();
    } else {
        if (!work.timed) {
            frame.time =
                StreamInfoOf(std::span(work.streamHeader, SA_STREAM_HEADER_SIZE), work.readable)
                    .uiAbsTime;
        }
        CountUserData(work.readable, work.videoType, frame.items);
    }
    frame.nals.reset();
    if (!work.data.empty()) {
        frame.nals = NalsOf(work.codec, work.data, work.nals, *work.sets, work.setsRepeated);
    }
}

void FrameRowWorkers::Run(std::size_t worker) {
    // Signals are for the thread that walks the frames.
    platform::BlockSignalsInThisThread();
    FrameTable* table = rows_ ? &tables_[worker] : nullptr;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [&] { return stop_ || !waiting_.empty(); });
        if (stop_) return;
        Chunk& chunk = *waiting_.front();
        waiting_.pop_front();
        chunk.state = State::Taken;
        lock.unlock();
        Work(chunk, table);
        lock.lock();
        chunk.state = State::Done;
        if (awaiting_) done_.notify_one();
    }
}

std::unique_ptr<FrameRowWorkers::Chunk> FrameRowWorkers::SpareChunk() {
    if (spare_.empty()) {
        auto chunk = std::make_unique<Chunk>();
        chunk->frames.resize(chunkFrames_);
        return chunk;
    }
    std::unique_ptr<Chunk> chunk = std::move(spare_.back());
    spare_.pop_back();
    chunk->used = 0;
    chunk->sets.clear();
    chunk->state = State::Waiting;
    chunk->failure = nullptr;
    return chunk;
}

const KnownParameterSets* FrameRowWorkers::Hold(
    const std::shared_ptr<const KnownParameterSets>& sets) {
    std::vector<std::shared_ptr<const KnownParameterSets>>& held = open_->sets;
    if (held.empty() || held.back() != sets) held.push_back(sets);
    return held.back().get();
}

FrameWork& FrameRowWorkers::Slot(std::uint64_t generation) {
    // A chunk holds the frames of one generation: handed out as soon as the
    // reader moves on, it is done long before the reader gives its bytes back.
    if (open_->used > 0 && open_->frames.front().generation != generation) Publish();
    FrameWork& work = open_->frames[open_->used];
    work.before.clear();
    work.generation = generation;
    return work;
}

void FrameRowWorkers::Add() {
    FrameWork& work = open_->frames[open_->used++];
    work.recordsBefore.swap(records_);
    records_.clear();
    work.before.swap(text_);
    ++framesAdded_;
    bytesAdded_ += work.frame.header.frameLen;
    if (open_->used == open_->frames.size()) Publish();
    DeliverDone(false);
    if (workers_ > 0 && framesAdded_ == kFramesBeforeWorkers) StartWorkersForSmallFrames();
}

void FrameRowWorkers::Publish() {
    if (open_->used == 0) return;
    std::unique_ptr<Chunk> chunk = std::exchange(open_, nullptr);
    if (threads_.empty()) {
        Work(*chunk, rows_ ? &tables_[0] : nullptr);
        chunk->state = State::Done;
        chunks_.push_back(std::move(chunk));
    } else {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            waiting_.push_back(chunk.get());
            chunks_.push_back(std::move(chunk));
        }
        work_.notify_one();
    }
    open_ = SpareChunk();
}

void FrameRowWorkers::Complete(Chunk& chunk, std::unique_lock<std::mutex>& lock) {
    while (chunk.state != State::Done) {
        if (waiting_.empty()) {
            awaiting_ = true;
            done_.wait(lock);
            awaiting_ = false;
            continue;
        }
        // Rather than wait, the oldest chunk no worker has taken.
        Chunk& other = *waiting_.front();
        waiting_.pop_front();
        other.state = State::Taken;
        lock.unlock();
        Work(other, rows_ ? &tables_[0] : nullptr);
        lock.lock();
        other.state = State::Done;
    }
}

void FrameRowWorkers::DeliverDone(bool all) {
    for (;;) {
        if (chunks_.empty()) return;
        if (!threads_.empty()) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (chunks_.front()->state != State::Done) {
                if (!all && chunks_.size() <= kMaxChunks) return;
                Complete(*chunks_.front(), lock);
            }
        }
        // Only this thread takes chunks off: the head stays while unlocked.
        std::unique_ptr<Chunk> head = std::move(chunks_.front());
        chunks_.pop_front();
        DeliverChunk(*head);
        spare_.push_back(std::move(head));
    }
}

void FrameRowWorkers::DeliverChunk(Chunk& chunk) {
    if (chunk.failure) std::rethrow_exception(chunk.failure);
    std::size_t rowStart = 0;
    for (std::size_t i = 0; i < chunk.used; ++i) {
        FrameWork& work = chunk.frames[i];
        const std::string_view row(chunk.rows.data() + rowStart, work.rowEnd - rowStart);
        rowStart = work.rowEnd;
        deliver_(work, row);
    }
}

void FrameRowWorkers::Release(std::uint64_t generation) {
    if (open_->used > 0 && open_->frames.front().generation < generation) Publish();
    std::unique_lock<std::mutex> lock(mutex_);
    for (const std::unique_ptr<Chunk>& chunk : chunks_) {
        if (chunk->frames.front().generation >= generation) break;
        Complete(*chunk, lock);
    }
}

void FrameRowWorkers::Finish() {
    Publish();
    DeliverDone(true);
    FrameWork last;
    last.recordsBefore.swap(records_);
    last.before = std::move(text_);
    text_.clear();
    deliver_(last, {});
}

}  // namespace fstool
