#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

// What a simulated Keychron keyboard (VIA raw HID with the per-key
// extension) looks like and what it holds before any program touches it.
struct SimKeychronProfile {
    uint32_t pid = 0x1260;
    std::string product = "Keychron Q6 Ultra";
    int leds = 108;
    int protocol = 1;               // A0 reply byte 1
    std::string version = "1.0.0";  // A1 reply text
    // The mixed effect's layout (A8 0B): regions and effects per region;
    // none answers A8 0B with a failure status.
    std::optional<std::pair<int, int>> mixed = std::pair{2, 5};
    // The firmware's LED numbers by matrix position (6 rows of 20); none
    // answers every A8 06 with a failure status.
    std::optional<std::vector<std::vector<int>>> table{};
    // Key codes by (row, col), layer 0 and 2 alike; positions not listed
    // give a failure reply.
    std::map<std::pair<int, int>, int> keyCodes{};
    uint8_t effect = 5;
    uint8_t brightness = 200;
    uint8_t type = 1;
    size_t reportSize = 32;
};

// One key of a Keychron layout as the firmware knows it: its HID usage (0
// for Fn, macro and lighting keys), its place in the key matrix and its LED
// number; -1 takes the lowest number no key of the layout names, in layout
// order.
struct SimKeychronKey {
    int code = 0;
    int row = 0;
    int col = 0;
    int led = -1;
};

// A Keychron keyboard on top of SimHid, written from the protocol's command
// table: it answers A0, A1, the A8 sub-commands, VIA get/set value and get
// key code, and keeps its effect, brightness, per-key type, per-key colours
// (hue, saturation, value per firmware LED), region table and effect lists.
// A brightness written as v (07 03 01 v) is kept, and read back, as v - 1.
//
// As a SimBoard: slot n is firmware LED n; a LED in the dark region of the
// mixed effect shows black, every other LED its per-key colour. A frame is
// a colour write that starts at LED 0. Handed back means every value the
// keyboard started with is in place again.
class SimKeychron : public SimBoard {
  public:
    SimKeychron(platform::SimHid& hid, SimKeychronProfile profile);

    // The layouts of the keyboards, key by key, in their firmware's matrix.
    static const std::vector<SimKeychronKey>& q6Ultra();
    static const std::vector<SimKeychronKey>& z5Ultra();
    static const std::vector<SimKeychronKey>& k15Max(bool iso);
    // The firmware's LED table (6 rows of 20 LED numbers, 255 where no LED
    // sits) and key codes by (row, column) of a layout.
    static std::vector<std::vector<int>> ledTable(const std::vector<SimKeychronKey>& layout);
    static std::map<std::pair<int, int>, int> keyCodes(const std::vector<SimKeychronKey>& layout);
    // The keyboard interface: its key state as the boot layout after report
    // id 1.
    static SimKeyboardProfile keyboardProfile(const SimKeychronProfile& profile);

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    uint8_t effect() const;
    uint8_t brightness() const;
    uint8_t type() const;
    std::vector<uint8_t> colours() const;  // 3 bytes (h, s, v) per LED
    std::vector<uint8_t> regions() const;
    std::array<std::vector<uint8_t>, 2> lists() const;
    // The values it started with.
    std::vector<uint8_t> initialColours() const;
    // Every command byte pair it was sent, counted ("A8 09" -> n).
    int count(uint8_t b0, uint8_t b1) const;
    // Reply to commands beginning (b0, b1) with a failure status from now on.
    void refuse(uint8_t b0, uint8_t b1);
    // Stop answering commands beginning (b0, b1), or every command.
    void silence(uint8_t b0, uint8_t b1);
    void setAnswering(bool on);

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;
    // As a run left it whose hand-back was cut: the per-key effect (the
    // mixed one, its lists and every LED in the dark region, the brightness
    // at its peak, where the firmware offers 2 x 5), per-key type 0 and
    // colours of the program's.
    bool leaveTakenOver() override;
    // Rows of the LED table read (A8 06), and key codes read (04).
    std::string notes() const override;

    // Hue, saturation, value bytes to red, green, blue.
    static std::array<uint8_t, 3> toRgb(uint8_t h, uint8_t s, uint8_t v);

  private:
    struct State {
        SimKeychronProfile profile;
        mutable std::mutex mu;  // guards every field below
        uint8_t effect = 0, brightness = 0, type = 0;
        std::vector<uint8_t> colours, regions;
        std::array<std::vector<uint8_t>, 2> lists;
        std::vector<uint8_t> colours0, regions0;
        std::array<std::vector<uint8_t>, 2> lists0;
        std::map<std::pair<int, int>, int> counts;
        std::set<std::pair<int, int>> refused, silent;
        bool answering = true;
        int frames = 0;
        void onReport(platform::SimDevice& dev, const platform::SimReport& r);
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
