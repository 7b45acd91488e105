#include "platform/screen/taskbar.h"

#include <mutex>

namespace ovik::platform {

namespace {

std::mutex& installedLock() {
    static std::mutex m;  // guards installed()
    return m;
}

std::shared_ptr<TaskbarService>& installed() {
    static std::shared_ptr<TaskbarService> s;
    return s;
}

}  // namespace

std::shared_ptr<TaskbarService> taskbar() {
    std::lock_guard g(installedLock());
    if (!installed()) installed() = makeX11Taskbar();
    return installed();
}

void installTaskbar(std::shared_ptr<TaskbarService> s) {
    std::lock_guard g(installedLock());
    installed() = std::move(s);
}

}  // namespace ovik::platform
