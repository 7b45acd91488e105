#pragma once

#include <QJsonObject>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boards/key_map.h"
#include "boards/key_slot.h"

namespace ovik::Nuvoton {

// The model table of the generic Nuvoton keyboards ("nuvoton_models" in the
// resource folder) and what is made of it: display titles, key maps and the LEDs of
// the wide keys.

struct Model {
    std::string id;
    std::optional<std::string> name;
    std::string layout;
    bool operator==(const Model&) const = default;
};

// One key of a layout: one unit square at (x, y) in key units.
struct LayoutKey {
    std::string name;
    int64_t led = 0;
    double x = 0, y = 0;
    int64_t code = 0;
    bool operator==(const LayoutKey&) const = default;
};

struct Table {
    std::map<std::string, std::pair<std::string, std::string>> models;  // id -> (name, layout)
    std::map<std::string, std::vector<LayoutKey>> layouts;
};

// The table of a parsed file, by its rules: a "models" member with anything
// but objects of strings in it makes no model known; an entry without
// "name" or "layout" is skipped; a key array shorter than 5, or whose name
// is not a text or whose LED, x or y is not a number, is skipped.
Table parseTable(const QJsonObject& file);
// The resource table, read once.
const Table& table();

// The wide keys that sit over several LEDs: key name and its LEDs.
struct ExtraGroup {
    std::string name;
    std::vector<int64_t> leds;
};
const std::vector<ExtraGroup>& extraGroups();

// The fifth comma-separated field of a model text, blanks and tabs trimmed;
// none with fewer fields or an empty fifth.
std::optional<std::string> idOfText(const std::string& text);
// A CMK87 or FL980 id: those have entries of their own.
bool isFeiling(const std::string& id);
std::string title(const Model& model);

// The keys of a layout (else "Full", else none) as unit squares inset by
// 0.05 units on a grid one larger than the largest coordinates, stretched
// onto the box of `reference`'s keys; a later key on an LED already used is
// dropped.
KeySlots keys(const std::string& layout, const Table& table, const KeySlots& reference);
KeySlots keys(const std::string& layout);

// (LED, owner) pairs that give a wide key's other LEDs its colour.
ExtraLeds extras(const KeySlots& keys);

}  // namespace ovik::Nuvoton
