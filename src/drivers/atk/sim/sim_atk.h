#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

// What a simulated ATK raw-HID keyboard looks like.
struct SimAtkProfile {
    uint32_t pid = 0x113B;
    std::string product = "Edge 63HE";
    // Its LED grid: LEDs per row, LED count, colour packet kind (0x1D or
    // 0x20) and, where rows are shorter, the LEDs of each row.
    int cols = 14;
    int leds = 70;
    uint8_t cmd = 0x1D;
    std::vector<int> rowLens{};
    // The raw HID collection 0xFF60 / 0x61; false: only a keyboard collection.
    bool rawHid = true;
    size_t maxOutputReportSize = 64;
    size_t maxInputReportSize = 64;
    std::vector<platform::HidProperty> missing{};
    // Firmware version bytes of the version reply (01 10 reads as 110).
    std::array<uint8_t, 2> version = {0x01, 0x10};
    // The keyboard's own lighting mode, as the mode read reports it.
    std::array<uint8_t, 6> mode = {0x03, 0x11, 0x80, 0x02, 0x40, 0x05};
    bool answersVersion = true;
    bool answersMode = true;
};

// An ATK keyboard on top of SimHid, decoding every output report from the
// protocol's packet table on its own: it answers the version query and the
// mode read, keeps the mode it is told, and shows the colours of the colour
// packets it takes. Below firmware 200 it takes colours only while switched
// to host colour; from 200 on it always does.
class SimAtk final : public SimBoard {
  public:
    // The four models, with their grids and first product ids.
    static SimAtkProfile edge63();
    static SimAtkProfile rs7v2();
    static SimAtkProfile fuzzy60v2();
    static SimAtkProfile hex80();

    // Every board id of the four models with the device that stands in for
    // it (one product id each).
    static std::vector<std::pair<std::string, SimAtkProfile>> boards();

    SimAtk(platform::SimHid& hid, SimAtkProfile def);

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    // SimBoard: slot n is LED (n / cols, n % cols).
    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;
    // Still in host colour from a run whose hand-back was cut, showing that
    // run's colours: a mode read finds host colour, not its own mode.
    bool leaveTakenOver() override;

    // The mode the keyboard is in now, and whether that is host colour.
    std::array<uint8_t, 6> mode() const;
    bool hostColour() const;
    // Reports that did not decode (wrong length, unknown packet, LEDs outside
    // a row), and colour packets ignored because the keyboard was in its own
    // mode.
    int badReports() const;
    int ignoredColour() const;
    // Mode writes received, in order (the six mode bytes of each).
    std::vector<std::array<uint8_t, 6>> modeWrites() const;
    // Colour packets taken.
    int colourPackets() const;
    // Stop or resume answering queries.
    void setAnswering(bool on);
    // The device is pulled out after `n` more colour packets.
    void unplugAfterColour(int n);

  private:
    struct State {
        SimAtkProfile def;
        mutable std::mutex mu;  // guards every field below
        std::array<uint8_t, 6> mode{};
        std::vector<uint8_t> leds;
        std::vector<std::array<uint8_t, 6>> writes;
        int frames = 0;
        int bad = 0;
        int ignored = 0;
        int colour = 0;
        bool handed = false;
        bool answering = true;
        int unplugIn = -1;
        int rowLength(int row) const;
        void onReport(platform::SimDevice& dev, const platform::SimReport& r);
    };

    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
