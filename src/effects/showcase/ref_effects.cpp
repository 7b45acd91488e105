/*
 * Builds the list of showcase looks once, inside a function-local static, and returns that same
 * vector on later calls. Each entry passes refAmb a small function that forwards the scaled time
 * and the mirrored cell to a recording lookup or a computed look. The push order is the catalogue
 * order, so moving a block reorders the effects.
 */
#include "effects/showcase/ref_effects.h"

#include "effects/palettes.h"
#include "effects/showcase/ref_core.h"
#include "effects/showcase/ref_looks.h"
#include "effects/showcase/ref_replay.h"

namespace ovik {

namespace {

ReactiveEffect stripeEffect(const std::string& name, const std::array<Rgb, 4>& palette) {
    // The palette is captured by value because the effect outlives this call and the array it was
    // given.
    return refAmb(name, [palette](double T, const KeySlot&, const RefCore::Cell& cell) {
        return RefCore::stripes(palette, T, cell.c, cell.r);
    });
}

}  // namespace

const std::vector<ReactiveEffect>& refEffects() {
    static const std::vector<ReactiveEffect> list = [] {
        std::vector<ReactiveEffect> out;
        // The recordings are read by the first frame that needs them.
        out.push_back(
            refAmb("四色流纹·原版", [](double T, const KeySlot&, const RefCore::Cell& cell) {
                return RefCore::replay(RefCore::replay4c(), T, cell.c, cell.r);
            }));
        out.push_back(stripeEffect("四色流纹·柔和", RefCore::stripeRef()));
        for (const Palette& p : palettes()) {
            out.push_back(stripeEffect("四色流纹·" + p.name, four(p.hexes)));
        }
        for (const RefCore::StripeSet& set : RefCore::stripeSets()) {
            std::array<Rgb, 4> colours{};
            // A set with fewer than four texts leaves the remaining colours black; texts after the
            // fourth are ignored.
            for (size_t i = 0; i < colours.size() && i < set.hexes.size(); ++i) {
                colours[i] = RefCore::hex(set.hexes[i]);
            }
            out.push_back(stripeEffect("四色流纹·" + set.name, colours));
        }
        out.push_back(
            refAmb("日落光带·原版", [](double T, const KeySlot&, const RefCore::Cell& cell) {
                return RefCore::replay(RefCore::replaySun(), T, cell.c, cell.r);
            }));
        out.push_back(
            refAmb("日落光带·平滑", [](double T, const KeySlot&, const RefCore::Cell& cell) {
                return RefCore::sunset(T, cell.c, cell.r);
            }));
        for (const RefCore::FireSet& set : RefCore::fireSets()) {
            out.push_back(refAmb(
                "火焰跳动·" + set.name,
                [stops = set.stops](double T, const KeySlot& key, const RefCore::Cell& cell) {
                    // Mirroring changes nx and ny but not key.slot, so the flame flips while each
                    // key keeps its own flicker.
                    return RefCore::fire(stops, T, cell.nx, cell.ny, key.slot);
                }));
        }
        return out;
    }();
    return list;
}

}  // namespace ovik
