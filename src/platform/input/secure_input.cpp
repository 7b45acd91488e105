#include "platform/input/secure_input.h"

#include <mutex>

namespace ovik::platform {

namespace {

// No program can hide keyboard input from us this way on Linux, and nothing
// asks for the system idle time while the mode is off.
class LinuxSecureInput final : public SecureInput {
  public:
    bool enabled() override { return false; }
    std::optional<std::string> holder() override { return std::nullopt; }
    double systemIdle() override { return 0; }
};

std::mutex& installedLock() {
    static std::mutex m;  // guards installed()
    return m;
}

std::shared_ptr<SecureInput>& installed() {
    static std::shared_ptr<SecureInput> s = std::make_shared<LinuxSecureInput>();
    return s;
}

}  // namespace

std::shared_ptr<SecureInput> secureInput() {
    std::lock_guard g(installedLock());
    return installed();
}

void installSecureInput(std::shared_ptr<SecureInput> s) {
    if (!s) s = std::make_shared<LinuxSecureInput>();
    std::lock_guard g(installedLock());
    installed() = std::move(s);
}

}  // namespace ovik::platform
