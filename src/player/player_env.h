#pragma once

#include <functional>

namespace ovik {

namespace platform {
class Clock;
}  // namespace platform

class KeyActivity;
class KeymapLayerHint;

// What a player runs against (LightPlayer::Env). The program takes the defaults.
struct PlayerEnv {
    platform::Clock* clock = nullptr;  // null: the system clock
    KeyActivity* activity = nullptr;   // null: KeyActivity::shared()
    // False: startThread() records that the thread runs but starts none;
    // the owner drives runOnce() (or step()) on a thread of its own.
    bool spawnThread = true;
    // Where held layer keys are reported; null: KeymapLayerHint::shared().
    const KeymapLayerHint* layerHints = nullptr;
    // Whether game load reduction is in force; empty: GameEco::active.
    std::function<bool()> gameEco{};
    // Lowers (true) or restores (false) the scheduling of the stepping
    // thread as load reduction begins or ends. Empty: the player's own
    // thread is changed; a thread the owner drives is left alone.
    std::function<void(bool reduced)> schedule{};
    // Runs a clip's reading (its GIF decoded and sampled onto the keys,
    // which may take long) away from the player thread; the job hands the
    // frames to the player itself. Empty: a thread of its own per clip.
    std::function<void(std::function<void()> job)> decode{};
};

}  // namespace ovik
