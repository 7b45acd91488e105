/*
 * Defines the options that effects offer and joins them into one table from effect name to option
 * list, plus an index from option key to definition. Each definition comes from its own accessor
 * function; the shared lists and the table hold copies, so an option is matched by key and not by
 * address. The first call of effectOpts or optionForKey runs built(), which fills the table in
 * seven steps and then indexes the keys. The order of the steps matters twice: join keeps an
 * earlier name, and the first definition of a key wins the index.
 */
#include "effects/option_table.h"

#include <unordered_map>

#include "effects/custom_colors.h"
#include "effects/palettes.h"

namespace ovik {

// Each definition names only the fields that differ from EffectOpt's
// defaults; the rest keep them on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// Each definition is a function-local constant: built on first use by
// whichever thread asks first, then shared read-only.
#define OVIK_OPT(name, ...)                    \
    const EffectOpt& name() {                  \
        static const EffectOpt o{__VA_ARGS__}; \
        return o;                              \
    }

namespace {
// The condition of an option that applies only while another holds a value.
std::optional<std::pair<std::string, std::string>> onlyWhen(const char* key, const char* value) {
    // The value is the other option's stored text: for a choice the index counted from 0, so "3"
    // with oDiaMode is the fourth choice, 自定义; for a toggle "0" or "1". The compiler checks
    // neither part, so renaming a key or inserting a choice in the middle means updating the
    // conditions that name it.
    return std::pair<std::string, std::string>{key, value};
}
}  // namespace

// The header's extern declaration gives this constant external linkage; a const pointer at
// namespace scope would otherwise be private to this file. The 彩虹 preset of oKgRainbowColors
// repeats the same text, so picking it equals the default, for which OptionStore::stops returns
// null.
const char* const kgRainbowDefault = "#00B2FF,#00FF38,#DBFF00,#FF0F00,#FA00FF";

// For a colour list min and max count colours: normColorList wants at least 2 and cuts after 8.
// The fields must be named in the order EffectOpt declares them, as C++ requires of designated
// initialisers.
OVIK_OPT(oAuroraColors, .key = "lights.aurora.colors", .label = "颜色顺序",
         .kind = OptKind::colorList, .def = auroraDefault, .min = 2, .max = 8, .group = "颜色",
         .presets = {{"默认", auroraDefault}, {"冰霓虹", "#1EE6FF,#3264FF,#8A2EFF,#F23CE0"}},
         .feature = "极光颜色")

OVIK_OPT(oDiaMode, .key = "lights.diamond.cmode", .label = "颜色", .kind = OptKind::choice,
         .def = "0", .choices = {"彩虹", "随机色", "每次换色", "自定义"},
         .hints = {"每一圈从里到外是一道彩虹", "扩散到的每个键各是一个随机颜色，五颜六色往外扩",
                   "按一下换下一个颜色，红橙黄绿青蓝紫轮着来", "一直用你选的颜色"},
         .group = "颜色")

OVIK_OPT(oDiaColor, .key = "lights.diamond.color", .label = "选颜色", .kind = OptKind::color,
         .def = "#00D8FF", .when = onlyWhen("lights.diamond.cmode", "3"), .group = "颜色")

OVIK_OPT(oEcgHeart, .key = "lights.ecg.heart", .label = "心形颜色", .kind = OptKind::color,
         .def = "#FF1030", .group = "心形")

OVIK_OPT(oEcgHeartBr, .key = "lights.ecg.heartBreath", .label = "心形呼吸", .kind = OptKind::toggle,
         .def = "1", .group = "心形")

OVIK_OPT(oEcgHeartHz, .key = "lights.ecg.heartHz", .label = "呼吸频率", .kind = OptKind::range,
         .def = "0.5", .min = 0.1, .max = 2.0, .step = 0.05, .unit = "次/秒",
         .when = onlyWhen("lights.ecg.heartBreath", "1"), .group = "心形")

OVIK_OPT(oEcgHeartSh, .key = "lights.ecg.heartShift", .label = "呼吸时变色",
         .kind = OptKind::toggle, .def = "0", .when = onlyWhen("lights.ecg.heartBreath", "1"),
         .group = "心形")

OVIK_OPT(oEcgHeart2, .key = "lights.ecg.heart2", .label = "变到的颜色", .kind = OptKind::color,
         .def = "#FF7AB8", .when = onlyWhen("lights.ecg.heartShift", "1"), .group = "心形")

OVIK_OPT(oEcgWaveHue, .key = "lights.ecg.waveHue", .label = "波浪线自动换色",
         .kind = OptKind::toggle, .def = "0", .group = "波浪线")

OVIK_OPT(oEcgWave, .key = "lights.ecg.wave", .label = "波浪线颜色", .kind = OptKind::color,
         .def = "#E040FF", .when = onlyWhen("lights.ecg.waveHue", "0"), .group = "波浪线")

OVIK_OPT(oEcgWaveBr, .key = "lights.ecg.waveBreath", .label = "波浪线呼吸", .kind = OptKind::toggle,
         .def = "1", .group = "波浪线")

OVIK_OPT(oEcgWaveHz, .key = "lights.ecg.waveHz", .label = "呼吸频率", .kind = OptKind::range,
         .def = "0.6", .min = 0.1, .max = 2.0, .step = 0.05, .unit = "次/秒",
         .when = onlyWhen("lights.ecg.waveBreath", "1"), .group = "波浪线")

OVIK_OPT(oEcgFlowHz, .key = "lights.ecg.waveHz", .label = "流动速度", .kind = OptKind::range,
         .def = "0.6", .min = 0.1, .max = 2.0, .step = 0.05, .unit = "次/秒", .group = "波浪线")

OVIK_OPT(oEcgScanStyle, .key = "lights.ecg.scanStyle", .label = "样式", .kind = OptKind::choice,
         .def = "0", .choices = {"尖峰", "脉冲"},
         .hints = {"像监护仪：扫到尖峰猛地一亮，再慢慢暗下去",
                   "一个亮点顺着线跑进心里，心跳一下再跑出去"},
         .group = "波浪线")

OVIK_OPT(oEcgWipe, .key = "lights.ecg.wipe", .label = "擦除换色", .kind = OptKind::toggle,
         .def = "0", .when = onlyWhen("lights.ecg.waveHue", "1"), .group = "波浪线")

OVIK_OPT(oBeatHeart, .key = "lights.beat.heart", .label = "心形颜色", .kind = OptKind::color,
         .def = "#FF1030", .group = "心形")

OVIK_OPT(oBeatRipple, .key = "lights.beat.ripple", .label = "跳动时荡出波纹",
         .kind = OptKind::toggle, .def = "1", .group = "心形")

OVIK_OPT(
    oSoftLevel, .key = "lights.softspec.level", .label = "柔光起伏", .kind = OptKind::choice,
    .def = "2", .choices = {"小", "中", "大"},
    .hints = {"起伏小，接近参考视频的样子（柔光频谱自己的档位，叠加在全局「律动风格」上）",
              "介于两者之间（柔光频谱自己的档位，叠加在全局「律动风格」上）",
              "柱子起落最明显，列和列差别拉得最开（柔光频谱自己的档位，叠加在全局「律动风格」上）"},
    .group = "参数")

OVIK_OPT(oHaloLast, .key = "lights.halo.lastOnly", .label = "只显示最后一个按键",
         .kind = OptKind::toggle, .def = "0", .group = "参数")

OVIK_OPT(oBeamWidth, .key = "lights.beam.width", .label = "线宽", .kind = OptKind::range,
         .def = "0.12", .min = 0.06, .max = 0.4, .step = 0.01, .group = "光线",
         .feature = "旋转光线")

OVIK_OPT(oBeamTrail, .key = "lights.beam.trail", .label = "拖尾长度", .kind = OptKind::range,
         .def = "0.9", .min = 0, .max = 2.5, .step = 0.05, .group = "光线", .feature = "旋转光线")

OVIK_OPT(oBeamDir, .key = "lights.beam.dir", .label = "方向", .kind = OptKind::choice, .def = "0",
         .choices = {"顺时针", "逆时针"}, .group = "光线", .feature = "旋转光线")

OVIK_OPT(oRedHeartSet, .key = "lights.redheart.set", .label = "配色", .kind = OptKind::choice,
         .def = "0", .choices = {"原版", "黑底", "白底", "金心紫底", "自定义"}, .group = "颜色",
         .feature = "爱心配色")

OVIK_OPT(oRedHeartC, .key = "lights.redheart.heart", .label = "心的颜色", .kind = OptKind::color,
         .def = "#FF001A", .when = onlyWhen("lights.redheart.set", "4"), .group = "颜色")

OVIK_OPT(oRedHeartBg, .key = "lights.redheart.bg", .label = "底色", .kind = OptKind::color,
         .def = "#00298C", .when = onlyWhen("lights.redheart.set", "4"), .group = "颜色")

OVIK_OPT(oPinkHeartSet, .key = "lights.pinkheart.set", .label = "配色", .kind = OptKind::choice,
         .def = "0", .choices = {"原版", "黑底", "樱花", "薄荷", "自定义"}, .group = "颜色",
         .feature = "爱心配色")

OVIK_OPT(oPinkHeartC, .key = "lights.pinkheart.heart", .label = "心的颜色", .kind = OptKind::color,
         .def = "#FF0066", .when = onlyWhen("lights.pinkheart.set", "4"), .group = "颜色")

OVIK_OPT(oPinkHeartBg, .key = "lights.pinkheart.bg", .label = "底色", .kind = OptKind::color,
         .def = "#B3CCFF", .when = onlyWhen("lights.pinkheart.set", "4"), .group = "颜色")

OVIK_OPT(oGradHeartSet, .key = "lights.gradheart.set", .label = "配色", .kind = OptKind::choice,
         .def = "0", .choices = {"原版", "日落", "冰霓虹", "极光", "自定义"}, .group = "颜色",
         .feature = "爱心配色")

OVIK_OPT(oGradHeartTop, .key = "lights.gradheart.top", .label = "心上面的颜色",
         .kind = OptKind::color, .def = "#FF4FA0", .when = onlyWhen("lights.gradheart.set", "4"),
         .group = "颜色")

OVIK_OPT(oGradHeartBot, .key = "lights.gradheart.bottom", .label = "心下面的颜色",
         .kind = OptKind::color, .def = "#8A2BFF", .when = onlyWhen("lights.gradheart.set", "4"),
         .group = "颜色")

OVIK_OPT(oGradHeartBg, .key = "lights.gradheart.bg", .label = "底色", .kind = OptKind::color,
         .def = "#008061", .when = onlyWhen("lights.gradheart.set", "4"), .group = "颜色")

OVIK_OPT(oLakeCMode, .key = "lights.lake.cmode", .label = "颜色", .kind = OptKind::choice,
         .def = "0", .choices = {"彩虹换色", "单色"},
         .hints = {"按上面选的配色一段段换色，全板同一个颜色", "一直用你选的颜色，亮暗起伏照旧"},
         .group = "颜色")

OVIK_OPT(oLakeColor, .key = "lights.lake.color", .label = "选颜色", .kind = OptKind::color,
         .def = "#00B4FF", .when = onlyWhen("lights.lake.cmode", "1"), .group = "颜色")

OVIK_OPT(oFlowMode, .key = "lights.flow.mode", .label = "暗带排列", .kind = OptKind::choice,
         .def = "0", .choices = {"固定排列", "随机"},
         .hints = {"暗带是整齐的斜线，深浅均匀过渡",
                   "暗带边缘弯弯曲曲、慢慢变形，每颗键有一点错开"},
         .group = "暗带")

// Typing-wake effects.

OVIK_OPT(oKeyGlowColor, .key = "lights.keyglow.color", .label = "光的颜色", .kind = OptKind::color,
         .def = "#5FE6FF", .group = "颜色")

OVIK_OPT(oKeyGlowHold, .key = "lights.keyglow.hold", .label = "停手后常亮", .kind = OptKind::range,
         .def = "0.5", .min = 0, .max = 2.5, .step = 0.1, .unit = "秒", .group = "时间")

OVIK_OPT(oKgRainbowColors, .key = "lights.keyglowRainbow.colors", .label = "配色",
         .kind = OptKind::colorList, .def = kgRainbowDefault, .min = 2, .max = 8, .group = "颜色",
         .presets = {{"彩虹", "#00B2FF,#00FF38,#DBFF00,#FF0F00,#FA00FF"},
                     {"冰霓虹", "#1EE6FF,#3264FF,#8A2EFF,#F23CE0"},
                     {"日落", "#FFB347,#FF5E3A,#FF2D95,#8A2EFF"},
                     {"极光", "#2BFF26,#26CBFF,#9326FF"},
                     {"樱花", "#FFD1E8,#FF7AB8,#FF3D8B"}},
         .feature = "彩虹唤醒参数")

OVIK_OPT(oKgRainbowHold, .key = "lights.keyglowRainbow.lag", .label = "停手后常亮",
         .kind = OptKind::range, .def = "1.05", .min = 0.2, .max = 3.5, .step = 0.05, .unit = "秒",
         .group = "时间", .feature = "彩虹唤醒参数")

// The scrolling-text showcase effect.

OVIK_OPT(oTextStr, .key = "lights.scrolltext.text", .label = "文字", .kind = OptKind::text,
         .def = "I <3 OVIK", .max = 40,
         .hints = {"英文字母、数字和 ! ? . - + : / 符号；<3 是爱心。中文点阵放不下"},
         .group = "文字")

OVIK_OPT(oTextMode, .key = "lights.scrolltext.cmode", .label = "颜色", .kind = OptKind::choice,
         .def = "0", .choices = {"彩虹", "单色"}, .group = "颜色")

OVIK_OPT(oTextColor, .key = "lights.scrolltext.color", .label = "选颜色", .kind = OptKind::color,
         .def = "#FF3C78", .when = onlyWhen("lights.scrolltext.cmode", "1"), .group = "颜色")

// The screen looks.

OVIK_OPT(oScreenRegion, .key = "lights.screen.region", .label = "取色区域", .kind = OptKind::choice,
         .def = "0", .choices = {"全屏", "中央", "上半屏", "下半屏", "左半屏", "右半屏", "自定义"},
         .hints = {"主显示器的全部画面", "忽略四周，只取中间画面", "取画面上半部分",
                   "取画面下半部分", "取画面左半部分", "取画面右半部分",
                   "点「框选区域」拖出范围，也可用百分比微调"},
         .group = "取色范围")

OVIK_OPT(oScreenX, .key = "lights.screen.x", .label = "左边距", .kind = OptKind::range, .def = "0",
         .min = 0, .max = 95, .step = 1, .unit = "%", .when = onlyWhen("lights.screen.region", "6"),
         .group = "取色范围")

OVIK_OPT(oScreenY, .key = "lights.screen.y", .label = "上边距", .kind = OptKind::range, .def = "0",
         .min = 0, .max = 95, .step = 1, .unit = "%", .when = onlyWhen("lights.screen.region", "6"),
         .group = "取色范围")

OVIK_OPT(oScreenW, .key = "lights.screen.w", .label = "宽度", .kind = OptKind::range, .def = "100",
         .min = 5, .max = 100, .step = 1, .unit = "%",
         .when = onlyWhen("lights.screen.region", "6"), .group = "取色范围")

OVIK_OPT(oScreenH, .key = "lights.screen.h", .label = "高度", .kind = OptKind::range, .def = "100",
         .min = 5, .max = 100, .step = 1, .unit = "%",
         .when = onlyWhen("lights.screen.region", "6"), .group = "取色范围")

OVIK_OPT(oScreenEase, .key = "lights.screen.ease", .label = "过渡时间", .kind = OptKind::range,
         .def = "0.35", .min = 0.05, .max = 2, .step = 0.05, .unit = "秒", .group = "颜色表现")

OVIK_OPT(oScreenVivid, .key = "lights.screen.vivid", .label = "色彩增强", .kind = OptKind::range,
         .def = "1.25", .min = 1, .max = 2, .step = 0.05, .group = "颜色表现")

#undef OVIK_OPT
#pragma GCC diagnostic pop

const OptList& ecgHeartOpts() {
    static const OptList list = {oEcgHeart(), oEcgHeartBr(), oEcgHeartHz(), oEcgHeartSh(),
                                 oEcgHeart2()};
    return list;
}

// Step 5 of built() joins whatever this table holds. A map is walked in byte order of its names,
// so with a second effect here the key index would follow the names, not the order written.
const OptTable& extraOpts() {
    static const OptTable table = {{"滚动文字", {oTextStr(), oTextMode(), oTextColor()}}};
    return table;
}

// built() gives each of these names its own copy of screenOpts(). A name's place is the look's
// index, so a new name inserted in the middle would shift the index of those after it.
const std::vector<std::string>& screenNames() {
    static const std::vector<std::string> names = {"屏幕跟随", "屏幕色带", "区域主色", "莫奈配色"};
    return names;
}

// The four looks share the lights.screen keys, so on one keyboard they share the values too. The
// margins and sizes apply while the region is "6", the seventh choice 自定义. Margins stop at 95 and
// sizes start at 5, so the largest margin still leaves room for the smallest size.
const OptList& screenOpts() {
    static const OptList list = {oScreenRegion(), oScreenX(),    oScreenY(),    oScreenW(),
                                 oScreenH(),      oScreenEase(), oScreenVivid()};
    return list;
}

namespace {

// The table and the key index, built together so that "first definition of a
// key" follows the order in which the table is assembled.
struct Built {
    OptTable table;
    // The pointers lead into the lists of table and own nothing. A list must not grow or be
    // reassigned once it is indexed, and a copied Built would still point into the one it was
    // copied from.
    std::unordered_map<std::string_view, const EffectOpt*> byKey;
};

const Built& built() {
    // The lambda runs once, at the first call; C++ makes threads that arrive meanwhile wait until
    // it has finished. After that the result is const, so readers need no lock.
    static const Built b = [] {
        Built out;
        OptTable& t = out.table;
        std::vector<const OptList*> order;  // lists in assembly order, for the key index

        // Sets the list of a name, replacing one that is there. Assigning keeps the map node, so a
        // name put twice would stand in order twice with the same address, and its second pass
        // would add no key.
        auto put = [&](const std::string& name, OptList opts) {
            auto it = t.insert_or_assign(name, std::move(opts)).first;
            order.push_back(&it->second);
        };
        // Joining never replaces a name that is already in the table.
        auto join = [&](const std::string& name, const OptList& opts) {
            // try_emplace copies the list just when the name is new. Otherwise the name already
            // stands in order from its first entry, so nothing is pushed.
            auto [it, fresh] = t.try_emplace(name, opts);
            if (fresh) order.push_back(&it->second);
        };
        // Puts the five shared heart options in front of the look's own; with four of its own,
        // each of the three looks ends up with nine.
        auto withEcgHeart = [](std::initializer_list<EffectOpt> own) {
            OptList l = ecgHeartOpts();
            l.insert(l.end(), own);
            return l;
        };

        // 1. Fixed entries.
        put("按键心跳", {oBeatHeart(), oBeatRipple()});
        put("打字唤醒", {oKeyGlowColor(), oKeyGlowHold()});
        put("彩虹唤醒", {oKgRainbowColors(), oKgRainbowHold()});
        put("红心", {oRedHeartSet(), oRedHeartC(), oRedHeartBg()});
        put("粉心", {oPinkHeartSet(), oPinkHeartC(), oPinkHeartBg()});
        put("渐变爱心", {oGradHeartSet(), oGradHeartTop(), oGradHeartBot(), oGradHeartBg()});
        put("光环", {oHaloLast()});
        // Both halo looks hold the same option key, so on one keyboard the switch set for one also
        // applies to the other.
        put("光环(随机色)", {oHaloLast()});
        put("菱形扩散", {oDiaMode(), oDiaColor()});
        put("菱形扩散(四圈)", {oDiaMode(), oDiaColor()});
        // This entry comes before the two that use oEcgFlowHz, so for "lights.ecg.waveHz" the
        // index holds the oEcgWaveHz copy from here, with its label 呼吸频率 and its condition on
        // waveBreath. Moving either of the others ahead of it would index the flow definition
        // instead.
        put("心电爱心", withEcgHeart({oEcgWaveHue(), oEcgWave(), oEcgWaveBr(), oEcgWaveHz()}));
        put("心电流光", withEcgHeart({oEcgWaveHue(), oEcgWipe(), oEcgWave(), oEcgFlowHz()}));
        put("心电扫描", withEcgHeart({oEcgScanStyle(), oEcgWaveHue(), oEcgWave(), oEcgFlowHz()}));
        put("极光", {oAuroraColors()});

        const std::string dot = "·";  // U+00B7, the family separator

        // 2. Soft spectrum variants.
        join("柔光频谱" + dot + "原版", {oSoftLevel()});
        // With the 18 palettes and 原版 this family has 19 names, all on the key
        // lights.softspec.level, so they share one level per keyboard.
        for (const Palette& p : palettes()) join("柔光频谱" + dot + p.name, {oSoftLevel()});

        // 3 and 4. Beam and flow variants (within this group a later name would
        // replace an earlier one; none repeats).
        std::vector<std::pair<std::string, OptList>> beam;
        const OptList beamList = {oBeamWidth(), oBeamTrail(), oBeamDir()};
        for (const char* fam : {"光线", "螺旋线"}) {
            for (const Palette& p : palettes()) beam.emplace_back(fam + dot + p.name, beamList);
        }
        beam.emplace_back("漫流" + dot + "原版", OptList{oFlowMode()});
        for (const Palette& p : palettes()) {
            beam.emplace_back("漫流" + dot + p.name, OptList{oFlowMode()});
        }
        // beamOpts keeps the last list of a name, while beam keeps the order written. The walk
        // over beam then joins in that order with the list from beamOpts; at() finds each name
        // because the loop before put it there.
        OptTable beamOpts;
        for (auto& [name, opts] : beam) beamOpts.insert_or_assign(name, opts);
        for (const auto& [name, opts] : beam) join(name, beamOpts.at(name));

        // 5. Showcase effects.
        for (const auto& [name, opts] : extraOpts()) join(name, opts);

        // 6. Lake variants.
        for (const char* fam : {"湖面", "湖面像素", "湖面涟漪", "湖面起伏", "湖面晨星", "湖面光照",
                                "湖面落雨", "湖面海浪", "湖面波光"}) {
            // Nine families over 18 palettes give 162 names, such as 湖面像素·极光. They share
            // lights.lake.cmode and lights.lake.color, so single-colour mode set on a keyboard
            // holds for whichever lake look it shows.
            for (const Palette& p : palettes())
                join(fam + dot + p.name, {oLakeCMode(), oLakeColor()});
        }

        // 7. Screen looks: their shared list replaces whatever was there.
        for (const std::string& name : screenNames()) put(name, screenOpts());

        // Map nodes never move, so the lists (and the keys inside them) stay
        // where they are for the life of the process. A replaced entry is
        // indexed with its new list, at its first place in the order.
        for (const OptList* l : order) {
            // try_emplace leaves a key that is already indexed alone, which makes the first
            // definition win: for lights.screen.x that is the copy under 屏幕跟随. The pointer is to
            // an element of the list, so indexing must come after the last change to the lists.
            for (const EffectOpt& o : *l) out.byKey.try_emplace(o.key, &o);
        }
        // The result is built in place or moved; moving a std::map hands over its nodes, so the
        // pointers in byKey stay good.
        return out;
    }();
    return b;
}

}  // namespace

// The first call from here or from optionForKey pays for building the whole table; later ones just
// return the reference.
const OptTable& effectOpts() {
    return built().table;
}

// Expects the full key with its "lights.": "lights.beam.width" is found, "beam.width" gives
// nullptr. Label and condition are those of the first definition, so a caller that needs a given
// effect's own must go through effectOpts.
const EffectOpt* optionForKey(std::string_view key) {
    const auto& idx = built().byKey;
    auto it = idx.find(key);
    return it == idx.end() ? nullptr : it->second;
}

}  // namespace ovik
