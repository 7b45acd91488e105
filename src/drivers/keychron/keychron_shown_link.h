#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "drivers/common/link_time.h"

namespace ovik {

// What a Keychron keyboard shows as this link wrote it: the last frame that
// went out whole and when, each colour packet it answered by first LED, when
// every packet last went out again, the region table and the brightness
// written (-1: none since the take-over). A value: the link keeps one,
// touched under its core's fence (the player thread, or the quit once the
// link is idle).
struct KeychronShown {
    using Bytes = std::vector<uint8_t>;

    std::optional<Bytes> frame;
    double frameAt = LinkTime::past;
    std::map<int, Bytes> packets;
    double fullAt = LinkTime::past;
    Bytes regions;
    int brightness = -1;

    // The interface went: the next frame goes out whole.
    void forget() {
        frame.reset();
        packets.clear();
    }
};

// A Keychron link's counts: packets left unanswered (`miss`) or answered as
// failed (`nak`), frames sent since the take-over, and writes that did not go
// out (refused, failed or no interface): a hand-back that counted none wrote
// everything. A value: the link keeps one, touched under its core's fence.
struct KeychronCounts {
    int miss = 0;
    int nak = 0;
    int frames = 0;
    int writeFails = 0;
};

}  // namespace ovik
