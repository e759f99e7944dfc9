/*
 * corelog.h - the host logging interface that framescope imports.
 *
 * One record is written by four calls on one thread, always in this order:
 * sdk_log_buf_lock, sdk_log_buf_date, sdk_log_buf_msg (location, printf-style)
 * and sdk_err_buf_msg_unlock (the message text, marked as an error). The lock
 * taken by the first call is held until the last, so records never mix.
 * No result is returned.
 */
#ifndef CORELOG_H
#define CORELOG_H

#include "framescope_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Takes the process-wide log buffer for one record (stdcall). */
FS_VISIBLE void FS_STDCALL sdk_log_buf_lock(void);
/* Puts the record's date stamp (stdcall). */
FS_VISIBLE void FS_STDCALL sdk_log_buf_date(void);
/* Appends printf-style text to the record (cdecl, variadic). */
FS_VISIBLE void FS_CDECL sdk_log_buf_msg(const char* format, ...) FS_PRINTF_FORMAT(1, 2);
/* Appends the text as an error, writes the record and releases the buffer (cdecl). */
FS_VISIBLE void FS_CDECL sdk_err_buf_msg_unlock(const char* text);

#ifdef __cplusplus
}
#endif

#endif /* CORELOG_H */
