#include "effects/lake_looks.h"

#include <utility>

#include "effects/lake_palette.h"
#include "effects/shape_looks.h"

namespace ovik {

const std::array<LakeFamily, 9>& lakeFamilies() {
    static const std::array<LakeFamily, 9> table = {{
        {"湖面", 0},
        {"湖面像素", 2},
        {"湖面涟漪", 3},
        {"湖面起伏", 4},
        {"湖面晨星", 5},
        {"湖面光照", 6},
        {"湖面落雨", 7},
        {"湖面海浪", 8},
        {"湖面波光", 9},
    }};
    return table;
}

const Stops& lakeStops() {
    static const Stops stops = {
        {0.51, 0.85, 1.0}, {0.72, 0.8, 1.0},  {0.86, 0.8, 1.0},
        {0.99, 0.85, 1.0}, {0.09, 0.45, 1.0}, {0.3, 0.7, 1.0},
    };
    return stops;
}

const std::vector<ReactiveEffect>& ambientShapesLakes() {
    static const std::vector<ReactiveEffect> list = [] {
        std::vector<ReactiveEffect> out;
        for (const LakeFamily& fam : lakeFamilies()) {
            const int64_t mode = fam.mode;
            // The single colour is asked for on every key: switching to it in
            // the option panel shows on the next frame.
            std::vector<ReactiveEffect> part = shape(
                fam.prefix, true, 1,
                [mode](double t, double x, double y) {
                    return lakeColor(lakeStops(), x, y, t, mode, lakeMono());
                },
                [mode](const Stops& stops, double t, double x, double y) {
                    return lakeColor(stops, x, y, t, mode, lakeMono());
                });
            out.insert(out.end(), std::make_move_iterator(part.begin()),
                       std::make_move_iterator(part.end()));
        }
        return out;
    }();
    return list;
}

}  // namespace ovik
