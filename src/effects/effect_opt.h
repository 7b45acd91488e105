#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovik {

// How an option's value is edited, stored and normalised. Stored texts:
//   color     "#RRGGBB", upper-case digits
//   range     shortest decimal that reads back to the same double, with a
//             fractional part ("0.5", "2.0")
//   toggle    "1" or "0"
//   choice    decimal index into `choices`
//   colorList colours in the `color` form joined by "," without spaces
//   text      one line of at most `max` characters
enum class OptKind { color, range, toggle, choice, colorList, text };

// A named ready value offered beside the editor (a colour list, mostly).
struct OptPreset {
    std::string name;
    std::string value;

    bool operator==(const OptPreset&) const = default;
};

// One user-tunable setting of an effect. Its value lives per keyboard in the
// user defaults as text; the option store reads and writes it. Definitions
// are built once and then only read, so they may be shared between threads.
struct EffectOpt {
    // "lights." + effect word + "." + option word; several effects may share
    // one key, and then share the stored value.
    std::string key;
    std::string label;
    OptKind kind = OptKind::range;
    std::string def;  // the default, in the stored text form of `kind`
    double min = 0;   // range: lowest value; colorList: fewest colours
    double max = 1;   // range: highest value; colorList: most colours; text: most characters
    double step = 0.05;
    std::string unit;                  // shown after a range value
    std::vector<std::string> choices;  // choice: labels; the stored value is the index
    // The option only applies while the option with this key holds exactly
    // this stored value (conditions chain through the named option's own).
    std::optional<std::pair<std::string, std::string>> when;
    std::vector<std::string> hints;  // choice: one sentence per choice
    std::string group = "参数";      // the editor card that shows it
    std::vector<OptPreset> presets;
    std::optional<std::string> feature;  // product feature, for the editor's "new" marker

    // The key without its leading "lights.": what follows a keyboard's option
    // prefix in the storage key.
    std::string_view keyTail() const {
        constexpr size_t lead = 7;  // "lights."
        return key.size() >= lead ? std::string_view(key).substr(lead) : std::string_view();
    }

    bool operator==(const EffectOpt&) const = default;
};

}  // namespace ovik
