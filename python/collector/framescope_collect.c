/*
 * framescope_collect - the notification callback of the Python binding, in C.
 *
 * A callback into Python costs more than the library's whole parse of a
 * small frame. This one appends each notification to a caller's buffer
 * instead; the binding then decodes a frame's notifications in one pass.
 *
 * Each entry is 8 bytes of little-endian header, then the data:
 *   int32 type, int32 length, `length` bytes
 * An entry that does not fit is not written: `needed` keeps growing, so the
 * caller sees that the buffer was short and by how much.
 */
#include <stdint.h>
#include <string.h>

#include "framescope.h"

#if defined(_WIN32)
#define COLLECT_API __declspec(dllexport)
#else
#define COLLECT_API __attribute__((visibility("default")))
#endif

/* The pUser of a query; the caller zeroes used, needed and count before it. */
typedef struct framescope_collect {
    uint8_t* out;     /* the entries */
    int32_t capacity; /* bytes at out */
    int32_t used;     /* bytes written */
    int32_t needed;   /* bytes all entries would take */
    int32_t count;    /* notifications seen */
} framescope_collect;

static void put_le32(uint8_t* at, int32_t value) {
    const uint32_t bits = (uint32_t)value;
    at[0] = (uint8_t)bits;
    at[1] = (uint8_t)(bits >> 8);
    at[2] = (uint8_t)(bits >> 16);
    at[3] = (uint8_t)(bits >> 24);
}

COLLECT_API void FS_CALL framescope_collect_notify(int32_t iId, int32_t iType,
                                                   const uint8_t* pvData, int32_t iDataLen,
                                                   const tInfo* ptInfo, void* pUser) {
    framescope_collect* collect = (framescope_collect*)pUser;
    const int32_t length = pvData != NULL && iDataLen > 0 ? iDataLen : 0;
    (void)iId;
    (void)ptInfo;
    if (collect == NULL) return;
    collect->count += 1;
    /* length <= 0x300000 (it lies inside the frame): no overflow below. */
    collect->needed += 8 + length;
    if (collect->used > collect->capacity - 8 - length) return;
    put_le32(collect->out + collect->used, iType);
    put_le32(collect->out + collect->used + 4, length);
    if (length > 0) memcpy(collect->out + collect->used + 8, pvData, (size_t)length);
    collect->used += 8 + length;
}
