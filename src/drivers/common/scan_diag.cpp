/*
 * Guards one diagnostic string with a mutex; readers get a copy, so a later set() cannot change it
 * under them.
 */
#include "drivers/common/scan_diag.h"

namespace ovik {

std::string ScanDiag::text() const {
    std::lock_guard lock(mu_);
    return text_;
}

void ScanDiag::set(std::string text) {
    std::lock_guard lock(mu_);
    text_ = std::move(text);
}

void ScanDiag::set(const std::vector<std::string>& steps) {
    // Joined before the lock is taken, which the other set() does.
    std::string joined;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (i > 0) joined += " | ";
        joined += steps[i];
    }
    set(std::move(joined));
}

}  // namespace ovik
