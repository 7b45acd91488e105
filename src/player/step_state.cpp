#include "player/step_state.h"

#include "boards/board.h"
#include "boards/key_activity.h"
#include "platform/files/settings.h"
#include "platform/threads/frame_path.h"
#include "player/level_readout.h"

namespace ovik {

OVIK_FRAME_PATH void StepSettings::refresh(const Board& board) {
    // Not even the lock that hands out the store while nothing changed.
    const uint64_t g = platform::settingsGeneration();
    if (g == gen) return;
    // The generation is taken before the reads: a write landing in between
    // moves it again, and the next step reads once more.
    gen = g;
    smooth = platform::settings().boolean("lights.smooth", true);
    idleMinutes = KeyActivity::minutes(board.idle);
    osdColor = shaping::osdColor();
}

}  // namespace ovik
