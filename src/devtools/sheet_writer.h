#pragma once

#include <QGuiApplication>
#include <QImage>
#include <memory>
#include <string>

namespace ovik {

// What the picture switches share: drawing text needs a GUI application, and
// a sheet is written whole or not at all.

// A GUI application on the offscreen platform when none exists yet (the
// switches run before the tray application would make one); null when one
// exists already. Keep it for as long as anything is drawn.
[[nodiscard]] std::unique_ptr<QGuiApplication> offscreenGui();

// Writes the picture as a PNG file: a reader never sees half a file, and an
// existing file is replaced only once the new one is complete. False when it
// could not be written.
[[nodiscard]] bool writePng(const QImage& sheet, const std::string& path);

}  // namespace ovik
