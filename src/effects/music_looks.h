#pragma once

#include <array>
#include <functional>
#include <string_view>

#include "boards/key_slot.h"
#include "effects/color_routines.h"
#include "effects/music.h"
#include "effects/palettes.h"
#include "effects/rgb.h"

namespace ovik {

// The palette music looks: families of music-reactive looks that exist once
// per colour palette, named family word + palette name ("镜像频谱·" +
// "极光"). Each family is a per-key colour function of the analysed audio
// frame, the render time, the key's place x, y (0..1 of the board's music
// box, y from the top row down) and the key. They run per key per frame on
// the player threads: they read the thread's MusGeo and KeyFit, allocate
// nothing and keep no state (the soft spectrum's state lives in the band and
// fade sources it is given).
using MusicFn =
    std::function<Rgb(const Music& music, double t, double x, double y, const KeySlot& key)>;

enum class MusicLook {
    softSpectrum,         // "柔光频谱·": soft spectrum bar, eased per key
    spectrumBars,         // "频谱柱·": spectrum bar with peak marker
    beatFlash,            // "节拍闪光·": whole-board flash on each beat
    mirrorSpectrum,       // "镜像频谱·": bar mirrored around the centre column
    soundWave,            // "声浪·": two horizontal sine waves
    loopSpectrum,         // "律动环绕·": spectrum laid around a loop
    shockWave,            // "冲击波·": rings from a centre on each beat
    beatSparks,           // "节拍星火·": random sparks on beats, treble twinkle
    energyCore,           // "能量核心·": core disc growing with the bass
    volumeBreath,         // "音量呼吸·": whole board breathing with the level
    spectrumGlow,         // "频谱彩光·": column level as brightness
    dualSpectrum,         // "双向频谱·": bar growing up and down from the middle
    spectrumRings,        // "频谱圆环·": spectrum by distance from a centre
    bottomEnergyCore,     // "底部能量核心·": core disc, larger
    bottomSpectrumRings,  // "底部频谱圆环·": spectrum rings, wider, clamped
    beatRipples,          // "节拍涟漪·": a ripple at a random place per beat
    beatSweep,            // "节拍扫光·": a light bar sweeping across on each beat
    beatChecker,          // "节拍棋盘·": checkerboard flipping on each beat
};

struct MusicLookRow {
    MusicLook look;
    std::string_view prefix;  // the family word with its "·"
};

// The eighteen families in the order above.
const std::array<MusicLookRow, 18>& musicLooks();

// What the soft spectrum reads besides the frame: its smoothed band level at
// a position (per board), and a per-key easing of a target level over time.
struct SoftSources {
    std::function<double(const Music& music, double t, double x)> band;
    std::function<double(const KeySlot& key, double t, double target)> fade;
};

// The colour function of a family for a palette's colour stops (at least
// one). The soft spectrum needs its sources; the other families ignore them.
MusicFn musicLook(MusicLook look, Stops stops, SoftSources soft = {});

// The extra palette the soft spectrum is also built for, first: "原版".
const Palette& softSpectrumOriginal();

}  // namespace ovik
