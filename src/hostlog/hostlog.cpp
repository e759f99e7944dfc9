/*
 * Assembles a failure report piece by piece under the log buffer's lock, which only the last call
 * releases.
 */
#include "hostlog.h"

#include "corelog.h"

namespace hostlog {

namespace {
constexpr const char kLocationFormat[] = "file: %s line: %d ";
}

void Report(const char* sourceFile, int line, const char* message) noexcept {
    sdk_log_buf_lock();
    sdk_log_buf_date();
    sdk_log_buf_msg(kLocationFormat, sourceFile, line);
    sdk_err_buf_msg_unlock(message);
}

}  // namespace hostlog
