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

/*
 * framescope_collect_walk - a run of whole frames, queried without Python.
 *
 * A scan from Python costs a few library calls per frame; this walks the
 * frames that lie back to back in the caller's memory, decrypts the
 * encrypted ones into a scratch buffer, queries each and writes its items
 * as columns (one slot per item) and their bytes back to back. It stops
 * before anything it leaves to the caller: a header it would refuse, a frame
 * not wholly in memory, full columns, a frame with more notifications than
 * the entry buffer holds, a scratch buffer too small. Python reads that
 * frame its own way, with its own messages, and calls again.
 *
 * The caller's record is an array of int64 (pointers as integers), indexed
 * by the WALK_* names below; the same names are in python/framescope/walk.py
 * and in the .NET binding's Walker (bindings/dotnet/Framescope.cs), whose
 * scans walk their chunks of a file the same way.
 */
enum {
    WALK_QUERY,        /* in: SA_GetUserDataInfoEx */
    WALK_DECRYPT,      /* in: SA_DecryptOneFrame */
    WALK_DATA,         /* in: the first frame's header */
    WALK_LENGTH,       /* in: bytes from there */
    WALK_BASE,         /* in: the file offset of the first frame */
    WALK_KEY,          /* in: the key, or 0 for none */
    WALK_KEY_LEN,      /* in */
    WALK_VIDEO_TYPE,   /* in */
    WALK_QUERY_TYPE,   /* in */
    WALK_SCRATCH,      /* in: room to decrypt a frame */
    WALK_SCRATCH_SIZE, /* in */
    WALK_ENTRIES,      /* in: room for one frame's notifications */
    WALK_ENTRIES_SIZE, /* in */
    WALK_FRAME,        /* in: int64 column, frame index of each item */
    WALK_OFFSET,       /* in: int64 column, file offset of the item's frame */
    WALK_FRAME_ID,     /* in: int64 column */
    WALK_KIND,         /* in: uint8 column, notification type */
    WALK_OUTPUT,       /* in: int32 column, the output's number or -1 */
    WALK_ENDS,         /* in: int64 column, where the item's bytes end */
    WALK_SLOTS,        /* in: items each column holds */
    WALK_BYTES,        /* in: the items' bytes */
    WALK_BYTES_SIZE,   /* in */
    WALK_BYTES_BASE,   /* in: added to every end (the bytes of items before) */
    WALK_INDEX,        /* in/out: the next frame's index */
    WALK_FIRST,        /* in: frames below this index are walked, not read */
    WALK_END,          /* in: the walk stops at this index */
    WALK_CONSUMED,     /* out: bytes of whole frames walked */
    WALK_ITEMS,        /* out: items written */
    WALK_BYTES_USED,   /* out: bytes written */
    WALK_SELECTED,     /* in/out: frames taken (index from FIRST on) */
    WALK_NO_KEY,       /* in/out: encrypted frames left unread without a key */
    WALK_WRONG_KEY,    /* in/out: encrypted frames the key did not decrypt */
    WALK_STOP,         /* out: why the walk stopped, a WALK_STOP_* */
    WALK_FIELDS
};

enum {
    WALK_STOP_MORE,   /* the next frame is not wholly in memory (or none is) */
    WALK_STOP_HEADER, /* the next frame's header is refused */
    WALK_STOP_END,    /* the index reached WALK_END */
    WALK_STOP_FULL,   /* the columns or bytes could not take another frame */
    WALK_STOP_FRAME   /* the next frame needs a larger entry or scratch buffer */
};

typedef int32_t(FS_CALL* walk_query_fn)(const InParam*, int32_t, void*, int32_t);
typedef int32_t(FS_CALL* walk_decrypt_fn)(uint8_t*, int32_t, const uint8_t*, int32_t);

static uint32_t get_le32(const uint8_t* at) {
    return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

static uint16_t get_le16(const uint8_t* at) { return (uint16_t)(at[0] | at[1] << 8); }

static void* walk_pointer(const int64_t* walk, int field) { return (void*)(uintptr_t)walk[field]; }

/* The frame's length when its header passes the rule of the frame reader,
 * else 0. The header is 32 bytes: uiFrameLen at 4, uiFrameId at 12,
 * uiDataLen at 20, block counts at 24 and 25, usBlockSize at 26, usFlags
 * at 30. */
static uint32_t walk_frame_len(const uint8_t* head) {
    const uint32_t frame_len = get_le32(head + 4);
    const uint32_t data_len = get_le32(head + 20);
    const uint64_t blocks = (uint64_t)head[24] + head[25];
    if (frame_len > SA_FRAME_MAX_LEN || data_len > SA_FRAME_MAX_LEN) return 0;
    if ((uint64_t)frame_len !=
        SA_FRAME_HEADER_SIZE + (uint64_t)data_len + blocks * get_le16(head + 26)) {
        return 0;
    }
    return frame_len;
}

/* What one call walks with: the caller's record and the run's columns. */
typedef struct walk_run {
    int64_t* walk;
    walk_query_fn query;
    walk_decrypt_fn decrypt;
    InParam param;
    framescope_collect collect;
    int64_t items; /* items written */
    int64_t used;  /* bytes written */
} walk_run;

/* Writes the collected notifications of the frame at file offset `offset`
 * (its header at `head`) as items. */
static void walk_store(walk_run* run, int64_t index, int64_t offset, const uint8_t* head) {
    int64_t* const walk = run->walk;
    const uint8_t* const entries = run->collect.out;
    uint8_t* const bytes = (uint8_t*)walk_pointer(walk, WALK_BYTES);
    int64_t* const frame_column = (int64_t*)walk_pointer(walk, WALK_FRAME);
    int64_t* const offset_column = (int64_t*)walk_pointer(walk, WALK_OFFSET);
    int64_t* const id_column = (int64_t*)walk_pointer(walk, WALK_FRAME_ID);
    uint8_t* const kind_column = (uint8_t*)walk_pointer(walk, WALK_KIND);
    int32_t* const output_column = (int32_t*)walk_pointer(walk, WALK_OUTPUT);
    int64_t* const ends_column = (int64_t*)walk_pointer(walk, WALK_ENDS);
    int32_t read = 0;
    int32_t output = 0;
    while (read < run->collect.used) {
        const int32_t kind = (int32_t)get_le32(entries + read);
        const int32_t size = (int32_t)get_le32(entries + read + 4);
        const int64_t item = run->items;
        memcpy(bytes + run->used, entries + read + 8, (size_t)size);
        run->used += size;
        read += 8 + size;
        frame_column[item] = index;
        offset_column[item] = offset;
        id_column[item] = (int64_t)get_le32(head + 12);
        kind_column[item] = (uint8_t)kind;
        output_column[item] = kind == GET_USERDATA_INFO_LPR ? output++ : -1;
        ends_column[item] = walk[WALK_BYTES_BASE] + run->used;
        run->items = item + 1;
    }
}

/* Reads one chosen frame: decrypted into the scratch buffer when it is
 * encrypted, queried, its items stored. Returns WALK_STOP_FRAME when the
 * frame is left to the caller (nothing counted or stored), else -1. */
static int walk_read(walk_run* run, int64_t index, int64_t offset, const uint8_t* frame,
                     uint32_t frame_len) {
    int64_t* const walk = run->walk;
    const uint8_t* const head = frame;
    const uint8_t* const key = (const uint8_t*)walk_pointer(walk, WALK_KEY);
    if ((get_le16(frame + 30) & 3) == 2) {
        uint8_t* const scratch = (uint8_t*)walk_pointer(walk, WALK_SCRATCH);
        if (key == NULL) {
            walk[WALK_SELECTED] += 1;
            walk[WALK_NO_KEY] += 1;
            return -1;
        }
        if ((int64_t)frame_len > walk[WALK_SCRATCH_SIZE]) return WALK_STOP_FRAME;
        memcpy(scratch, frame, frame_len);
        if (run->decrypt(scratch, (int32_t)frame_len, key, (int32_t)walk[WALK_KEY_LEN]) != 0) {
            walk[WALK_SELECTED] += 1;
            walk[WALK_WRONG_KEY] += 1;
            return -1;
        }
        frame = scratch;
    }
    run->param.pucFrameBuf = frame;
    run->param.iFrameLen = (int32_t)frame_len;
    run->collect.used = run->collect.needed = run->collect.count = 0;
    (void)run->query(&run->param, (int32_t)sizeof run->param, NULL, 0);
    if (run->collect.needed > run->collect.capacity) return WALK_STOP_FRAME;
    walk[WALK_SELECTED] += 1;
    walk_store(run, index, offset, head);
    return -1;
}

COLLECT_API void framescope_collect_walk(int64_t* walk) {
    const uint8_t* const data = (const uint8_t*)walk_pointer(walk, WALK_DATA);
    const int64_t length = walk[WALK_LENGTH];
    int64_t at = 0;
    int64_t index = walk[WALK_INDEX];
    int stop = WALK_STOP_MORE;
    walk_run run;

    memset(&run, 0, sizeof run);
    run.walk = walk;
    run.query = (walk_query_fn)(uintptr_t)walk[WALK_QUERY];
    run.decrypt = (walk_decrypt_fn)(uintptr_t)walk[WALK_DECRYPT];
    run.param.iSize = (int32_t)sizeof run.param;
    run.param.iType = (int32_t)walk[WALK_QUERY_TYPE];
    run.param.iVideoType = (int32_t)walk[WALK_VIDEO_TYPE];
    run.param.pfnNotify = framescope_collect_notify;
    run.param.pUser = &run.collect;
    run.collect.out = (uint8_t*)walk_pointer(walk, WALK_ENTRIES);
    run.collect.capacity = (int32_t)walk[WALK_ENTRIES_SIZE];
    for (;;) {
        uint32_t frame_len;
        if (index >= walk[WALK_END]) {
            stop = WALK_STOP_END;
            break;
        }
        if (length - at < SA_FRAME_HEADER_SIZE) break;
        frame_len = walk_frame_len(data + at);
        if (frame_len == 0) {
            stop = WALK_STOP_HEADER;
            break;
        }
        if (length - at < (int64_t)frame_len) break;
        /* Room for everything one frame can notify, so a frame once
         * queried is never queried again. */
        if (walk[WALK_SLOTS] - run.items < SA_MAX_NOTIFY ||
            walk[WALK_BYTES_SIZE] - run.used < walk[WALK_ENTRIES_SIZE]) {
            stop = WALK_STOP_FULL;
            break;
        }
        if (index >= walk[WALK_FIRST]) {
            stop = walk_read(&run, index, walk[WALK_BASE] + at, data + at, frame_len);
            if (stop >= 0) break;
            stop = WALK_STOP_MORE;
        }
        at += frame_len;
        index += 1;
    }
    walk[WALK_INDEX] = index;
    walk[WALK_CONSUMED] = at;
    walk[WALK_ITEMS] = run.items;
    walk[WALK_BYTES_USED] = run.used;
    walk[WALK_STOP] = stop;
}
