#include "keymap/km_macro.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovik {
namespace {

using KMMacro::Ev;
using KMMacro::Kind;

constexpr uint64_t F = 0x20002;             // Shift with the left-Shift bit
constexpr uint64_t G = F | 0x100000 | 0x8;  // and Command with the left-Command bit
constexpr uint64_t C = 0x40000 | 0x1;       // Control with the left-Control bit

KMStep step(int64_t usage, std::optional<std::string> edge = std::nullopt) {
    KMStep s;
    s.usage = usage;
    s.edge = std::move(edge);
    return s;
}

struct ComboCase {
    const char* name;
    int64_t usage;
    std::vector<std::string> mods;
    uint64_t base;
    bool down;
    bool repeat;
    std::vector<Ev> want;
};

TEST(KMMacroTest, CombinationsPressInCanonicalOrderAndReleaseInReverse) {
    const std::vector<ComboCase> cases{
        {"cmd+shift A press",
         0x04,
         {"cmd", "shift"},
         0,
         true,
         false,
         {{0x38, Kind::flags, F, 3}, {0x37, Kind::flags, G, 3}, {0x00, Kind::down, G, 3}}},
        {"cmd+shift A release",
         0x04,
         {"cmd", "shift"},
         0,
         false,
         false,
         {{0x00, Kind::up, G, 0}, {0x37, Kind::flags, F, 3}, {0x38, Kind::flags, 0, 3}}},
        {"user holds Shift: the last release keeps it",
         0x04,
         {"cmd", "shift"},
         0x20000,
         false,
         false,
         {{0x00, Kind::up, G, 0}, {0x37, Kind::flags, F, 3}, {0x38, Kind::flags, 0x20000, 3}}},
        {"auto-repeat: the key alone",
         0x04,
         {"cmd", "shift"},
         0,
         true,
         true,
         {{0x00, Kind::down, G, 0}}},
        {"shift, ctrl listed: ctrl first",
         0x04,
         {"shift", "ctrl"},
         0,
         true,
         false,
         {{0x3B, Kind::flags, C, 3}, {0x38, Kind::flags, C | F, 3}, {0x00, Kind::down, C | F, 3}}},
        {"shift, ctrl released: shift first",
         0x04,
         {"shift", "ctrl"},
         0,
         false,
         false,
         {{0x00, Kind::up, C | F, 0}, {0x38, Kind::flags, C, 3}, {0x3B, Kind::flags, 0, 3}}},
        {"unknown modifier names count for nothing",
         0x04,
         {"hyper", "Cmd"},
         0,
         true,
         false,
         {{0x00, Kind::down, 0, 3}}},
        {"arrow keys carry the Fn and keypad bits",
         0x50,
         {},
         0,
         true,
         false,
         {{0x7B, Kind::down, 0xA00000, 3}}},
        {"F5 carries the Fn bit", 0x3E, {}, 0, true, false, {{0x60, Kind::down, 0x800000, 3}}},
        {"F13 carries nothing extra", 0x68, {}, 0, true, false, {{0x69, Kind::down, 0, 3}}},
        {"unknown usage press", 0x03, {"cmd"}, 0, true, false, {}},
        {"unknown usage release", 0x03, {"cmd"}, 0, false, false, {}},
    };
    for (const ComboCase& c : cases) {
        EXPECT_EQ(KMMacro::comboEvents(c.usage, c.mods, c.base, c.down, c.repeat), c.want)
            << c.name;
    }
}

TEST(KMMacroTest, PlainStepsArePressAndReleaseSpacedByTheInterval) {
    EXPECT_EQ(KMMacro::expand({step(0x04), step(0x05)}, 50),
              (std::vector<Ev>{{0x00, Kind::down, 0, 0},
                               {0x00, Kind::up, 0, 8},
                               {0x0B, Kind::down, 0, 50},
                               {0x0B, Kind::up, 0, 8}}));
}

TEST(KMMacroTest, TheGapIsHeldBetweenOneAndTenThousandMilliseconds) {
    const std::vector<std::pair<int64_t, int64_t>> cases{{0, 1}, {-7, 1}, {20000, 10000}};
    for (const auto& [interval, gap] : cases) {
        const std::vector<Ev> evs = KMMacro::expand({step(0x04), step(0x05)}, interval);
        ASSERT_EQ(evs.size(), 4u);
        EXPECT_EQ(evs[2].waitMs, gap) << interval;
    }
}

TEST(KMMacroTest, ModifierStepsCarryTheWholeStateAndAreLetGoAtTheEnd) {
    const std::vector<Ev> closed =
        KMMacro::expand({step(0xE1, "down"), step(0x04), step(0xE1, "up")}, 10);
    EXPECT_EQ(closed, (std::vector<Ev>{{0x38, Kind::flags, F, 0},
                                       {0x00, Kind::down, F, 10},
                                       {0x00, Kind::up, F, 8},
                                       {0x38, Kind::flags, 0, 10}}));
    const std::vector<Ev> open = KMMacro::expand({step(0xE1, "down"), step(0x04)}, 10);
    ASSERT_EQ(open.size(), 4u);
    EXPECT_EQ(open.back(), (Ev{0x38, Kind::flags, 0, 8}));
}

TEST(KMMacroTest, OnlyTheFirstFourHundredStepsCountAndUnknownKeysAreSkipped) {
    std::vector<KMStep> steps(401, step(0x04));
    steps.back() = step(0x05);
    const std::vector<Ev> evs = KMMacro::expand(steps, 10);
    EXPECT_EQ(evs.size(), 800u);
    for (const Ev& e : evs) EXPECT_EQ(e.vk, 0x00);
    EXPECT_EQ(KMMacro::expand({step(0x03), step(0x04)}, 10),
              (std::vector<Ev>{{0x00, Kind::down, 0, 10}, {0x00, Kind::up, 0, 8}}));
}

TEST(KMMacroTest, SpareTriggerKeysAreNotRecordable) {
    for (int64_t u = 0x68; u <= 0x6F; ++u) EXPECT_FALSE(KMMacro::recordable(u)) << u;
    EXPECT_TRUE(KMMacro::recordable(0x04));
    EXPECT_TRUE(KMMacro::recordable(0x67));
    EXPECT_TRUE(KMMacro::recordable(0x70));
}

}  // namespace
}  // namespace ovik
