// The simulated keyboards' key reports, byte for byte as each layout lays
// them out, the OVIK_SIM_KEYS syntax, and the pacing of a key script.
#include "sim/sim_keys.h"

#include <gtest/gtest.h>

#include "platform/threads/clock.h"
#include "platform/hid/sim_hid.h"

namespace ovik::sim {
namespace {

using Layout = SimKeyboardProfile::Layout;
using Bytes = std::vector<uint8_t>;

// The defaults give an unnumbered report and a bitmap of 32 bytes, which reaches usage 255 (32 x 8
// bits). The vid, pid and product are placeholders that no test here checks.
SimKeyboardProfile profileOf(Layout layout, uint8_t id = 0, size_t bitmapBytes = 32,
                             bool modifierByte = false) {
    SimKeyboardProfile p;
    p.vid = 0x1234;
    p.pid = 0x5678;
    p.product = "Test";
    p.layout = layout;
    p.reportId = id;
    p.bitmapBytes = bitmapBytes;
    p.modifierByte = modifierByte;
    return p;
}

TEST(SimKeyReport, EachLayoutPutsTheKeysWhereItsTableSays) {
    struct Case {
        const char* what;
        SimKeyboardProfile profile;
        std::set<int> usages;
        // Empty when the layout cannot carry the whole set of keys. The report is then refused
        // outright rather than sent with a key left out.
        std::optional<Bytes> want;
    };
    // One id byte and 32 bitmap bytes. A usage sits in byte 1 + usage / 8, at bit usage % 8, so
    // the id shifts every index by one.
    Bytes bitmapA(33, 0);
    bitmapA[0] = 1;
    bitmapA[1 + 0] = 0x10;  // usage 4: byte 0, bit 4
    Bytes bitmapEdge(33, 0);
    bitmapEdge[0] = 1;
    bitmapEdge[1 + 14] = 0x80;  // usage 119: byte 14, bit 7
    // Without a modifier byte the modifiers stay in the bitmap like other keys: 224 / 8 = 28,
    // remainder 0.
    bitmapEdge[1 + 28] = 0x01;  // usage 224 (left Ctrl): byte 28, bit 0
    // Id, modifier byte, then 28 bitmap bytes that end at usage 223, just short of the first
    // modifier, 224. In the modifier byte the bit is usage - 224, so 225 and 229 set bits 1 and 5,
    // which makes 0x22.
    Bytes vendorBitmap(1 + 1 + 28, 0);
    vendorBitmap[0] = 4;
    vendorBitmap[1] = 0x22;     // left Shift (225) and right Shift (229)
    vendorBitmap[2 + 5] = 0x01;  // usage 40 (Enter): byte 5, bit 0
    // The boot layouts hold a modifier byte, a zero byte and six key slots filled in ascending
    // usage order. A modifier takes no slot. In the last case 15 bytes end at usage 119, so 120 is
    // the first one that does not fit.
    const std::vector<Case> cases = {
        {"boot: nothing down", profileOf(Layout::boot), {}, Bytes(8, 0)},
        {"boot: A and left Shift",
         profileOf(Layout::boot),
         {4, 225},
         Bytes{0x02, 0x00, 0x04, 0, 0, 0, 0, 0}},
        {"boot: six keys fill it",
         profileOf(Layout::boot),
         {4, 5, 6, 7, 8, 9},
         Bytes{0, 0, 4, 5, 6, 7, 8, 9}},
        {"boot: a seventh key has no place", profileOf(Layout::boot), {4, 5, 6, 7, 8, 9, 10},
         std::nullopt},
        {"boot: right GUI is bit 7", profileOf(Layout::boot), {231}, Bytes{0x80, 0, 0, 0, 0, 0, 0, 0}},
        {"boot after report id 1",
         profileOf(Layout::numberedBoot, 1),
         {44},
         Bytes{0x01, 0x00, 0x00, 44, 0, 0, 0, 0, 0}},
        {"bitmap 1: A", profileOf(Layout::bitmap, 1), {4}, bitmapA},
        {"bitmap 1: usage 119 and left Ctrl", profileOf(Layout::bitmap, 1), {119, 224}, bitmapEdge},
        {"bitmap with a modifier byte", profileOf(Layout::bitmap, 4, 28, true), {225, 229, 40},
         vendorBitmap},
        {"bitmap: past its bytes", profileOf(Layout::bitmap, 1, 15), {120}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SimKeyboard::report(c.profile, c.usages), c.want) << c.what;
    }
}

TEST(SimKeyReport, APressSendsTheWholeKeyStateToEveryOpenHandle) {
    auto hid = platform::SimHid::create();
    SimKeyboard kb(*hid, profileOf(Layout::numberedBoot, 1));
    const auto info = kb.device()->info();
    EXPECT_EQ(info.primaryUsagePage, 1u);
    EXPECT_EQ(info.primaryUsage, 6u);
    EXPECT_TRUE(info.usesReportIds);

    // Each accepted press or release sends one report of all the keys then held: {4}, {4, 30},
    // {30}. Releasing 4 moves 30 up into the first slot, so a slot does not belong to a key.
    EXPECT_TRUE(kb.press(4, true));
    EXPECT_TRUE(kb.press(30, true));
    EXPECT_TRUE(kb.press(4, false));
    // A refused usage sends no report and leaves the held set alone, hence 3 reports from five
    // calls. The last usage taken as a modifier is 231.
    EXPECT_FALSE(kb.press(0, true)) << "not a key";
    EXPECT_FALSE(kb.press(232, true)) << "past the modifiers";
    EXPECT_EQ(kb.reports(), 3);
    EXPECT_EQ(kb.held(), (std::set<int>{30}));
    std::vector<Bytes> sent;
    for (const auto& r : kb.device()->reports()) sent.push_back(r.bytes);
    EXPECT_EQ(sent, (std::vector<Bytes>{{1, 0, 0, 4, 0, 0, 0, 0, 0},
                                        {1, 0, 0, 4, 30, 0, 0, 0, 0},
                                        {1, 0, 0, 30, 0, 0, 0, 0, 0}}));
}

TEST(SimKeySteps, TheSwitchValueReadsUsagesAndDirections) {
    std::vector<std::string> bad;
    // Blanks around an entry and empty entries are skipped without complaint, hex is read (0x2C is
    // 44), and the steps keep their written order. Both ends of the range, 1 and 255, are
    // accepted, which is wider than press, where 232 is refused.
    const auto steps = parseKeySteps(" 4:down, 0x2C:up,,44:down ,255:up,1:down", &bad);
    EXPECT_EQ(steps, (std::vector<SimKeyStep>{{4, true}, {44, false}, {44, true}, {255, false},
                                              {1, true}}));
    EXPECT_TRUE(bad.empty());
    bad.clear();
    // A malformed entry gives no step and is reported by its own text, in the order written.
    // Nothing is salvaged from it: 4:down:up does not become 4:down.
    const auto none =
        parseKeySteps("0:down,256:down,4:press,4,:down,x:up,4:down:up,-4:down,0x:down", &bad);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(bad, (std::vector<std::string>{"0:down", "256:down", "4:press", "4", ":down",
                                             "x:up", "4:down:up", "-4:down", "0x:down"}));
}

// Both keyboards play the same script, but each keeps its own position and its own time of the
// last step. A tick returns true as long as one of them has steps left.
TEST(SimKeyPlayer, EachKeyboardStartsOnceListenedToAndStepsAGapApart) {
    auto hid = platform::SimHid::create();
    platform::FakeClock clock;
    SimKeyboard first(*hid, profileOf(Layout::boot));
    SimKeyboard second(*hid, profileOf(Layout::boot));
    bool secondPlays = false;
    // An empty condition, as for the first keyboard, means it may play. The second one's condition
    // reads secondPlays by reference, so changing the variable later takes effect at the next
    // tick.
    SimKeyPlayer player({{4, true}, {4, false}, {5, true}},
                        {{"first", &first, {}}, {"second", &second, [&] { return secondPlays; }}},
                        clock, 0.25);
    platform::ScopedHidService use(hid);

    // With no handle open the script waits without losing a step, and the tick still returns true
    // because nothing has been played.
    EXPECT_TRUE(player.tick());
    EXPECT_EQ(first.reports(), 0) << "nobody listens yet";
    auto h1 = platform::hidOpen(first.device()->ref());
    auto h2 = platform::hidOpen(second.device()->ref());
    ASSERT_TRUE(h1 && h2);

    EXPECT_TRUE(player.tick());
    EXPECT_EQ(first.reports(), 1) << "the first step at once";
    EXPECT_EQ(second.reports(), 0) << "its board does not play yet";
    // 0.2 falls short of the gap of 0.25; the further 0.05 completes it exactly, so a step is due
    // at the gap and not only after it.
    clock.advance(0.2);
    EXPECT_TRUE(player.tick());
    EXPECT_EQ(first.reports(), 1) << "within the gap";
    clock.advance(0.05);
    EXPECT_TRUE(player.tick());
    EXPECT_EQ(first.reports(), 2) << "a whole gap later";
    // A late tick plays one step, and the next one a gap after it.
    clock.advance(5.0);
    // The second keyboard's gap counts from this tick, when its first step plays, and not from the
    // time it was opened.
    secondPlays = true;
    EXPECT_TRUE(player.tick());
    EXPECT_EQ(first.reports(), 3);
    EXPECT_EQ(first.held(), (std::set<int>{5}));
    EXPECT_EQ(second.reports(), 1) << "each keyboard on its own";
    // 0.24 after its first step the second keyboard must still wait; the next 0.01 brings it to
    // 0.25. The first has finished by now, so only the second keeps the tick true.
    clock.advance(0.24);
    EXPECT_TRUE(player.tick());
    EXPECT_EQ(second.reports(), 1);
    clock.advance(0.01);
    EXPECT_TRUE(player.tick());
    clock.advance(0.25);
    // The tick that plays the last outstanding step already returns false; no extra tick is needed
    // to learn that the scripts are done.
    EXPECT_FALSE(player.tick()) << "both scripts done";
    EXPECT_EQ(second.reports(), 3);
    EXPECT_EQ(player.played(0), 3u);
    EXPECT_EQ(player.played(1), 3u);
}

}  // namespace
}  // namespace ovik::sim
