#pragma once

#include <memory>
#include <optional>
#include <string>

#include "boards/transform.h"
#include "effects/effect_clip.h"
#include "effects/reactive_effect.h"
#include "player/bar_effect.h"

namespace ovik {

// What a player was told to play: at most one of a bar effect, a
// key-reactive or ambient effect and a GIF clip, the overlay over it, and
// how. A value: the player keeps one, guarded by its `lock`; the commands
// replace its parts and the step copies them.
struct PlayRequest {
    std::shared_ptr<const Effect> effect;            // a GIF clip
    std::shared_ptr<const ReactiveEffect> reactive;  // a key-reactive or ambient effect
    std::shared_ptr<const BarEffect> bar;
    std::shared_ptr<const ReactiveEffect> overlay;  // the key overlay
    bool playing = false;                           // false: stopped, the keyboard handed back
    bool overlayOnly = false;                       // the overlay alone, on black
    double speed = 1.0;
    Transform transform;  // of the clip, and of an effect that renders with one

    // The name of what plays, or of what was last told to play.
    std::optional<std::string> name() const {
        if (bar) return bar->name;
        if (reactive) return reactive->name;
        if (effect) return effect->name;
        return std::nullopt;
    }
};

}  // namespace ovik
