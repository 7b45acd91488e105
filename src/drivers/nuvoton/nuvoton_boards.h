#pragma once

#include <QJsonObject>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boards/board.h"
#include "boards/key_map.h"
#include "drivers/aula/link_time.h"
#include "drivers/nuvoton/cmk87_boards.h"
#include "platform/hid/hid_service.h"

namespace ovik {

// The Nuvoton-chip keyboards without an entry of their own: found at
// catalogue time on the known ids, asked for their model id, and described
// by the bundle table "nuvoton_models" (display name and layout per model
// id, key positions per layout). A model the table does not know still gets
// a board, with the generic full-size layout "Full".
namespace Nuvoton {

// The ids probed, in this order.
inline constexpr NuvotonIds ids[] = {
    {0x0416, 0xC345}, {0x0416, 0xB23C}, {0x0416, 0x7372}, {0x05AC, 0x024F}};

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
// The bundle table, read once.
const Table& table();

// The wide keys that sit over several LEDs: key name and its LEDs.
struct ExtraGroup {
    std::string name;
    std::vector<int64_t> leds;
};
const std::vector<ExtraGroup>& extraGroups();

// The first vendor lighting interface with these ids, whatever its product
// name; null when there is none.
platform::HidDeviceRef iface(int vid, int pid);

// The fifth comma-separated field of a model text, blanks and tabs trimmed;
// none with fewer fields or an empty fifth.
std::optional<std::string> idOfText(const std::string& text);
// The model id the keyboard behind `device` reports.
std::optional<std::string> modelID(const platform::HidDeviceRef& device, LinkTime& time);
// A CMK87 or FL980 id: those have entries of their own.
bool isFeiling(const std::string& id);
// The generic keyboard found at these ids, if any.
std::optional<Model> other(int vid, int pid, const Table& table, LinkTime& time);
std::optional<Model> other(int vid, int pid);

std::string title(const Model& model);

// The keys of a layout (else "Full", else none) as unit squares inset by
// 0.05 units on a grid one larger than the largest coordinates, stretched
// onto the box of `reference`'s keys; a later key on an LED already used is
// dropped.
KeySlots keys(const std::string& layout, const Table& table, const KeySlots& reference);
KeySlots keys(const std::string& layout);

// (LED, owner) pairs that give a wide key's other LEDs its colour.
ExtraLeds extras(const KeySlots& keys);

// The catalogue entries of the generic keyboards connected now, in the
// order of `ids`; none in snapshot mode.
std::vector<std::shared_ptr<const Board>> boards(const Table& table, LinkTime& time);
std::vector<std::shared_ptr<const Board>> boards();

}  // namespace Nuvoton

}  // namespace ovik
