#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDBusConnection;

namespace ovik {

// What the Bluetooth battery reader needs of the system's Bluetooth stack:
// its state, the connected devices that offer the Battery Service, and a
// read of one device's Battery Level. All calls and events happen on the
// main thread.
class BleCentral {
  public:
    enum class State { unknown, resetting, unsupported, unauthorized, poweredOff, poweredOn };

    struct Peripheral {
        std::string id;                   // stable while the device stays known
        std::optional<std::string> name;  // the device's own name, if it has one
        bool operator==(const Peripheral&) const = default;
    };

    // The answers. A backend calls them later, from the main event loop,
    // never from inside the request that caused them.
    struct Events {
        std::function<void()> stateChanged;
        std::function<void(const Peripheral&)> connected;
        std::function<void(const Peripheral&)> failedToConnect;
        // The Battery Level's value, or none when the read gave nothing.
        std::function<void(const Peripheral&, std::optional<std::vector<uint8_t>>)> valueRead;
        // The answer to listBatteryPeripherals(): the devices connected to
        // the system that offer the Battery Service (none when the stack
        // could not be asked).
        std::function<void(std::vector<Peripheral>)> listed;
    };

    virtual ~BleCentral() = default;
    void setEvents(Events events) { events_ = std::move(events); }

    virtual State state() const = 0;
    // Asks for the devices connected to the system that offer the Battery
    // Service; answers `listed`. The stack may take its time, so the call
    // returns at once.
    virtual void listBatteryPeripherals() = 0;
    // Makes the device ours to talk to; answers `connected` or `failedToConnect`.
    virtual void connect(const Peripheral& p) = 0;
    // Reads the Battery Level of a connected device; answers `valueRead`.
    virtual void readBattery(const Peripheral& p) = 0;
    // Lets the device go again. It stays connected to the system.
    virtual void cancel(const Peripheral& p) = 0;

  protected:
    const Events& events() const { return events_; }

  private:
    Events events_;
};

// BlueZ over the system D-Bus: devices with an org.bluez.Battery1 interface
// that are connected, their "Percentage" as the level.
std::unique_ptr<BleCentral> makeBluezCentral();
// The same on the given bus (tests put a private one in).
std::unique_ptr<BleCentral> makeBluezCentral(const QDBusConnection& bus);

}  // namespace ovik
