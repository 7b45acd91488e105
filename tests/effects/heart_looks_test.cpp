#include "effects/heart_looks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "boards/key_fit.h"
#include "boards/key_map.h"
#include "effects/color_routines.h"
#include "effects/custom_colors.h"
#include "effects/render_routines.h"
#include "support/on_board.h"

namespace ovik {
namespace {

using testing_support::OnBoard;

struct Bytes {
    int r = 0, g = 0, b = 0;
    bool operator==(const Bytes&) const = default;
};

int byteOf(double c) {
    return static_cast<int>(std::clamp(c * 255, 0.0, 255.0));
}
Bytes at(const Frame& f, int64_t slot) {
    const auto i = static_cast<size_t>(3 * slot);
    return {f[i], f[i + 1], f[i + 2]};
}
void expectNear(const Bytes& got, const Rgb& want, const std::string& what) {
    EXPECT_NEAR(got.r, byteOf(want.r), 1) << what;
    EXPECT_NEAR(got.g, byteOf(want.g), 1) << what;
    EXPECT_NEAR(got.b, byteOf(want.b), 1) << what;
}

const ReactiveEffect& look(const std::string& name) {
    for (const ReactiveEffect& e : ambientHeart()) {
        if (e.name == name) return e;
    }
    ADD_FAILURE() << "no look " << name;
    static const ReactiveEffect none;
    return none;
}

KeySlot k99Key(int64_t code) {
    for (const KeySlot& k : KeyMap::k99()) {
        if (k.code == code) return k;
    }
    ADD_FAILURE() << "no K99 key " << code;
    return {};
}

KeySlot keyAt(int64_t slot, int64_t code, double cx, double cy) {
    return KeySlot{slot, "k", code, Rect{cx - 10, cy - 10, 20, 20}};
}

// The K99 keys of the heart tests: L and J inside, Escape and Z outside.
constexpr int64_t kL = 15, kJ = 13, kEsc = 41, kZ = 29;

TEST(HeartLooks, ListInDisplayOrder) {
    std::vector<std::string> names;
    for (const ReactiveEffect& e : ambientHeart()) {
        names.push_back(e.name);
        EXPECT_TRUE(e.ambient && !e.music && !e.screen) << e.name;
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"跳动爱心", "爱心涟漪", "彩虹爱心", "奶龙", "奶龙·张望",
                                        "纯色爱心", "红心", "粉心", "渐变爱心"}));
}

// A board drawn at twice the K99's scale and shifted 10 units right: its fit
// brings it back (K99 x = 0.5 x - 5, K99 y = 0.5 y).
KeySlots doubledK99() {
    KeySlots keys = KeyMap::k99();
    for (KeySlot& k : keys)
        k.rect = Rect{2 * k.rect.x + 10, 2 * k.rect.y, 2 * k.rect.w, 2 * k.rect.h};
    return keys;
}

struct XYCase {
    const char* what;
    KeySlot key;
    std::optional<Point> want;
};

TEST(HeartXY, PlacesKeysByUsageElseByTheFit) {
    const KeySlots board = doubledK99();
    // This board leaves Z out of heart figures and lets slot 120 stand for L.
    KeyFit::dropHeart(board, {kZ});
    KeyFit::heartAs(board, {{120, kL}});
    KeyFit::use(board);
    const Point centre{0, 0.25};  // layout point (353, 129)
    const KeySlot l = k99Key(kL);
    const Point lAt{(l.rect.midX() - 353 + 0.05 * (l.rect.midY() - 129)) / 88,
                    -(l.rect.midY() - 129) / 64.24 + 0.25};
    const XYCase cases[] = {
        {"no usage: through the fit", keyAt(100, 0, 716, 258), centre},
        {"usage the K99 lacks: through the fit", keyAt(101, 200, 716, 258), centre},
        {"K99 usage: the K99's place, whatever its own", keyAt(102, kL, 20, 20), lAt},
        {"dropped usage", keyAt(103, kZ, 716, 258), std::nullopt},
        {"slot standing for L", keyAt(120, 0, 20, 20), lAt},
    };
    for (const XYCase& c : cases) {
        const std::optional<Point> got = heartXY(c.key);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
        if (!got) {
            EXPECT_EQ(heartK(c.key), 9) << c.what;
            continue;
        }
        EXPECT_NEAR(got->x, c.want->x, 1e-9) << c.what;
        EXPECT_NEAR(got->y, c.want->y, 1e-9) << c.what;
        EXPECT_NEAR(heartK(c.key), heartR(got->x, got->y), 1e-12) << c.what;
    }
    // The centre of the figure lies deep inside the heart.
    EXPECT_NEAR(heartK(keyAt(100, 0, 716, 258)), 0.25, 1e-3);
    KeyFit::use(KeyMap::k99());
}

// Inside and outside colours of the heart looks under each colour choice.
struct PickCase {
    const char* look;
    const char* setKey;
    const char* set;
    Rgb inside, outside;
};

TEST(HeartLooks, PresetChoiceElseCustomColours) {
    const Rgb black{0, 0, 0};
    const PickCase cases[] = {
        {"红心", "lights.redheart.set", "0", {1, 0, 0.1}, {0, 0.16, 0.55}},
        {"红心", "lights.redheart.set", "1", {1, 0, 0.1}, black},
        {"红心", "lights.redheart.set", "2", {1, 0, 0.1}, {0.8, 0.8, 0.8}},
        {"红心", "lights.redheart.set", "3", {1, 0.62, 0}, {0.3, 0, 0.6}},
        {"红心", "lights.redheart.set", "4", *parseHex("#00FF00"), *parseHex("#000080")},
        {"粉心", "lights.pinkheart.set", "0", {1, 0, 0.4}, {0.7, 0.8, 1}},
        {"粉心", "lights.pinkheart.set", "1", {1, 0, 0.4}, black},
        {"粉心", "lights.pinkheart.set", "2", {1, 0.1, 0.45}, {1, 0.72, 0.84}},
        {"粉心", "lights.pinkheart.set", "3", {1, 0.15, 0.55}, {0.25, 1, 0.7}},
        {"粉心", "lights.pinkheart.set", "4", *parseHex("#FF0066"), *parseHex("#B3CCFF")},
    };
    const OnBoard board("lights.heart-looks-pick.");
    board.set("lights.redheart.heart", "#00FF00");
    board.set("lights.redheart.bg", "#000080");
    const KeySlots& k99 = KeyMap::k99();
    for (const PickCase& c : cases) {
        board.set(c.setKey, c.set);
        const Frame f = look(c.look).renderT(3, 1, k99, {});
        const std::string what = std::string(c.look) + " set " + c.set;
        for (const int64_t in : {kL, kJ}) expectNear(at(f, k99Key(in).slot), c.inside, what);
        for (const int64_t out : {kEsc, kZ}) expectNear(at(f, k99Key(out).slot), c.outside, what);
    }
}

TEST(HeartLooks, GradientHeartShadesTopToBottom) {
    const OnBoard board("lights.heart-looks-grad.");
    // Keys without usage on one vertical line through the heart; two keys
    // share no usage with the K99, so the board keeps the identity fit.
    const KeySlots keys = {keyAt(0, 0, 353, 90), keyAt(1, 0, 353, 135), keyAt(2, 0, 353, 200),
                           keyAt(3, 0, 40, 30)};
    struct Row {
        const char* set;
        Rgb top, bottom, bg;
    };
    const Row rows[] = {
        {"0", *parseHex("#FF4FA0"), *parseHex("#8A2BFF"), {0, 0.5, 0.38}},
        {"1", *parseHex("#FFB347"), *parseHex("#FF2D95"), *parseHex("#101A60")},
        {"2", *parseHex("#1EE6FF"), *parseHex("#8A2EFF"), {0, 0, 0}},
        {"4", *parseHex("#FF4FA0"), *parseHex("#8A2BFF"), *parseHex("#008061")},
    };
    for (const Row& r : rows) {
        board.set("lights.gradheart.set", r.set);
        const Frame f = look("渐变爱心").renderT(0, 1, keys, {});
        auto mix = [&](double y) {
            const double m = (y - 60) / 150;
            return Rgb{r.top.r + (r.bottom.r - r.top.r) * m, r.top.g + (r.bottom.g - r.top.g) * m,
                       r.top.b + (r.bottom.b - r.top.b) * m};
        };
        const std::string what = std::string("set ") + r.set;
        expectNear(at(f, 0), mix(90), what + " y 90");
        expectNear(at(f, 1), mix(135), what + " y 135");
        expectNear(at(f, 2), mix(200), what + " y 200");
        expectNear(at(f, 3), r.bg, what + " outside");
        // Turned upside down the shading follows the mirrored rows.
        const Frame v = look("渐变爱心").renderT(0, 1, keys, {.flipV = true});
        expectNear(at(v, 2), r.top, what + " y 200 flipped to 40");
    }
}

TEST(HeartLooks, DroppedKeysStayOutside) {
    KeySlots board = KeyMap::k99();
    board[0].rect.x += 0.5;  // a layout of its own
    KeyFit::dropHeart(board, {kL});
    const int64_t l = k99Key(kL).slot, j = k99Key(kJ).slot;
    {
        const OnBoard opts("lights.heart-looks-drop.");
        setCustomColor("纯色爱心", {0.2, 0.4, 0.6});
        const Frame solid = look("纯色爱心").renderT(0, 1, board, {});
        expectNear(at(solid, l), {0, 0, 0}, "solid heart, dropped L");
        expectNear(at(solid, j), {0.2, 0.4, 0.6}, "solid heart, J");
        setCustomColor("纯色爱心", *parseHex("#FF1030"));

        const Frame rainbow = look("彩虹爱心").renderT(0.3, 1, board, {});
        EXPECT_EQ(at(rainbow, l), (Bytes{0, 0, 0}));
        EXPECT_NE(at(rainbow, j), (Bytes{0, 0, 0}));

        opts.set("lights.redheart.set", "0");
        const Frame red = look("红心").renderT(0, 1, board, {});
        expectNear(at(red, l), {0, 0.16, 0.55}, "red heart, dropped L: background");
        expectNear(at(red, j), {1, 0, 0.1}, "red heart, J");
    }
    KeyFit::use(KeyMap::k99());
}

TEST(HeartLooks, SolidHeartReadsItsColourLive) {
    const KeySlots& k99 = KeyMap::k99();
    const int64_t l = k99Key(kL).slot, esc = k99Key(kEsc).slot;
    for (const Rgb& c : {Rgb{1, 0.5, 0}, Rgb{0, 0, 1}}) {
        setCustomColor("纯色爱心", c);
        const Frame f = look("纯色爱心").renderT(0, 1, k99, {});
        expectNear(at(f, l), c, "inside");
        EXPECT_EQ(at(f, esc), (Bytes{0, 0, 0}));
    }
    setCustomColor("纯色爱心", *parseHex("#FF1030"));
    expectNear(at(look("纯色爱心").renderT(0, 1, k99, {}), l), *parseHex("#FF1030"), "default");
}

TEST(HeartLooks, BeatingHeartBeatsTwiceAndSendsARing) {
    const KeySlots& k99 = KeyMap::k99();
    const int64_t l = k99Key(kL).slot, esc = k99Key(kEsc).slot;
    KeyFit::use(k99);
    const double kEscR = heartK(k99Key(kEsc));
    const ReactiveEffect& e = look("跳动爱心");
    auto heartAt = [&](double t) { return at(e.renderT(t, 1, k99, {}), l); };
    auto level = [](double L) { return Rgb{L, 0.04 * L, 0.16 * L}; };
    expectNear(heartAt(0.08), level(1), "lub");
    expectNear(heartAt(0.3), level(0.72 + 0.28 * 0.7), "dub");
    expectNear(heartAt(1.149), level(0.72), "resting");
    expectNear(heartAt(1.15 + 0.08), level(1), "next lub");
    expectNear(heartAt(-1.15 + 0.08), level(1), "before time 0");

    // The ring reaches Escape at q = (k - 1) / 2.6, fading as it goes.
    const double q = (kEscR - 1) / 2.6;
    ASSERT_LT(q, 1.1);
    const double v = 0.8 * (1 - q / 1.1);
    expectNear(at(e.renderT(q, 1, k99, {}), esc), {v, 0.3 * v, 0.6 * v}, "ring at Escape");
    EXPECT_EQ(at(e.renderT(q + 0.3, 1, k99, {}), esc), (Bytes{0, 0, 0})) << "ring passed";
    EXPECT_EQ(at(e.renderT(1.149, 1, k99, {}), esc), (Bytes{0, 0, 0})) << "ring faded";
}

TEST(HeartLooks, RipplesRunOutwardThroughTheRoseColours) {
    const KeySlots& k99 = KeyMap::k99();
    KeyFit::use(k99);
    const ReactiveEffect& e = look("爱心涟漪");
    // A ring crest (q whole) reaches a key of heart scale k at p = k / 0.605;
    // keys further out are reached later.
    for (const int64_t code : {kL, kJ, kEsc}) {
        const KeySlot key = k99Key(code);
        const double t = heartK(key) / 0.605;
        expectNear(at(e.renderT(t, 1, k99, {}), key.slot), *parseHex("#FF1F4B"),
                   "crest, first rose colour");
        const Rgb next = *parseHex("#FF4FA0");
        expectNear(at(e.renderT(t - 1 / 0.55, 1, k99, {}), key.slot), next,
                   "one ring later: the next rose colour");
        // Half a ring later the key sits in the dark gap between rings.
        const Bytes dark = at(e.renderT(t + 0.5 / 0.55, 1, k99, {}), key.slot);
        EXPECT_LE(std::max({dark.r, dark.g, dark.b}), byteOf(0.06) + 1);
    }
}

TEST(HeartLooks, RainbowHeartTurnsInsideOnly) {
    const KeySlots& k99 = KeyMap::k99();
    const ReactiveEffect& e = look("彩虹爱心");
    const int64_t l = k99Key(kL).slot, esc = k99Key(kEsc).slot;
    // Hue falls a quarter turn per unit: back after 4, opposite after 2.
    const Frame a = e.renderT(0.7, 1, k99, {});
    const Frame b = e.renderT(4.7, 1, k99, {});
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1) << i;
    EXPECT_NE(at(a, l), at(e.renderT(2.7, 1, k99, {}), l));
    EXPECT_EQ(at(a, esc), (Bytes{0, 0, 0}));
    EXPECT_EQ(e.renderT(0.7, 1, k99, {.reverse = true}), e.renderT(-0.7, 1, k99, {}));
    // Every inside key is fully saturated and bright.
    KeyFit::use(k99);
    for (const KeySlot& k : k99) {
        if (!(heartK(k) < 1)) continue;
        const Bytes c = at(a, k.slot);
        EXPECT_EQ(std::max({c.r, c.g, c.b}), 255) << k.name;
        EXPECT_LE(std::min({c.r, c.g, c.b}), 1) << k.name;
    }
}

TEST(HeartLooks, CartoonFaceEyesGlanceAndBlink) {
    // Keys without usage (identity fit: no K99 usages on the board) at the
    // left eye's centre, 10 units below it, 24 units left of it, and on the
    // face far from both eyes.
    const KeySlots keys = {keyAt(0, 0, 135.5, 123.5), keyAt(1, 0, 135.5, 133.5),
                           keyAt(2, 0, 111.5, 123.5), keyAt(3, 0, 250, 30)};
    const Rgb face{1, 0.62, 0}, pupil{0, 0, 0}, white{0, 1, 0.05};
    struct FaceCase {
        const char* look;
        double t;
        Rgb centre, below, left;
    };
    const FaceCase cases[] = {
        {"奶龙", 0, pupil, pupil, pupil},
        {"奶龙·张望", 0, pupil, pupil, pupil},
        // Eyes squashed to 2 % of their height at 5.5 s: the point below the
        // centre is on the face.
        {"奶龙", 5.5, pupil, face, pupil},
        {"奶龙·张望", 5.5, pupil, face, pupil},
        {"奶龙", 5.5 + 6, pupil, face, pupil},
        // Glancing right at 3 s: the left part of the eye shows its white.
        {"奶龙·张望", 3, pupil, pupil, white},
        {"奶龙", 3, pupil, pupil, pupil},
    };
    for (const FaceCase& c : cases) {
        const Frame f = look(c.look).renderT(c.t, 1, keys, {});
        const std::string what = std::string(c.look) + " at " + std::to_string(c.t);
        expectNear(at(f, 0), c.centre, what + " centre");
        expectNear(at(f, 1), c.below, what + " below");
        expectNear(at(f, 2), c.left, what + " left");
        expectNear(at(f, 3), face, what + " face");
    }
}

}  // namespace
}  // namespace ovik
