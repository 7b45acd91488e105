/*
 * Converts a JSON layout in key units into key slots on the canvas of a reference key list. load()
 * finds the file, reads it under a size cap and passes the bytes to parse() with the K99 keys as
 * reference. parse() checks the structure, measures the reference box and the layout's extent,
 * then scales each key from one to the other. A structural error empties the whole result, while
 * an entry without a usable slot or name is merely dropped.
 */
#include "boards/unit_key_map.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <limits>

#include "platform/files/bounded_file.h"

namespace ovik::UnitKeyMap {

namespace {

double number(const QJsonObject& o, const char* key, double fallback) {
    const QJsonValue v = o.value(QLatin1String(key));
    // Covers absent and non-numeric values alike: a "w" given as a string falls back too.
    return v.isDouble() ? v.toDouble() : fallback;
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
        // A single entry that is no object rejects the map, so the toObject() calls below get real
        // objects.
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
        // Starting at minus infinity lets the entries alone set the extent, even below 1. An empty
        // list keeps 1, which leaves the divisions below defined.
        extentX = -std::numeric_limits<double>::infinity();
        extentY = extentX;
        for (const QJsonValue& e : keyArray) {
            const QJsonObject o = e.toObject();
            extentX = std::max(extentX, number(o, "x", 0) + number(o, "w", 1));
            extentY = std::max(extentY, number(o, "y", 0) + number(o, "h", 1));
        }
    }
    // The extent is measured from 0, so a layout whose keys start at x = 1 keeps that gap on the
    // left. A box 300 wide and an extent of 15 give sx = 20; a key at x = 2, w = 1 then starts at
    // minX + 40.8 and is 18.4 wide.
    const double sx = (maxX - minX) / extentX;
    const double sy = (maxY - minY) / extentY;

    Loaded out;
    for (const QJsonValue& e : keyArray) {
        const QJsonObject o = e.toObject();
        const auto slot = KeyMap::integral(o.value(QStringLiteral("slot")));
        const QJsonValue name = o.value(QStringLiteral("name"));
        if (!slot || !name.isString()) continue;
        KeySlot k;
        k.slot = *slot;
        k.name = name.toString().toStdString();
        // Unlike the slot, a code that yields no integer doesn't drop the key; it becomes 0.
        k.code = KeyMap::integral(o.value(QStringLiteral("code"))).value_or(0);
        k.rect.x = minX + (number(o, "x", 0) + 0.04) * sx;
        k.rect.y = minY + (number(o, "y", 0) + 0.04) * sy;
        k.rect.w = (number(o, "w", 1) - 0.08) * sx;
        k.rect.h = (number(o, "h", 1) - 0.08) * sy;
        out.keys.push_back(std::move(k));
    }
    out.extra = KeyMap::extraOf(root);
    return out;
}

Loaded load(const std::string& name, const KeyMap::Finder& finder) {
    const auto path = finder(name);
    if (!path) return {};
    const platform::FileRead read = platform::readBoundedFile(*path, platform::fileCap::keyMap);
    if (!read) return {};
    return parse(QByteArray(read.bytes.data(), static_cast<qsizetype>(read.bytes.size())),
                 KeyMap::k99());
}

}  // namespace ovik::UnitKeyMap
