// Reads a regular file ahead of its reader, on a thread of its own, into a
// few large pieces, so that the copying out of the page cache (the system
// time that is all of `cat`'s work) runs beside the work on the frames
// instead of before it. Each piece has room in front of its bytes for the
// unfinished end of the piece before it (at most one frame), so that a frame
// that straddles two pieces is made whole by copying its start, never the
// piece. Memory stays bounded: kPieces pieces of kCarry + kPieceSize bytes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

namespace fstool {

class ReadAhead {
  public:
    static constexpr std::size_t kPieceSize = 1u << 20;
    static constexpr std::size_t kPieces = 8;

    // `carry`: the room in front of each piece (the largest frame). Starts
    // reading at the file's current position.
    ReadAhead(std::FILE* file, std::size_t carry);
    // Stops the thread (it finishes the read it is in) and waits for it.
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
    int Error() const { return error_; }

  private:
    struct Piece {
        std::unique_ptr<std::uint8_t[]> bytes;  // carry + kPieceSize
        std::size_t size = 0;                   // bytes read
        bool filled = false;
        bool last = false;  // the file ended (or failed) in this piece
        int error = 0;
    };

    void Run();

    std::FILE* file_;
    std::size_t carry_;
    Piece pieces_[kPieces];
    std::size_t reading_ = 0;        // the piece the thread fills next
    std::size_t current_ = kPieces;  // the piece handed out, kPieces before the first
    bool stop_ = false;
    bool done_ = false;  // the thread read the last piece
    int error_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

}  // namespace fstool
