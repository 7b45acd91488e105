#include "devtools/calib_selftest.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "boards/board.h"
#include "boards/key_activity.h"
#include "boards/key_map.h"
#include "devtools/self_test.h"
#include "drivers/k99/k99_catalog.h"
#include "drivers/nuvoton/cmk87_catalog.h"
#include "drivers/qmk/qmk_catalog.h"
#include "drivers/sonix/sonix_catalog.h"
#include "drivers/sonix/sonix_link.h"
#include "effects/reactive_effect.h"
#include "platform/files/settings.h"
#include "platform/threads/clock.h"
#include "player/light_player.h"

namespace ovik {

namespace {

// The longest the run waits for the player to reach a state it checks; a
// player that gets there later than this is stuck, whatever the load.
constexpr double kPatience = 15.0;
// Rounds of commands and presses while held: every command several times.
constexpr int kHeldRounds = 30;
constexpr int kIdleHeldRounds = 10;

// Takes every frame as a keyboard would, a little slowly, and counts them,
// the releases and the player thread's turns; whoever waits for one of them
// is woken as it comes.
class CountLink final : public FrameLink {
  public:
    bool connected() const override { return true; }
    bool send(const Frame&) override {
        {
            std::lock_guard g(lock_);
            ++sends_;
        }
        changed_.notify_all();
        // The keyboard's own pace, not a wait for anything.
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
        return true;
    }
    void release() override {
        {
            std::lock_guard g(lock_);
            ++releases_;
        }
        changed_.notify_all();
    }
    // The player thread ends a turn (its game-load question comes after
    // every step).
    void turned() {
        {
            std::lock_guard g(lock_);
            ++turns_;
        }
        changed_.notify_all();
    }

    int sends() const {
        std::lock_guard g(lock_);
        return sends_;
    }
    int releases() const {
        std::lock_guard g(lock_);
        return releases_;
    }
    // Waits until `n` frames in all were sent; false when they did not come.
    bool awaitSends(int n) {
        std::unique_lock g(lock_);
        return changed_.wait_for(g, patience(), [&] { return sends_ >= n; });
    }
    // Waits until the player thread ended `n` more turns, so that at least
    // one whole step began after the call; false when it did not.
    bool awaitTurns(int n) {
        std::unique_lock g(lock_);
        const int64_t until = turns_ + n;
        return changed_.wait_for(g, patience(), [&] { return turns_ >= until; });
    }
    // Waits until `state` holds, asking again after every turn; `state` is
    // asked without this link's lock.
    bool awaitState(const std::function<bool()>& state) {
        const auto deadline = std::chrono::steady_clock::now() + patience();
        for (;;) {
            int64_t seen = 0;
            {
                std::lock_guard g(lock_);
                seen = turns_;
            }
            if (state()) return true;
            std::unique_lock g(lock_);
            if (!changed_.wait_until(g, deadline, [&] { return turns_ != seen; })) return state();
        }
    }

  private:
    static std::chrono::steady_clock::duration patience() {
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(kPatience));
    }

    mutable std::mutex lock_;  // guards sends_, releases_ and turns_
    std::condition_variable changed_;
    int sends_ = 0;
    int releases_ = 0;
    int64_t turns_ = 0;
};

// What the held player runs against; it lives as long as the player, whose
// thread never ends.
struct Rig {
    std::shared_ptr<CountLink> link = std::make_shared<CountLink>();
    // Key presses are timed on a clock the run moves itself, so the idle
    // limit passes when the run says and never because the machine is slow.
    platform::FakeClock keyClock;
    KeyActivity activity{keyClock};
};

std::shared_ptr<const Board> testBoard(const std::string& id, const std::string& title, int pid,
                                       Board::LinkFactory link) {
    return std::make_shared<const Board>(id, title, KeyMap::k99(), 0, pid, 1, "lights." + id + ".",
                                         std::move(link), [] { return true; });
}

const char* const kReason = "自测校准";

}  // namespace

int runCalibSelftest(std::ostream& out) {
    SelfTest t = SelfTest::named(out, "CALIB");
    // The board's idle limit exists for this run only: nothing reaches the
    // user's settings file.
    platform::installSettings(platform::makeMemorySettings());
    platform::settings().set("lights.calibtest.idleMinutes", 0.02);

    const auto rig = std::make_shared<Rig>();
    CountLink& shared = *rig->link;
    const auto board1 = testBoard("calibtest", "自测", 0, [rig] { return rig->link; });
    LightPlayer::Env env;
    env.activity = &rig->activity;
    // No game counts here; the question marks the end of every turn.
    env.gameEco = [rig] {
        rig->link->turned();
        return false;
    };
    auto player = LightPlayer::make(board1, env);
    const auto& ambient = ReactiveEffect::ambientAll();
    const auto& reactive = ReactiveEffect::all();
    if (ambient.size() < 2 || reactive.empty()) {
        t.check(false, "灯效目录里没有可用的灯效");
        return t.finish();
    }
    const ReactiveEffect& a0 = ambient[0];
    const ReactiveEffect& a1 = ambient[1];
    const ReactiveEffect& r0 = reactive[0];
    KeyActivity& activity = rig->activity;

    const auto commandCycle = [&](int i) {
        switch (i % 6) {
            case 0:
                player->play(a0);
                break;
            case 1:
                player->play(a1);
                break;
            case 2:
                player->stop();
                break;
            case 3:
                player->play(r0);
                break;
            case 4:
                player->setOverlayOnly(true);
                break;
            default:
                player->setOverlayOnly(false);
                break;
        }
    };
    // Keys pressed `rounds` times, each time after `action` (if any), and
    // the player given whole steps to act on both; false when it stopped
    // taking them.
    const auto pressKeys = [&](int rounds, const std::function<void(int)>& action) {
        bool stepped = true;
        for (int i = 0; i < rounds; ++i) {
            activity.touch("calibtest");
            if (action) action(i);
            stepped = shared.awaitTurns(2) && stepped;
        }
        return stepped;
    };

    activity.touch("calibtest");
    player->play(a0);
    (void)shared.awaitSends(6);
    const int first = shared.sends();
    t.check(first >= 6, "没校准时照常发(" + std::to_string(first) + " 帧)");

    const int releasesBefore = shared.releases();
    const bool held = player->hold(kReason, kPatience);
    t.check(held, "挂起要等到播放线程确认");
    // Once the thread acknowledged, every frame it sent has been counted.
    int mark = shared.sends();
    t.check(shared.releases() > releasesBefore, "挂起时播放线程放掉自己的通道");

    const bool heldStepped = pressKeys(kHeldRounds, commandCycle);
    const int whileHeld = shared.sends() - mark;
    t.check(heldStepped && whileHeld == 0,
            "挂起期间(按键 + 切灯效 + 只看叠加)一帧不发:实际 " + std::to_string(whileHeld) + " 帧");

    player->setOverlayOnly(false);
    player->play(a1);
    t.check(shared.sends() == mark && player->state().heldBy().has_value() &&
                player->state().playing() &&
                player->state().currentName() == std::optional<std::string>(a1.name),
            "挂起期间 play / stop 照常记状态、照样不发");

    mark = shared.sends();
    (void)player->unhold();
    (void)shared.awaitSends(mark + 6);
    const int resumed = shared.sends() - mark;
    t.check(resumed >= 6, "放开后接着发(" + std::to_string(resumed) + " 帧)");

    // The last press now lies past the board's limit of 0.02 minutes.
    rig->keyClock.advance(1.5);
    t.check(shared.awaitState([&] { return player->state().idlePaused(); }),
            "1.2 秒没按键 → 闲置暂停");

    (void)player->hold(kReason, kPatience);
    mark = shared.sends();
    const bool idleStepped = pressKeys(kIdleHeldRounds, {});
    const int idleHeld = shared.sends() - mark;
    t.check(idleStepped && idleHeld == 0,
            "闲置暂停时挂起,校准里按键不恢复发送:实际 " + std::to_string(idleHeld) + " 帧");

    mark = shared.sends();
    (void)player->unhold();
    activity.touch("calibtest");
    // The pause ends in the step that sends the first of these.
    const bool resent = shared.awaitSends(mark + 6);
    t.check(resent && !player->state().idlePaused(), "放开后按过键就恢复发送");

    // Never played: its hold answers without a single wait on its clock.
    platform::FakeClock clock2;
    LightPlayer::Env env2;
    env2.clock = &clock2;
    const auto board2 =
        testBoard("calibtest2", "自测2", 1, [] { return std::make_shared<CountLink>(); });
    auto player2 = LightPlayer::make(board2, env2);
    const double before = clock2.now();
    const bool quick = player2->hold(kReason);
    const double took = clock2.now() - before;
    t.check(quick && took == 0, "没播放过的键盘挂起不用等");
    (void)player2->unhold();

    using namespace catalog;
    t.check(k99()->sameKeyboard(*k99wired()) && k99wired()->sameKeyboard(*k99()),
            "K99 2.4G / 有线算同一把");
    t.check(f98wired()->sameKeyboard(*nova75()),
            "F98 有线和撞号的 NOVA75(同一个 0C45:800A)一起挂起");
    t.check(f98wired()->sameKeyboard(*aulaS87pro()) && aulaS87pro()->sameKeyboard(*nova75()),
            "F98 有线 / NOVA75 / 撞号的 S87 Pro(同一个 0C45:800A)一起挂起");
    {
        const KeySlots& s87 = AulaS87Pro::keys();
        std::optional<int64_t> esc, l;
        for (const KeySlot& k : s87) {
            if (k.code == 0x29 && !esc) esc = k.slot;
            if (k.code == 0x0F && !l) l = k.slot;
        }
        t.check(
            s87.size() == 84 && esc == std::optional<int64_t>(1) && l == std::optional<int64_t>(64),
            "S87 Pro 键位表 84 键,Esc = 1,补的 L = 64");
    }
    t.check(cmk87()->sameKeyboard(*cmk87win()) && fl980()->sameKeyboard(*fl980mac()),
            "CMK87 / FL980 的 Mac、Win 模式算同一把");
    t.check(!k99()->sameKeyboard(*f98wired()) && !f98wired()->sameKeyboard(*halo96()),
            "不同键盘不连带");

    player->stop();
    return t.finish();
}

int calibSelftestSwitchBody(const std::vector<std::string>&) {
    return runCalibSelftest(std::cout);
}

}  // namespace ovik
