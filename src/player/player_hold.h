#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ovik {

// Another component holding a player's board (calibration, an on-board
// mode): while held the player withholds every frame and counts them. A
// value: the player keeps one, guarded by its `lock`.
struct PlayerHold {
    std::optional<std::string> by;  // the holder; none: not held
    bool ack = false;               // the player thread let the keyboard go since the hold began
    int64_t drops = 0;              // frames withheld during the hold

    void begin(const std::string& holder) {
        by = holder;
        ack = false;
        drops = 0;
    }
    // Ends the hold; the frames withheld during it.
    int64_t end() {
        const int64_t n = drops;
        by.reset();
        ack = false;
        drops = 0;
        return n;
    }
    // The check before every hand-over: true while held, counting the frame
    // withheld; on the first one `firstBy` gets the holder (for the log,
    // written outside the lock).
    bool drop(std::optional<std::string>& firstBy) {
        if (!by) return false;
        if (++drops == 1) firstBy = *by;
        return true;
    }
};

}  // namespace ovik
