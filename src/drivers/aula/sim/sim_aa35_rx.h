#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drivers/aula/sim/sim_aula_device.h"
#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

// What a simulated AA 35 receiver looks like (0C45:FEFC, 0xFF80/1).
struct SimAa35RxProfile {
    std::string product = "YUNZII AL98 PRO 2.4G";
    size_t maxOutputReportSize = 32;
    // The answer to the information query; none: silent.
    std::optional<std::vector<uint8_t>> infoReply{};
    // The level a battery query (AA 37) is answered with: 55 37 00 level.
    std::optional<int> battery{};
    // Answers battery queries only from this one on (1 = the first).
    int batteryFrom = 1;
    // The frame slot each LED position shows (the keyboard's LED order);
    // positions past its end show no slot.
    std::span<const uint8_t> slotOrder{};

    static SimAa35RxProfile al98();
    static SimAa35RxProfile nova98();
    // The NOVA98 dongle's identity answer, with these ids.
    static std::vector<uint8_t> novaIdentity(uint16_t manufacturer = 17, uint16_t product = 31);
};

// A receiver of the AA 35 protocol on top of SimHid: decodes every colour
// packet and keeps the colour of each of its 112 LED positions, answers the
// information and battery queries as told, and counts what it got.
// Bad reports are those that are not 32 bytes or carry no known command.
//
// As a SimBoard: position i shows the slot the keyboard's LED order gives
// it, a frame ends with colour packet 7, and the hand-back is the link
// closing the receiver (nothing is written).
class SimAa35Rx : public SimAulaDevice, public SimBoard {
  public:
    using Rgb = std::array<uint8_t, 3>;
    static constexpr size_t kPositions = 112;  // 8 packets of 14 LED positions

    SimAa35Rx(platform::SimHid& hid, SimAa35RxProfile def);

    // The colour LED position i shows (RGB565 widened back to 8 bits).
    Rgb led(size_t position) const;
    int batteryQueries() const;
    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;
    void setBattery(std::optional<int> level);

    // RGB565 bytes back to 8-bit channels (the low bits are lost).
    static Rgb widen(uint8_t hi, uint8_t lo);

  private:
    struct Rx : State {
        explicit Rx(SimAa35RxProfile d) : def(std::move(d)) {}
        void onReport(platform::SimDevice& dev, const platform::SimReport& r) override;

        SimAa35RxProfile def;  // this and the fields below: guarded by `mu`
        std::array<Rgb, kPositions> leds{};
        int battery = 0;
        int frames = 0;
    };
    Rx& rx() const { return static_cast<Rx&>(*state_); }
};

}  // namespace ovik::sim
