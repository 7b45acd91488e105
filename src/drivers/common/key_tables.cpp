/*
 * Reads key maps and blend tables from JSON and tolerates damage by degrees. A document of the
 * wrong overall shape gives an empty blend, while a bad row or pair inside a good one is skipped
 * alone. Neither map nor blend reports an error, so callers see only what could be read.
 */
#include "drivers/common/key_tables.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>

#include "boards/unit_key_map.h"

namespace ovik::HidHelpers {

namespace {

// A number taken as a whole number, its fraction cut off; none for numbers
// no 64-bit integer holds.
std::optional<int64_t> truncated(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // Casting a double outside the int64_t range is undefined, hence the bounds; written as a
    // negation, the test also rejects NaN. The upper bound is 2^63 itself, one more than the
    // largest int64_t.
    if (!(d > -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
    return static_cast<int64_t>(d);
}

// [[number, ...], ...]: every element an array of numbers only.
bool arrayOfNumberArrays(const QJsonValue& v) {
    if (!v.isArray()) return false;
    for (const QJsonValue& e : v.toArray()) {
        if (!e.isArray()) return false;
        for (const QJsonValue& n : e.toArray()) {
            if (!n.isDouble()) return false;
        }
    }
    return true;
}

}  // namespace

KeyMapWithLeds map(const std::string& name, const KeyMap::Finder& finder) {
    KeyMapWithLeds out;
    out.keys = UnitKeyMap::load(name, finder).keys;
    if (auto doc = KeyMap::readDocument(name, finder); doc && doc->isObject()) {
        // A whole-number "leds" wins even when it is lower than the slots in use would suggest.
        if (auto leds = KeyMap::integral(doc->object().value(QStringLiteral("leds")))) {
            out.leds = *leds;
            return out;
        }
    }
    // Slots 0, 5 and 2 give 6 LEDs.
    for (const KeySlot& k : out.keys) out.leds = std::max(out.leds, k.slot + 1);
    return out;
}

Blend blend(const std::string& name, const KeyMap::Finder& finder) {
    Blend out;
    const auto doc = KeyMap::readDocument(name, finder);
    if (!doc || !doc->isObject()) return out;
    const QJsonValue table = doc->object().value(QStringLiteral("map"));
    if (!table.isArray()) return out;
    const QJsonArray rows = table.toArray();
    // Checked before any entry is built: one row that is not an array empties the whole result
    // instead of leaving part of a table.
    for (const QJsonValue& row : rows) {
        if (!row.isArray()) return out;
    }
    for (const QJsonValue& rowValue : rows) {
        const QJsonArray row = rowValue.toArray();
        if (row.size() != 2 || !arrayOfNumberArrays(row.at(1))) continue;
        const auto led = truncated(row.at(0));
        if (!led) continue;
        BlendEntry entry;
        entry.led = *led;
        for (const QJsonValue& pairValue : row.at(1).toArray()) {
            const QJsonArray pair = pairValue.toArray();
            // Drops the pair but keeps its row: [7, [[3, 0.5], [4]]] gives LED 7 with slot 3 at
            // weight 0.5 as its one source. An entry may thus end up with no sources.
            if (pair.size() != 2) continue;
            const auto slot = truncated(pair.at(0));
            if (!slot) continue;
            entry.src.push_back({*slot, pair.at(1).toDouble()});
        }
        out.push_back(std::move(entry));
    }
    return out;
}

std::vector<uint8_t> pad(std::vector<uint8_t> bytes, size_t n) {
    bytes.resize(n, 0x00);
    return bytes;
}

}  // namespace ovik::HidHelpers
