/*
 * Serves the browser's view of the effects: tables of section names, replaced names and
 * three-colour themes, plus swatches and thumbnails computed on demand. The tables are
 * function-local statics, built on the first call and handed out by reference. sampleHues() tries
 * the themes through fggThemeStops(), then the palettes, and only then renders the effect itself;
 * demoFrame() renders once with made-up presses.
 */
#include "effects/ambient_groups.h"

#include <algorithm>
#include <cmath>

#include "effects/color_routines.h"
#include "effects/effect_families.h"
#include "effects/music_looks.h"
#include "effects/option_table.h"
#include "effects/palettes.h"

namespace ovik {

const std::vector<ReactiveEffect::Group>& ambientGroups() {
    // The names are plain text and nothing here checks them against the catalogue, so a misspelt
    // or renamed effect drops out of its section without an error.
    static const std::vector<ReactiveEffect::Group> groups = {
        {"屏幕取色", screenNames()},
        {"流动波浪",
         {"波浪·彩虹",     "斜向·彩虹",     "漫流·彩虹",      "纵向·彩虹",     "人字·彩虹",
          "中心·彩虹",     "色相钟摆",      "彩虹雨",         "四色斜纹",      "四色流纹·原版",
          "糖果条纹",      "逐行·原版",     "跑马灯",         "霓虹渐变",      "双色对流",
          "双色对流·常亮", "双色对流·粉青", "湖面·彩虹",      "湖面像素·彩虹", "湖面涟漪·彩虹",
          "湖面起伏·彩虹", "湖面晨星·彩虹", "湖面光照·彩虹",  "湖面落雨·彩虹", "湖面海浪·彩虹",
          "湖面波光·彩虹", "潮起潮落",      "正弦曲线"}},
        {"旋转扩散",
         {"环绕·光谱", "旋转·彩虹", "螺旋·彩虹", "光线·彩虹", "螺旋线·彩虹", "灯塔·彩虹",
          "同心·彩虹", "花开·彩虹", "正弦波", "多色正弦波", "风车", "风车循环", "万花筒", "旋涡",
          "雷达扫描", "中心脉冲", "霓虹脉冲", "超空间跃迁"}},
        {"呼吸律动",
         {"循环·彩虹", "呼吸·彩虹", "彩虹呼吸波", "霓虹呼吸", "河流", "心跳", "心电图", "伪频谱"}},
        {"自然风景",
         {"极光", "海浪", "水面光斑", "水面干涉", "星云", "等离子", "太阳", "全板火焰", "岩浆",
          "烛光", "日落", "日落光带·原版", "樱花", "雷暴", "冰晶", "霓虹极光", "极光涟漪",
          "沙漏"}},
        {"粒子星光",
         {"星空", "马卡龙星光", "流星", "萤火虫", "雨滴", "代码雨", "彩色闪点", "波点", "像素流",
          "像素分形", "棋盘闪烁", "自动涟漪", "烟花秀", "心形爆发", "繁星点点", "硫火余烬",
          "百花争艳", "生命游戏"}},
        {"动感趣味",
         {"奶龙",           "奶龙·张望",      "扫描光带",       "霓虹边框",       "光泽扫过",
          "悠悠球",         "闪烁冲刺",       "色彩擦除",       "环绕擦除·光谱",  "环绕彩擦·光谱",
          "环绕层擦·光谱",  "逐行擦除",       "往返擦除",       "瀑布擦除",       "瀑布擦除·多彩",
          "瀑布擦除·彩虹",  "百叶擦除",       "百叶擦除·多彩",  "百叶擦除·彩虹",  "逐行擦除·经典",
          "堆叠",           "贪吃蛇",         "弹球",           "行星",           "DNA 双螺旋",
          "赛博朋克",       "侧向扫动",       "超级赛亚人",     "移动窗格",       "移形换影",
          "滚动文字"}},
        {"全亮个性",
         {"扎染", "大理石", "镭射全息", "油膜", "蒸汽波", "彩色玻璃", "熔岩灯", "故障艺术", "丝绸",
          "波普拼块", "斑斓镶嵌", "融球", "火焰跳动·原版"}},
        {"经典灯效",
         {"迪斯科", "底部升降", "往复回弹", "三角回弹", "中心回旋", "激光雨", "光点闪烁",
          "星光闪烁", "烟花绽放", "斜向流光"}},
        {"音乐律动",
         {"频谱柱·光谱",       "节拍闪光·光谱",     "经典均衡器",       "镜像频谱·光谱",
          "霓光频谱",          "霓光频谱(流彩)",    "柔光频谱·原版",    "声浪·光谱",
          "频谱瀑布",          "律动环绕·光谱",     "冲击波·光谱",      "节拍星火·光谱",
          "能量核心·光谱",     "底部能量核心·光谱", "音量呼吸·彩虹",    "律动爱心",
          "频谱彩光·光谱",     "双向频谱·光谱",     "频谱圆环·光谱",    "底部频谱圆环·光谱",
          "节拍涟漪·光谱",     "低音上涌",          "节拍扫光·光谱",    "律动星空",
          "节拍棋盘·光谱",     "律动火焰",          "波形跳动·霓虹青",  "中央律动·霓虹青",
          "行音柱·霓虹青",     "音波扩散·霓虹青",   "万键穿心·霓虹青",  "S线律动·霓虹青",
          "等离子闪电",        "狂欢派对",          "幻彩回廊",         "Marzel同款",
          "音乐水洼",          "烈焰之眼",          "放射频谱"}},
        {"炫酷转场",
         {"星门跃迁", "四季换装", "雷霆蓄能", "像素重组", "矩阵解码", "流星破晓", "流光织心",
          "双心流转", "极光幕变", "花火绽放", "星环涟漪"}},
        {"潮流灯效",
         {"警灯", "光球群", "积雪", "水彩晕染", "烈焰·蓝焰", "重力弹球", "时空隧道", "合成波网格",
          "Lofi 慢调"}},
        {"浪漫爱心",
         {"心动告白", "心电告白", "心愿汇聚", "双心相印", "霓虹之心", "跳动爱心", "爱心涟漪",
          "彩虹爱心", "纯色爱心", "红心", "粉心", "渐变爱心"}},
        {"FC 游戏", {"小蜜蜂", "俄罗斯方块"}},
        {"爱心心电图", {"心电爱心", "心电扫描", "心电流光"}},
        {"静态常亮",
         {"纯色", "纯白", "暖白", "渐变·彩虹", "光晕·彩虹", "拼色·彩虹", "马卡龙", "复古键帽",
          "电竞高亮", "分区配色"}},
    };
    return groups;
}

const std::map<std::string, std::string, std::less<>>& renamed() {
    // One lookup is enough, since no replacement is itself an old name here. Two old names may
    // lead to one effect, as 镜像频谱 and 镜像频谱(缓动) do.
    static const std::map<std::string, std::string, std::less<>> table = [] {
        std::map<std::string, std::string, std::less<>> t = {
            {"彩虹波浪", "波浪·彩虹"},
            {"斜向彩虹", "斜向·彩虹"},
            {"纵向彩虹", "纵向·彩虹"},
            {"中心彩虹", "中心·彩虹"},
            {"人字彩虹", "人字·彩虹"},
            {"日落光带", "日落光带·原版"},
            {"同心彩虹环", "同心·彩虹"},
            {"逐行流光", "逐行·原版"},
            {"双灯塔", "灯塔·彩虹"},
            {"花开", "花开·彩虹"},
            {"光谱循环", "循环·彩虹"},
            {"彩色呼吸", "呼吸·彩虹"},
            {"镜像频谱", "镜像频谱·光谱"},
            {"镜像频谱(缓动)", "镜像频谱·光谱"},
            {"声浪", "声浪·光谱"},
            {"律动环绕", "律动环绕·光谱"},
            {"冲击波", "冲击波·光谱"},
            {"节拍星火", "节拍星火·光谱"},
            {"能量核心", "能量核心·光谱"},
            {"音量呼吸", "音量呼吸·彩虹"},
            {"频谱彩光", "频谱彩光·光谱"},
            {"双向频谱", "双向频谱·光谱"},
            {"频谱圆环", "频谱圆环·光谱"},
            {"节拍涟漪", "节拍涟漪·光谱"},
            {"节拍扫光", "节拍扫光·光谱"},
            {"节拍棋盘", "节拍棋盘·光谱"},
        };
        // A palette named 彩虹 turns 湖面底光·彩虹 into 湖面·彩虹. emplace leaves a key that is already there
        // alone.
        for (const Palette& p : palettes()) t.emplace("湖面底光·" + p.name, "湖面·" + p.name);
        return t;
    }();
    return table;
}

namespace {

// 0xFF8000 gives 1, 128 / 255 = 0.502 and 0; bits above the low 24 are ignored.
Rgb rgbOf(uint32_t hex) {
    return {((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0};
}

}  // namespace

const std::vector<FggTheme>& fggThemes() {
    static const std::vector<FggTheme> themes = [] {
        struct Row {
            const char* name;
            uint32_t c1, c2, c3;
        };
        static constexpr Row rows[] = {
            {"霓虹青", 0x00FFFF, 0x00FF80, 0x0080FF},   {"霓虹紫", 0x8000FF, 0xFF00FF, 0xFF0080},
            {"霓虹绿", 0x00FF00, 0x80FF00, 0xFFFF00},   {"霓虹橙", 0xFF8000, 0xFF4000, 0xFF0000},
            {"霓虹蓝", 0x0080FF, 0x0040FF, 0x8000FF},   {"霓虹粉", 0xFF0080, 0xFF00FF, 0x8000FF},
            {"霓虹黄", 0xFFFF00, 0xFF8000, 0xFF0000},   {"霓虹彩虹", 0xFF0000, 0x00FF00, 0x0000FF},
            {"电光蓝", 0x00FFFF, 0xFFFFFF, 0x0080FF},   {"火焰红", 0xFF0000, 0xFF8000, 0xFFFF00},
        };
        std::vector<FggTheme> out;
        for (const Row& r : rows) out.push_back({r.name, rgbOf(r.c1), rgbOf(r.c2), rgbOf(r.c3)});
        return out;
    }();
    return themes;
}

Rgb fggThemeColor(const FggTheme& theme, double x) {
    // Not-a-number and anything below 0 give the first colour.
    const double a = x >= 1 ? 2.0 : (x > 0 ? 2.0 * x : 0.0);
    // The whole part of a, which lies in 0 to 2, picks the segment and the rest is the blend: x =
    // 0.75 gives a = 1.5, halfway from c2 to c3. At a = 2 the cap keeps segment 1 and f becomes 1,
    // the third colour.
    const int i = std::min(static_cast<int>(std::trunc(a)), 1);
    const double f = a - i;
    return i == 0 ? mix(theme.c1, theme.c2, f) : mix(theme.c2, theme.c3, f);
}

std::optional<std::vector<Rgb>> fggThemeStops(std::string_view name) {
    for (const FggTheme& theme : fggThemes()) {
        if (theme.name != name) continue;
        std::vector<Rgb> stops;
        // Dividing by 15 takes in both ends, c1 at i = 0 and c3 at i = 15. The middle colour falls
        // between samples 7 (0.467) and 8 (0.533).
        for (int i = 0; i < 16; ++i) stops.push_back(fggThemeColor(theme, i / 15.0));
        return stops;
    }
    return std::nullopt;
}

std::vector<Rgb> sampleHues(const ReactiveEffect& effect, const KeySlots& keys) {
    const std::optional<Family> fam = family(effect.name);
    if (fam) {
        if (std::optional<std::vector<Rgb>> theme = fggThemeStops(fam->palette)) return *theme;
        const Palette* palette = nullptr;
        for (const Palette& p : palettes()) {
            if (p.name == fam->palette) palette = &p;
        }
        // This palette is tried only when palettes() had no match, and only for its own family;
        // under another prefix its name alone doesn't select it.
        if (!palette && fam->prefix == "柔光频谱" && fam->palette == softSpectrumOriginal().name) {
            palette = &softSpectrumOriginal();
        }
        if (palette) {
            std::vector<Rgb> out;
            const Stops stops = hsvStops(palette->hexes);
            for (int i = 0; i < 16; ++i) {
                // Steps of 1/16 stop at 0.9375: on the hue circle 1 is the same colour as 0, so a
                // sample there would repeat the first.
                const double at = i * 0.0625;
                out.push_back(palette->name == "彩虹" || stops.empty() ? hsv(at, 1, 1)
                                                                       : hgrad(stops, at));
            }
            return out;
        }
    }
    // Reached when the effect is in no family or its palette is unknown. Rendering then needs a
    // render function and a key whose colour can be read.
    if (keys.empty() || !effect.render) return {};
    // Seconds covered by the 16 renders: 3.6 gives steps of 0.225 s, so they run from t = 1000 to
    // 1003.375.
    const double cycle = fam && fam->prefix == "环绕" ? 2.95 : 3.6;
    const int64_t at = keys.front().slot * 3;
    std::vector<Rgb> out;
    for (int i = 0; i < 16; ++i) {
        const Frame f = effect.render(1000 + i * cycle * 0.0625, {}, {}, 1, keys);
        // Slot 127 reads bytes 381 to 383 and just fits a 384-byte frame; slot 128 doesn't. The
        // offset stays signed up to here so that a negative slot is caught before the cast.
        if (at < 0 || at + 2 >= static_cast<int64_t>(f.size())) {
            out.push_back({});  // a frame too short for the key shows it dark
            continue;
        }
        const auto u = static_cast<size_t>(at);
        out.push_back({f[u] / 255.0, f[u + 1] / 255.0, f[u + 2] / 255.0});
    }
    return out;
}

Frame demoFrame(const ReactiveEffect& effect, const KeySlots& keys, double now) {
    if (keys.empty() || !effect.render) return Frame(384, 0);
    const size_t n = keys.size();
    // With at least one key the three indexes stay below n: 68 keys give 22, 34 and 51. On a very
    // small board they may coincide; a single key gives 0 three times.
    const KeySlot& a = keys[n / 3];
    const KeySlot& b = keys[n / 2];
    const KeySlot& c = keys[3 * n / 4];
    const Presses presses = {
        Press{a.slot, a.rect.midX(), a.rect.midY(), now - 0.15, 0.0, std::nullopt},
        Press{b.slot, b.rect.midX(), b.rect.midY(), now - 0.4, 1.0 / 3, now - 0.05},
        Press{c.slot, c.rect.midX(), c.rect.midY(), now - 0.65, 2.0 / 3, now - 0.05},
    };
    // Press a has no release time and is listed as held; the two have to agree, since an effect
    // may look at either. The others were let go 0.05 s ago, so their fade has just begun.
    return effect.render(now, presses, HeldSlots{a.slot}, 1, keys);
}

}  // namespace ovik
