#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

// What a simulated EV keyboard looks like.
struct SimEvProfile {
    uint32_t vid = 0x320F;
    uint32_t pid = 0x5055;
    std::string product = "GeekElite Lio87";
    int recLen = 64;        // effect record length
    int stride = 64;        // distance between profiles' records
    int profile = 0;        // the active profile (byte 0 of the configuration area)
    uint8_t effect = 0x05;  // the active profile's own effect
    int leds = 87;          // LEDs of a stream frame
    bool acks = true;       // answers stream packets
    bool takeover = true;   // shows frames only in software mode (effect 0xFE)
};

// An EV keyboard on top of SimHid, decoding the report-4 packets from the
// protocol's tables on its own: a configuration area that 05 reads and 06
// writes, begin and end packets, and 0x12 stream packets whose bytes it
// shows (only while its active profile's effect is 0xFE, for the models
// that need software mode).
class SimEv final : public SimBoard {
  public:
    static std::vector<std::pair<std::string, SimEvProfile>> boards();
    static SimEvProfile profile(const std::string& boardId);

    SimEv(platform::SimHid& hid, SimEvProfile def);

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;
    // In software mode (0xFE) from a run whose write-back was cut, its own
    // effect lost from the record, showing that run's colours.
    bool leaveTakenOver() override;

    // The active profile's effect byte now.
    uint8_t effect() const;
    // The user presses Fn + an effect key.
    void setEffect(uint8_t e);
    std::vector<uint8_t> record(int profile) const;
    // Packets with a bad checksum or an unknown command.
    int badPackets() const;
    int writes() const;  // 06 packets taken
    int begins() const;
    // Stream answers: off, or without the packet's offset, or with this
    // status on the stream packet of this index (0-based).
    void setAcks(bool on);
    void setAckWithoutOffset(bool on);
    void setAckStatus(int packetIndex, uint8_t status);
    // Stop answering configuration packets (stream answers go on).
    void setConfigAnswers(bool on);
    // 06 writes are acknowledged but not kept.
    void setIgnoreWrites(bool on);

  private:
    struct State {
        SimEvProfile def;
        mutable std::mutex mu;  // guards every field below
        std::vector<uint8_t> area;
        std::vector<uint8_t> stream;
        std::vector<uint8_t> shown;
        int frames = 0;
        int bad = 0;
        int writes = 0;
        int begins = 0;
        bool acks = true;
        bool noOffset = false;
        int errIndex = -1;
        uint8_t errStatus = 0;
        bool config = true;
        bool ignoreWrites = false;
        void onReport(platform::SimDevice& dev, const platform::SimReport& r);
        uint8_t effectLocked() const;
    };

    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
