#pragma once

#include <string_view>
#include <vector>

#include "effects/music_looks.h"
#include "effects/reactive_effect.h"

namespace ovik {

// The music looks of the ambient catalogue, in the order the user sees them:
// spectrum bars and beat flash per palette, the eight fixed looks below, the
// soft spectrum ("原版" first, then per palette) and fifteen more families
// per palette. Every entry is built with `mus`; built once.
const std::vector<ReactiveEffect>& ambientMusic();

// The music looks that exist once, not per palette.
enum class FixedMusicLook {
    classicEq,  // "经典均衡器": green-to-red bars with a peak cap
    neon,       // "霓光频谱": neon bars in four colour zones, eased per key
    neonFlow,   // "霓光频谱(流彩)": the same with colours flowing across
    waterfall,  // "频谱瀑布": the band history scrolling up in heat colours
    heart,      // "律动爱心": a heart beating with the music, rings on beats
    bassSurge,  // "低音上涌": the bass history rising from the bottom row
    starfield,  // "律动星空": twinkling stars, brighter with the treble
    flame,      // "律动火焰": flames rising with the column levels
};

struct FixedMusicRow {
    FixedMusicLook look;
    std::string_view name;
};
// The eight in list order.
const std::vector<FixedMusicRow>& fixedMusicLooks();

// The colour function of a fixed look.
MusicFn fixedMusicLook(FixedMusicLook look);

}  // namespace ovik
