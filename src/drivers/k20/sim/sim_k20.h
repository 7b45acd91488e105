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

// A K20 GT desktop speaker on top of SimHid: vendor 3837, product 60C6, two
// interfaces (64-byte reports for commands, a 35-byte one the program leaves
// alone). Every report is BC AA 01 <check> <len> <cmd0> <cmd1> <param>
// <payload> [<xor>]; it answers state requests (00 01) with its blocks,
// takes settings (00 02) into its state, runs the picture upload (00 03)
// with its CRC-32 check, and sends notifications (00 04) when told to.
class SimK20 final : public SimBoard {
  public:
    using Bytes = std::vector<uint8_t>;

    // One setting it took: the parameter and the payload.
    struct SetReport {
        uint8_t param = 0;
        Bytes payload;
        bool operator==(const SetReport&) const = default;
    };
    // One lyric line that arrived whole: shown (byte 0 of its packets) or a
    // clearing, the five lyric settings it carried and its text.
    struct LyricLine {
        bool shown = false;
        std::array<uint8_t, 5> settings{};  // font, size, align, direction, animation
        std::string text;
        bool operator==(const LyricLine&) const = default;
    };
    // One picture that arrived whole and passed its CRC check.
    struct Picture {
        uint8_t theme = 0;  // start byte 0 minus 3
        uint8_t slot = 0;
        int frames = 0;
        int delay = 0;
        Bytes paged;  // every frame's 1024 bytes, in order
        uint32_t crc = 0;
    };
    // Its settings, laid out as it reports them.
    struct State {
        uint8_t flags = 0;  // bit 7 smart light, bit 6 voice, bits 0-3 work mode
        uint8_t eq = 0, lightMode = 1, brightness = 100, cycle = 56;
        uint8_t r = 255, g = 255, b = 255;
        uint8_t screenOn = 1, sg = 255, sr = 255, sb = 255, screenMode = 0, theme = 0;
        uint8_t themeOn[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
        uint8_t themeIndex[9] = {};
        uint8_t lyric[5] = {0, 0, 1, 0, 2};  // font, size, align, direction, animation
        uint8_t textHeader[6] = {0, 0, 0, 1, 0, 1};
        std::string text;
        std::string imageName;
        bool on = true;
    };

    explicit SimK20(platform::SimHid& hid);

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }
    const std::shared_ptr<platform::SimDevice>& otherInterface() const { return other_; }

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override { return 0; }
    // Nothing of its lighting is ever taken over.
    bool handedBack() const override { return true; }

    State state() const;
    void setState(const State& s);
    std::vector<SetReport> sets() const;
    // Requests per block number.
    std::map<uint8_t, int> requests() const;
    int requestCount() const;
    std::vector<Picture> pictures() const;
    // The lyric lines it took, in order.
    std::vector<LyricLine> lyricLines() const;
    // Reports it could not make sense of (bad header, bad checksum, unknown
    // command).
    int strange() const;
    // Data messages received, acknowledged or not.
    int dataMessages() const;
    // The clock it was last given: year, month, day, weekday, h, m, s.
    std::vector<int> clock() const;

    // The speaker sends notification `code` (a button was pressed).
    void notify(uint8_t code);
    // The next start message is answered with this status.
    void setStartStatus(uint8_t status);
    // Data message `index` is answered with status 1 the next `times` times.
    void failData(int index, int times);
    // Requests go unanswered while set.
    void setSilent(bool silent);

  private:
    struct Inner;
    std::shared_ptr<Inner> in_;
    std::shared_ptr<platform::SimDevice> dev_;
    std::shared_ptr<platform::SimDevice> other_;
};

}  // namespace ovik::sim
