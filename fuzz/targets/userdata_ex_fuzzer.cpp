// Fuzz target of SA_GetUserDataInfoEx: frame bytes, then the trailer of
// fuzzsupport::UserDataExTrailer (query type, codec type, stated frame
// length, parameter-record size, null pointers, callback or none).
//
// Beyond "no crash, nothing touched outside the buffers", every call is held
// to the documented behaviour: the argument tests with their codes and
// reports, a frame that is only read, a result record left alone on failure
// and outside the items decoded, notifications within their lengths and
// matching what was stored.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "buffers.h"
#include "civil_time.h"
#include "frame_fields.h"
#include "framescope.h"
#include "fuzz_check.h"
#include "reports_check.h"
#include "result_records.h"
#include "trailers.h"

namespace {

namespace fz = fuzzsupport;

constexpr std::size_t kNotifyTypes = 8;
constexpr std::int32_t kMaxItemLen = 1012;  // 1024-byte payload less container and item headers

// What the callback checks against, and what it saw during one call.
struct CallWatch {
    InParam taken{};  // the parameters as the library takes them
    bool hasHeader = false;
    fz::HeaderFields header;
    bool withRecord = false;
    std::int32_t lprSize = 0;
    int calls = 0;
    std::array<int, kNotifyTypes> callsOfType{};
    std::array<std::vector<std::uint8_t>, kNotifyTypes> lastData;
};

CallWatch watch;

bool IsNotifyType(std::int32_t type) {
    return type == GET_USERDATA_INFO_TIME || type == GET_USERDATA_INFO_0001 ||
           type == GET_USERDATA_INFO_FEDA || type == GET_USERDATA_INFO_FED9 ||
           type == GET_USERDATA_INFO_LPR;
}

// Query type 8 is answered as the time query.
std::int32_t NotifiedType(std::int32_t queryType) {
    return queryType == GET_USERDATA_INFO_MAX ? GET_USERDATA_INFO_TIME : queryType;
}

std::int32_t MaxNotifiedLength(std::int32_t type) {
    if (!watch.withRecord) return kMaxItemLen;
    switch (type) {
        case GET_USERDATA_INFO_TIME:
            return 4;
        case GET_USERDATA_INFO_0001:
            return SA_ITEM0001_MAX_DATA;
        case GET_USERDATA_INFO_FEDA:
            return SA_ITEM_FEDA_MAX;
        case GET_USERDATA_INFO_FED9:
            return SA_ITEM_FED9_MAX;
        default:
            return std::min(watch.lprSize, std::int32_t{SA_LPR_SLOT_SIZE});
    }
}

void FS_CALL OnItem(std::int32_t iId, std::int32_t iType, const std::uint8_t* pvData,
                    std::int32_t iDataLen, const tInfo* ptInfo, void* pUser) {
    FUZZ_CHECK(watch.hasHeader);  // a buffer without a header holds no user data
    FUZZ_CHECK(iId == watch.taken.iId);
    FUZZ_CHECK(pUser == watch.taken.pUser);
    FUZZ_CHECK(IsNotifyType(iType));
    FUZZ_CHECK(watch.calls < SA_MAX_NOTIFY);  // one budget for the whole query
    if (watch.taken.iType != GET_USERDATA_INFO_ALL) {
        FUZZ_CHECK(iType == NotifiedType(watch.taken.iType));
    }
    FUZZ_CHECK(ptInfo != nullptr);
    FUZZ_CHECK(ptInfo->iSize == static_cast<std::int32_t>(sizeof(tInfo)));
    FUZZ_CHECK(ptInfo->uiFrameId == watch.header.frameId);
    FUZZ_CHECK(ptInfo->uiFrameType == watch.header.frameType);
    FUZZ_CHECK(ptInfo->uiAbsTime == watch.header.absTime);
    FUZZ_CHECK(iDataLen >= 0 && iDataLen <= MaxNotifiedLength(iType));
    FUZZ_CHECK(iDataLen == 0 || pvData != nullptr);
    // Every notified byte is read, so a length past the item's storage is caught.
    const auto type = static_cast<std::size_t>(iType);
    watch.lastData[type].assign(pvData, pvData + iDataLen);
    ++watch.calls;
    ++watch.callsOfType[type];
}

// Where each member lies: at 0 in a single-type record, else in tUserDataAll.
struct Member {
    std::int32_t type;
    std::size_t offset;
    std::size_t size;
};
constexpr std::array<Member, 5> kAllMembers = {{
    {GET_USERDATA_INFO_TIME, offsetof(tUserDataAll, stTime), sizeof(tTime)},
    {GET_USERDATA_INFO_0001, offsetof(tUserDataAll, stItem0001), sizeof(tItem0001)},
    {GET_USERDATA_INFO_FEDA, offsetof(tUserDataAll, ucItemFEDA), SA_ITEM_FEDA_MAX},
    {GET_USERDATA_INFO_FED9, offsetof(tUserDataAll, ucItemFED9), SA_ITEM_FED9_MAX},
    {GET_USERDATA_INFO_LPR, offsetof(tUserDataAll, stLpr), sizeof(tLpr)},
}};

// The member holds what its last notification carried.
void CheckStoredMember(const fz::GuardedRecord& record, const Member& member) {
    const std::uint8_t* const at = record.bytes().data() + member.offset;
    const std::vector<std::uint8_t>& data = watch.lastData[static_cast<std::size_t>(member.type)];
    const bool once = watch.callsOfType[static_cast<std::size_t>(member.type)] == 1;
    switch (member.type) {
        case GET_USERDATA_INFO_TIME: {
            std::uint32_t seconds = 0;
            for (std::size_t i = 0; i < data.size(); ++i)
                seconds |= std::uint32_t{data[i]} << (8 * i);
            const tTime expected = fz::CivilTime(seconds);
            FUZZ_CHECK(fz::Le16(at + 0) == expected.usYear);
            FUZZ_CHECK(fz::Le16(at + 2) == expected.usMonth);
            FUZZ_CHECK(fz::Le16(at + 4) == expected.usDay);
            FUZZ_CHECK(fz::Le16(at + 6) == expected.usHour);
            FUZZ_CHECK(fz::Le16(at + 8) == expected.usMinute);
            FUZZ_CHECK(fz::Le16(at + 10) == expected.usSecond);
            FUZZ_CHECK(fz::Le32(at + 12) == seconds);
            break;
        }
        case GET_USERDATA_INFO_0001: {
            FUZZ_CHECK(fz::Le32(at + offsetof(tItem0001, iSize)) == sizeof(tItem0001));
            FUZZ_CHECK(fz::Le32(at + offsetof(tItem0001, iLen)) == data.size());
            const std::size_t dataAt = offsetof(tItem0001, ucData);
            FUZZ_CHECK(std::equal(data.begin(), data.end(), at + dataAt));
            if (once) {
                FUZZ_CHECK(record.Unchanged(member.offset + dataAt + data.size(),
                                            SA_ITEM0001_MAX_DATA - data.size()));
            }
            break;
        }
        case GET_USERDATA_INFO_FEDA:
        case GET_USERDATA_INFO_FED9:
            FUZZ_CHECK(std::equal(data.begin(), data.end(), at));
            if (once) {
                FUZZ_CHECK(
                    record.Unchanged(member.offset + data.size(), member.size - data.size()));
            }
            break;
        default: {
            // The outputs record: its count of stored outputs, and the caller's
            // iSize left as set.
            const auto stored =
                static_cast<std::int32_t>(fz::Le32(at + offsetof(tLpr, iNumOutputs)));
            FUZZ_CHECK(stored >= 1 && stored <= SA_LPR_SLOTS);
            FUZZ_CHECK(static_cast<std::int32_t>(fz::Le32(at + offsetof(tLpr, iSize))) ==
                       watch.lprSize);
            break;
        }
    }
}

// With a callback, a member is written exactly when its type was notified
// and holds what its last notification carried. Once the query's
// notification budget is spent, later items are stored without a
// notification: then a member may be written unnotified, or hold a later item
// than its last notification (the outputs record's own rules still hold).
void CheckRecordAgainstNotifications(const fz::GuardedRecord& record) {
    const bool budgetSpent = watch.calls == SA_MAX_NOTIFY;
    if (watch.taken.iType == GET_USERDATA_INFO_ALL) {
        for (const Member& member : kAllMembers) {
            if (watch.callsOfType[static_cast<std::size_t>(member.type)] == 0) {
                if (!budgetSpent) FUZZ_CHECK(record.Unchanged(member.offset, member.size));
            } else if (!budgetSpent || member.type == GET_USERDATA_INFO_LPR) {
                CheckStoredMember(record, member);
            }
        }
        return;
    }
    if (watch.calls == 0) {
        FUZZ_CHECK(record.Unchanged());
        return;
    }
    const std::int32_t type = NotifiedType(watch.taken.iType);
    if (!budgetSpent || type == GET_USERDATA_INFO_LPR) {
        CheckStoredMember(record, Member{type, 0, record.size()});
    }
}

struct ArgumentCheck {
    std::int32_t code = SA_OK;  // SA_OK: the arguments pass and the parse runs
    std::string_view message;
};

ArgumentCheck CheckArguments(bool given, const InParam& taken) {
    if (!given) return {SA_ERR_NULL_ARGUMENT, "pInParam == NULL"};
    if (taken.iFrameLen <= 0) return {SA_ERR_FRAME_LEN, "_iFrameLen <= 0"};
    if (taken.pucFrameBuf == nullptr) return {SA_ERR_FRAME_HEADER, "pFrmHeader == NULL"};
    if (taken.iFrameLen >= static_cast<std::int32_t>(fz::kFrameHeaderSize) &&
        !fz::HeaderIsValid(fz::ReadHeader(taken.pucFrameBuf))) {
        return {SA_ERR_FRAME_HEADER, "!IsValidFrameHeader"};
    }
    const std::int32_t type = taken.iType;
    if (type != GET_USERDATA_INFO_ALL &&
        (type < GET_USERDATA_INFO_MIN || type > GET_USERDATA_INFO_MAX)) {
        return {SA_ERR_TYPE_RANGE,
                "_iType < GET_USERDATA_INFO_MIN || _iType > GET_USERDATA_INFO_MAX"};
    }
    return {};
}

bool IsKnownCodec(std::int32_t codec) {
    return codec == SA_VIDEO_H264 || codec == SA_VIDEO_H264_ALT || codec == SA_VIDEO_H265;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Trailer = fz::UserDataExTrailer;
    const fz::SplitInput input = fz::SplitTrailer(data, size, Trailer::kSize);
    const Trailer trailer = fz::DecodeUserDataEx(input.trailer);

    const std::vector<std::uint8_t> prepared = fz::PrepareFrame(input.body, trailer.lengthMode);
    const fz::StatedLength length =
        fz::ChooseLength(prepared.size(), trailer.lengthMode, trailer.lengthAmount);
    fz::ExactBuffer frame(prepared, length.allocated);
    const std::vector<std::uint8_t> frameBefore = frame.Copy();

    InParam whole{};
    whole.iSize = static_cast<std::int32_t>(sizeof(InParam));
    whole.iType = fz::QueryType(trailer.query);
    whole.pucFrameBuf = (trailer.flags & Trailer::kNullFrame) != 0 ? nullptr : frame.data();
    whole.iFrameLen = length.stated;
    whole.iVideoType = fz::Codec(trailer.codec);
    whole.iId = static_cast<std::int8_t>(trailer.fill);
    whole.pfnNotify = (trailer.flags & Trailer::kWithCallback) != 0 ? OnItem : nullptr;
    whole.pUser = (trailer.flags & Trailer::kNullUser) != 0 ? nullptr : &watch;

    // The caller's record holds exactly the bytes it states (a negative size
    // stands for the whole record); the library takes at most the record.
    const std::int32_t paramSize = fz::ParamSize(trailer.paramSize);
    const std::size_t paramBytes =
        paramSize < 0 ? sizeof(InParam) : static_cast<std::size_t>(paramSize);
    std::vector<std::uint8_t> wholeBytes(sizeof(InParam) + 8, 0);
    std::memcpy(wholeBytes.data(), &whole, sizeof whole);
    fz::ExactBuffer param(wholeBytes, paramBytes);
    InParam taken{};
    std::memcpy(&taken, param.data(), std::min(paramBytes, sizeof taken));
    const bool given = (trailer.flags & Trailer::kNullParam) == 0;
    if (!given) taken = InParam{};

    const std::int32_t lprSize = static_cast<std::int8_t>(trailer.lprSize);
    fz::GuardedRecord record(fz::ResultRecordSize(taken.iType), trailer.fill);
    fz::SetLprSize(record, taken.iType, lprSize);
    const bool withRecord = (trailer.flags & Trailer::kNullRecord) == 0;

    watch = CallWatch{};
    watch.taken = taken;
    watch.hasHeader = taken.pucFrameBuf != nullptr &&
                      taken.iFrameLen >= static_cast<std::int32_t>(fz::kFrameHeaderSize);
    if (watch.hasHeader) watch.header = fz::ReadHeader(taken.pucFrameBuf);
    watch.withRecord = withRecord;
    watch.lprSize = lprSize;

    const auto* const paramRecord = reinterpret_cast<const InParam*>(param.data());
    const std::int32_t result = SA_GetUserDataInfoEx(given ? paramRecord : nullptr, paramSize,
                                                     withRecord ? record.data() : nullptr,
                                                     static_cast<std::int32_t>(record.size()));
    const std::vector<fstest::Report> reports = fz::TakeCheckedReports();

    FUZZ_CHECK(record.GuardsIntact());
    FUZZ_CHECK(std::equal(frameBefore.begin(), frameBefore.end(), frame.data()));

    const ArgumentCheck arguments = CheckArguments(given, taken);
    if (arguments.code != SA_OK) {
        FUZZ_CHECK(result == arguments.code);
        FUZZ_CHECK(fz::IsSingleReport(reports, arguments.message));
        FUZZ_CHECK(watch.calls == 0);
        FUZZ_CHECK(record.Unchanged());
        return 0;
    }

    FUZZ_CHECK(result == SA_OK || result == SA_ERR_USERDATA_PARSE);
    const std::int32_t type = taken.iType;
    const bool findsNothing = !IsKnownCodec(taken.iVideoType) || !watch.hasHeader ||
                              type == GET_USERDATA_INFO_FED1 || type == GET_USERDATA_INFO_FED4 ||
                              type == GET_USERDATA_INFO_FED2;
    if (!IsKnownCodec(taken.iVideoType)) {
        FUZZ_CHECK(fz::IsSingleReport(reports, ""));
    } else if (type == GET_USERDATA_INFO_LPR || type == GET_USERDATA_INFO_ALL) {
        for (const fstest::Report& report : reports) {
            FUZZ_CHECK(report.message == "iNumOutputs <= 0" ||
                       (withRecord && lprSize <= 0 && report.message == "pLpr->iSize <= 0"));
        }
    } else {
        FUZZ_CHECK(reports.empty());
    }
    if (findsNothing) {
        FUZZ_CHECK(result == SA_ERR_USERDATA_PARSE);
        FUZZ_CHECK(watch.calls == 0);
        FUZZ_CHECK(record.Unchanged());
        return 0;
    }
    if (type != GET_USERDATA_INFO_ALL) {
        // A single-type query fails exactly when no item of its type was decoded.
        if (result != SA_OK) {
            FUZZ_CHECK(watch.calls == 0);
            FUZZ_CHECK(record.Unchanged());
        } else if (taken.pfnNotify != nullptr && type != GET_USERDATA_INFO_LPR) {
            FUZZ_CHECK(watch.calls > 0);
        }
    }
    if (withRecord && taken.pfnNotify != nullptr) CheckRecordAgainstNotifications(record);
    return 0;
}
