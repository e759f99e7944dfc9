/*
 * Cuts a fuzz input into library bytes and trailer, then turns trailer bytes into lengths, sizes
 * and flags. Decode and Encode are mirror images, so a seed built with one is read back by the
 * other. Every byte value maps to some choice, and no input is rejected.
 */
#include "trailers.h"

#include <algorithm>
#include <cstddef>

#include "frame_fields.h"
#include "framescope.h"

namespace fuzzsupport {

SplitInput SplitTrailer(const std::uint8_t* data, std::size_t size, std::size_t trailerSize) {
    SplitInput split;
    if (size >= trailerSize) {
        // The body only views the caller's data and must not outlive it, while the trailer is a
        // copy.
        split.body = {data, size - trailerSize};
        split.trailer.assign(data + size - trailerSize, data + size);
    } else {
        split.trailer.assign(data, data + size);
        split.trailer.resize(trailerSize, 0);
    }
    return split;
}

StatedLength ChooseLength(std::size_t bodySize, std::uint8_t mode, std::uint8_t amount) {
    const auto body = static_cast<std::int64_t>(bodySize);
    std::int64_t stated = body;
    switch (mode & 3) {
        case kLengthShorter:
            // A body of 10 with amount 3 states 6; a body of 2 stops at 0 instead of going
            // negative.
            stated = std::max<std::int64_t>(body - (amount + 1), 0);
            break;
        case kLengthLonger:
            stated = body + amount + 1;
            break;
        case kLengthSpecial:
            stated = kSpecialLengths[amount % kSpecialLengths.size()];
            break;
        default:
            break;
    }
    StatedLength length;
    length.stated = static_cast<std::int32_t>(stated);
    // Zero and negative lengths get no bytes, though the negative value is still stated.
    length.allocated = stated > 0 ? static_cast<std::size_t>(stated) : 0;
    return length;
}

std::vector<std::uint8_t> PrepareFrame(std::span<const std::uint8_t> body, std::uint8_t mode) {
    std::vector<std::uint8_t> frame(body.begin(), body.end());
    // The result keeps the body's length; cutting or padding to the stated length happens
    // separately.
    if ((mode & kLengthFitHeader) != 0) FitHeader(frame);
    if ((mode & kLengthMarkEncrypted) != 0) MarkEncrypted(frame);
    return frame;
}

std::int32_t ParamSize(std::uint8_t pick) {
    constexpr auto kWhole = static_cast<std::int32_t>(sizeof(InParam));
    constexpr std::array<std::int32_t, 8> kOthers = {
        kWhole + 8,
        -1,
        0,
        static_cast<std::int32_t>(offsetof(InParam, iFrameLen)),
        static_cast<std::int32_t>(offsetof(InParam, iVideoType)),
        static_cast<std::int32_t>(offsetof(InParam, iId)),
        static_cast<std::int32_t>(offsetof(InParam, pfnNotify)),
        static_cast<std::int32_t>(offsetof(InParam, pUser)),
    };
    const int index = pick % 16;
    // Half of the picks give the whole record: pick 26 has index 10 and takes kOthers[2], which is
    // 0.
    return index < 8 ? kWhole : kOthers[static_cast<std::size_t>(index - 8)];
}

std::int32_t KeyLength(std::uint8_t pick) {
    const int value = pick % 40;
    if (value <= 32) return value;
    if (value == 33) return -1;
    if (value == 34) return kInt32Min;
    // Remainders 35 to 39 land here, so a full-length key comes up more often than other lengths.
    return 16;
}

UserDataExTrailer DecodeUserDataEx(std::span<const std::uint8_t> t) {
    // Needs kSize bytes, as SplitTrailer supplies when given that size. Values go to the members
    // in declaration order, so reordering the struct changes what each byte means.
    return {t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]};
}

UserDataTrailer DecodeUserData(std::span<const std::uint8_t> t) {
    return {t[0], t[1], t[2], t[3], t[4], t[5]};
}

StreamInfoTrailer DecodeStreamInfo(std::span<const std::uint8_t> t) {
    return {t[0], t[1], t[2], t[3]};
}

DecryptTrailer DecodeDecrypt(std::span<const std::uint8_t> t) { return {t[0], t[1], t[2], t[3]}; }

std::vector<std::uint8_t> Encode(const UserDataExTrailer& t) {
    // Must list the bytes in the order DecodeUserDataEx reads them, or seeds would choose other
    // arguments.
    return {t.query, t.codec,     t.lengthMode, t.lengthAmount,
            t.flags, t.paramSize, t.lprSize,    t.fill};
}

std::vector<std::uint8_t> Encode(const UserDataTrailer& t) {
    return {t.query, t.lengthMode, t.lengthAmount, t.flags, t.lprSize, t.fill};
}

std::vector<std::uint8_t> Encode(const StreamInfoTrailer& t) {
    return {t.streamHeaderLen, t.outLen, t.flags, t.fill};
}

std::vector<std::uint8_t> Encode(const DecryptTrailer& t) {
    return {t.keyLength, t.lengthMode, t.lengthAmount, t.flags};
}

}  // namespace fuzzsupport
