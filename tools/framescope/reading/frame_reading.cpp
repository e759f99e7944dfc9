#include "reading/frame_reading.h"

#include "reading/library_calls.h"

namespace fstool {

const char* ReadabilityName(Readability readability) {
    switch (readability) {
        case Readability::Clear:
            return "clear";
        case Readability::Decrypted:
            return "decrypted";
        case Readability::NoKey:
            return "unreadable";
        case Readability::WrongKey:
            return "wrong key";
    }
    return "?";
}

std::optional<Key> GivenKey(const KeyOptions& key) {
    std::vector<std::uint8_t> bytes;
    if (!ReadGivenKey(key, bytes)) return std::nullopt;
    return Key(std::move(bytes));
}

std::span<const std::uint8_t> FrameReading::Read(std::span<const std::uint8_t> frame,
                                                 const FrameHeader& header,
                                                 Readability& readability) {
    if (!header.Encrypted()) {
        readability = Readability::Clear;
        return frame;
    }
    if (!key_) {
        readability = Readability::NoKey;
        return {};
    }
    copy_.assign(frame.begin(), frame.end());
    // -4 is a wrong key or a damaged frame; a frame marked encrypted but too
    // short to be is refused too. Either way its contents stay unknown.
    if (DecryptFrame(copy_, key_->Bytes()) != SA_OK) {
        readability = Readability::WrongKey;
        return {};
    }
    framebuild::SetEncryptionBits(copy_, 0);
    readability = Readability::Decrypted;
    return copy_;
}

}  // namespace fstool
