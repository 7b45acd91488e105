#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "boards/frame_link.h"
#include "drivers/common/link_core.h"
#include "drivers/common/link_time.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The ASUS TX75 (wired only): switched into its software lighting mode with
// report 74 01 before the first colours, lit with direct-colour reports
// "C0 83", and switched back with 74 00 when let go.
namespace Tx75 {

inline constexpr const char* id = "asus-tx75";
inline constexpr const char* title = "天选 TX75";
inline constexpr int pid = 0x1D68;
inline constexpr int perPacket = 15;
inline constexpr int maxLeds = 134;
inline constexpr const char* hint =
    "只支持插线；先关掉 Gear Link 网页、退出 Armoury "
    "Crate。开始控灯时键盘会进「软件控灯模式」，停止 "
    "/ 闲置暂停 / 退出 Ovik 时自动退出、回到原来的灯效（进、出各存一次设置，和官方软件控灯一样）";

// The LED slots of the keyboard's 6 x 17 matrix (8 x column + row), column
// by column; the whitelist of slots.
const std::vector<int>& leds();
const std::set<int>& ledSet();

platform::HidDeviceRef iface();
// The software-mode report: 74 00 00 00 on/off, zeros to 64 bytes.
std::vector<uint8_t> mode(bool on);
// The C0 83 packets of one frame; an LED in `extra` shows its owner's colour.
std::vector<std::vector<uint8_t>> packets(std::span<const int> list, std::span<const uint8_t> frame,
                                          const std::map<int, int>& extra);
bool allowed(std::span<const uint8_t> p);

}  // namespace Tx75

// The TX75's link, on the link core: send() and release() run on the
// player thread, each write under the core's fence, so the quit's hand-back
// never lands in the middle of a frame; after quit the link never opens
// again.
class Tx75Link final : public FrameLink {
  public:
    Tx75Link(std::string tag, const std::vector<int>& lights,
             const std::vector<std::pair<int64_t, int64_t>>& extra,
             std::shared_ptr<LinkTime> time = LinkTime::system());
    ~Tx75Link() override;
    Tx75Link(const Tx75Link&) = delete;
    Tx75Link& operator=(const Tx75Link&) = delete;

    bool connected() const override { return core_.connected(); }
    bool send(const Frame& frame) override;
    void release() override;
    double frameInterval() const override { return 1.0 / 30; }

    // The quit's hand-back at once (the quit runs it after the last write).
    void quit() { core_.quitNow(); }

    std::atomic<bool> rawAll{false};

    const std::vector<int>& lights() const { return lights_; }
    const std::map<int, int>& extra() const { return extra_; }

  private:
    bool setUp(platform::HidHandle& dev);
    bool sendFrame(const Frame& frame);
    void handBack(platform::HidHandle& dev);
    void log(const std::string& text) const { core_.log(text); }

    const std::string tag_;
    std::vector<int> lights_;
    std::map<int, int> extra_;
    const std::shared_ptr<LinkTime> time_;

    // Player thread under the core's fence, or the quit once it is idle.
    bool swOn_ = false;
    std::vector<uint8_t> prev_;
    double lastSent_ = LinkTime::past;
    static constexpr double keepAlive = 0.3;
    FrameRateLines rate_;

    // Last, so it goes first: its hooks reach every field above.
    LinkCore core_;
};

}  // namespace ovik
