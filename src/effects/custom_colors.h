#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "effects/color_routines.h"
#include "effects/effect_opt.h"

namespace ovik {

namespace platform {
class Settings;
}

// Colours picked outside the per-keyboard option model: the one custom colour
// of four single-colour effects (global, the same on every keyboard), the
// named colours the palette commands step through, the built-in colour sets
// of the heart looks and the aurora look's colours.

// The user-defaults key of an effect's custom colour and its default 0xRRGGBB.
struct CustomColorKey {
    std::string key;
    int64_t def = 0;
};

// "纯色", "纯色爱心", "正弦波", "单色涟漪" -> their key and default.
const std::map<std::string, CustomColorKey, std::less<>>& customColorKeys();

// Custom colours as integers 0xRRGGBB in the settings, cached per effect name.
class CustomColors {
  public:
    // Over the given settings; without, over the process's settings.
    explicit CustomColors(platform::Settings* settings = nullptr);
    static CustomColors& shared();

    // The effect's colour: the stored integer, else the table default; white
    // for a name without a custom colour.
    Rgb color(std::string_view name);
    // Stores the colour (channels 0..1, rounded to bytes in the settings,
    // unrounded in the cache). Ignored for a name without a custom colour and
    // for channels that are not finite.
    void set(std::string_view name, const Rgb& c);

  private:
    platform::Settings& settings() const;

    platform::Settings* const settings_;
    std::mutex ccLock_;  // guards ccCache_
    std::map<std::string, Rgb, std::less<>> ccCache_;
};

// The shared custom colours, by the names the effects use.
Rgb customColor(std::string_view name);
void setCustomColor(std::string_view name, const Rgb& c);
// "#RRGGBB" of the custom colour.
std::string customHex(std::string_view name);

// A named colour 0xRRGGBB.
struct NamedColor {
    std::string name;
    int64_t rgb = 0;
};
// The colours the next and previous palette commands step a custom colour
// through, in order.
const std::vector<NamedColor>& colorPresets();

// A few colours kept inline (a heart look has at most three), so that picking
// a set per frame allocates nothing.
class ColorSet {
  public:
    static constexpr size_t kCapacity = 4;

    ColorSet() = default;
    // Colours past the capacity are dropped.
    ColorSet(std::initializer_list<Rgb> colors);
    void push(const Rgb& c);

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const Rgb& operator[](size_t i) const { return colors_[i]; }
    const Rgb* begin() const { return colors_.data(); }
    const Rgb* end() const { return colors_.data() + count_; }
    bool operator==(const ColorSet& o) const;

  private:
    std::array<Rgb, kCapacity> colors_{};
    size_t count_ = 0;
};

// Built-in sets of the heart looks, indexed by the look's set option:
// (heart, background) for the red and pink hearts, (top, bottom, background)
// for the gradient heart.
const std::vector<ColorSet>& redHeartSets();
const std::vector<ColorSet>& pinkHeartSets();
const std::vector<ColorSet>& gradHeartSets();

// The built-in set the set option names, else (its last choice, "自定义", or
// any index outside the sets) the custom colour options' colours in order.
// Reads under the calling thread's board.
ColorSet heartPick(const EffectOpt& setOption, std::span<const ColorSet> sets,
                   std::initializer_list<std::reference_wrapper<const EffectOpt>> custom);

// The aurora look's own colour list (also its option's default).
extern const char* const auroraDefault;

// The aurora colours: the developer override "FX_AURORA" (at least two
// colours) when set, else the board's aurora colour option; null while
// neither is set and the look is to use its built-in colours.
std::shared_ptr<const Stops> auroraStops();

// Stops from a developer colour list: parts that do not read are skipped,
// greys keep hue 0; null with fewer than two stops. What "FX_AURORA" goes
// through, read once per process.
std::shared_ptr<const Stops> auroraEnvStops(std::string_view list);

}  // namespace ovik
