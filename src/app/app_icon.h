#pragma once

#include <QIcon>
#include <QImage>
#include <filesystem>
#include <functional>
#include <vector>

namespace ovik {

// The program's id on the desktop: the name of its desktop entry (without
// ".desktop"), of its AppStream metadata and of its icon in the icon theme.
inline constexpr const char* kAppId = "org.ovik.Ovik";

// The sizes the application icon comes in (res/icons/<id>-<size>.png, drawn
// by scripts/gen_app_icon.py), smallest first.
inline constexpr int kAppIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The application icon's pictures in the resources folder `resDir`, one per
// size that is there and decodes as a square picture of its size. Reads
// files: never on the main thread.
std::vector<QImage> readAppIconImages(const std::filesystem::path& resDir);

// The icon of those pictures; null when there are none. Main thread.
QIcon appIconFrom(const std::vector<QImage>& images);

// Reads the application icon from the program's resources through `offMain`
// (which runs work away from the main thread), then makes it every window's
// icon on the main thread. Until then, and when the pictures are missing, the
// windows keep the icon they have.
void installAppIcon(const std::function<void(std::function<void()>)>& offMain);

}  // namespace ovik
