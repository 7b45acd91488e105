// The G813's declared layout against the keyboard's key table, and the key
// slots effects render into.
#include <gtest/gtest.h>

#include <algorithm>

#include "boards/key_map.h"
#include "drivers/logitech/g813_proto.h"

namespace ovik {
namespace {

// Checks the lighting layout by comparing it with a table written out by hand, then checks the key
// rectangles derived from it. The table's rows stand in slot order, so a row's index, its slot and
// its place in the layout are one number, and the tests index all three alike. The later tests
// work from a frame map: its bounding box is measured, the layout's units are scaled to that box,
// and single keys are worked out again by hand. The code under test is reached through static
// calls, and no state passes from one test to the next.
struct Row {
    int slot;
    const char* name;
    int code;
    int zone;
    double x, y, w, h;
};

// The keyboard's table: slot, caption, usage, per-key lighting id, place.
// clang-format off
const Row kTable[] = {
    {0, "G1", 0, 180, 0, 2.4, 1, 1},
    {1, "G2", 0, 181, 0, 3.4, 1, 1},
    {2, "G3", 0, 182, 0, 4.4, 1, 1},
    {3, "G4", 0, 183, 0, 5.4, 1, 1},
    {4, "G5", 0, 184, 0, 6.4, 1, 1},
    {5, "Logo", 0, 210, 0, 0, 1, 0.8},
    {6, "Media1", 0, 158, 19.75, 1.1, 1, 1},
    {7, "Media2", 0, 155, 20.75, 1.1, 1, 1},
    {8, "Media3", 0, 157, 21.75, 1.1, 1, 1},
    {9, "Media4", 0, 156, 22.75, 1.1, 1, 1},
    {10, "Esc", 41, 38, 1.25, 1.1, 1, 1},
    {11, "F1", 58, 55, 3.25, 1.1, 1, 1},
    {12, "F2", 59, 56, 4.25, 1.1, 1, 1},
    {13, "F3", 60, 57, 5.25, 1.1, 1, 1},
    {14, "F4", 61, 58, 6.25, 1.1, 1, 1},
    {15, "F5", 62, 59, 7.75, 1.1, 1, 1},
    {16, "F6", 63, 60, 8.75, 1.1, 1, 1},
    {17, "F7", 64, 61, 9.75, 1.1, 1, 1},
    {18, "F8", 65, 62, 10.75, 1.1, 1, 1},
    {19, "F9", 66, 63, 12.25, 1.1, 1, 1},
    {20, "F10", 67, 64, 13.25, 1.1, 1, 1},
    {21, "F11", 68, 65, 14.25, 1.1, 1, 1},
    {22, "F12", 69, 66, 15.25, 1.1, 1, 1},
    {23, "PrtSc", 70, 67, 16.5, 1.1, 1, 1},
    {24, "ScrLk", 71, 68, 17.5, 1.1, 1, 1},
    {25, "Pause", 72, 69, 18.5, 1.1, 1, 1},
    {26, "` ~", 53, 50, 1.25, 2.4, 1, 1},
    {27, "1 !", 30, 27, 2.25, 2.4, 1, 1},
    {28, "2 @", 31, 28, 3.25, 2.4, 1, 1},
    {29, "3 #", 32, 29, 4.25, 2.4, 1, 1},
    {30, "4 $", 33, 30, 5.25, 2.4, 1, 1},
    {31, "5 %", 34, 31, 6.25, 2.4, 1, 1},
    {32, "6 ^", 35, 32, 7.25, 2.4, 1, 1},
    {33, "7 &", 36, 33, 8.25, 2.4, 1, 1},
    {34, "8 *", 37, 34, 9.25, 2.4, 1, 1},
    {35, "9 (", 38, 35, 10.25, 2.4, 1, 1},
    {36, "0 )", 39, 36, 11.25, 2.4, 1, 1},
    {37, "- _", 45, 42, 12.25, 2.4, 1, 1},
    {38, "= +", 46, 43, 13.25, 2.4, 1, 1},
    {39, "Backspace", 42, 39, 14.25, 2.4, 2, 1},
    {40, "Insert", 73, 70, 16.5, 2.4, 1, 1},
    {41, "Home", 74, 71, 17.5, 2.4, 1, 1},
    {42, "PgUp", 75, 72, 18.5, 2.4, 1, 1},
    {43, "Num Lock", 83, 80, 19.75, 2.4, 1, 1},
    {44, "Num /", 84, 81, 20.75, 2.4, 1, 1},
    {45, "Num *", 85, 82, 21.75, 2.4, 1, 1},
    {46, "Num -", 86, 83, 22.75, 2.4, 1, 1},
    {47, "Tab", 43, 40, 1.25, 3.4, 1.5, 1},
    {48, "Q", 20, 17, 2.75, 3.4, 1, 1},
    {49, "W", 26, 23, 3.75, 3.4, 1, 1},
    {50, "E", 8, 5, 4.75, 3.4, 1, 1},
    {51, "R", 21, 18, 5.75, 3.4, 1, 1},
    {52, "T", 23, 20, 6.75, 3.4, 1, 1},
    {53, "Y", 28, 25, 7.75, 3.4, 1, 1},
    {54, "U", 24, 21, 8.75, 3.4, 1, 1},
    {55, "I", 12, 9, 9.75, 3.4, 1, 1},
    {56, "O", 18, 15, 10.75, 3.4, 1, 1},
    {57, "P", 19, 16, 11.75, 3.4, 1, 1},
    {58, "[ {", 47, 44, 12.75, 3.4, 1, 1},
    {59, "] }", 48, 45, 13.75, 3.4, 1, 1},
    {60, "\\ |", 49, 46, 14.75, 3.4, 1.5, 1},
    {61, "Delete", 76, 73, 16.5, 3.4, 1, 1},
    {62, "End", 77, 74, 17.5, 3.4, 1, 1},
    {63, "PgDn", 78, 75, 18.5, 3.4, 1, 1},
    {64, "Num 7", 95, 92, 19.75, 3.4, 1, 1},
    {65, "Num 8", 96, 93, 20.75, 3.4, 1, 1},
    {66, "Num 9", 97, 94, 21.75, 3.4, 1, 1},
    {67, "Num +", 87, 84, 22.75, 3.4, 1, 2},
    {68, "Caps", 57, 54, 1.25, 4.4, 1.75, 1},
    {69, "A", 4, 1, 3, 4.4, 1, 1},
    {70, "S", 22, 19, 4, 4.4, 1, 1},
    {71, "D", 7, 4, 5, 4.4, 1, 1},
    {72, "F", 9, 6, 6, 4.4, 1, 1},
    {73, "G", 10, 7, 7, 4.4, 1, 1},
    {74, "H", 11, 8, 8, 4.4, 1, 1},
    {75, "J", 13, 10, 9, 4.4, 1, 1},
    {76, "K", 14, 11, 10, 4.4, 1, 1},
    {77, "L", 15, 12, 11, 4.4, 1, 1},
    {78, "; :", 51, 48, 12, 4.4, 1, 1},
    {79, "' \"", 52, 49, 13, 4.4, 1, 1},
    {80, "Enter", 40, 37, 14, 4.4, 2.25, 1},
    {81, "Num 4", 92, 89, 19.75, 4.4, 1, 1},
    {82, "Num 5", 93, 90, 20.75, 4.4, 1, 1},
    {83, "Num 6", 94, 91, 21.75, 4.4, 1, 1},
    {84, "Shift", 225, 105, 1.25, 5.4, 2.25, 1},
    {85, "Z", 29, 26, 3.5, 5.4, 1, 1},
    {86, "X", 27, 24, 4.5, 5.4, 1, 1},
    {87, "C", 6, 3, 5.5, 5.4, 1, 1},
    {88, "V", 25, 22, 6.5, 5.4, 1, 1},
    {89, "B", 5, 2, 7.5, 5.4, 1, 1},
    {90, "N", 17, 14, 8.5, 5.4, 1, 1},
    {91, "M", 16, 13, 9.5, 5.4, 1, 1},
    {92, ", <", 54, 51, 10.5, 5.4, 1, 1},
    {93, ". >", 55, 52, 11.5, 5.4, 1, 1},
    {94, "/ ?", 56, 53, 12.5, 5.4, 1, 1},
    {95, "Shift", 229, 109, 13.5, 5.4, 2.75, 1},
    {96, "↑", 82, 79, 17.5, 5.4, 1, 1},
    {97, "Num 1", 89, 86, 19.75, 5.4, 1, 1},
    {98, "Num 2", 90, 87, 20.75, 5.4, 1, 1},
    {99, "Num 3", 91, 88, 21.75, 5.4, 1, 1},
    {100, "Num Enter", 88, 85, 22.75, 5.4, 1, 2},
    {101, "Ctrl", 224, 104, 1.25, 6.4, 1.25, 1},
    {102, "Win", 227, 107, 2.5, 6.4, 1.25, 1},
    {103, "Alt", 226, 106, 3.75, 6.4, 1.25, 1},
    {104, "Space", 44, 41, 5, 6.4, 6.25, 1},
    {105, "Alt", 230, 110, 11.25, 6.4, 1.25, 1},
    {106, "Fn", 0, 111, 12.5, 6.4, 1.25, 1},
    {107, "Menu", 101, 98, 13.75, 6.4, 1.25, 1},
    {108, "Ctrl", 228, 108, 15, 6.4, 1.25, 1},
    {109, "←", 80, 77, 16.5, 6.4, 1, 1},
    {110, "↓", 81, 78, 17.5, 6.4, 1, 1},
    {111, "→", 79, 76, 18.5, 6.4, 1, 1},
    {112, "Num 0", 98, 95, 19.75, 6.4, 2, 1},
    {113, "Num .", 99, 96, 21.75, 6.4, 1, 1},
};
// clang-format on

TEST(G813Model, LayoutIsTheKeyboardTableRowForRow) {
    // Equal sizes must hold before the loop, since each row's slot indexes the layout directly;
    // with a shorter layout the last slots would read past its end. That is why this check is an
    // ASSERT and the field checks are EXPECTs, which report every differing field of a row in one
    // run.
    const auto& layout = G813::layout();
    ASSERT_EQ(layout.size(), std::size(kTable));
    for (const Row& r : kTable) {
        const G813::Key& k = layout[size_t(r.slot)];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(k.name, r.name);
        EXPECT_EQ(k.code, r.code);
        // The id is widened to int so that a failure prints a number; a byte-sized type would be
        // printed as a character.
        EXPECT_EQ(int(k.zone), r.zone);
        EXPECT_DOUBLE_EQ(k.x, r.x);
        EXPECT_DOUBLE_EQ(k.y, r.y);
        EXPECT_DOUBLE_EQ(k.w, r.w);
        EXPECT_DOUBLE_EQ(k.h, r.h);
        // The ids are exposed twice, in the layout and in the separate zones list. Both are held
        // to the same table row, so a key moved in one but not in the other is caught.
        EXPECT_EQ(int(G813::zones()[size_t(r.slot)]), r.zone);
    }
}

TEST(G813Model, EveryKeyHasItsOwnLightingId) {
    // This must be a copy, because sorting reorders it and the slot order of the list carries
    // meaning. Once sorted, equal ids stand side by side, so one adjacent_find over neighbours
    // finds any duplicate.
    auto zones = G813::zones();
    std::sort(zones.begin(), zones.end());
    EXPECT_EQ(std::adjacent_find(zones.begin(), zones.end()), zones.end());
}

TEST(G813Model, KeysAreTheLayoutInSlotOrder) {
    const KeySlots& keys = G813::keys();
    ASSERT_EQ(keys.size(), 114u);
    for (size_t i = 0; i < keys.size(); ++i) {
        // A key's slot has to equal its index, because other code finds a key's colour at slot
        // times three in a frame.
        EXPECT_EQ(keys[i].slot, int64_t(i));
        EXPECT_EQ(keys[i].name, kTable[i].name);
        EXPECT_EQ(keys[i].code, kTable[i].code);
    }
    EXPECT_EQ(keys[0].name, "G1");
    EXPECT_EQ(keys[5].name, "Logo");
    EXPECT_EQ(keys[10].name, "Esc");
}

// Gives the smallest rectangle around all keys. The edges start far outside any real value, so the
// first key replaces all four. An empty list leaves them as they are and gives a width of -2e9,
// which a caller can tell from a real box by its sign.
Rect unionOf(const KeySlots& keys) {
    double l = 1e9, t = 1e9, r = -1e9, b = -1e9;
    for (const KeySlot& k : keys) {
        l = std::min(l, k.rect.x);
        t = std::min(t, k.rect.y);
        r = std::max(r, k.rect.x + k.rect.w);
        b = std::max(b, k.rect.y + k.rect.h);
    }
    return {l, t, r - l, b - t};
}

TEST(G813Model, KeysFillTheK99FrameWithGapsAndTheLogoBarAbove) {
    const Rect box = unionOf(KeyMap::k99());
    // Guards the scales below: an empty frame map would give a negative width, and every expected
    // position would be meaningless.
    ASSERT_GT(box.w, 0);
    const double sx = box.w / 23.75;  // widest layout row ends at 23.75 units
    const double sy = box.h / 6.3;    // rows from 1.1 down to 7.4
    const KeySlots& keys = G813::keys();
    for (const KeySlot& k : keys) {
        // The logo bar lies above the frame by design, so the bounds below do not apply to it; it
        // is checked on its own at the end.
        if (k.name == "Logo") continue;
        SCOPED_TRACE(k.name);
        // The small tolerance absorbs rounding from scaling; a key flush with the frame may differ
        // in the last bits.
        EXPECT_GE(k.rect.x, box.x - 1e-9);
        EXPECT_GE(k.rect.y, box.y - 1e-9);
        EXPECT_LE(k.rect.x + k.rect.w, box.x + box.w + 1e-9);
        EXPECT_LE(k.rect.y + k.rect.h, box.y + box.h + 1e-9);
    }
    // G1 sits at the left edge, 0.04 units in; Num Enter reaches the bottom right corner.
    EXPECT_NEAR(keys[0].rect.x, box.x + 0.04 * sx, 1e-9);
    // The gap is 0.04 units on both sides, so a key one unit wide keeps 1 - 0.08 = 0.92, and Num
    // Enter, two units high, keeps 1.92.
    EXPECT_NEAR(keys[0].rect.w, 0.92 * sx, 1e-9);
    // Rows are measured from 1.1, the top of the function row. G1 stands at 2.4, so its top edge
    // is 1.3 units down plus the 0.04 gap.
    EXPECT_NEAR(keys[0].rect.y, box.y + (2.4 - 1.1 + 0.04) * sy, 1e-9);
    const KeySlot& numEnter = keys[100];
    EXPECT_NEAR(numEnter.rect.x + numEnter.rect.w, box.x + box.w - 0.04 * sx, 1e-9);
    EXPECT_NEAR(numEnter.rect.y + numEnter.rect.h, box.y + box.h - 0.04 * sy, 1e-9);
    EXPECT_NEAR(numEnter.rect.h, 1.92 * sy, 1e-9);
    // Space: 6.25 units wide less the gap.
    EXPECT_NEAR(keys[104].rect.w, 6.17 * sx, 1e-9);

    const KeySlot& logo = keys[5];
    // The bar is 14 high and starts 17 above the frame, which leaves 3 between them, unless that
    // would put it higher than 2 from the top.
    EXPECT_DOUBLE_EQ(logo.rect.y, std::max(box.y - 17, 2.0));
    EXPECT_DOUBLE_EQ(logo.rect.h, 14);
    EXPECT_NEAR(logo.rect.x, keys[0].rect.x, 1e-9);
    EXPECT_NEAR(logo.rect.w, keys[0].rect.w, 1e-9);
}

TEST(G813Model, LogoBarStaysTwoUnitsBelowTheTopEdge) {
    // A frame map starting near the top: the bar would go above it.
    const KeySlots map = {{0, "a", 4, {10, 5, 40, 40}}, {1, "b", 5, {600, 200, 45, 30}}};
    // The map supplies only the frame: two keys go in and 114 come out. Its box runs from 10 to
    // 645 across, hence the width of 635 below, and starts at 5 down, so the bar would stand at 5
    // - 17 = -12 and is held at 2.
    const KeySlots keys = G813::keysIn(map, G813::layout());
    ASSERT_EQ(keys.size(), 114u);
    EXPECT_DOUBLE_EQ(keys[5].rect.y, 2.0);
    EXPECT_NEAR(keys[0].rect.x, 10 + 0.04 * (635.0 / 23.75), 1e-9);
}

TEST(G813Model, AnEmptyFrameMapGivesNoKeys) {
    // Without any frame keys there is no box to scale to, so the result is an empty list, not keys
    // with unusable rectangles.
    EXPECT_TRUE(G813::keysIn({}, G813::layout()).empty());
}

}  // namespace
}  // namespace ovik
