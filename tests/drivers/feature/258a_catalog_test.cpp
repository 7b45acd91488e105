// The 258A:010C group's entries, their presence and the links they make.
#include "drivers/feature/258a_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "boards/calibration_file.h"
#include "boards/key_fit.h"
#include "drivers/common/iface_gate.h"
#include "drivers/common/template_map.h"
#include "drivers/feature/258a_link.h"
#include "drivers/feature/f87pro_link.h"
#include "drivers/feature/sim/sim_feature_kb.h"
#include "drivers/feature_fixture.h"

namespace ovik {
namespace {

using BoardRef = std::shared_ptr<const Board>;

// One row holds the values a catalog entry is expected to have. The `board` pointer is called only
// when a test needs the entry, so filling the table builds no boards. Each id in `models`, plugged
// in alone, must make this entry and no other present.
struct Entry {
    const char* id;
    BoardRef (*board)();
    const char* title;
    const char* map;
    size_t keys;
    double keepAlive;
    bool startPaced;
    std::vector<int> models;
};

// The catalog functions return a const reference while `Entry::board` returns by value. Those are
// different function pointer types, so this copies the shared pointer to bridge them.
BoardRef get(const BoardRef& (*f)()) {
    return f();
}

// The lambda captures nothing, so it converts to the plain function pointer `Entry::board` needs.
// A capture would break that conversion.
#define ENTRY(fn) [] { return get(&catalog::fn); }

// Built on the first call and then shared. Row order matters to callers, because `present()`
// reports ids in this order. Two rows may name the same map, as k99v2 and mchose-g98 do, so a map
// doesn't identify an entry.
const std::vector<Entry>& entries() {
    static const std::vector<Entry> rows = {
        {"aula-f99", ENTRY(aulaF99), "F99", "aula_f99_map", 99, 3.0, false, {0x00A4}},
        {"aula-f75",
         ENTRY(aulaF75),
         "F75 一代 RGB",
         "aula_f75_map",
         83,
         0.2,
         false,
         {0x005C, 0x00CD, 0x00E1, 0x0191}},
        {"leobog-hi98",
         ENTRY(leobogHi98),
         "Hi98C Pro",
         "leobog_hi98_map",
         98,
         0.2,
         false,
         {0x0121, 0x0122}},
        {"leobog-hi8", ENTRY(leobogHi8), "Hi8", "leobog_hi8_map", 87, 0.2, false, {0x00CA}},
        {"sg75", ENTRY(sg75), "SG75", "sg75_map", 83, 0.2, false, {0x01B2}},
        {"leobog-hi75",
         ENTRY(leobogHi75),
         "Hi75 系列 · 有线",
         "leobog_hi75_map",
         83,
         0.2,
         true,
         {0x009B, 0x00A2, 0x00A3}},
        {"lingbao-k98",
         ENTRY(lingbaoK98),
         "K98 · 101 键",
         "lingbao_k98_map",
         101,
         0.2,
         false,
         {0x0212}},
        {"k99v2", ENTRY(k99v2), "迈从 K99 V2", "k99v2_map", 99, 0.2, false, {0x01DF}},
        {"kx75", ENTRY(kx75), "迈从 KX75", "kx75_map", 83, 0.2, false, {0x01C7}},
        {"mchose-g98", ENTRY(mchoseG98), "迈从 G98 · 测试", "k99v2_map", 99, 0.2, false, {0x0132}},
        {"ausdom-h75", ENTRY(ausdomH75), "阿斯盾 H75", "ausdom_h75_map", 82, 0.2, false, {0x031A}},
        {"mxrskey-scc100",
         ENTRY(mxrsScc100),
         "火星之钥 SCC100",
         "mxrskey_scc100_map",
         100,
         0.2,
         false,
         {0x01CF}},
        {"f87pro",
         ENTRY(f87pro),
         "F87 Pro",
         "f87pro_map",
         87,
         3.0,
         false,
         {0x010B, 0x0058, 0x00BA, 0x00AA, 0x0174}},
    };
    return rows;
}

class Catalog258ATest : public test::FeatureFixture {
  protected:
    // Plugs in a simulated keyboard that reports `model`, or one that answers no model query when
    // it is nullopt. The reference survives later calls because the vector holds pointers, but
    // `kbs_.clear()` ends it.
    sim::SimFeatureKb& keyboard(std::optional<int> model) {
        sim::SimFeatureKb::Options o;
        o.model = model;
        kbs_.push_back(std::make_unique<sim::SimFeatureKb>(*hid_, o));
        return *kbs_.back();
    }
    // The ids of the entries present now.
    std::vector<std::string> present() {
        std::vector<std::string> ids;
        for (const auto& e : entries()) {
            if (e.board()->isPresent()) ids.push_back(e.id);
        }
        return ids;
    }
    // Declared in the derived fixture, so the keyboards are destroyed before the inherited `hid_`
    // they were built on.
    std::vector<std::unique_ptr<sim::SimFeatureKb>> kbs_;
};

TEST_F(Catalog258ATest, EveryEntryHasItsIdsMapPrefixAndLink) {
    for (const auto& e : entries()) {
        SCOPED_TRACE(e.id);
        const BoardRef b = e.board();
        ASSERT_TRUE(b);
        // Shared pointers compare by address, so a second board with equal contents would fail
        // here.
        EXPECT_EQ(b, e.board());  // built once
        EXPECT_EQ(b->id, e.id);
        EXPECT_EQ(b->title, e.title);
        EXPECT_EQ(b->vid, 0x258A);
        EXPECT_EQ(b->pid, 0x010C);
        EXPECT_EQ(b->nkroID, -1);
        EXPECT_EQ(b->prefix, std::string("lights.") + e.id + ".");
        EXPECT_EQ(b->leds, 126);
        // Neither product field is set, so a product name plays no part in telling these entries
        // apart; the tests below do it by model and by interface owner.
        EXPECT_FALSE(b->product || b->productLike);
        EXPECT_EQ(b->baseKeys, KeyTemplate::load(e.map).keys);
        EXPECT_EQ(b->baseKeys.size(), e.keys);
        for (const KeySlot& k : b->baseKeys) {
            // With 126 LEDs of three bytes each, the highest slot, 125, ends at byte 377 of a
            // 378-byte frame. A slot outside 0 to 125 would index past the LED data.
            EXPECT_GE(k.slot, 0);
            EXPECT_LT(k.slot, 126);
        }
        // The cast is needed to reach `params()` and also proves that each entry in the table
        // builds the same link class, differing only in its parameters.
        auto link = std::dynamic_pointer_cast<F87ProLink>(b->makeLink());
        ASSERT_TRUE(link);
        const auto& p = link->params();
        EXPECT_EQ(p.tag, e.id);
        EXPECT_EQ(p.head,
                  std::vector<uint8_t>(FeatureTable::head.begin(), FeatureTable::head.end()));
        EXPECT_EQ(p.length, 520u);
        EXPECT_DOUBLE_EQ(p.minGap, 0.04);
        EXPECT_DOUBLE_EQ(p.keepAlive, e.keepAlive);
        EXPECT_EQ(p.startPaced, e.startPaced);
        // A link that has sent nothing yet must already report the pacing from its parameters.
        // Only the leobog-hi75 row expects true.
        EXPECT_EQ(link->selfPaced(), e.startPaced);
        EXPECT_EQ(p.order, (std::vector<int>{0, 1, 2}));
        EXPECT_FALSE(p.lengthOf || p.ridOf);
        // Only the F87 Pro writes a chosen set of LEDs.
        EXPECT_EQ(p.used.has_value(), std::string(e.id) == "f87pro");
    }
}

TEST_F(Catalog258ATest, EachModelMakesExactlyItsOwnEntryPresent) {
    for (const auto& e : entries()) {
        for (int model : e.models) {
            // Both the cached model answers and the previous keyboard have to go before the next
            // id is tried, or an earlier model could decide the result.
            ByModel::resetForTesting(clock_);
            kbs_.clear();
            auto& kb = keyboard(model);
            // Comparing with a one-element list checks two things at once: this entry is present
            // and the other twelve are not. The model is printed in hex to match the table.
            EXPECT_EQ(present(), std::vector<std::string>{e.id}) << std::hex << model;
            // Unplugged while `kb` is still valid; the `clear()` in the next pass destroys the
            // keyboard it refers to.
            kb.device()->unplug();
        }
    }
}

TEST_F(Catalog258ATest, AnUnreadableModelIsTheF87ProUnlessAnotherLinkHoldsTheInterface) {
    auto& kb = keyboard(std::nullopt);  // answers no query
    EXPECT_EQ(present(), std::vector<std::string>{"f87pro"});
    // A link holds the keyboard: it is that link's board, and only that one.
    ByGate::claim(kb.ref(), "aula-f99");
    EXPECT_EQ(present(), std::vector<std::string>{"aula-f99"});
    // A second claim with no release in between replaces the owner, and presence follows the new
    // one at once.
    ByGate::claim(kb.ref(), "sg75");
    EXPECT_EQ(present(), std::vector<std::string>{"sg75"});
    ByGate::release(kb.ref());
    EXPECT_EQ(present(), std::vector<std::string>{"f87pro"});
}

TEST_F(Catalog258ATest, AnUnsupportedModelIsNobodysAndLoggedOnce) {
    // 0x0300 is in no row's `models`. Unlike a keyboard that gives no answer, one that answers
    // with an unlisted model does not fall back to the F87 Pro.
    keyboard(0x0300);
    EXPECT_TRUE(present().empty());
    // Asking again goes through all the entries a second time, yet the log count below must stay
    // at one.
    EXPECT_TRUE(present().empty());
    EXPECT_EQ(log_.count("258A:010C 型号 0x0300 还没适配,不推灯光"), 1);
    EXPECT_TRUE(log_.has("[258A:010C] 型号 0x0300(还没适配,不推灯光)"));
}

TEST_F(Catalog258ATest, InterfaceFinderWantsWholeFrameFeatureReports) {
    // The vendor and product ids match, but 64-byte feature reports are smaller than the 520-byte
    // length the links use, so the finder must pass this interface over.
    hid_->add({.vendorId = 0x258A,
               .productId = 0x010C,
               .usagePage = 0xFF00,
               .usage = 1,
               .maxFeatureReportSize = 64});
    EXPECT_EQ(F87Pro::iface(), nullptr);
    auto& kb = keyboard(0x010B);
    EXPECT_EQ(F87Pro::iface(), kb.ref());

    // Another board's link holds it: never handed to the F87 Pro.
    ByGate::claim(kb.ref(), "sg75");
    EXPECT_EQ(F87Pro::iface(), nullptr);
    // While its own link holds an interface the finder hands out that very device.
    auto other = hid_->add({.vendorId = 0x258A, .productId = 0x010C});
    // The first keyboard is still held by sg75 here, so the finder can only get its answer from
    // the f87pro claim.
    ByGate::claim(other->ref(), "f87pro");
    EXPECT_EQ(F87Pro::iface(), other->ref());
}

// Two keyboards of the group side by side, plugged in either order: each
// entry finds, drives and holds its own keyboard, and neither looks busy to
// the other.
TEST_F(Catalog258ATest, TwoKeyboardsOfTheGroupEachGoToTheirOwnEntry) {
    struct Pair {
        const char* first;
        int firstModel;
        const char* second;
        int secondModel;
    };
    // The first two rows are the same boards in swapped plug order. The last row includes
    // leobog-hi75, the entry whose link starts paced.
    const Pair pairs[] = {{"sg75", 0x01B2, "f87pro", 0x010B},
                          {"f87pro", 0x010B, "sg75", 0x01B2},
                          {"aula-f99", 0x00A4, "f87pro", 0x010B},
                          {"leobog-hi75", 0x00A2, "kx75", 0x01C7}};
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(std::string(pair.first) + "," + pair.second);
        // The same boards return in later pairs, so claims are cleared along with cached models
        // and keyboards; a leftover claim would affect which entries count as present.
        ByGate::clearForTesting();
        ByModel::resetForTesting(clock_);
        kbs_.clear();
        auto& one = keyboard(pair.firstModel);
        auto& two = keyboard(pair.secondModel);
        BoardRef a, b;
        for (const auto& e : entries()) {
            // One side is made a `std::string` so the text is compared; two `const char*` values
            // would compare addresses.
            if (e.id == std::string(pair.first)) a = e.board();
            if (e.id == std::string(pair.second)) b = e.board();
        }
        ASSERT_TRUE(a && b);
        std::vector<std::string> both{pair.first, pair.second};
        std::vector<std::string> now = present();
        // `both` is in plug order and `present()` in table order. For f87pro then sg75 these
        // differ, so both lists are sorted before comparing.
        std::sort(both.begin(), both.end());
        std::sort(now.begin(), now.end());
        EXPECT_EQ(now, both);

        auto la = a->makeLink();
        auto lb = b->makeLink();
        // The two frames use different ramps so that a frame sent to the wrong keyboard shows up
        // in the comparison.
        const Frame fa = test::rampFrame(3), fb = test::rampFrame(40);
        ASSERT_TRUE(la->send(fa));
        ASSERT_TRUE(lb->send(fb));
        // The F87 Pro writes only the LEDs its keys use: compare on the keys.
        const auto keysShow = [](const sim::SimFeatureKb& kb, const BoardRef& board,
                                 const Frame& f) {
            const Frame leds = kb.leds();
            for (const KeySlot& k : board->baseKeys) {
                // Slot 10, for example, covers bytes 30 to 32. An empty result means every key
                // matched; otherwise the text names the first key that differs.
                const size_t at = 3 * static_cast<size_t>(k.slot);
                if (!std::equal(f.begin() + at, f.begin() + at + 3, leds.begin() + at)) {
                    return board->id + " key " + k.name + " shows something else";
                }
            }
            return std::string();
        };
        EXPECT_EQ(keysShow(one, a, fa), "");
        EXPECT_EQ(keysShow(two, b, fb), "");
        EXPECT_EQ(ByGate::owner(one.ref()), pair.first);
        EXPECT_EQ(ByGate::owner(two.ref()), pair.second);
        EXPECT_EQ(log_.count("接口占用] " + std::string(pair.second) + " 连上时"), 0);
        // Both stay present while their links stream.
        now = present();
        std::sort(now.begin(), now.end());
        EXPECT_EQ(now, both);
        la->release();
        lb->release();
        EXPECT_TRUE(one.handedBack());
        EXPECT_TRUE(two.handedBack());
        // Both are unplugged before the next pass destroys them through `kbs_.clear()`.
        one.device()->unplug();
        two.device()->unplug();
    }
}

TEST_F(Catalog258ATest, TheEntrysLinkDrivesItsKeyboard) {
    auto& kb = keyboard(0x00A2);
    const BoardRef b = catalog::leobogHi75();
    ASSERT_TRUE(b->isPresent());
    auto link = b->makeLink();
    const Frame f = test::rampFrame(11);
    ASSERT_TRUE(link->send(f));
    // The sent frame is cut to 378 bytes, 126 LEDs times three. Every LED can be compared here,
    // since this entry's link has no chosen set.
    EXPECT_EQ(kb.leds(), Frame(f.begin(), f.begin() + 378));
    EXPECT_EQ(ByGate::owner(kb.ref()), "leobog-hi75");
    // Its own link holds the keyboard; the model stays known from the cache.
    EXPECT_TRUE(b->isPresent());
    EXPECT_FALSE(catalog::f87pro()->isPresent());
    link->release();
    EXPECT_EQ(ByGate::owner(kb.ref()), std::nullopt);
}

TEST_F(Catalog258ATest, TheF75FinderOnlyGivesAnF75) {
    keyboard(0x01B2);
    // An SG75 has the same vendor and product ids, so only its model can rule it out.
    EXPECT_EQ(AulaF75::iface(), nullptr);
    hid_->all().front()->unplug();
    // The model learned from the SG75 is dropped before the F75 is plugged in, so the finder has
    // to ask the new keyboard.
    ByModel::resetForTesting(clock_);
    auto& f75 = keyboard(0x00CD);
    EXPECT_EQ(AulaF75::iface(), f75.ref());
}

TEST_F(Catalog258ATest, HeartFiguresTakeTheKeyBesideTheSpaceBarForRightAlt) {
    struct Case {
        BoardRef (*board)();
        int64_t slot;
    };
    for (const Case& c :
         {Case{ENTRY(lingbaoK98), 53}, Case{ENTRY(ausdomH75), 53}, Case{ENTRY(mxrsScc100), 65}}) {
        const BoardRef b = c.board();
        // `heartCode` is given only a key, not its board, so the board's key list has to be handed
        // to `KeyFit` first, anew for each case.
        KeyFit::use(b->baseKeys);
        const auto key = std::find_if(b->baseKeys.begin(), b->baseKeys.end(),
                                      [&](const KeySlot& k) { return k.slot == c.slot; });
        ASSERT_NE(key, b->baseKeys.end());
        EXPECT_EQ(key->code, 0) << b->id;  // the map's Fn key
        // 230 is 0xE6, the USB HID usage for Right Alt. The key's own code stays 0; only the heart
        // figure treats it as Right Alt.
        EXPECT_EQ(KeyFit::heartCode(*key), 230) << b->id;
        EXPECT_EQ(KeyFit::heartShape(b->baseKeys).tip, c.slot) << b->id;
    }
}

TEST_F(Catalog258ATest, K98EntriesPerProductIdShareOnePrefix) {
    // These two boards are told apart by product id rather than by model, and they keep separate
    // ids while sharing one settings prefix.
    const auto& list = catalog::k98();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->id, "k98");
    EXPECT_EQ(list[0]->title, "K98");
    EXPECT_EQ(list[0]->pid, 0x0195);
    EXPECT_EQ(list[1]->id, "k98-027d");
    EXPECT_EQ(list[1]->title, "K98 V2");
    EXPECT_EQ(list[1]->pid, 0x027D);
    for (const auto& b : list) {
        EXPECT_EQ(b->prefix, "lights.k98.");
        EXPECT_EQ(b->leds, 126);
        EXPECT_EQ(b->nkroID, -1);
        EXPECT_EQ(b->baseKeys.size(), 98u);
        // Checked before any keyboard is added, so the presence seen further down comes from the
        // simulated devices.
        EXPECT_FALSE(b->isPresent());
    }

    sim::SimFeatureKb::Options o;
    o.pid = 0x0195;
    sim::SimFeatureKb one(*hid_, o);
    o.pid = 0x027D;
    sim::SimFeatureKb two(*hid_, o);
    EXPECT_TRUE(list[0]->isPresent());
    EXPECT_TRUE(list[1]->isPresent());
    auto a = list[0]->makeLink();
    auto b = list[1]->makeLink();
    const Frame f1 = test::rampFrame(1), f2 = test::rampFrame(2);
    ASSERT_TRUE(a->send(f1));
    ASSERT_TRUE(b->send(f2));
    EXPECT_EQ(one.leds(), Frame(f1.begin(), f1.begin() + 378));
    EXPECT_EQ(two.leds(), Frame(f2.begin(), f2.begin() + 378));
    EXPECT_EQ(ByGate::owner(one.ref()), "k98");
    EXPECT_EQ(ByGate::owner(two.ref()), "k98-027d");
    EXPECT_DOUBLE_EQ(std::dynamic_pointer_cast<F87ProLink>(a)->params().keepAlive, 3.0);
    EXPECT_EQ(one.queries() + two.queries(), 0);  // no model probe for the K98
}

class F87ProUsedTest : public test::CalibrationFiles {};

TEST_F(F87ProUsedTest, TemplateKeysPlusWhatTheCalibrationAdds) {
    const auto keys = KeyTemplate::load("f87pro_map").keys;
    // No calibration has been written for this id yet, so the set is exactly the template's keys,
    // with no duplicates or additions.
    const F87Used::Set3 plain = F87Pro::used("f87pro-used-test");
    EXPECT_EQ(plain.keys, int(keys.size()));
    EXPECT_EQ(plain.cal, 0);
    EXPECT_EQ(plain.extra, 0);
    EXPECT_EQ(plain.lights.size(), keys.size());

    // LEDs 100 and 101 measured: Esc found on LED 100, an unknown key on 101.
    write("f87pro-used-test", R"({"slots": {"100": 41, "101": -1}})");
    // The same id is asked for again after the file is written, so the result must reflect the new
    // file and not repeat the first answer.
    const F87Used::Set3 cal = F87Pro::used("f87pro-used-test");
    EXPECT_EQ(cal.keys, int(keys.size()));
    // Both measured LEDs count, even the one whose key is unknown (-1). With the 87 template keys,
    // the note below gives a total of 89.
    EXPECT_EQ(cal.cal, 2);
    EXPECT_TRUE(std::count(cal.lights.begin(), cal.lights.end(), 100));
    EXPECT_TRUE(std::count(cal.lights.begin(), cal.lights.end(), 101));
    EXPECT_EQ(cal.note(), "写的灯号 " + std::to_string(keys.size() + 2) + " 个(键 " +
                              std::to_string(keys.size()) + " + 校准 2 + 副灯 " +
                              std::to_string(cal.extra) + ")");
}

}  // namespace
}  // namespace ovik
