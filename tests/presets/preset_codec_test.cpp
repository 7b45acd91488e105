// The preset document: round trips, clamps and the reader's answers to
// damaged or foreign input.
#include "presets/preset_codec.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace ovik {
namespace {

using namespace PresetCodec;

// Echoes the kind it is asked about and turns an empty one into "reactive". It never returns an
// empty optional, so no preset is skipped for an unknown base effect.
const ResolveBase sameKind = [](const std::string& k, const std::string&) {
    return std::optional<std::string>(k.empty() ? "reactive" : k);
};
const EffectKnown known = [](const std::string&) { return true; };

// On an error the expectation fails but an empty result is returned, so std::get cannot throw and
// the calling test goes on to its own checks.
ImportResult decodeOk(const QByteArray& data, const std::set<std::string>& taken = {}) {
    auto r = decode(data, taken, sameKind, known, known);
    EXPECT_TRUE(std::holds_alternative<ImportResult>(r));
    return std::holds_alternative<ImportResult>(r) ? std::get<ImportResult>(r) : ImportResult{};
}

// The format is filled in only when the caller left it out, while the preset list always replaces
// one passed in top.
QByteArray doc(const QJsonArray& presets, QJsonObject top = {}) {
    if (!top.contains("format")) top["format"] = "ovik-preset";
    top["presets"] = presets;
    return QJsonDocument(top).toJson();
}

// The definition's name equals base.effect and the kind is "custom". The writer leaves the
// definition out for another kind, and then the round trip could not match.
OvikPreset full() {
    OvikPreset p;
    p.name = "晚上";
    p.created = "2026-11-09T00:00:00Z";
    p.base.kind = "custom";
    p.base.effect = "分区";
    p.base.speed = 1.23456;
    p.base.flipV = true;
    p.base.color = "#112233";
    p.base.musicBg = OvikPreset::MusicBg{true, "#445566", 0.5, 0.7};
    p.base.opts = {{"k99.glow", "0.5"}, {"颜色", "#FFFFFF"}};
    p.overlay.effect = "涟漪";
    p.overlay.rise = 0.3;
    p.overlay.opts = {{"a", "1"}};
    CustomDef d;
    d.name = "分区";
    d.zones.push_back({"一", {CustomDef::KeyId::hid(4)}, "极光", 1, "#FF0000"});
    p.custom = d;
    return p;
}

TEST(PresetCodec, RoundTrip) {
    OvikPreset p = full();
    // Apart from the name and effect this preset keeps its defaults, so the round trip also covers
    // values that were never set.
    OvikPreset plain;
    plain.name = "二";
    plain.base.effect = "极光";
    const auto r = decodeOk(encode({p, plain}, "1.2.3"));
    ASSERT_EQ(r.presets.size(), 2u);
    // Speeds lose digits past the fourth decimal on writing, hence 1.2346 for 1.23456.
    p.base.speed = 1.2346;
    EXPECT_EQ(r.presets[0], p);
    // plain has no creation time, but the one read back does. It cannot be known beforehand, so it
    // is copied over before the presets are compared, and the next line checks that it is not
    // empty.
    plain.created = r.presets[1].created;
    EXPECT_FALSE(plain.created.empty());
    EXPECT_EQ(r.presets[1], plain);
    EXPECT_TRUE(r.skipped.empty());
    EXPECT_TRUE(r.notes.empty());
    EXPECT_FALSE(r.customOnly);
    EXPECT_TRUE(decodeOk(encode({p}, "x", true)).customOnly);
}

TEST(PresetCodec, WriterLayout) {
    const QByteArray bytes = encode({full()}, "1.0");
    EXPECT_TRUE(bytes.contains("\n    \"app\": \"1.0\""));
    EXPECT_FALSE(bytes.contains("\\/"));
    // The flag is left out when it is false; the round trip above covers the document that sets
    // it.
    EXPECT_FALSE(bytes.contains("customOnly"));
    // A custom definition on a preset of another kind is not written.
    OvikPreset p = full();
    p.base.kind = "reactive";
    EXPECT_FALSE(QJsonDocument(dict(p)).object().contains("custom"));
}

TEST(PresetCodec, RefusedDocuments) {
    struct Case {
        QByteArray data;
        ImportError error;
    };
    // The two errors split on the top level: empty text, broken text and a JSON array are notJSON,
    // while an object with a wrong or missing format or preset list is notPreset. "ovik-presetX"
    // shows that the format has to match as a whole, not just at its start.
    const Case cases[] = {
        {"", ImportError::notJSON},
        {"not json", ImportError::notJSON},
        {"[1, 2]", ImportError::notJSON},
        {"{\"presets\": []}", ImportError::notPreset},
        {"{\"format\": \"ovik-presetX\", \"presets\": []}", ImportError::notPreset},
        {"{\"format\": 1, \"presets\": []}", ImportError::notPreset},
        {"{\"format\": \"ovik-preset\", \"presets\": {}}", ImportError::notPreset},
        {"{\"format\": \"ovik-preset\"}", ImportError::notPreset},
    };
    for (const auto& c : cases) {
        const auto r = decode(c.data, {}, sameKind, known, known);
        // std::get throws on the wrong alternative, so the test has to stop here when decoding
        // succeeded.
        ASSERT_TRUE(std::holds_alternative<ImportError>(r)) << c.data.toStdString();
        EXPECT_EQ(std::get<ImportError>(r), c.error) << c.data.toStdString();
    }
}

TEST(PresetCodec, NewerVersionNote) {
    EXPECT_EQ(decodeOk(doc({}, {{"version", 3}})).notes,
              std::vector<std::string>{
                  "文件来自更新版本的 Ovik（格式 v3），已尽量导入，新版才有的设置会被忽略"});
    // When the file names its app version, the note shows that in place of the format number.
    EXPECT_EQ(decodeOk(doc({}, {{"version", 3}, {"app", "9.9"}})).notes.front(),
              "文件来自更新版本的 Ovik（9.9），已尽量导入，新版才有的设置会被忽略");
    // A version stored as text is not taken as a number, so even "3" gives no note.
    EXPECT_TRUE(decodeOk(doc({}, {{"version", "3"}})).notes.empty());
    EXPECT_TRUE(decodeOk(doc({}, {{"version", 1}})).notes.empty());
}

TEST(PresetCodec, ValueRules) {
    const auto text = R"({"format": "ovik-preset", "presets": [{
        "name": "", "base": {"kind": "Reactive", "effect": "极光", "params": {
            "speed": 10, "brightness": true, "saturation": -1, "flipH": 2, "flipV": "yes",
            "color": " #aabbcc ", "musicBg": {},
            "opts": {"lights.k.on": true, "n": 2, "half": 0.5, "arr": [1], "lights.": "x", "s": "t"}}},
        "overlay": {"effect": "", "params": {"color": "#GG0000", "speed": 0, "fall": 9}}}]})";
    // Starts as a value the decoder would not pass, so the check for an empty kind below also
    // proves that the resolver was called.
    std::string askedKind = "?";
    const auto r = decode(
        QByteArray(text), {},
        [&](const std::string& k, const std::string&) {
            askedKind = k;
            return std::optional<std::string>("reactive");
        },
        known);
    ASSERT_TRUE(std::holds_alternative<ImportResult>(r));
    const auto& res = std::get<ImportResult>(r);
    ASSERT_EQ(res.presets.size(), 1u);
    const auto& p = res.presets[0];
    // Kinds are matched with their case: "Reactive" is unknown and reaches the resolver as an
    // empty string.
    EXPECT_EQ(askedKind, "");
    // An empty name is replaced by the name of the base effect.
    EXPECT_EQ(p.name, "极光");
    EXPECT_EQ(p.base.speed, 3);
    // true is not a number, so the brightness falls back to 1, whereas the saturation of -1 is a
    // number and is limited to 0.
    EXPECT_EQ(p.base.brightness, 1);
    EXPECT_EQ(p.base.saturation, 0);
    // A flag accepts a number other than 0 as true, but the text "yes" leaves it off.
    EXPECT_TRUE(p.base.flipH);
    EXPECT_FALSE(p.base.flipV);
    EXPECT_EQ(p.base.color, "#AABBCC");
    EXPECT_EQ(p.base.musicBg, OvikPreset::MusicBg{});
    // The "lights." prefix is removed from option keys, and true is stored as "1". The array has
    // no text form and the bare "lights." leaves an empty key, so both are dropped.
    EXPECT_EQ(p.base.opts, (std::map<std::string, std::string>{
                               {"k.on", "1"}, {"n", "2"}, {"half", "0.5"}, {"s", "t"}}));
    // An empty overlay effect means no overlay, yet its other values are still read: the malformed
    // colour gives the default, speed 0 rises to 0.3 and fall 9 drops to 2.
    EXPECT_FALSE(p.overlay.effect);
    EXPECT_EQ(p.overlay.color, "#FF3CAC");
    EXPECT_EQ(p.overlay.speed, 0.3);
    EXPECT_EQ(p.overlay.fall, 2);
    // Repaired values leave no note; notes are kept for things the user loses.
    EXPECT_TRUE(res.notes.empty());
}

TEST(PresetCodec, SkippedPresetsAndNotes) {
    // The first four entries are incomplete: a number, two without a usable effect, and a custom
    // one without its definition. The fifth is complete but names an effect the resolver rejects,
    // so its message differs.
    const auto text = R"({"format": "ovik-preset", "presets": [
        1, {"base": {}}, {"base": {"effect": ""}},
        {"name": "定制", "base": {"kind": "custom", "effect": "分区"}},
        {"name": "N", "base": {"effect": "没有的"}},
        {"name": "N", "base": {"effect": "有的"}, "overlay": {"effect": "叠"}},
        {"name": "N", "base": {"effect": "有的"}},
        {"name": "N", "base": {"effect": "有的"}}]})";
    const auto r = decode(
        QByteArray(text), {"N"},
        [](const std::string&, const std::string& e) {
            return e == "有的" ? std::optional<std::string>("bar") : std::nullopt;
        },
        [](const std::string&) { return false; });
    ASSERT_TRUE(std::holds_alternative<ImportResult>(r));
    const auto& res = std::get<ImportResult>(r);
    EXPECT_EQ(res.skipped, (std::vector<std::string>{"一条组合内容不完整", "一条组合内容不完整",
                                                     "一条组合内容不完整", "一条组合内容不完整",
                                                     "「N」：这台电脑的 Ovik 没有灯效「没有的」"}));
    EXPECT_EQ(res.notes, std::vector<std::string>{"「N」：没有叠加效果「叠」，已关掉叠加"});
    ASSERT_EQ(res.presets.size(), 3u);
    // "N" is taken from the start, so numbering begins at 2. Names given out during the import
    // count as taken too, which leads to (3) and (4); the skipped "N" uses up no number.
    EXPECT_EQ(res.presets[0].name, "N (2)");
    EXPECT_EQ(res.presets[1].name, "N (3)");
    EXPECT_EQ(res.presets[2].name, "N (4)");
    // The file gives no kind, so this one comes from the resolver's answer.
    EXPECT_EQ(res.presets[0].base.kind, "bar");
}

TEST(PresetCodec, LongCustomNameIsCut) {
    OvikPreset p = full();
    p.base.effect = std::string(50, 'e');
    // The definition has to carry the same name as the effect that refers to it. Both are cut from
    // 50 to 40 characters alike, so they still match after the import.
    p.custom->name = p.base.effect;
    const auto r = decodeOk(encode({p}, "1"));
    ASSERT_EQ(r.presets.size(), 1u);
    EXPECT_EQ(r.presets[0].base.effect, std::string(40, 'e'));
    EXPECT_EQ(r.presets[0].custom->name, std::string(40, 'e'));
}

}  // namespace
}  // namespace ovik
