#pragma once

// Boards and effects of the catalogue by name, for the player benchmarks.
#include <memory>
#include <string>

#include "app/board_list.h"
#include "boards/board.h"
#include "effects/reactive_effect.h"

namespace ovik::bench {

// The catalogue board of this id; null when there is none, or when its key
// map was not found (a bench run from outside its build folder), which would
// time frames of no keys.
inline std::shared_ptr<const Board> board(const std::string& id) {
    for (const auto& b : lightBoards()) {
        if (b->id == id) return b->keys.empty() ? nullptr : b;
    }
    return nullptr;
}

// The ambient effect of this name; null when there is none.
inline const ReactiveEffect* ambientEffect(const std::string& name) {
    for (const ReactiveEffect& e : ReactiveEffect::ambientAll()) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

}  // namespace ovik::bench
