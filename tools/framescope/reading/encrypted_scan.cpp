/*
 * Walks a stream file from header to header, seeking past the data, until an encrypted frame, the
 * end or the frame limit settles the answer, or something unreadable leaves it open.
 */
#include "reading/encrypted_scan.h"

#include <array>
#include <filesystem>
#include <fstream>

#include "framescope.h"
#include "reading/frame_header_check.h"
#include "reading/input_file.h"

namespace fstool {

std::optional<bool> HoldsEncryptedFrame(const std::string& path,
                                        std::optional<std::uint64_t> frames) {
    if (ReadsStandardInput(path)) return std::nullopt;
    std::error_code error;
    const std::filesystem::path file(path);
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    const std::uint64_t size = std::filesystem::file_size(file, error);
    if (error || size < SA_STREAM_HEADER_SIZE) return std::nullopt;
    // Unbuffered: each header is one small read, however long the frames.
    std::ifstream in;
    // Set before open, since a file buffer may ignore the request once the file is open.
    in.rdbuf()->pubsetbuf(nullptr, 0);
    in.open(file, std::ios::binary);
    if (!in) return std::nullopt;

    std::uint64_t offset = SA_STREAM_HEADER_SIZE;
    std::array<std::uint8_t, framebuild::kFrameHeaderSize> bytes{};
    for (std::uint64_t index = 0; !frames || index < *frames; ++index) {
        if (offset == size) return false;  // the end, after a whole frame
        if (size - offset < bytes.size()) return std::nullopt;
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!in) return std::nullopt;
        const FrameHeader header = framebuild::DecodeFrameHeader(bytes);
        if (!IsValidFrameHeader(header)) return std::nullopt;
        if (header.Encrypted()) return true;
        // Tested after Encrypted(), so an encrypted last frame that is cut short still answers
        // true. It also keeps offset within size, without which size - offset would wrap around.
        if (header.frameLen > size - offset) return std::nullopt;
        offset += header.frameLen;
    }
    return false;
}

}  // namespace fstool
