/* A client of the library as an integrator builds it: the public header and
 * the four exports, nothing else. The checks call no C library function, so
 * that the same source also runs as an MSVC-convention program with no C
 * runtime at all (msvc_entry.c). */
#include "sdk_client.h"

#include "framescope.h"

/* Frame data: start code, SEI NAL header, payload type 240, payload size 16,
 * the container "VXUD" with one time item (1700000000, 2023-11-14 22:13:20
 * UTC), then the trailing-bits byte. */
static const uint8_t kData[] = {
    0x00, 0x00, 0x00, 0x01, 0x06, 0xF0, 0x10,       /* marker, size 16 */
    'V',  'X',  'U',  'D',  0x01, 0x00, 0x08, 0x00, /* 1 item, 8 bytes */
    0xD3, 0xFE, 0x04, 0x00, 0x00, 0xF1, 0x53, 0x65, /* 0xFED3: 1700000000 */
    0x80,
};
#define DATA_LEN ((int32_t)sizeof kData)
#define FRAME_LEN (SA_FRAME_HEADER_SIZE + DATA_LEN)
#define SECONDS 1700000000u
#define QUERY_ID 4242

static uint8_t frame[FRAME_LEN];
static uint8_t streamHead[SA_STREAM_HEADER_SIZE];

struct Seen {
    int calls;
    int bad;
    uint32_t seconds;
};

static void FS_CALL on_item(int32_t iId, int32_t iType, const uint8_t* pvData, int32_t iDataLen,
                            const tInfo* ptInfo, void* pUser) {
    struct Seen* seen = (struct Seen*)pUser;
    ++seen->calls;
    if (iId != QUERY_ID || iType != GET_USERDATA_INFO_TIME || iDataLen != 4 || ptInfo == 0 ||
        ptInfo->uiFrameId != 77u) {
        ++seen->bad;
        return;
    }
    seen->seconds = (uint32_t)pvData[0] | (uint32_t)pvData[1] << 8 | (uint32_t)pvData[2] << 16 |
                    (uint32_t)pvData[3] << 24;
}

static void put_le16(uint8_t* at, uint32_t value) {
    at[0] = (uint8_t)value;
    at[1] = (uint8_t)(value >> 8);
}

static void put_le32(uint8_t* at, uint32_t value) {
    put_le16(at, value);
    put_le16(at + 2, value >> 16);
}

static void make_frame(uint32_t flags) {
    int i;
    for (i = 0; i < FRAME_LEN; ++i) frame[i] = 0;
    put_le32(frame + 4, FRAME_LEN); /* uiFrameLen */
    frame[8] = 1;                   /* ucFrameType */
    put_le32(frame + 12, 77);       /* uiFrameId */
    put_le32(frame + 16, 1000);     /* uiAbsTime */
    put_le32(frame + 20, DATA_LEN); /* uiDataLen */
    put_le16(frame + 30, flags);    /* usFlags */
    for (i = 0; i < DATA_LEN; ++i) frame[SA_FRAME_HEADER_SIZE + i] = kData[i];
}

static int frame_is_unchanged(uint32_t flags) {
    int i;
    if (frame[30] != (uint8_t)flags) return 0;
    for (i = 0; i < DATA_LEN; ++i) {
        if (frame[SA_FRAME_HEADER_SIZE + i] != kData[i]) return 0;
    }
    return 1;
}

int sdk_client_checks(void) {
    static const uint8_t kKey[] = {'k', 'e', 'y', '-', '5'};
    struct Seen seen = {0, 0, 0};
    InParam param;
    tTime time;
    tStreamInfo info;
    int i;

    make_frame(0);
    for (i = 0; i < SA_STREAM_HEADER_SIZE; ++i) streamHead[i] = 0;
    put_le16(streamHead, 1);
    put_le16(streamHead + 2, SA_VIDEO_H264);
    put_le16(streamHead + 4, 25);

    /* 1-3: the query with a callback, through the caller's callback. */
    param.iSize = (int32_t)sizeof param;
    param.iType = GET_USERDATA_INFO_TIME;
    param.pucFrameBuf = frame;
    param.iFrameLen = FRAME_LEN;
    param.iVideoType = SA_VIDEO_H264;
    param.iId = QUERY_ID;
    param.pfnNotify = on_item;
    param.pUser = &seen;
    time.uiTime = 0;
    if (SA_GetUserDataInfoEx(&param, (int32_t)sizeof param, &time, (int32_t)sizeof time) != SA_OK) {
        return 1;
    }
    if (seen.calls != 1 || seen.bad != 0 || seen.seconds != SECONDS) return 2;
    if (time.uiTime != SECONDS || time.usYear != 2023 || time.usMonth != 11 || time.usDay != 14 ||
        time.usHour != 22 || time.usMinute != 13 || time.usSecond != 20) {
        return 3;
    }

    /* 4: the query without a callback. */
    time.uiTime = 0;
    if (SA_GetUserDataInfo(GET_USERDATA_INFO_TIME, frame, FRAME_LEN, &time, (int32_t)sizeof time) !=
            SA_OK ||
        time.uiTime != SECONDS) {
        return 4;
    }

    /* 5: the stream summary takes the frame's time item. */
    if (SA_GetStreamInfo(streamHead, SA_STREAM_HEADER_SIZE, frame, 0, &info,
                         (int32_t)sizeof info) != SA_OK ||
        info.uiWord0 != 1 || info.uiWord2 != SA_VIDEO_H264 || info.uiWord4 != 25 ||
        info.uiAbsTime != SECONDS || info.uiFrameType != 1 || info.uiFlag != 1) {
        return 5;
    }

    /* 6-8: decryption refuses a frame that is not encrypted, a missing key
     * and a wrong key, each with its own code, and leaves the frame alone. */
    if (SA_DecryptOneFrame(frame, FRAME_LEN, kKey, (int32_t)sizeof kKey) !=
            SA_DECRYPT_ERR_NOT_ENCRYPTED ||
        !frame_is_unchanged(0)) {
        return 6;
    }
    make_frame(2); /* marked as encrypted; its bytes are not */
    if (SA_DecryptOneFrame(frame, FRAME_LEN, kKey, 0) != SA_DECRYPT_ERR_KEY ||
        !frame_is_unchanged(2)) {
        return 7;
    }
    if (SA_DecryptOneFrame(frame, FRAME_LEN, kKey, (int32_t)sizeof kKey) != SA_DECRYPT_ERR_FAILED ||
        !frame_is_unchanged(2)) {
        return 8;
    }
    return 0;
}
