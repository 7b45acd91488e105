#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

struct SimWin60SeProfile {
    std::string product = "WIN 60 SE";
    uint8_t rows = 5;     // SYNC answer byte 49
    uint8_t cols = 14;    // SYNC answer byte 50
    int badMaskRow = -1;  // a row whose mask answer differs from the keyboard's matrix
};

// A WIN 60 SE on top of SimHid, written from its packet table: it echoes
// the session number and command of every packet it understands, answers
// SYNC with its matrix size and the LED row masks of its 5 x 14 matrix, and
// shows the colours of the four frame pages (19, 19, 19 and 8 LEDs).
//
// As a SimBoard: slot n is LED n; a frame is a page 1 packet; it has no
// hand-back command, so it counts as handed back once frames came and no
// handle is open on it.
class SimWin60Se : public SimBoard {
  public:
    SimWin60Se(platform::SimHid& hid, SimWin60SeProfile profile = {});

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }
    void setAnswering(bool on);

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;

  private:
    struct State {
        SimWin60SeProfile profile;
        mutable std::mutex mu;  // guards every field below
        std::vector<uint8_t> leds = std::vector<uint8_t>(65 * 3, 0);
        int frames = 0;
        bool answering = true;
        void onReport(platform::SimDevice& dev, const platform::SimReport& r);
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
