#include "effects/lake_looks.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "effects/ambient_list.h"
#include "effects/lake_palette.h"
#include "effects/palettes.h"

namespace ovik {

namespace {

// What the colour function of one frame reads besides the key; the pack
// callback captures only a reference to it, so it allocates nothing.
struct LakeKeys {
    LakeFrame* water;
    bool flipH, flipV;
};

// One lake look: a shape look in the key box with a period of 1 s (so its
// time is the ambient phase itself), drawn a frame at a time so that the keys
// share the frame's work.
ReactiveEffect lakeLook(std::string name, std::shared_ptr<const Stops> stops, int64_t mode) {
    ReactiveEffect e;
    e.name = std::move(name);
    e.ambient = true;
    e.renderT = [stops = std::move(stops), mode](double t, double speed, const KeySlots& keys,
                                                 const Transform& transform) {
        // The single colour is asked for on every frame: switching to it in
        // the option panel shows on the next one.
        LakeFrame water(*stops, ambientPhase(t, speed, transform.reverse), mode, lakeMono());
        const LakeKeys in{&water, transform.flipH, transform.flipV};
        return ReactiveEffect::pack(keys, [&in](const KeySlot& key) {
            double x = key.rect.midX() / 655;
            double y = key.rect.midY() / 240;
            if (in.flipH) x = 1 - x;
            if (in.flipV) y = 1 - y;
            const Point k = inKeyBox(x, y);
            return in.water->color(k.x, k.y);
        });
    };
    e.render = [renderT = e.renderT](double t, const Presses&, const HeldSlots&, double speed,
                                     const KeySlots& keys) {
        return renderT(t, speed, keys, Transform{});
    };
    return e;
}

}  // namespace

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
        out.reserve(lakeFamilies().size() * palettes().size());
        // The palette "彩虹" steps through the lake's own rainbow.
        auto rainbow = std::make_shared<const Stops>(lakeStops());
        for (const LakeFamily& fam : lakeFamilies()) {
            for (const Palette& p : palettes()) {
                auto stops =
                    p.name == "彩虹" ? rainbow : std::make_shared<const Stops>(hsvStops(p.hexes));
                out.push_back(
                    lakeLook(std::string(fam.prefix) + "·" + p.name, std::move(stops), fam.mode));
            }
        }
        return out;
    }();
    return list;
}

}  // namespace ovik
