// The zoned-effect definition and its JSON object.
#include "presets/custom_def.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace ovik {
namespace {

// Text that fails to parse gives a null document, whose object() is empty. A typo in a test's JSON
// therefore looks like "{}" here instead of raising an error.
QJsonValue json(const char* text) {
    const auto doc = QJsonDocument::fromJson(QByteArray(text));
    if (doc.isArray()) return doc.array();
    return doc.object();
}

// Accepts each effect name, so the tests using it depend on the parser alone and not on which
// effects exist.
const CustomDef::ZoneKnown all = [](const std::string&) { return true; };

TEST(CustomDefParse, EmptyAndWrongKinds) {
    std::vector<std::string> notes;
    // A missing zone list and an empty one are both valid and give a definition without zones,
    // with the default black rest.
    for (const char* text : {"{}", R"({"zones": []})"}) {
        const auto d = CustomDef::parse(json(text), "甲", all, notes);
        ASSERT_TRUE(d);
        EXPECT_TRUE(d->zones.empty());
        EXPECT_EQ(d->rest, "black");
        EXPECT_EQ(d->restColor, "#000000");
    }
    // Only an object can be a definition. Other kinds yield no result, and they leave no note
    // either.
    EXPECT_FALSE(CustomDef::parse(json("[1]"), "甲", all, notes));
    EXPECT_FALSE(CustomDef::parse(QJsonValue("text"), "甲", all, notes));
    EXPECT_TRUE(notes.empty());
}

TEST(CustomDefParse, ZonesNotesAndLimit) {
    // Nine accepted zones with a rejected one before the ninth and after it.
    QJsonArray zones;
    // A zone without an effect or with an empty one disappears silently; only a named but unknown
    // effect, as in the third zone, is worth a note.
    zones.append(QJsonObject{});
    zones.append(QJsonObject{{"effect", ""}});
    zones.append(QJsonObject{{"effect", "坏"}});
    for (int i = 0; i < 9; ++i) zones.append(QJsonObject{{"effect", "好"}});
    // This zone comes after the limit has been reached, so its unknown effect adds no second note.
    zones.append(QJsonObject{{"effect", "坏"}});
    std::vector<std::string> notes;
    const auto d = CustomDef::parse(
        QJsonObject{{"zones", zones}}, "组", [](const std::string& e) { return e == "好"; }, notes);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->zones.size(), 8u);
    EXPECT_EQ(notes, (std::vector<std::string>{"「组」：没有灯效「坏」，这一块去掉了",
                                               "「组」：最多 8 块，多出来的去掉了"}));
    // The default name counts the zones that were kept. The third of them is the sixth entry of
    // the JSON list, because three were dropped before it.
    EXPECT_EQ(d->zones[2].name, "第 3 块");
}

TEST(CustomDefParse, SpeedsKeysNamesAndRest) {
    std::vector<std::string> notes;
    // The parser repairs values instead of refusing the definition. In the first key list "4" adds
    // nothing after 4, "n:" has no name, 0, -3 and true are no keys, and 2.9 is cut to 2, which
    // leaves 4, Fn and 2.
    const auto d = CustomDef::parse(json(R"({
        "zones": [
          {"effect": "a", "name": "  左\n手 ", "params": {"speed": 10, "tint": " #ff8000 "},
           "keys": [4, "4", "n:Fn", "n:", 0, -3, 2.9, true]},
          {"effect": "b", "params": {"speed": 0.1}, "keys": [4, 5]},
          {"effect": "c", "params": {"speed": "2"}},
          {"effect": "d", "params": {"speed": true, "tint": "ff8000"}}
        ],
        "rest": {"mode": "Dim", "color": "#abcdef"}})"),
                                    "组", all, notes);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->zones.size(), 4u);
    // Outer spaces go, and the line break inside the name becomes one space.
    EXPECT_EQ(d->zones[0].name, "左 手");
    // Speeds are limited to 0.25..3, so 10 becomes 3 and the 0.1 of the next zone becomes 0.25.
    EXPECT_EQ(d->zones[0].speed, 3);
    EXPECT_EQ(d->zones[0].tint, "#FF8000");
    EXPECT_EQ(d->zones[0].keys, (std::vector<CustomDef::KeyId>{CustomDef::KeyId::hid(4),
                                                               CustomDef::KeyId::named("Fn"),
                                                               CustomDef::KeyId::hid(2)}));
    EXPECT_EQ(d->zones[1].speed, 0.25);
    // Key 4 already belongs to the first zone. A key stays with the zone that lists it first, so
    // only 5 remains here.
    EXPECT_EQ(d->zones[1].keys, (std::vector<CustomDef::KeyId>{CustomDef::KeyId::hid(5)}));
    // The string "2" and the value true are not numbers, so both zones run at the default speed of
    // 1.
    EXPECT_EQ(d->zones[2].speed, 1);
    EXPECT_EQ(d->zones[3].speed, 1);
    EXPECT_FALSE(d->zones[3].tint);
    // Modes are matched with their case, so "Dim" falls back to black. The colour beside it is
    // read on its own and kept.
    EXPECT_EQ(d->rest, "black");
    EXPECT_EQ(d->restColor, "#ABCDEF");
}

// A key number outside what a key code can be, however far outside and on
// either side, is dropped like any other bad key; the keys beside it stay.
TEST(CustomDefParse, KeyNumbersFarOutOfRangeAreDropped) {
    std::vector<std::string> notes;
    // 9.3e18 is just above the largest 64-bit integer, about 9.22e18. Converting such a double to
    // an integer is undefined in C++, so the range has to be checked while the value is still a
    // double.
    const auto d = CustomDef::parse(json(R"({"zones": [{"effect": "a",
        "keys": [-5.5e49, -9.3e18, -1, 7, 9.3e18, 1e300, 8]}]})"),
                                    "组", all, notes);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->zones.size(), 1u);
    EXPECT_EQ(d->zones[0].keys, (std::vector<CustomDef::KeyId>{CustomDef::KeyId::hid(7),
                                                               CustomDef::KeyId::hid(8)}));
}

TEST(CustomDefParse, RoundTripKeepsTheDefinition) {
    CustomDef d;
    d.name = "往返";
    d.rest = "color";
    d.restColor = "#102030";
    d.zones.push_back({"甲",
                       {CustomDef::KeyId::hid(30), CustomDef::KeyId::named("Fn")},
                       "极光",
                       1.23456,
                       "#00FF00"});
    d.zones.push_back({"乙", {CustomDef::KeyId::hid(4)}, "纯色", 2, std::nullopt});
    std::vector<std::string> notes;
    const auto back = CustomDef::parse(d.dict(), "往返", all, notes);
    ASSERT_TRUE(back);
    CustomDef expect = d;
    // Speeds are written with four decimals, so 1.23456 comes back as 1.2346. The other fields
    // must return unchanged.
    expect.zones[0].speed = 1.2346;
    EXPECT_EQ(*back, expect);
}

TEST(CustomDefSummary, SameContentIgnoresNamesAndKeyOrder) {
    CustomDef a;
    a.name = "甲";
    a.zones.push_back(
        {"z",
         {CustomDef::KeyId::named("b"), CustomDef::KeyId::hid(9), CustomDef::KeyId::hid(4)},
         "fx",
         1,
         std::nullopt});
    CustomDef b = a;
    b.name = "乙乙乙";
    // The vector now runs 4, 9, "b" instead of "b", 9, 4. summary() puts numbers first in rising
    // order and names after them, so the stored order does not show.
    std::reverse(b.zones[0].keys.begin(), b.zones[0].keys.end());
    EXPECT_EQ(a.summary(), "甲{z:fx@1.000[4 9 n:b]}rest=black#000000");
    EXPECT_TRUE(a.sameContent(b));
    // A changed speed is a change of content, unlike the new name and key order above.
    b.zones[0].speed = 1.5;
    EXPECT_FALSE(a.sameContent(b));
}

}  // namespace
}  // namespace ovik
