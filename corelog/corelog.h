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

/* Of the project's stand-in only (a host's own corelog does not have it):
 * hands each finished line to `sink` instead of writing it to standard error.
 *
 * The line is the text that would be written, without its trailing newline:
 * "<UTC time> ERROR <location><message>", and the "last record repeated N
 * times" lines too. `record` is valid only while the sink runs; `context` is
 * handed back unchanged. A NULL sink restores standard error. Repeats still
 * counted when the sink changes are written to the old destination first.
 *
 * Thread-safe: the sink is set, and called, under the record lock, so it runs
 * for one line at a time and must not write a record itself. Clear it before
 * the code it points to goes away (cdecl). */
typedef void(FS_CDECL* corelog_standin_sink)(const char* record, void* context);
FS_VISIBLE void FS_CDECL corelog_standin_set_sink(corelog_standin_sink sink, void* context);

#ifdef __cplusplus
}
#endif

#endif /* CORELOG_H */
