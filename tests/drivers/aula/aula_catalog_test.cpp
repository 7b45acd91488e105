// The AULA-chip catalogue: every entry's fields, key map and link, the
// finders that tell keyboards on shared ids apart, and the key maps' LED
// numbering against the receivers' order tables.
#include "drivers/aula/aula_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "drivers/aula/al98_rx_link.h"
#include "drivers/aula/aula_wired_link.h"
#include "drivers/aula/f87v2_link.h"
#include "drivers/aula/nova98_link.h"
#include "drivers/aula/nova98_rx_link.h"
#include "drivers/aula/sim/sim_aa35_rx.h"
#include "drivers/aula/sim/sim_aula_wired.h"
#include "drivers/aula_fixture.h"

namespace ovik::aulatest {
namespace {

using BoardRef = std::shared_ptr<const Board>;

// One expected row. The fields down to like are compared with the Board, those after it with the
// Params of the link that the Board makes.
struct Entry {
    BoardRef board;
    const char* id;
    const char* title;
    int vid, pid;
    // Points at the map that the driver class hands out by reference, so the test compares
    // contents and no row holds its own copy.
    const KeySlots* keys;
    const char* prefix;
    int64_t leds;
    // The two ways of matching a product name: named is compared with Board::product and like with
    // Board::productLike. No row fills both, and a row with neither expects both to be empty.
    std::optional<std::string> named, like;
    // link
    const char* tag;
    // A packet carries 14 LEDs, so this number and leds must agree in a row: 8 packets give 112
    // LEDs and 9 give 126.
    int packets;
    // False for the F87 Pro V2 rows alone. That link may send just the packets that changed, where
    // the others resend the whole frame.
    bool alwaysFull;
    // In seconds: 0.06 for most rows and 0.02 for the F87 Pro V2.
    double replyWait;
    uint8_t amp;
};

// Builds the table by hand, from literals, so that a changed value in the catalogue shows up as a
// mismatch. Only the key maps and the F87 Pro V2 PIDs are taken from the driver classes.
std::vector<Entry> wiredEntries() {
    using namespace catalog;
    const auto none = std::nullopt;
    // Several rows share a USB id: nut87 and nut75 are both 0C45:880C, while x87, x75pro, neo108
    // and langtu-t87 are all 0C45:8006. The id string is therefore what tells rows apart, not the
    // vid and pid.
    std::vector<Entry> e = {
        {aulaF87S(), "aula-f87s", "F87S 8K · 测试", 0x38A6, 0x2908, &AulaF87S::keys(),
         "lights.aula-f87s.", 112, none, none, "aula-f87s", 8, true, 0.06, 0},
        {nova98(), "aula-nova98", "NOVA98 · 测试", 0x38A6, 0x273B, &Nova98::keys(),
         "lights.aula-nova98.", 112, none, none, "aula-nova98", 8, true, 0.06, 0},
        {nut87(), "nut87", "NUT87", 0x0C45, 0x880C, &NUT87::keys(), "lights.nut87.", 126, none,
         none, "nut87", 9, true, 0.06, 0},
        {dk108(), "dk108", "前行者 DK108 · 测试", 0x0C45, 0x8801, &DK108::keys(), "lights.dk108.",
         126, none, none, "dk108", 9, true, 0.06, 0},
        {vega108(), "vega108", "VEGA108 · 测试", 0x0C45, 0x8802, &Vega108::keys(),
         "lights.vega108.", 126, "VEGA108", none, "vega108", 9, true, 0.06, 0},
        {ganssGs3108(), "ganss-gs3108t-pro", "GS3108T Pro · 测试", 0x05AC, 0x024F,
         &GanssGs3108::keys(), "lights.ganss-gs3108t-pro.", 126, "GS3108T-PRO", none,
         "ganss-gs3108t-pro", 9, true, 0.06, 0},
        {nut75(), "nut75", "NUT75", 0x0C45, 0x880C, &NUT75::keys(), "lights.nut75.", 112, "NUT75",
         none, "nut75", 8, true, 0.06, 0},
        {sunny75(), "imk-sunny75", "Sunny75", 0x0C45, 0x8063, &Sunny75::keys(),
         "lights.imk-sunny75.", 112, none, "SUNNY75", "sunny75", 8, true, 0.06, 0},
        {x87(), "x87", "X87", 0x0C45, 0x8006, &X87::keys(), "lights.x87.", 112, "X87", none, "x87",
         8, true, 0.06, 4},
        {x75pro(), "x75pro", "X75 Pro", 0x0C45, 0x8006, &X75Pro::keys(), "lights.x75pro.", 126,
         "X75 Pro", none, "x75pro", 9, true, 0.06, 0},
        {neo108v2(), "neo108v2", "NEO108 V2 · 测试", 0x0C45, 0x80C2, &Neo108::keys(),
         "lights.neo108v2.", 126, none, "NEO108-V2", "neo108v2", 9, true, 0.06, 0},
        {aulaMini60(), "aula-mini60", "MINI 60 HE", 0x0C45, 0x80A2, &AulaMini60::keys(),
         "lights.aula-mini60.", 126, none, none, "aula-mini60", 9, true, 0.06, 0},
        {al98pro(), "yunzii-al98pro", "AL98 PRO", 0x38A6, 0x273D, &AL98Pro::keys(),
         "lights.yunzii-al98pro.", 112, none, "AL98", "al98pro", 8, true, 0.06, 0},
    };
    // Runs parallel to F87V2::pids: the loop below reads both with the same index, so a PID added,
    // removed or moved there needs the same change here.
    const char* f87ids[] = {"f87v2",      "f87v2-2748", "f87v2-2736", "f87v2-2711", "f87v2-2746",
                            "f87v2-2737", "f87v2-2712", "f87v2-2738", "f87v2-2747"};
    // One board per PID. They differ in id and pid only; key map, prefix, tag and timing are the
    // same for all of them. The catalogue's at(i) throws if it holds fewer boards than there are
    // PIDs.
    for (size_t i = 0; i < F87V2::pids.size(); ++i) {
        e.push_back({f87v2().at(i), f87ids[i], "F87 Pro V2", 0x38A6, int(F87V2::pids[i]),
                     &F87V2::keys(), "lights.f87v2.", 112, none, none, "f87v2", 8, false, 0.02, 0});
    }
    // The name asked for is spelled NE0108, with a digit zero as the third character. The V2 row
    // above has the letter O, and the finder tests below depend on that difference.
    e.push_back({neo108().at(0), "neo108", "NEO108 · 测试", 0x0C45, 0x8006, &Neo108::keys(),
                 "lights.neo108.", 126, none, "NE0108 Gaming Keyboard", "neo108", 9, true, 0.06,
                 0});
    // Differs from the row before in its id, its PID and its key map, which is the ISO one with
    // 109 keys instead of 108. Prefix and tag stay shared.
    e.push_back({neo108().at(1), "neo108-8007", "NEO108 · 测试", 0x0C45, 0x8007, &Neo108::isoKeys(),
                 "lights.neo108.", 126, none, "NE0108 Gaming Keyboard", "neo108", 9, true, 0.06,
                 0});
    // Three PIDs use one key map, one prefix and one tag. The third also has a title of its own.
    e.push_back({langtuT87().at(0), "langtu-t87", "T87 · 测试", 0x0C45, 0x8006, &LangtuT87::keys(),
                 "lights.langtu-t87.", 112, none, "T87", "langtu-t87", 8, true, 0.06, 0});
    e.push_back({langtuT87().at(1), "langtu-t87-8008", "T87 · 测试", 0x0C45, 0x8008,
                 &LangtuT87::keys(), "lights.langtu-t87.", 112, none, "T87", "langtu-t87", 8, true,
                 0.06, 0});
    e.push_back({langtuT87().at(2), "langtu-t87-80a1", "T87 Ultra · 测试", 0x0C45, 0x80A1,
                 &LangtuT87::keys(), "lights.langtu-t87.", 112, none, "T87", "langtu-t87", 8, true,
                 0.06, 0});
    return e;
}

class AulaCatalogTest : public AulaWorld {};

TEST_F(AulaCatalogTest, EveryWiredEntryHasItsRowItsMapAndItsLink) {
    const auto entries = wiredEntries();
    // The table reaches into these three groups by index, so a board added to a group would go
    // unchecked without the size tests.
    EXPECT_EQ(catalog::f87v2().size(), 9u);
    EXPECT_EQ(catalog::neo108().size(), 2u);
    EXPECT_EQ(catalog::langtuT87().size(), 3u);
    for (const Entry& e : entries) {
        // Adds the id to every failure message inside the loop, as the checks themselves don't say
        // which row they belong to.
        SCOPED_TRACE(e.id);
        // An ASSERT, since the next line dereferences the pointer. A null board ends the whole
        // test rather than this row.
        ASSERT_TRUE(e.board);
        const Board& b = *e.board;
        EXPECT_EQ(b.id, e.id);
        EXPECT_EQ(b.title, e.title);
        EXPECT_EQ(b.vid, e.vid);
        EXPECT_EQ(b.pid, e.pid);
        // No wired entry has an NKRO id; the receiver entries further down expect 2.
        EXPECT_EQ(b.nkroID, -1);
        EXPECT_EQ(b.prefix, e.prefix);
        EXPECT_EQ(b.leds, e.leds);
        EXPECT_EQ(b.product, e.named);
        EXPECT_EQ(b.productLike, e.like);
        // Compares the maps slot by slot, not their addresses.
        EXPECT_EQ(b.baseKeys, *e.keys);
        // An empty map would let the loop below pass without a single check.
        ASSERT_FALSE(e.keys->empty());
        for (const KeySlot& k : *e.keys) {
            EXPECT_GE(k.slot, 0) << k.name;
            // With 8 packets the highest slot that reaches the keyboard is 8 * 14 - 1 = 111, with
            // 9 it is 125. A key numbered above that would stay dark without any error.
            EXPECT_LT(k.slot, int64_t(e.packets) * 14) << k.name;  // the link sends it
        }
        EXPECT_FALSE(b.isPresent());  // nothing is plugged in

        // Held in a local because wired and p below point into this object.
        const auto link = b.makeLink();
        // The cast also accepts classes derived from F87V2Link, so a model may have its own link
        // class as long as it keeps these Params.
        const auto* wired = dynamic_cast<const F87V2Link*>(link.get());
        ASSERT_NE(wired, nullptr);
        const F87V2Link::Params& p = wired->params();
        EXPECT_EQ(p.tag, e.tag);
        EXPECT_EQ(p.vid, e.vid);
        EXPECT_EQ(p.pid, e.pid);
        EXPECT_EQ(p.packets, e.packets);
        EXPECT_EQ(p.alwaysFull, e.alwaysFull);
        EXPECT_DOUBLE_EQ(p.replyWait, e.replyWait);
        EXPECT_EQ(p.amp, e.amp);
        // Building a link must not open the keyboard; that waits for the first send.
        EXPECT_FALSE(link->connected());
    }
}

// Both receivers have the id 0C45:FEFC, so productLike is the field that separates them. Unlike
// the wired entries, each expects a link class of its own.
TEST_F(AulaCatalogTest, ReceiverEntries) {
    const Board& al = *catalog::al98pro24g();
    EXPECT_EQ(al.id, "yunzii-al98pro-24g");
    EXPECT_EQ(al.title, "AL98 PRO · 2.4G");
    EXPECT_EQ(al.vid, 0x0C45);
    EXPECT_EQ(al.pid, 0xFEFC);
    EXPECT_EQ(al.nkroID, 2);
    EXPECT_EQ(al.prefix, "lights.yunzii-al98pro.");  // shared with the cable entry
    EXPECT_EQ(al.productLike, "AL98");
    EXPECT_EQ(al.leds, 112);
    EXPECT_EQ(al.baseKeys, AL98Pro::keys());
    // The temporary link lives until the end of this statement, long enough for the cast to be
    // compared with null.
    EXPECT_NE(dynamic_cast<AL98RxLink*>(al.makeLink().get()), nullptr);

    const Board& nova = *catalog::nova98Rx();
    EXPECT_EQ(nova.id, "aula-nova98-24g");
    EXPECT_EQ(nova.title, "NOVA98 · 2.4G 测试");
    EXPECT_EQ(nova.vid, 0x0C45);
    EXPECT_EQ(nova.pid, 0xFEFC);
    EXPECT_EQ(nova.nkroID, 2);
    // Not shared with the cable entry, whose prefix is "lights.aula-nova98.", so this differs from
    // the AL98 pair above.
    EXPECT_EQ(nova.prefix, "lights.aula-nova98-24g.");
    EXPECT_EQ(nova.productLike, "NOVA98");
    EXPECT_EQ(nova.leds, 112);
    EXPECT_EQ(nova.baseKeys, Nova98::keys());
    EXPECT_NE(dynamic_cast<Nova98RxLink*>(nova.makeLink().get()), nullptr);
}

TEST_F(AulaCatalogTest, TheReceiverEntryGivesWayToTheCable) {
    // The receiver is plugged in alone first. Without that check, the false result below could
    // just mean that it was never found.
    sim::SimAa35Rx rx(*hid, sim::SimAa35RxProfile::al98());
    EXPECT_TRUE(catalog::al98pro24g()->isPresent());
    // Both devices are connected from here on. The answer of the receiver entry changes although
    // the receiver is still there, so isPresent has to look afresh at each call.
    sim::SimAulaWired wired(*hid, {.vid = 0x38A6, .pid = 0x273D, .product = "YUNZII AL98 PRO"});
    EXPECT_FALSE(catalog::al98pro24g()->isPresent());
    EXPECT_TRUE(catalog::al98pro()->isPresent());
}

// The receivers address keys by position; the maps number them so that the
// key at position i has the slot the order table gives position i.
TEST(AulaKeyMaps, ReceiverBoardsAgreeWithTheOrderTables) {
    // Holds references to the maps and a view of the order tables, so nothing is copied until the
    // sort needs a copy.
    const struct {
        const char* what;
        const KeySlots& keys;
        std::span<const uint8_t> order;
        size_t count;
    } cases[] = {
        {"AL98 PRO", AL98Pro::keys(), AL98Rx::order, 98},
        {"NOVA98", Nova98::keys(), Nova98Rx::order, 97},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Stops at a wrong key count. One missing key would shift every position after it and bury
        // the cause under dozens of slot mismatches.
        ASSERT_EQ(c.keys.size(), c.count);
        // Reading order: top row first, left to right.
        KeySlots reading = c.keys;
        // Two keys are in the same row only if their y values are exactly equal; a key drawn
        // slightly lower than its neighbours would sort after the whole row. Keys with equal x and
        // y keep their order in the map.
        std::stable_sort(reading.begin(), reading.end(), [](const KeySlot& a, const KeySlot& b) {
            if (a.rect.y != b.rect.y) return a.rect.y < b.rect.y;
            return a.rect.x < b.rect.x;
        });
        // Here i is the position the receiver uses and order[i] is the slot expected there, so a
        // failure names both the position and the key found at it.
        for (size_t i = 0; i < reading.size(); ++i) {
            EXPECT_EQ(reading[i].slot, c.order[i]) << "position " << i << " " << reading[i].name;
        }
    }
}

TEST(AulaKeyMaps, EveryMapHasItsKeysOnceEach) {
    // The counts are written out by hand, so a key lost from a map or added to it fails even when
    // all slots and codes are still unique.
    const struct {
        const char* name;
        const KeySlots& keys;
        size_t count;
    } cases[] = {
        {"f87v2_map", F87V2::keys(), 87},
        {"aula_nova98_map", Nova98::keys(), 97},
        {"nut87_map", NUT87::keys(), 87},
        {"eweadn_dk108_map", DK108::keys(), 107},
        {"vega108_map", Vega108::keys(), 108},
        {"ganss_gs3108t_pro_map", GanssGs3108::keys(), 108},
        {"nut75_map", NUT75::keys(), 83},
        {"sunny75_map", Sunny75::keys(), 83},
        {"x87_map", X87::keys(), 87},
        {"x75pro_map", X75Pro::keys(), 83},
        {"neo108_map", Neo108::keys(), 108},
        {"neo108iso_map", Neo108::isoKeys(), 109},
        {"aula_mini60_map", AulaMini60::keys(), 61},
        {"yunzii_al98pro_map", AL98Pro::keys(), 98},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.keys.size(), c.count);
        // Started anew for each map, as different keyboards may reuse the same slots and codes.
        std::set<int64_t> seenSlots, seenCodes;
        for (const KeySlot& k : c.keys) {
            // insert reports false in second when the value was already there. Two keys on one
            // slot would light the same LED.
            EXPECT_TRUE(seenSlots.insert(k.slot).second) << k.name;
            // Keys without a positive code are left out, so several of them may share the same
            // value; their slots must still differ.
            if (k.code > 0) {
                EXPECT_TRUE(seenCodes.insert(k.code).second) << k.name;
            }
        }
        // Code 44 is 0x2C, the space bar in the USB HID keyboard usages. Finding it shows that the
        // codes follow that table.
        const bool hasSpace = std::any_of(c.keys.begin(), c.keys.end(),
                                          [](const KeySlot& k) { return k.code == 44; });
        EXPECT_TRUE(hasSpace);
    }
}

// --- finders ---------------------------------------------------------------------

class AulaFinderTest : public AulaWorld {
  protected:
    // Plugs a simulated keyboard into the fixture's HID world and returns its device. The report
    // sizes are taken as output first and input second, the reverse of the profile's fields, so a
    // caller passing both must mind the order.
    std::shared_ptr<platform::SimDevice> add(uint32_t vid, uint32_t pid, const std::string& product,
                                             size_t out = 64, size_t in = 64) {
        kbs.push_back(std::make_unique<sim::SimAulaWired>(
            *hid, sim::SimAulaWiredProfile{.vid = vid,
                                           .pid = pid,
                                           .product = product,
                                           .maxInputReportSize = in,
                                           .maxOutputReportSize = out}));
        return kbs.back()->device();
    }
    // Turns a finder's result into text that can be compared, with a readable word for null, so a
    // finder that finds nothing fails the check instead of crashing it.
    static std::string productOf(const platform::HidDeviceRef& d) {
        return d ? d->info().product : std::string("(none)");
    }
    // Keeps the keyboards alive for the length of a test. The pointers leave each keyboard where
    // it is when the vector grows, and the vector is destroyed before the base fixture.
    std::vector<std::unique_ptr<sim::SimAulaWired>> kbs;
};

// Both keyboards answer to the same vid and pid, so only the name can decide. The second name has
// blanks around it and is in lower case, and must still match; the device keeps its name
// unchanged.
TEST_F(AulaFinderTest, Nut87AndNut75OnOneIdEachFindTheirOwn) {
    add(0x0C45, 0x880C, "NUT87 Keyboard");
    add(0x0C45, 0x880C, " nut75 ");
    EXPECT_EQ(productOf(NUT87::iface()), "NUT87 Keyboard");
    EXPECT_EQ(productOf(NUT75::iface()), " nut75 ");
}

TEST_F(AulaFinderTest, ProductRulesPerModel) {
    // The rules differ by model. X87 drops blanks but neither a line break nor a difference in
    // case, while NE0108 accepts both. Some finders also look at the output report size, which is
    // why DK108 and Langtu appear with 32 bytes as well.
    const struct {
        const char* what;
        uint32_t pid;
        const char* product;
        size_t out;
        // Holds either a finder without arguments or a lambda that fixes the PID for the finders
        // that take one.
        std::function<platform::HidDeviceRef()> find;
        bool found;
    } cases[] = {
        {"x87 in lower case", 0x8006, "x87", 64, &X87::iface, false},
        {"X87 with blanks", 0x8006, "  X87 ", 64, &X87::iface, true},
        {"X87 with a line break", 0x8006, "X87\n", 64, &X87::iface, false},
        {"X75 Pro", 0x8006, "X75 Pro", 64, &X75Pro::iface, true},
        {"X75 PRO", 0x8006, "X75 PRO", 64, &X75Pro::iface, false},
        {"iMK Sunny 75", 0x8063, "iMK Sunny 75", 64, &Sunny75::iface, true},
        {"NEO108 with the letter O", 0x8006, "NEO108 Gaming Keyboard", 64,
         [] { return Neo108::iface(0x8006); }, false},
        {"NE0108 with the digit 0", 0x8006, "NE0108 Gaming Keyboard", 64,
         [] { return Neo108::iface(0x8006); }, true},
        {"NE0108 on the ISO PID", 0x8007, " ne0108 gaming keyboard\n", 64,
         [] { return Neo108::iface(0x8007); }, true},
        {"NEO108-V2", 0x80C2, "NEO108-V2", 64, [] { return Neo108::iface(0x80C2); }, true},
        {"NE0108 name on the V2 PID", 0x80C2, "NE0108 Gaming Keyboard", 64,
         [] { return Neo108::iface(0x80C2); }, false},
        {"DK108", 0x8801, "DK108", 64, &DK108::iface, true},
        {"DK108 with 32-byte reports", 0x8801, "DK108", 32, &DK108::iface, false},
        {"VEGA108", 0x8802, "vega108", 64, &Vega108::iface, true},
        {"Newmine T87-USB", 0x8006, "Newmine T87-USB", 64, [] { return LangtuT87::iface(0x8006); },
         true},
        {"T87 Ultra-USB", 0x80A1, "T87 Ultra-USB", 64, [] { return LangtuT87::iface(0x80A1); },
         true},
        {"langtu t87-usb", 0x8008, "langtu t87-usb", 64, [] { return LangtuT87::iface(0x8008); },
         true},
        {"Langtu T87 without -USB", 0x8006, "Langtu T87", 64,
         [] { return LangtuT87::iface(0x8006); }, false},
        {"Langtu with 32-byte reports", 0x8006, "Langtu T87-USB", 32,
         [] { return LangtuT87::iface(0x8006); }, false},
    };
    for (const auto& c : cases) {
        // Every row gets an empty HID world. Many rows use PID 0x8006, and a keyboard left over
        // from an earlier row could otherwise be found in place of this one.
        auto world = platform::SimHid::create(clock);
        // Makes the new world the one that finders search until the end of this pass.
        platform::ScopedHidService use(world);
        sim::SimAulaWired kb(
            *world,
            {.vid = 0x0C45, .pid = c.pid, .product = c.product, .maxOutputReportSize = c.out});
        // Only the fact of finding is compared, which is enough because the world holds a single
        // keyboard.
        EXPECT_EQ(c.find() != nullptr, c.found) << c.what;
    }
}

TEST_F(AulaFinderTest, TheAl98AndF87sFindersTakeAnyNameHoldingTheirText) {
    // Lower case and a maker's name in front, yet the search for AL98 must succeed.
    add(0x38A6, 0x273D, "yunzii al98 pro");
    add(0x38A6, 0x2908, "AULA F87S 8K");
    EXPECT_TRUE(AL98Pro::isPresent());
    EXPECT_TRUE(AulaF87S::isPresent());
    // The F87 Pro V2 takes the first interface of its PID, whatever its name.
    add(0x38A6, 0x2711, "");
    EXPECT_TRUE(F87V2::isPresent(0x2711));
    // Nothing is plugged in under this PID, so the three keyboards present, one of them from the
    // same maker id and a neighbouring PID, must not count.
    EXPECT_FALSE(F87V2::isPresent(0x2710));
}

TEST_F(AulaFinderTest, TheMini60AndTheT87UltraShareAPid) {
    // The T87 Ultra goes in first, so a Mini 60 finder that took the first keyboard on this PID
    // would return the wrong one.
    add(0x0C45, 0x80A1, "T87 Ultra-USB");
    add(0x0C45, 0x80A1, "AULA MINI 60 HE");
    EXPECT_EQ(productOf(AulaMini60::iface()), "AULA MINI 60 HE");
    EXPECT_EQ(productOf(LangtuT87::iface(0x80A1)), "T87 Ultra-USB");
    // Follows the keyboard that was found. The value used when there is none is 0x80A2, so the
    // result cannot come from that default.
    EXPECT_EQ(AulaMini60::foundPid(), 0x80A1u);
}

TEST_F(AulaFinderTest, Mini60PidDefaultsTo80A2) {
    // With no keyboard connected the function still returns a usable PID rather than zero.
    EXPECT_EQ(AulaMini60::foundPid(), 0x80A2u);
    add(0x0C45, 0x80B1, "MINI60");
    EXPECT_EQ(AulaMini60::foundPid(), 0x80B1u);
}

// The id 05AC:024F is shared with other boards, so the name check must accept one device and
// refuse the other on equal ids.
TEST_F(AulaFinderTest, TheGanssKeyboardIsToldApartFromSonixBoards) {
    auto dev = add(0x05AC, 0x024F, "GS3108T-PRO");
    EXPECT_TRUE(GanssGs3108::isName(dev->info()));
    EXPECT_TRUE(GanssGs3108::isPresent());
    // Plugged in after isPresent was checked, since only isName is asked about this device.
    auto other = add(0x05AC, 0x024F, "KT68 Keyboard");
    EXPECT_FALSE(GanssGs3108::isName(other->info()));
}

TEST_F(AulaFinderTest, OnlyTheLightingInterfaceCounts) {
    // Built directly because add has no parameter for the usage page. Ids and name are right for a
    // NUT87, so the usage page is the one reason left to refuse it.
    kbs.push_back(std::make_unique<sim::SimAulaWired>(
        *hid, sim::SimAulaWiredProfile{
                  .vid = 0x0C45, .pid = 0x880C, .product = "NUT87", .usagePage = 0xFF60}));
    EXPECT_FALSE(NUT87::isPresent());
}

}  // namespace
}  // namespace ovik::aulatest
