#include "effects/option_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "effects/option_store.h"
#include "effects/palettes.h"
#include "effects/render_context.h"

namespace ovik {
namespace {

std::vector<std::string> keysOf(const OptList& list) {
    std::vector<std::string> out;
    for (const EffectOpt& o : list) out.push_back(o.key);
    return out;
}

const std::string dot = "·";

TEST(OptionTable, EcgScanHasTheHeartOptionsThenItsOwnFour) {
    const OptList& scan = opts("心电扫描");
    EXPECT_EQ(keysOf(scan),
              (std::vector<std::string>{
                  "lights.ecg.heart", "lights.ecg.heartBreath", "lights.ecg.heartHz",
                  "lights.ecg.heartShift", "lights.ecg.heart2", "lights.ecg.scanStyle",
                  "lights.ecg.waveHue", "lights.ecg.wave", "lights.ecg.waveHz"}));
    ASSERT_EQ(scan.size(), 9u);
    EXPECT_EQ(scan[8].label, "流动速度");  // the flow speed, without a condition
    EXPECT_FALSE(scan[8].when);

    const OptList& heart = opts("心电爱心");
    ASSERT_EQ(heart.size(), 9u);
    EXPECT_EQ(heart[8].label, "呼吸频率");
    EXPECT_EQ(keysOf(opts("心电流光"))[6], "lights.ecg.wipe");
}

TEST(OptionTable, FixedEntries) {
    EXPECT_EQ(keysOf(opts("光环")), (std::vector<std::string>{"lights.halo.lastOnly"}));
    EXPECT_EQ(keysOf(opts("光环(随机色)")), (std::vector<std::string>{"lights.halo.lastOnly"}));
    EXPECT_EQ(keysOf(opts("渐变爱心")),
              (std::vector<std::string>{"lights.gradheart.set", "lights.gradheart.top",
                                        "lights.gradheart.bottom", "lights.gradheart.bg"}));
    EXPECT_EQ(keysOf(opts("打字唤醒")),
              (std::vector<std::string>{"lights.keyglow.color", "lights.keyglow.hold"}));
    EXPECT_EQ(keysOf(opts("滚动文字")),
              (std::vector<std::string>{"lights.scrolltext.text", "lights.scrolltext.cmode",
                                        "lights.scrolltext.color"}));
}

TEST(OptionTable, PaletteFamiliesGetTheirListsForEveryPalette) {
    ASSERT_EQ(palettes().size(), 18u);
    const std::vector<std::string> flow = {"lights.flow.mode"};
    const std::vector<std::string> beam = {"lights.beam.width", "lights.beam.trail",
                                           "lights.beam.dir"};
    const std::vector<std::string> lake = {"lights.lake.cmode", "lights.lake.color"};
    const std::vector<std::string> soft = {"lights.softspec.level"};
    EXPECT_EQ(keysOf(opts("漫流" + dot + "原版")), flow);
    EXPECT_EQ(keysOf(opts("柔光频谱" + dot + "原版")), soft);
    for (const Palette& p : palettes()) {
        EXPECT_EQ(keysOf(opts("漫流" + dot + p.name)), flow) << p.name;
        EXPECT_EQ(keysOf(opts("光线" + dot + p.name)), beam) << p.name;
        EXPECT_EQ(keysOf(opts("螺旋线" + dot + p.name)), beam) << p.name;
        EXPECT_EQ(keysOf(opts("柔光频谱" + dot + p.name)), soft) << p.name;
        for (const char* fam : {"湖面", "湖面像素", "湖面涟漪", "湖面起伏", "湖面晨星", "湖面光照",
                                "湖面落雨", "湖面海浪", "湖面波光"}) {
            EXPECT_EQ(keysOf(opts(fam + dot + p.name)), lake) << fam << p.name;
        }
    }
}

TEST(OptionTable, NamesWithoutARuleHaveNoOptions) {
    EXPECT_TRUE(opts("波浪" + dot + "彩虹").empty());  // a family no rule names
    EXPECT_TRUE(opts("湖面" + dot + "原版").empty());  // "原版" is no palette of the lakes
    EXPECT_TRUE(opts("涟漪").empty());
    EXPECT_TRUE(opts(std::nullopt).empty());
    EXPECT_TRUE(opts("光线.彩虹").empty());  // only the middle dot separates
}

TEST(OptionTable, ScreenLooksShareOneList) {
    ASSERT_EQ(screenNames().size(), 4u);
    for (const std::string& name : screenNames()) {
        const OptList& list = opts(name);
        EXPECT_EQ(&list, &screenOpts()) << name;
        EXPECT_EQ(effectOpts().at(name), screenOpts()) << name;
    }
    EXPECT_EQ(keysOf(screenOpts()).front(), "lights.screen.region");
}

TEST(OptionTable, OwnsColourWhenAnOptionIsAColour) {
    EXPECT_TRUE(ownsColor("菱形扩散"));
    EXPECT_TRUE(ownsColor("按键心跳"));
    EXPECT_TRUE(ownsColor("湖面" + dot + "海洋"));
    EXPECT_FALSE(ownsColor("光环"));
    EXPECT_FALSE(ownsColor("极光"));  // a colour list is not a colour
    EXPECT_FALSE(ownsColor("屏幕跟随"));
    EXPECT_FALSE(ownsColor("涟漪"));
    EXPECT_FALSE(ownsColor(std::nullopt));
}

// The store normalises a write by the first definition of its key, so every
// definition of one key must agree on what it stores.
TEST(OptionTable, DefinitionsThatShareAKeyAgree) {
    std::map<std::string, const EffectOpt*> first;
    for (const auto& [name, list] : effectOpts()) {
        for (const EffectOpt& o : list) {
            auto [it, fresh] = first.try_emplace(o.key, &o);
            if (fresh) continue;
            const EffectOpt& a = *it->second;
            EXPECT_EQ(a.kind, o.kind) << o.key << " in " << name;
            EXPECT_EQ(a.min, o.min) << o.key;
            EXPECT_EQ(a.max, o.max) << o.key;
            EXPECT_EQ(a.def, o.def) << o.key;
            EXPECT_EQ(a.choices, o.choices) << o.key;
        }
    }
    EXPECT_EQ(optionForKey("lights.ecg.waveHz")->kind, OptKind::range);
    EXPECT_EQ(optionForKey("lights.nothing.here"), nullptr);
}

TEST(OptionTable, DefinitionsAreConsistent) {
    for (const auto& [name, list] : effectOpts()) {
        std::set<std::string> keys;
        for (const EffectOpt& o : list) keys.insert(o.key);
        for (const EffectOpt& o : list) {
            EXPECT_TRUE(o.key.starts_with("lights.")) << o.key;
            // The default is a value the option can hold.
            const std::optional<std::string> norm = normOptValue(o, o.def);
            ASSERT_TRUE(norm) << o.key;
            if (o.kind == OptKind::range) {
                EXPECT_EQ(std::stod(*norm), std::stod(o.def)) << o.key;
            } else {
                EXPECT_EQ(*norm, o.def) << o.key;
            }
            // A condition names an option of the same effect.
            if (o.when) {
                EXPECT_TRUE(keys.count(o.when->first)) << o.key << " in " << name;
            }
            if (o.kind == OptKind::choice && !o.hints.empty()) {
                EXPECT_EQ(o.hints.size(), o.choices.size()) << o.key;
            }
        }
    }
}

TEST(OptionTable, AWaveRateWriteIsSeenByAllThreeEcgLooks) {
    const std::string board = "lights.opt-table-ecg.";
    setOpt("lights.ecg.waveHz", "5", board);
    EXPECT_EQ(optValue(oEcgWaveHz(), std::string_view(board)), "2.0");
    RenderContext::setOptPrefix(board);
    for (const char* look : {"心电爱心", "心电流光", "心电扫描"}) {
        EXPECT_EQ(optNum(opts(look).back()), 2.0) << look;
    }
    RenderContext::setOptPrefix(std::nullopt);
}

TEST(OptionTable, PaletteOffNoteFollowsTheLakeColourMode) {
    const std::string board = "lights.opt-table-lake.";
    const std::string lake = "湖面" + dot + "海洋";
    EXPECT_EQ(paletteOffNote(lake, board), std::nullopt);
    setOpt("lights.lake.cmode", "1", board);
    EXPECT_EQ(paletteOffNote(lake, board), "单色：配色不生效，颜色去「参数」改");
    EXPECT_EQ(paletteOffNote("极光", board), std::nullopt);  // has no colour mode
    EXPECT_EQ(paletteOffNote(std::nullopt, board), std::nullopt);
    EXPECT_EQ(paletteOffNote(lake, std::string_view("lights.opt-table-other.")), std::nullopt);
    setOpt("lights.lake.cmode", "0", board);
    EXPECT_EQ(paletteOffNote(lake, board), std::nullopt);
}

}  // namespace
}  // namespace ovik
