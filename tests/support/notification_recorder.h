// A recording notification callback for the user-data queries: every call as
// the library made it, with copies of what is valid only during the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framescope.h"

namespace fstest {

struct Notification {
    std::int32_t iId = 0;
    std::int32_t iType = 0;
    const std::uint8_t* pvData = nullptr;  // the pointer itself, to compare positions
    std::int32_t iDataLen = 0;
    std::vector<std::uint8_t> data;  // the bytes at pvData, copied during the call
    tInfo info{};
    void* pUser = nullptr;
    // The watched result record as it was at the call (what was stored
    // before the notification).
    std::vector<std::uint8_t> recordAtCall;
};

struct NotificationRecorder {
    std::vector<Notification> calls;
    const std::uint8_t* watched = nullptr;
    std::size_t watchedSize = 0;
};

// The callback when pUser is the NotificationRecorder.
void FS_CALL RecordNotify(std::int32_t iId, std::int32_t iType, const std::uint8_t* pvData,
                          std::int32_t iDataLen, const tInfo* ptInfo, void* pUser);

// The callback for tests where pUser is under test: it records into the
// recorder of the running ActiveRecorder scope (nothing outside one) and
// keeps pUser only as a value.
void FS_CALL RecordNotifyToActive(std::int32_t iId, std::int32_t iType, const std::uint8_t* pvData,
                                  std::int32_t iDataLen, const tInfo* ptInfo, void* pUser);

class ActiveRecorder {
  public:
    explicit ActiveRecorder(NotificationRecorder& recorder);
    ~ActiveRecorder();
    ActiveRecorder(const ActiveRecorder&) = delete;
    ActiveRecorder& operator=(const ActiveRecorder&) = delete;
};

}  // namespace fstest
