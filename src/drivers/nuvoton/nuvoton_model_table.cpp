/*
 * Reads the model table from JSON and derives from it what a generic keyboard's board needs. A
 * model text is cut down to its id, the id leads to a name and a layout, the layout becomes key
 * rectangles, and from those keys come the LEDs that wide keys share. Apart from the table and the
 * wide-key groups, which are built on first use and then only read, the functions keep no state.
 */
#include "drivers/nuvoton/nuvoton_model_table.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>
#include <set>

#include "drivers/common/res_json.h"
#include "drivers/common/text_trim.h"

namespace ovik::Nuvoton {

namespace {

const QString kFull = QStringLiteral("Full");

}  // namespace

Table parseTable(const QJsonObject& file) {
    Table t;
    const QJsonValue modelsValue = file.value(QStringLiteral("models"));
    if (modelsValue.isObject()) {
        const QJsonObject models = modelsValue.toObject();
        // The whole object is checked before anything is stored, so a bad value in the last entry
        // leaves no earlier model behind. Members other than "name" and "layout" count as well.
        // The layouts are read whatever the result.
        bool allText = true;
        for (auto it = models.begin(); it != models.end() && allText; ++it) {
            if (!it.value().isObject()) {
                allText = false;
                break;
            }
            const QJsonObject entry = it.value().toObject();
            for (auto m = entry.begin(); m != entry.end(); ++m) {
                if (!m.value().isString()) {
                    allText = false;
                    break;
                }
            }
        }
        if (allText) {
            for (auto it = models.begin(); it != models.end(); ++it) {
                const QJsonObject entry = it.value().toObject();
                if (!entry.contains(QStringLiteral("name")) ||
                    !entry.contains(QStringLiteral("layout")))
                    continue;
                t.models[it.key().toStdString()] = {
                    entry.value(QStringLiteral("name")).toString().toStdString(),
                    entry.value(QStringLiteral("layout")).toString().toStdString()};
            }
        }
    }
    const QJsonValue layoutsValue = file.value(QStringLiteral("layouts"));
    if (layoutsValue.isObject()) {
        const QJsonObject layouts = layoutsValue.toObject();
        for (auto it = layouts.begin(); it != layouts.end(); ++it) {
            std::vector<LayoutKey> keys;
            const QJsonValue k = it.value().isObject()
                                     ? it.value().toObject().value(QStringLiteral("keys"))
                                     : QJsonValue();
            // One element that is not an array rejects the whole key list, whereas an array that
            // is too short or has a wrong type loses only its own key.
            bool arrays = k.isArray();
            if (arrays) {
                for (const QJsonValue& e : k.toArray()) arrays = arrays && e.isArray();
            }
            if (arrays) {
                for (const QJsonValue& e : k.toArray()) {
                    const QJsonArray a = e.toArray();
                    if (a.size() < 5 || !a[0].isString() || !a[1].isDouble() || !a[2].isDouble() ||
                        !a[3].isDouble())
                        continue;
                    const auto whole = [](double v) {
                        // The integer part, kept inside the range of LED and
                        // usage numbers any keyboard has.
                        return int64_t(std::clamp(std::trunc(v), -1e9, 1e9));
                    };
                    // The fifth element must be present but need not be a number; anything else
                    // gives code 0.
                    keys.push_back({a[0].toString().toStdString(), whole(a[1].toDouble()),
                                    a[2].toDouble(), a[3].toDouble(),
                                    a[4].isDouble() ? whole(a[4].toDouble()) : 0});
                }
            }
            // The name is stored even when no key was accepted; keys() then returns no keys for it
            // and does not turn to "Full".
            t.layouts[it.key().toStdString()] = std::move(keys);
        }
    }
    return t;
}

const Table& table() {
    static const Table t = [] {
        const auto file = ResJson::object("nuvoton_models");
        // Without a readable file the table is empty: models get no name and keys() returns
        // nothing.
        return file ? parseTable(*file) : Table{};
    }();
    return t;
}

const std::vector<ExtraGroup>& extraGroups() {
    static const std::vector<ExtraGroup> groups = {
        {"Backspace", {35, 36}},
        {"\\", {57, 58}},
        {"CapsLock", {66, 67}},
        {"Enter", {79, 80}},
        {"Left Shift", {88, 89}},
        {"Right Shift", {100, 101, 102}},
        {"Space", {113, 114, 115, 116, 117, 118, 119}},
    };
    return groups;
}

std::optional<std::string> idOfText(const std::string& text) {
    std::vector<std::string> fields;
    size_t at = 0;
    while (true) {
        const size_t comma = text.find(',', at);
        // After the last comma the count is npos minus at, which is still larger than the rest, so
        // substr takes everything to the end. "A,B,C,D, X1 ,F" gives "X1" as its fifth field.
        fields.push_back(trimmedBlanks(text.substr(at, comma - at)));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    if (fields.size() < 5 || fields[4].empty()) return std::nullopt;
    return fields[4];
}

bool isFeiling(const std::string& id) {
    // The mark may stand anywhere in the id, with other text before or after it.
    return id.find("K217") != std::string::npos || id.find("K220") != std::string::npos;
}

std::string title(const Model& model) {
    if (model.name) return "新唐方案键盘（" + *model.name + "）";
    std::string id = model.id;
    // Removes each "RGB" and searches on from the cut: "K99RGB-RGB2" becomes "K99-RGB2" and then
    // "K99-2".
    for (size_t at = id.find("RGB"); at != std::string::npos; at = id.find("RGB", at)) {
        id.erase(at, 3);
    }
    return "新唐方案键盘（型号 " + id + "）";
}

KeySlots keys(const std::string& layout, const Table& table, const KeySlots& reference) {
    auto it = table.layouts.find(layout);
    if (it == table.layouts.end()) it = table.layouts.find(kFull.toStdString());
    // Both lists must hold something, because front() is called on each of them below.
    if (it == table.layouts.end() || it->second.empty() || reference.empty()) return {};
    const auto& entries = it->second;

    double minX = reference.front().rect.x, minY = reference.front().rect.y;
    double maxX = minX + reference.front().rect.w, maxY = minY + reference.front().rect.h;
    for (const KeySlot& k : reference) {
        minX = std::min(minX, k.rect.x);
        minY = std::min(minY, k.rect.y);
        maxX = std::max(maxX, k.rect.x + k.rect.w);
        maxY = std::max(maxY, k.rect.y + k.rect.h);
    }
    double gx = entries.front().x, gy = entries.front().y;
    for (const LayoutKey& e : entries) {
        gx = std::max(gx, e.x);
        gy = std::max(gy, e.y);
    }
    // Squares at 0 to gx fill gx + 1 columns, which also keeps the divisor at 1 when every key
    // sits at 0. With a box 38 wide and gx = 18, a column is 2 wide, and a key at x = 3 starts 6.1
    // from the left edge and is 1.8 wide.
    const double sx = (maxX - minX) / (gx + 1), sy = (maxY - minY) / (gy + 1);

    KeySlots out;
    std::set<int64_t> used;
    for (const LayoutKey& e : entries) {
        // The first key on an LED keeps it. Dropped keys have still counted towards the size of
        // the grid above.
        if (!used.insert(e.led).second) continue;
        out.push_back(
            {e.led, e.name, e.code,
             Rect{minX + (e.x + 0.05) * sx, minY + (e.y + 0.05) * sy, 0.9 * sx, 0.9 * sy}});
    }
    return out;
}

KeySlots keys(const std::string& layout) {
    return keys(layout, table(), KeyMap::k99());
}

// With Backspace on LED 35 and no key on 36, the pair (36, 35) comes out, and fillLeds then copies
// the colour of slot 35 to LED 36.
ExtraLeds extras(const KeySlots& keys) {
    std::set<int64_t> used;
    for (const KeySlot& k : keys) used.insert(k.slot);
    ExtraLeds out;
    for (const ExtraGroup& g : extraGroups()) {
        const auto key = std::find_if(keys.begin(), keys.end(),
                                      [&](const KeySlot& k) { return k.name == g.name; });
        if (key == keys.end()) continue;
        const int64_t c = key->slot;
        // A key whose own LED lies outside its group is wired differently in this layout, so the
        // group's numbers are not applied to it.
        if (std::find(g.leds.begin(), g.leds.end(), c) == g.leds.end()) continue;
        for (const int64_t l : g.leds) {
            // An LED that belongs to another key keeps that key's colour.
            if (l != c && !used.contains(l)) out.emplace_back(l, c);
        }
    }
    return out;
}

}  // namespace ovik::Nuvoton
