#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "boards/frame_link.h"
#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

// A simulated keyboard of the 258A whole-frame family on top of SimHid: one
// vendor interface whose feature report 6 takes a lighting frame (a head,
// then 126 LED cells) or the model query, and reads back what the firmware
// holds: the model answer after a query, else the last frame.
//
// It keeps the colours of the last frame as the firmware reads them (through
// its own colour order) and counts every write that is neither a frame nor
// the query, which a well-behaved host never sends.
class SimFeatureKb : public SimBoard {
  public:
    struct Options {
        uint32_t vid = 0x258A;
        uint32_t pid = 0x010C;
        uint32_t usagePage = 0xFF00;
        uint8_t reportId = 6;
        // The feature report's size, report id included (MaxFeatureReportSize).
        size_t featureSize = 520;
        // The model number it answers; none: it answers no query at all
        // (reads give the last frame, or fail before any was written).
        std::optional<int> model = 0x010B;
        // The model answer starts with the report id.
        bool keepReportId = true;
        // Where red, green and blue sit inside an LED cell.
        std::array<int, 3> order{0, 1, 2};
        // 8 for the long frame head; 4 for the short one (08 0A 7A 01).
        size_t headLength = 8;
        uint32_t locationId = 0;
    };

    SimFeatureKb(platform::SimHid& hid, Options options);

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }
    platform::HidDeviceRef ref() const { return dev_->ref(); }

    // The colours the keyboard shows: 3 bytes per LED, 126 LEDs.
    Frame leds() const;
    int frames() const override;
    // As a SimBoard: LED cell n shows frame slot n; the hand-back is the
    // link closing the interface.
    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    bool handedBack() const override;
    int queries() const;
    int strangeWrites() const;
    // Another program keeps writing frames: every read gives a frame back.
    void setStreamingElsewhere(bool on);
    void setModel(std::optional<int> model);

    // The model answer for a query, as this keyboard builds it.
    static std::vector<uint8_t> modelReply(int model, bool keepReportId, size_t size);

  private:
    void onWrite(const platform::SimReport& r);
    std::optional<std::vector<uint8_t>> onRead(uint8_t reportId);

    const Options o_;
    std::shared_ptr<platform::SimDevice> dev_;
    mutable std::mutex mu_;  // guards every field below
    Frame leds_;
    std::vector<uint8_t> buffer_;  // what a read gives
    std::vector<uint8_t> lastFrame_;
    int frames_ = 0;
    int queries_ = 0;
    int strange_ = 0;
    bool elsewhere_ = false;
    std::optional<int> model_;
};

// Decodes LED cells the way a firmware with this colour order reads them.
Frame decodeCells(std::span<const uint8_t> report, size_t headLength, std::array<int, 3> order);

}  // namespace ovik::sim
