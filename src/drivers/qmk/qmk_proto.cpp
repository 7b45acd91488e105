/*
 * Turns a QMK board's JSON map into key slots and strip positions. load() reads the object, has
 * keysOf() filter and convert the keys, then asks stripOf() for the strip. The keys decide:
 * without a usable one the strip is dropped too, while a bad strip costs only itself.
 */
#include "drivers/qmk/qmk_proto.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

#include "boards/unit_key_map.h"
#include "drivers/common/res_json.h"

namespace ovik {

namespace QmkUnitMap {

KeySlots keysOf(const QJsonObject& root, const KeySlots& reference) {
    const QJsonValue keysValue = root.value(QStringLiteral("keys"));
    if (!keysValue.isArray()) return {};
    QJsonArray usable;
    for (const QJsonValue& e : keysValue.toArray()) {
        // An entry that is not an object rejects the whole list, whereas an object with a bad slot
        // or name is merely skipped.
        if (!e.isObject()) return {};
        const QJsonObject o = e.toObject();
        if (KeyMap::integral(o.value(QStringLiteral("slot"))) &&
            o.value(QStringLiteral("name")).isString()) {
            usable.append(o);
        }
    }
    if (usable.isEmpty()) return {};
    // The unit-map geometry over the usable keys alone: a broken entry
    // neither shows nor stretches the layout.
    QJsonObject only;
    only.insert(QStringLiteral("keys"), usable);
    return UnitKeyMap::parse(QJsonDocument(only).toJson(QJsonDocument::Compact), reference).keys;
}

std::optional<std::pair<int64_t, std::vector<double>>> stripOf(const QJsonObject& root) {
    const QJsonValue s = root.value(QStringLiteral("strip"));
    if (!s.isObject()) return std::nullopt;
    const QJsonObject strip = s.toObject();
    const auto start = KeyMap::integral(strip.value(QStringLiteral("start")));
    const auto count = KeyMap::integral(strip.value(QStringLiteral("count")));
    const QJsonValue groupsValue = strip.value(QStringLiteral("groups"));
    const QJsonValue xValue = strip.value(QStringLiteral("x"));
    if (!start || !count || !groupsValue.isArray() || !xValue.isArray()) return std::nullopt;

    std::vector<std::vector<int64_t>> groups;
    for (const QJsonValue& g : groupsValue.toArray()) {
        if (!g.isArray()) return std::nullopt;
        std::vector<int64_t> entries;
        for (const QJsonValue& v : g.toArray()) {
            const auto i = KeyMap::integral(v);
            if (!i) return std::nullopt;
            entries.push_back(*i);
        }
        groups.push_back(std::move(entries));
    }
    std::vector<double> xs;
    for (const QJsonValue& v : xValue.toArray()) {
        if (!v.isDouble()) return std::nullopt;
        xs.push_back(v.toDouble());
    }
    // Empty "groups" and "x" place nothing: as unusable as a mismatch.
    if (groups.size() != xs.size() || xs.empty() || *count < 1) return std::nullopt;
    // A count no strip has would only fill memory; a start no LED has would
    // only overflow the arithmetic below.
    constexpr int64_t kFar = int64_t{1} << 40;
    // These bounds also keep start + count far below the int64_t limit.
    if (*count > 4096 || *start < -kFar || *start > kFar) return std::nullopt;

    const auto [lo, hi] = std::minmax_element(xs.begin(), xs.end());
    const double minX = *lo;
    // The floor of 1.0 avoids dividing by zero when all x are equal. It also means a narrow spread
    // does not reach 1: x of 2.0 and 2.5 give 0 and 0.5.
    const double span = std::max(*hi - minX, 1.0);
    // LEDs that no group covers keep position 0.
    std::vector<double> stripX(size_t(*count), 0.0);
    for (size_t j = 0; j < groups.size(); ++j) {
        const auto& g = groups[j];
        // Entries 1 and 2 are the first and last LED, inclusive. A skipped group's x has still
        // counted towards the span.
        if (g.size() < 3 || g[2] < g[1]) continue;
        // Cuts the range to the strip. With start 71 and count 80, 140 to 160 becomes 140 to 150.
        // A range wholly outside comes out empty: 60 to 65 gives first 71 and last 70, so the loop
        // does not run. Where groups overlap, the later one wins.
        const int64_t first = std::clamp(g[1], *start, *start + *count);
        const int64_t last = std::clamp(g[2], *start - 1, *start + *count - 1);
        for (int64_t l = first; l <= last; ++l) stripX[size_t(l - *start)] = (xs[j] - minX) / span;
    }
    return std::pair{*start, std::move(stripX)};
}

Loaded load(const std::string& name, const KeyMap::Finder& finder) {
    const auto root = ResJson::object(name, finder);
    if (!root) return {};
    Loaded out;
    out.keys = keysOf(*root, KeyMap::k99());
    if (out.keys.empty()) return {};
    if (auto strip = stripOf(*root)) {
        out.stripStart = strip->first;
        out.stripX = std::move(strip->second);
    }
    return out;
}

}  // namespace QmkUnitMap

}  // namespace ovik
