#include "effects/static_looks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "boards/key_map.h"
#include "effects/color_routines.h"
#include "effects/custom_colors.h"
#include "effects/frame_rules.h"
#include "effects/heart_looks.h"
#include "effects/palettes.h"

namespace ovik {
namespace {

struct Bytes {
    int r = 0, g = 0, b = 0;
    bool operator==(const Bytes&) const = default;
};

int byteOf(double c) {
    return static_cast<int>(std::clamp(c * 255, 0.0, 255.0));
}
Bytes bytesOf(const Rgb& c) {
    return {byteOf(c.r), byteOf(c.g), byteOf(c.b)};
}
Bytes at(const Frame& f, int64_t slot) {
    const auto i = static_cast<size_t>(3 * slot);
    return {f[i], f[i + 1], f[i + 2]};
}

// Each channel within one step of the wanted colour's bytes (the wanted
// colour is worked out by hand, the frame truncates).
void expectNear(const Bytes& got, const Rgb& want, const std::string& what) {
    const Bytes w = bytesOf(want);
    EXPECT_NEAR(got.r, w.r, 1) << what;
    EXPECT_NEAR(got.g, w.g, 1) << what;
    EXPECT_NEAR(got.b, w.b, 1) << what;
}

// Two key colours equal but for truncation.
void expectSame(const Bytes& a, const Bytes& b, const std::string& what) {
    EXPECT_NEAR(a.r, b.r, 1) << what;
    EXPECT_NEAR(a.g, b.g, 1) << what;
    EXPECT_NEAR(a.b, b.b, 1) << what;
}

const ReactiveEffect& look(const std::string& name) {
    for (const auto* list : {&ambientStatic(), &ambientStaticFam()}) {
        for (const ReactiveEffect& e : *list) {
            if (e.name == name) return e;
        }
    }
    ADD_FAILURE() << "no look " << name;
    static const ReactiveEffect none;
    return none;
}

// One key centred at (cx, cy) in key-map units.
KeySlot keyAt(int64_t slot, int64_t code, double cx, double cy) {
    return KeySlot{slot, "k", code, Rect{cx - 10, cy - 10, 20, 20}};
}

// The colour one key shows when it is the board's only key.
Bytes single(const std::string& name, const KeySlot& key, double t, Transform tr = {}) {
    return at(look(name).renderT(t, 1, {key}, tr), key.slot);
}

// Restores a custom colour when a test is done with it.
class CustomColorGuard {
  public:
    explicit CustomColorGuard(std::string name) : name_(std::move(name)) {
        const int64_t def = customColorKeys().at(name_).def;
        def_ = {((def >> 16) & 255) / 255.0, ((def >> 8) & 255) / 255.0, (def & 255) / 255.0};
    }
    ~CustomColorGuard() { setCustomColor(name_, def_); }
    CustomColorGuard(const CustomColorGuard&) = delete;
    CustomColorGuard& operator=(const CustomColorGuard&) = delete;

  private:
    std::string name_;
    Rgb def_;
};

TEST(StaticLooks, ListsInDisplayOrder) {
    std::vector<std::string> names;
    for (const ReactiveEffect& e : ambientStatic()) {
        names.push_back(e.name);
        EXPECT_TRUE(e.ambient && !e.music && !e.screen) << e.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"纯色", "正弦波", "多色正弦波", "纯白", "暖白",
                                               "复古键帽", "电竞高亮", "分区配色", "马卡龙"}));

    // Each family once over every palette, family by family.
    std::vector<std::string> want;
    for (const char* prefix : {"渐变", "光晕", "拼色"}) {
        for (const Palette& p : palettes()) want.push_back(std::string(prefix) + "\u00B7" + p.name);
    }
    names.clear();
    for (const ReactiveEffect& e : ambientStaticFam()) {
        names.push_back(e.name);
        EXPECT_TRUE(e.ambient && !e.music && !e.screen) << e.name;
    }
    EXPECT_EQ(want.size(), 54u);
    EXPECT_EQ(names, want);
    EXPECT_EQ(names[18], "光晕·光谱");
}

// The spiral of the sine waves at a key straight below the middle of the
// canvas (x 0.5, y 0.75) has the angle term a = 0.3375 - 0.35 p, so each
// phase below lands at a chosen point of the wave.
struct WaveCase {
    const char* what;
    double a;
    double k;  // brightness there
};
double phaseFor(double a) {
    return (0.3375 - a) / 0.35;
}

TEST(StaticLooks, SineWaveBrightnessAlongTheSpiral) {
    const WaveCase cases[] = {
        {"crest", 0.25, 1.0},
        {"trough: the floor, never dark", -0.25, 0.06},
        {"half way on the soft side", 0, 0.94 * std::pow(0.48 / 0.9, 1.6) + 0.06},
        {"half way on the narrow-band side", -0.5, 0.94 * 0.5 + 0.06},
    };
    CustomColorGuard guard("正弦波");
    setCustomColor("正弦波", {1, 1, 1});
    const KeySlot key = keyAt(3, 20, 327.5, 180);
    for (const WaveCase& c : cases) {
        const double p = phaseFor(c.a);
        expectNear(single("正弦波", key, p), {c.k, c.k, c.k}, c.what);
        expectNear(
            single("多色正弦波", key, p),
            [&] {
                const Rgb h = hsv(mod1(0.05 * p + 0.5 * c.a), 1, 1);
                return Rgb{h.r * c.k, h.g * c.k, h.b * c.k};
            }(),
            std::string("multicolour, ") + c.what);
    }
}

TEST(StaticLooks, SineWavesMirrorAndReverse) {
    const KeySlot left = keyAt(1, 20, 0.3 * 655, 70);
    const KeySlot right = keyAt(1, 20, 0.7 * 655, 70);
    const KeySlots& k99 = KeyMap::k99();
    for (const char* name : {"正弦波", "多色正弦波"}) {
        for (const double t : {0.0, 0.4, 1.3, 2.2}) {
            expectSame(single(name, left, t, {.flipH = true}), single(name, right, t), name);
        }
        const ReactiveEffect& e = look(name);
        EXPECT_EQ(e.renderT(1.7, 1, k99, {.reverse = true}), e.renderT(-1.7, 1, k99, {})) << name;
        EXPECT_NE(e.renderT(0, 1, k99, {}), e.renderT(0.7, 1, k99, {})) << name << " turns";
        // One arm per 1 / 0.35 s: the monochrome wave is back where it was.
        if (std::string(name) == "正弦波") {
            const Frame a = e.renderT(0.5, 1, k99, {});
            const Frame b = e.renderT(0.5 + 1 / 0.35, 1, k99, {});
            for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1) << i;
        }
    }
}

struct CustomCase {
    const char* look;
    const char* colourOf;  // whose custom colour is changed
    Rgb set;
    Rgb want;  // at the test key, at the crest of the waves
};

TEST(StaticLooks, CustomColoursAreReadLive) {
    const CustomCase cases[] = {
        {"纯色", "纯色", {0.2, 0.4, 0.6}, {0.2, 0.4, 0.6}},
        {"纯色", "纯色", {1, 0.5, 0}, {1, 0.5, 0}},
        {"正弦波", "正弦波", {0, 1, 0.25}, {0, 1, 0.25}},
        {"正弦波", "正弦波", {0, 0, 0}, {0, 0, 0}},
        // The multicolour wave ignores the stored colour.
        {"多色正弦波", "正弦波", {0, 0, 0}, hsv(mod1(0.05 * phaseFor(0.25) + 0.125), 1, 1)},
        {"纯色", "正弦波", {0, 0, 0}, {1, 1, 1}},
    };
    const KeySlot key = keyAt(3, 20, 327.5, 180);
    const double t = phaseFor(0.25);
    for (const CustomCase& c : cases) {
        CustomColorGuard guard(c.colourOf);
        setCustomColor(c.colourOf, c.set);
        expectNear(single(c.look, key, t), c.want, c.look);
    }
    // Black stays black over the whole board and all the time.
    CustomColorGuard guard("正弦波");
    setCustomColor("正弦波", {0, 0, 0});
    const Frame f = look("正弦波").renderT(1.1, 1, KeyMap::k99(), {});
    EXPECT_TRUE(std::all_of(f.begin(), f.end(), [](uint8_t b) { return b == 0; }));
}

struct KeycapCase {
    const char* what;
    int64_t code;
    Rgb retro, gaming;
    const char* zone;
};

TEST(StaticLooks, KeycapSchemesByKeyKind) {
    const Rgb cream{1, 0.78, 0.48}, lavender{0.45, 0.42, 0.85}, orange{1, 0.45, 0.05},
        red{1, 0.12, 0.05};
    const Rgb hot{1, 0, 0.08}, violet{0.55, 0, 1}, cyan{0, 0.8, 1}, blue{0.1, 0.25, 1};
    const KeycapCase cases[] = {
        {"slot without a key", 0, cream, cyan, "#8C3CFF"},
        {"space", 44, cream, cyan, "#8C3CFF"},
        {"Escape, red before its kind", 41, red, violet, "#FF2BD6"},
        {"Enter", 40, red, cyan, "#8C3CFF"},
        {"keypad Enter", 88, red, blue, "#FF7A00"},
        {"W", 26, cream, hot, "#00E5FF"},
        {"A", 4, cream, hot, "#00E5FF"},
        {"S", 22, cream, hot, "#00E5FF"},
        {"D", 7, cream, hot, "#00E5FF"},
        {"Q", 20, cream, blue, "#00E5FF"},
        {"comma", 54, cream, blue, "#00E5FF"},
        {"digit 1", 30, cream, blue, "#00FF9C"},
        {"F1", 58, lavender, violet, "#FF2BD6"},
        {"F12", 69, lavender, violet, "#FF2BD6"},
        {"right arrow", 79, orange, hot, "#FFD400"},
        {"Home", 74, lavender, blue, "#FFD400"},
        {"keypad 1", 89, lavender, blue, "#FF7A00"},
        {"Backspace", 42, lavender, cyan, "#8C3CFF"},
        {"left Shift", 225, lavender, cyan, "#8C3CFF"},
    };
    for (const KeycapCase& c : cases) {
        const KeySlot key = keyAt(9, c.code, 100, 100);
        expectNear(single("复古键帽", key, 0), c.retro, std::string("retro ") + c.what);
        expectNear(single("电竞高亮", key, 0), c.gaming, std::string("gaming ") + c.what);
        expectNear(single("分区配色", key, 0), *parseHex(c.zone), std::string("zones ") + c.what);
        // Keycap colours stay put.
        EXPECT_EQ(single("复古键帽", key, 0), single("复古键帽", key, 5.5)) << c.what;
    }
}

TEST(StaticLooks, WhitesFillEveryKey) {
    const KeySlots& k99 = KeyMap::k99();
    for (const auto& [name, want] :
         {std::pair{"纯白", Bytes{255, 255, 255}}, std::pair{"暖白", bytesOf({1, 0.72, 0.4})}}) {
        const Frame f = look(name).renderT(12.5, 1, k99, {});
        for (const KeySlot& k : k99) EXPECT_EQ(at(f, k.slot), want) << name << " " << k.name;
    }
}

TEST(StaticLooks, MacaronIsAFixedPastelPerSlot) {
    std::set<int> hues;
    for (int64_t slot = 0; slot < 128; ++slot) {
        const Bytes here = single("马卡龙", keyAt(slot, 20, 50, 50), 0);
        // Moved, at another time, with another usage: the slot alone decides.
        EXPECT_EQ(single("马卡龙", keyAt(slot, 0, 600, 200), 31.4, {.flipH = true}), here);
        expectNear(here, hsv(keyHash(slot, 77), 0.42, 1), "slot " + std::to_string(slot));
        // Pastel: full top channel, the lowest at 1 - 0.42.
        EXPECT_EQ(std::max({here.r, here.g, here.b}), 255);
        EXPECT_NEAR(std::min({here.r, here.g, here.b}), 148, 1);
        hues.insert(here.r * 65536 + here.g * 256 + here.b);
    }
    EXPECT_GT(hues.size(), 100u);  // scattered, not one colour
}

// Keys at the K99 key box's left edge, middle and right edge, half way down.
struct BoxKeys {
    KeySlot left, mid, right, corner;
};
BoxKeys boxKeys() {
    const Rect& box = ReactiveEffect::keyBox();
    const double cy = box.y + box.h / 2;
    return {keyAt(1, 0, box.x, cy), keyAt(2, 0, box.x + box.w / 2, cy),
            keyAt(3, 0, box.x + box.w, cy), keyAt(4, 0, box.x, box.y)};
}

Rgb stopColour(const Palette& p, size_t i) {
    const Hsv s = hsvStops(p.hexes)[i];
    return hsv(s.h, s.s, s.v);
}

TEST(StaticLooks, GradientAndHaloRunThroughThePalette) {
    const BoxKeys k = boxKeys();
    for (const Palette& p : palettes()) {
        const std::string grad = "渐变·" + p.name, halo = "光晕·" + p.name;
        const size_t n = p.hexes.size();
        const bool rainbow = p.name == "彩虹";
        const Rgb first = rainbow ? hsv(0, 1, 1) : stopColour(p, 0);
        const Rgb last = rainbow ? hsv(0.85, 1, 1) : stopColour(p, n - 1);
        expectNear(single(grad, k.left, 0), first, grad + " left edge");
        expectNear(single(grad, k.right, 0), last, grad + " right edge");
        expectNear(single(halo, k.mid, 0), first, halo + " centre");
        // The corner lies past the halo's rim (d = 1).
        expectNear(single(halo, k.corner, 0), last, halo + " corner");
        // Mirrored left to right (about the canvas' middle line), a key shows
        // what its mirror image shows unmirrored.
        const KeySlot mirror = keyAt(1, 0, 655 - k.left.rect.midX(), k.left.rect.midY());
        expectSame(single(grad, k.left, 0, {.flipH = true}), single(grad, mirror, 0),
                   grad + " mirrored");
    }
    // Half way across the rainbow gradient: hue 0.85 / 2.
    expectNear(single("渐变·彩虹", boxKeys().mid, 0), hsv(0.425, 1, 1), "rainbow middle");
}

TEST(StaticLooks, StillFamiliesDoNotMove) {
    const KeySlots& k99 = KeyMap::k99();
    for (const ReactiveEffect& e : ambientStaticFam()) {
        const Frame a = e.renderT(0, 1, k99, {});
        EXPECT_EQ(a, e.renderT(37.3, 2.5, k99, {})) << e.name;
        EXPECT_EQ(a, e.renderT(4.2, 1, k99, {.reverse = true})) << e.name;
    }
}

TEST(StaticLooks, PatchworkKeepsAPaletteColourPerSlot) {
    for (const Palette& p : palettes()) {
        const std::string name = "拼色·" + p.name;
        std::set<std::tuple<int, int, int>> allowed, seen;
        if (p.name == "彩虹") {
            for (int i = 0; i < 8; ++i) {
                const Bytes b = bytesOf(hsv(i * 0.125, 1, 1));
                allowed.insert({b.r, b.g, b.b});
            }
        } else {
            for (size_t i = 0; i < p.hexes.size(); ++i) {
                const Bytes b = bytesOf(stopColour(p, i));
                allowed.insert({b.r, b.g, b.b});
            }
        }
        for (int64_t slot = 0; slot < 128; ++slot) {
            const Bytes b = single(name, keyAt(slot, 20, 80, 40), 0);
            // The patch is the slot's alone: not its place, usage, time or mirroring.
            EXPECT_EQ(single(name, keyAt(slot, 0, 500, 200), 9.9, {.flipH = true}), b) << name;
            EXPECT_TRUE(allowed.count({b.r, b.g, b.b})) << name << " slot " << slot;
            seen.insert({b.r, b.g, b.b});
        }
        EXPECT_GE(seen.size(), std::min<size_t>(allowed.size(), 4)) << name;
    }
    // The slot's hash picks the stop.
    const Palette& candy = palettes()[5];
    ASSERT_EQ(candy.name, "糖果");
    for (const int64_t slot : {0, 7, 63, 127}) {
        const size_t i = static_cast<size_t>(keyHash(slot, 41) * 5) % 5;
        expectNear(single("拼色·糖果", keyAt(slot, 20, 80, 40), 0), stopColour(candy, i),
                   "candy slot " + std::to_string(slot));
    }
}

// Every look of the static and heart lists, once on the K99 map with its
// default colours: a whole frame with light in it.
TEST(StaticLooks, EveryStaticAndHeartLookRendersOnK99) {
    const KeySlots& k99 = KeyMap::k99();
    std::vector<const ReactiveEffect*> all;
    for (const auto* list : {&ambientStatic(), &ambientStaticFam(), &ambientHeart()}) {
        for (const ReactiveEffect& e : *list) all.push_back(&e);
    }
    ASSERT_EQ(all.size(), 9u + 54u + 9u);
    std::set<std::string> names;
    for (const ReactiveEffect* e : all) {
        EXPECT_TRUE(names.insert(e->name).second) << "twice: " << e->name;
        ASSERT_TRUE(e->renderT) << e->name;
        const Frame f = e->renderT(1.25, 1, k99, {});
        ASSERT_EQ(f.size(), kFrameBytes) << e->name;
        EXPECT_TRUE(std::any_of(f.begin(), f.end(), [](uint8_t b) { return b > 0; }))
            << e->name << " is dark";
        EXPECT_EQ(e->render(1.25, {}, {}, 1, k99), f) << e->name;
    }
}

}  // namespace
}  // namespace ovik
