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
#include "reading/stream_reader.h"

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
    // Reads the key when --key-file or --key-env is given (never prompts).
    explicit FrameReading(const KeyOptions& key);
    FrameReading(const FrameReading&) = delete;
    FrameReading& operator=(const FrameReading&) = delete;

    bool HasKey() const { return key_.has_value(); }
    // The key's bytes; empty without one.
    std::span<const std::uint8_t> KeyBytes() const {
        return key_ ? key_->Bytes() : std::span<const std::uint8_t>{};
    }

    // The readable bytes of `frame` (valid until the next call) and how
    // they were obtained; empty unless Clear or Decrypted.
    std::span<const std::uint8_t> Read(std::span<const std::uint8_t> frame,
                                       const FrameHeader& header, Readability& readability);

  private:
    std::optional<Key> key_;
    std::vector<std::uint8_t> copy_;
};

// The first frame of a stream, read before a command's head: the codec may
// be read from its data (or, when the reader lost the stream header, from
// the data of the frames it looked at). A damaged first frame comes back in
// `damage`. The reader checks encrypted frames with the key from here on.
struct FirstFrame {
    bool read = false;
    std::optional<InputError> damage;
    Readability readability = Readability::Clear;
    std::span<const std::uint8_t> readable;  // as FrameReading::Read gives it
    CodecChoice codec;
};
FirstFrame ReadFirstFrame(StreamReader& reader, FrameReading& reading,
                          const std::string& codecOption, const tStreamInfo& headerValues);

}  // namespace fstool
