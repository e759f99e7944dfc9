/*
 * Adapts the C library's calls to spans, vectors and exceptions. The user-data queries pass a
 * callback and a pointer to the caller's own storage in an InParam; the library calls back once
 * per notification while the query runs, and the storage is read as soon as it returns. Errors
 * inside a callback are therefore carried out as state, and become exceptions only on this side of
 * the call.
 */
#include "reading/library_calls.h"

#include <new>
#include <optional>
#include <stdexcept>

namespace fstool {

namespace {

// Lives on FrameUserData's stack for one query. `failed` stands in for the exception that Collect
// must not let out.
struct Collector {
    std::vector<UserDataItem> items;
    int outputs = 0;
    bool failed = false;
};

// Runs inside the library: nothing may be thrown through it.
void FS_CALL Collect(std::int32_t, std::int32_t type, const std::uint8_t* data, std::int32_t len,
                     const tInfo*, void* user) noexcept {
    auto* collector = static_cast<Collector*>(user);
    const std::optional<ItemKind> kind = KindOfNotification(type);
    if (!kind) return;
    UserDataItem item;
    item.kind = *kind;
    try {
        // An item without data is still recorded, with an empty vector, so its presence is not
        // lost.
        if (data != nullptr && len > 0) item.data.assign(data, data + len);
        // Outputs are numbered 0, 1, 2 in the order notified; items of other kinds keep -1.
        if (item.kind == ItemKind::Outputs) item.outputIndex = collector->outputs++;
        collector->items.push_back(std::move(item));
    } catch (...) {
        collector->failed = true;
    }
}

void FS_CALL CountKind(std::int32_t, std::int32_t type, const std::uint8_t*, std::int32_t,
                       const tInfo*, void* user) noexcept {
    const std::optional<ItemKind> kind = KindOfNotification(type);
    if (!kind) return;
    // Room for every kind is there (CountUserData): nothing is allocated.
    CountItem(*static_cast<ItemCounts*>(user), *kind, 1);
}

// Borrows the frame and `user` by pointer, so both must outlive the query made with the result.
InParam QueryOf(std::span<const std::uint8_t> frame, int videoType, int queryType,
                PFN_USERDATA_NOTIFY notify, void* user) {
    InParam in{};
    in.iSize = static_cast<std::int32_t>(sizeof in);
    in.iType = queryType;
    in.pucFrameBuf = frame.data();
    in.iFrameLen = static_cast<std::int32_t>(frame.size());
    in.iVideoType = videoType;
    in.pfnNotify = notify;
    in.pUser = user;
    return in;
}

}  // namespace

tStreamInfo StreamInfoOf(std::span<const std::uint8_t> streamHeader,
                         std::span<const std::uint8_t> frame) {
    tStreamInfo info{};
    const std::int32_t rc =
        SA_GetStreamInfo(streamHeader.data(), static_cast<std::uint32_t>(streamHeader.size()),
                         frame.data(), 0, &info, static_cast<std::int32_t>(sizeof info));
    // Callers pass only frames already checked, so a refusal here is a programming error and not
    // bad input, hence logic_error.
    if (rc != SA_OK) {
        throw std::logic_error("SA_GetStreamInfo refused a checked frame: " + std::to_string(rc));
    }
    return info;
}

tStreamInfo StreamHeaderValues(std::span<const std::uint8_t> streamHeader) {
    std::uint8_t emptyFrame[SA_FRAME_HEADER_SIZE] = {};
    // The other bytes of the length field stay zero.
    emptyFrame[4] = SA_FRAME_HEADER_SIZE;  // uiFrameLen: the header alone
    return StreamInfoOf(streamHeader, emptyFrame);
}

std::vector<UserDataItem> FrameUserData(std::span<const std::uint8_t> frame, int videoType,
                                        int queryType) {
    Collector collector;
    InParam in = QueryOf(frame, videoType, queryType, Collect, &collector);
    // -105 (nothing of the type found) is an ordinary answer here.
    SA_GetUserDataInfoEx(&in, static_cast<std::int32_t>(sizeof in), nullptr, 0);
    // A partial list is thrown away, since the caller could not tell it from a complete one.
    if (collector.failed) throw std::bad_alloc();
    return std::move(collector.items);
}

void CountUserData(std::span<const std::uint8_t> frame, int videoType, ItemCounts& counts) {
    counts.clear();
    // Reserved before the query because CountKind is noexcept: an allocation failing inside it
    // would end the program, while one failing here throws normally.
    counts.reserve(kItemTable.size());
    InParam in = QueryOf(frame, videoType, GET_USERDATA_INFO_ALL, CountKind, &counts);
    SA_GetUserDataInfoEx(&in, static_cast<std::int32_t>(sizeof in), nullptr, 0);
}

std::int32_t DecryptFrame(std::span<std::uint8_t> frame, std::span<const std::uint8_t> key) {
    return SA_DecryptOneFrame(frame.data(), static_cast<std::int32_t>(frame.size()), key.data(),
                              static_cast<std::int32_t>(key.size()));
}

}  // namespace fstool
