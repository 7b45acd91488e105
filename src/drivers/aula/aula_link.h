#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The interface an AULA link writes to, on the link core: opening on demand
// with its gap and failure block, one log line per loss of the interface,
// the input and removal callbacks on the owner's run loop and the quit are
// the core's. The port adds what every AULA link does the same way: the
// whitelist in front of every write, the failed-write line and the latest
// reply. None of the AULA links takes the keyboard over, so the quit only
// stops the writes and closes the interface.
//
// Owned by its link and called from the link's thread only, every write
// inside run(); the callbacks it installs run there too. connected() may be
// read from any thread.
class AulaPort {
  public:
    using Whitelist = bool (*)(std::span<const uint8_t>);

    struct Options {
        std::string tag{};  // prefixes every log line
        std::shared_ptr<LinkTime> time{};
        double retryGap = 1.0;
        std::string missing{};  // the line a run of failed opens logs, once
        Whitelist allowed = nullptr;
        std::string failNote{};  // follows the code of a failed write in its line
    };

    struct Hooks {
        // The interface to open now, or null.
        std::function<platform::HidDeviceRef()> find = nullptr;
        // Before an attempt: false skips it silently (another user has it).
        std::function<bool()> mayOpen = nullptr;
        // Just opened, callbacks in place; false closes it again.
        std::function<bool(platform::HidHandle&)> opened = nullptr;
        // After a reply was kept, before a waiting run-loop slice is woken.
        std::function<void(std::span<const uint8_t>)> reply = nullptr;
        // The interface went (closed, removed or at quit).
        std::function<void()> gone = nullptr;
    };

    AulaPort(Options options, Hooks hooks);
    AulaPort(const AulaPort&) = delete;
    AulaPort& operator=(const AulaPort&) = delete;

    bool connected() const { return core_.connected(); }
    // True once the quit began: nothing more is written.
    bool quitting() const { return core_.quitting(); }

    // Runs one write under the core's fence; false without running it once
    // the quit began.
    template <typename Write>
    bool run(Write&& fn) {
        return core_.write(std::forward<Write>(fn));
    }
    // No open attempt for `seconds` from now.
    void block(double seconds) { core_.retryAfter(seconds); }
    // Lets the device go; writes nothing.
    void close() { core_.drop(); }

    // Writes one output report once the whitelist passed it; a refusal or a
    // failed write is logged. False without a device, and without a word
    // once the quit began.
    [[nodiscard]] bool write(std::span<const uint8_t> report);

    int replies() const { return replies_; }
    const std::vector<uint8_t>& reply() const { return reply_; }
    void clearReply() { reply_.clear(); }
    // Turns the run loop in `slice` steps until the reply count moved past
    // `before` or `deadline` passed, or the quit began; whether it moved.
    bool awaitReply(int before, double deadline, double slice);

    void log(const std::string& text) const { core_.log(text); }
    // The core the port writes through: within run(), the link opens the
    // interface through it when the gap and the failure block allow.
    LinkCore& core() { return core_; }

  private:
    void onInput(std::span<const uint8_t> report);

    const std::shared_ptr<LinkTime> time_;
    const Whitelist allowed_;
    const std::string failNote_;
    const Hooks hooks_;
    std::vector<uint8_t> reply_;  // capacity for a 64-byte report, reserved once
    int replies_ = 0;
    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
