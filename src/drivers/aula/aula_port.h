#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/common/link_time.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The interface an AULA link writes to, and what every AULA link does with it
// the same way: one open attempt per gap at most and none while a failure
// block runs, one log line per loss of the interface, the input and removal
// callbacks on the opening thread's run loop, the whitelist in front of every
// write, and the latest reply.
//
// Owned by its link and called from the link's thread only; the callbacks it
// installs run there too. connected() may be read from any thread.
class AulaPort {
  public:
    using Whitelist = bool (*)(std::span<const uint8_t>);

    struct Hooks {
        // After a reply was kept, before a waiting run-loop slice is woken.
        std::function<void(std::span<const uint8_t>)> reply = nullptr;
        // After the device went away by itself and was dropped.
        std::function<void()> removed = nullptr;
    };

    // `tag` prefixes every log line; `failNote` follows the code of a failed
    // write in its log line.
    AulaPort(std::string tag, LinkTime& time, Whitelist allowed, std::string failNote, Hooks hooks);
    ~AulaPort();  // closes a device still open
    AulaPort(const AulaPort&) = delete;
    AulaPort& operator=(const AulaPort&) = delete;

    bool connected() const { return connected_.load(std::memory_order_acquire); }

    // The open gate at `now`: false within `gap` of the last attempt or
    // before the failure block ends; otherwise counts as an attempt.
    [[nodiscard]] bool mayTry(double now, double gap);
    // No open attempt for `seconds` from now.
    void block(double seconds);
    // Opens `d` and hooks up its callbacks. Without a device, or when it does
    // not open, logs `missing` (once per loss of the interface) and returns
    // false.
    [[nodiscard]] bool open(const platform::HidDeviceRef& d, std::string_view missing);
    // Lets the device go; writes nothing.
    void close();

    // Writes one output report once the whitelist passed it; a refusal or a
    // failed write is logged. False without a device.
    [[nodiscard]] bool write(std::span<const uint8_t> report);

    int replies() const { return replies_; }
    const std::vector<uint8_t>& reply() const { return reply_; }
    void clearReply() { reply_.clear(); }
    // Turns the run loop in `slice` steps until the reply count moved past
    // `before` or `deadline` passed; whether it moved.
    bool awaitReply(int before, double deadline, double slice);

    void log(const std::string& text) const;

  private:
    void onInput(std::span<const uint8_t> report);
    void onRemoval();

    const std::string tag_;
    LinkTime& time_;
    const Whitelist allowed_;
    const std::string failNote_;
    const Hooks hooks_;
    platform::HidHandleRef dev_;
    std::atomic<bool> connected_{false};  // read from any thread
    double lastTry_ = LinkTime::past;
    double retryAt_ = LinkTime::past;
    bool loggedFail_ = false;
    std::vector<uint8_t> reply_;  // capacity for a 64-byte report, reserved once
    int replies_ = 0;
};

}  // namespace ovik
