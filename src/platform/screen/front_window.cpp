#include "platform/screen/front_window.h"

namespace ovik::platform {

namespace {

std::mutex& installedLock() {
    static std::mutex m;  // guards installed()
    return m;
}

std::shared_ptr<FrontWindowService>& installed() {
    static std::shared_ptr<FrontWindowService> s;
    return s;
}

}  // namespace

std::shared_ptr<FrontWindowService> frontWindows() {
    std::lock_guard g(installedLock());
    if (!installed()) installed() = makeX11FrontWindows();
    return installed();
}

void installFrontWindows(std::shared_ptr<FrontWindowService> s) {
    std::lock_guard g(installedLock());
    installed() = std::move(s);
}

}  // namespace ovik::platform
