#pragma once

// What the catalogue tests of the driver families share: where a board
// stands in the launch list, and a board that its simulated keyboard makes
// present, takes a frame with a different red on every key and gets its own
// lighting back at release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

#include "app/board_list.h"
#include "boards/board.h"
#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik::testing_support {

// The board's place in the launch list; the list's length when it is absent.
inline std::ptrdiff_t launchIndex(const std::string& id) {
    const auto boards = lightBoards();
    return std::find_if(boards.begin(), boards.end(), [&](const auto& b) { return b->id == id; }) -
           boards.begin();
}

inline std::ptrdiff_t launchCount() {
    return std::ptrdiff_t(lightBoards().size());
}

// The usage hint of the launch list's board with this id, asked now; none
// for a board without one. A board missing from the list fails the test.
inline std::optional<std::string> hintOf(const std::string& id) {
    for (const auto& b : lightBoards()) {
        if (b->id == id) return b->usageHint();
    }
    ADD_FAILURE() << "no board " << id;
    return std::nullopt;
}

// `slotCount`: the LED slots the simulated keyboard reports colours for.
inline void expectSimulatedBoardShowsAFrameAndIsHandedBack(const Board& b, size_t slotCount) {
    auto hid = platform::SimHid::create();
    platform::ScopedHidService use(hid);
    EXPECT_FALSE(b.isPresent());
    const sim::SimFamily* family = nullptr;
    for (const auto& f : sim::simFamilies()) {
        if (std::count(f.boardIds.begin(), f.boardIds.end(), b.id) > 0) family = &f;
    }
    ASSERT_NE(family, nullptr) << b.id;
    const auto kb = family->make(*hid, b.id);
    ASSERT_TRUE(b.isPresent()) << b.id;
    const auto link = b.makeLink();
    Frame f(kFrameBytes, 0);
    for (const KeySlot& k : b.keys) f[size_t(3 * k.slot)] = uint8_t(k.slot + 1);
    ASSERT_TRUE(link->send(f));
    const auto shown = kb->slotColors(slotCount);
    for (const KeySlot& k : b.keys) EXPECT_EQ(shown[size_t(3 * k.slot)], k.slot + 1) << k.name;
    link->release();
    EXPECT_TRUE(kb->handedBack());
}

}  // namespace ovik::testing_support
