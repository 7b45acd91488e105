// The 0xDD keyboards' catalogue entries: their rows, places in the board
// list, key maps, interface finders, links and simulated stand-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app/board_list.h"
#include "boards/extra_link.h"
#include "drivers/flalpha/flalpha_catalog.h"
#include "drivers/flalpha/flalpha_link.h"
#include "drivers/flalpha/flalpha_proto.h"
#include "drivers/flalpha/sim/sim_flalpha.h"
#include "drivers/nuvoton/nuvoton_catalog.h"
#include "platform/hid/sim_hid.h"
#include "sim/sim_board.h"

namespace ovik {
namespace {

using BoardRef = std::shared_ptr<const Board>;
using platform::ScopedHidService;
using platform::SimHid;

// One expected catalogue entry. The board and the key map are held as callables, so building the
// table makes no board, and a test can call board() twice to see whether both calls give the same
// object.
struct Row {
    std::function<BoardRef()> board;
    const char* id;
    const char* title;
    int vid, pid;
    const char* prefix;
    int64_t leds;
    const char* tag;  // of the link
    bool probe;
    // Three bytes per LED in these rows: 128 LEDs give 384, 112 give 336 and 73 give 219. A row
    // whose leds change needs this changed with it.
    int ddBytes;
    const UnitKeyMap::Loaded& (*map)();
};

// Built on the first call and shared by the tests after that. The lambdas index into the catalogue
// lists without a bounds check, so EntriesAsTabled asserts the list sizes before it walks the
// rows.
const std::vector<Row>& rows() {
    using namespace catalog;
    static const std::vector<Row> r = {
        {[] { return flAlpha75()[0]; }, "fl-alpha75he", "Alpha75 HE", 0x19F5, 0xFB84,
         "lights.fl-alpha75he.", 128, "alpha75he-fb84", true, 384, FlAlpha::map},
        {[] { return flAlpha75()[1]; }, "fl-alpha75he-fb93", "Alpha75 HE", 0x19F5, 0xFB93,
         "lights.fl-alpha75he.", 128, "alpha75he-fb93", true, 384, FlAlpha::map},
        {[] { return readsonHw108(); }, "readson-hw108", "赤暴 HW108", 0x258A, 0x0049,
         "lights.readson-hw108.", 128, "readson-hw108", false, 384, ReadsonHw108::map},
        {[] { return rkK99()[0]; }, "rk-k99", "RK K99 星刃", 0x19F5, 0xA01C, "lights.rk-k99.", 112,
         "rk-k99-a01c", true, 336, RkK99::map},
        {[] { return rkK99()[1]; }, "rk-k99-a049", "RK K99 星刃", 0x19F5, 0xA049, "lights.rk-k99.",
         112, "rk-k99-a049", true, 336, RkK99::map},
        {[] { return rkR87ProV2(); }, "rk-r87prov2", "RK R87 Pro V2 · 测试", 0x19F5, 0xA021,
         "lights.rk-r87prov2.", 128, "rk-r87prov2", true, 384, RkR87ProV2::map},
        {[] { return vgnFlash68()[0]; }, "vgn-flash68", "VGN Flash68", 0x391D, 0x2007,
         "lights.vgn-flash68.", 73, "vgn-flash68", false, 219, VgnFlash68::map},
        {[] { return vgnFlash68()[1]; }, "vgn-flash68-2011", "VGN Flash68", 0x391D, 0x2011,
         "lights.vgn-flash68.", 73, "vgn-flash68-2011", false, 219, VgnFlash68::map},
        {[] { return vgnFlash68()[2]; }, "vgn-flash68-2009", "VGN Flash68+", 0x391D, 0x2009,
         "lights.vgn-flash68plus.", 73, "vgn-flash68-2009", false, 219, VgnFlash68::map},
        {[] { return hacker75m(); }, "hacker75m", "Hacker75M", 0x19F5, 0xFC20, "lights.hacker75m.",
         128, "hacker75m", true, 384, Hacker75M::map},
        {[] { return agx60(); }, "agx60", "CNCLVTT AGX60", 0xFEED, 0x5EE4, "lights.agx60.", 128,
         "agx60", false, 384, Agx60::map},
    };
    return r;
}

// The link a board makes, under the VGN Flash68's extra-LED wrapper.
const FlAlphaLink* inner(const std::shared_ptr<FrameLink>& link) {
    // The pointer form of dynamic_cast gives null on a mismatch, so a bare link falls through to
    // the second cast, and a null result means that neither shape held an FlAlphaLink. The result
    // owns nothing and lives as long as the caller's link.
    if (auto* x = dynamic_cast<const ExtraLink*>(link.get()))
        return dynamic_cast<const FlAlphaLink*>(x->inner.get());
    return dynamic_cast<const FlAlphaLink*>(link.get());
}

TEST(FlAlphaCatalogue, EntriesAsTabled) {
    ASSERT_EQ(catalog::flAlpha75().size(), 2u);
    ASSERT_EQ(catalog::rkK99().size(), 2u);
    ASSERT_EQ(catalog::vgnFlash68().size(), 3u);
    for (const Row& r : rows()) {
        const BoardRef b = r.board();
        SCOPED_TRACE(r.id);
        EXPECT_EQ(b->id, r.id);
        EXPECT_EQ(b->title, r.title);
        EXPECT_EQ(b->vid, r.vid);
        EXPECT_EQ(b->pid, r.pid);
        EXPECT_EQ(b->nkroID, -1);
        EXPECT_EQ(b->prefix, r.prefix);
        EXPECT_EQ(b->leds, r.leds);
        EXPECT_EQ(r.board().get(), b.get()) << "built once";
        // The key map loads and every key lies within the board's LEDs.
        const KeySlots& keys = r.map().keys;
        // Keeps the loop below from passing on an empty or half-loaded map.
        ASSERT_GE(keys.size(), 60u);
        EXPECT_EQ(b->baseKeys, keys);
        for (const KeySlot& k : keys) {
            // Slots count from 0 and take three bytes, so on a 73-LED board the last one allowed,
            // 72, fills bytes 216 to 218 of 219.
            EXPECT_GE(k.slot, 0);
            EXPECT_LT(k.slot, b->leds) << k.name;
        }
        // 0x29 is the HID usage of Escape, the key that ledTable insists on finding before it
        // accepts a keyboard's own table.
        EXPECT_TRUE(
            std::any_of(keys.begin(), keys.end(), [](const KeySlot& k) { return k.code == 0x29; }));

        const auto link = b->makeLink();
        // The first link is still held here, so the second cannot happen to get its address. It
        // has to stay in scope anyway, because l points into it.
        EXPECT_NE(link, b->makeLink()) << "a new link each time";
        const FlAlphaLink* l = inner(link);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->config().tag, r.tag);
        EXPECT_EQ(l->config().probe, r.probe);
        EXPECT_EQ(l->config().ddBytes, r.ddBytes);
        EXPECT_EQ(l->config().keys, keys);
        EXPECT_DOUBLE_EQ(l->frameInterval(), 0.033);
        // The byte count doubles as the mark of the Flash68 rows, the ones at 219.
        EXPECT_DOUBLE_EQ(l->config().ddAckSec, r.ddBytes == 219 ? 0.1 : 0.02);
        // The conditional binds looser than ||, so the two named tags expect 0 and the other rows
        // their product id. Wrapping one side in std::string makes == compare text; two char
        // pointers would compare addresses.
        EXPECT_EQ(
            l->config().pid,
            r.tag == std::string("agx60") || r.tag == std::string("readson-hw108") ? 0 : r.pid);
    }
    // Only the Flash68 lights its extra LEDs, from its key map.
    const auto x = std::dynamic_pointer_cast<ExtraLink>(catalog::vgnFlash68()[0]->makeLink());
    // Null if makeLink returned a plain link; stopping here turns a crash in the reads below into
    // a failure.
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->extra, VgnFlash68::map().extra);
    EXPECT_EQ(x->extra.size(), 5u);
    EXPECT_EQ(std::dynamic_pointer_cast<ExtraLink>(catalog::agx60()->makeLink()), nullptr);
}

TEST(FlAlphaCatalogue, PlacesInTheBoardList) {
    const auto boards = lightBoards();
    // A missing id is recorded as a failure, but the lambda still returns a position, the end of
    // the list. It uses EXPECT because ASSERT does not compile in a function that returns a value.
    const auto at = [&](const std::string& id) {
        const auto it = std::find_if(boards.begin(), boards.end(),
                                     [&](const BoardRef& b) { return b->id == id; });
        EXPECT_NE(it, boards.end()) << id;
        return it - boards.begin();
    };
    const char* order[] = {
        "fl-alpha75he",     "fl-alpha75he-fb93", "readson-hw108", "rk-k99",
        "rk-k99-a049",      "rk-r87prov2",       "vgn-flash68",   "vgn-flash68-2011",
        "vgn-flash68-2009", "hacker75m",         "agx60"};
    // Comparing neighbours settles the whole order. Other boards may stand between two of these,
    // since the test asks for less-than and not for adjacent places.
    for (size_t i = 1; i < std::size(order); ++i) EXPECT_LT(at(order[i - 1]), at(order[i]));
    for (const BoardRef& b : Nuvoton::boards()) EXPECT_LT(at(b->id), at("fl-alpha75he"));
}

// Sets what the finders are tested on; the rest of the simulated profile keeps its defaults.
sim::SimFlAlphaProfile profile(uint32_t vid, uint32_t pid, std::string product, size_t out) {
    sim::SimFlAlphaProfile s;
    s.vid = vid;
    s.pid = pid;
    s.product = std::move(product);
    s.maxOutputReportSize = out;
    return s;
}

TEST(FlAlphaCatalogue, FindersPickTheLightingInterface) {
    // The keyboards pile up on this one service, so the order of the steps matters: the 32-byte
    // Alpha75 can win only before its 64-byte twin is plugged in.
    auto hid = SimHid::create();
    ScopedHidService use(hid);
    for (const Row& r : rows()) EXPECT_FALSE(r.board()->isPresent()) << r.id;

    // Interfaces with short output reports: the Alpha75 takes the first
    // anyway, the Flash68 none.
    sim::SimFlAlpha a(*hid, profile(0x19F5, 0xFB84, "Alpha75", 32));
    sim::SimFlAlpha v(*hid, profile(0x391D, 0x2011, "Flash68", 32));
    EXPECT_TRUE(catalog::flAlpha75()[0]->isPresent());
    EXPECT_EQ(FlAlpha::iface(0x19F5, 0xFB84), a.device()->ref());
    EXPECT_FALSE(catalog::vgnFlash68()[1]->isPresent());
    sim::SimFlAlpha a2(*hid, profile(0x19F5, 0xFB84, "Alpha75", 64));
    EXPECT_EQ(FlAlpha::iface(0x19F5, 0xFB84), a2.device()->ref()) << "64 bytes wins";

    // The HW108 needs "ZXW" in its name, any case.
    sim::SimFlAlpha hw(*hid, profile(0x258A, 0x0049, "Gaming Keyboard", 64));
    // Ids and report size are right here, so the name alone keeps it out.
    EXPECT_FALSE(catalog::readsonHw108()->isPresent());
    sim::SimFlAlpha hw2(*hid, profile(0x258A, 0x0049, "zxw kb", 64));
    EXPECT_TRUE(catalog::readsonHw108()->isPresent());

    // The AGX60 needs exactly 64 bytes; its name in any case and with blanks.
    sim::SimFlAlpha g65(*hid, profile(0xFEED, 0x5EE4, "AGX60", 65));
    EXPECT_FALSE(catalog::agx60()->isPresent());
    sim::SimFlAlpha g(*hid, profile(0xFEED, 0x5EE4, "cnclvtt a g x 6 0", 64));
    EXPECT_TRUE(catalog::agx60()->isPresent());
    // The 65-byte keyboard is still plugged in and came first, so the finder has to pass over it.
    EXPECT_EQ(Agx60::iface(), g.device()->ref());

    // A device that does not state its output size is not taken.
    platform::SimDeviceProfile bare;
    bare.vendorId = 0x391D;
    bare.productId = 0x2007;
    bare.usagePage = 1;
    bare.usage = 0;
    bare.missing = {platform::HidProperty::maxOutputReportSize};
    hid->add(bare);
    EXPECT_FALSE(catalog::vgnFlash68()[0]->isPresent());
    // The second copy differs in stating its output size and in nothing else, so that property
    // decides the result.
    bare.missing.clear();
    hid->add(bare);
    EXPECT_TRUE(catalog::vgnFlash68()[0]->isPresent());
}

// Every id has a simulated keyboard that the catalogue's own link lights on
// the board's keys and leaves when released.
TEST(FlAlphaCatalogue, SimulatedStandInsShowWhatTheLinksSend) {
    for (const Row& r : rows()) {
        SCOPED_TRACE(r.id);
        // A fresh service per row, so a keyboard from the row before cannot answer for this one.
        // The keyboard and the link are declared later and are therefore destroyed before it.
        auto hid = SimHid::create();
        ScopedHidService use(hid);
        const sim::SimFamily* family = nullptr;
        for (const auto& f : sim::simFamilies()) {
            if (std::count(f.boardIds.begin(), f.boardIds.end(), r.id) > 0) family = &f;
        }
        ASSERT_NE(family, nullptr);
        const auto kb = family->make(*hid, r.id);
        ASSERT_NE(kb, nullptr);
        const BoardRef board = r.board();
        ASSERT_TRUE(board->isPresent());
        const auto link = board->makeLink();
        Frame f(kFrameBytes);
        // Red moves by 15 from slot to slot, and as 15 is odd, no two of slots 0 to 127 share a
        // value modulo 256. A key lit from the wrong slot therefore shows: slot 0 starts at 3,
        // slot 1 at 18, slot 17 at 2.
        for (size_t i = 0; i < f.size(); ++i) f[i] = uint8_t(i * 5 + 3);
        ASSERT_TRUE(link->send(f));
        // A frame counts once however many packets carry it: at up to 56 bytes a packet, 219 bytes
        // take 4, 336 take 6 and 384 take 7.
        EXPECT_EQ(kb->frames(), 1);
        EXPECT_FALSE(kb->handedBack());
        const auto shown = kb->slotColors(128);
        for (const KeySlot& k : board->keys) {
            // slotColors reports by slot and not by LED number, so one offset serves both the
            // frame and the shown colours.
            const size_t at = size_t(k.slot) * 3;
            EXPECT_EQ(Frame(shown.begin() + at, shown.begin() + at + 3),
                      Frame(f.begin() + at, f.begin() + at + 3))
                << k.name;
        }
        link->release();
        EXPECT_TRUE(kb->handedBack());
    }
}

}  // namespace
}  // namespace ovik
