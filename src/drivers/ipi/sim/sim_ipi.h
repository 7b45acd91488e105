#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

// What a simulated IPI-chip keyboard looks like.
struct SimIpiProfile {
    uint32_t pid = 0x10E5;
    std::string product = "K98 Pro";
    bool vendorIface = true;  // the 0xFF60 / 0x61 collection
    size_t maxOutputReportSize = 64;
    size_t maxInputReportSize = 64;
    std::vector<platform::HidProperty> missing{};
    // The report id of its reports, and the output report ids its descriptor
    // lists (0 stands for unnumbered elements).
    uint8_t rid = 9;
    std::vector<uint8_t> outputIds = {9};
    // Its answers: model id (uuid), firmware bytes, capability and light
    // state (reply length byte and data bytes).
    uint64_t uuid = 0x110000000010ull;
    std::array<uint8_t, 2> firmware = {0x05, 0x01};
    int capN = 10;
    std::vector<uint8_t> cap = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
    int lightN = 18;
    std::vector<uint8_t> light = std::vector<uint8_t>(18, 0);
    bool answers = true;
    // Replies start with the report id (true) or with the command byte.
    bool replyWithId = true;
};

// An IPI-chip keyboard on top of SimHid, decoding its 64-byte packets from
// the protocol's tables on its own: the checksum, the packet count and index,
// the data length, the command whitelist. It answers 82 queries with
// one-packet replies and shows the colours of each complete 08 01 message
// (colour, count, LED ids ...). A frame slot is an LED id.
class SimIpi final : public SimBoard {
  public:
    static SimIpiProfile k98pro();
    static SimIpiProfile aurora65();
    static SimIpiProfile hero68he();
    static SimIpiProfile hero84he();
    static SimIpiProfile aurora75pp();

    SimIpi(platform::SimHid& hid, SimIpiProfile def);

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    // The protocol has no hand-back: the keyboard returns to its own
    // lighting once no one holds its interface.
    bool handedBack() const override;

    // Packets that did not decode (length, report id, checksum, count, index,
    // data length) or were off the whitelist.
    int badPackets() const;
    // Queries answered or not, by parameter.
    int queries(uint8_t param) const;
    // The payload of the last complete colour message.
    std::vector<uint8_t> lastPayload() const;
    // LED ids the last colour message lit.
    std::vector<int> litIds() const;
    void setAnswering(bool on);
    // The device is pulled out after `n` more colour packets.
    void unplugAfterColour(int n);

  private:
    struct State {
        SimIpiProfile def;
        mutable std::mutex mu;  // guards every field below
        std::array<uint8_t, 256 * 3> leds{};
        std::vector<uint8_t> message;
        int expectCount = 0;
        int nextIndex = 0;
        std::vector<uint8_t> lastPayload;
        std::vector<int> lit;
        int frames = 0;
        int bad = 0;
        std::map<uint8_t, int> queries;
        int unplugIn = -1;
        std::vector<uint8_t> answer(uint8_t param) const;
        void onReport(platform::SimDevice& dev, const platform::SimReport& r);
    };

    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
