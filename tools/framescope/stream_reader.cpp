/*
 * Opens a stream file, reads its header, then hands out one frame for each successful Next(). Both
 * steps read through ReadUpTo, which advances position_ by the bytes it got; error offsets come
 * from that count. Next() checks the frame header before it sizes the buffer, and counts the frame
 * only once its body is complete. The buffer is reused, so a span from Frame() must not be kept
 * across a call to Next().
 */
#include "stream_reader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "errors.h"
#include "platform.h"

namespace fstool {

namespace {

std::string FrameName(std::size_t index) { return "frame " + std::to_string(index); }

}  // namespace

StreamReader::StreamReader(std::string path) : path_(std::move(path)) {
    std::error_code ec;
    const std::filesystem::path fsPath(path_);
    // With the error_code overload a path that cannot be examined does not throw here; it goes on
    // to fopen, whose errno gives the message. A directory is refused first because on some
    // systems fopen opens one and only the read fails.
    if (std::filesystem::is_directory(fsPath, ec)) {
        throw InputError(path_, std::nullopt, "is a directory, not a stream file");
    }
    file_ = std::fopen(path_.c_str(), "rb");
    if (file_ == nullptr) {
        throw InputError(path_, std::nullopt, std::string("cannot open: ") + std::strerror(errno));
    }
    // For a pipe fileSize_ stays empty, and a frame cut short is then found only by the short read
    // in Next().
    if (std::filesystem::is_regular_file(fsPath, ec)) {
        const std::uintmax_t size = std::filesystem::file_size(fsPath, ec);
        if (!ec) fileSize_ = size;
    }
    try {
        const std::size_t got = ReadUpTo(streamHeader_, sizeof streamHeader_);
        if (got == 0) Fail(0, "empty file: no stream header");
        if (got < sizeof streamHeader_) {
            Fail(0, "stream header cut short: " + std::to_string(got) + " of " +
                        std::to_string(SA_STREAM_HEADER_SIZE) + " bytes");
        }
    } catch (...) {
        // No destructor runs for a constructor that throws.
        std::fclose(file_);
        file_ = nullptr;
        throw;
    }
}

StreamReader::~StreamReader() {
    if (file_ != nullptr) std::fclose(file_);
}

bool StreamReader::Next() {
    // Taken before any read, so errors and FrameOffset() name the frame's first byte, not the
    // place where reading stopped.
    const std::uint64_t offset = position_;
    const std::size_t index = frameCount_;
    std::uint8_t headerBytes[SA_FRAME_HEADER_SIZE];
    const std::size_t got = ReadUpTo(headerBytes, sizeof headerBytes);
    // No bytes at a frame boundary is the normal end; a partial header is an error.
    if (got == 0) return false;
    if (got < sizeof headerBytes) {
        Fail(offset, FrameName(index) + ": frame header cut short: " + std::to_string(got) +
                         " of " + std::to_string(SA_FRAME_HEADER_SIZE) + " bytes");
    }
    const FrameHeader header = DecodeFrameHeader(headerBytes);
    const std::string problem = FrameHeaderProblem(header);
    if (!problem.empty()) Fail(offset, FrameName(index) + ": invalid frame header: " + problem);

    // Needs frameLen to be at least SA_FRAME_HEADER_SIZE, or the subtraction would wrap to a huge
    // size; the header check has to come before it.
    const std::size_t rest = header.frameLen - SA_FRAME_HEADER_SIZE;
    const auto runsPast = [&](std::uint64_t remaining) {
        Fail(offset, FrameName(index) + ": frame runs past the end of the file: uiFrameLen " +
                         std::to_string(header.frameLen) + " but only " +
                         std::to_string(remaining + SA_FRAME_HEADER_SIZE) +
                         " bytes are left from its start");
    };
    // Known size: refuse before reading (and before making room for) a frame
    // that cannot be there.
    if (fileSize_ && *fileSize_ >= position_ && *fileSize_ - position_ < rest) {
        // position_ already stands behind the frame header, so this counts body bytes only;
        // runsPast adds the header back for its message.
        runsPast(*fileSize_ - position_);
    }
    frame_.resize(header.frameLen);
    std::memcpy(frame_.data(), headerBytes, sizeof headerBytes);
    const std::size_t body = ReadUpTo(frame_.data() + SA_FRAME_HEADER_SIZE, rest);
    // Catches the cut when the size is unknown, or when the file has shrunk since it was opened.
    if (body < rest) runsPast(body);

    header_ = header;
    frameOffset_ = offset;
    ++frameCount_;
    return true;
}

std::size_t StreamReader::ReadUpTo(std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t got = std::fread(out + done, 1, size - done, file_);
        done += got;
        position_ += got;
        // Tested after each fread, so an interrupt ends the read even if the bytes asked for have
        // arrived.
        if (platform::Interrupted()) throw InterruptedError();
        if (done == size || std::feof(file_)) break;
        if (std::ferror(file_)) {
            // A signal that did not ask for a stop only cuts the call short. The error flag is
            // sticky, so it is cleared before the loop reads on from done.
            if (errno == EINTR) {
                std::clearerr(file_);
                continue;
            }
            Fail(position_, std::string("read failed: ") + std::strerror(errno));
        }
    }
    return done;
}

void StreamReader::Fail(std::uint64_t offset, const std::string& detail) const {
    throw InputError(path_, offset, detail);
}

}  // namespace fstool
