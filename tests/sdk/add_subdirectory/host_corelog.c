/* The parent project's own logging library: the four calls that framescope
 * imports, each record written to standard error as one line. */
#include <stdarg.h>
#include <stdio.h>

#include "framescope_platform.h"

FS_VISIBLE void FS_STDCALL sdk_log_buf_lock(void);
FS_VISIBLE void FS_STDCALL sdk_log_buf_date(void);
FS_VISIBLE void FS_CDECL sdk_log_buf_msg(const char* format, ...);
FS_VISIBLE void FS_CDECL sdk_err_buf_msg_unlock(const char* text);

void FS_STDCALL sdk_log_buf_lock(void) { fputs("host corelog: ", stderr); }
void FS_STDCALL sdk_log_buf_date(void) {}
void FS_CDECL sdk_log_buf_msg(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
}
void FS_CDECL sdk_err_buf_msg_unlock(const char* text) { fprintf(stderr, "%s\n", text); }
