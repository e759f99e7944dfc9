// Fuzz target of SA_DecryptOneFrame: frame bytes, the key, then the trailer
// of fuzzsupport::DecryptTrailer (key length, stated frame length, header
// fitted or marked as encrypted, null pointers, round trip).
//
// The frame buffer holds exactly the stated length and the key buffer
// exactly the key length. Every call is held to the documented order of
// tests with its codes and reports, a buffer left as it was on failure, and
// on success a change of exactly the 64 bytes after the header by one
// repeated 16-byte keystream block that turns the first four into a start
// code. Where the build has OpenSSL, the keystream itself is checked too.
// In a round trip the frame is first encrypted with the key, as a recorder
// would, and decryption must give the frame back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "buffers.h"
#include "frame_fields.h"
#include "framebuild.h"
#include "framescope.h"
#include "fuzz_check.h"
#include "keystream_oracle.h"
#include "reports_check.h"
#include "trailers.h"

namespace {

namespace fz = fuzzsupport;

constexpr std::size_t kDataStart = fz::kFrameHeaderSize;
constexpr std::size_t kDataEnd = kDataStart + SA_ENCRYPTED_DATA_SIZE;
constexpr std::uint8_t kStartCode[4] = {0x00, 0x00, 0x00, 0x01};

struct Expectation {
    std::int32_t code = SA_OK;  // SA_OK: decided by the key, SA_OK or SA_DECRYPT_ERR_FAILED
    std::string_view message;   // empty: no report
};

Expectation Expect(const fz::ExactBuffer* frame, std::int32_t frameLen, const fz::ExactBuffer* key,
                   std::int32_t keyLen) {
    if (frame == nullptr) return {SA_ERR_NULL_ARGUMENT, "_pucFrameBuf == NULL"};
    if (frameLen <= 0) return {SA_ERR_FRAME_LEN, "_iFrameLen <= 0"};
    if (frameLen < static_cast<std::int32_t>(fz::kFrameHeaderSize) ||
        !fz::HeaderIsValid(fz::ReadHeader(frame->data()))) {
        return {SA_ERR_FRAME_HEADER, "!IsValidFrameHeader"};
    }
    if ((fz::ReadHeader(frame->data()).flags & 3) != 2) return {SA_DECRYPT_ERR_NOT_ENCRYPTED, ""};
    if (key == nullptr) return {SA_DECRYPT_ERR_KEY, "_pucDecryptKey == NULL"};
    if (keyLen <= 0 || key->data()[0] == 0) {
        return {SA_DECRYPT_ERR_KEY, "_iKeyLen <=0 || strlen((char*)_pucDecryptKey"};
    }
    if (frameLen < static_cast<std::int32_t>(kDataEnd) || keyLen > 16) {
        return {SA_DECRYPT_ERR_FAILED, "video_AES_CTR fail!"};
    }
    return {};
}

bool SameBytes(const std::vector<std::uint8_t>& a, const std::uint8_t* b, std::size_t from,
               std::size_t to) {
    return std::equal(a.begin() + static_cast<std::ptrdiff_t>(from),
                      a.begin() + static_cast<std::ptrdiff_t>(to), b + from);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Trailer = fz::DecryptTrailer;
    const fz::SplitInput input = fz::SplitTrailer(data, size, Trailer::kSize);
    const Trailer trailer = fz::DecodeDecrypt(input.trailer);

    const std::int32_t keyLen = fz::KeyLength(trailer.keyLength);
    const std::size_t keyBytes = keyLen > 0 ? static_cast<std::size_t>(keyLen) : 0;
    const std::size_t keyTaken = std::min(keyBytes, input.body.size());
    fz::ExactBuffer key(input.body.last(keyTaken), keyBytes);
    const bool nullKey = (trailer.flags & Trailer::kNullKey) != 0;
    const bool nullFrame = (trailer.flags & Trailer::kNullFrame) != 0;

    std::vector<std::uint8_t> content =
        fz::PrepareFrame(input.body.first(input.body.size() - keyTaken), trailer.lengthMode);
    const fz::StatedLength length =
        fz::ChooseLength(content.size(), trailer.lengthMode, trailer.lengthAmount);
    const bool roundTrip = (trailer.flags & Trailer::kRoundTrip) != 0 &&
                           length.allocated >= kDataEnd && keyLen >= 1 && keyLen <= 16 && !nullKey;
    std::vector<std::uint8_t> plain;
    if (roundTrip) {
        // A frame as a recorder writes it: a valid header, data that opens
        // with a start code, the first 64 data bytes encrypted with the key.
        content.resize(length.allocated, 0);
        fz::FitHeader(content);
        std::copy(std::begin(kStartCode), std::end(kStartCode), content.begin() + kDataStart);
        plain = content;
        framebuild::EncryptFrame(content, key.bytes());
    }
    fz::ExactBuffer frame(content, length.allocated);
    const std::vector<std::uint8_t> before = frame.Copy();

    const std::int32_t result = SA_DecryptOneFrame(
        nullFrame ? nullptr : frame.data(), length.stated, nullKey ? nullptr : key.data(), keyLen);
    const std::vector<fstest::Report> reports = fz::TakeCheckedReports();

    Expectation expected =
        Expect(nullFrame ? nullptr : &frame, length.stated, nullKey ? nullptr : &key, keyLen);
    std::uint8_t keystream[16];
    const bool haveOracle =
        expected.code == SA_OK &&
        fz::OracleKeystream(key.data(), keyLen, fz::ReadHeader(before.data()).frameId, keystream);
    if (expected.code == SA_OK && (roundTrip || haveOracle)) {
        bool opens = true;
        if (haveOracle) {
            for (std::size_t i = 0; i < 4; ++i) {
                opens = opens && (before[kDataStart + i] ^ keystream[i]) == kStartCode[i];
            }
        }
        if (!opens) expected = {SA_DECRYPT_ERR_FAILED, "video_AES_CTR fail!"};
    }

    if (expected.code != SA_OK) {
        FUZZ_CHECK(result == expected.code);
        if (expected.message.empty()) {
            FUZZ_CHECK(reports.empty());
        } else {
            FUZZ_CHECK(fz::IsSingleReport(reports, expected.message));
        }
    } else if (!roundTrip && !haveOracle) {
        FUZZ_CHECK(result == SA_OK || result == SA_DECRYPT_ERR_FAILED);
        if (result == SA_OK) FUZZ_CHECK(reports.empty());
        if (result != SA_OK) FUZZ_CHECK(fz::IsSingleReport(reports, "video_AES_CTR fail!"));
    } else {
        FUZZ_CHECK(result == SA_OK);
        FUZZ_CHECK(reports.empty());
    }

    if (result != SA_OK) {
        FUZZ_CHECK(SameBytes(before, frame.data(), 0, frame.size()));
        return 0;
    }
    // Only the 64 bytes after the header change, by one repeated block.
    FUZZ_CHECK(SameBytes(before, frame.data(), 0, kDataStart));
    FUZZ_CHECK(SameBytes(before, frame.data(), kDataEnd, frame.size()));
    FUZZ_CHECK(std::equal(std::begin(kStartCode), std::end(kStartCode), frame.data() + kDataStart));
    for (std::size_t i = kDataStart; i < kDataEnd; ++i) {
        const auto change = static_cast<std::uint8_t>(before[i] ^ frame.data()[i]);
        const std::size_t first = kDataStart + (i - kDataStart) % 16;
        FUZZ_CHECK(change == static_cast<std::uint8_t>(before[first] ^ frame.data()[first]));
        if (haveOracle) FUZZ_CHECK(change == keystream[(i - kDataStart) % 16]);
    }
    if (roundTrip) FUZZ_CHECK(SameBytes(plain, frame.data(), kDataStart, frame.size()));
    return 0;
}
