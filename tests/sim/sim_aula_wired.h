#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "drivers/aula/aa32_table.h"
#include "platform/hid/sim_hid.h"

namespace ovik::sim {

// What a simulated AULA-chip keyboard on its cable looks like (vendor
// interface 0xFF68/0x61, 64-byte reports).
struct SimAulaWiredSpec {
    uint32_t vid = 0x38A6;
    uint32_t pid = 0x2710;
    std::string product = "F87 Pro V2";
    uint32_t version = 0x0100;  // "VersionNumber"; 0x4Cxx is the NOVA98 strip firmware
    size_t maxInputReportSize = 64;
    size_t maxOutputReportSize = 64;
    bool answersPackets = true;  // answers every colour packet
    bool answersInfo = true;     // answers the information query
    uint32_t usagePage = AA32::usagePage;
};

// A keyboard of the AULA-chip wired protocol on top of SimHid: decodes every
// colour packet and keeps the colour of each LED number it was told, answers
// packets and the information query as told, and counts what it got.
class SimAulaWired {
  public:
    using Rgb = std::array<uint8_t, 3>;
    static constexpr size_t kLeds = 256;

    SimAulaWired(platform::SimHid& hid, SimAulaWiredSpec def);

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    Rgb led(size_t number) const;
    int colourPackets() const;
    // Colour packets that carried the last-packet flag (frames finished).
    int framesEnded() const;
    int infoQueries() const;
    // Reports that are not 64 bytes or do not decode.
    int badReports() const;
    // Stop (or resume) answering colour packets.
    void setAnswering(bool on);
    // Unplugs the keyboard right after it took this many more colour packets.
    void unplugAfterColourPackets(int n);
    // Fails the next write with `result` once it took this many more colour
    // packets.
    void failAfterColourPackets(int n, platform::HidResult result);

  private:
    struct State {
        SimAulaWiredSpec def;
        mutable std::mutex mu;  // guards every field below
        std::array<Rgb, kLeds> leds{};
        int colour = 0;
        int ended = 0;
        int info = 0;
        int bad = 0;
        int unplugIn = -1;
        int failIn = -1;
        platform::HidResult failWith = platform::HidResult::error;
        void onReport(platform::SimDevice& dev, const platform::SimReport& r);
    };

    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
