// Fuzz target of SA_GetStreamInfo: the 88-byte stream header, the frame,
// then the trailer of fuzzsupport::StreamInfoTrailer (stated stream-header
// and result lengths, null pointers, header fitted or as given).
//
// The function takes no frame length: its contract is a buffer that holds
// the whole frame, of which it reads the header and uiDataLen data bytes.
// The frame buffer is exactly that (just the header when the header is
// invalid), and the stream header's buffer holds 88 bytes at most, the part
// that is read. Every call is held to the documented codes (none of them
// reported), writes of exactly min(length, 28) bytes, and a time that agrees
// with the time query of SA_GetUserDataInfoEx on the same frame.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "buffers.h"
#include "frame_fields.h"
#include "framescope.h"
#include "fuzz_check.h"
#include "reports_check.h"
#include "trailers.h"

namespace {

namespace fz = fuzzsupport;

// Beyond this, zero padding a frame up to its stated data length costs more
// than it finds: the header is fitted to the bytes at hand instead.
constexpr std::size_t kMaxPadding = 64 * 1024;

std::int32_t ExpectedCode(bool nullOut, bool nullFrame, bool validHeader, bool nullStreamHeader,
                          std::uint32_t streamHeaderLen) {
    if (nullOut) return SA_STREAMINFO_ERR_NULL_OUTBUF;
    if (nullFrame) return SA_STREAMINFO_ERR_NULL_FRAME;
    if (!validHeader) return SA_STREAMINFO_ERR_FRAME_HEADER;
    if (nullStreamHeader) return SA_STREAMINFO_ERR_NULL_STREAM_HEADER;
    if (streamHeaderLen < fz::kStreamHeaderSize) return SA_STREAMINFO_ERR_SHORT_STREAM_HEADER;
    return SA_OK;
}

// The frame's time as the time query of the record form finds it: the last
// time item's count when there is one and it is not 0, else the header's.
std::uint32_t TimeByUserDataQuery(const fz::ExactBuffer& frame, const fz::HeaderFields& header) {
    InParam param{};
    param.iSize = static_cast<std::int32_t>(sizeof(InParam));
    param.iType = GET_USERDATA_INFO_TIME;
    param.pucFrameBuf = frame.data();
    param.iFrameLen = static_cast<std::int32_t>(frame.size());
    param.iVideoType = SA_VIDEO_H264;
    fz::GuardedRecord time(sizeof(tTime), 0);
    const std::int32_t result = SA_GetUserDataInfoEx(&param, param.iSize, time.data(),
                                                     static_cast<std::int32_t>(time.size()));
    FUZZ_CHECK(time.GuardsIntact());
    FUZZ_CHECK(fz::TakeCheckedReports().empty());
    const std::uint32_t seconds = fz::Le32(time.data() + offsetof(tTime, uiTime));
    return result == SA_OK && seconds != 0 ? seconds : header.absTime;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Trailer = fz::StreamInfoTrailer;
    const fz::SplitInput input = fz::SplitTrailer(data, size, Trailer::kSize);
    const Trailer trailer = fz::DecodeStreamInfo(input.trailer);

    const std::size_t headBytes = std::min(input.body.size(), fz::kStreamHeaderSize);
    const std::uint32_t streamHeaderLen =
        fz::kStreamHeaderLengths[trailer.streamHeaderLen % fz::kStreamHeaderLengths.size()];
    fz::ExactBuffer streamHeader(input.body.first(headBytes),
                                 std::min<std::size_t>(streamHeaderLen, fz::kStreamHeaderSize));

    std::vector<std::uint8_t> frameBytes(
        input.body.begin() + static_cast<std::ptrdiff_t>(headBytes), input.body.end());
    if (frameBytes.size() < fz::kFrameHeaderSize) frameBytes.resize(fz::kFrameHeaderSize, 0);
    fz::HeaderFields header = fz::ReadHeader(frameBytes.data());
    const bool tooLong =
        fz::HeaderIsValid(header) && header.dataLen > frameBytes.size() + kMaxPadding;
    if ((trailer.flags & Trailer::kFitHeader) != 0 || tooLong) {
        fz::FitHeader(frameBytes);
        header = fz::ReadHeader(frameBytes.data());
    }
    const bool validHeader = fz::HeaderIsValid(header);
    fz::ExactBuffer frame(frameBytes,
                          fz::kFrameHeaderSize + (validHeader ? std::size_t{header.dataLen} : 0));
    const std::vector<std::uint8_t> frameBefore = frame.Copy();

    const std::int32_t outLen = fz::kOutLengths[trailer.outLen % fz::kOutLengths.size()];
    // A negative length counts as large: 28 bytes may be written.
    const std::size_t outRoom = outLen < 0 ? sizeof(tStreamInfo) : static_cast<std::size_t>(outLen);
    fz::GuardedRecord out(outRoom, trailer.fill);

    const bool nullOut = (trailer.flags & Trailer::kNullOut) != 0;
    const bool nullFrame = (trailer.flags & Trailer::kNullFrame) != 0;
    const bool nullStreamHeader = (trailer.flags & Trailer::kNullStreamHeader) != 0;
    const std::int32_t result = SA_GetStreamInfo(
        nullStreamHeader ? nullptr : streamHeader.data(), streamHeaderLen,
        nullFrame ? nullptr : frame.data(), static_cast<std::int32_t>(trailer.fill),
        nullOut ? nullptr : out.data(), outLen);

    FUZZ_CHECK(fz::TakeCheckedReports().empty());  // this query never reports
    FUZZ_CHECK(out.GuardsIntact());
    FUZZ_CHECK(std::equal(frameBefore.begin(), frameBefore.end(), frame.data()));
    FUZZ_CHECK(result ==
               ExpectedCode(nullOut, nullFrame, validHeader, nullStreamHeader, streamHeaderLen));
    if (result != SA_OK) {
        FUZZ_CHECK(out.Unchanged());
        return 0;
    }

    const std::uint8_t* const head = streamHeader.data();
    std::uint8_t expected[sizeof(tStreamInfo)];
    fz::PutLe32(expected + offsetof(tStreamInfo, uiWord2), fz::Le16(head + 2));
    fz::PutLe32(expected + offsetof(tStreamInfo, uiWord4), fz::Le16(head + 4));
    fz::PutLe32(expected + offsetof(tStreamInfo, uiAbsTime), TimeByUserDataQuery(frame, header));
    fz::PutLe32(expected + offsetof(tStreamInfo, uiFrameType), header.frameType);
    fz::PutLe32(expected + offsetof(tStreamInfo, uiFlag), 1);
    fz::PutLe32(expected + offsetof(tStreamInfo, uiWord0), fz::Le16(head));
    fz::PutLe32(expected + offsetof(tStreamInfo, uiReserved), 0);
    const std::size_t written = std::min(outRoom, sizeof expected);
    FUZZ_CHECK(std::equal(expected, expected + written, out.data()));
    FUZZ_CHECK(out.Unchanged(written, outRoom - written));
    return 0;
}
