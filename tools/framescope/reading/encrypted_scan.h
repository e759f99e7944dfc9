// Whether a stream file holds an encrypted frame, told from its frame
// headers alone (32 bytes a frame, the frames' data skipped over), so that
// decrypt asks for a key only when the file needs one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace fstool {

// True when one of the first `frames` frames (every frame: none) is
// encrypted, false when none is. nullopt when the headers cannot tell:
// FILE is no regular file (standard input, a pipe or a device would be used
// up by reading it twice), cannot be read, or has a frame header that is not
// valid before an encrypted one (the walk reports the damage, or --resync
// reads past it to frames that may be encrypted).
std::optional<bool> HoldsEncryptedFrame(const std::string& path,
                                        std::optional<std::uint64_t> frames);

}  // namespace fstool
