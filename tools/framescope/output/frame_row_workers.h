// The work on each frame of `info` that needs nothing of the frames before
// it (its time and user-data items, the picture facts of its NAL units, and
// its row of the table) done on worker threads, while the thread that walks
// the frames reads on and does what does depend on them (segments,
// parameter sets, breaks, totals). The frames come back to that thread in
// their order, with the listing's lines that go before each, so that the
// output is the same with any number of workers. Without workers, each
// frame is worked on as it is added.
// The workers start once the first kFramesBeforeWorkers frames show that
// the frames are small (under StreamReader::kSmallFrame on average): on
// large ones the work per frame is little against the bytes, and workers
// only take processors from the reading threads.
//
// The library's records come back with the frames too: those of a frame's
// work are kept with it, and those made on the adding thread with the next
// frame added (LibraryRecordCatch), to be written as it is delivered.
//
// The frames' bytes stay in the reader's buffer (no copy): the workers are
// hooked to StreamReader::SetFrameRelease, which holds the reader back until
// they are done with the bytes it is about to move. Memory stays bounded:
// at most kMaxChunks chunks of kChunkFrames frames are out at a time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "annexb.h"
#include "framebuild.h"
#include "output/frame_summary.h"
#include "output/frame_table.h"
#include "reading/library_log.h"
#include "reading/stream_reader.h"
#include "video/known_parameter_sets.h"

namespace fstool {

// One frame's work. The adding thread fills it in place (FrameRowWorkers::
// Slot), the slot being one used before: what its members hold from then
// is kept for their room. The picture facts (frame.nals) are the work's to
// change, the rest the adding thread's.
struct FrameWork {
    // The library's records made on the adding thread before the frame,
    // then the listing's lines that come before it.
    std::vector<std::string> recordsBefore;
    std::string before;
    // Selected: `frame` is filled in but for its time (unless `timed`), items
    // and nals, which the work reads; its row is made.
    bool listed = false;
    FrameSummary frame;
    bool timed = false;
    framebuild::Codec codec = framebuild::Codec::H264;
    int videoType = 0;  // the user-data query's
    // The segment's stream header (SA_STREAM_HEADER_SIZE bytes), kept
    // while the frame is out.
    const std::uint8_t* streamHeader = nullptr;
    std::span<const std::uint8_t> readable;  // the whole frame, clear; empty when unreadable
    std::span<const std::uint8_t> data;      // the frame's data, of `readable`
    std::vector<std::uint8_t> copy;  // `readable`'s bytes where the reader does not keep them
    std::vector<framebuild::NalUnit> nals;
    const KnownParameterSets* sets = nullptr;  // those sent before the frame (Hold)
    bool setsRepeated = false;  // its own are those last added to `sets` (RepeatsParameterSets)
    std::vector<std::string> records;  // the library's, of the frame's work
    std::uint64_t generation = 0;      // StreamReader::FrameGeneration()
    std::size_t rowEnd = 0;            // where its row ends in the chunk's rows (Work)
};

class FrameRowWorkers {
  public:
    static constexpr std::size_t kChunkFrames = 32;
    static constexpr std::size_t kMaxWorkers = 3;
    static constexpr std::size_t kFramesBeforeWorkers = 64;
    // The processors the process may use less the walking thread and the
    // reader's threads (counted as two at most), at most kMaxWorkers; none
    // on Windows, nor for a file of a batch (whose output is held for its
    // turn). FRAMESCOPE_FRAME_WORKERS, when set, is the number (0: the work
    // is done on the walking thread).
    static std::size_t DefaultWorkers();

    // Called on the adding thread, in frame order, for each frame worked on
    // with its row (empty without a table), and for the lines after the
    // last one.
    using Deliver = std::function<void(FrameWork&, std::string_view row)>;

    // `table`: the rows' table (copied for each thread), null for no rows.
    // `workers`: those to start when the frames are small. Once they have
    // started, hooks itself to `reader` until it goes.
    FrameRowWorkers(StreamReader& reader, const FrameTable* table, std::size_t workers,
                    Deliver deliver);
    ~FrameRowWorkers();
    FrameRowWorkers(const FrameRowWorkers&) = delete;
    FrameRowWorkers& operator=(const FrameRowWorkers&) = delete;

    // Whether frames are worked on after they are added: then a frame's
    // data that the reader does not hold must be copied.
    bool Deferred() const { return !threads_.empty(); }
    // The lines that go before the next frame added (or at the end).
    std::string& Text() { return text_; }
    // A frame's data that the reader does not keep (decrypted in memory),
    // kept for the work: `readable` and `data` then point into it.
    static void KeepCopy(FrameWork& work);
    // The next frame's work to fill in: `before` empty, `generation` the
    // reader's FrameGeneration() of the frame, the rest as it was.
    FrameWork& Slot(std::uint64_t generation);
    // Keeps `sets` while the frames of the open chunk are out: a frame's
    // FrameWork::sets. (The count of a set's users is not changed for each
    // frame: its workers read the sets beside it.)
    const KnownParameterSets* Hold(const std::shared_ptr<const KnownParameterSets>& sets);
    // Adds the slot's frame, with Text() in front of it; delivers the
    // frames done.
    void Add();
    // Delivers every frame added and then Text(); rethrows what a frame's
    // work or a delivery threw.
    void Finish();
    // The library's records made on the adding thread and not delivered.
    std::vector<std::string>& Records() { return records_; }

  private:
    enum class State { Waiting, Taken, Done };
    struct Chunk {
        std::vector<FrameWork> frames;  // kChunkFrames, of which `used` are added
        std::size_t used = 0;
        std::string rows;  // the rows of the frames, one after the other
        std::vector<std::shared_ptr<const KnownParameterSets>> sets;  // of its frames
        State state = State::Waiting;
        std::exception_ptr failure;
    };

    static void Work(Chunk& chunk, FrameTable* table);
    static void Work(FrameWork& work);
    // After the first frames: starts the workers when those were small.
    void StartWorkersForSmallFrames();
    void Run(std::size_t worker);
    void Publish();
    std::unique_ptr<Chunk> SpareChunk();
    // Delivers the chunks done at the head; with more than kMaxChunks out,
    // waits for the head (working on chunks meanwhile).
    void DeliverDone(bool all);
    // Until `chunk` is done: works on waiting chunks, else waits.
    void Complete(Chunk& chunk, std::unique_lock<std::mutex>& lock);
    // The reader's hook: the frames before `generation` are worked on.
    void Release(std::uint64_t generation);
    void DeliverChunk(Chunk& chunk);

    static constexpr std::size_t kMaxChunks = 12;

    StreamReader& reader_;
    Deliver deliver_;
    std::size_t chunkFrames_ = 1;  // kChunkFrames with workers
    std::size_t workers_ = 0;      // to start, until they are started
    std::size_t framesAdded_ = 0;
    std::uint64_t bytesAdded_ = 0;  // the frames' lengths
    bool rows_ = false;
    // One per thread: [0] the adding thread's, then the workers'.
    std::vector<FrameTable> tables_;
    std::string text_;
    std::vector<std::string> records_;
    LibraryRecordCatch recordCatch_{records_};
    std::unique_ptr<Chunk> open_;                // being added to, not yet handed to the workers
    std::vector<std::unique_ptr<Chunk>> spare_;  // delivered, for their room
    std::mutex mutex_;
    std::condition_variable work_;  // a chunk waits, or stop_
    std::condition_variable done_;  // a chunk the adding thread waits for is done
    bool awaiting_ = false;         // the adding thread waits on done_
    std::deque<std::unique_ptr<Chunk>>
        chunks_;  // in frame order; only the adding thread changes it
    std::deque<Chunk*> waiting_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace fstool
