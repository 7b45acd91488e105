#pragma once

#include <QVariant>
#include <map>
#include <optional>
#include <string>

namespace ovik {

class Lights;

// A copy of every stored setting, and putting such a copy back (the
// snapshot and self-test runs restore what they changed).
using SettingsCopy = std::map<std::string, QVariant>;
SettingsCopy keepDefaults();
void restoreDefaults(const SettingsCopy& copy);

// Writes the board's page as a PNG (the snapshot switch), set up by the
// SNAP_* variables of the environment; false when the picture could not be
// written (said on standard error).
[[nodiscard]] bool snapshotLightsPage(Lights& lights, const std::string& path);

// The zoned-effect editor of this board with a canned definition as a PNG
// (the snapshot switch's SNAP_CFX); false, said on standard error, when it
// was not written.
[[nodiscard]] bool snapshotCustomEditor(Lights& lights, const std::string& path,
                                        const std::optional<std::string>& state);

}  // namespace ovik
