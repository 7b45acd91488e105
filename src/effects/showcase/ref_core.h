#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "boards/key_slot.h"
#include "effects/reactive_effect.h"
#include "effects/rgb.h"

namespace ovik::RefCore {

// The reference effects draw on one fixed grid: the 87-key matrix of a
// full-size keyboard without number pad, rows 0 (function keys) to 5 (bottom
// row), columns 0 to 16. Every key of a board is given a cell of that grid.

// One key as the grid mapping sees it.
struct Key {
    int64_t slot = 0;
    int64_t code = 0;  // HID keyboard-page usage, 0 for none
    std::string name;
    double x = 0, y = 0;  // centre of the key's rectangle, key-map units
};

// The grid cell of one key.
struct Cell {
    double c = 0;   // fractional column, 0 at the left (may lie outside 0..16)
    double r = 0;   // row, a whole number 0 to 5
    double nx = 0;  // key centre within the box of all key centres, 0..1
    double ny = 0;
    bool operator==(const Cell&) const = default;
};

// The y of the six grid rows in reference (K99) units.
const std::array<double, 6>& rowY();

// HID usage -> (column, row) of the 87 matrix keys.
const std::map<int64_t, std::pair<double, int64_t>>& matrix();

// The cells of a board's keys, LED slot -> cell, under the board's linear fit
// onto the reference layout (X = x * ax + bx, Y = y * ay + by). A key takes
// the row whose y is nearest to Y and its matrix column when its usage sits
// in that row of the matrix; the other keys are placed between the matrix
// keys of their row by X (one column per 32 reference units beyond them).
// A later key with the same slot wins.
std::map<int64_t, Cell> cells(const std::vector<Key>& keys, double ax, double bx, double ay,
                              double by);

}  // namespace ovik::RefCore

namespace ovik {

// One key's colour in a reference look: the scaled effect time, the key and
// its (already mirrored) grid cell. Runs per key per frame on every player
// thread, so it keeps no state.
using RefColorFn = std::function<Rgb(double T, const KeySlot& key, const RefCore::Cell& cell)>;

// An ambient effect drawn on the reference grid. Its renderT maps the keys
// onto the grid (cached per key layout), scales the time (t mod 100000 times
// the speed, negated when reversed) and mirrors the cells (c -> 16 - c and
// nx -> 1 - nx left to right, r -> 5 - r and ny -> 1 - ny top to bottom);
// keys without a cell stay black. Its render plays it unmirrored and
// forwards, ignoring presses and held keys.
ReactiveEffect refAmb(std::string name, RefColorFn colour);

// The cells refAmb uses for a key list, dense by LED slot (an entry per slot
// 0..127, `has` clear where no key has that slot); computed once per layout
// signature (key count, first and last rectangle) and shared by every thread.
struct RefCells {
    struct Entry {
        bool has = false;
        RefCore::Cell cell;
    };
    std::array<Entry, 128> bySlot{};
};
std::shared_ptr<const RefCells> refCells(const KeySlots& keys);

}  // namespace ovik
