// The heart-monitor looks: which keys form the heart and the trace on
// different layouts, and how the three looks colour them over time.
#include "effects/ecg_looks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "boards/key_fit.h"
#include "boards/key_map.h"
#include "effects/color_routines.h"
#include "effects/fc_looks.h"
#include "support/on_board.h"

namespace ovik {
namespace {

using testing_support::OnBoard;

constexpr double kTwoPi = 2 * std::numbers::pi;

// The trace's keys by column; column 11 is the heart's place.
const std::vector<int64_t> kTrace = {57, 4,  29, 226, 27, 7,  21, 34, 23,
                                     10, 11, -1, 40,  92, 93, 94, 87};
const std::set<int64_t> kHeart = {37, 38, 45, 46, 24, 12, 18, 19, 47, 48,
                                  13, 14, 15, 51, 52, 16, 54, 55, 56, 230};

struct Bytes3 {
    int r, g, b;
    bool operator==(const Bytes3&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Bytes3& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

int byteOf(double c) {
    return static_cast<int>(std::clamp(c * 255, 0.0, 255.0));
}

Bytes3 bytesOf(const Rgb& c) {
    return {byteOf(c.r), byteOf(c.g), byteOf(c.b)};
}

Bytes3 slotIn(const Frame& f, int64_t slot) {
    const size_t i = static_cast<size_t>(3 * slot);
    return {f[i], f[i + 1], f[i + 2]};
}

// Within one step of each byte: the expected colours are computed here in
// another order than the looks compute them.
void expectNear(const Bytes3& got, const Rgb& want, const std::string& what) {
    const Bytes3 w = bytesOf(want);
    EXPECT_LE(std::abs(got.r - w.r), 1) << what << " got " << got << " want " << w;
    EXPECT_LE(std::abs(got.g - w.g), 1) << what << " got " << got << " want " << w;
    EXPECT_LE(std::abs(got.b - w.b), 1) << what << " got " << got << " want " << w;
}

const KeySlot* byCode(const KeySlots& keys, int64_t code) {
    for (const KeySlot& k : keys) {
        if (k.code == code) return &k;
    }
    return nullptr;
}

// The K99 keys behind a first key of its own, so that the layout's fit and
// heart tables are its own; `edit` changes the copy.
template <typename Edit>
KeySlots layoutFrom(double tag, Edit edit) {
    KeySlots keys = {KeySlot{127, "tag", 0, Rect{tag, 236, 1, 1}}};
    for (const KeySlot& k : KeyMap::k99()) keys.push_back(k);
    edit(keys);
    return keys;
}

// A probe look: the heart red, trace column i as green (i + 1) / 20.
ReactiveEffect probeLook() {
    return ecg(
        "探针",
        [](double) {
            return Rgb{1, 0, 0};
        },
        [](double, int64_t i) {
            return Rgb{0, static_cast<double>(i + 1) / 20, 1};
        });
}

std::optional<int64_t> traceColumnOf(const Bytes3& c) {
    if (c.b != 255 || c.r != 0) return std::nullopt;
    for (int64_t i = 0; i < 17; ++i) {
        if (bytesOf(Rgb{0, static_cast<double>(i + 1) / 20, 1}).g == c.g) return i;
    }
    return std::nullopt;
}

// ------------------------------------------------------------------ key roles

TEST(EcgKeys, OnK99TheHeartTheTraceAndNothingElseLight) {
    const KeySlots& keys = KeyMap::k99();
    const Frame f = probeLook().renderT(3, 1, keys, Transform{});
    ASSERT_EQ(f.size(), kFrameBytes);
    std::set<int64_t> columnsSeen;
    for (const KeySlot& k : keys) {
        const Bytes3 got = slotIn(f, k.slot);
        const std::string what = k.name + " (" + std::to_string(k.code) + ")";
        const auto onTrace = std::find(kTrace.begin(), kTrace.end(), k.code);
        if (kHeart.count(k.code)) {
            EXPECT_EQ(got, (Bytes3{255, 0, 0})) << what;
        } else if (onTrace != kTrace.end()) {
            const int64_t column = onTrace - kTrace.begin();
            EXPECT_EQ(traceColumnOf(got), column) << what;
            columnsSeen.insert(column);
        } else {
            EXPECT_EQ(got, (Bytes3{0, 0, 0})) << what;
        }
    }
    // Every column but the heart's has its key, keypad + (two rows, across
    // Enter's row) included.
    std::set<int64_t> expected;
    for (int64_t i = 0; i < 17; ++i) {
        if (i != 11) expected.insert(i);
    }
    EXPECT_EQ(columnsSeen, expected);
}

TEST(EcgKeys, PageUpAndKeypadPlusJoinTheTraceOnlyInEntersRow) {
    const auto isPad = [](const KeySlot& k) {
        return (k.code >= 83 && k.code <= 99) && k.code != 87;  // keypad keys but +
    };
    struct Case {
        const char* what;
        double tag;
        std::function<void(KeySlots&)> edit;
        int64_t code;
        std::optional<int64_t> column;  // absent: dark
    };
    const std::vector<Case> cases = {
        {"Page Up on K99 sits in the top row", 1.5, [](KeySlots&) {}, 75, std::nullopt},
        {"no keypad, Page Up in Enter's row stands in for keypad 4", 2.5,
         [&](KeySlots& keys) {
             std::erase_if(keys, [&](const KeySlot& k) { return isPad(k) || k.code == 87; });
             for (KeySlot& k : keys) {
                 if (k.code == 75) k.rect = Rect{520, 124, 34, 37};
             }
         },
         75, 13},
        {"no keypad, Page Up one row above Enter's", 8.5,
         [&](KeySlots& keys) {
             std::erase_if(keys, [&](const KeySlot& k) { return isPad(k) || k.code == 87; });
             for (KeySlot& k : keys) {
                 if (k.code == 75) k.rect = Rect{520, 87, 34, 37};
             }
         },
         75, std::nullopt},
        {"no keypad, Page Up in the top row", 3.5,
         [&](KeySlots& keys) {
             std::erase_if(keys, [&](const KeySlot& k) { return isPad(k) || k.code == 87; });
         },
         75, std::nullopt},
        {"keypad + one row high, above Enter's row", 4.5,
         [](KeySlots& keys) {
             for (KeySlot& k : keys) {
                 if (k.code == 87) k.rect = Rect{616, 87, 34, 37};
             }
         },
         87, std::nullopt},
        {"keypad + two rows high, below Enter's row", 5.5,
         [](KeySlots& keys) {
             for (KeySlot& k : keys) {
                 if (k.code == 87) k.rect = Rect{616, 161, 34, 74};
             }
         },
         87, std::nullopt},
        {"keypad + two rows high, across Enter's row", 6.5, [](KeySlots&) {}, 87, 16},
    };
    for (const Case& c : cases) {
        const KeySlots keys = layoutFrom(c.tag, c.edit);
        const KeySlot* key = byCode(keys, c.code);
        ASSERT_NE(key, nullptr) << c.what;
        const Frame f = probeLook().renderT(3, 1, keys, Transform{});
        const Bytes3 got = slotIn(f, key->slot);
        if (c.column) {
            EXPECT_EQ(traceColumnOf(got), c.column) << c.what << " got " << got;
        } else {
            EXPECT_EQ(got, (Bytes3{0, 0, 0})) << c.what;
        }
    }
}

TEST(EcgKeys, HeartAliasesAndDropsOfTheBoardDecideTheHeart) {
    const KeySlots keys = layoutFrom(7.5, [](KeySlots&) {});
    const KeySlot& esc = *byCode(keys, 41);
    const KeySlot& a = *byCode(keys, 4);
    // Esc stands for '8' and A for '=', and '=' is left out of the heart.
    KeyFit::heartAs(keys, {{esc.slot, 37}, {a.slot, 46}});
    KeyFit::dropHeart(keys, {46});
    const Frame f = probeLook().renderT(3, 1, keys, Transform{});
    struct Case {
        int64_t code;
        const char* what;
        std::optional<Bytes3> want;  // absent: trace column 1
    };
    const std::vector<Case> cases = {
        {41, "Esc in the heart by its alias", Bytes3{255, 0, 0}},
        {37, "'8' still in the heart", Bytes3{255, 0, 0}},
        {46, "'=' dropped: dark", Bytes3{0, 0, 0}},
        {4, "A aliased to a dropped key keeps its own trace place", std::nullopt},
    };
    for (const Case& c : cases) {
        const Bytes3 got = slotIn(f, byCode(keys, c.code)->slot);
        if (c.want) {
            EXPECT_EQ(got, *c.want) << c.what;
        } else {
            EXPECT_EQ(traceColumnOf(got), 1) << c.what << " got " << got;
        }
    }
}

TEST(EcgKeys, MirroringTheBoardDoesNotMoveThePicture) {
    const KeySlots& keys = KeyMap::k99();
    for (const ReactiveEffect& e : ambientEcg()) {
        EXPECT_EQ(e.renderT(12.3, 1, keys, Transform{.flipH = true, .flipV = true}),
                  e.renderT(12.3, 1, keys, Transform{}))
            << e.name;
    }
}

// ------------------------------------------------------------------ the looks

const ReactiveEffect& look(const std::string& name) {
    for (const ReactiveEffect& e : ambientEcg()) {
        if (e.name == name) return e;
    }
    ADD_FAILURE() << "no look " << name;
    return ambientEcg().front();
}

Rgb scaled(const Rgb& c, double k) {
    return {c.r * k, c.g * k, c.b * k};
}

Rgb hex(const char* text) {
    return *parseHex(text);
}

// The golden-ratio hue of cycle n.
Rgb cycleHue(double n) {
    const double h = 0.618 * n;
    return hsv(h - std::floor(h), 1, 1);
}

const Rgb kHeartC = hex("#FF1030");
const Rgb kWave = hex("#E040FF");
constexpr int64_t kHeartKey = 37;  // '8'

struct LookCase {
    const char* what;
    const char* look;
    std::vector<std::pair<const char*, const char*>> opts;
    double phase;
    int64_t column;  // -1: a heart key
    Rgb want;
};

// Phases at which the 0.6/s default cycle stands at a given fraction.
double at06(double cycles) {
    return cycles / 0.6;
}

// The phase at which the scan head stands at `head` (trace columns) in its
// first sweep, at `hz` sweeps per second.
double scanPhase(double head, double hz = 0.6) {
    return (head + 1.5) / 20 / hz;
}

// A monitor spike of height `amp`, `a` columns behind the head.
Rgb spike(double a, double amp) {
    const double e1 = std::exp(-0.45 * a), e2 = std::exp(-3 * a);
    return scaled(mix(kWave, {1, 1, 1}, 0.6 * amp * e2),
                  std::min(0.05 + 0.95 * std::max(amp * e1, 0.35 * e2), 1.0));
}

std::vector<LookCase> lookCases() {
    const double pulseNext = 0.12 + 0.88 * std::exp(-(1 / 0.9) * (1 / 0.9));
    return {
        // 心电爱心
        {"heart breathes in at half a breath", "心电爱心", {}, 1, -1, kHeartC},
        {"heart at the bottom of its breath", "心电爱心", {}, 0, -1, scaled(kHeartC, 0.3)},
        {"heart shifts colour as it breathes",
         "心电爱心",
         {{"lights.ecg.heartShift", "1"}},
         0.5,
         -1,
         scaled(mix(kHeartC, hex("#FF7AB8"), 0.5), 0.3 + 0.7 * 0.5)},
        {"heart without breathing is the plain colour",
         "心电爱心",
         {{"lights.ecg.heartBreath", "0"}},
         0.7,
         -1,
         kHeartC},
        {"trace breathes at the wave rate: full", "心电爱心", {}, at06(0.5), 3, kWave},
        {"trace breathes at the wave rate: low", "心电爱心", {}, at06(1), 15, scaled(kWave, 0.12)},
        {"trace without breathing: plain wave colour",
         "心电爱心",
         {{"lights.ecg.waveBreath", "0"}},
         0.37,
         0,
         kWave},
        {"trace without breathing, own hues: a new hue every 1/0.3 s",
         "心电爱心",
         {{"lights.ecg.waveBreath", "0"}, {"lights.ecg.waveHue", "1"}},
         5,
         8,
         cycleHue(1)},
        {"breathing trace in its cycle's hue",
         "心电爱心",
         {{"lights.ecg.waveHue", "1"}},
         at06(2.5),
         8,
         cycleHue(2)},
        // 心电流光
        {"bands of wave and heart colour: midway",
         "心电流光",
         {},
         0,
         0,
         scaled(mix(kWave, kHeartC, 0.5), 0.9)},
        {"bands of wave and heart colour: heart band",
         "心电流光",
         {},
         1.25,
         0,
         scaled(kHeartC, 0.9)},
        {"the heart band has moved 5 columns on a second later",
         "心电流光",
         {},
         2.25,
         5,
         scaled(kHeartC, 0.9)},
        {"rainbow along the line", "心电流光", {{"lights.ecg.waveHue", "1"}}, 0, 5, hsv(0.6, 1, 1)},
        {"wipe: behind the head the new hue",
         "心电流光",
         {{"lights.ecg.waveHue", "1"}, {"lights.ecg.wipe", "1"}},
         at06(1.5),
         8,
         cycleHue(1)},
        {"wipe: ahead of the head the old hue",
         "心电流光",
         {{"lights.ecg.waveHue", "1"}, {"lights.ecg.wipe", "1"}},
         at06(1.5),
         9,
         cycleHue(0)},
        {"wipe option alone does nothing without own hues",
         "心电流光",
         {{"lights.ecg.wipe", "1"}},
         1.25,
         0,
         scaled(kHeartC, 0.9)},
        // 心电扫描
        {"scan: nothing swept at the start of a sweep", "心电扫描", {}, 0, 0, scaled(kWave, 0.05)},
        {"scan: the head on a tall spike flashes nearly white",
         "心电扫描",
         {},
         scanPhase(6.01),
         6,
         spike(0.01, 1.0)},
        {"scan: a swept low spike has faded",
         "心电扫描",
         {},
         scanPhase(6.01),
         0,
         spike(7.01, 0.18)},
        {"scan: a tall spike two columns back",
         "心电扫描",
         {},
         scanPhase(6.01),
         4,
         spike(2.01, 0.6)},
        {"scan: ahead of the head still dark",
         "心电扫描",
         {},
         scanPhase(6.01),
         7,
         scaled(kWave, 0.05)},
        {"scan: the trace in its cycle's hue",
         "心电扫描",
         {{"lights.ecg.waveHue", "1"}},
         scanPhase(6.01) + 1 / 0.6,
         7,
         scaled(cycleHue(1), 0.05)},
        {"scan: the heart flares when the head reaches it",
         "心电扫描",
         {{"lights.ecg.heartBreath", "0"}},
         scanPhase(11.01),
         -1,
         scaled(kHeartC, 0.55 + 0.45 * std::exp(-0.9 * 0.01))},
        {"scan: the heart at rest before the head comes",
         "心电扫描",
         {{"lights.ecg.heartBreath", "0"}},
         scanPhase(4.5),
         -1,
         scaled(kHeartC, 0.55)},
        {"scan: the flare fades behind the head",
         "心电扫描",
         {{"lights.ecg.heartBreath", "0"}},
         scanPhase(13),
         -1,
         scaled(kHeartC, 0.55 + 0.45 * std::exp(-1.8))},
        {"scan: a breathing heart near the bottom of its breath takes the flare",
         "心电扫描",
         {},
         scanPhase(11.01) + 3 / 0.6,  // 6.04 s: the 0.5/s breath is almost out
         -1,
         scaled(kHeartC, 0.3 + 0.7 * std::exp(-0.9 * 0.01))},
        {"pulse: the dot at the head",
         "心电扫描",
         {{"lights.ecg.scanStyle", "1"}},
         scanPhase(6),
         6,
         kWave},
        {"pulse: one column past the head",
         "心电扫描",
         {{"lights.ecg.scanStyle", "1"}},
         scanPhase(6),
         7,
         scaled(kWave, pulseNext)},
        {"a faster rate runs the sweep sooner",
         "心电扫描",
         {{"lights.ecg.waveHz", "1.2"}},
         scanPhase(6.01, 1.2),
         6,
         spike(0.01, 1.0)},
    };
}

TEST(EcgLooks, ColoursOverTime) {
    const KeySlots& keys = KeyMap::k99();
    int n = 0;
    for (const LookCase& c : lookCases()) {
        // A board of its own per case, so options of one case never leak.
        OnBoard board("lights.ecgcase" + std::to_string(n++) + ".");
        for (const auto& [key, value] : c.opts) board.set(key, value);
        const int64_t code = c.column < 0 ? kHeartKey : kTrace[static_cast<size_t>(c.column)];
        const Frame f = look(c.look).renderT(c.phase, 1, keys, Transform{});
        expectNear(slotIn(f, byCode(keys, code)->slot), c.want, c.what);
    }
}

TEST(EcgLooks, ASweepTakesOneCycleOfTheSpeedOptionAndSpeedScalesIt) {
    const KeySlots& keys = KeyMap::k99();
    OnBoard board("lights.ecgsweep.");
    board.set("lights.ecg.heartBreath", "0");  // the heart then follows the sweep alone
    const ReactiveEffect& scan = look("心电扫描");
    for (double t : {0.2, 0.9, 1.4}) {
        // One sweep is 1/0.6 s at speed 1 ...
        const Frame now = scan.renderT(t, 1, keys, {});
        const Frame next = scan.renderT(t + 1 / 0.6, 1, keys, {});
        for (size_t i = 0; i < now.size(); ++i) {
            EXPECT_LE(std::abs(now[i] - next[i]), 1) << "t " << t << " byte " << i;
        }
        // ... and half that at speed 2.
        EXPECT_EQ(scan.renderT(t / 2, 2, keys, {}), now) << t;
    }
    EXPECT_NE(scan.renderT(0.2, 1, keys, {}), scan.renderT(0.2 + 0.5 / 0.6, 1, keys, {}));
}

// ------------------------------------------------------------------ the lists

TEST(EcgAndGridLooks, EveryLookRendersOnK99) {
    struct Case {
        const std::vector<ReactiveEffect>* list;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {&ambientEcg(), {"心电爱心", "心电流光", "心电扫描"}},
        {&ambientFc(), {"小蜜蜂", "俄罗斯方块"}},
    };
    const KeySlots& keys = KeyMap::k99();
    for (const Case& c : cases) {
        std::vector<std::string> names;
        for (const ReactiveEffect& e : *c.list) {
            names.push_back(e.name);
            EXPECT_TRUE(e.ambient) << e.name;
            EXPECT_FALSE(e.music || e.screen) << e.name;
            ASSERT_TRUE(e.renderT && e.render) << e.name;
            const Frame f = e.renderT(100.5, 1, keys, Transform{});
            ASSERT_EQ(f.size(), kFrameBytes) << e.name;
            EXPECT_TRUE(std::any_of(f.begin(), f.end(), [](uint8_t b) { return b > 0; }))
                << e.name << " is all black";
            EXPECT_EQ(e.render(100.5, {}, {}, 1, keys), f) << e.name;
        }
        EXPECT_EQ(names, c.names);
    }
}

}  // namespace
}  // namespace ovik
