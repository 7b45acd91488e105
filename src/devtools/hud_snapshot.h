#pragma once

#include <QImage>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lights/hud/km_hud.h"

namespace ovik {

// Renders `info` as a 676 x 240 PNG (the panel at twice its size, on a
// black or light grey page with a 24-point margin) written whole at `path`.
// False when the file could not be written.
[[nodiscard]] bool hudSnapshot(const KMHUDInfo& info, const std::string& path, bool dark = true);
QImage hudSnapshotImage(const KMHUDInfo& info, bool dark);
// Sample contents for snapshots: "fav", "sat", "pause"; any other kind
// gives the brightness sample.
KMHUDInfo hudDemo(const std::string& kind);

// The "--hud-snapshot" switch: with a sample name and a path after it,
// draws that sample (dark unless SNAP_LIGHT is set) and answers the exit
// status; without them says what it needs and answers 2, unless the keymap
// snapshot switch is there to serve. None when the switch is not given.
// Needs the application object.
std::optional<int> runHudSnapshotSwitch(const std::vector<std::string>& args,
                                        const std::function<const char*(const char*)>& env);

}  // namespace ovik
