/*
 * framescope.h - inspect and unlock frames of the framed video stream format.
 *
 * Conventions of this interface:
 *
 *  1. Calling convention. Every exported function and the notification
 *     callback use FS_CALL: stdcall on 32-bit x86 (Windows and Linux), the
 *     platform's C convention elsewhere. On Windows the DLL exports the
 *     functions by plain name, with fixed ordinals (1 SA_DecryptOneFrame,
 *     2 SA_GetStreamInfo, 3 SA_GetUserDataInfo, 4 SA_GetUserDataInfoEx).
 *  2. Buffers. Every buffer belongs to the caller and is only borrowed for the
 *     duration of the call. The library allocates nothing on the heap, keeps
 *     no pointer after it returns, and never clears a caller's result record:
 *     it writes only the bytes that the decoded values fill.
 *  3. Result codes. Every function returns a signed 32-bit code: 0 for success,
 *     negative for failure, never positive. Codes from -100 down mean the same
 *     in every function (SA_ERR_*); codes -1 to -5 mean different things in
 *     different functions, so read a code together with the function that
 *     returned it (SA_DECRYPT_ERR_*, ...). Arguments are tested in a fixed
 *     order and the first failed test gives the code; nothing is written to a
 *     caller's buffer before all tests have passed.
 *  4. Failure reports. Most failures of the functions that take a frame are
 *     also written as one record through the host's logging library corelog
 *     (four calls: lock, date, "file: %s line: %d " with the source file and
 *     line of the check, then the message text with unlock). Each function's
 *     comment lists which of its failures are reported and which are silent.
 *  5. Byte order. Every multi-byte integer in frame headers, stream headers,
 *     user data and result records is little-endian. The record layouts below
 *     are the 32-bit binary layouts; on 64-bit targets pointers are 8 bytes
 *     and the records take their natural C layout.
 *  6. Threads. The library creates no thread and keeps no mutable state; calls
 *     on different buffers may run concurrently, from any number of threads.
 *     (The cipher's tables are constant data: there is no first-use build to
 *     wait for.) A callback runs synchronously, on the calling thread, inside
 *     the call that was given it.
 *  7. What is not checked. A non-null pointer is taken to address a buffer of
 *     the size the function's comment states; the library cannot check that.
 */
#ifndef FRAMESCOPE_H
#define FRAMESCOPE_H

#include <stddef.h>
#include <stdint.h>

#include "framescope_platform.h"

#define FRAMESCOPE_VERSION_MAJOR 1
#define FRAMESCOPE_VERSION_MINOR 0
#define FRAMESCOPE_VERSION_PATCH 0
#define FRAMESCOPE_VERSION_NUMBER \
    (FRAMESCOPE_VERSION_MAJOR * 10000 + FRAMESCOPE_VERSION_MINOR * 100 + FRAMESCOPE_VERSION_PATCH)

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Result codes                                                              */
/* ------------------------------------------------------------------------ */

#define SA_OK 0

/* Codes with one meaning in every function that returns them. */
#define SA_ERR_TYPE_RANGE (-100)     /* query type outside 0..8 and not 255 */
#define SA_ERR_NULL_ARGUMENT (-101)  /* a required pointer argument is null */
#define SA_ERR_FRAME_HEADER (-102)   /* frame header missing or invalid */
#define SA_ERR_FRAME_LEN (-104)      /* frame length is 0 or negative */
#define SA_ERR_USERDATA_PARSE (-105) /* the user-data parse failed */

/* Codes of SA_GetStreamInfo only. */
#define SA_STREAMINFO_ERR_NULL_OUTBUF (-1)         /* _pvOutBuf is NULL */
#define SA_STREAMINFO_ERR_NULL_FRAME (-2)          /* _pucFrameBuf is NULL */
#define SA_STREAMINFO_ERR_FRAME_HEADER (-3)        /* the frame header is invalid */
#define SA_STREAMINFO_ERR_NULL_STREAM_HEADER (-4)  /* _pucStreamHead is NULL */
#define SA_STREAMINFO_ERR_SHORT_STREAM_HEADER (-5) /* _uiStreamHeadLen below 88 */

/* Codes of SA_DecryptOneFrame only. */
#define SA_DECRYPT_ERR_KEY (-2)           /* key missing, key length <= 0, or empty key */
#define SA_DECRYPT_ERR_NOT_ENCRYPTED (-3) /* frame is not marked as encrypted */
#define SA_DECRYPT_ERR_FAILED (-4)        /* decryption refused: wrong key, ... */

/* ------------------------------------------------------------------------ */
/* Frame format                                                              */
/* ------------------------------------------------------------------------ */

/* Every frame buffer starts with a 32-byte little-endian frame header:
 *   0  u32 reserved          16 u32 uiAbsTime (seconds since 1970, UTC)
 *   4  u32 uiFrameLen        20 u32 uiDataLen
 *   8  u8  ucFrameType       24 u8  ucBlockNumA, 25 u8 ucBlockNumB
 *   9  3 bytes reserved      26 u16 usBlockSize, 28 u16 reserved
 *   12 u32 uiFrameId         30 u16 usFlags (bits 0-1 == 2: data encrypted)
 * then uiDataLen bytes of frame data (an H.264/H.265 Annex B access unit),
 * then (ucBlockNumA + ucBlockNumB) extension blocks of usBlockSize bytes.
 * A header is valid when uiFrameLen <= 0x300000, uiDataLen <= 0x300000 and
 * uiFrameLen == uiDataLen + blocks * usBlockSize + 32. */
#define SA_FRAME_HEADER_SIZE 32
#define SA_FRAME_MAX_LEN 0x300000u
#define SA_STREAM_HEADER_SIZE 88

/* Size of the region that SA_DecryptOneFrame decrypts (frame bytes 32..95). */
#define SA_ENCRYPTED_DATA_SIZE 64

/* ------------------------------------------------------------------------ */
/* Records                                                                   */
/* ------------------------------------------------------------------------ */

/* Stream-information record (28 bytes), filled by SA_GetStreamInfo. */
typedef struct tStreamInfo {
    uint32_t uiWord2;     /* stream header bytes 2-3, widened with zeros */
    uint32_t uiWord4;     /* stream header bytes 4-5, widened with zeros */
    uint32_t uiAbsTime;   /* the frame's time item when not 0, else the header's */
    uint32_t uiFrameType; /* the frame header's ucFrameType */
    uint32_t uiFlag;      /* always 1 */
    uint32_t uiWord0;     /* stream header bytes 0-1, widened with zeros */
    uint32_t uiReserved;  /* always 0 */
} tStreamInfo;

/* Time record (16 bytes): a UTC calendar time and the seconds count it came
 * from. Every unsigned 32-bit count converts, 1970-01-01 00:00:00 up to
 * 2106-02-07 06:28:15. */
typedef struct tTime {
    uint16_t usYear;   /* 1970..2106 */
    uint16_t usMonth;  /* 1..12 */
    uint16_t usDay;    /* 1..31 */
    uint16_t usHour;   /* 0..23 */
    uint16_t usMinute; /* 0..59 */
    uint16_t usSecond; /* 0..59 */
    uint32_t uiTime;   /* seconds since 1970-01-01 00:00:00 UTC */
} tTime;

/* Record of user-data item 0x0001 (72 bytes). */
#define SA_ITEM0001_MAX_DATA 64
typedef struct tItem0001 {
    int32_t iSize;                        /* 72, written by the library */
    uint8_t ucData[SA_ITEM0001_MAX_DATA]; /* the item's first iLen bytes */
    int32_t iLen;                         /* bytes stored, 0..64 */
} tItem0001;

/* Largest stored sizes of the two opaque items; longer items are cut. */
#define SA_ITEM_FEDA_MAX 552
#define SA_ITEM_FED9_MAX 328

/* Outputs record of item 0xFED5.
 * SA_LPR_SLOTS is the number of 80-byte output slots. The caller sets iSize
 * (the bytes to keep of each output) before the query; iSize 0 or negative
 * refuses the item (reported, nothing stored, nothing notified).
 *
 * Choices of this library for the outputs item:
 *  - Outputs past the last slot are not stored but are still notified;
 *    iNumOutputs records the outputs STORED, min(count, SA_LPR_SLOTS), so an
 *    index below iNumOutputs always lies inside the record.
 *  - An iSize above 80 keeps 80 bytes of each output; the caller's iSize
 *    field itself is left as set.
 *  - An outputs item shorter than its 4-byte count is refused like a count of
 *    0: reported as "iNumOutputs <= 0", nothing stored, nothing notified.
 *  - A count above the item's length (zero-length outputs) is notified until
 *    the query's notification budget (SA_MAX_NOTIFY, see the callback) is
 *    spent. */
#define SA_LPR_SLOTS 16
#define SA_LPR_SLOT_SIZE 80
typedef struct tLpr {
    int32_t iNumOutputs; /* outputs stored in ucOutput (see the choices below) */
    int32_t iSize;       /* input: bytes kept of each output, 1..80 */
    uint8_t ucOutput[SA_LPR_SLOTS][SA_LPR_SLOT_SIZE];
} tLpr;

/* Composite record of an all-types query (GET_USERDATA_INFO_ALL): every
 * member back to back, with no gaps. The library never clears it: a member
 * whose item the frame does not carry keeps what the caller put there, so
 * zero-fill the record and set stLpr.iSize before the query. The members
 * carry an st prefix (a C++ member may not share its type's name). */
typedef struct tUserDataAll {
    tTime stTime;                         /* offset 0, item 0xFED3 */
    tItem0001 stItem0001;                 /* offset 16, item 0x0001 */
    uint8_t ucItemFEDA[SA_ITEM_FEDA_MAX]; /* offset 88, item 0xFEDA */
    uint8_t ucItemFED9[SA_ITEM_FED9_MAX]; /* offset 640, item 0xFED9 */
    tLpr stLpr;                           /* offset 968, item 0xFED5 */
} tUserDataAll;

/* Notification record (16 bytes), built afresh for every callback. */
typedef struct tInfo {
    int32_t iSize;        /* 16 */
    uint32_t uiFrameId;   /* the frame header's uiFrameId */
    uint32_t uiFrameType; /* the frame header's ucFrameType, widened */
    uint32_t uiAbsTime;   /* the frame header's uiAbsTime */
} tInfo;

/* Notification callback, called once per decoded item (once per output for
 * the outputs item), synchronously, on the calling thread.
 *   iId      the caller's InParam.iId
 *   iType    the notification type: a GET_USERDATA_INFO_* value 0, 4, 5, 6 or 7
 *   pvData   the item's data (for the outputs item, one output)
 *   iDataLen bytes at pvData
 *   ptInfo   the notification record
 *   pUser    the caller's InParam.pUser
 * pvData and ptInfo are valid only while the callback runs.
 *
 * One query makes at most SA_MAX_NOTIFY (1008) calls in all, whatever the
 * frame holds. 1008 is the most outputs of 1 byte or more that fit in the
 * user-data payload (at most 1024 bytes), so no frame whose outputs carry
 * bytes needs more, while a small hostile frame (127 outputs items with huge
 * counts of zero-length outputs, 1068 bytes) cannot turn one query into a
 * flood of calls. Once the budget is spent the query goes on storing into the
 * result record, without notifying.
 *
 * The callback must return normally to the library: no C++ exception, no
 * longjmp out of it (the library's frames would be skipped; nothing is
 * designed to survive that). It may call any of the four functions, on any
 * buffer (the library keeps no state between or within calls), but it must
 * not write the frame buffer of the query that is calling it. */
#define SA_MAX_NOTIFY 1008
/* The bound's former name, from when it applied per outputs item. */
#define SA_LPR_MAX_NOTIFY SA_MAX_NOTIFY
typedef void(FS_CALL* PFN_USERDATA_NOTIFY)(int32_t iId, int32_t iType, const uint8_t* pvData,
                                           int32_t iDataLen, const tInfo* ptInfo, void* pUser);

/* Input-parameter record of SA_GetUserDataInfoEx (32 bytes on 32-bit targets). */
typedef struct InParam {
    int32_t iSize;                 /* size of the record; not read by the library */
    int32_t iType;                 /* query type, GET_USERDATA_INFO_* */
    const uint8_t* pucFrameBuf;    /* frame buffer: 32-byte header, then data */
    int32_t iFrameLen;             /* bytes in the frame buffer */
    int32_t iVideoType;            /* codec: SA_VIDEO_H264 (21 or 22), SA_VIDEO_H265 */
    int32_t iId;                   /* handed back as the callback's iId */
    PFN_USERDATA_NOTIFY pfnNotify; /* callback, or NULL for none */
    void* pUser;                   /* handed back as the callback's pUser */
} InParam;

/* Codec type codes (InParam.iVideoType). */
#define SA_VIDEO_H264 21
#define SA_VIDEO_H264_ALT 22
#define SA_VIDEO_H265 23

/* Query types; they are also the notification types of the callback. */
#define GET_USERDATA_INFO_MIN 0
#define GET_USERDATA_INFO_TIME 0  /* item 0xFED3 -> tTime */
#define GET_USERDATA_INFO_FED1 1  /* item 0xFED1: no decoder, always -105 */
#define GET_USERDATA_INFO_FED4 2  /* item 0xFED4: no decoder, always -105 */
#define GET_USERDATA_INFO_FED2 3  /* item 0xFED2: no decoder, always -105 */
#define GET_USERDATA_INFO_0001 4  /* item 0x0001 -> tItem0001 */
#define GET_USERDATA_INFO_FEDA 5  /* item 0xFEDA -> up to 552 bytes */
#define GET_USERDATA_INFO_FED9 6  /* item 0xFED9 -> up to 328 bytes */
#define GET_USERDATA_INFO_LPR 7   /* item 0xFED5 -> tLpr */
#define GET_USERDATA_INFO_MAX 8   /* answered as GET_USERDATA_INFO_TIME */
#define GET_USERDATA_INFO_ALL 255 /* every item -> tUserDataAll */

/* ------------------------------------------------------------------------ */
/* Functions                                                                 */
/* ------------------------------------------------------------------------ */

/* SA_GetStreamInfo - a stream summary from the stream header and one frame.
 *
 * _pucStreamHead   the stream header; its first 88 bytes are read.
 * _uiStreamHeadLen bytes at _pucStreamHead; at least 88 (compared unsigned).
 * _pucFrameBuf     one whole frame (header, data, blocks); its first
 *                  32 + uiDataLen bytes are read.
 * _iReserved       not read.
 * _pvOutBuf        receives the tStreamInfo record.
 * _iOutBufLen      bytes at _pvOutBuf, compared as an unsigned count: the
 *                  leading min(_iOutBufLen, 28) bytes of the record are
 *                  written (a negative value counts as large), the rest of
 *                  the buffer is left alone; 0 writes nothing.
 *
 * uiAbsTime is the count of the frame's time item (0xFED3) when the frame
 * carries one that is not 0, else the frame header's uiAbsTime. The lookup
 * always reads the H.264 form of the user data, whatever the stream's codec;
 * with several time items the last one decides.
 *
 * Tests, in order; every failure is silent (no report) and writes nothing:
 *   SA_STREAMINFO_ERR_NULL_OUTBUF (-1)         _pvOutBuf is NULL
 *   SA_STREAMINFO_ERR_NULL_FRAME (-2)          _pucFrameBuf is NULL
 *   SA_STREAMINFO_ERR_FRAME_HEADER (-3)        the frame header is invalid
 *   SA_STREAMINFO_ERR_NULL_STREAM_HEADER (-4)  _pucStreamHead is NULL
 *   SA_STREAMINFO_ERR_SHORT_STREAM_HEADER (-5) _uiStreamHeadLen < 88
 *   SA_OK (0)                                  also when no time item is found
 * This function never writes a report. */
FS_API int32_t FS_CALL SA_GetStreamInfo(const uint8_t* _pucStreamHead, uint32_t _uiStreamHeadLen,
                                        const uint8_t* _pucFrameBuf, int32_t _iReserved,
                                        void* _pvOutBuf, int32_t _iOutBufLen);

/* SA_GetUserDataInfo - the user data of one H.264 frame, without a callback.
 *
 * _iType       query type, GET_USERDATA_INFO_*.
 * _pucFrameBuf the frame buffer: 32-byte header, then data.
 * _iFrameLen   bytes in the frame buffer.
 * _pvOutBuf    the result record of the query type (see SA_GetUserDataInfoEx).
 * _iOutBufLen  handed on, not consulted.
 *
 * Fills an InParam (codec SA_VIDEO_H264, no callback) and returns what
 * SA_GetUserDataInfoEx returns for it, with its reports. Of its own:
 *   SA_ERR_NULL_ARGUMENT (-101) _pucFrameBuf or _pvOutBuf is NULL
 *                               report "_pucFrameBuf == NULL || _pvOutBuf == NULL" */
FS_API int32_t FS_CALL SA_GetUserDataInfo(int32_t _iType, const uint8_t* _pucFrameBuf,
                                          int32_t _iFrameLen, void* _pvOutBuf, int32_t _iOutBufLen);

/* SA_GetUserDataInfoEx - the user data of one frame, with a callback.
 *
 * pInParam     the parameters. At most sizeof(InParam) bytes are taken (32 on
 *              32-bit targets): the first min(iInParamSize, sizeof(InParam))
 *              bytes, the rest of the record read as zero. The record's own
 *              iSize is not read.
 * iInParamSize bytes of *pInParam to take, compared unsigned (negative: all).
 * _pvOutBuf    the result record, or NULL to be notified only. Its layout is
 *              that of the query type, at offset 0:
 *                GET_USERDATA_INFO_TIME (and _MAX)  tTime (16 bytes)
 *                GET_USERDATA_INFO_0001             tItem0001 (72 bytes)
 *                GET_USERDATA_INFO_FEDA             up to 552 bytes
 *                GET_USERDATA_INFO_FED9             up to 328 bytes
 *                GET_USERDATA_INFO_LPR              tLpr (set iSize first)
 *                GET_USERDATA_INFO_ALL              tUserDataAll
 *              The buffer MUST hold the whole layout of the query type: the
 *              library does not check it.
 * _iOutBufLen  handed on, not consulted.
 *
 * Every item of the requested type is stored (a later one overwrites an
 * earlier one) and then notified, in container order. Only the bytes that an
 * item fills are written; the library never clears the record. A query calls
 * the callback at most SA_MAX_NOTIFY times in all (see PFN_USERDATA_NOTIFY).
 *
 * Choices that hold for the whole parse:
 *  - The parser reads nothing beyond the stated frame length: a payload size
 *    field or a raw payload (its size plus one byte per dropped emulation-
 *    prevention byte) that runs past the frame data ends the parse with a
 *    failure and no report; a negative frame-data length finds nothing.
 *  - The result buffer's stated capacity (_iOutBufLen) is handed on and not
 *    consulted: the buffer must hold the whole record of the query type.
 *
 * Tests, in order (first failure wins); each writes a report:
 *   SA_ERR_NULL_ARGUMENT (-101)  pInParam is NULL        "pInParam == NULL"
 *   SA_ERR_FRAME_LEN (-104)      iFrameLen <= 0          "_iFrameLen <= 0"
 *   SA_ERR_FRAME_HEADER (-102)   pucFrameBuf is NULL     "pFrmHeader == NULL"
 *   SA_ERR_FRAME_HEADER (-102)   header invalid          "!IsValidFrameHeader"
 *   SA_ERR_TYPE_RANGE (-100)     iType outside 0..8 and not 255
 *                   "_iType < GET_USERDATA_INFO_MIN || _iType > GET_USERDATA_INFO_MAX"
 * then the parse, over at most min(iFrameLen, uiFrameLen) - 32 data bytes:
 *   SA_ERR_USERDATA_PARSE (-105) no user data, a refused container, a codec
 *                                type other than 21, 22 or 23, or no item of
 *                                the requested type; no report of its own
 *                                (the parser reports a bad codec type, with
 *                                an empty message, and refused items).
 *   SA_OK (0)                    at least one item of the type was decoded.
 * Query types 1, 2 and 3 name items without a decoder: always -105. An
 * all-types query takes its result from the last item it met, so it can end
 * with -105 after storing and notifying earlier items.
 *
 * Choice for short buffers: an iFrameLen of 1 to 31 is shorter than a header,
 * so there is no header to test or to clamp by. The header is not read, the
 * parse finds nothing, and the result is -105 (after the type test). */
FS_API int32_t FS_CALL SA_GetUserDataInfoEx(const InParam* pInParam, int32_t iInParamSize,
                                            void* _pvOutBuf, int32_t _iOutBufLen);

/* SA_DecryptOneFrame - decrypt an encrypted frame in place.
 *
 * _pucFrameBuf  the frame: 32-byte header, then data; _iFrameLen bytes.
 * _iFrameLen    bytes in the frame buffer.
 * _pucDecryptKey the key, _iKeyLen bytes (1 to 16 are usable; a zero byte
 *               after the first is an ordinary key byte).
 * _iKeyLen      key length in bytes.
 *
 * The first 64 data bytes (frame bytes 32..95) are decrypted with one AES-128
 * keystream block made from the key and the header's uiFrameId, after the
 * first four bytes have been proved to decrypt to the start code 00 00 00 01.
 * The header is not written: after success usFlags still marks the frame as
 * encrypted. Every failure leaves the whole buffer as it was.
 *
 * Tests, in order (first failure wins):
 *   SA_ERR_NULL_ARGUMENT (-101)  _pucFrameBuf is NULL          report "_pucFrameBuf == NULL"
 *   SA_ERR_FRAME_LEN (-104)      _iFrameLen <= 0               report "_iFrameLen <= 0"
 *   SA_ERR_FRAME_HEADER (-102)   header invalid, or _iFrameLen < 32
 *                                                              report "!IsValidFrameHeader"
 *   SA_DECRYPT_ERR_NOT_ENCRYPTED (-3) usFlags & 3 != 2        no report
 *   SA_DECRYPT_ERR_KEY (-2)      _pucDecryptKey is NULL        report "_pucDecryptKey == NULL"
 *   SA_DECRYPT_ERR_KEY (-2)      _iKeyLen <= 0 or key[0] == 0
 *                                report "_iKeyLen <=0 || strlen((char*)_pucDecryptKey"
 *   SA_DECRYPT_ERR_FAILED (-4)   wrong key or frame id, key longer than 16
 *                                bytes, frame already decrypted, or a buffer
 *                                shorter than 96 bytes     report "video_AES_CTR fail!"
 *   SA_OK (0)
 *
 * Choice for short buffers: the function never reads or writes past
 * _iFrameLen bytes. A buffer shorter than the 32-byte header has no header
 * and is refused as an invalid header (-102); an encrypted frame whose
 * buffer is shorter than the 96 bytes that decryption covers is refused as a
 * failed decryption (-4). */
FS_API int32_t FS_CALL SA_DecryptOneFrame(uint8_t* _pucFrameBuf, int32_t _iFrameLen,
                                          const uint8_t* _pucDecryptKey, int32_t _iKeyLen);

#ifdef __cplusplus
}
#endif

/* ------------------------------------------------------------------------ */
/* Layout checks of the 32-bit binary interface                              */
/* ------------------------------------------------------------------------ */

FS_STATIC_ASSERT(sizeof(tStreamInfo) == 28, tStreamInfo_size);
FS_STATIC_ASSERT(offsetof(tStreamInfo, uiAbsTime) == 8, tStreamInfo_uiAbsTime);
FS_STATIC_ASSERT(offsetof(tStreamInfo, uiWord0) == 20, tStreamInfo_uiWord0);
FS_STATIC_ASSERT(sizeof(tTime) == 16, tTime_size);
FS_STATIC_ASSERT(offsetof(tTime, uiTime) == 12, tTime_uiTime);
FS_STATIC_ASSERT(sizeof(tItem0001) == 72, tItem0001_size);
FS_STATIC_ASSERT(offsetof(tItem0001, ucData) == 4, tItem0001_ucData);
FS_STATIC_ASSERT(offsetof(tItem0001, iLen) == 68, tItem0001_iLen);
FS_STATIC_ASSERT(sizeof(tLpr) == 8 + 80 * SA_LPR_SLOTS, tLpr_size);
FS_STATIC_ASSERT(offsetof(tUserDataAll, stItem0001) == 16, tUserDataAll_tItem0001);
FS_STATIC_ASSERT(offsetof(tUserDataAll, ucItemFEDA) == 88, tUserDataAll_ucItemFEDA);
FS_STATIC_ASSERT(offsetof(tUserDataAll, ucItemFED9) == 640, tUserDataAll_ucItemFED9);
FS_STATIC_ASSERT(offsetof(tUserDataAll, stLpr) == 968, tUserDataAll_tLpr);
FS_STATIC_ASSERT(sizeof(tUserDataAll) == 976 + 80 * SA_LPR_SLOTS, tUserDataAll_size);
FS_STATIC_ASSERT(sizeof(tInfo) == 16, tInfo_size);
#if FS_ILP32
FS_STATIC_ASSERT(sizeof(InParam) == 32, InParam_size);
FS_STATIC_ASSERT(offsetof(InParam, pucFrameBuf) == 8, InParam_pucFrameBuf);
FS_STATIC_ASSERT(offsetof(InParam, iFrameLen) == 12, InParam_iFrameLen);
FS_STATIC_ASSERT(offsetof(InParam, iVideoType) == 16, InParam_iVideoType);
FS_STATIC_ASSERT(offsetof(InParam, iId) == 20, InParam_iId);
FS_STATIC_ASSERT(offsetof(InParam, pfnNotify) == 24, InParam_pfnNotify);
FS_STATIC_ASSERT(offsetof(InParam, pUser) == 28, InParam_pUser);
#endif

#endif /* FRAMESCOPE_H */
