// Reads a regular file ahead of its reader, on threads of its own, into a
// few large pieces, so that the copying out of the page cache (the system
// time that is all of `cat`'s work) runs beside the work on the frames
// instead of before it. Each piece has room in front of its bytes for the
// unfinished end of the piece before it (at most one frame), so that a frame
// that straddles two pieces is made whole by copying its start, never the
// piece. Memory stays bounded: kPieces pieces of kCarry + kPieceSize bytes.
// Where a file can be read at an offset, several threads fill the pieces in
// turn, each at its piece's offset; elsewhere one thread reads on from where
// the file is. On request, the threads also find the Annex B start codes of
// each piece while its bytes are still in their core's cache, so that the
// thread working on the frames need not search them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "reading/read_buffer.h"

namespace fstool {

class ReadAhead {
  public:
    static constexpr std::size_t kPieceSize = 1u << 20;
    static constexpr std::size_t kPieces = 8;
    // The reading threads: one fewer than the processors (the thread that
    // works on the frames has one), at most kMaxReaders, a divisor of
    // kPieces. More than one where the processors allow: the copies out of
    // the page cache then run side by side, and one alone takes as long
    // as `cat`.
    static constexpr std::size_t kMaxReaders = 4;
    static std::size_t DefaultReaders();
    // Read and searched in parts of this size, each while it is in the cache.
    static constexpr std::size_t kSearchPart = 256u << 10;
    // More start codes than this in a piece (over 16 KB of them in 1 MB: no
    // recording) are not kept: a piece without them is searched by its user.
    static constexpr std::size_t kMaxStartCodes = kPieceSize / 64;

    // The start codes found in the piece handed out last: the positions of
    // their 01 bytes, counted from the piece's first new byte (the bytes
    // in front of it being the tail), of every 00 00 01 that lies in the
    // new bytes whole.
    struct StartCodes {
        std::span<const std::size_t> ends;
        std::size_t base = 0;  // where the new bytes begin in the span Next() gave
    };

    // `carry`: the room in front of each piece (the largest frame). Starts
    // reading at `offset`, the file's current position. `readers`: the
    // threads that read, a divisor of kPieces (one where a file cannot be
    // read at an offset or another number is asked for).
    // `findStartCodes`: search each piece for start codes (StartCodesFound).
    ReadAhead(std::FILE* file, std::size_t carry, std::uint64_t offset,
              std::size_t readers = DefaultReaders(), bool findStartCodes = false);
    // Stops the threads (each finishes the read it is in) and waits for them.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next piece, with `tail` (at most `carry` bytes, which may lie in
    // the piece handed out before) copied in front of its bytes; the piece
    // before is given back for reading. The span holds the tail and the new
    // bytes; fewer new bytes than kPieceSize only at the end of the file,
    // none once it is reached. Throws InterruptedError when a signal came
    // while it waited; a read error comes back as -1 from Error() with
    // errno's value, after the bytes read before it.
    // At the end of the file the tail comes back as it is.
    std::span<std::uint8_t> Next(std::span<std::uint8_t> tail);
    // From now on the piece before is given back one call later: the
    // frames of the last two pieces handed out stay valid, for a user that
    // works on them after it has read on.
    void KeepPieceBefore() { keepBefore_ = true; }
    int Error() const { return error_; }
    // The start codes of the piece Next() handed out; nullopt when they were
    // not searched or there were too many.
    std::optional<StartCodes> StartCodesFound() const;

    // A test's bad sector: from then on, every read of the read-ahead that
    // reaches `offset` of its file gets the bytes before it and then fails
    // with `error` (EIO, say), as a disk does. nullopt: reads as they are.
    struct ReadFault {
        std::uint64_t offset = 0;
        int error = 0;
    };
    static void SetReadFaultForTests(std::optional<ReadFault> fault);

  private:
    struct Piece {
        ReadBuffer bytes;      // carry + kPieceSize, the new bytes page-aligned
        std::size_t size = 0;  // bytes read
        bool filled = false;
        bool last = false;  // the file ended (or failed) in this piece
        int error = 0;
        std::vector<std::size_t> startCodes;  // 01 positions from the new bytes on
        bool searched = false;                // startCodes holds all of them
        std::condition_variable emptied;      // given back for reading, or stop_
    };

    // One read of up to `size` bytes at `at` (ReadAt, or ReadSome where one
    // thread reads on), with the test's fault, if any.
    std::ptrdiff_t Read(std::uint64_t at, std::uint8_t* out, std::size_t size) const;
    // Fills the pieces first, first + readers_, ... in turn: piece n holds
    // the bytes from offset_ + n * kPieceSize on, in pieces_[n % kPieces].
    void Run(std::size_t first);

    std::FILE* file_;
    std::size_t carry_;
    std::uint64_t offset_;
    std::size_t readers_;
    bool findStartCodes_;
    std::size_t tail_ = 0;  // the tail in front of the piece handed out
    Piece pieces_[kPieces];
    std::size_t current_ = kPieces;  // the piece handed out, kPieces before the first
    bool keepBefore_ = false;
    std::size_t before_ = kPieces;  // the piece kept from before current_, kPieces for none
    bool stop_ = false;
    int error_ = 0;
    std::mutex mutex_;
    std::condition_variable filled_;  // a piece was read
    std::vector<std::thread> threads_;
};

}  // namespace fstool
