/* A C99 client of the public header, linked like any client of the library. */
#include <stdio.h>
#include <string.h>

#include "framescope.h"
#include "recording_corelog.h"

/* Failed checks add up here and decide the exit code, so one failure does not stop the later
   checks. */
static int failures = 0;

static void expect_int(const char* what, long actual, long expected) {
    if (actual != expected) {
        printf("FAIL %s: %ld, expected %ld\n", what, actual, expected);
        ++failures;
    }
}

int main(void) {
    uint8_t frame[96];
    const uint8_t key[4] = {'k', 'e', 'y', '1'};

    memset(frame, 0, sizeof frame);
    frame[4] = 96;  /* uiFrameLen */
    frame[20] = 64; /* uiDataLen */

    /* Reset before the call so that the count read after it belongs to this call alone. */
    corelog_recording_reset();
    expect_int("null frame", SA_DecryptOneFrame(NULL, 96, key, 4), SA_ERR_NULL_ARGUMENT);
    /* One rejected call is expected to leave four reports, not one. */
    expect_int("null frame reports", corelog_recording_count(), 4);

    corelog_recording_reset();
    expect_int("plain frame", SA_DecryptOneFrame(frame, 96, key, 4), SA_DECRYPT_ERR_NOT_ENCRYPTED);
    expect_int("plain frame is silent", corelog_recording_count(), 0);

    frame[30] = 2; /* encrypted, but not with this key */
    expect_int("wrong key", SA_DecryptOneFrame(frame, 96, key, 4), SA_DECRYPT_ERR_FAILED);

    /* 95 no longer agrees with the 96 bytes passed in. Byte 30 is still set, so the header error
       has to win over the failed decryption. */
    frame[4] = 95;
    expect_int("invalid header", SA_DecryptOneFrame(frame, 96, key, 4), SA_ERR_FRAME_HEADER);

    if (failures == 0) printf("C99 client: ok\n");
    return failures == 0 ? 0 : 1;
}
