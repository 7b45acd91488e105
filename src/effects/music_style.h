#pragma once

#include <QVariantMap>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "effects/music.h"

namespace ovik {

// How the music looks respond to sound, for the whole program: gently, in
// between, strongly, or with hand-set parameters.
enum class MusicStyle { soft, standard, strong, custom };

// The hand-set parameters of the custom style.
struct MusicCustom {
    MusicStyle base = MusicStyle::soft;  // the built-in style it starts from
    double lo = 1, mid = 1, hi = 1;      // gains of the low, middle, high ranges, 0..2
    double amp = 1;                      // sensitivity: divides both windows, 0.5..2
    double rise = 1;                     // speed of rising levels, 0.5..2
    double fall = 1;                     // speed of falling levels, 0.5..2
    double beat = 1;                     // beat sensitivity, 0.5..2

    bool operator==(const MusicCustom&) const = default;

    // From a stored dictionary: unknown or out-of-range values fall back to
    // the defaults or are clamped to their ranges.
    static MusicCustom fromDict(const QVariantMap& d);
    QVariantMap dict() const;
};

// The chosen style, kept in the user defaults, and the tune it puts in force
// for the analysis and every music frame. Any thread.
namespace MusicStyles {

inline constexpr const char* kKey = "lights.musicStyle";
inline constexpr const char* kCustomKey = "lights.musicCustom";

inline constexpr std::array<MusicStyle, 4> kAll{MusicStyle::soft, MusicStyle::standard,
                                                MusicStyle::strong, MusicStyle::custom};
// Stored names, titles and hints, in the order of kAll.
inline constexpr std::array<std::string_view, 4> kRaw{"soft", "std", "strong", "custom"};
inline constexpr std::array<std::string_view, 4> kTitles{"柔和", "标准", "强烈", "自定义"};
inline constexpr std::array<std::string_view, 4> kHints{
    "原来的效果：起伏小，柔和不跳", "介于柔和和强烈之间",
    "紧贴伴奏：每列听自己那段频率，鼓点更准、起落更大", "从一档开始，自己调各频段和快慢"};

std::string_view rawValue(MusicStyle s);
std::optional<MusicStyle> fromRaw(std::string_view raw);

MusicStyle current();
MusicCustom customSet();
// A copy of the tune in force.
MusicTune tune();
// Chooses a style and stores it.
void set(MusicStyle s);
// Replaces the custom parameters and stores them.
void setCustom(const MusicCustom& c);

// The built-in tune of a style; custom gives the soft one.
const MusicTune& preset(MusicStyle s);
// Style and custom parameters to tune.
MusicTune make(MusicStyle s, const MusicCustom& c);

// Tests: forget the state so the next use reads settings and environment
// again.
void resetForTesting();

}  // namespace MusicStyles

}  // namespace ovik
