#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

struct SimAurora80Profile {
    uint32_t vid = 0x36B0;
    uint32_t pid = 0x3004;
    std::string product = "Aurora80";
    int leds = 111;  // LEDs of a whole frame
    // Replies carry a report-id byte in front of AA.
    bool leadByte = false;
    // The function-info record (64 bytes) the keyboard holds.
    std::vector<uint8_t> record = defaultRecord();
    // Back from sync mode it shows its own lighting only once its record
    // was written again (the PMO P75).
    bool ownAfterRecord = false;
    // Its USB serial number; none when empty.
    std::string serial{};

    static std::vector<uint8_t> defaultRecord();
};

// An Aurora 80 / PMO P75 on top of SimHid, answering the realtime sync
// requests from the protocol's tables on its own: 0x10 enters sync mode,
// 0x2E blocks of RGB565 (taken only in sync mode; a frame counts once its
// last block arrives), 0x2F and 0x11 leave, 0x14 and 0x15 read and write the
// function-info record in two parts. Every request is answered with its
// first five bytes and a status at byte 7 (0x55 accepted, 0x0F refused).
class SimAurora80 final : public SimBoard {
  public:
    static std::vector<std::pair<std::string, SimAurora80Profile>> boards();

    SimAurora80(platform::SimHid& hid, SimAurora80Profile def);

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    std::vector<uint8_t> slotColors(size_t slotCount) const override;
    int frames() const override;
    bool handedBack() const override;
    // Still in sync mode, showing the colours of a frame, never left.
    bool leaveTakenOver() override;

    bool inSync() const;
    int badReports() const;
    int recordWrites() const;  // 0x15 parts taken
    std::vector<uint8_t> record() const;
    // The commands taken, in order (byte 1 of each request).
    std::vector<uint8_t> commands() const;
    // Scripted trouble: the next block requests (0x2E) / record writes
    // (0x15) get these statuses (0 for no reply at all) instead of the
    // keyboard's own answer, and take nothing.
    void scriptBlocks(std::vector<int> statuses);
    void scriptWrites(std::vector<int> statuses);
    // The next `count` record reads (0x14) go unanswered.
    void dropRecordReads(int count);
    // The keyboard is pulled out right after the next `count` blocks.
    void unplugAfterBlocks(int count);

  private:
    struct State {
        SimAurora80Profile def;
        mutable std::mutex mu;  // guards every field below
        bool sync = false;
        bool left = false;  // sync mode ended after the last frame
        bool rewritten = false;  // a whole record was written after the last frame
        std::vector<uint8_t> data;
        std::vector<uint8_t> shown;  // r, g, b per LED, as RGB565 gives them back
        std::vector<uint8_t> record;
        std::vector<uint8_t> pending;  // the first part of a record write
        std::vector<uint8_t> commands;
        std::deque<int> blockScript;
        std::deque<int> writeScript;
        int dropReads = 0;
        int unplugAfter = -1;
        int frames = 0;
        int bad = 0;
        int writes = 0;
        void onReport(platform::SimDevice& dev, const platform::SimReport& r);
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
