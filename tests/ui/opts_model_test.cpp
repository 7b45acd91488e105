// The option panel's values, choice rows and dependency rule, without a
// window: the panel's model reads values from a map the test fills.
#include "ui/opts_model.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace ovik {
namespace {

EffectOpt opt(std::string key, OptKind kind, std::string def) {
    EffectOpt o;
    o.key = std::move(key);
    o.kind = kind;
    o.def = std::move(def);
    return o;
}

EffectOpt dependent(std::string key, std::string on, std::string value) {
    EffectOpt o = opt(std::move(key), OptKind::range, "0.5");
    o.when = std::make_pair(std::move(on), std::move(value));
    return o;
}

// A model over a stored map (prefix + key tail), as the option store keeps it.
struct Rig {
    std::map<std::string, std::string> stored;
    std::vector<std::string> asked;
    OptsModel model{[this](const EffectOpt& o, std::string_view prefix) {
        asked.push_back(o.key);
        auto it = stored.find(std::string(prefix) + std::string(o.keyTail()));
        return it == stored.end() ? o.def : it->second;
    }};
    void set(const std::string& key, const std::string& v) {
        stored[model.prefix + key.substr(7)] = v;
    }
};

TEST(OptsValues, ReportedTextsByKind) {
    // Colour: halves round up; out-of-range channels are limited.
    EXPECT_EQ(optvals::colorText({1, 0, 0}), "#FF0000");
    EXPECT_EQ(optvals::colorText({0.5, 0.25, 1.02}), "#8040FF");  // 127.5 -> 128, 63.75 -> 64
    EXPECT_EQ(optvals::colorText({-0.1, 0.0392, 0.2}), "#000A33");
    // Range: two decimals, no unit; the label adds a blank and the unit.
    EXPECT_EQ(optvals::rangeText(0.5), "0.50");
    EXPECT_EQ(optvals::rangeText(0.755), "0.76");
    EXPECT_EQ(optvals::rangeLabel(0.5, ""), "0.50 ");
    EXPECT_EQ(optvals::rangeLabel(75, "%"), "75.00 %");
    // Toggle: only "1" is on.
    EXPECT_TRUE(optvals::toggleOn("1"));
    EXPECT_FALSE(optvals::toggleOn("true"));
    EXPECT_FALSE(optvals::toggleOn(" 1"));
    EXPECT_EQ(optvals::toggleText(true), "1");
    EXPECT_EQ(optvals::toggleText(false), "0");
}

TEST(OptsValues, UnreadableStoredTextsCountAsZero) {
    EXPECT_EQ(optvals::rangeValue("abc"), 0.0);
    EXPECT_EQ(optvals::rangeValue("0.75"), 0.75);
    EXPECT_EQ(optvals::rangeValue("nan"), 0.0);
    EXPECT_EQ(optvals::choiceIndex("x"), 0);
    EXPECT_EQ(optvals::choiceIndex("6"), 6);
    EXPECT_EQ(optvals::choiceIndex("2.5"), 0);
    // A range text that is not a number puts the slider at its minimum when
    // the minimum is above 0.
    EffectOpt r = opt("lights.fx.r", OptKind::range, "3");
    r.min = 2;
    r.max = 9;
    EXPECT_EQ(optvals::clampRange(optvals::rangeValue("oops"), r), 2.0);
    EXPECT_EQ(optvals::clampRange(12, r), 9.0);
}

TEST(OptsValues, ChoiceRowsAndSelections) {
    struct Case {
        int choices;
        std::vector<int> rows;
    };
    for (const Case& c :
         {Case{3, {3}}, Case{4, {4}}, Case{5, {4, 1}}, Case{8, {4, 4}}, Case{9, {4, 4, 1}}}) {
        EXPECT_EQ(optvals::choiceRows(c.choices), c.rows) << c.choices;
    }
    EXPECT_DOUBLE_EQ(optvals::rowWidthShare(1, 4), 1.0);
    EXPECT_DOUBLE_EQ(optvals::rowWidthShare(2, 1), 0.25);

    // 9 choices, stored index 6: only row 1 shows a selection, its third.
    const auto rows = optvals::choiceRows(9);
    EXPECT_EQ(optvals::rowSelection(6, 0, 3, rows[0]), -1);
    EXPECT_EQ(optvals::rowSelection(6, 1, 3, rows[1]), 2);
    EXPECT_EQ(optvals::rowSelection(6, 2, 3, rows[2]), -1);
    // The single segment of row 2 reports 8.
    EXPECT_EQ(optvals::segmentValue(2, 3, 0), 8);
    // One row: the index outside its segments selects nothing.
    EXPECT_EQ(optvals::rowSelection(3, 0, 1, 3), -1);
    EXPECT_EQ(optvals::rowSelection(2, 0, 1, 3), 2);
    EXPECT_EQ(optvals::segmentValue(0, 1, 2), 2);

    EXPECT_EQ(optvals::segRowOf(optvals::segRowId(2)), 2);
    EXPECT_EQ(optvals::segRowOf("segrowx"), std::nullopt);
    EXPECT_EQ(optvals::segRowOf(""), std::nullopt);
}

TEST(OptsValues, HintShownOnlyForAnIndexThatHasOne) {
    const std::vector<std::string> hints{"first", "second"};
    EXPECT_EQ(optvals::hintFor("1", hints), "second");
    EXPECT_EQ(optvals::hintFor("2", hints), std::nullopt);  // keeps the previous hint
    EXPECT_EQ(optvals::hintFor("-1", hints), std::nullopt);
    EXPECT_EQ(optvals::hintFor("x", hints), std::nullopt);
}

TEST(OptsValues, ColourOnlyOptions) {
    EffectOpt c = opt("lights.fx.c", OptKind::color, "#FFFFFF");
    EffectOpt g = opt("lights.fx.g", OptKind::range, "0.5");
    g.group = "颜色";
    EffectOpt l = opt("lights.fx.l", OptKind::toggle, "0");
    l.label = "自动换色";
    EffectOpt plain = opt("lights.fx.p", OptKind::range, "0.5");
    plain.label = "速度";
    EXPECT_TRUE(optvals::colorOnly(c));
    EXPECT_TRUE(optvals::colorOnly(g));
    EXPECT_TRUE(optvals::colorOnly(l));
    EXPECT_FALSE(optvals::colorOnly(plain));
}

TEST(OptsValues, ChangedComparesRangesAsNumbersAndTextsIgnoringCase) {
    Rig rig;
    EffectOpt r = opt("lights.fx.r", OptKind::range, "0.5");
    EffectOpt c = opt("lights.fx.c", OptKind::color, "#FF00AA");
    rig.model.show({r, c});
    EXPECT_FALSE(rig.model.changed());
    rig.set(r.key, "0.5000001");
    EXPECT_FALSE(rig.model.changed());
    rig.set(c.key, "#ff00aa");
    EXPECT_FALSE(rig.model.changed());
    rig.set(r.key, "0.502");
    EXPECT_TRUE(rig.model.changed());
    rig.set(r.key, "0.5");
    rig.set(c.key, "#FF00AB");
    EXPECT_TRUE(rig.model.changed());

    OptsModel empty([](const EffectOpt& o, std::string_view) { return o.def + "x"; });
    EXPECT_FALSE(empty.changed());
}

TEST(OptsModelShow, SameKeysKeepTheShownList) {
    Rig rig;
    EffectOpt a = opt("lights.fx.a", OptKind::range, "0.5");
    a.label = "first";
    EXPECT_TRUE(rig.model.show({a}));
    EffectOpt b = a;
    b.label = "second";
    EXPECT_FALSE(rig.model.show({b}));
    EXPECT_EQ(rig.model.list()[0].label, "first");
    EXPECT_TRUE(rig.model.show({}));
    EXPECT_TRUE(rig.model.list().empty());
}

TEST(OptsLinks, ChainsIndentAndDimTogether) {
    Rig rig;
    EffectOpt mode = opt("lights.fx.mode", OptKind::toggle, "1");
    EffectOpt sub = dependent("lights.fx.sub", "lights.fx.mode", "1");
    sub.kind = OptKind::choice;
    sub.def = "2";
    EffectOpt leaf = dependent("lights.fx.leaf", "lights.fx.sub", "2");
    rig.model.show({mode, sub, leaf});
    const OptList& l = rig.model.list();
    EXPECT_EQ(rig.model.depth(l[0]), 0);
    EXPECT_EQ(rig.model.depth(l[1]), 1);
    EXPECT_EQ(rig.model.depth(l[2]), 2);
    EXPECT_TRUE(rig.model.active(l[2]));
    // A link above switched off dims the whole chain below it.
    rig.set(mode.key, "0");
    EXPECT_FALSE(rig.model.active(l[1]));
    EXPECT_FALSE(rig.model.active(l[2]));
    EXPECT_TRUE(rig.model.active(l[0]));
}

TEST(OptsLinks, ControllingKeyOutsideTheListIsReadAsAToggle) {
    Rig rig;
    EffectOpt own = dependent("lights.fx.self", "lights.fx.self", "1");
    own.kind = OptKind::toggle;
    own.def = "1";
    EffectOpt away = dependent("lights.fx.away", "lights.fx.gone", "1");
    rig.model.show({own, away});
    const OptList& l = rig.model.list();
    // Its own key names no other option: no parent, and its own stored value
    // decides.
    EXPECT_EQ(rig.model.parent(l[0]), nullptr);
    EXPECT_EQ(rig.model.depth(l[0]), 0);
    // Read as a toggle with an empty default, not with its own default.
    EXPECT_FALSE(rig.model.active(l[0]));
    rig.set(own.key, "1");
    EXPECT_TRUE(rig.model.active(l[0]));
    rig.set(own.key, "0");
    EXPECT_FALSE(rig.model.active(l[0]));
    // Nothing stored under the missing key reads as the empty default.
    EXPECT_FALSE(rig.model.active(l[1]));
    rig.set("lights.fx.gone", "1");
    EXPECT_TRUE(rig.model.active(l[1]));
}

TEST(OptsLinks, CycleOfLinksTerminates) {
    // Two options that name each other, and a three-link circle with a tail:
    // a table like this is a mistake, but the panel must still answer.
    Rig rig;
    EffectOpt a = dependent("lights.fx.a", "lights.fx.b", "1");
    EffectOpt b = dependent("lights.fx.b", "lights.fx.a", "1");
    EffectOpt x = dependent("lights.fx.x", "lights.fx.z", "1");
    EffectOpt y = dependent("lights.fx.y", "lights.fx.x", "1");
    EffectOpt z = dependent("lights.fx.z", "lights.fx.y", "1");
    EffectOpt tail = dependent("lights.fx.tail", "lights.fx.x", "1");
    rig.model.show({a, b, x, y, z, tail});
    const OptList& l = rig.model.list();
    EXPECT_EQ(rig.model.depth(l[0]), 1);
    EXPECT_EQ(rig.model.depth(l[2]), 2);
    EXPECT_EQ(rig.model.depth(l[5]), 3);
    // Every link is tested once: all hold, so the circle is active.
    for (const char* k :
         {"lights.fx.a", "lights.fx.b", "lights.fx.x", "lights.fx.y", "lights.fx.z"}) {
        rig.set(k, "1");
    }
    EXPECT_TRUE(rig.model.active(l[0]));
    EXPECT_TRUE(rig.model.active(l[5]));
    // One link off switches off everything on and below the circle.
    rig.set("lights.fx.y", "0");
    EXPECT_FALSE(rig.model.active(l[2]));
    EXPECT_FALSE(rig.model.active(l[3]));
    EXPECT_FALSE(rig.model.active(l[5]));
    EXPECT_TRUE(rig.model.active(l[0]));
    // Each answer asked the store a bounded number of times.
    rig.asked.clear();
    (void)rig.model.active(l[5]);
    EXPECT_LE(rig.asked.size(), l.size());
}

TEST(OptsLinks, SingleColourBoardBlocksColourOptionsOnly) {
    Rig rig;
    EffectOpt c = opt("lights.fx.c", OptKind::color, "#FFFFFF");
    EffectOpt g = opt("lights.fx.g", OptKind::range, "0.5");
    g.group = "颜色";
    EffectOpt r = opt("lights.fx.r", OptKind::range, "0.5");
    rig.model.show({c, g, r});
    const OptList& l = rig.model.list();
    EXPECT_TRUE(rig.model.enabled(l[0]));
    rig.model.mono = true;
    EXPECT_FALSE(rig.model.enabled(l[0]));
    EXPECT_FALSE(rig.model.enabled(l[1]));
    EXPECT_TRUE(rig.model.enabled(l[2]));
}

}  // namespace
}  // namespace ovik
