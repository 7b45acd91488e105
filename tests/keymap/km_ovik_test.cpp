// The lighting-command catalogue: what each board is offered, the suggested
// function layer checked against a keyboard, and the hook fired commands go
// through.
#include "keymap/km_ovik.h"

#include <gtest/gtest.h>

#include <set>

namespace ovik {
namespace {

std::vector<std::string> ids(const std::vector<KMOvik::Row>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
}

const std::set<std::string> kStripOnly{"toggleKeyLeds", "toggleRearLeds", "toggleSideLeds"};

TEST(KMOvikCatalogue, BoardOnlyCommandsShowOnlyForTheirBoard) {
    const auto all = ids(KMOvik::list());
    ASSERT_EQ(all.size(), 32u);
    EXPECT_EQ(ids(KMOvik::list(std::string("made68v2"))), all);
    for (const std::optional<std::string>& board :
         {std::optional<std::string>{}, std::optional<std::string>{"k99"}}) {
        const auto got = ids(KMOvik::list(board));
        std::vector<std::string> want;
        for (const auto& id : all) {
            if (!kStripOnly.count(id)) want.push_back(id);
        }
        EXPECT_EQ(got, want) << board.value_or("(none)");
    }
    EXPECT_EQ(KMOvik::zoneOf().at("toggleRearLeds"), "rear");
    EXPECT_EQ(KMOvik::zoneOf().at("toggleSideLeds"), "side");
    EXPECT_EQ(KMOvik::zoneOf().size(), 2u);
}

// What each command does and which way it goes, as the lights carry it out:
// a command stepping the wrong way or doing another's work is caught here.
TEST(KMOvikCatalogue, EachCommandSaysWhatItDoesAndWhichWay) {
    using A = KMOvik::Action;
    struct Want {
        const char* id;
        A action;
        int step;
        const char* zone;
    };
    const std::vector<Want> want{
        {"nextFavorite", A::favorite, 1, ""},
        {"prevFavorite", A::favorite, -1, ""},
        {"nextEffect", A::effect, 1, ""},
        {"prevEffect", A::effect, -1, ""},
        {"randomEffect", A::randomEffect, 0, ""},
        {"togglePause", A::pause, 0, ""},
        {"toggleFreeze", A::freeze, 0, ""},
        {"toggleFavorite", A::markFavorite, 0, ""},
        {"brightUp", A::brightness, 1, ""},
        {"brightDown", A::brightness, -1, ""},
        {"toggleLightsOff", A::lightsOff, 0, ""},
        {"satUp", A::saturation, 1, ""},
        {"satDown", A::saturation, -1, ""},
        {"speedUp", A::speed, 1, ""},
        {"speedDown", A::speed, -1, ""},
        {"nextPalette", A::palette, 1, ""},
        {"prevPalette", A::palette, -1, ""},
        {"toggleKeyLeds", A::keyLeds, 0, ""},
        {"toggleRearLeds", A::stripZone, 0, "rear"},
        {"toggleSideLeds", A::stripZone, 0, "side"},
        {"toggleFlipH", A::flipH, 0, ""},
        {"toggleFlipV", A::flipV, 0, ""},
        {"toggleReverse", A::reverse, 0, ""},
        {"nextTransform", A::nextTransform, 0, ""},
        {"clearTransform", A::clearTransform, 0, ""},
        {"toggleOverlay", A::overlay, 0, ""},
        {"nextOverlay", A::overlayStep, 1, ""},
        {"prevOverlay", A::overlayStep, -1, ""},
        {"toggleOverlayOnly", A::overlayOnly, 0, ""},
        {"toggleMusic", A::music, 0, ""},
        {"toggleGame", A::game, 0, ""},
        {"openLights", A::openLights, 0, ""},
    };
    const auto& rows = KMOvik::list();
    ASSERT_EQ(rows.size(), want.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(want[i].id);
        EXPECT_EQ(rows[i].id, want[i].id);
        EXPECT_EQ(rows[i].action, want[i].action);
        EXPECT_EQ(rows[i].step, want[i].step);
        EXPECT_EQ(rows[i].zone, want[i].zone);
        const KMOvik::Row* found = KMOvik::find(want[i].id);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found, &rows[i]) << "find answers the catalogue's own row";
    }
    EXPECT_EQ(KMOvik::find("noSuchCommand"), nullptr);
    EXPECT_EQ(KMOvik::find(""), nullptr);
    EXPECT_EQ(KMOvik::find("NextFavorite"), nullptr) << "ids are matched exactly";
}

TEST(KMOvikCatalogue, EveryCommandButTheBoardOnlyOnesHasOneRecommendedKey) {
    const auto& rec = KMOvik::recommended();
    ASSERT_EQ(rec.size(), 29u);
    std::multiset<std::string> actions;
    std::set<int64_t> keys;
    for (const auto& r : rec) {
        actions.insert(r.action);
        keys.insert(r.usage);
    }
    EXPECT_EQ(keys.size(), rec.size());  // no key twice
    for (const auto& row : KMOvik::list()) {
        EXPECT_EQ(actions.count(row.id), kStripOnly.count(row.id) ? 0u : 1u) << row.id;
    }
    EXPECT_EQ(rec.front().usage, 0x50);
    EXPECT_EQ(rec.front().action, "prevFavorite");
    EXPECT_EQ(rec.back().usage, 0x28);
    EXPECT_EQ(rec.back().action, "openLights");
}

std::optional<std::string> skipOf(const std::vector<KMOvik::Plan>& plan, int64_t usage) {
    for (const auto& p : plan) {
        if (p.usage == usage) return p.skip;
    }
    ADD_FAILURE() << "no row for " << usage;
    return std::nullopt;
}

TEST(KMOvikPlan, ReasonsInOrderOfPrecedence) {
    KMActionMap fn;
    fn["82"] = KMAction{};  // ↑ already set
    fn["44"] = KMAction{};  // Space, set, but it is the layer key
    const std::set<int64_t> keys{0x50, 0x52, 0x37};
    const auto plan = KMOvik::plan(fn, 0x2C, keys);
    ASSERT_EQ(plan.size(), KMOvik::recommended().size());
    for (size_t i = 0; i < plan.size(); ++i) {
        EXPECT_EQ(plan[i].usage, KMOvik::recommended()[i].usage);
        EXPECT_EQ(plan[i].action, KMOvik::recommended()[i].action);
    }
    EXPECT_EQ(skipOf(plan, 0x2C), "是 Fn 层键");  // also missing from the keys
    EXPECT_EQ(skipOf(plan, 0x52), "已经设置过");
    EXPECT_EQ(skipOf(plan, 0x50), std::nullopt);
    EXPECT_EQ(skipOf(plan, 0x37), std::nullopt);
    EXPECT_EQ(skipOf(plan, 0x15), "键盘上没有这个键");
}

TEST(KMOvikPlan, UnknownKeysSkipNothingForAMissingKeyAndNoKeysSkipEverything) {
    KMActionMap fn;
    fn["21"] = KMAction{};  // R
    const auto open = KMOvik::plan(fn, 0x39, std::nullopt);
    for (const auto& p : open) {
        EXPECT_EQ(p.skip, p.usage == 0x15 ? std::optional<std::string>("已经设置过") : std::nullopt)
            << p.usage;
    }
    const auto none = KMOvik::plan({}, 0x28, std::set<int64_t>{});
    for (const auto& p : none) {
        EXPECT_EQ(p.skip, p.usage == 0x28 ? "是 Fn 层键" : "键盘上没有这个键") << p.usage;
    }
}

TEST(KMOvikHandler, AFiredCommandIsLoggedAndHandedOnOnceAHandlerIsSet) {
    std::vector<std::string> log;
    const auto write = [&](const std::string& l) { log.push_back(l); };
    KMOvik::setHandler({});
    KMOvik::fire("nextEffect", std::nullopt, write);
    EXPECT_EQ(log, (std::vector<std::string>{"[改键] Ovik 功能 nextEffect(配置 -)"}));

    std::vector<std::pair<std::string, std::optional<std::string>>> got;
    KMOvik::setHandler([&](const std::string& id, const std::optional<std::string>& profile) {
        got.emplace_back(id, profile);
    });
    KMOvik::fire("brightUp", std::string("05AC:024F@3"), write);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "[改键] Ovik 功能 brightUp(配置 05AC:024F@3)");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first, "brightUp");
    EXPECT_EQ(got[0].second, "05AC:024F@3");
    KMOvik::setHandler({});
}

}  // namespace
}  // namespace ovik
