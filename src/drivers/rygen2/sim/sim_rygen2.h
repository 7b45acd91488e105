#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

struct SimRyGen2Profile {
    uint32_t vid = 0x38A9;
    uint32_t pid = 0x0017;
    std::string product = "Air108";
    int did = 0x1010;
    int firmware = 0x0105;
    bool bootloader = false;
    // Answers of the model queries start with a report-id byte.
    bool leadByte = false;
    size_t maxFeature = 64;
    // The lighting settings the keyboard reports (87 reply bytes 1-7).
    std::vector<uint8_t> settings{0x03, 0x04, 0x02, 0x00, 0xFF, 0x80, 0x01};
};

// A RyGen2 keyboard on top of SimHid, written from the protocol's tables:
// model queries (0x8F, 0x87: a set-feature request, the answer read back
// with get-feature), frame pages (0x0F, seven per frame, each checked), and
// the restore packet (0x07), which takes back the lighting settings. While
// it shows streamed frames it reports its lighting as realtime (byte 1 of
// the 87 answer 0xFF), as the restore check expects.
class SimRyGen2 final : public SimBoard {
  public:
    static std::vector<std::pair<std::string, SimRyGen2Profile>> boards();

    SimRyGen2(platform::SimHid& hid, SimRyGen2Profile def);

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;
    // Still showing a streamed frame, its lighting in realtime mode.
    bool leaveTakenOver() override;

    std::vector<uint8_t> settings() const;
    int restores() const;
    int queries(uint8_t cmd) const;
    int badReports() const;
    // The model queries go unanswered while set.
    void muteQueries(bool mute);
    // Only the 87 query goes unanswered while set.
    void mute87(bool mute);
    // Every write after the next 87 query fails (the device stalls).
    void failWritesAfterSettingsRead();

  private:
    struct State {
        SimRyGen2Profile def;
        mutable std::mutex mu;  // guards every field below
        std::vector<uint8_t> building;
        std::vector<uint8_t> shown;
        std::vector<uint8_t> settings;
        uint8_t last = 0;  // the query to answer
        bool streaming = false;
        bool restored = false;
        bool muted = false;
        bool mute87 = false;
        bool stallAfter87 = false;
        int frames = 0;
        int restores = 0;
        int q87 = 0, q8f = 0;
        int bad = 0;
        int nextPage = 0;
        // True when the device should stall from now on.
        bool onFeature(const platform::SimReport& r);
        std::optional<std::vector<uint8_t>> answer();
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
