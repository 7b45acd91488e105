#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "drivers/aula/sim/sim_aula_device.h"
#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

// What a simulated AULA-chip keyboard on its cable looks like (vendor
// interface 0xFF68/0x61, 64-byte reports).
struct SimAulaWiredProfile {
    uint32_t vid = 0x38A6;
    uint32_t pid = 0x2710;
    std::string product = "F87 Pro V2";
    uint32_t version = 0x0100;  // "VersionNumber"; 0x4Cxx is the NOVA98 strip firmware
    size_t maxInputReportSize = 64;
    size_t maxOutputReportSize = 64;
    bool answersPackets = true;  // answers every colour packet
    bool answersInfo = true;     // answers the information query
    uint32_t usagePage = 0xFF68;
};

// A keyboard of the AULA-chip wired protocol on top of SimHid: decodes every
// colour packet and keeps the colour of each LED number it was told, answers
// packets and the information query as told, and counts what it got.
// Bad reports are those that are not 64 bytes or do not decode.
//
// As a SimBoard: a key's LED number is its frame slot, a frame is a run of
// colour packets ended by the last-packet flag, and the hand-back is the
// link closing the interface (nothing is written).
class SimAulaWired : public SimAulaDevice, public SimBoard {
  public:
    using Rgb = std::array<uint8_t, 3>;
    static constexpr size_t kLeds = 256;

    SimAulaWired(platform::SimHid& hid, SimAulaWiredProfile def);

    Rgb led(size_t number) const;
    // Colour packets that carried the last-packet flag (frames finished).
    int framesEnded() const;
    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override { return framesEnded(); }
    bool handedBack() const override;
    // With the strip firmware (version 0x4Cxx) its 52 strip LEDs follow the
    // keys' 128 slots.
    size_t ledSlots() const override;

    // Stop (or resume) answering colour packets.
    void setAnswering(bool on);

  private:
    struct Kb : State {
        explicit Kb(SimAulaWiredProfile d) : def(std::move(d)) {}
        void onReport(platform::SimDevice& dev, const platform::SimReport& r) override;

        SimAulaWiredProfile def;  // this and the fields below: guarded by `mu`
        std::array<Rgb, kLeds> leds{};
        int ended = 0;
    };
    Kb& kb() const { return static_cast<Kb&>(*state_); }
};

}  // namespace ovik::sim
