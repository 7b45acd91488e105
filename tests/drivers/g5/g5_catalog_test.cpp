// The G5 family's entries, their presence and their links.
#include "drivers/g5/g5_catalog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "drivers/common/iface_gate.h"
#include "drivers/common/template_map.h"
#include "drivers/feature/f87pro_link.h"
#include "drivers/g5/g5_link.h"
#include "drivers/g5/g5_proto.h"
#include "drivers/g5/sim/sim_g5_kb.h"
#include "drivers/feature_fixture.h"

namespace ovik {
namespace {

using BoardRef = std::shared_ptr<const Board>;
using Psd = G5Model::Psd;

// Turns a catalogue function into a lambda without captures, which converts to the plain function
// pointer in Entry::board. The board is fetched only when that pointer is called, and its result
// is converted to BoardRef there.
#define ENTRY(fn) [] { return BoardRef(catalog::fn()); }

// One expected catalogue row. minGap is the pause between frames in seconds. order says which
// colour byte of the frame goes out first, second and third: {1, 0, 2} sends f[1], f[0], f[2]. pid
// alone does not identify a row, since two of them share 0x01B9 and differ in psd.
struct Entry {
    BoardRef (*board)();
    const char* id;
    const char* title;
    int pid;
    const char* map;
    size_t keys;
    Psd psd;  // what the keyboard answers
    double minGap;
    std::vector<int> order;
};

// The order of the rows matters to present(), which reports ids in this order whatever the order
// of plugging in.
const std::vector<Entry>& entries() {
    static const std::vector<Entry> rows = {
        {ENTRY(b75),
         "ilovbee-b75",
         "B75",
         0x01E7,
         "b75_map",
         83,
         {0, 0, 0, 0, 0x00, 0x12},
         0.04,
         {1, 0, 2}},
        {ENTRY(lingbaoK98Pro),
         "lingbao-k98pro",
         "K98 Pro · 带屏",
         0x019D,
         "lingbao_k98pro_map",
         98,
         {0x06, 0, 0, 0, 0, 0x42},
         0.05,
         {0, 1, 2}},
        {ENTRY(mchoseZ75),
         "mchose-z75",
         "迈从 Z75",
         0x01B9,
         "z75_map",
         83,
         {0x0A, 0, 0, 0, 0, 0x01},
         0.04,
         {0, 1, 2}},
        {ENTRY(rkT75),
         "rk-t75",
         "RK T75",
         0x01F4,
         "rk_t75_map",
         83,
         {0x0A, 0, 0, 0, 0, 0x15},
         0.04,
         {1, 0, 2}},
        {ENTRY(vgnV98v3),
         "vgn-v98pro-v3",
         "V98Pro V3",
         0x024E,
         "vgn98v3_map",
         98,
         {0x0A, 0, 0, 0, 0, 0x2C},
         0.04,
         {0, 1, 2}},
        {ENTRY(vgnV98v3b),
         "vgn-v98pro-v3b",
         "V98Pro V3",
         0x027E,
         "vgn98v3_map",
         98,
         {0x0A, 0, 0, 0, 0, 0x2C},
         0.04,
         {0, 1, 2}},
        {ENTRY(mchoseG98Pro),
         "mchose-g98pro",
         "迈从 G98 Pro · 测试",
         0x01B9,
         "g98pro_map",
         98,
         {0x0A, 0, 0, 0, 0, 0x03},
         0.04,
         {0, 1, 2}},
        {ENTRY(rkR87ProRF),
         "rk-r87pro-rf",
         "RK R87 Pro · 测试",
         0x01CB,
         "rk_r87pro_rf_map",
         87,
         {0x0A, 0, 0, 0, 0, 0x04},
         0.04,
         {1, 0, 2}},
    };
    return rows;
}

class CatalogG5Test : public test::FeatureFixture {
  protected:
    // Plugs in a simulated keyboard and keeps it plugged in after the call. The returned reference
    // stays valid when more are added, because kbs_ holds pointers and only those move when the
    // vector grows.
    sim::SimG5Kb& keyboard(int pid, Psd psd, std::array<int, 3> order = {0, 1, 2}) {
        sim::SimG5Kb::Options o;
        o.pid = static_cast<uint32_t>(pid);
        o.psd = psd;
        o.order = order;
        kbs_.push_back(std::make_unique<sim::SimG5Kb>(*hid_, o));
        return *kbs_.back();
    }
    std::vector<std::string> present() {
        std::vector<std::string> ids;
        for (const auto& e : entries()) {
            if (e.board()->isPresent()) ids.push_back(e.id);
        }
        return ids;
    }
    // Members of this class are destroyed before those of the base fixture, so the keyboards go
    // before the HID service they were built on.
    std::vector<std::unique_ptr<sim::SimG5Kb>> kbs_;
};

TEST_F(CatalogG5Test, EveryEntryHasItsIdsMapPrefixAndLink) {
    for (const auto& e : entries()) {
        SCOPED_TRACE(e.id);
        const BoardRef b = e.board();
        // Asking twice must give the same shared board, not an equal copy.
        EXPECT_EQ(b, e.board());
        EXPECT_EQ(b->id, e.id);
        EXPECT_EQ(b->title, e.title);
        EXPECT_EQ(b->vid, 0x258A);
        EXPECT_EQ(b->pid, e.pid);
        EXPECT_EQ(b->nkroID, -1);
        EXPECT_EQ(b->prefix, std::string("lights.") + e.id + ".");
        EXPECT_EQ(b->leds, 126);
        EXPECT_EQ(b->baseKeys, KeyTemplate::load(e.map).keys);
        EXPECT_EQ(b->baseKeys.size(), e.keys);
        auto link = std::dynamic_pointer_cast<F87ProLink>(b->makeLink());
        ASSERT_TRUE(link);
        const auto& p = link->params();
        EXPECT_EQ(p.tag, e.id);
        EXPECT_EQ(p.head, std::vector<uint8_t>(G5Table::head.begin(), G5Table::head.end()));
        EXPECT_EQ(p.length, 520u);
        EXPECT_DOUBLE_EQ(p.minGap, e.minGap);
        EXPECT_DOUBLE_EQ(p.keepAlive, 1.0);
        EXPECT_EQ(p.order, e.order);
        EXPECT_FALSE(p.startPaced);
        // The report id is looked up per interface while the length stays at the fixed 520, so
        // ridOf is set and lengthOf is not. The RK G98 further down takes its length from the
        // descriptor instead.
        EXPECT_TRUE(p.ridOf);
        EXPECT_FALSE(p.lengthOf);
        EXPECT_FALSE(p.used);
    }
}

TEST_F(CatalogG5Test, EachKeyboardMakesExactlyItsOwnEntryPresent) {
    for (const auto& e : entries()) {
        // Forgets the models learned so far. Two rows share a product id, and an answer kept from
        // an earlier round could make the wrong entry present.
        G5Model::resetForTesting(clock_);
        auto& kb = keyboard(e.pid, e.psd);
        EXPECT_EQ(present(), std::vector<std::string>{e.id});
        kb.device()->unplug();
    }
}

// 0x01B9 is also the product id of the Z75 and the G98 Pro, whose psd ends in 0x01 and 0x03. This
// one ends in 0x09, so the model is recognised and logged, yet neither entry may claim it.
TEST_F(CatalogG5Test, SharedProductIdIsToldApartByThePsd) {
    keyboard(0x01B9, {0x0A, 0, 0, 0, 0, 0x09});  // a Z75S: no entry takes it
    EXPECT_TRUE(present().empty());
    EXPECT_TRUE(log_.has("[258A:01B9 G5] psd 0a0000000009,型号 0x0009(迈从 Z75S)"));
    EXPECT_EQ(B75::mchoseZ75S().psd, (Psd{0x0A, 0, 0, 0, 0, 0x09}));
}

// Two models on one product id side by side, plugged in either order: each
// entry finds, drives and holds its own keyboard; one link's claim does not
// make the other keyboard look busy.
TEST_F(CatalogG5Test, TwoModelsOnOneProductIdEachGoToTheirOwnEntry) {
    const Psd z75{0x0A, 0, 0, 0, 0, 0x01}, g98pro{0x0A, 0, 0, 0, 0, 0x03};
    for (const bool z75First : {true, false}) {
        SCOPED_TRACE(z75First ? "Z75 plugged first" : "G98 Pro plugged first");
        // Claims and learned models from the first round would decide the second, so both are
        // cleared and the old keyboards destroyed before the new pair is plugged in.
        ByGate::clearForTesting();
        G5Model::resetForTesting(clock_);
        kbs_.clear();
        auto& first = keyboard(0x01B9, z75First ? z75 : g98pro);
        auto& second = keyboard(0x01B9, z75First ? g98pro : z75);
        sim::SimG5Kb& z = z75First ? first : second;
        sim::SimG5Kb& g = z75First ? second : first;
        const std::vector<std::string> both{"mchose-z75", "mchose-g98pro"};
        EXPECT_EQ(present(), both);
        EXPECT_EQ(B75::mchoseZ75().iface(), z.ref());
        EXPECT_EQ(B75::mchoseG98Pro().iface(), g.ref());

        auto lz = catalog::mchoseZ75()->makeLink();
        auto lg = catalog::mchoseG98Pro()->makeLink();
        // Two different ramps, so a frame that went to the wrong keyboard would show in the
        // comparison of the LEDs.
        const Frame fz = test::rampFrame(7), fg = test::rampFrame(70);
        ASSERT_TRUE(lz->send(fz));
        ASSERT_TRUE(lg->send(fg));
        EXPECT_EQ(z.leds(), Frame(fz.begin(), fz.begin() + 378));
        EXPECT_EQ(g.leds(), Frame(fg.begin(), fg.begin() + 378));
        EXPECT_EQ(ByGate::owner(z.ref()), "mchose-z75");
        EXPECT_EQ(ByGate::owner(g.ref()), "mchose-g98pro");
        EXPECT_EQ(log_.count("还占着"), 0);
        EXPECT_EQ(present(), both);
        lz->release();
        lg->release();
        EXPECT_TRUE(z.handedBack());
        EXPECT_TRUE(g.handedBack());
        z.device()->unplug();
        g.device()->unplug();
    }
}

// The first four psd bytes differ from the zeros in the table row, and only the last two, 0x00 and
// 0x12, agree. That has to be enough for this entry.
TEST_F(CatalogG5Test, TheB75IsKnownByItsModelNumberAlone) {
    keyboard(0x01E7, {0x5A, 0xA5, 0x33, 0x44, 0x00, 0x12});
    EXPECT_EQ(present(), std::vector<std::string>{"ilovbee-b75"});
}

TEST_F(CatalogG5Test, AnInterfaceWithoutTheLightingReportIsNeverFound) {
    sim::SimG5Kb::Options o;
    o.pid = 0x01E7;
    o.collectionPage = 0x0001;
    o.collectionUsage = 6;
    sim::SimG5Kb kb(*hid_, o);
    EXPECT_EQ(B75::def().iface(), nullptr);
    EXPECT_FALSE(catalog::b75()->isPresent());
    // The interface is ruled out without opening the device, so no request can reach a keyboard
    // that lacks the lighting collection.
    EXPECT_EQ(kb.device()->opensEver(), 0);
}

TEST_F(CatalogG5Test, TheOwnersEntryStaysPresentAndTheOthersUseTheCache) {
    auto& kb = keyboard(0x01B9, {0x0A, 0, 0, 0, 0, 0x01}, {0, 1, 2});
    ASSERT_TRUE(catalog::mchoseZ75()->isPresent());
    auto link = catalog::mchoseZ75()->makeLink();
    const Frame f = test::rampFrame(5);
    ASSERT_TRUE(link->send(f));
    EXPECT_EQ(kb.leds(), Frame(f.begin(), f.begin() + 378));
    EXPECT_EQ(ByGate::owner(kb.ref()), "mchose-z75");

    // The send above left reports behind. Clearing them means that whatever is found after the two
    // isPresent() calls was caused by those calls.
    kb.device()->clearReports();
    G5Model::resetForTesting(clock_);  // even with nothing cached
    EXPECT_TRUE(catalog::mchoseZ75()->isPresent());
    EXPECT_FALSE(catalog::mchoseG98Pro()->isPresent());
    EXPECT_TRUE(kb.device()->reports().empty());  // no probe while the link owns it
    link->release();
}

TEST_F(CatalogG5Test, LinkUsesTheDescriptorsReportIdAndTheModelsColourOrder) {
    auto& kb = keyboard(0x01F4, {0x0A, 0, 0, 0, 0, 0x15}, {1, 0, 2});
    ASSERT_TRUE(catalog::rkT75()->isPresent());
    auto link = catalog::rkT75()->makeLink();
    const Frame f = test::rampFrame(9);
    ASSERT_TRUE(link->send(f));
    // The last feature report is the frame. Its head starts with the report id, 9, and the LED
    // cells follow from byte 8, which is where the swapped colour order shows.
    const auto w = kb.device()->features().back();
    EXPECT_EQ(w.reportId, 9);
    ASSERT_EQ(w.bytes.size(), 520u);
    const std::vector<uint8_t> head = {0x09, 0x08, 0x00, 0x00, 0x01, 0x00, 0x7A, 0x01};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), w.bytes.begin()));
    // Green goes first in each LED cell.
    EXPECT_EQ(w.bytes[8], f[1]);
    EXPECT_EQ(w.bytes[9], f[0]);
    EXPECT_EQ(w.bytes[10], f[2]);
    EXPECT_EQ(kb.leds(), Frame(f.begin(), f.begin() + 378));
    EXPECT_EQ(kb.strangeWrites(), 0);

    kb.device()->unplug();
    // The link's clock is the real one: wait out its frame gap.
    std::this_thread::sleep_for(std::chrono::milliseconds(45));
    EXPECT_FALSE(link->send(test::rampFrame(10)));
    EXPECT_TRUE(log_.has("[rk-t75] 发送失败 ENODEV(设备不在了),停发 3 秒再重连"));
    EXPECT_FALSE(link->connected());
}

// This model's descriptor states the data length without the report id byte, so 520 gives a report
// of 521 bytes and the frame has to be sent at that size. It also differs from the table's entries
// in starting paced, which is why it is tested apart from them.
TEST_F(CatalogG5Test, TheRkG98TakesItsReportLengthFromTheDescriptor) {
    sim::SimG5Kb::Options o;
    o.pid = 0x014C;
    o.reportId = 6;
    o.dataLength = 520;
    o.collectionPage = 0xFF00;
    o.collectionUsage = 1;
    o.psd = {0x03, 0, 0, 0, 0, 0x71};
    o.order = {1, 0, 2};
    sim::SimG5Kb kb(*hid_, o);
    EXPECT_EQ(RkG98::reportLength(kb.ref()), 521u);
    EXPECT_EQ(RkG98::rid(kb.ref()), 6);
    EXPECT_EQ(RkG98::iface(), kb.ref());
    EXPECT_TRUE(log_.has("[258A:014C G5] psd 030000000071,型号 0x0071(RK G98 彩光)"));

    const BoardRef b = catalog::rkG98();
    EXPECT_EQ(b->id, "rk-g98");
    EXPECT_EQ(b->title, "RK G98 · 彩光");
    EXPECT_EQ(b->prefix, "lights.rk-g98.");
    EXPECT_EQ(b->leds, 126);
    EXPECT_EQ(b->baseKeys, KeyTemplate::load("rk98_map").keys);
    EXPECT_TRUE(b->isPresent());
    auto link = std::dynamic_pointer_cast<F87ProLink>(b->makeLink());
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->params().startPaced);
    EXPECT_FALSE(link->selfPaced());
    const Frame f = test::rampFrame(4);
    ASSERT_TRUE(link->send(f));
    const auto w = kb.device()->features().back();
    EXPECT_EQ(w.bytes.size(), 521u);
    EXPECT_EQ(w.bytes[0], 0x06);
    EXPECT_EQ(kb.leds(), Frame(f.begin(), f.begin() + 378));
    // Its own link holds it now: the finder hands out the held device.
    EXPECT_EQ(RkG98::iface(), kb.ref());
    link->release();

    sim::SimG5Kb::Options narrow = o;
    // One data byte less must give one report byte less, 519 + 1 = 520, which shows that the
    // length is read from the interface passed in and is not a constant.
    narrow.dataLength = 519;
    narrow.pid = 0x014C;
    sim::SimG5Kb other(*hid_, narrow);
    EXPECT_EQ(RkG98::reportLength(other.ref()), 520u);
}

}  // namespace
}  // namespace ovik
