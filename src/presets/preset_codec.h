#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "presets/ovik_preset.h"
#include "presets/preset_rules.h"

namespace ovik::PresetCodec {

// The preset document: exported preset files (".ovikfx"), "presets.json" and
// "customfx.json". Writing is exact; reading is lenient (wrong types take
// defaults, numbers are clamped, unusable presets are skipped with a reason).
inline constexpr const char* format = "ovik-preset";
inline constexpr int version = 1;
inline constexpr const char* ext = "ovikfx";

struct Range {
    double lo, hi;
};
inline constexpr Range speedR{0.25, 3}, brightR{0.05, 2}, satR{0, 1}, bgLevelR{0.05, 1},
    ovSpeedR{0.3, 3}, ovGainR{0.2, 1.5}, riseR{0, 1}, fallR{0, 2};

struct ImportResult {
    std::vector<OvikPreset> presets;
    std::vector<std::string> skipped;
    std::vector<std::string> notes;
    bool customOnly = false;
};

enum class ImportError {
    notJSON,    // not JSON, or the top level is not an object
    notPreset,  // a JSON object that is not a preset document
};

// The indented document of the presets; empty when it cannot be serialised.
QByteArray encode(const std::vector<OvikPreset>& presets, const std::string& app,
                  bool customOnly = false);
// One preset's object.
QJsonObject dict(const OvikPreset& p);

using ResolveBase =
    std::function<std::optional<std::string>(const std::string& kind, const std::string& effect)>;
using EffectKnown = std::function<bool(const std::string&)>;

// Reads a whole document: the presets with names made unique against
// `taken`, the reasons for those skipped and the notes on those changed.
[[nodiscard]] std::variant<ImportResult, ImportError> decode(const QByteArray& data,
                                                             const std::set<std::string>& taken,
                                                             const ResolveBase& resolveBase,
                                                             const EffectKnown& overlayKnown,
                                                             const EffectKnown& zoneKnown = {});
// One preset object; none when it is unusable.
std::optional<OvikPreset> preset(const QJsonValue& v, const EffectKnown& zoneKnown,
                                 std::vector<std::string>& notes);
// The same, accepting every zone effect and dropping the notes (the stores).
std::optional<OvikPreset> preset(const QJsonValue& v);

// JSON text with the keys of every object sorted and "/" unescaped, indented.
QByteArray writeIndented(const QJsonObject& o);

}  // namespace ovik::PresetCodec
