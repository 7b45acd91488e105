// Per-board brightness of strip and side-bar LEDs.
#include "boards/strip_bright.h"

#include <gtest/gtest.h>

#include <ranges>
#include <vector>

#include "platform/files/settings.h"

namespace ovik {
namespace {

// The factor is cached per prefix for the life of the process, so each test
// uses prefixes of its own.

TEST(StripBright, NoStoredValueLeavesFramesAlone) {
    // Nothing is stored under this prefix, so the factor falls back to 1.0 and apply() leaves the
    // six bytes of LEDs 0 and 1 as they were.
    const std::string prefix = "lights.sbtest-none.";
    EXPECT_EQ(StripBright::get(prefix), 1.0);
    Frame f{10, 20, 30, 40, 50, 60};
    StripBright::apply(f, std::views::iota(0, 2), prefix);
    EXPECT_EQ(f, (Frame{10, 20, 30, 40, 50, 60}));
}

// set() brings the value into 0 to 2 before it keeps it: 3 becomes 2 and -1 becomes 0, both in
// what get() answers and in the store.
TEST(StripBright, SetLimitsAndStores) {
    struct Case {
        double value, expect;
    };
    const Case cases[] = {{3, 2}, {-1, 0}, {0.75, 0.75}};
    for (const Case& c : cases) {
        const std::string prefix = "lights.sbtest-set." + std::to_string(c.value) + ".";
        StripBright::set(prefix, c.value);
        EXPECT_EQ(StripBright::get(prefix), c.expect);
        // The fallback of -5 lies outside 0 to 2, so a value that was never stored cannot pass for
        // a stored one.
        EXPECT_EQ(platform::settings().number(prefix + "stripBright", -5), c.expect);
    }
}

TEST(StripBright, ReadsTheStoreOncePerPrefix) {
    const std::string prefix = "lights.sbtest-read.";
    // Written straight to the store, past the limit in set(), so the 5.0 is still out of range
    // when get() first reads it.
    platform::settings().set(prefix + "stripBright", 5.0);
    EXPECT_EQ(StripBright::get(prefix), 2.0);  // limited on read too
    platform::settings().set(prefix + "stripBright", 0.5);
    EXPECT_EQ(StripBright::get(prefix), 2.0);  // from the cache
}

TEST(StripBright, ScalesOnlyTheListedLeds) {
    struct Case {
        double factor;
        std::vector<int64_t> leds;
        Frame in, out;
    };
    // Halves tell the rounding apart: 3 * 1.5 = 4.5 gives 5, 5 * 0.5 = 2.5 gives 3 and 1 * 0.5
    // gives 1, where rounding to even would give 4, 2 and 0. In the last case LED 2 would need
    // bytes 6 to 8 of an 8-byte frame, so it is skipped whole and both 4s stay.
    const Case cases[] = {
        // 200 * 1.5 caps at 255; 3 * 0.5 = 1.5 rounds away from 0.
        {1.5, {0}, {200, 100, 3, 200}, {255, 150, 5, 200}},
        {0.5, {1}, {9, 9, 9, 3, 5, 1}, {9, 9, 9, 2, 3, 1}},
        {0, {0, 1}, {9, 9, 9, 3, 5, 1}, {0, 0, 0, 0, 0, 0}},
        // Negative LEDs and LEDs past the end are skipped.
        {0, {-1, 2, 7}, {9, 9, 9, 3, 5, 1, 4, 4}, {9, 9, 9, 3, 5, 1, 4, 4}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string prefix = "lights.sbtest-scale." + std::to_string(n++) + ".";
        StripBright::set(prefix, c.factor);
        Frame f = c.in;
        StripBright::apply(f, c.leds, prefix);
        EXPECT_EQ(f, c.out) << c.factor;
    }
}

TEST(StripBright, FramesLongerThanTheKeyFrame) {
    const std::string prefix = "lights.sbtest-long.";
    StripBright::set(prefix, 0.5);
    // 600 bytes are 200 LEDs of three bytes. LEDs 150 to 199 cover bytes 450 to 599, so byte 449
    // is the last one that must stay at 100.
    Frame f(600, 100);
    StripBright::apply(f, std::views::iota(int64_t{150}, int64_t{200}), prefix);
    EXPECT_EQ(f[449], 100);
    EXPECT_EQ(f[450], 50);
    EXPECT_EQ(f[599], 50);
    StripBright::apply(f, {0}, prefix);
    EXPECT_EQ(f[0], 50);
}

TEST(StripBright, ShownForSideBarsAndDeclaredStrips) {
    SideBar plain;
    plain.cmd = 0xDC;
    SideBar k99;
    k99.cmd = 0xDD;
    auto yes = [] { return true; };
    auto no = [] { return false; };
    enum class Strip { none, yes, no };
    struct Case {
        const char* what;
        std::optional<SideBar> side;
        Strip strip;
        bool k99Seen, expect;
    };
    // A side bar decides alone, whatever the strip says: it is shown unless its cmd is 0xDD and
    // that firmware has not been seen. The strip's own answer counts only where there is no side
    // bar, and with neither the result is false.
    const Case cases[] = {
        {"plain bar", plain, Strip::none, false, true},
        {"plain bar, strip says no", plain, Strip::no, false, true},
        {"0xDD bar, firmware unseen", k99, Strip::none, false, false},
        {"0xDD bar, firmware unseen, strip says yes", k99, Strip::yes, false, false},
        {"0xDD bar, firmware seen", k99, Strip::none, true, true},
        {"declared strip", std::nullopt, Strip::yes, false, true},
        {"declared strip, not now", std::nullopt, Strip::no, true, false},
        {"nothing", std::nullopt, Strip::none, true, false},
    };
    for (const Case& c : cases) {
        // Stays empty for Strip::none, which is how a board without a declared strip looks to
        // shown().
        std::function<bool()> strip;
        if (c.strip == Strip::yes) strip = yes;
        if (c.strip == Strip::no) strip = no;
        // The two lambdas have different types, so one branch is wrapped by hand to give the
        // conditional a common type.
        EXPECT_EQ(StripBright::shown(c.side, strip, c.k99Seen ? std::function<bool()>(yes) : no),
                  c.expect)
            << c.what;
    }
}

}  // namespace
}  // namespace ovik
