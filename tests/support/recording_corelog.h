/*
 * A recording stand-in for the host's logging library, for tests. It exports
 * the four logging operations under the same library name as the real one
 * (corelog.dll, libcorelog.so), so a test that is started with it in front of
 * the real stand-in sees every call the library under test makes.
 */
#ifndef RECORDING_CORELOG_H
#define RECORDING_CORELOG_H

#include "corelog.h"

#ifdef __cplusplus
extern "C" {
#endif

enum RecordedCallKind {
    RECORDED_LOCK = 1,
    RECORDED_DATE = 2,
    RECORDED_MSG = 3,
    RECORDED_UNLOCK = 4
};

typedef struct RecordedCall {
    int kind;
    /* The calling thread held the record lock when it made this call (always
     * true for RECORDED_LOCK, which takes it). */
    int lockHeld;
    /* RECORDED_MSG: the format text; its %s and %d values when the format is
     * the location format, otherwise empty and 0. */
    char format[64];
    char file[256];
    int line;
    /* RECORDED_UNLOCK: the message text ("(null)" for a null pointer). */
    char text[256];
} RecordedCall;

/* Forgets every recorded call. */
FS_VISIBLE void corelog_recording_reset(void);
/* Number of calls recorded since the last reset. */
FS_VISIBLE int corelog_recording_count(void);
/* Copies recorded call i (0-based); returns 0, or -1 when i is out of range. */
FS_VISIBLE int corelog_recording_get(int index, RecordedCall* out);
/* Number of records whose four calls did not come as lock, date, msg, unlock
 * on one thread with the lock held throughout (0 when every record was whole). */
FS_VISIBLE int corelog_recording_broken_records(void);

#ifdef __cplusplus
}
#endif

#endif /* RECORDING_CORELOG_H */
