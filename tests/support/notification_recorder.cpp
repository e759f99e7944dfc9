/*
 * Turns each callback into a Notification appended to a recorder. Both callbacks end in Record and
 * differ in where the recorder comes from: RecordNotify casts pUser to it, RecordNotifyToActive
 * uses g_active, which an ActiveRecorder sets for as long as it lives.
 */
#include "notification_recorder.h"

#include <cstring>
#include <utility>

namespace fstest {

namespace {

NotificationRecorder* g_active = nullptr;

void Record(NotificationRecorder& recorder, std::int32_t iId, std::int32_t iType,
            const std::uint8_t* pvData, std::int32_t iDataLen, const tInfo* ptInfo, void* pUser) {
    Notification call;
    call.iId = iId;
    call.iType = iType;
    call.pvData = pvData;
    call.iDataLen = iDataLen;
    // A null pointer or a length of zero or less leaves data empty, while pvData and iDataLen
    // still keep what was passed.
    if (pvData != nullptr && iDataLen > 0) call.data.assign(pvData, pvData + iDataLen);
    if (ptInfo != nullptr) std::memcpy(&call.info, ptInfo, sizeof call.info);
    call.pUser = pUser;
    if (recorder.watched != nullptr) {
        call.recordAtCall.assign(recorder.watched, recorder.watched + recorder.watchedSize);
    }
    recorder.calls.push_back(std::move(call));
}

}  // namespace

void FS_CALL RecordNotify(std::int32_t iId, std::int32_t iType, const std::uint8_t* pvData,
                          std::int32_t iDataLen, const tInfo* ptInfo, void* pUser) {
    Record(*static_cast<NotificationRecorder*>(pUser), iId, iType, pvData, iDataLen, ptInfo, pUser);
}

void FS_CALL RecordNotifyToActive(std::int32_t iId, std::int32_t iType, const std::uint8_t* pvData,
                                  std::int32_t iDataLen, const tInfo* ptInfo, void* pUser) {
    if (g_active != nullptr) Record(*g_active, iId, iType, pvData, iDataLen, ptInfo, pUser);
}

ActiveRecorder::ActiveRecorder(NotificationRecorder& recorder) { g_active = &recorder; }

// Clears g_active without restoring an earlier recorder, so scopes must follow one another and not
// nest.
ActiveRecorder::~ActiveRecorder() { g_active = nullptr; }

}  // namespace fstest
