#include "reading/read_ahead.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "annexb.h"
#include "cli/errors.h"
#include "os/platform.h"

namespace fstool {

namespace {

// The test's fault: no read fails at the offset of none.
constexpr std::uint64_t kNoFault = ~std::uint64_t{0};
std::atomic<std::uint64_t> faultOffset{kNoFault};
std::atomic<int> faultError{0};

}  // namespace

void ReadAhead::SetReadFaultForTests(std::optional<ReadFault> fault) {
    faultError = fault ? fault->error : 0;
    faultOffset = fault ? fault->offset : kNoFault;
}

std::ptrdiff_t ReadAhead::Read(std::uint64_t at, std::uint8_t* out, std::size_t size) const {
    const std::uint64_t fault = faultOffset;
    if (fault != kNoFault) {
        if (at >= fault) {
            errno = faultError;
            return -1;
        }
        size = static_cast<std::size_t>(std::min<std::uint64_t>(size, fault - at));
    }
    return readers_ > 1 ? platform::ReadAt(file_, at, out, size)
                        : platform::ReadSome(file_, out, size);
}

ReadAhead::ReadAhead(std::FILE* file, std::size_t carry, std::uint64_t offset, std::size_t readers,
                     bool findStartCodes)
    : file_(file), carry_(carry), offset_(offset), findStartCodes_(findStartCodes) {
    // A slot of the ring is only ever a piece of the same thread.
    static_assert(kPieces % kMaxReaders == 0);
    readers_ = platform::CanReadAt() && readers > 1 && kPieces % readers == 0 ? readers : 1;
    for (Piece& piece : pieces_) {
        piece.bytes = ReadBuffer(carry_ + kPieceSize, carry_);
        if (findStartCodes_) piece.startCodes.reserve(kMaxStartCodes);
    }
    for (std::size_t first = 0; first < readers_; ++first) {
        threads_.emplace_back([this, first] { Run(first); });
    }
}

std::size_t ReadAhead::DefaultReaders() {
    const unsigned processors = std::thread::hardware_concurrency();  // 0: not known
    std::size_t readers = 1;
    while (readers < kMaxReaders && readers * 2 < processors) readers *= 2;
    return readers;
}

ReadAhead::~ReadAhead() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    for (Piece& piece : pieces_) piece.emptied.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void ReadAhead::Run(std::size_t first) {
    // Signals are for the thread that works on the frames.
    platform::BlockSignalsInThisThread();
    for (std::uint64_t n = first;; n += readers_) {
        Piece& piece = pieces_[n % kPieces];
        {
            std::unique_lock<std::mutex> lock(mutex_);
            piece.emptied.wait(lock, [&] { return stop_ || !piece.filled; });
            if (stop_) return;
        }
        // The piece is the thread's alone until it is marked filled. Read
        // whole, or short only at the end of the file: the pieces after
        // one that ended are never handed out.
        std::uint8_t* bytes = piece.bytes.get() + carry_;
        const std::uint64_t at = offset_ + n * kPieceSize;
        std::size_t size = 0;
        int error = 0;
        bool end = false;
        piece.startCodes.clear();
        piece.searched = findStartCodes_;
        std::size_t searchedTo = 2;  // a start code's two zeros lie before its 01
        while (size < kPieceSize) {
            const std::size_t part = std::min(kSearchPart, kPieceSize - size);
            const std::ptrdiff_t got = Read(at + size, bytes + size, part);
            if (got > 0) {
                size += static_cast<std::size_t>(got);
            } else if (got == 0) {
                end = true;
            } else if (errno != EINTR) {
                error = errno;
                end = true;
            }
            if (piece.searched && searchedTo < size) {
                framebuild::FindStartCodeEnds(bytes, searchedTo, size, piece.startCodes);
                searchedTo = size;
                if (piece.startCodes.size() > kMaxStartCodes) {
                    piece.searched = false;
                    piece.startCodes.clear();
                }
            }
            if (end) break;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            piece.size = size;
            piece.error = error;
            piece.last = end;
            piece.filled = true;
        }
        filled_.notify_one();  // only the thread that hands the pieces out waits on it
        if (end) return;
    }
}

std::span<std::uint8_t> ReadAhead::Next(std::span<std::uint8_t> tail) {
    const std::size_t next = current_ == kPieces ? 0 : (current_ + 1) % kPieces;
    Piece& piece = pieces_[next];
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Nothing follows the piece with the end of the file.
        if (current_ != kPieces && pieces_[current_].last) return tail;
        while (!piece.filled) {
            filled_.wait_for(lock, std::chrono::milliseconds(50));
            if (platform::Interrupted()) throw InterruptedError();
        }
    }
    // The tail may lie in the piece before: copied before that is given back.
    std::uint8_t* start = piece.bytes.get() + carry_ - tail.size();
    if (!tail.empty()) std::memmove(start, tail.data(), tail.size());
    if (piece.error != 0) error_ = piece.error;
    tail_ = tail.size();
    std::size_t given = kPieces;  // the piece given back for reading
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        given = keepBefore_ ? before_ : current_;
        if (keepBefore_) before_ = current_;
        if (given != kPieces) pieces_[given].filled = false;
        current_ = next;
    }
    // Only its own thread reads into a piece: the others sleep on.
    if (given != kPieces) pieces_[given].emptied.notify_one();
    return {start, tail.size() + piece.size};
}

std::optional<ReadAhead::StartCodes> ReadAhead::StartCodesFound() const {
    if (current_ == kPieces || !pieces_[current_].searched) return std::nullopt;
    return StartCodes{pieces_[current_].startCodes, tail_};
}

}  // namespace fstool
