/*
 * Checks the keymap configuration from both sides: the JSON it is stored as, and the operations on
 * it in memory. The file tests encode a configuration and decode it again, or make one edit to a
 * minimal valid text and expect the decoder to refuse or accept the whole. The others build small
 * configurations and follow macro references through resolving, migration, listing and deletion.
 * Absent and empty values are kept apart throughout, since both the file format and equality
 * depend on the difference.
 */
#include "keymap/km_config.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "keymap/km_config_file.h"
#include "platform/threads/clock.h"

namespace ovik {
namespace {

// Only the usage is set. The other fields stay absent, which matters because steps are compared as
// a whole.
KMStep tap(int64_t usage) {
    KMStep s;
    s.usage = usage;
    return s;
}

KMAction keyTo(int64_t usage) {
    KMAction a;
    a.type = "key";
    a.usage = usage;
    return a;
}

// Having steps and no macroId is what makes the macro inline, the form that migration moves into
// the library.
KMAction inlineMacro(std::vector<KMStep> steps, std::optional<int64_t> interval) {
    KMAction a;
    a.type = "macro";
    a.steps = std::move(steps);
    a.interval = interval;
    return a;
}

// The key maps and the optional fields stay empty, so the result counts as blank.
KMProfile profileNamed(const std::string& id, const std::string& name) {
    KMProfile p;
    p.id = id;
    p.name = name;
    return p;
}

// Ids made in order, so migration results can be compared exactly.
std::function<std::string()> counterIds() {
    // The counter is shared because copying a std::function copies its lambda; with a plain int
    // each copy would count for itself and could hand out the same id twice.
    auto n = std::make_shared<int>(0);
    return [n] { return "mX" + std::to_string((*n)++) + "_"; };
}

// Reads the text with Qt alone, so the encoder is not checked by its own decoder. Text that does
// not parse gives an empty object.
QJsonObject parse(const std::string& bytes) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(bytes)).object();
}

// A configuration that uses every field at least once.
KMConfig everything() {
    KMConfig c;
    c.enabled = true;
    c.clearOnQuit = false;
    c.model = "K99 V3";
    c.modelId = "3837:2020";
    KMProfile p = profileNamed("3837:2020@42", "K99");
    p.vendorId = 0x3837;
    p.productId = 0x2020;
    p.locationId = 42;
    p.layerKey = 0xE6;
    p.layoutMode = "win";
    // Keys of the maps are usages written in decimal: 57 is 0x39, Caps Lock, here sent as 0x29,
    // Escape.
    p.base["57"] = keyTo(0x29);
    KMAction combo;
    combo.type = "combo";
    combo.usage = 0x06;
    combo.mods = std::vector<std::string>{"cmd", "shift"};
    p.base["58"] = combo;
    KMAction app;
    app.type = "app";
    app.path = "/usr/share/applications/some editor.desktop";
    p.base["59"] = app;
    // This macro points into the library, while the one under key 7 carries its own steps, so both
    // forms pass through the file.
    KMAction ref;
    ref.type = "macro";
    ref.macroId = "m1";
    ref.repeat = KMRepeat{"count", 3};
    p.fn["4"] = ref;
    KMAction media;
    media.type = "media";
    media.media = "mute";
    p.fn["5"] = media;
    KMAction cmd;
    cmd.type = "ovik";
    cmd.action = "nextEffect";
    p.fn["6"] = cmd;
    p.fn["7"] = inlineMacro({KMStep{0x04, std::nullopt, 30, "down"}}, 25);
    KMAction future;
    future.type = "teleport";  // unknown types are carried through
    p.fn["8"] = future;
    c.profiles.push_back(p);
    c.profiles.push_back(profileNamed("*", "所有键盘"));
    // The two steps differ in absent and empty modifiers, and the two macros in having an interval
    // or not, so both forms of each optional value are written.
    c.macros = std::vector<KMMacroDef>{
        KMMacroDef{"m1",
                   "复制",
                   {KMStep{0xE3, std::nullopt, std::nullopt, "down"},
                    KMStep{0x06, std::vector<std::string>{}, 5, std::nullopt}},
                   20},
        KMMacroDef{"m2", "空", {}, std::nullopt}};
    return c;
}

// The list is compared exactly, so an optional member that gets written while absent, such as
// macros, fails here as well as a required one that is missing.
TEST(KMConfigFileTest, NewConfigurationWritesExactlyTheRequiredMembers) {
    const QJsonObject o = parse(KMConfigFile::encode(KMConfig()));
    QStringList keys = o.keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"clearOnQuit", "enabled", "format", "profiles", "version"}));
    EXPECT_EQ(o.value("clearOnQuit"), QJsonValue(true));
    EXPECT_EQ(o.value("enabled"), QJsonValue(false));
    EXPECT_EQ(o.value("format"), QJsonValue("ovik-keymap"));
    EXPECT_TRUE(o.value("profiles").isArray());
    EXPECT_TRUE(o.value("profiles").toArray().isEmpty());
    EXPECT_EQ(o.value("version").toInteger(), 1);
}

TEST(KMConfigFileTest, EveryFieldSurvivesARoundTrip) {
    const KMConfig c = everything();
    const std::string bytes = KMConfigFile::encode(c);
    const auto back = KMConfigFile::decode(bytes);
    // Stops the test on a failed decode, because the lines below dereference the configuration.
    ASSERT_TRUE(back) << back.error;
    EXPECT_EQ(*back.config, c);
    // And the text itself is stable: encoding what was read gives the same
    // bytes (members sorted, one per line).
    EXPECT_EQ(KMConfigFile::encode(*back.config), bytes);
    EXPECT_NE(bytes.find("\n    \"clearOnQuit\": false,\n"), std::string::npos) << bytes;
    EXPECT_LT(bytes.find("\"clearOnQuit\""), bytes.find("\"enabled\""));
    // Absent values are left out rather than written as null. Searching the whole text works
    // because no string in everything() contains that word.
    EXPECT_EQ(bytes.find("null"), std::string::npos);
}

// Empty maps and step lists have to be written, since the decoder refuses a profile without fn and
// a macro without steps. Optional members are simply left out.
TEST(KMConfigFileTest, EmptyRequiredCollectionsAreWrittenAndAbsentOptionalsAreNot) {
    KMConfig c;
    c.profiles.push_back(profileNamed("*", "所有键盘"));
    c.macros = std::vector<KMMacroDef>{KMMacroDef{"m", "n", {}, std::nullopt}};
    const QJsonObject o = parse(KMConfigFile::encode(c));
    const QJsonObject p = o.value("profiles").toArray().at(0).toObject();
    EXPECT_TRUE(p.value("base").isObject());
    EXPECT_TRUE(p.value("fn").isObject());
    EXPECT_FALSE(p.contains("layerKey"));
    EXPECT_FALSE(p.contains("vendorId"));
    const QJsonObject m = o.value("macros").toArray().at(0).toObject();
    EXPECT_TRUE(m.value("steps").isArray());
    EXPECT_FALSE(m.contains("interval"));
}

TEST(KMConfigFileTest, LargeWholeNumbersKeepEveryDigit) {
    KMConfig c;
    KMProfile p = profileNamed("x", "x");
    // A double has 53 bits of precision, so a detour through one would bring this back as
    // 9007199254740992.
    p.locationId = 9007199254740993;  // 2^53 + 1: not exact as a double
    // The lowest 64-bit value is a power of two and would survive as a double; it checks the end
    // of the range and the sign instead.
    p.vendorId = INT64_MIN;
    c.profiles.push_back(p);
    const auto back = KMConfigFile::decode(KMConfigFile::encode(c));
    ASSERT_TRUE(back) << back.error;
    EXPECT_EQ(back.config->profiles[0].locationId, 9007199254740993);
    EXPECT_EQ(back.config->profiles[0].vendorId, INT64_MIN);
}

// The smallest text the tests decode. Each malformed case is one edit away from it, so a refusal
// can be put down to that edit.
constexpr const char* kMinimal = R"({"format":"ovik-keymap","version":1,"enabled":true,
  "clearOnQuit":true,"profiles":[{"id":"*","name":"n","base":{},"fn":{}}]})";

std::string withReplaced(const std::string& from, const std::string& to) {
    std::string s = kMinimal;
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // Only the first match is replaced. Without this check a missing text would make replace throw
    // instead of leaving the failure reported above.
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// One wrong value anywhere, even deep inside a single action, refuses the whole file, and the
// error text must say something.
TEST(KMConfigFileTest, MalformedFilesFailAsAWhole) {
    struct Case {
        const char* what;
        std::string text;
    };
    // Types are strict: 1 is no flag and "1" is no number. A whole number must have no fraction
    // and fit 64 bits, and 9223372036854775808 is one more than the largest that does. An optional
    // member may be left out, but not hold the wrong type.
    const std::vector<Case> cases{
        {"missing clearOnQuit", withReplaced("\"clearOnQuit\":true,", "")},
        {"missing format", withReplaced("\"format\":\"ovik-keymap\",", "")},
        {"profile without fn", withReplaced(",\"fn\":{}", "")},
        {"string for a number", withReplaced("\"version\":1", "\"version\":\"1\"")},
        {"number for a flag", withReplaced("\"enabled\":true", "\"enabled\":1")},
        {"fraction for a whole number", withReplaced("\"version\":1", "\"version\":1.5")},
        {"null for a required member", withReplaced("\"enabled\":true", "\"enabled\":null")},
        {"too large for 64 bits", withReplaced("\"version\":1", "\"version\":9223372036854775808")},
        {"wrong type in an optional member",
         withReplaced("\"base\":{}", "\"base\":{}, \"layerKey\":\"57\"")},
        {"action without type", withReplaced("\"base\":{}", "\"base\":{\"4\":{\"usage\":5}}")},
        {"mods with a number",
         withReplaced("\"base\":{}", "\"base\":{\"4\":{\"type\":\"combo\",\"mods\":[1]}}")},
        {"repeat without mode",
         withReplaced("\"base\":{}", "\"base\":{\"4\":{\"type\":\"macro\",\"repeat\":{}}}")},
        {"macro without steps",
         withReplaced("\"profiles\"", "\"macros\":[{\"id\":\"m\",\"name\":\"n\"}],\"profiles\"")},
        {"step usage as text",
         withReplaced("\"profiles\"",
                      "\"macros\":[{\"id\":\"m\",\"name\":\"n\",\"steps\":[{\"usage\":\"4\"}]}],"
                      "\"profiles\"")},
        {"not an object", "[]"},
        {"not JSON", "{\"format\":"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        const auto d = KMConfigFile::decode(c.text);
        EXPECT_FALSE(d) << c.what;
        EXPECT_FALSE(d.error.empty()) << c.what;
    }
}

TEST(KMConfigFileTest, UnknownMembersAndNullOptionalsAreAccepted) {
    // A null counts as absent in an optional member, though it is refused in a required one. 1.0
    // is accepted as the whole number 1, unlike 1.5, and the unknown colour is passed over.
    const auto d = KMConfigFile::decode(withReplaced(
        "\"base\":{}", "\"base\":{},\"layerKey\":null,\"colour\":\"red\",\"vendorId\":1.0"));
    ASSERT_TRUE(d) << d.error;
    EXPECT_EQ(d.config->profiles[0].layerKey, std::nullopt);
    EXPECT_EQ(d.config->profiles[0].vendorId, 1);
    // Any format and version decode: refusing a foreign one is the import's job.
    const auto f = KMConfigFile::decode(
        withReplaced("\"format\":\"ovik-keymap\",\"version\":1", "\"format\":\"x\",\"version\":7"));
    ASSERT_TRUE(f) << f.error;
    EXPECT_EQ(f.config->format, "x");
    EXPECT_EQ(f.config->version, 7);
}

// Steps and interval belong to the library macro, the repeat to the key that plays it. So the
// action's own 99 is dropped for the library's absent interval, while its toggle stays.
TEST(KMConfigTest, ResolveCarriesTheLibraryStepsAndKeepsTheRepeat) {
    KMConfig c;
    const std::vector<KMStep> three{tap(4), tap(5), tap(6)};
    c.macros = std::vector<KMMacroDef>{KMMacroDef{"lib", "三步", three, std::nullopt}};
    KMAction a;
    a.type = "macro";
    a.macroId = "lib";
    a.interval = 99;
    a.repeat = KMRepeat{"toggle", std::nullopt};
    const auto r = c.resolve(a);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->steps, three);
    EXPECT_EQ(r->interval, std::nullopt);
    EXPECT_EQ(r->repeat, a.repeat);
    // A reference to a macro that does not exist gives no action at all, so callers must check the
    // result before using it.
    a.macroId = "gone";
    EXPECT_EQ(c.resolve(a), std::nullopt);
    // Without a library reference the action is returned as it is.
    const KMAction in = inlineMacro({tap(7)}, 3);
    EXPECT_EQ(c.resolve(in), in);
    EXPECT_EQ(c.resolve(keyTo(5)), keyTo(5));
}

// Resolving turns an interval of zero or less into an absent one, and kmEffectiveInterval then
// fills in the default: -20 becomes absent and plays at kmDefaultInterval, while 250 passes
// through both unchanged.
TEST(KMConfigTest, MacroIntervalsOfZeroOrLessResolveToTheDefault) {
    KMConfig c;
    c.macros = std::vector<KMMacroDef>{KMMacroDef{"zero", "z", {tap(4)}, 0},
                                       KMMacroDef{"neg", "n", {tap(4)}, -20},
                                       KMMacroDef{"slow", "s", {tap(4)}, 250}};
    KMAction a;
    a.type = "macro";
    for (const auto& [id, want] : std::vector<std::pair<std::string, std::optional<int64_t>>>{
             {"zero", std::nullopt}, {"neg", std::nullopt}, {"slow", 250}}) {
        a.macroId = id;
        const auto r = c.resolve(a);
        ASSERT_TRUE(r) << id;
        EXPECT_EQ(r->interval, want) << id;
        EXPECT_EQ(kmEffectiveInterval(r->interval), want.value_or(kmDefaultInterval)) << id;
    }
    // Inline macros get the same treatment, although they have no library entry.
    EXPECT_EQ(c.resolve(inlineMacro({tap(4)}, 0))->interval, std::nullopt);
    // The stored value itself is left as the user wrote it.
    EXPECT_EQ((*c.macros)[0].interval, 0);
}

// Each inline macro becomes a library entry and its key a reference to it. The base layer goes
// before the Fn layer, which fixes the order of ids and entries.
TEST(KMConfigTest, MigrationMovesInlineMacrosBaseFirstAndOnlyOnce) {
    KMConfig c;
    KMProfile p = profileNamed("*", "所有键盘");
    KMAction withRepeat = inlineMacro({tap(4), tap(5)}, 20);
    withRepeat.repeat = KMRepeat{"hold", std::nullopt};
    p.base["58"] = withRepeat;
    p.fn["58"] = inlineMacro({}, std::nullopt);
    // A macro whose steps are absent, not just empty, still moves and becomes an entry with an
    // empty list.
    p.fn["58"].steps.reset();
    p.base["4"] = keyTo(5);
    c.profiles.push_back(p);
    EXPECT_EQ(c.migrateInlineMacros(counterIds()), 2);
    ASSERT_TRUE(c.macros);
    ASSERT_EQ(c.macros->size(), 2u);
    // The id joins the generated text and the entry's number, mX0_ and 0. The name comes from the
    // key: usage 58 is F1. The interval of 20 moves along with the steps.
    EXPECT_EQ((*c.macros)[0], (KMMacroDef{"mX0_0", "F1 的宏", {tap(4), tap(5)}, 20}));
    EXPECT_EQ((*c.macros)[1], (KMMacroDef{"mX1_1", "F1(Fn 层) 的宏", {}, std::nullopt}));
    // Comparing with an action that has only a type and a reference shows that steps and interval
    // were taken off the key as well.
    KMAction bare;
    bare.type = "macro";
    bare.macroId = "mX0_0";
    EXPECT_EQ(c.profiles[0].base["58"], bare);  // the repeat is gone too
    bare.macroId = "mX1_1";
    EXPECT_EQ(c.profiles[0].fn["58"], bare);
    EXPECT_EQ(c.profiles[0].base["4"], keyTo(5));
    const KMConfig before = c;
    // A second run finds only references and must change nothing. It gets a fresh counter, so
    // moving anything again would repeat the ids already in use.
    EXPECT_EQ(c.migrateInlineMacros(counterIds()), 0);
    EXPECT_EQ(c, before);
}

// With two profiles the same key could give two macros the same name, so the profile's name is
// added. Entries already in the library keep their place and new ones follow them.
TEST(KMConfigTest, MigrationNamesTheProfileWhenThereAreSeveralAndKeepsOldMacros) {
    KMConfig c;
    c.macros = std::vector<KMMacroDef>{KMMacroDef{"old", "旧", {}, std::nullopt}};
    KMProfile a = profileNamed("A", "甲");
    a.base["x"] = inlineMacro({tap(4)}, std::nullopt);  // unparsable key: usage 0
    c.profiles = {a, profileNamed("B", "乙")};
    EXPECT_EQ(c.migrateInlineMacros(counterIds()), 1);
    ASSERT_EQ(c.macros->size(), 2u);
    EXPECT_EQ((*c.macros)[0].id, "old");
    EXPECT_EQ((*c.macros)[1].name, "键码 0x00 的宏 · 甲");
    // A configuration without inline macros keeps an absent library absent.
    KMConfig none;
    none.profiles = {profileNamed("A", "甲")};
    EXPECT_EQ(none.migrateInlineMacros(counterIds()), 0);
    // An absent library is not turned into an empty one, so a run with nothing to move leaves the
    // configuration as it was.
    EXPECT_FALSE(none.macros);
}

TEST(KMConfigTest, UsesAndDeleteMacroFollowTheReferences) {
    KMConfig c;
    c.macros = std::vector<KMMacroDef>{KMMacroDef{"a", "A", {}, std::nullopt},
                                       KMMacroDef{"b", "B", {}, std::nullopt},
                                       KMMacroDef{"c", "C", {}, std::nullopt}};
    KMAction ref;
    ref.type = "macro";
    ref.macroId = "b";
    KMProfile p = profileNamed("P", "P");
    // The same key in both layers counts as two uses, told apart by the Fn prefix: usage 4 is A,
    // giving A and Fn+A.
    p.base["4"] = ref;
    p.fn["4"] = ref;
    KMAction odd = keyTo(9);
    odd.macroId = "b";  // any type counts once it refers
    p.base["5"] = odd;
    p.base["6"] = keyTo(7);
    c.profiles.push_back(p);
    auto uses = c.uses("b");
    // Sorted because the order of the uses is not part of what is checked.
    std::sort(uses.begin(), uses.end());
    const std::vector<std::pair<std::string, std::string>> want{
        {"P", "A"}, {"P", "B"}, {"P", "Fn+A"}};
    EXPECT_EQ(uses, want);
    EXPECT_TRUE(c.uses("c").empty());
    // Deleting a macro also removes each key action that refers to it, in both layers. Otherwise
    // those keys would keep a reference that resolve cannot answer.
    c.deleteMacro("b");
    ASSERT_EQ(c.macros->size(), 2u);
    EXPECT_EQ((*c.macros)[0].id, "a");
    EXPECT_EQ((*c.macros)[1].id, "c");
    EXPECT_EQ(c.profiles[0].base.size(), 1u);
    EXPECT_EQ(c.profiles[0].base.at("6"), keyTo(7));
    EXPECT_TRUE(c.profiles[0].fn.empty());
}

// Only the count mode has a number of passes, held between 1 and 999: 5000 gives 999, while 0, -4
// and a missing count give 1. Toggle, hold and unknown modes have none, even when a count is set.
TEST(KMConfigTest, RepeatPasses) {
    struct Case {
        KMRepeat r;
        std::optional<int64_t> passes;
    };
    for (const auto& c :
         {Case{{"count", 0}, 1}, Case{{"count", std::nullopt}, 1}, Case{{"count", 2}, 2},
          Case{{"count", 5000}, 999}, Case{{"count", -4}, 1}, Case{{"toggle", 3}, std::nullopt},
          Case{{"hold", std::nullopt}, std::nullopt}, Case{{"other", 3}, std::nullopt}}) {
        EXPECT_EQ(c.r.passes(), c.passes) << c.r.mode << " " << c.r.count.value_or(-1);
    }
    EXPECT_EQ(KMRepeat().mode, "count");
    EXPECT_EQ(KMRepeat().count, std::nullopt);
}

TEST(KMConfigTest, EqualityTellsAbsentFromEmptyAndIgnoresNormalisation) {
    KMAction a = keyTo(4);
    KMAction b = keyTo(4);
    // An empty modifier list is not the same as none, so these two actions differ.
    b.mods = std::vector<std::string>{};
    EXPECT_NE(a, b);
    // The same name written with one character for the accented letter and with a plain e plus a
    // combining accent. They are equal as text though their bytes differ; dropping the accent
    // makes them differ.
    KMProfile p = profileNamed("*", "caf\u00e9");
    KMProfile q = profileNamed("*", "cafe\u0301");
    EXPECT_EQ(p, q);
    q.name = "cafe";
    EXPECT_NE(p, q);
    EXPECT_TRUE(profileNamed("*", "x").isBlank());
    KMProfile layered = profileNamed("*", "x");
    // A layer key of 0 is still a value that is present. The profile has no key actions and so
    // stays empty, but it is no longer blank.
    layered.layerKey = 0;
    EXPECT_TRUE(layered.isEmpty());
    EXPECT_FALSE(layered.isBlank());
}

// An id is the letter m, the time in milliseconds and the random number, both in base 36. 1295 is
// 36 times 36 less 1, so it gives zz, while 5 gives a single digit without padding.
TEST(KMConfigTest, NewIdIsTheTimeAndARandomNumberInBase36) {
    EXPECT_EQ(KMMacroDef::newID(1'700'000'000'000, 1295), "mloyw3v28zz");
    EXPECT_EQ(KMMacroDef::newID(1'700'000'000'000, 5), "mloyw3v285");
    // The clock counts seconds, so this is the same moment as the milliseconds above.
    platform::FakeClock clock(1'700'000'000.0);
    const std::string id = KMMacroDef::newID(clock);
    // The random part is not fixed here, so only the prefix and the greatest length can be
    // checked.
    EXPECT_EQ(id.rfind("mloyw3v28", 0), 0u) << id;
    EXPECT_LE(id.size(), std::string("mloyw3v28zz").size());
}

// The whole text must be decimal digits with at most one sign in front. Leading zeros do not mean
// octal, a space or a letter refuses the text, and a value outside 64 bits is refused rather than
// cut to the limit.
TEST(KMConfigTest, KeyTextsParseAsPlainDecimals) {
    struct Case {
        const char* text;
        std::optional<int64_t> v;
    };
    for (const auto& c :
         {Case{"57", 57}, Case{"+57", 57}, Case{"-3", -3}, Case{"0057", 57}, Case{"", std::nullopt},
          Case{"+", std::nullopt}, Case{" 5", std::nullopt}, Case{"5a", std::nullopt},
          Case{"0x39", std::nullopt}, Case{"9223372036854775807", INT64_MAX},
          Case{"-9223372036854775808", INT64_MIN}, Case{"9223372036854775808", std::nullopt}}) {
        EXPECT_EQ(kmParseKey(c.text), c.v) << c.text;
    }
}

// 1 is the smallest interval kept as it is; an absent one counts like zero.
TEST(KMConfigTest, IntervalsOfZeroOrLessPlayAtTheDefault) {
    EXPECT_EQ(kmEffectiveInterval(std::nullopt), kmDefaultInterval);
    EXPECT_EQ(kmEffectiveInterval(0), kmDefaultInterval);
    EXPECT_EQ(kmEffectiveInterval(-50), kmDefaultInterval);
    EXPECT_EQ(kmEffectiveInterval(1), 1);
    EXPECT_EQ(kmEffectiveInterval(250), 250);
}

TEST(KMConfigTest, AppPathsListsEveryApplicationAction) {
    KMConfig c = everything();
    KMAction other;
    other.type = "app";
    // The path must come back exactly as stored, with its spaces and shell characters, not split
    // or quoted.
    other.path = "/opt/tool/bin/tool; rm -rf ~";
    c.profiles[1].fn["9"] = other;
    // An application action without a path adds nothing, so the three such actions give two paths.
    KMAction noPath;
    noPath.type = "app";
    c.profiles[1].base["9"] = noPath;
    auto paths = c.appPaths();
    std::sort(paths.begin(), paths.end());
    const std::vector<std::string> want{"/opt/tool/bin/tool; rm -rf ~",
                                        "/usr/share/applications/some editor.desktop"};
    EXPECT_EQ(paths, want);
}

}  // namespace
}  // namespace ovik
