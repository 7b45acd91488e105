// The Nuvoton keyboards: the model query and its cache, the vendor
// interface lookup, the CMK87 and FL980 entries told apart by the model the
// keyboard reports, the shipped maps against the controller's wide-key LED
// table, and the generic boards built from the model table.
#include "drivers/nuvoton/nuvoton_catalog.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <algorithm>
#include <set>

#include "drivers/aula_fixture.h"
#include "drivers/nuvoton/cmk87_catalog.h"
#include "drivers/nuvoton/cmk87_link.h"
#include "drivers/nuvoton/fl_model_link.h"
#include "drivers/nuvoton/sim/sim_nuvoton.h"
#include "platform/session/ovik_run.h"

namespace ovik::aulatest {
namespace {

using sim::SimNuvoton;
using sim::SimNuvotonProfile;

// The family's quit hand-back and its fence live as long as the process: a
// quit an earlier test ran leaves the fence closed and no frame would pass.
class NuvotonWorld : public AulaWorld {
  protected:
    // Cached model replies outlive a test as the quit hook does, so both are cleared on the way in
    // as well as on the way out, and the result does not depend on which test ran before.
    NuvotonWorld() {
        FlModel::forgetForTesting();
        CMK87::resetQuitHookForTesting();
    }
    ~NuvotonWorld() override {
        FlModel::forgetForTesting();
        CMK87::resetQuitHookForTesting();
    }
};

// --- the model query ------------------------------------------------------

TEST_F(NuvotonWorld, TheModelTextIsReadUpToItsEndAndKeptPerInterface) {
    // The explicit length 9 keeps the NUL and the four letters after it in the string. A plain
    // literal would stop at K217, and the cut at the NUL would go untested.
    SimNuvoton kb(*hid, {.model = std::string("K217\0junk", 9)});
    EXPECT_EQ(FlModel::of(kb.device()->ref(), *time), "K217");
    // Answered from the cache: the query count below stays at 1 although the model was asked for
    // twice.
    EXPECT_EQ(FlModel::of(kb.device()->ref(), *time), "K217");
    EXPECT_EQ(kb.queries(), 1);
    const auto out = outputs(*kb.device());
    ASSERT_EQ(out.size(), 1u);
    // The whole query is report id 1 and command 0x0D, with zeros up to 64 bytes.
    Bytes query(64, 0);
    query[0] = 0x01;
    query[1] = 0x0D;
    EXPECT_EQ(out[0], query);
    // Asking leaves no handle open, so a link can open the interface afterwards.
    EXPECT_EQ(kb.device()->openCount(), 0);
    EXPECT_EQ(log.count("[腹灵] 型号 K217"), 1u);

    // Plugged in again it is another interface, and asked again.
    kb.device()->unplug();
    kb.device()->plug();
    // The cached answer was K217, so K220 can come only from a second query to the new interface.
    kb.setModel("K220");
    EXPECT_EQ(FlModel::of(kb.device()->ref(), *time), "K220");
    EXPECT_EQ(kb.queries(), 2);
}

TEST_F(NuvotonWorld, ASilentKeyboardIsAskedAgainOnlyAfterTenSeconds) {
    SimNuvoton kb(*hid, {.model = std::nullopt});
    // The wait runs on the fixture's clock, so its length can be read off exactly: a silent
    // keyboard costs at least kWait before the answer is nothing.
    const double t0 = clock.now();
    EXPECT_FALSE(FlModel::of(kb.device()->ref(), *time));
    EXPECT_GE(clock.now() - t0, FlModel::kWait);
    EXPECT_EQ(log.count("[腹灵] 读型号没有回包"), 1u);

    // Half a second short of the hold, the lookup fails at once and sends nothing.
    clock.advance(9.5);
    EXPECT_FALSE(FlModel::of(kb.device()->ref(), *time));
    EXPECT_EQ(kb.queries(), 1);
    // 9.5 + 0.6 = 10.1 s since the failed query returned. The lookup in between must not have
    // restarted the hold, or this one would still be refused.
    clock.advance(0.6);
    kb.setModel("K220");
    EXPECT_EQ(FlModel::of(kb.device()->ref(), *time), "K220");
    EXPECT_EQ(kb.queries(), 2);
}

TEST_F(NuvotonWorld, OnlyAProperModelReplyEndsTheWait) {
    // Built by hand instead of with SimNuvoton, because the test needs replies that the simulated
    // keyboard would not send.
    auto dev = hid->add({.vendorId = 0x0416,
                         .productId = 0xB23C,
                         .product = "Gaming Keyboard",
                         .usagePage = 0xFF1B,
                         .usage = 0x91});
    // One query is met with four replies in a row: another command, a nonzero byte 4, a truncated
    // report and finally a proper one. Taking any of the first three would end the wait with the
    // wrong text or with none.
    dev->onOutput([](platform::SimDevice& d, const platform::SimReport&) {
        Bytes other(64, 0);
        other[0] = 0x01;
        other[1] = 0x0E;
        other[6] = 'X';
        d.pushInput(other);
        // Here the command is right, so byte 4 alone has to rule the reply out.
        Bytes status = other;
        status[1] = 0x0D;
        status[4] = 0x01;
        d.pushInput(status);
        d.pushInput({0x01, 0x0D, 0x00, 0x00, 0x00, 0x00});  // too short
        // The literal is split because a hex escape takes every hex digit that follows: written in
        // one piece, \xFF220 would be a single, overlong escape.
        d.pushInput(
            SimNuvoton::modelReply("K\xFF"
                                   "220"));
    });
    // The lone 0xFF is not valid UTF-8 and comes back as the replacement character U+FFFD, which
    // is EF BF BD in UTF-8. The text around it is kept.
    EXPECT_EQ(FlModel::of(dev->ref(), *time),
              "K\xEF\xBF\xBD"
              "220");
}

// Unlike silence, a failed open starts no ten-second hold: the second lookup succeeds without the
// clock being moved.
TEST_F(NuvotonWorld, AnInterfaceThatDoesNotOpenIsNotRemembered) {
    SimNuvoton kb(*hid, {});
    kb.device()->failOpen(true);
    EXPECT_FALSE(FlModel::of(kb.device()->ref(), *time));
    kb.device()->failOpen(false);
    // The default profile's reply is returned whole. Picking the K217 field out of it is left to
    // the callers.
    EXPECT_EQ(FlModel::of(kb.device()->ref(), *time), "NUVOTON,KB,1.02,2024,K217");
}

// --- the CMK87 and the FL980 --------------------------------------------------

TEST_F(NuvotonWorld, TheVendorInterfaceIsTheOneNamedGamingKeyboard) {
    // This keyboard has the same ids as the next one and stays plugged in, so it is the product
    // name that decides, not the ids or the plug order.
    SimNuvoton a(*hid, {.product = "Other"});
    EXPECT_FALSE(CMK87::vendorIface(0x05AC, 0x024F));
    SimNuvoton b(*hid, {});
    EXPECT_EQ(CMK87::vendorIface(0x05AC, 0x024F), b.device()->ref());
}

// One keyboard and the verdict expected from each presence check. A model of nullopt stands for a
// keyboard that does not answer.
struct Presence {
    const char* what;
    NuvotonIds ids;
    std::optional<std::string> model;
    bool cmk87, fl980;
};

class NuvotonPresence : public NuvotonWorld, public testing::WithParamInterface<Presence> {};

// The CMK87 check comes first and does the asking, and the FL980 check reuses what it learned.
// That holds for the silent rows too, because silence is remembered for a while as well.
TEST_P(NuvotonPresence, TheReportedModelTellsTheKeyboardsApart) {
    const Presence& p = GetParam();
    SimNuvoton kb(*hid, {.vid = uint32_t(p.ids.vid), .pid = uint32_t(p.ids.pid), .model = p.model});
    EXPECT_EQ(CMK87::isPresent(p.ids.vid, p.ids.pid, *time), p.cmk87);
    EXPECT_EQ(FL980::isPresent(p.ids.vid, p.ids.pid, *time), p.fl980);
    EXPECT_EQ(kb.queries(), 1) << "the second check asks nothing within 10 s";
}

// An answer decides by the model it contains: K220 is found inside FL-K220-B, and K999 rules out
// both keyboards. With no answer the ids decide: on CMK87::mac the keyboard counts as a CMK87 and
// not as an FL980, while on FL980::win it counts as both.
INSTANTIATE_TEST_SUITE_P(
    Models, NuvotonPresence,
    testing::Values(Presence{"macK217", CMK87::mac, "NUVOTON,KB,1.02,2024,K217", true, false},
                    Presence{"macK220", CMK87::mac, "x,x,x,x,FL-K220-B", false, true},
                    Presence{"macSilent", CMK87::mac, std::nullopt, true, false},
                    Presence{"winSilent", FL980::win, std::nullopt, true, true},
                    Presence{"macOther", CMK87::mac, "K999", false, false}),
    [](const testing::TestParamInfo<Presence>& i) { return std::string(i.param.what); });

// The product name is checked before the model is asked for, so a foreign keyboard on the same ids
// is sent nothing.
TEST_F(NuvotonWorld, NoVendorInterfaceMeansAbsentWithoutAQuery) {
    SimNuvoton kb(*hid, {.product = "Magic Keyboard"});
    EXPECT_FALSE(CMK87::isPresent(0x05AC, 0x024F, *time));
    EXPECT_FALSE(FL980::isPresent(0x05AC, 0x024F, *time));
    EXPECT_EQ(kb.queries(), 0);
}

TEST_F(NuvotonWorld, TheCatalogueEntriesShareTheMacIdsAndAskTheModel) {
    // The one keyboard plugged in has the Mac ids and reports K220. The CMK87 Mac entry shares
    // those ids, so the model alone keeps it from claiming the keyboard.
    SimNuvoton fl(*hid, {.model = "NUVOTON,KB,1.05,2024,K220"});
    EXPECT_TRUE(catalog::fl980mac()->isPresent());
    EXPECT_FALSE(catalog::cmk87()->isPresent());
    EXPECT_FALSE(catalog::cmk87win()->isPresent());
    EXPECT_FALSE(catalog::fl980()->isPresent());

    // The two entries of one keyboard differ in id and USB ids but share title, prefix and extra
    // LEDs. The prefix therefore carries no trace of the mode, while the link's tag, compared with
    // the id below, does.
    const struct {
        const std::shared_ptr<const Board>& board;
        const char* id;
        const char* title;
        NuvotonIds ids;
        const char* prefix;
        const ExtraLeds& extra;
    } rows[] = {
        {catalog::cmk87(), "cmk87", "CMK87", CMK87::mac, "lights.cmk87.", CMK87::extra()},
        {catalog::cmk87win(), "cmk87win", "CMK87", CMK87::win, "lights.cmk87.", CMK87::extra()},
        {catalog::fl980(), "fl980", "FL980", FL980::win, "lights.fl980.", FL980::extra()},
        {catalog::fl980mac(), "fl980mac", "FL980", CMK87::mac, "lights.fl980.", FL980::extra()},
    };
    for (const auto& r : rows) {
        const Board& b = *r.board;
        EXPECT_EQ(b.id, r.id);
        EXPECT_EQ(b.title, r.title);
        EXPECT_EQ(b.vid, r.ids.vid);
        EXPECT_EQ(b.pid, r.ids.pid);
        EXPECT_EQ(b.nkroID, -1);
        EXPECT_EQ(b.prefix, r.prefix);
        EXPECT_EQ(b.leds, 132);
        EXPECT_EQ(b.product, "Gaming Keyboard");
        EXPECT_FALSE(b.keys.empty());
        // makeLink returns the general link type, so the cast both proves which link was built and
        // gives access to its options.
        const auto link = std::dynamic_pointer_cast<CMK87Link>(b.makeLink());
        ASSERT_TRUE(link) << r.id;
        EXPECT_EQ(link->options().tag, r.id);
        EXPECT_EQ(link->options().vid, r.ids.vid);
        EXPECT_EQ(link->options().pid, r.ids.pid);
        EXPECT_EQ(link->options().extra, r.extra);
        // Links of the named keyboards keep to the known product name. The generic boards tested
        // further down set this flag.
        EXPECT_FALSE(link->options().anyProduct);
    }
    // Mac and Windows entries have different ids, yet each pair has to be recognised as one
    // keyboard.
    EXPECT_TRUE(catalog::cmk87()->sameKeyboard(*catalog::cmk87win()));
    EXPECT_TRUE(catalog::fl980()->sameKeyboard(*catalog::fl980mac()));
}

// A CMK87 and an FL980 both in Mac mode share the ids: plugged in either
// order, each entry finds and drives its own keyboard.
TEST_F(NuvotonWorld, ACmk87AndAnFl980OnTheMacIdsEachGoToTheirOwnEntry) {
    // A lookup by ids alone would give both entries the same interface and could still pass for
    // one of the two plug orders, so both orders are run.
    for (const bool cmkFirst : {true, false}) {
        SCOPED_TRACE(cmkFirst ? "CMK87 plugged first" : "FL980 plugged first");
        // Without this the second round could start from models learned in the first.
        FlModel::forgetForTesting();
        const SimNuvotonProfile cmkProfile{.model = "NUVOTON,KB,1.02,2024,K217"};
        const SimNuvotonProfile flProfile{.model = "NUVOTON,KB,1.05,2024,K220"};
        SimNuvoton first(*hid, cmkFirst ? cmkProfile : flProfile);
        SimNuvoton second(*hid, cmkFirst ? flProfile : cmkProfile);
        SimNuvoton& cmk = cmkFirst ? first : second;
        SimNuvoton& fl = cmkFirst ? second : first;
        // The lookup takes the time source because it may have to ask each candidate for its model
        // and wait for the reply.
        EXPECT_EQ(CMK87::iface(0x05AC, 0x024F, *time), cmk.device()->ref());
        EXPECT_EQ(FL980::iface(0x05AC, 0x024F, *time), fl.device()->ref());
        EXPECT_TRUE(catalog::cmk87()->isPresent());
        EXPECT_TRUE(catalog::fl980mac()->isPresent());

        // Both links are open at once on the same ids. One frame counted on each keyboard shows
        // that neither link sent its frame to the other's.
        const auto a = catalog::cmk87()->makeLink();
        const auto b = catalog::fl980mac()->makeLink();
        ASSERT_TRUE(a->send(ramp(1)));
        ASSERT_TRUE(b->send(ramp(2)));
        EXPECT_EQ(cmk.frames(), 1);
        EXPECT_EQ(fl.frames(), 1);
        a->release();
        b->release();
        EXPECT_TRUE(cmk.handedBack());
        EXPECT_TRUE(fl.handedBack());
        // Both leave the bus before the next round plugs in its own pair on the same ids.
        cmk.device()->unplug();
        fl.device()->unplug();
    }
}

// Every wide key of a shipped map sits on one of its LEDs, and the others
// show its colour.
void expectWideKeys(const KeySlots& keys, const ExtraLeds& extra, const char* what) {
    // Two keys on one LED would overwrite each other's colour, and a slot past the frame has no
    // colour to read. The set is needed again for the reverse check at the end.
    std::set<int64_t> usedSlots;
    for (const KeySlot& k : keys) {
        EXPECT_TRUE(usedSlots.insert(k.slot).second) << what << " " << k.name;
        EXPECT_LT(k.slot, int64_t(kFrameSlots)) << what << " " << k.name;
    }
    int found = 0;
    for (const auto& g : Nuvoton::extraGroups()) {
        const auto key = std::find_if(keys.begin(), keys.end(),
                                      [&](const KeySlot& k) { return k.name == g.name; });
        // A wide key absent from this map is passed over here and caught by the count after the
        // loop.
        if (key == keys.end()) continue;
        ++found;
        EXPECT_NE(std::find(g.leds.begin(), g.leds.end(), key->slot), g.leds.end())
            << what << " " << g.name << " on LED " << key->slot;
        // The key's own LED gets its colour from the frame, and every other LED of the group needs
        // a pair naming that key. With Space on 116, LED 113 needs {113, 116}.
        for (const int64_t led : g.leds) {
            if (led == key->slot) continue;
            EXPECT_NE(std::find(extra.begin(), extra.end(), std::pair{led, key->slot}), extra.end())
                << what << " " << g.name << " LED " << led;
        }
    }
    // Without this count, a map whose key names match no group would pass with nothing checked.
    EXPECT_EQ(found, 7) << what;
    // Now from the pairs back to the keys: the colour must come from a slot that has a key, and
    // the LED lent to must not be a key's own, or two colours would compete for it.
    for (const auto& [led, slot] : extra) {
        EXPECT_LT(led, 132) << what;
        EXPECT_TRUE(usedSlots.contains(slot)) << what << " " << slot;
        EXPECT_FALSE(usedSlots.contains(led)) << what << " " << led;
    }
}

TEST(NuvotonShippedMaps, FollowTheControllersWideKeyLeds) {
    ASSERT_EQ(CMK87::keys().size(), 87u);
    ASSERT_EQ(FL980::keys().size(), 98u);
    expectWideKeys(CMK87::keys(), CMK87::extra(), "cmk87_map");
    expectWideKeys(FL980::keys(), FL980::extra(), "fl980_map");
    for (const char* layout : {"Full", "TKL", "98"}) {
        const KeySlots keys = Nuvoton::keys(layout);
        ASSERT_FALSE(keys.empty()) << layout;
        // Keys that share an LED are dropped when a layout is built, so equal sizes mean that no
        // shipped layout loses a key this way.
        EXPECT_EQ(Nuvoton::table().layouts.at(layout).size(), keys.size()) << layout;
        expectWideKeys(keys, Nuvoton::extras(keys), layout);
    }
    EXPECT_EQ(Nuvoton::keys("Full").size(), 103u);
    // An unknown layout name falls back to Full instead of leaving the keyboard without keys.
    EXPECT_EQ(Nuvoton::keys("no such layout"), Nuvoton::keys("Full"));
}

// --- the generic boards --------------------------------------------------------

Nuvoton::Table tableOf(const char* json) {
    // Text that is not valid JSON gives an empty object in Qt, so a typo in a test's table shows
    // up as missing models or layouts, not as a parse error.
    return Nuvoton::parseTable(QJsonDocument::fromJson(json).object());
}

TEST(NuvotonTable, ReadsModelsAndLayoutsByItsRules) {
    // M2 has no layout and is dropped. Of the six keys in L three stay: Q has its numbers cut to 5
    // and 41, and C gets code 0 for the text "x" while its sixth element is ignored. A goes
    // because its LED is a text, B because it has four elements, and the fifth because its name is
    // a number.
    const auto t = tableOf(R"({
        "models": {"M1": {"name": "One", "layout": "L"}, "M2": {"name": "Two"}},
        "layouts": {"L": {"keys": [["Esc", 0, 0, 0, 41], ["Q", 5.7, 1, 1, 41.9],
                                   ["A", "6", 1, 2, 4], ["B", 7, 2, 2], [8, 8, 3, 2, 5],
                                   ["C", 9, 3, 2, "x", "extra"]]},
                    "Bad": {"keys": [["Esc", 0, 0, 0, 41], 3]}, "None": 5}})");
    ASSERT_EQ(t.models.size(), 1u);
    EXPECT_EQ(t.models.at("M1"), (std::pair<std::string, std::string>{"One", "L"}));
    const auto& l = t.layouts.at("L");
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], (Nuvoton::LayoutKey{"Esc", 0, 0, 0, 41}));
    EXPECT_EQ(l[1], (Nuvoton::LayoutKey{"Q", 5, 1, 1, 41}));
    EXPECT_EQ(l[2], (Nuvoton::LayoutKey{"C", 9, 3, 2, 0}));
    // One element that is not a list empties the whole layout, the good Esc included. A layout of
    // the wrong type is empty too, but is still listed under its name.
    EXPECT_TRUE(t.layouts.at("Bad").empty());
    EXPECT_TRUE(t.layouts.at("None").empty());

    // One member that is not a text anywhere in "models": no model at all.
    const auto spoiled = tableOf(
        R"({"models": {"M1": {"name": "One", "layout": "L"}, "M2": {"name": 2, "layout": "L"}}})");
    EXPECT_TRUE(spoiled.models.empty());
}

TEST(NuvotonModels, TheModelIdIsTheFifthFieldTrimmed) {
    EXPECT_EQ(Nuvoton::idOfText("a, b ,c,d,\t XYZ RGB \t"), "XYZ RGB");
    // Empty fields count: "e" is the fifth field only because the empty second one is not skipped.
    EXPECT_EQ(Nuvoton::idOfText("a,,c,d,e,f"), "e");
    EXPECT_FALSE(Nuvoton::idOfText("a,b,c,d"));
    // A fifth field of blanks gives no id at all, not an empty one.
    EXPECT_FALSE(Nuvoton::idOfText("a,b,c,d, \t,f"));
    // The model may stand anywhere in the id, but has to be complete.
    EXPECT_TRUE(Nuvoton::isFeiling("XK217-B"));
    EXPECT_TRUE(Nuvoton::isFeiling("K220"));
    EXPECT_FALSE(Nuvoton::isFeiling("K21"));
    // Every "RGB" is cut from an unnamed model's id and nothing else is trimmed, so "XYZ RGB"
    // keeps its trailing space. A name from the table replaces the id altogether.
    EXPECT_EQ(Nuvoton::title({"XYZ RGB", std::nullopt, "Full"}), "新唐方案键盘（型号 XYZ ）");
    EXPECT_EQ(Nuvoton::title({"RGBK1RGB", std::nullopt, "Full"}), "新唐方案键盘（型号 K1）");
    EXPECT_EQ(Nuvoton::title({"M1", "One", "L"}), "新唐方案键盘（One）");
}

TEST(NuvotonModels, KeysAreUnitSquaresOnTheGridAndTheFirstKeyOfAnLedWins) {
    const auto t = tableOf(R"({"layouts": {
        "Full": {"keys": [["Esc", 0, 0, 0, 41]]},
        "L": {"keys": [["A", 3, 0, 0, 4], ["B", 3, 1, 0, 5], ["C", 4, 3, 1, 6]]}}})");
    // The reference keys supply the box that the grid is stretched over, here a single key of 100
    // x 40 at (10, 20).
    const KeySlots ref = {KeySlot{0, "r", 0, Rect{10, 20, 100, 40}}};
    // A and B both claim LED 3 and A comes first, so B is dropped. C reaches column 3 + 1 = 4 and
    // row 1 + 1 = 2, which sets the size of the grid.
    const KeySlots keys = Nuvoton::keys("L", t, ref);
    ASSERT_EQ(keys.size(), 2u);
    // Grid 4 x 2 over the 100 x 40 box: 25 x 20 per unit.
    EXPECT_EQ(keys[0], (KeySlot{3, "A", 4, Rect{10 + 0.05 * 25, 20 + 0.05 * 20, 22.5, 18}}));
    EXPECT_EQ(keys[1].name, "C");
    EXPECT_DOUBLE_EQ(keys[1].rect.x, 10 + 3.05 * 25);
    EXPECT_DOUBLE_EQ(keys[1].rect.y, 20 + 1.05 * 20);
    EXPECT_EQ(Nuvoton::keys("Unknown", t, ref).front().name, "Esc");
    // With no reference keys there is no box to scale to, so the result is empty.
    EXPECT_TRUE(Nuvoton::keys("L", t, {}).empty());
}

TEST(NuvotonModels, WideKeysLendTheirColourToTheirOtherLeds) {
    const auto key = [](int64_t slot, const char* name) { return KeySlot{slot, name, 0, Rect{}}; };
    EXPECT_EQ(Nuvoton::extras({key(116, "Space")}),
              (ExtraLeds{{113, 116}, {114, 116}, {115, 116}, {117, 116}, {118, 116}, {119, 116}}));
    // LED 120 is not one of the Space LEDs, so nothing is lent.
    EXPECT_TRUE(Nuvoton::extras({key(120, "Space")}).empty());
    // Backspace on 35 beside a key on 36 yields no pair, while Right Shift on 101 lends its colour
    // to both neighbours.
    EXPECT_EQ(Nuvoton::extras({key(35, "Backspace"), key(36, "Ins"), key(101, "Right Shift")}),
              (ExtraLeds{{100, 101}, {102, 101}}));
    EXPECT_EQ(Nuvoton::extras({key(57, "\\")}), (ExtraLeds{{58, 57}}));
}

TEST_F(NuvotonWorld, GenericKeyboardsGetABoardEachAndTheirOwnModelsNone) {
    const auto t = tableOf(R"({"models": {"Named": {"name": "Nice", "layout": "Full"}},
        "layouts": {"Full": {"keys": [["Esc", 0, 0, 0, 41], ["Space", 116, 6, 5, 44]]}}})");
    SimNuvoton generic(
        *hid,
        {.vid = 0x0416, .pid = 0x7372, .product = "USB Keyboard", .model = "a,b,c,d,XYZ RGB"});
    // Two keyboards that must not get a generic board: this one reports a model with an entry of
    // its own, and the next one reports nothing.
    SimNuvoton cmk(*hid, {.model = "a,b,c,d,K217"});
    SimNuvoton silent(*hid, {.vid = 0x0416, .pid = 0xC345, .model = std::nullopt});

    const auto boards = Nuvoton::boards(t, *time);
    ASSERT_EQ(boards.size(), 1u);
    const Board& b = *boards[0];
    // The id ends in the product id in hex, and the link's tag below repeats it.
    EXPECT_EQ(b.id, "nuvoton-7372");
    EXPECT_EQ(b.title, "新唐方案键盘（型号 XYZ ）");
    EXPECT_EQ(b.vid, 0x0416);
    EXPECT_EQ(b.pid, 0x7372);
    EXPECT_EQ(b.prefix, "lights.nuvoton.");
    EXPECT_EQ(b.nkroID, -1);
    EXPECT_EQ(b.leds, 132);
    ASSERT_EQ(b.baseKeys.size(), 2u);
    const auto link = std::dynamic_pointer_cast<CMK87Link>(b.makeLink());
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->options().anyProduct);
    EXPECT_EQ(link->options().tag, "nuvoton-7372");
    // Space sits on 116 in this small table, so the other six of its seven LEDs, 113 to 119, are
    // lent to.
    EXPECT_EQ(link->options().extra.size(), 6u);
    EXPECT_TRUE(b.isPresent());
    EXPECT_EQ(log.count("[新唐] 0416:7372 型号 XYZ RGB → 表里没有,用全尺寸通用键位 / 配列 Full"),
              1u);
    // The line above already counts as one, so the two keyboards passed over left no line of their
    // own.
    EXPECT_EQ(log.count("[新唐]"), 1u);

    // The link drives the generic keyboard whatever its product name.
    ASSERT_TRUE(link->send(ramp(1)));
    EXPECT_EQ(generic.frames(), 1);

    // The new model is seen only after the replug, because the old answer is cached for the
    // interface that was asked.
    generic.setModel("a,b,c,d,Named");
    generic.device()->unplug();
    generic.device()->plug();
    const auto named = Nuvoton::boards(t, *time);
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0]->title, "新唐方案键盘（Nice）");

    // The keyboard is still plugged in, so the empty list comes from the snapshot flag alone.
    platform::OvikRun::overrideForTesting(platform::OvikRun::RunFlags{.snapshot = true});
    EXPECT_TRUE(Nuvoton::boards(t, *time).empty());
    // The override outlasts the test, so it is lifted again before other tests run.
    platform::OvikRun::overrideForTesting(std::nullopt);
}

}  // namespace
}  // namespace ovik::aulatest
