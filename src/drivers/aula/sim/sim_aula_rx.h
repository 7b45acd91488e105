#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::sim {

// A clock sync as the keyboard took it: the full year, the month 1..12, the
// day, the time of day and the weekday, 0 (Sunday) to 6.
struct SimAulaClock {
    int year = 2000;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 0;
};

// What a simulated AULA F98 receiver looks like (05AC:024F, page 0xFF60).
struct SimAulaRxProfile {
    std::string product = "2.4G Wireless Receiver";
    // The level a battery query is answered with (20 01 00 level); none: silent.
    std::optional<int> battery = 57;
    // Answers only from this query on (1 = the first).
    int answerFrom = 1;
    // When set, the battery answer is exactly these bytes.
    std::optional<std::vector<uint8_t>> reply{};
};

// The F98's receiver on top of SimHid: checks every report's length,
// checksum and body against the receiver's table (the battery query, the
// clock sync and the on-board lighting record are all it takes; anything
// else is a bad report), answers battery queries as told, and keeps what the
// keyboard was set to (clock, on-board lighting record).
//
// As a SimBoard: this protocol carries no per-key frames, so it never shows
// one; the keyboard is on its own lighting as told once an on-board lighting
// record reached it.
class SimAulaRx : public SimBoard {
  public:
    SimAulaRx(platform::SimHid& hid, SimAulaRxProfile def = {});

    const std::shared_ptr<platform::SimDevice>& device() const { return dev_; }

    // The keyboard interface of the receiver (its keyboard's key reports).
    static SimKeyboardProfile keyboardProfile(const SimAulaRxProfile& def);

    int batteryQueries() const;
    // Reports that were not 32 bytes, whose checksum was wrong or whose body
    // is none of the three.
    int badReports() const;
    // Clock syncs taken.
    int clockSyncs() const;
    // The last clock sync, decoded; none before the first.
    std::optional<SimAulaClock> clock() const;
    // The last on-board lighting body (19 bytes); empty before the first.
    std::vector<uint8_t> onboard() const;
    void setBattery(std::optional<int> level);

    std::vector<uint8_t> slotColors(size_t slotCount) const override {
        return std::vector<uint8_t>(slotCount * 3, 0);
    }
    int frames() const override { return 0; }
    bool takesFrames() const override { return false; }
    bool handedBack() const override { return !onboard().empty(); }
    // Bad reports, battery queries, the last clock as [year, month, day,
    // hour, minute, second, weekday] (null before the first), the clock
    // syncs, the last on-board record and the on-board writes.
    std::string notes() const override;

  private:
    struct State {
        SimAulaRxProfile def;
        mutable std::mutex mu;  // guards every field below
        int queries = 0;
        int bad = 0;
        int clockSyncs = 0;
        int onboardWrites = 0;
        std::optional<SimAulaClock> clock;
        std::vector<uint8_t> onboard;
        void onReport(platform::SimDevice& dev, const platform::SimReport& r);
    };

    std::shared_ptr<State> state_;
    std::shared_ptr<platform::SimDevice> dev_;
};

}  // namespace ovik::sim
