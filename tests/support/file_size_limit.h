#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstddef>

namespace ovik::testing_support {

// While it lives, the process may make no file past `bytes` (every thread:
// the limit is the process's): a write past it fails with EFBIG, as one onto
// a full disk fails, while smaller files (and second names of files) are
// still made. The signal such a write raises is ignored meanwhile.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(size_t bytes) {
        got_ = ::getrlimit(RLIMIT_FSIZE, &old_) == 0;
        if (!got_) return;
        oldSignal_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old_;
        small.rlim_cur = rlim_t(bytes);
        ok_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() {
        if (!got_) return;
        (void)::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldSignal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // Whether the limit is in force.
    bool ok() const { return ok_; }

  private:
    rlimit old_{};
    void (*oldSignal_)(int) = SIG_DFL;
    bool got_ = false, ok_ = false;
};

}  // namespace ovik::testing_support
