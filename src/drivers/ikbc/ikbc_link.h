#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drivers/common/hid_helpers.h"
#include "drivers/common/owed_reports.h"
#include "drivers/hola87/hola87_link.h"
#include "drivers/ikbc/ikbc_proto.h"

namespace ovik {

namespace Ikbc108 {

// The lighting interface (FF02 / 2, 64-byte output reports) of a keyboard
// that names itself "IKBC USB" or "108S-USB".
platform::HidDeviceRef iface();
bool isPresent();

// The problem shown to the user now. Written by the link on the player
// thread, read by the lights page and the unplug hint on the main thread:
// kept whole under a lock.
std::optional<std::string> issue();
void setIssue(std::optional<std::string> text);
// When the last automatic switch went out, for the whole run (tests reset it).
double lastAuto();
void setLastAuto(double t);

}  // namespace Ikbc108

// The 108S's link switches the keyboard to 0xAA by itself only when it found
// another effect; that effect is written back (07 and its number) when the
// player lets the keyboard go and when the program quits (after the last
// frame), so the user's own on-board effect is not lost. A keyboard
// unplugged before that keeps the number until a later release reaches it.
// The way back also stays owed in the settings ("ikbc-108s.pendingBack")
// from the switch until it went out, so a run cut short before it is
// finished by the next one, before it reads the keyboard's effect.
class Ikbc108Link final : public Hola87Link {
  public:
    explicit Ikbc108Link(std::shared_ptr<LinkTime> time = LinkTime::system());
    ~Ikbc108Link() override;

    // The effect number last read; -1 before the first read, none after a
    // read without reply.
    std::optional<int> lastMode() const { return lastMode_; }
    // The effect to write back: the one found before the automatic switch.
    std::optional<int> restoreTo() const { return restoreTo_; }

    static constexpr const char* kOwedKey = "ikbc-108s.pendingBack";
    // The way back to `effect` as the report it writes.
    static OwedReport owedReport(uint8_t effect);
    // Whether a stored debt's report is a way back: 07 and an effect number
    // other than the music effect's, as an output report.
    static bool owedAllowed(const OwedReport& r);
    // The effect the keyboard reported at the take-over that kept the debt,
    // kept beside it as two upper-case hex digits.
    static constexpr const char* kOwedEffectKey = "ikbc-108s.pendingBack.effect";
    // Whether a stored debt is what the hand-back writes: that one way back,
    // to the effect kept beside it (a debt without one is not this link's).
    static bool owedList(const std::vector<OwedReport>& reports);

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
    // Writes what the last run's hand-back left owed before the take-over
    // reads the effect; false while the launch writes it or a write failed.
    bool payOwed();
    // Nothing owed any more: the debt and the effect beside it go.
    void clearOwed() const;

    // Player thread with the turn (read by the keeper's writes during its
    // own turn), or the quit once the fence is idle; tests read them while
    // the link is idle.
    std::optional<int> lastMode_ = -1;
    double modeAt_ = LinkTime::past;
    bool autoTried_ = false;
    std::optional<int> restoreTo_;
    const OwedHandBack owed_{kOwedKey};
    OwedReports::FirstDebt lastRun_;  // the last run's debt, paid at the first take-over
};

}  // namespace ovik
