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

// A simulated G5 keyboard on top of SimHid: one vendor interface whose
// descriptor declares the lighting feature report (by default report id 9,
// 519 data bytes, in a collection on page 0xFF02 usage 2). A query
// (rid 82 01 00 01 00 06 00) is answered with the keyboard's psd at body
// bytes 7 to 12; a frame (rid 08 00 00 01 00 7A 01, then 126 LED cells) is
// shown in the keyboard's own colour order.
class SimG5Kb : public SimBoard {
  public:
    struct Options {
        uint32_t vid = 0x258A;
        uint32_t pid = 0x01E7;
        uint32_t collectionPage = 0xFF02;
        uint32_t collectionUsage = 2;
        uint8_t reportId = 9;
        size_t dataLength = 519;
        std::array<uint8_t, 6> psd{0x00, 0x00, 0x00, 0x00, 0x00, 0x12};
        // The answer starts with the report id.
        bool echoReportId = true;
        std::array<int, 3> order{1, 0, 2};
        uint32_t locationId = 0;
    };

    SimG5Kb(platform::SimHid& hid, Options options);

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }
    platform::HidDeviceRef ref() const { return dev_->ref(); }

    Frame leds() const;  // 3 bytes per LED, 126 LEDs
    int frames() const override;
    // As a SimBoard: LED cell n shows frame slot n; the hand-back is the
    // link closing the interface.
    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    bool handedBack() const override;
    int queries() const;
    int strangeWrites() const;

    // The answer to a query, as this keyboard builds it.
    static std::vector<uint8_t> answer(uint8_t rid, const std::array<uint8_t, 6>& psd, bool echo,
                                       size_t size);

  private:
    void onWrite(const platform::SimReport& r);

    const Options o_;
    std::shared_ptr<platform::SimDevice> dev_;
    mutable std::mutex mu_;  // guards every field below
    Frame leds_;
    std::vector<uint8_t> buffer_;
    int frames_ = 0;
    int queries_ = 0;
    int strange_ = 0;
};

}  // namespace ovik::sim
