#pragma once

#include <memory>
#include <optional>
#include <string>

namespace ovik::platform {

// The system's secure event input mode, during which keyboards hide their
// input from other programs, and the system-wide input idle time that stands
// in for a keyboard's own while it is on. Linux has no such mode: the
// installed service says it is off; tests install a fake to turn it on.
class SecureInput {
  public:
    virtual ~SecureInput() = default;
    // Whether secure input is on now.
    virtual bool enabled() = 0;
    // The name of the program holding it, when known.
    virtual std::optional<std::string> holder() = 0;
    // Seconds since the last input of any device; 0 when unknown.
    virtual double systemIdle() = 0;
};

// A settable stand-in for tests.
class FakeSecureInput final : public SecureInput {
  public:
    bool enabled() override { return on; }
    std::optional<std::string> holder() override { return app; }
    double systemIdle() override { return idle; }

    bool on = false;
    std::optional<std::string> app;
    double idle = 0;
};

// The installed service; the Linux one (never on) until another is installed.
// Any thread.
std::shared_ptr<SecureInput> secureInput();
// Installs `s`; null puts the Linux service back.
void installSecureInput(std::shared_ptr<SecureInput> s);

}  // namespace ovik::platform
