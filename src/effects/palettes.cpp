/*
 * Holds the fixed table of named colour lists, built at the first call and then handed out by
 * reference; built() in option_table.cpp walks it in this order to form effect names.
 */
#include "effects/palettes.h"

namespace ovik {

const std::vector<Palette>& palettes() {
    // A palette's name becomes part of effect names: one more row adds 13 names to the option
    // table, one for each palette family there. patchworkColour also compares a palette name with
    // the text 彩虹, so a renamed row would no longer reach its rainbow branch.
    static const std::vector<Palette> table = {
        {"光谱",
         {"#FF1030", "#FF7000", "#FFD000", "#40FF20", "#00F0C0", "#0090FF", "#4030FF", "#C020FF"}},
        {"彩虹",
         {"#FF0040", "#FF8000", "#FFF000", "#00FF40", "#00E0FF", "#3040FF", "#B000FF", "#FF00C0"}},
        {"霓虹", {"#00F0FF", "#4040FF", "#B000FF", "#FF20C0", "#FF6A00"}},
        {"赛博", {"#00F0FF", "#FF00C8", "#7A00FF", "#00FFA0"}},
        {"撞色", {"#FFF200", "#FF00D0", "#2A2AFF", "#00FF55"}},
        {"糖果", {"#FF3CAC", "#B06AE0", "#2B86C5", "#00E5C8", "#FFE066"}},
        {"热带", {"#FF2BB0", "#FF7A1A", "#FFE11A", "#8CFF1A", "#00F5C4", "#1A8CFF", "#8C1AFF"}},
        {"日落", {"#FF2E63", "#FF7A00", "#FFD400", "#FF2E9E"}},
        {"熔岩", {"#FF0000", "#FF5000", "#FFA000", "#FF2000", "#C00030"}},
        {"黑金", {"#FFB000", "#FF7000", "#FFE070", "#A04000"}},
        {"冰火", {"#FF2000", "#FF8A00", "#FF2060", "#00C8FF", "#2050FF", "#00FFE0"}},
        {"海洋", {"#00FFC8", "#00A8FF", "#3B3BFF", "#8A2BE2"}},
        {"冰川", {"#E0F8FF", "#80DFFF", "#0090FF", "#2040FF", "#40F0FF"}},
        {"极光", {"#00FF9C", "#00E5FF", "#3C64FF", "#8C3CFF", "#E03CFF"}},
        {"薄荷", {"#00FFA0", "#00E0FF", "#80FF60", "#00C0A0", "#40FFE0"}},
        {"森林", {"#00FF40", "#90FF00", "#00C060", "#40FFB0", "#D0FF30"}},
        {"樱花", {"#FF4F9A", "#FFB0D0", "#FF7FB0", "#C060FF", "#FF90E0"}},
        {"葡萄", {"#7000FF", "#C000FF", "#FF00A0", "#4020FF", "#E040FF"}},
    };
    return table;
}

}  // namespace ovik
