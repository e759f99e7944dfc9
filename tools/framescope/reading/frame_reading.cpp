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

FrameReading::FrameReading(const KeyOptions& key) {
    std::vector<std::uint8_t> bytes;
    if (ReadGivenKey(key, bytes)) key_.emplace(std::move(bytes));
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

FirstFrame ReadFirstFrame(StreamReader& reader, FrameReading& reading,
                          const std::string& codecOption, const tStreamInfo& headerValues) {
    FirstFrame first;
    reader.CheckFramesWithKey(reading.KeyBytes());
    try {
        first.read = reader.Next();
    } catch (const InputError& error) {
        first.damage = error;
    }
    if (first.read)
        first.readable = reading.Read(reader.Frame(), reader.Header(), first.readability);
    first.codec = ChooseCodec(
        codecOption, headerValues,
        first.readable.empty() ? first.readable : FrameData(first.readable, reader.Header()));
    if (reader.StreamHeaderLost() && first.codec.source == "stream header") {
        first.codec.source = "frame data";
    }
    return first;
}

}  // namespace fstool
