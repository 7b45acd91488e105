/*
 * Turns presets into the JSON document and back. Writing builds one object per preset with dict()
 * and wraps them in a header object; reading has decode() check that header and then hand each
 * array element to preset(). preset() repairs a single entry by itself, while decode() adds what
 * depends on the surroundings: effects looked up through the caller's callbacks, names made
 * unique, texts collected for the user. Nothing is kept between calls.
 */
#include "presets/preset_codec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <cmath>

namespace ovik::PresetCodec {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QJsonObject optsObj(const std::map<std::string, std::string>& m) {
    QJsonObject o;
    for (const auto& [k, v] : m) o[q(k)] = q(v);
    return o;
}

// A wrong type and a wrong size are treated differently: with speedR the number 9 is clamped to 3,
// but the text "9" gives def. The finite check has to come before the clamp, which would let a NaN
// through.
double num(const QJsonValue& v, Range r, double def) {
    if (!v.isDouble()) return def;
    const double d = v.toDouble();
    if (!std::isfinite(d)) return def;
    return std::clamp(d, r.lo, r.hi);
}

// Whole numbers count as flags too: 0 is false, 1 or -3 is true. A fraction such as 0.5, a text or
// a missing value leaves def.
bool boolean(const QJsonValue& v, bool def) {
    if (v.isBool()) return v.toBool();
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (d == 0) return false;
        if (std::isfinite(d) && d == std::trunc(d)) return true;
    }
    return def;
}

std::map<std::string, std::string> optsFrom(const QJsonValue& v) {
    std::map<std::string, std::string> m;
    if (!v.isObject()) return m;
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        std::string k = it.key().toStdString();
        // One leading "lights." is dropped, so "lights.a" and "a" fill the same entry. The keys
        // come in sorted order and the later one wins, here "lights.a".
        if (k.starts_with("lights.")) k = k.substr(7);
        if (k.empty()) continue;
        const QJsonValue val = it.value();
        // Options are kept as text whatever their JSON type: true becomes "1" and 2.0 becomes "2".
        // Null, arrays and objects are left out.
        if (val.isString()) {
            m[k] = val.toString().toStdString();
        } else if (val.isBool()) {
            m[k] = val.toBool() ? "1" : "0";
        } else if (val.isDouble()) {
            // Shortest text that reads back as the same number.
            m[k] =
                QString::number(val.toDouble(), 'g', QLocale::FloatingPointShortest).toStdString();
        }
    }
    return m;
}

}  // namespace

QByteArray writeIndented(const QJsonObject& o) {
    // QJsonObject keeps its keys sorted and Qt never escapes "/".
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

QJsonObject dict(const OvikPreset& p) {
    QJsonObject params{{"speed", r4(p.base.speed)},
                       {"brightness", r4(p.base.brightness)},
                       {"saturation", r4(p.base.saturation)},
                       {"flipH", p.base.flipH},
                       {"flipV", p.base.flipV},
                       {"reverse", p.base.reverse},
                       {"opts", optsObj(p.base.opts)}};
    // The key is left out when there is no colour, and the reader turns a missing key into none
    // again. Writing a default here would make an unset colour look chosen.
    if (p.base.color) params["color"] = q(*p.base.color);
    if (p.base.musicBg) {
        const auto& m = *p.base.musicBg;
        params["musicBg"] = QJsonObject{
            {"on", m.on}, {"color", q(m.color)}, {"level", r4(m.level)}, {"sat", r4(m.sat)}};
    }
    const auto& ov = p.overlay;
    QJsonObject ovParams{{"speed", r4(ov.speed)},
                         {"followBase", ov.followBase},
                         {"brightness", r4(ov.brightness)},
                         {"saturation", r4(ov.saturation)},
                         {"colorOn", ov.colorOn},
                         {"color", q(ov.color)},
                         {"keyRamp", ov.keyRamp},
                         {"rise", r4(ov.rise)},
                         {"fall", r4(ov.fall)},
                         {"exclusive", ov.exclusive},
                         {"opts", optsObj(ov.opts)}};
    // The overlay's "effect" key is written even without an effect, as null; preset() accepts only
    // a non-empty text there, so null reads back as none.
    QJsonObject o{
        {"name", q(p.name)},
        {"created", q(p.created)},
        {"base",
         QJsonObject{{"kind", q(p.base.kind)}, {"effect", q(p.base.effect)}, {"params", params}}},
        {"overlay", QJsonObject{{"effect", ov.effect ? QJsonValue(q(*ov.effect)) : QJsonValue()},
                                {"params", ovParams}}}};
    // A definition left over under another kind is not written. A preset of kind "custom" must
    // hold one, because the reader refuses such an entry without it.
    if (p.base.kind == "custom" && p.custom) o["custom"] = p.custom->dict();
    return o;
}

QByteArray encode(const std::vector<OvikPreset>& presets, const std::string& app, bool customOnly) {
    QJsonArray arr;
    for (const auto& p : presets) arr.append(dict(p));
    QJsonObject top{{"format", format},
                    {"version", version},
                    {"app", q(app)},
                    {"platform", "mac"},
                    {"presets", arr}};
    if (customOnly) top["customOnly"] = true;
    return writeIndented(top);
}

// Only a "base" object with a non-empty "effect" text is required, plus a readable definition when
// the kind is "custom". Anything else that is missing or malformed falls back to a default instead
// of costing the preset.
std::optional<OvikPreset> preset(const QJsonValue& v, const EffectKnown& zoneKnown,
                                 std::vector<std::string>& notes) {
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    const QJsonValue bv = o.value("base");
    if (!bv.isObject()) return std::nullopt;
    const QJsonObject b = bv.toObject();
    const QJsonValue ev = b.value("effect");
    if (!ev.isString() || ev.toString().isEmpty()) return std::nullopt;

    OvikPreset p;
    p.base.effect = ev.toString().toStdString();
    p.name = cleanName(o.value("name").isString() ? o.value("name").toString().toStdString() : "");
    p.created = o.value("created").isString() ? o.value("created").toString().toStdString() : "";
    const QJsonValue kind = b.value("kind");
    const std::string k = kind.isString() ? kind.toString().toStdString() : "";
    // An unfamiliar kind becomes "" rather than a refusal, which leaves decode() the chance to get
    // the kind from resolveBase.
    p.base.kind = (k == "reactive" || k == "gif" || k == "bar" || k == "custom") ? k : "";

    // toObject() gives an empty object for a missing or wrongly typed value, so each lookup below
    // then finds nothing and takes its default.
    const QJsonObject r = b.value("params").toObject();
    p.base.speed = num(r.value("speed"), speedR, 1);
    p.base.brightness = num(r.value("brightness"), brightR, 1);
    p.base.saturation = num(r.value("saturation"), satR, 1);
    p.base.flipH = boolean(r.value("flipH"), false);
    p.base.flipV = boolean(r.value("flipV"), false);
    p.base.reverse = boolean(r.value("reverse"), false);
    p.base.color = normHex(r.value("color"));
    p.base.opts = optsFrom(r.value("opts"));
    // The presence of the object matters, not its contents: an empty one still gives a MusicBg,
    // switched off and with default values.
    if (r.value("musicBg").isObject()) {
        const QJsonObject m = r.value("musicBg").toObject();
        OvikPreset::MusicBg bg;
        bg.on = boolean(m.value("on"), false);
        bg.color = normHex(m.value("color")).value_or("#3D5AFE");
        bg.level = num(m.value("level"), bgLevelR, 0.3);
        bg.sat = num(m.value("sat"), satR, 1);
        p.base.musicBg = bg;
    }

    const QJsonObject ov = o.value("overlay").toObject();
    const QJsonObject qp = ov.value("params").toObject();
    const QJsonValue oe = ov.value("effect");
    if (oe.isString() && !oe.toString().isEmpty()) p.overlay.effect = oe.toString().toStdString();
    p.overlay.speed = num(qp.value("speed"), ovSpeedR, 1);
    p.overlay.followBase = boolean(qp.value("followBase"), true);
    p.overlay.brightness = num(qp.value("brightness"), ovGainR, 1);
    p.overlay.saturation = num(qp.value("saturation"), satR, 1);
    p.overlay.colorOn = boolean(qp.value("colorOn"), false);
    p.overlay.color = normHex(qp.value("color")).value_or("#FF3CAC");
    p.overlay.keyRamp = boolean(qp.value("keyRamp"), false);
    p.overlay.rise = num(qp.value("rise"), riseR, 0.1);
    p.overlay.fall = num(qp.value("fall"), fallR, 0.6);
    p.overlay.exclusive = boolean(qp.value("exclusive"), false);
    p.overlay.opts = optsFrom(qp.value("opts"));

    if (p.base.kind == "custom") {
        // The definition gets the cleaned effect name, and the base then takes over the name the
        // definition ends up with. Both must stay equal, since the base refers to its definition
        // by that name.
        auto d = CustomDef::parse(o.value("custom"), cleanName(p.base.effect), zoneKnown, notes);
        if (!d) return std::nullopt;
        p.base.effect = d->name;
        p.custom = std::move(*d);
    }
    return p;
}

std::optional<OvikPreset> preset(const QJsonValue& v) {
    std::vector<std::string> notes;
    return preset(v, {}, notes);
}

// An error is returned only for the document as a whole. A single bad entry lands in `skipped` and
// the loop goes on, so a result may hold no presets at all.
std::variant<ImportResult, ImportError> decode(const QByteArray& data,
                                               const std::set<std::string>& taken,
                                               const ResolveBase& resolveBase,
                                               const EffectKnown& overlayKnown,
                                               const EffectKnown& zoneKnown) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return ImportError::notJSON;
    const QJsonObject top = doc.object();
    const QJsonValue fmt = top.value("format");
    if (!fmt.isString() || fmt.toString() != format) return ImportError::notPreset;
    if (!top.value("presets").isArray()) return ImportError::notPreset;

    ImportResult res;
    res.customOnly = boolean(top.value("customOnly"), false);
    const QJsonValue ver = top.value("version");
    // A newer version is noted, not refused. The fraction is cut off first: 1.9 counts as 1 and
    // passes silently, 2 brings the note.
    if (ver.isDouble() && std::isfinite(ver.toDouble()) && std::trunc(ver.toDouble()) >= 2) {
        const QJsonValue app = top.value("app");
        // The cap at 1e15 keeps the conversion to int64_t defined for a huge version number.
        const std::string a =
            app.isString() ? app.toString().toStdString()
                           : "格式 v" + std::to_string(int64_t(std::min(ver.toDouble(), 1e15)));
        res.notes.push_back("文件来自更新版本的 Ovik（" + a +
                            "），已尽量导入，新版才有的设置会被忽略");
    }
    // Starts with the caller's names and grows with each accepted preset, so that entries of one
    // file cannot collide either: two called "Sea" become "Sea" and "Sea (2)".
    std::set<std::string> names = taken;
    for (const QJsonValue& el : top.value("presets").toArray()) {
        auto p = preset(el, zoneKnown, res.notes);
        if (!p) {
            res.skipped.push_back("一条组合内容不完整");
            continue;
        }
        const std::string label = p->name.empty() ? p->base.effect : p->name;
        // A custom base brings its definition along and needs no lookup. Any other base must be
        // resolved, and without a resolver it is skipped.
        if (p->base.kind != "custom") {
            const auto k = resolveBase ? resolveBase(p->base.kind, p->base.effect) : std::nullopt;
            if (!k) {
                res.skipped.push_back("「" + label + "」：这台电脑的 Ovik 没有灯效「" +
                                      p->base.effect + "」");
                continue;
            }
            p->base.kind = *k;
        }
        // An unknown overlay costs only the overlay's effect; the preset and the other overlay
        // settings stay.
        if (p->overlay.effect && !(overlayKnown && overlayKnown(*p->overlay.effect))) {
            res.notes.push_back("「" + label + "」：没有叠加效果「" + *p->overlay.effect +
                                "」，已关掉叠加");
            p->overlay.effect.reset();
        }
        // The label, not the name, goes in, so a nameless preset is called after its effect.
        p->name = uniqueName(label, names);
        names.insert(p->name);
        if (p->created.empty()) p->created = nowISO();
        res.presets.push_back(std::move(*p));
    }
    return res;
}

}  // namespace ovik::PresetCodec
