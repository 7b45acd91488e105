#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "keymap/km_config.h"

namespace ovik {

class Board;

// The developer run that draws the keymap window, its editor, pickers and
// cheat sheet into PNG files over a fixed demo configuration kept in memory
// only (never saved, never applied, no device touched but a simulated one):
//   --keymap-snapshot <mode> <path>
// with SNAP_BOARD (the board, default "f98wired"), SNAP_LIGHT (light
// appearance when set) and SNAP_W (the window's width, default 1000).
namespace KMSnapshot {

// The boards a snapshot may draw, in their order.
const std::vector<std::string>& boardIds();
// The demo configuration for a board; without macros for "macroempty".
KMConfig demoConfig(const Board& board, bool withMacros);

// When the arguments ask for a keymap snapshot: everything prepared and the
// drawing scheduled on the event loop, which it ends (status 0 when the
// picture was written, 1 otherwise); true. False when they do not ask for
// one.
bool handle(const std::vector<std::shared_ptr<const Board>>& boards,
            const std::vector<std::string>& args);

// SNAP_W as a width: a decimal number, else 1000.
double widthFrom(const char* text);

// Sets the look of the whole application for the pictures (true: light),
// its stock widgets included; the theme's colours alone when not set.
void setAppearanceApplier(std::function<void(bool light)> apply);

}  // namespace KMSnapshot

}  // namespace ovik
