// The bytes of a frame that its contents can be read from: the frame itself
// when it is clear, a decrypted copy in memory when it is encrypted and a
// key was given (the stream file is never changed), else nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "cli/errors.h"
#include "output/item_text.h"
#include "reading/frame_header_check.h"
#include "reading/key_input.h"

namespace fstool {

enum class Readability {
    Clear,      // not encrypted
    Decrypted,  // encrypted, decrypted in memory with the key
    NoKey,      // encrypted, and no key was given
    WrongKey,   // encrypted, and the key did not decrypt it (or the frame is damaged)
};

// "clear", "decrypted", "unreadable", "wrong key": the user_data word of JSON.
const char* ReadabilityName(Readability readability);

class FrameReading {
  public:
    // Without a key, encrypted frames stay unread.
    explicit FrameReading(std::optional<Key> key) : key_(std::move(key)) {}
    FrameReading(const FrameReading&) = delete;
    FrameReading& operator=(const FrameReading&) = delete;

    bool HasKey() const { return key_.has_value(); }

    // The readable bytes of `frame` (valid until the next call) and how
    // they were obtained; empty unless Clear or Decrypted.
    std::span<const std::uint8_t> Read(std::span<const std::uint8_t> frame,
                                       const FrameHeader& header, Readability& readability);

  private:
    std::optional<Key> key_;
    std::vector<std::uint8_t> copy_;
};

// The key when --key-file or --key-env is given (never prompts).
std::optional<Key> GivenKey(const KeyOptions& key);

}  // namespace fstool
