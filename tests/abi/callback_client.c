/* A C99 client that registers a notification callback, declared with FS_CALL
 * in C, and has the library call it back across the real boundary: on 32-bit
 * x86 both sides must agree on stdcall (the callee removes the arguments) or
 * the stack is off after the first call. The frame is written out by hand. */
#include <stdio.h>
#include <string.h>

#include "framescope.h"
#include "recording_corelog.h"

static int failures = 0;

static void expect_int(const char* what, long actual, long expected) {
    if (actual != expected) {
        printf("FAIL %s: %ld, expected %ld\n", what, actual, expected);
        ++failures;
    }
}

/* Frame data: start code, SEI NAL header, payload type 240, payload size 32,
 * then the container "VXUD" with three time items (3600, 86400, 1000000),
 * then the trailing-bits byte. No 00 00 0x (x <= 3) anywhere: no escapes. */
static const uint8_t kData[] = {
    0x00, 0x00, 0x00, 0x01, 0x06, 0xF0, 0x20,             /* marker, size 32 */
    'V',  'X',  'U',  'D',  0x03, 0x00, 0x18, 0x00,       /* 3 items, 24 bytes */
    0xD3, 0xFE, 0x04, 0x00, 0x10, 0x0E, 0x00, 0x00,       /* 0xFED3: 3600 */
    0xD3, 0xFE, 0x04, 0x00, 0x80, 0x51, 0x01, 0x00,       /* 0xFED3: 86400 */
    0xD3, 0xFE, 0x04, 0x00, 0x40, 0x42, 0x0F, 0x00, 0x80, /* 0xFED3: 1000000 */
};

#define DATA_LEN ((int32_t)sizeof kData)
#define FRAME_LEN (32 + DATA_LEN)

struct Seen {
    int calls;
    int bad;
    uint32_t counts[3];
};

static const int32_t kId = -123456;

static void FS_CALL on_item(int32_t iId, int32_t iType, const uint8_t* pvData, int32_t iDataLen,
                            const tInfo* ptInfo, void* pUser) {
    struct Seen* seen = (struct Seen*)pUser;
    if (iId != kId || iType != GET_USERDATA_INFO_TIME || iDataLen != 4 || pvData == NULL ||
        ptInfo == NULL) {
        ++seen->bad;
        return;
    }
    if (ptInfo->iSize != 16 || ptInfo->uiFrameId != 0x11223344u || ptInfo->uiFrameType != 0x83u ||
        ptInfo->uiAbsTime != 0x01020304u) {
        ++seen->bad;
    }
    if (seen->calls < 3) {
        seen->counts[seen->calls] = (uint32_t)pvData[0] | (uint32_t)pvData[1] << 8 |
                                    (uint32_t)pvData[2] << 16 | (uint32_t)pvData[3] << 24;
    }
    ++seen->calls;
}

static void put_le32(uint8_t* at, uint32_t value) {
    at[0] = (uint8_t)value;
    at[1] = (uint8_t)(value >> 8);
    at[2] = (uint8_t)(value >> 16);
    at[3] = (uint8_t)(value >> 24);
}

int main(void) {
    uint8_t frame[FRAME_LEN];
    InParam param;
    tTime time;
    struct Seen seen;
    int round;

    memset(frame, 0, sizeof frame);
    put_le32(frame + 4, FRAME_LEN);   /* uiFrameLen */
    frame[8] = 0x83;                  /* ucFrameType */
    put_le32(frame + 12, 0x11223344); /* uiFrameId */
    put_le32(frame + 16, 0x01020304); /* uiAbsTime */
    put_le32(frame + 20, DATA_LEN);   /* uiDataLen */
    memcpy(frame + 32, kData, sizeof kData);

    memset(&param, 0, sizeof param);
    param.iSize = (int32_t)sizeof param;
    param.iType = GET_USERDATA_INFO_TIME;
    param.pucFrameBuf = frame;
    param.iFrameLen = FRAME_LEN;
    param.iVideoType = SA_VIDEO_H264;
    param.iId = kId;
    param.pfnNotify = on_item;
    param.pUser = &seen;

    corelog_recording_reset();
    /* Many rounds: a convention mismatch drifts the stack a little per call. */
    for (round = 0; round < 200 && failures == 0; ++round) {
        memset(&seen, 0, sizeof seen);
        memset(&time, 0xA5, sizeof time);
        expect_int("query",
                   SA_GetUserDataInfoEx(&param, (int32_t)sizeof param, &time, (int32_t)sizeof time),
                   SA_OK);
        expect_int("callbacks", seen.calls, 3);
        expect_int("bad callback arguments", seen.bad, 0);
        expect_int("first count", (long)seen.counts[0], 3600);
        expect_int("second count", (long)seen.counts[1], 86400);
        expect_int("third count", (long)seen.counts[2], 1000000);
        /* The last time item is the one stored: 1970-01-12 13:46:40. */
        expect_int("year", time.usYear, 1970);
        expect_int("month", time.usMonth, 1);
        expect_int("day", time.usDay, 12);
        expect_int("hour", time.usHour, 13);
        expect_int("minute", time.usMinute, 46);
        expect_int("second", time.usSecond, 40);
        expect_int("count", (long)time.uiTime, 1000000);
    }
    expect_int("no report on success", corelog_recording_count(), 0);

    /* Without a result record the items are only notified. */
    memset(&seen, 0, sizeof seen);
    expect_int("notify only", SA_GetUserDataInfoEx(&param, (int32_t)sizeof param, NULL, 0), SA_OK);
    expect_int("notify only callbacks", seen.calls, 3);
    expect_int("notify only bad arguments", seen.bad, 0);

    if (failures == 0) printf("C99 callback client: ok\n");
    return failures == 0 ? 0 : 1;
}
