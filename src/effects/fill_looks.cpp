/*
 * Builds the wheel, spiral and loop looks in two lists that share no name. Small helpers join a
 * family word to a palette name and fetch that palette's colours. ambientSpin() lists chosen looks
 * by hand, and ambientFill() reads that list first, then adds the family and palette pairs whose
 * names are still free.
 */
#include "effects/fill_looks.h"

#include <set>
#include <string>
#include <utility>

#include "effects/ambient_list.h"
#include "effects/palettes.h"

namespace ovik {

namespace {

// How far the spiral looks bend their spokes.
constexpr double kSpiralTwist = 0.55;

// The colours of the named palette (none for a name that is not one).
std::vector<std::string> paletteHexes(const std::string& name) {
    for (const Palette& pal : palettes()) {
        if (pal.name == name) return pal.hexes;
    }
    return {};
}

// A twist of 0 keeps the spokes straight; spiral() makes the same ring() call with kSpiralTwist.
ReactiveEffect wheel(const std::string& paletteName) {
    return ring("旋转·" + paletteName, paletteHexes(paletteName), 0);
}

ReactiveEffect spiral(const std::string& paletteName) {
    return ring("螺旋·" + paletteName, paletteHexes(paletteName), kSpiralTwist);
}

ReactiveEffect around(const std::string& paletteName) {
    return loopFlow("环绕·" + paletteName, paletteHexes(paletteName));
}

}  // namespace

const std::vector<ReactiveEffect>& ambientSpin() {
    static const std::vector<ReactiveEffect> list = [] {
        std::vector<ReactiveEffect> out;
        out.push_back(wheel("撞色"));
        out.push_back(wheel("彩虹"));
        for (const char* p :
             {"光谱", "彩虹", "霓虹", "糖果", "海洋", "日落", "极光", "冰火", "樱花", "薄荷"}) {
            out.push_back(around(p));
        }
        out.push_back(wheel("霓虹"));
        // The colours are given here instead of coming from paletteHexes(), so a change to the
        // palette 糖果 does not reach this look.
        out.push_back(
            ring("旋转·糖果", {"#FF3CAC", "#784BA0", "#2B86C5", "#00E5C8", "#FFE066"}, 0));
        for (const char* p : {"海洋", "日落", "极光", "冰火", "樱花"}) out.push_back(wheel(p));
        out.push_back(ring("螺旋·彩虹",
                           {"#FF0040", "#FF7A00", "#FFE600", "#3CFF3C", "#00F0FF", "#2A5BFF",
                            "#9B30FF", "#FF30C8"},
                           kSpiralTwist));
        out.push_back(
            ring("螺旋·霓虹",
                 {"#00F5FF", "#2E6BFF", "#6A2BFF", "#B12CFF", "#FF2BD6", "#FF5E5E", "#FFB000"},
                 kSpiralTwist));
        out.push_back(ring("螺旋·海洋",
                           {"#00FFC8", "#00E0FF", "#1FA0FF", "#2F4BFF", "#5A2BFF", "#9B3CFF"},
                           kSpiralTwist));
        out.push_back(spiral("热带"));
        out.push_back(ring("螺旋·极光",
                           {"#00FF9C", "#00E5FF", "#3C64FF", "#8C3CFF", "#E03CFF", "#3CFF64"},
                           kSpiralTwist));
        return out;
    }();
    return list;
}

const std::vector<ReactiveEffect>& ambientFill() {
    static const std::vector<ReactiveEffect> list = [] {
        std::set<std::string> taken;
        // Names are compared as whole strings, so the family word, the dot and the palette name
        // must be spelled exactly as in ambientSpin(). For 海洋 all three names are taken and
        // nothing is added; for 热带 only the spiral is taken, so its loop and wheel looks are added
        // if it is in palettes().
        for (const ReactiveEffect& e : ambientSpin()) taken.insert(e.name);
        std::vector<ReactiveEffect> out;
        for (const Palette& pal : palettes()) {
            if (!taken.count("环绕·" + pal.name)) out.push_back(around(pal.name));
            if (!taken.count("旋转·" + pal.name)) out.push_back(wheel(pal.name));
            if (!taken.count("螺旋·" + pal.name)) out.push_back(spiral(pal.name));
        }
        return out;
    }();
    return list;
}

}  // namespace ovik
