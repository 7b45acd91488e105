#include "app/quit_path.h"

#include <algorithm>

#include "app/state_file.h"
#include "keymap/keymap_engine.h"
#include "light_show/light_show_store.h"
#include "platform/threads/serial_queue.h"
#include "platform/files/settings.h"
#include "platform/session/will_terminate.h"

namespace ovik {

namespace {
// The most the background queues get after the hand-backs, in seconds.
constexpr double kQueueDrain = 0.5;
}  // namespace

void runQuitPath(const QuitLastStep& last, platform::Clock& clock) {
    // 1. The hand-backs, all at once, each while it makes progress.
    platform::WillTerminate::post();
    const double start = clock.now();
    const auto left = [&] { return std::max(0.0, start + kAfterHandBacks - clock.now()); };
    // Background work still queued (a transfer, a window's device job) runs
    // to its end now, for a bounded time: a job stuck in device I/O is left
    // to end with the process rather than hold the quit.
    (void)platform::drainSharedQueues(std::min(kQueueDrain, left()));
    // 2. Stores that hold writes back flush here, after the hand-backs (which
    //    may still record what they did) and before the process ends.
    (void)platform::flushSettings();
    (void)LightShowStore::flush();
    (void)KeymapEngine::flushShared();
    StateFile::writer().flush();
    // 3. The last step (the simulated keyboards' final state), once every
    //    hand-back has run.
    if (last) last(left());
}

}  // namespace ovik
