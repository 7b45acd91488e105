#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"

namespace ovik::sim {

// How a keyboard tells the computer which keys are down: the input report of
// its keyboard interface (usage page 1, usage 6), as its family sends it.
struct SimKeyboardProfile {
    enum class Layout {
        // 8 bytes, no report id: modifier bits (usage 224 + bit), a reserved
        // byte, then up to six usages.
        boot,
        // The same 8 bytes after report id `reportId`.
        numberedBoot,
        // Report id `reportId`, then one bit per usage: bit b of byte p is
        // usage 8p + b, `bitmapBytes` bytes in all. With `modifierByte` a
        // byte of modifier bits comes first and the bitmap covers usages
        // below 224 only.
        bitmap,
    };

    uint32_t vid = 0;
    uint32_t pid = 0;
    std::string product{};
    // The device's own release number: every interface of a USB device
    // reports the same one.
    uint32_t versionNumber = 0x0100;
    Layout layout = Layout::boot;
    uint8_t reportId = 0;
    size_t bitmapBytes = 32;
    bool modifierByte = false;
};

// The keyboard interface of a simulated keyboard on top of SimHid. Each
// press() sends one input report holding every key that is down then, as a
// keyboard does at every change. Any thread.
class SimKeyboard {
  public:
    SimKeyboard(platform::SimHid& hid, SimKeyboardProfile profile);

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }
    const SimKeyboardProfile& profile() const { return profile_; }

    // Puts the key of HID keyboard-page usage `usage` down or lets it up and
    // reports the keys down now. False, with nothing sent, when the report
    // has no place for the usage (outside 4 .. 231 for a key, past the
    // bitmap, or a seventh key in a boot report).
    bool press(int usage, bool down);
    // Key reports sent.
    int reports() const;
    // The usages down now.
    std::set<int> held() const;
    // The report that says these usages are down, laid out as pushInput()
    // sends it; none when it cannot hold them.
    static std::optional<std::vector<uint8_t>> report(const SimKeyboardProfile& profile,
                                                      const std::set<int>& usages);

  private:
    const SimKeyboardProfile profile_;
    mutable std::mutex mu_;  // guards held_, reports_
    std::set<int> held_;
    int reports_ = 0;
    std::shared_ptr<platform::SimDevice> dev_;
};

// One step of a key script: a usage going down or coming up.
struct SimKeyStep {
    int usage = 0;
    bool down = true;
    bool operator==(const SimKeyStep&) const = default;
};

// The steps of an OVIK_SIM_KEYS value, "<usage>:down" or "<usage>:up"
// separated by commas, blanks around each item ignored; a usage is decimal
// or 0x-hexadecimal, 1 to 255. Items that do not read are left out and,
// when `bad` is given, added to it as written.
std::vector<SimKeyStep> parseKeySteps(const std::string& text,
                                      std::vector<std::string>* bad = nullptr);

// Plays a key script on simulated keyboards. Each keyboard starts once it
// is listened to (the program holds its keyboard interface open) and its
// board is playing (`started` answers true): the first step at the first
// tick() after that, every further step at the first tick() at least `gap`
// seconds (by `clock`) after the one before, one step per tick() at most.
// Each keyboard plays the whole script once, on its own. Thread of the
// caller of tick().
class SimKeyPlayer {
  public:
    struct Keyboard {
        std::string id;  // for the log
        SimKeyboard* keys = nullptr;
        std::function<bool()> started;  // none: started as soon as listened to
    };

    static constexpr double kGap = 0.25;

    SimKeyPlayer(std::vector<SimKeyStep> steps, std::vector<Keyboard> keyboards,
                 platform::Clock& clock, double gap = kGap);

    // Plays the step of each keyboard that is due now; true while steps are
    // left.
    bool tick();
    // Steps played on keyboard `i`.
    size_t played(size_t i) const { return i < state_.size() ? state_[i].next : 0; }

  private:
    struct Cursor {
        size_t next = 0;
        std::optional<double> due;  // when steps[next] is due; none before the start
    };
    std::vector<SimKeyStep> steps_;
    std::vector<Keyboard> keyboards_;
    std::vector<Cursor> state_;
    platform::Clock& clock_;
    double gap_;
};

}  // namespace ovik::sim
