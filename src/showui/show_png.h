#pragma once

#include <string>

class QWidget;

namespace ovik {

// Writes a view as a PNG at its backing resolution, on the panel colour of
// the appearance where the view itself is transparent: the pictures of the
// show editor's and the effect picker's snapshots. The file is replaced whole
// or not at all; false when no picture was written.
[[nodiscard]] bool writeViewPng(QWidget* view, const std::string& path);

// Lays a view out off the screen at its preferred size (its window is shown
// to nobody), so that it can be drawn without ever being on a screen.
void layOutOffscreen(QWidget* view);

}  // namespace ovik
