#include "boards/unit_key_map.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <limits>

namespace ovik::UnitKeyMap {

namespace {

// A whole number that fits 64 bits; anything else counts as absent.
std::optional<int64_t> integral(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const qint64 a = v.toInteger(0);
    const qint64 b = v.toInteger(1);
    if (a != b) return std::nullopt;
    return a;
}

double number(const QJsonObject& o, const char* key, double fallback) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? v.toDouble() : fallback;
}

// [[led, owner], ...]: pairs of two whole numbers in file order; elements of
// another length are skipped, but anything that is not an array of whole
// number arrays empties the whole list.
ExtraLeds readExtra(const QJsonValue& v) {
    ExtraLeds out;
    if (!v.isArray()) return out;
    for (const QJsonValue& e : v.toArray()) {
        if (!e.isArray()) return {};
        const QJsonArray pair = e.toArray();
        std::vector<int64_t> ints;
        for (const QJsonValue& n : pair) {
            const auto i = integral(n);
            if (!i) return {};
            ints.push_back(*i);
        }
        if (ints.size() == 2) out.emplace_back(ints[0], ints[1]);
    }
    return out;
}

}  // namespace

Loaded parse(const QByteArray& json, const KeySlots& reference) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return {};
    const QJsonObject root = doc.object();
    if (root.isEmpty()) return {};
    const QJsonValue keysValue = root.value(QStringLiteral("keys"));
    if (!keysValue.isArray()) return {};
    const QJsonArray keyArray = keysValue.toArray();
    for (const QJsonValue& e : keyArray) {
        if (!e.isObject()) return {};
    }
    if (reference.empty()) return {};

    // The reference box: the union of the reference keys' rectangles.
    const Rect& first = reference.front().rect;
    double minX = first.x, minY = first.y, maxX = first.x + first.w, maxY = first.y + first.h;
    for (const KeySlot& k : reference) {
        minX = std::min(minX, k.rect.x);
        minY = std::min(minY, k.rect.y);
        maxX = std::max(maxX, k.rect.x + k.rect.w);
        maxY = std::max(maxY, k.rect.y + k.rect.h);
    }

    // The layout's extent counts every entry, usable or not.
    double extentX = 1, extentY = 1;
    if (!keyArray.isEmpty()) {
        extentX = -std::numeric_limits<double>::infinity();
        extentY = extentX;
        for (const QJsonValue& e : keyArray) {
            const QJsonObject o = e.toObject();
            extentX = std::max(extentX, number(o, "x", 0) + number(o, "w", 1));
            extentY = std::max(extentY, number(o, "y", 0) + number(o, "h", 1));
        }
    }
    const double sx = (maxX - minX) / extentX;
    const double sy = (maxY - minY) / extentY;

    Loaded out;
    for (const QJsonValue& e : keyArray) {
        const QJsonObject o = e.toObject();
        const auto slot = integral(o.value(QStringLiteral("slot")));
        const QJsonValue name = o.value(QStringLiteral("name"));
        if (!slot || !name.isString()) continue;
        KeySlot k;
        k.slot = *slot;
        k.name = name.toString().toStdString();
        k.code = integral(o.value(QStringLiteral("code"))).value_or(0);
        k.rect.x = minX + (number(o, "x", 0) + 0.04) * sx;
        k.rect.y = minY + (number(o, "y", 0) + 0.04) * sy;
        k.rect.w = (number(o, "w", 1) - 0.08) * sx;
        k.rect.h = (number(o, "h", 1) - 0.08) * sy;
        out.keys.push_back(std::move(k));
    }
    out.extra = readExtra(root.value(QStringLiteral("extra")));
    return out;
}

Loaded load(const std::string& name, const KeyMap::Finder& finder) {
    const auto path = finder(name);
    if (!path) return {};
    QFile file(QString::fromStdString(path->string()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return parse(file.readAll(), KeyMap::k99());
}

}  // namespace ovik::UnitKeyMap
