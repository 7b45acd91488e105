#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace ovik::platform {

// Input devices coming and going. `attached` follows every HID device that
// appears (keyboard or not: a receiver or a second link of a keyboard may
// bring keys of its own); `keyboardRemoved` follows only keyboards. Handlers
// run on the main thread, in the order they were added, and stay for the life
// of the watch. The Linux backend reads a udev monitor; tests install the
// fake and drive it by hand.
class DeviceWatch {
  public:
    struct Handlers {
        std::function<void()> attached;
        std::function<void()> keyboardRemoved;
    };

    virtual ~DeviceWatch() = default;
    void add(Handlers h);

    // What one udev event means here: the device's subsystem, the action,
    // whether it is a keyboard event node and its sysfs path. Input devices
    // made by software (our own virtual keyboard among them) count for
    // nothing.
    enum class Change { none, attached, keyboardRemoved };
    static Change classify(std::string_view subsystem, std::string_view action, bool keyboardNode,
                           std::string_view syspath);

  protected:
    // Backends call these on the main thread.
    void fireAttached();
    void fireKeyboardRemoved();

  private:
    std::vector<Handlers> copy() const;

    mutable std::mutex mu_;  // guards handlers_
    std::vector<Handlers> handlers_;
};

class FakeDeviceWatch final : public DeviceWatch {
  public:
    void attach() { fireAttached(); }
    void removeKeyboard() { fireKeyboardRemoved(); }
};

// The installed watch; until one is installed, the udev backend (which hears
// nothing when udev is not there).
DeviceWatch& deviceWatch();
void installDeviceWatch(std::shared_ptr<DeviceWatch> watch);

std::shared_ptr<DeviceWatch> makeUdevDeviceWatch();

}  // namespace ovik::platform
