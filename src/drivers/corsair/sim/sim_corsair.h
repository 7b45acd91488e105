#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

// What a simulated Corsair keyboard looks like.
struct SimCorsairProfile {
    enum class Kind {
        k70,   // 64-byte reports on page FFC2 / 4, three colour planes, no answers
        k100,  // reports of `maxOutput` bytes on page FF42 / 1, each answered
    };
    Kind kind = Kind::k70;
    uint32_t pid = 0x1B49;
    std::string product = "Corsair K70 RGB MK.2";
    size_t maxOutput = 64;
    size_t maxInput = 64;
    // Which LED shows each frame slot: (slot, LED) pairs of the keyboard's map.
    std::vector<std::pair<int, int>> leds;
    int hwLeds = 144;
    // The K100 answers nothing at all.
    bool mute = false;
    // The K100's lighting resource is held by someone else: opening it
    // fails with status 0x03 until handle 0 is closed.
    bool resourceBusy = false;
    // ... and is never given, whatever is closed.
    bool resourceRefused = false;
    // Status byte of the K100's answers to frame packets.
    uint8_t frameStatus = 0x00;
};

// A Corsair keyboard on top of SimHid, decoding what it is sent from the
// protocols' byte tables.
//
// K70: 0E 01 arms software control, 07 05 02 00 03 enters it; plane parts
// 7F 01 / 02 / 03 stage LEDs 0-59, 60-119, 120-143 of one colour and the
// commit 07 28 cc 03 tt shows colour cc (1 red, 2 green, 3 blue); tt 2 ends a
// frame. 07 05 01 00 03 leaves software control and 07 04 01 completes the
// hand-back.
//
// K100: 08 02 reads the mode, 08 01 03 00 m sets it (1 hardware, 2
// software), 08 0D 00 22 opens the lighting resource, 08 05 01 00 closes
// handle 0, 08 06 00 + 4-byte length starts a frame payload that 08 07 00
// packets continue; the payload is 12 00 and three bytes per LED. 08 12
// keeps software mode alive. Every command is answered with an input report
// 00 cmd status.
class SimCorsair final : public SimBoard {
  public:
    SimCorsair(platform::SimHid& hid, SimCorsairProfile profile);

    // The K70 RGB MK.2 (0x1B49) and the K100 RGB (0x1B7C, 1024-byte reports)
    // with the slot-to-LED pairs and LED count of their shipped key maps.
    static SimCorsairProfile k70();
    static SimCorsairProfile k100();

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }
    // The keyboard's key-report interface (boot keyboard, 8-byte input).
    const std::shared_ptr<platform::SimDevice>& keyboard() const { return keys_; }

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;
    // Under software control showing a frame of ours, as a run whose
    // hand-back was cut short left it (K100: its lighting resource open).
    bool leaveTakenOver() override;

    // The colours of every LED, three bytes each.
    std::vector<uint8_t> ledColors() const;
    bool softwareMode() const;
    // K100: the lighting resource is open.
    bool resourceOpen() const;
    int keepAlives() const;
    // Commands the keyboard could not make sense of, or that came out of turn.
    int strange() const;
    // Changes how the K100 answers frame packets from now on.
    void setFrameStatus(uint8_t status);
    void setMute(bool mute);
    // Called with every output report after the keyboard took it in (on the
    // writer's thread, before the write returns): tests look at the link
    // mid-conversation or change the device's failure modes here.
    void onEachOutput(std::function<void(platform::SimDevice&, const platform::SimReport&)> fn);

  private:
    struct State {
        SimCorsairProfile profile;
        mutable std::mutex mu;  // guards every field below
        std::vector<uint8_t> shown, staged;
        std::vector<uint8_t> payload;
        size_t payloadLen = 0;
        bool armed = false, soft = false, stopped1 = false, handedBack = false;
        int mode = 1;  // K100: 1 hardware, 2 software
        bool resource = false;
        int frames = 0, strange = 0, keepAlives = 0;
        std::function<void(platform::SimDevice&, const platform::SimReport&)> watch;
        void onK70(const platform::SimReport& r);
        std::vector<uint8_t> onK100(const platform::SimReport& r);
        void notify(platform::SimDevice& dev, const platform::SimReport& r);
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
    std::shared_ptr<platform::SimDevice> keys_;
};

}  // namespace ovik::sim
