/*
 * The cases hand made-up readings to BatteryMerge::merge and compare the rows it returns. Time
 * comes in only through Reading::updated and the last argument, in seconds, so a day can pass
 * without a clock. The cache map is all that lasts from one merge to the next, which is why the
 * cases about quiet devices merge repeatedly into the same map.
 */
#include "app/battery/battery_merge.h"

#include <gtest/gtest.h>

namespace ovik {
namespace {

Reading make(std::string name, int pct, double updated,
             Reading::Source src = Reading::Source::hidpp, bool mouse = false) {
    Reading r;
    r.name = std::move(name);
    r.percent = pct;
    r.updated = updated;
    r.source = src;
    r.isMouse = mouse;
    return r;
}

std::vector<std::string> names(const std::vector<Reading>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.name);
    return out;
}

TEST(BatteryMerge, MiceFirstThenNamesAscending) {
    std::map<std::string, Reading> cache;
    const auto rows = BatteryMerge::merge(
        cache, {make("Keys", 50, 0), make("MX Master", 70, 0, Reading::Source::hidpp, true)},
        {make("Alpha", 40, 0, Reading::Source::ble)}, 0);
    EXPECT_EQ(names(rows), (std::vector<std::string>{"MX Master", "Alpha", "Keys"}));
}

TEST(BatteryMerge, NamesCompareInTheirComposedForm) {
    // "é" written as e + combining acute sorts like the single "é" (U+00E9),
    // which comes after "f"; "Z" comes before "a" (code point order).
    std::map<std::string, Reading> cache;
    // The decomposed name starts with a plain "e", so comparing it as written would put it before
    // "fable". The row still carries the name as it was passed in, because only the comparison
    // uses the composed form.
    const auto rows = BatteryMerge::merge(
        cache, {make("e\u0301cran", 1, 0), make("fable", 1, 0), make("Zed", 1, 0)}, {}, 0);
    EXPECT_EQ(names(rows), (std::vector<std::string>{"Zed", "fable", "e\u0301cran"}));
}

TEST(BatteryMerge, TheLaterReadingOfOneNameWins) {
    std::map<std::string, Reading> cache;
    // All three readings have the same time, so position decides: 20 replaces 10 within the first
    // list, and 30 from the second list replaces both.
    const auto rows =
        BatteryMerge::merge(cache, {make("K3", 10, 0), make("K3", 20, 0, Reading::Source::mchose)},
                            {make("K3", 30, 0, Reading::Source::ble)}, 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].percent, 30);
    EXPECT_EQ(rows[0].source, Reading::Source::ble);
}

TEST(BatteryMerge, QuietDevicesStayStaleForADay) {
    std::map<std::string, Reading> cache;
    const double t0 = 1'000'000;
    BatteryMerge::merge(cache, {make("Mouse", 40, t0, Reading::Source::hidpp, true)},
                        {make("BT", 90, t0, Reading::Source::ble)}, t0);

    struct Case {
        double after;
        bool mouseShown;
    };
    // Exactly 86'400 seconds is still within the day, and one second more hides the row. The
    // Bluetooth row is gone at 60 already, so one row at most is left. Expiry only hides: the
    // lookup in the cache after the loop still finds the mouse.
    for (const Case c : {Case{60, true}, Case{86'400, true}, Case{86'401, false}}) {
        const auto rows = BatteryMerge::merge(cache, {}, {}, t0 + c.after);
        ASSERT_EQ(rows.size(), c.mouseShown ? 1u : 0u) << c.after;
        if (c.mouseShown) {
            EXPECT_EQ(rows[0].name, "Mouse");
            EXPECT_TRUE(rows[0].stale);
            EXPECT_EQ(rows[0].percent, 40);
        }
    }
    // The cache keeps the reading unmarked; an answer brings the row back fresh.
    EXPECT_FALSE(cache.at("Mouse").stale);
    // The new reading is as old as the merge itself, so it counts as fresh although the cached one
    // is past its day.
    const auto back = BatteryMerge::merge(
        cache, {make("Mouse", 35, t0 + 90'000, Reading::Source::hidpp, true)}, {}, t0 + 90'000);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_FALSE(back[0].stale);
    EXPECT_EQ(back[0].percent, 35);
}

TEST(BatteryMerge, ABluetoothDeviceThatIsNotReadIsNeverStale) {
    std::map<std::string, Reading> cache;
    BatteryMerge::merge(cache, {}, {make("BT", 90, 100, Reading::Source::ble)}, 100);
    EXPECT_TRUE(BatteryMerge::merge(cache, {}, {}, 101).empty());
}

TEST(BatteryMerge, NothingGivesNoRows) {
    std::map<std::string, Reading> cache;
    EXPECT_TRUE(BatteryMerge::merge(cache, {}, {}, 0).empty());
}

}  // namespace
}  // namespace ovik
