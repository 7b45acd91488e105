#include "effects/fc_looks.h"

#include <memory>

#include "effects/ambient_list.h"
#include "effects/galaga_sim.h"
#include "effects/grid_sim.h"
#include "effects/tetris_sim.h"

namespace ovik {

namespace {

// The colour of one key from this thread's game of type T, stored under
// `key`. The game steps only when the phase changes, so every key of a frame
// reads the same picture. The key's mirrored position is not used: the game
// is read through the board's fit and never mirrored.
template <typename T, typename Make>
AmbientFn gameLook(const char* key, Make make) {
    return [key, make](double phase, const KeySlot& slot, double, double) {
        T& game = FcGrid::sim<T>(key, make);
        return FcGrid::at(game.frame(phase), slot);
    };
}

}  // namespace

const std::vector<ReactiveEffect>& ambientFc() {
    static const std::vector<ReactiveEffect> list = {
        amb("小蜜蜂",
            gameLook<GalagaSim>("ovik.galaga", [] { return std::make_unique<GalagaSim>(false); })),
        amb("俄罗斯方块",
            gameLook<TetrisSim>("ovik.tetris", [] { return std::make_unique<TetrisSim>(); })),
    };
    return list;
}

}  // namespace ovik
