// How a fuzz input is read: the bytes for the library come first, then a
// short trailer of fixed size whose bytes choose the call's other
// arguments. The seed maker writes inputs in the same form.
//
// Trailer bytes pick from small tables: most picks are arguments a caller
// would pass, a few are the edges (null pointers, negative and cut lengths).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace fuzzsupport {

// The input without its last `trailerSize` bytes, and those bytes. A shorter
// input is all trailer, its missing bytes zero.
struct SplitInput {
    std::span<const std::uint8_t> body;
    std::vector<std::uint8_t> trailer;
};
SplitInput SplitTrailer(const std::uint8_t* data, std::size_t size, std::size_t trailerSize);

inline constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();

// Query types: the nine of the range, the all-types query, and outside values.
inline constexpr std::array<std::int32_t, 16> kQueryTypes = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 255, 255, 255, 9, -1, 256, kInt32Min};
inline std::int32_t QueryType(std::uint8_t pick) { return kQueryTypes[pick % kQueryTypes.size()]; }

// Codec types: both H.264 codes, H.265, and unknown ones.
inline constexpr std::array<std::int32_t, 8> kCodecs = {21, 22, 23, 21, 23, 0, 24, -1};
inline std::int32_t Codec(std::uint8_t pick) { return kCodecs[pick % kCodecs.size()]; }

// The frame length stated to the library and the bytes of the buffer behind
// it (always exactly the stated length when that is positive).
//   mode bits 0-1: 0 the body's length; 1 shorter by amount + 1; 2 longer by
//                  amount + 1 (zero bytes added); 3 kSpecialLengths[amount % 8]
//   mode bit 2:    the header's length fields are first fitted to the body
//   mode bit 3:    the frame is marked as encrypted (decryption target)
inline constexpr std::uint8_t kLengthExact = 0;
inline constexpr std::uint8_t kLengthShorter = 1;
inline constexpr std::uint8_t kLengthLonger = 2;
inline constexpr std::uint8_t kLengthSpecial = 3;
inline constexpr std::uint8_t kLengthFitHeader = 4;
inline constexpr std::uint8_t kLengthMarkEncrypted = 8;
inline constexpr std::array<std::int32_t, 8> kSpecialLengths = {0,  -1, kInt32Min, 1,
                                                                16, 31, 32,        33};

struct StatedLength {
    std::int32_t stated = 0;
    std::size_t allocated = 0;
};
StatedLength ChooseLength(std::size_t bodySize, std::uint8_t mode, std::uint8_t amount);

// Frame bytes ready for a call: the body, header fitted or marked as the
// mode says, in a buffer of the stated length.
std::vector<std::uint8_t> PrepareFrame(std::span<const std::uint8_t> body, std::uint8_t mode);

// SA_GetUserDataInfoEx: frame bytes, then this trailer.
struct UserDataExTrailer {
    static constexpr std::size_t kSize = 8;
    enum Flags : std::uint8_t {
        kNullParam = 1,
        kNullFrame = 2,
        kNullRecord = 4,
        kWithCallback = 8,
        kNullUser = 16,
    };
    std::uint8_t query = 0;       // QueryType
    std::uint8_t codec = 0;       // Codec
    std::uint8_t lengthMode = 0;  // ChooseLength
    std::uint8_t lengthAmount = 0;
    std::uint8_t flags = 0;
    std::uint8_t paramSize = 0;  // ParamSize
    std::uint8_t lprSize = 0;    // tLpr.iSize, as a signed byte
    std::uint8_t fill = 0;       // every result-record byte before the call; also iId
};

// iInParamSize: picks 0-7 the whole record, then 8 bytes more, -1 (all), 0
// (none), and cuts at field boundaries (a cut inside a pointer would hand
// the library half a pointer, which no caller can mean).
std::int32_t ParamSize(std::uint8_t pick);

// SA_GetUserDataInfo: frame bytes, then this trailer.
struct UserDataTrailer {
    static constexpr std::size_t kSize = 6;
    enum Flags : std::uint8_t { kNullFrame = 1, kNullRecord = 2 };
    std::uint8_t query = 0;
    std::uint8_t lengthMode = 0;
    std::uint8_t lengthAmount = 0;
    std::uint8_t flags = 0;
    std::uint8_t lprSize = 0;
    std::uint8_t fill = 0;
};

// SA_GetStreamInfo: the 88-byte stream header, the frame, then this trailer.
struct StreamInfoTrailer {
    static constexpr std::size_t kSize = 4;
    enum Flags : std::uint8_t {
        kNullOut = 1,
        kNullFrame = 2,
        kNullStreamHeader = 4,
        kFitHeader = 8,
    };
    std::uint8_t streamHeaderLen = 0;  // kStreamHeaderLengths
    std::uint8_t outLen = 0;           // kOutLengths
    std::uint8_t flags = 0;
    std::uint8_t fill = 0;
};
inline constexpr std::array<std::uint32_t, 16> kStreamHeaderLengths = {
    88, 88, 88, 88, 88, 88, 89, 1000, 0xFFFFFFFFu, 0x80000000u, 87, 0, 1, 44, 88, 200};
inline constexpr std::array<std::int32_t, 16> kOutLengths = {28, 28, 28, 28,  28, 0,         1, 4,
                                                             12, 27, 29, 100, -1, kInt32Min, 8, 20};

// SA_DecryptOneFrame: frame bytes, the key, then this trailer. The key is the
// last KeyLength bytes of the body (zero-padded when the body is shorter).
struct DecryptTrailer {
    static constexpr std::size_t kSize = 4;
    enum Flags : std::uint8_t {
        kNullFrame = 1,
        kNullKey = 2,
        kRoundTrip = 4,  // encrypt the frame with the key first: decryption must undo it
    };
    std::uint8_t keyLength = 0;  // KeyLength
    std::uint8_t lengthMode = 0;
    std::uint8_t lengthAmount = 0;
    std::uint8_t flags = 0;
};
// 0 to 32 as they are, then -1, the most negative value, and 16.
std::int32_t KeyLength(std::uint8_t pick);

// Decoding from SplitInput::trailer, encoding for the seed maker.
UserDataExTrailer DecodeUserDataEx(std::span<const std::uint8_t> trailer);
UserDataTrailer DecodeUserData(std::span<const std::uint8_t> trailer);
StreamInfoTrailer DecodeStreamInfo(std::span<const std::uint8_t> trailer);
DecryptTrailer DecodeDecrypt(std::span<const std::uint8_t> trailer);
std::vector<std::uint8_t> Encode(const UserDataExTrailer& trailer);
std::vector<std::uint8_t> Encode(const UserDataTrailer& trailer);
std::vector<std::uint8_t> Encode(const StreamInfoTrailer& trailer);
std::vector<std::uint8_t> Encode(const DecryptTrailer& trailer);

}  // namespace fuzzsupport
