/*
 * Converts a lighting layout, made of zones with keys, an effect, a speed and a tint plus a look
 * for the remaining keys, between JSON and memory. Reading is lenient: parse() repairs or drops
 * bad parts, adds a note for some of them, and gives up only when the value is no object. dict()
 * writes the form that parse() reads, and summary() flattens a layout to one line of text, which
 * sameContent() compares.
 */
#include "presets/custom_def.h"

#include <QJsonArray>
#include <QString>
#include <algorithm>
#include <cmath>
#include <set>

#include "presets/preset_rules.h"

namespace ovik {

const std::vector<std::string>& CustomDef::rests() {
    static const std::vector<std::string> r{"black", "dim", "light", "color"};
    return r;
}

// The prefix keeps the two kinds apart: code 30 gives "30", while a key named "30" gives "n:30".
std::string CustomDef::KeyId::text() const {
    return isHid() ? std::to_string(code()) : "n:" + name();
}

QJsonValue CustomDef::KeyId::json() const {
    if (isHid()) return QJsonValue(qint64(code()));
    return QJsonValue(QString::fromStdString("n:" + name()));
}

std::optional<CustomDef::KeyId> CustomDef::KeyId::from(const QJsonValue& v) {
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Only a positive number that fits a key code's type is converted:
        // converting one outside it would be undefined.
        if (!std::isfinite(d) || d < 1 || d >= 9.2e18) return std::nullopt;
        // The fraction is dropped, so 4.9 becomes 4. Values below 1 were refused above, so 0.9
        // can't turn into code 0.
        return hid(int64_t(std::trunc(d)));
    }
    if (!v.isString()) return std::nullopt;
    const QString s = v.toString();
    // A bare "n:" has no name; it falls through and is refused at the digit check.
    if (s.startsWith("n:") && s.size() > 2) return named(s.mid(2).toStdString());
    // A whole decimal integer with an optional sign.
    qsizetype i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i == s.size()) return std::nullopt;
    // Each character is checked before the conversion, so " 12" with a space is refused although
    // its number could be read.
    for (qsizetype j = i; j < s.size(); ++j) {
        if (s[j] < '0' || s[j] > '9') return std::nullopt;
    }
    bool ok = false;
    const qlonglong n = s.toLongLong(&ok);
    // `ok` is false when the number overflows. "+12" gives 12, while "0" and "-5" convert but are
    // no key codes.
    if (ok && n > 0) return hid(n);
    return std::nullopt;
}

QJsonObject CustomDef::dict() const {
    QJsonArray zs;
    for (const Zone& z : zones) {
        QJsonArray ks;
        for (const KeyId& k : z.keys) ks.append(k.json());
        QJsonObject params{{"speed", PresetCodec::r4(z.speed)}};
        // An unset tint is left out rather than written as an empty text.
        if (z.tint) params["tint"] = QString::fromStdString(*z.tint);
        zs.append(QJsonObject{{"name", QString::fromStdString(z.name)},
                              {"keys", ks},
                              {"effect", QString::fromStdString(z.effect)},
                              {"params", params}});
    }
    // The layout's own name is not written; parse() gets it as an argument.
    return QJsonObject{{"zones", zs},
                       {"rest", QJsonObject{{"mode", QString::fromStdString(rest)},
                                            {"color", QString::fromStdString(restColor)}}}};
}

namespace {

// `accepted` is the number of zones kept so far, so a nameless zone after two kept ones is
// numbered 3, whatever was dropped before it.
std::string zoneName(const QJsonValue& v, size_t accepted) {
    std::string n = v.isString() ? v.toString().toStdString() : std::string();
    n = PresetCodec::cleanName(n);
    if (n.empty()) n = "第 " + std::to_string(accepted + 1) + " 块";
    return n;
}

}  // namespace

std::optional<CustomDef> CustomDef::parse(const QJsonValue& v, const std::string& name,
                                          const ZoneKnown& zoneKnown,
                                          std::vector<std::string>& notes) {
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    CustomDef d;
    d.name = name;
    const QJsonArray zs = o.value("zones").toArray();
    // Shared by all zones: the first zone to list a key keeps it. With [30] in the first and
    // ["30", 31] in the second, the second is left with 31.
    std::set<KeyId> seen;
    for (const QJsonValue& ev : zs) {
        if (!ev.isObject()) continue;
        const QJsonObject e = ev.toObject();
        if (e.isEmpty()) continue;
        const QJsonValue fx = e.value("effect");
        if (!fx.isString() || fx.toString().isEmpty()) continue;
        const std::string effect = fx.toString().toStdString();
        // With an empty `zoneKnown` any effect name passes. An unknown one is dropped before the
        // limit is checked, so it uses up no place.
        if (zoneKnown && !zoneKnown(effect)) {
            notes.push_back("「" + name + "」：没有灯效「" + effect + "」，这一块去掉了");
            continue;
        }
        // Reached only by a zone that would otherwise be kept, so a full layout followed by
        // unusable entries gives no note about the limit. The loop ends here, so that note appears
        // once.
        if (int(d.zones.size()) >= maxZones) {
            notes.push_back("「" + name + "」：最多 " + std::to_string(maxZones) +
                            " 块，多出来的去掉了");
            break;
        }
        const QJsonObject p = e.value("params").toObject();
        Zone z;
        z.name = zoneName(e.value("name"), d.zones.size());
        z.effect = effect;
        const QJsonValue sp = p.value("speed");
        // A speed of 5 becomes 3.0 and 0.1 becomes 0.25; one that is missing or no number becomes
        // 1.0.
        z.speed = (sp.isDouble() && std::isfinite(sp.toDouble()))
                      ? std::clamp(sp.toDouble(), 0.25, 3.0)
                      : 1.0;
        z.tint = PresetCodec::normHex(p.value("tint"));
        for (const QJsonValue& kv : e.value("keys").toArray()) {
            auto k = KeyId::from(kv);
            if (!k || seen.count(*k)) continue;
            seen.insert(*k);
            z.keys.push_back(std::move(*k));
        }
        // A zone is kept even when no key is left in it.
        d.zones.push_back(std::move(z));
    }
    const QJsonObject r = o.value("rest").toObject();
    const QJsonValue mode = r.value("mode");
    d.rest = "black";
    if (mode.isString()) {
        const std::string m = mode.toString().toStdString();
        if (std::find(rests().begin(), rests().end(), m) != rests().end()) d.rest = m;
    }
    // The colour is kept whatever the mode is, and is black when none can be read.
    d.restColor = PresetCodec::normHex(r.value("color")).value_or("#000000");
    return d;
}

std::string CustomDef::summary() const {
    std::string s = name + "{";
    for (size_t i = 0; i < zones.size(); ++i) {
        const Zone& z = zones[i];
        if (i) s += ";";
        char sp[64];
        // Three decimals decide what counts as equal: 1.0001 and 1.0002 both read "1.000".
        std::snprintf(sp, sizeof sp, "%.3f", z.speed);
        // Sorts a copy, so the order in which keys were listed makes no difference, while the
        // order of the zones does.
        std::vector<KeyId> ks = z.keys;
        std::sort(ks.begin(), ks.end());
        std::string keys;
        for (size_t k = 0; k < ks.size(); ++k) {
            if (k) keys += " ";
            keys += ks[k].text();
        }
        s += z.name + ":" + z.effect + "@" + sp + z.tint.value_or("") + "[" + keys + "]";
    }
    return s + "}rest=" + rest + restColor;
}

// Each summary starts with its layout's name, which is cut off by its length. Zone names still
// count.
bool CustomDef::sameContent(const CustomDef& other) const {
    return summary().substr(name.size()) == other.summary().substr(other.name.size());
}

}  // namespace ovik
