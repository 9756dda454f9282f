/*
 * Lowers just the soft limit and keeps the hard one, so the destructor can raise it again without
 * privileges; SIGXFSZ is ignored beforehand.
 */
#include "tests/support/FileSizeLimit.h"

namespace testsupport {

FileSizeLimit::FileSizeLimit(rlim_t bytes) : oldHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
    if (::getrlimit(RLIMIT_FSIZE, &oldLimit_) != 0) return;
    rlimit limit = oldLimit_;
    limit.rlim_cur = bytes;
    limited_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    if (limited_) ::setrlimit(RLIMIT_FSIZE, &oldLimit_);
    std::signal(SIGXFSZ, oldHandler_);
}

}  // namespace testsupport
