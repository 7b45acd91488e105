#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

// The Logitech keyboards' key table as the keyboards themselves know it:
// for frame slot i, the key's HID usage (0 for G1-G5, the logo, the media
// keys and Fn) and its per-key lighting id.
struct LogitechKey {
    int code;
    uint8_t zone;
};
extern const std::array<LogitechKey, 114> kLogitechKeys;

// What a simulated G813 looks like.
struct SimG813Profile {
    uint32_t pid = 0xC33F;
    // Where the keyboard keeps its two lighting features; 0: it lacks one.
    uint8_t perKeyIndex = 0x09;
    uint8_t onboardIndex = 0x0A;
    // Also plug in the keyboard's boot interface (1-byte output reports),
    // listed before the HID++ one.
    bool keyboardInterface = true;
};

// A G813 on top of SimHid. Its HID++ interface (page 0xFF43, long reports
// 0x11 of 20 bytes and 0x12 of 64) answers root lookups of its features,
// takes host control and gives it back, and shows per-key colours: set-keys
// and one-colour writes stage colours by key id, the end of frame shows
// them. Every well-formed request is answered with its own header, as the
// keyboard acknowledges it.
class SimG813 final : public SimBoard {
  public:
    SimG813(platform::SimHid& hid, SimG813Profile profile = {});

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }
    const std::shared_ptr<platform::SimDevice>& keyboard() const { return kbd_; }

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;
    // Under host control showing a frame of ours, as a run whose hand-back
    // was cut short left it.
    bool leaveTakenOver() override;

    // Whether the keyboard shows what the host sends.
    bool hostMode() const;
    // Requests received: root lookups, mode switches to host and back, and
    // per-key writes by function (1, 6, 7).
    int lookups() const;
    int hostSwitches() const;
    int onboardSwitches() const;
    int perKey(uint8_t function) const;
    // Reports that are not a request this keyboard knows.
    int strange() const;

    // Stop answering everything; or only the per-key writes.
    void setAnswering(bool on);
    void setAnsweringKeys(bool on);
    // Answer the next switch to host control with an error reply.
    void refuseHost(bool on);
    // After `n` more well-formed reports the keyboard is pulled out.
    void unplugAfter(int n);

  private:
    struct State {
        SimG813Profile profile;
        mutable std::mutex mu;  // guards every field below
        // By key id: the colours staged for the next end of frame (in the
        // order their ids were first staged) and those shown. Kept in place:
        // every frame stages every key.
        struct Led {
            bool set = false;
            std::array<uint8_t, 3> rgb{};
        };
        std::array<Led, 256> staged{}, shown{};
        std::vector<uint8_t> stagedIds;
        void stage(uint8_t id, std::array<uint8_t, 3> rgb) {
            if (!staged[id].set) stagedIds.push_back(id);
            staged[id] = {true, rgb};
        }
        bool host = false;
        bool handedBack = false;
        int frames = 0, lookups = 0, toHost = 0, toOnboard = 0, strange = 0;
        std::map<uint8_t, int> perKey;
        bool answering = true, answeringKeys = true, refuseHost = false;
        int unplugIn = -1;
        void onReport(platform::SimDevice& dev, const platform::SimReport& r);
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> kbd_;
    std::shared_ptr<platform::SimDevice> dev_;
};

// What a simulated G610 looks like.
struct SimG610Profile {
    uint32_t pid = 0xC333;
    // Its two vendor collections (0x0604 for key groups, 0x0602 for long
    // reports) as two interfaces instead of one.
    bool split = false;
    // Its USB serial number; none when empty.
    std::string serial{};
};

// A G610 on top of SimHid. Key-group reports (12 FF 0C 3D 00 group 00 n,
// then entries key id, level, level, level) stage white levels; the apply
// report (11 FF 0C 5D) shows them. Keys are found by their HID usage (Fn
// as 0xE7) in group 1 and by their consumer usage in group 2. The keyboard
// answers nothing.
class SimG610 final : public SimBoard {
  public:
    SimG610(platform::SimHid& hid, SimG610Profile profile = {});

    // The 0x0604 interface; with `split`, small() is the 0x0602 one.
    const std::shared_ptr<platform::SimDevice>& device() const { return big_; }
    const std::shared_ptr<platform::SimDevice>& small() const { return small_; }

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;
    // Showing a run's white levels, as a hand-back cut short left it.
    bool leaveTakenOver() override;

    // The level slot `slot` shows; -1 for a slot without a lit key.
    int levelAt(size_t slot) const;
    int groupReports(uint8_t group) const;
    // Key-group entries received per group in all.
    int entries(uint8_t group) const;
    int strange() const;

    // After `n` more well-formed reports the keyboard is pulled out.
    void unplugAfter(int n);

  private:
    struct State {
        mutable std::mutex mu;                                  // guards every field below
        std::map<std::pair<uint8_t, uint8_t>, uint8_t> staged;  // (group, id) -> level
        std::vector<int> shown = std::vector<int>(114, -1);
        int frames = 0, strange = 0;
        std::map<uint8_t, int> groups, entries;
        int unplugIn = -1;
        std::vector<std::weak_ptr<platform::SimDevice>> devices;
        void onReport(const platform::SimReport& r);
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> big_;
    std::shared_ptr<platform::SimDevice> small_;
};

}  // namespace ovik::sim
