#include "player/eco_pacer.h"

#include <cstdio>
#include <utility>

#include "boards/game_eco.h"
#include "log/lights_log.h"
#include "platform/threads/clock.h"
#include "platform/threads/frame_path.h"
#include "platform/threads/thread_check.h"
#include "platform/threads/thread_util.h"

namespace ovik {

void makePlayerRealtime() {
    const platform::RealtimeResult r = platform::makeCurrentThreadRealtime();
    // SCHED_RR refused: say so once per outcome, not once per board.
    if (r.mode != platform::RealtimeMode::RoundRobin && r.firstOfMode) {
        LightsLog::write("[灯效] 播放线程设实时优先级失败:" + std::to_string(r.rrError));
    }
}

void makePlayerStandard() {
    const platform::StandardResult r = platform::makeCurrentThreadStandard();
    if (!r.ok) LightsLog::write("[灯效] 播放线程放掉实时优先级失败:" + std::to_string(r.error));
}

EcoPacer::EcoPacer(std::string boardId, std::function<bool()> gameEco,
                   std::function<void(bool)> schedule, bool ownThread)
    : boardId_(std::move(boardId)),
      gameEco_(std::move(gameEco)),
      schedule_(std::move(schedule)),
      ownThread_(ownThread) {}

OVIK_FRAME_PATH void EcoPacer::afterStep(platform::Clock& clock, bool linkInUse) {
    platform::assertPlayerThread();
    const bool eco = gameEco_ ? gameEco_() : GameEco::active();
    // The usual frame, with load reduction off before and after: nothing to
    // count and no clock to read.
    if (!eco && !ecoWas_) {
        sentStep_ = false;
        return;
    }
    const double now = clock.now();
    if (eco != ecoWas_) {
        ecoWas_ = eco;
        frames_ = 0;
        lines_ = 0;
        statAt_ = now;
        if (schedule_) {
            schedule_(eco);
        } else if (ownThread_) {
            // Under load reduction the thread gives way to the game; the
            // class changes nothing while a real-time policy holds, so the
            // policy goes first on the way down and last on the way up.
            if (eco) {
                makePlayerStandard();
                (void)platform::setCurrentThreadPriority(platform::ThreadPriority::batch);
            } else {
                (void)platform::setCurrentThreadPriority(platform::ThreadPriority::interactive);
                makePlayerRealtime();
            }
        }
        if (!eco) {
            sentStep_ = false;
            return;
        }
    }
    if (!eco) {
        sentStep_ = false;
        return;
    }
    if (sentStep_) {
        sentStep_ = false;
        ++frames_;
    }
    // The first three lines of a period come 10 s apart, then one a minute.
    const auto gap = [this] { return lines_ <= 2 ? 10.0 : 60.0; };
    if (now - statAt_ < gap()) return;
    if (linkInUse) log(now);
    double due = statAt_ + gap();
    ++lines_;
    // Lines that fell due later in the same rest (a stopped player rests
    // until a command) are skipped too, and counted as if the thread had
    // looked all along.
    while (!linkInUse && now - due >= gap()) {
        due += gap();
        ++lines_;
    }
    frames_ = 0;
    statAt_ = now;
}

void EcoPacer::log(double now) {
    const double secs = now - statAt_;
    char buf[256];
    std::snprintf(buf, sizeof buf, "[游戏降载] %s 游戏降载中 %.0f 秒:发了 %d 帧(%.1f 帧/秒)",
                  boardId_.c_str(), secs, int(frames_), double(frames_) / secs);
    LightsLog::write(std::string(buf) + GameEco::tail());
}

}  // namespace ovik
