/*
 * Supplies the colours that effects take from settings, built-in tables or the environment. A
 * custom colour is looked up by effect name in a cache under a lock, then in the settings, then in
 * the default table; a change updates the cache first and the settings after it. Heart looks
 * resolve an option to a fixed set or to the user's own colours. Aurora stops come from an
 * environment override if it is usable, else from the option.
 */
#include "effects/custom_colors.h"

#include <QVariant>
#include <cmath>
#include <cstdlib>

#include "effects/option_store.h"
#include "effects/option_table.h"
#include "platform/files/settings.h"

namespace ovik {

const char* const auroraDefault = "#2BFF26,#26CBFF,#9326FF";

namespace {

Rgb fromInt(int64_t n) {
    return {static_cast<double>((n >> 16) & 0xFF) / 255.0,
            static_cast<double>((n >> 8) & 0xFF) / 255.0, static_cast<double>(n & 0xFF) / 255.0};
}

// Text that does not read gives a default Rgb, so a mistyped table entry raises no error.
Rgb hex(const char* text) {
    return parseHex(text).value_or(Rgb{});
}

// The stored object as an integer, when it is one. The INI file gives every
// value back as text, so a text of decimal digits counts as the integer it
// was written as; fractions and other text do not.
std::optional<int64_t> storedInteger(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Long:
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            return static_cast<int64_t>(v.toLongLong());
        case QMetaType::Double: {
            const double d = v.toDouble();
            // Below 9e15 a double still represents whole numbers exactly, so the conversion loses
            // nothing; NaN, infinities and fractions count as not stored.
            if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 9e15) {
                return static_cast<int64_t>(d);
            }
            return std::nullopt;
        }
        case QMetaType::QString:
        case QMetaType::QByteArray: {
            bool ok = false;
            // Base 10 is fixed, so "16711680" reads as 0xFF0000 while "0xFF0000" is refused and
            // the caller's default applies.
            const qlonglong n = v.toString().toLongLong(&ok, 10);
            if (ok) return static_cast<int64_t>(n);
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

const std::map<std::string, CustomColorKey, std::less<>>& customColorKeys() {
    // std::less<> lets find take a string_view without building a string.
    static const std::map<std::string, CustomColorKey, std::less<>> keys = {
        {"纯色", {"lights.solidColor", 0xFFFFFF}},
        {"纯色爱心", {"lights.heartColor", 0xFF1030}},
        {"正弦波", {"lights.sineColor", 0xFF1010}},
        {"单色涟漪", {"lights.rippleColor", 0x00D8FF}},
    };
    return keys;
}

// The settings object is not owned and must outlive this one.
CustomColors::CustomColors(platform::Settings* settings) : settings_(settings) {}

CustomColors& CustomColors::shared() {
    // Never destroyed: player threads may still read while the process exits.
    static CustomColors* const colors = new CustomColors();
    return *colors;
}

platform::Settings& CustomColors::settings() const {
    // Without an object of its own, it asks for the process's settings at each use rather than at
    // construction.
    return settings_ ? *settings_ : platform::settings();
}

Rgb CustomColors::color(std::string_view name) {
    // Held through the settings read too, so threads missing the same name at once load it one
    // after another and the later ones find it cached.
    std::lock_guard lock(ccLock_);
    auto hit = ccCache_.find(name);
    if (hit != ccCache_.end()) return hit->second;
    int64_t n = 0xFFFFFF;
    const auto& keys = customColorKeys();
    if (auto it = keys.find(name); it != keys.end()) {
        n = storedInteger(settings().value(it->second.key)).value_or(it->second.def);
    }
    const Rgb c = fromInt(n);
    // Caches every outcome, including defaults and the white of an unknown name. A settings value
    // changed other than through set() is therefore not noticed once the name has been looked up.
    ccCache_.emplace(std::string(name), c);
    return c;
}

void CustomColors::set(std::string_view name, const Rgb& c) {
    const auto& keys = customColorKeys();
    auto it = keys.find(name);
    if (it == keys.end()) return;
    // A channel that is not a finite number has no byte to store.
    if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b)) return;
    {
        // The lock covers the cache alone and is released before the settings are written. From
        // here on color() returns the new value without consulting the settings.
        std::lock_guard lock(ccLock_);
        ccCache_.insert_or_assign(std::string(name), c);
    }
    auto byte = [](double v) {
        return static_cast<uint64_t>(std::llround(std::clamp(v * 255.0, -1e15, 1e15)));
    };
    // (1, 0, 0.5) becomes bytes 255, 0 and 128, packed as 0xFF0080. Once reloaded from the
    // settings, the last channel is 128 / 255, not exactly 0.5.
    const uint64_t n = (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
    settings().set(it->second.key, static_cast<int64_t>(n));
}

Rgb customColor(std::string_view name) {
    return CustomColors::shared().color(name);
}

void setCustomColor(std::string_view name, const Rgb& c) {
    CustomColors::shared().set(name, c);
}

std::string customHex(std::string_view name) {
    return hexText(customColor(name));
}

const std::vector<NamedColor>& colorPresets() {
    static const std::vector<NamedColor> list = {
        {"红", 0xFF1030}, {"粉", 0xFF4FA8}, {"玫红", 0xE0115F}, {"紫", 0x9B40FF}, {"蓝", 0x2F6BFF},
        {"青", 0x00D8FF}, {"绿", 0x20E070}, {"金", 0xFFB000},   {"橙", 0xFF6A00}, {"白", 0xFFFFFF},
    };
    return list;
}

ColorSet::ColorSet(std::initializer_list<Rgb> colors) {
    // Going through push applies the capacity limit here as well.
    for (const Rgb& c : colors) push(c);
}

void ColorSet::push(const Rgb& c) {
    if (count_ < kCapacity) colors_[count_++] = c;
}

bool ColorSet::operator==(const ColorSet& o) const {
    // Giving both ends compares the lengths too, and unused array places take no part.
    return std::equal(begin(), end(), o.begin(), o.end());
}

const std::vector<ColorSet>& redHeartSets() {
    // heartPick selects by position, so reordering the sets changes what an existing option value
    // means, and adding one takes over the first index that used to mean custom colours.
    static const std::vector<ColorSet> sets = {
        {{1.0, 0.0, 0.1}, {0.0, 0.16, 0.55}},  // 原版
        {{1.0, 0.0, 0.1}, {0, 0, 0}},          // 黑底
        {{1.0, 0.0, 0.1}, {0.8, 0.8, 0.8}},    // 白底
        {{1.0, 0.62, 0.0}, {0.3, 0.0, 0.6}},   // 金心紫底
    };
    return sets;
}

const std::vector<ColorSet>& pinkHeartSets() {
    static const std::vector<ColorSet> sets = {
        {{1.0, 0.0, 0.4}, {0.7, 0.8, 1.0}},     // 原版
        {{1.0, 0.0, 0.4}, {0, 0, 0}},           // 黑底
        {{1.0, 0.1, 0.45}, {1.0, 0.72, 0.84}},  // 樱花
        {{1.0, 0.15, 0.55}, {0.25, 1.0, 0.7}},  // 薄荷
    };
    return sets;
}

const std::vector<ColorSet>& gradHeartSets() {
    static const std::vector<ColorSet> sets = {
        {hex("#FF4FA0"), hex("#8A2BFF"), {0.0, 0.5, 0.38}},  // 原版
        {hex("#FFB347"), hex("#FF2D95"), hex("#101A60")},    // 日落
        {hex("#1EE6FF"), hex("#8A2EFF"), {0, 0, 0}},         // 冰霓虹
        {hex("#2BFF26"), hex("#8A2BFF"), hex("#3A0870")},    // 极光
    };
    return sets;
}

ColorSet heartPick(const EffectOpt& setOption, std::span<const ColorSet> sets,
                   std::initializer_list<std::reference_wrapper<const EffectOpt>> custom) {
    // The range is checked while still a double, because converting an out-of-range double to
    // size_t is undefined. An option of 1.9 picks set 1; NaN fails the comparisons and leads to
    // the custom colours.
    const double n = std::trunc(optNum(setOption));
    if (n >= 0 && n < static_cast<double>(sets.size())) return sets[static_cast<size_t>(n)];
    ColorSet out;
    for (const EffectOpt& o : custom) out.push(optColor(o));
    return out;
}

std::shared_ptr<const Stops> auroraEnvStops(std::string_view list) {
    Stops stops;
    size_t start = 0;
    // start may equal the size, which gives an empty last part after a trailing comma; the next
    // start is then past the end and stops the loop. "#FF0000,,zz,#0000FF" yields two stops, as
    // the empty part and "zz" are skipped.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string_view::npos) comma = list.size();
        const std::string_view part = list.substr(start, comma - start);
        start = comma + 1;
        if (part.empty()) continue;
        if (const std::optional<Rgb> c = parseHex(part)) stops.push_back(toHsv(*c));
    }
    if (stops.size() < 2) return nullptr;
    return std::make_shared<const Stops>(std::move(stops));
}

std::shared_ptr<const Stops> auroraStops() {
    // Initialised once, on the first call, so later changes to the variable have no effect. An
    // override with fewer than two readable colours is null and falls through to the option.
    static const std::shared_ptr<const Stops> env = [] {
        const char* v = std::getenv("FX_AURORA");
        return v ? auroraEnvStops(v) : nullptr;
    }();
    if (env) return env;
    return optStops(oAuroraColors());
}

}  // namespace ovik
