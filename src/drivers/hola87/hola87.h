#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/common/hid_helpers.h"
#include "drivers/common/link_time.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The HOLA87 (wired only): 64-byte output reports AA 55 CC 33 cmd; one
// take-over command 0x09, then frames as six parts 0xF0..0xF5 of 18 LEDs.
namespace Hola87 {

inline constexpr int vid = 0x1A2C;
inline constexpr std::array<int, 2> pids = {0xA021, 0xAFFF};
inline constexpr const char* tag = "ausdom-hola87";
inline constexpr const char* hint = "只支持插线（有线档），2.4G 接收器不支持；用前先退出阿斯盾驱动";
inline constexpr std::array<uint8_t, 4> head = {0xAA, 0x55, 0xCC, 0x33};
inline constexpr size_t frameBytes = 324;  // 108 LEDs

const KB1017::KeyMapWithLeds& map();
platform::HidDeviceRef iface(int pid);
bool isPresent(int pid);
bool allowed(std::span<const uint8_t> report);
std::vector<uint8_t> report(uint8_t cmd, std::span<const uint8_t> data = {});

}  // namespace Hola87

// The HOLA87's link. A keeper thread writes the last frame again when 200 ms
// pass without a write; `lk_` keeps the reports of two frames from
// interleaving. Releasing only stops writing and closes the device: the
// keyboard goes back to its own lighting by itself.
class Hola87Link : public FrameLink {
  public:
    static constexpr double kKeepAfter = 0.2;
    static constexpr double kPace = 0.033;
    // How long the keeper sleeps while there is no frame to repeat; the
    // first frame wakes it.
    static constexpr double kIdleWait = 3600;

    Hola87Link(int pid, std::string tag, std::shared_ptr<LinkTime> time = LinkTime::system());
    ~Hola87Link() override;
    Hola87Link(const Hola87Link&) = delete;
    Hola87Link& operator=(const Hola87Link&) = delete;

    bool connected() const override { return connected_.load(std::memory_order_acquire); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 0.033; }

    // The whitelist gate in front of every write; an I/O return code.
    int32_t put(std::span<const uint8_t> report);
    int keeperWrites() const;

  protected:
    // What a keyboard of the same report format changes: its whitelist, its
    // interface, the take-over right after opening (under `lk_`; false
    // refuses the device), the line after it, a step before each frame (under
    // `lk_`), and the release line and clean-up.
    virtual bool allowedReport(std::span<const uint8_t> report) const;
    virtual platform::HidDeviceRef find() const;
    virtual std::string notFoundText() const;
    virtual bool takeOver();
    virtual void openedLine(const platform::HidHandleRef& device);
    virtual void beforeFrame() {}
    virtual std::string releaseLine() const;
    virtual void onRelease() {}
    // The player's hand-back, before the device closes: the keeper has
    // stopped and `lk_` is held. Not run when a failed write drops the
    // device, since the next frame opens it again.
    virtual void giveBack() {}
    void log(const std::string& text) const;
    // Stops the keeper and closes the device; derived destructors call it
    // first, so the keeper never runs into a half-destroyed link.
    void shutDown();
    // release() without the virtual dispatch, for a derived release() that
    // wraps it.
    void releaseLink() { closeDown(true); }

    const int pid_;
    const std::string tag_;
    const std::shared_ptr<LinkTime> time_;

    mutable std::mutex lk_;  // guards every field below
    std::condition_variable keepCv_;
    platform::HidHandleRef dev_;
    std::atomic<bool> connected_{false};
    double lastTry_ = LinkTime::past;  // player thread only
    bool loggedFail_ = false;          // player thread only
    std::optional<std::vector<uint8_t>> prev_;
    double lastWrite_ = LinkTime::past;
    double frameAt_ = LinkTime::past;
    int keepN_ = 0;
    int frames_ = 0;
    bool keepStop_ = true;
    bool keepKick_ = false;  // a first frame came: the keeper looks again
    std::thread keeper_;

  private:
    bool ensureOpen();
    int32_t writeFrame(std::span<const uint8_t> frame);
    void startKeeper();
    void stopKeeper();
    void keeperLoop();
    // Ends the connection; `handBack` also runs giveBack().
    void closeDown(bool handBack);
};

}  // namespace ovik
