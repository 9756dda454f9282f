// A limit on the size of the files this process writes, while it lives: it stands for a disk
// that fills up. The signal the limit raises (SIGXFSZ) is ignored meanwhile, so a write beyond
// it just fails (EFBIG). The limit and the signal's handler are the whole process's; both are
// put back when it goes.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace testsupport {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // The limit is in force.
    bool ok() const { return limited_; }

  private:
    void (*oldHandler_)(int);
    rlimit oldLimit_{};
    bool limited_ = false;
};

}  // namespace testsupport
