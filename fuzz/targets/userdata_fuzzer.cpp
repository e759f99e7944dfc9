// Fuzz target of SA_GetUserDataInfo: frame bytes, then the trailer of
// fuzzsupport::UserDataTrailer (query type, stated frame length, null
// pointers).
//
// The plain form is the record form with codec type 21 and no callback: each
// call is repeated through SA_GetUserDataInfoEx on a second record, and both
// must give the same code, the same record bytes and the same reports.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "buffers.h"
#include "framescope.h"
#include "fuzz_check.h"
#include "reports_check.h"
#include "result_records.h"
#include "trailers.h"

namespace {

namespace fz = fuzzsupport;

// The four-iterator form of std::equal makes lists of different length unequal instead of reading
// past the shorter one. Order counts, and so do file and line: both calls must fail at the same
// check.
bool SameReports(const std::vector<fstest::Report>& a, const std::vector<fstest::Report>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const fstest::Report& x, const fstest::Report& y) {
                          return x.file == y.file && x.line == y.line && x.message == y.message;
                      });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Trailer = fz::UserDataTrailer;
    const fz::SplitInput input = fz::SplitTrailer(data, size, Trailer::kSize);
    const Trailer trailer = fz::DecodeUserData(input.trailer);

    const std::vector<std::uint8_t> prepared = fz::PrepareFrame(input.body, trailer.lengthMode);
    const fz::StatedLength length =
        fz::ChooseLength(prepared.size(), trailer.lengthMode, trailer.lengthAmount);
    fz::ExactBuffer frame(prepared, length.allocated);
    // Kept so that the check after the call can prove the query wrote nothing into the caller's
    // frame.
    const std::vector<std::uint8_t> frameBefore = frame.Copy();

    const std::int32_t type = fz::QueryType(trailer.query);
    // The signed cast lets one byte reach both refused and oversized values: 0xFF becomes -1,
    // which refuses an outputs item, while 0x7F becomes 127, above the 80-byte slot.
    const std::int32_t lprSize = static_cast<std::int8_t>(trailer.lprSize);
    // Sized from the query type because the library does not check the capacity it is given.
    fz::GuardedRecord record(fz::ResultRecordSize(type), trailer.fill);
    fz::SetLprSize(record, type, lprSize);
    const bool nullFrame = (trailer.flags & Trailer::kNullFrame) != 0;
    const bool nullRecord = (trailer.flags & Trailer::kNullRecord) != 0;
    const auto recordLen = static_cast<std::int32_t>(record.size());

    const std::int32_t result =
        SA_GetUserDataInfo(type, nullFrame ? nullptr : frame.data(), length.stated,
                           nullRecord ? nullptr : record.data(), recordLen);
    // Collected before the twin call, so this list can hold only the first call's reports.
    const std::vector<fstest::Report> reports = fz::TakeCheckedReports();
    FUZZ_CHECK(record.GuardsIntact());
    FUZZ_CHECK(std::equal(frameBefore.begin(), frameBefore.end(), frame.data()));

    // Null cases end here because the two forms differ on them: SA_GetUserDataInfoEx accepts a
    // null record as notify-only and has other codes for a null frame.
    if (nullFrame || nullRecord) {
        FUZZ_CHECK(result == SA_ERR_NULL_ARGUMENT);
        FUZZ_CHECK(fz::IsSingleReport(reports, "_pucFrameBuf == NULL || _pvOutBuf == NULL"));
        FUZZ_CHECK(record.Unchanged());
        return 0;
    }

    // Zero initialisation leaves pfnNotify, iId and pUser empty, which gives the form without a
    // callback.
    InParam param{};
    param.iSize = static_cast<std::int32_t>(sizeof(InParam));
    param.iType = type;
    param.pucFrameBuf = frame.data();
    param.iFrameLen = length.stated;
    param.iVideoType = SA_VIDEO_H264;
    // The same size and fill matter: bytes that no item writes keep their old content, and would
    // otherwise differ between the records.
    fz::GuardedRecord twin(record.size(), trailer.fill);
    fz::SetLprSize(twin, type, lprSize);
    const std::int32_t twinResult =
        SA_GetUserDataInfoEx(&param, param.iSize, twin.data(), recordLen);
    const std::vector<fstest::Report> twinReports = fz::TakeCheckedReports();
    FUZZ_CHECK(twin.GuardsIntact());

    FUZZ_CHECK(result == twinResult);
    FUZZ_CHECK(std::equal(record.bytes().begin(), record.bytes().end(), twin.bytes().begin()));
    FUZZ_CHECK(SameReports(reports, twinReports));
    return 0;
}
