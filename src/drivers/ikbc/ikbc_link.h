#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drivers/common/hid_helpers.h"
#include "drivers/hola87/hola87_link.h"

namespace ovik {

// The ikbc 108S: the HOLA87's report format, no take-over command; it shows
// frames only in its own "音乐律动" effect (0xAA), which the link reads with
// the mode query 0x0E and may switch to once with 07 AA.
namespace Ikbc108 {

inline constexpr int vid = 0x1A2C;
inline constexpr int pid = 0xA126;
inline constexpr const char* tag = "ikbc-108s";
inline constexpr const char* hint = "只支持插线（有线档）；用前先关掉 ikbc 网页驱动页面";
inline constexpr const char* switchingHint = "ikbc 108S:正在自动切到「音乐律动」…";
inline constexpr const char* modeHint =
    "ikbc 108S:没能自动切到「音乐律动」(或被 Fn 切走了),请在 ikbc "
    "官方网页驱动里把灯效切到「音乐律动」,关掉驱动页面,Ovik 才能控灯";
inline constexpr double autoEvery = 30;

const HidHelpers::KeyMapWithLeds& map();
platform::HidDeviceRef iface();
bool isPresent();
bool allowed(std::span<const uint8_t> report);
std::vector<uint8_t> music07();
// 07 with another effect number: the way back to the effect the keyboard
// had before the automatic switch (the same command the switch itself uses).
std::vector<uint8_t> effect07(uint8_t effect);

// The problem shown to the user now. Written by the link on the player
// thread, read by the lights page and the unplug hint on the main thread:
// kept whole under a lock.
std::optional<std::string> issue();
void setIssue(std::optional<std::string> text);
// When the last automatic switch went out, for the whole run (tests reset it).
double lastAuto();
void setLastAuto(double t);

}  // namespace Ikbc108

// The link switches the keyboard to 0xAA by itself only when it found
// another effect; that effect is written back (07 and its number) when the
// player lets the keyboard go and when the program quits (after the last
// frame), so the user's own on-board effect is not lost. A keyboard
// unplugged before that keeps the number until a later release reaches it.
class Ikbc108Link final : public Hola87Link {
  public:
    explicit Ikbc108Link(std::shared_ptr<LinkTime> time = LinkTime::system());
    ~Ikbc108Link() override;

    // The effect number last read; -1 before the first read, none after a
    // read without reply.
    std::optional<int> lastMode() const { return lastMode_; }
    // The effect to write back: the one found before the automatic switch.
    std::optional<int> restoreTo() const { return restoreTo_; }

  private:
    bool allowedReport(std::span<const uint8_t> report) const override;
    platform::HidDeviceRef find() const override;
    bool takeOver() override;
    void openedLine(const platform::HidHandle& device) override;
    void beforeFrame() override;
    std::string releaseLine() const override;
    void onRelease() override;
    void giveBack() override;
    bool owesHandBack() const override { return restoreTo_.has_value(); }

    std::optional<int> readMode();
    std::optional<int> checkMode();
    void autoMusic(std::optional<int> mode);

    // Player thread with the turn (read by the keeper's writes during its
    // own turn), or the quit once the fence is idle; tests read them while
    // the link is idle.
    std::optional<int> lastMode_ = -1;
    double modeAt_ = LinkTime::past;
    bool autoTried_ = false;
    std::optional<int> restoreTo_;
};

}  // namespace ovik
