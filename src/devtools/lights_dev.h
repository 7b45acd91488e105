#pragma once

#include <QVariant>
#include <map>
#include <optional>
#include <string>

namespace ovik {

class Lights;
class PresetUI;

// A copy of every stored setting, and putting such a copy back (the
// snapshot and self-test runs restore what they changed).
using SettingsCopy = std::map<std::string, QVariant>;
SettingsCopy keepDefaults();
void restoreDefaults(const SettingsCopy& copy);

// A single-colour board's scores worked out at once, on this thread: for a
// picture, which is taken before a job could finish.
void scoreMonoNow(Lights& lights);

// Writes the board's page as a PNG (the snapshot switch), set up by the
// SNAP_* variables of the environment; false when the picture could not be
// written (said on standard error).
[[nodiscard]] bool snapshotLightsPage(Lights& lights, const std::string& path);

// Writes the presets pop-over's content as a PNG: the empty state with
// `empty`, else the stored presets with the applied (or else the first)
// marked. Nothing when the pop-over was never built.
void snapshotPresets(PresetUI& ui, const std::string& path, bool empty);

// The zoned-effect editor of this board with a canned definition as a PNG
// (the snapshot switch's SNAP_CFX); false, said on standard error, when it
// was not written.
[[nodiscard]] bool snapshotCustomEditor(Lights& lights, const std::string& path,
                                        const std::optional<std::string>& state);

}  // namespace ovik
