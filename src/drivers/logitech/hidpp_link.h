#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boards/reading.h"
#include "drivers/common/link_time.h"
#include "drivers/logitech/hidpp_proto.h"
#include "drivers/logitech/hidpp_table.h"
#include "platform/hid/hid_service.h"

namespace ovik {

class ReportInbox;

// Battery levels of Logitech wireless mice and keyboards, read straight from
// their receivers over HID++ 2.0.
//
// The kernel's own Logitech driver talks HID++ to the same receivers. We keep
// out of its way: every request carries our software id (5) in the function
// byte, so its replies and ours never match each other's requests; a session
// has one request in flight at a time and waits a bounded time for it; and
// one scan runs at a time in the process.
namespace Hidpp {

// --- One opened interface ------------------------------------------------------

class Session {
  public:
    // Opens the interface and schedules it on the calling thread's run loop;
    // null when it cannot be opened.
    static std::unique_ptr<Session> open(const platform::HidDeviceRef& device, LinkTime& time);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // One request; its results (from byte 4 of the reply on), or none.
    std::optional<std::vector<uint8_t>> call(uint8_t dev, uint8_t feature, uint8_t function,
                                             std::span<const uint8_t> params = {},
                                             double timeout = kCallTimeout);
    // The feature index of a feature id; none when the device lacks it.
    std::optional<uint8_t> feature(uint8_t dev, uint16_t id);
    // HID++ 2.0 ping, up to `tries` times.
    bool alive(uint8_t dev, int tries);
    std::optional<std::string> name(uint8_t dev);
    struct Battery {
        int pct = 0;
        std::optional<std::string> detail;
        bool est = false;
    };
    std::optional<Battery> battery(uint8_t dev);

  private:
    Session(std::unique_ptr<ReportInbox> inbox, LinkTime& time);
    bool send(const std::array<uint8_t, kLongLen>& report);

    std::unique_ptr<ReportInbox> inbox_;
    LinkTime& time_;
};

// One full scan of every Logitech receiver interface: devices 1 to 6 behind
// each. Blocks for seconds; call it on a thread that may turn its run loop.
// Always replaces diag().
std::vector<Reading> scan(LinkTime& time = *LinkTime::system());

// The text of the last scan, its lines joined by " | "; "(未扫描)" before the
// first. Any thread.
std::string diag();

}  // namespace Hidpp

}  // namespace ovik
