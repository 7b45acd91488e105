#include "devtools/calib_selftest.h"

#include <chrono>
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
#include "player/light_player.h"

namespace ovik {

namespace {

double now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void sleepFor(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Takes every frame as a keyboard would, a little slowly, and records when.
class CountLink final : public FrameLink {
  public:
    bool connected() const override { return true; }
    bool send(const Frame&) override {
        {
            std::lock_guard g(lock_);
            sends_.push_back(now());
        }
        sleepFor(0.008);
        return true;
    }
    void release() override {
        std::lock_guard g(lock_);
        ++releases_;
    }

    // Frames sent strictly after `t`.
    int after(double t) const {
        std::lock_guard g(lock_);
        int n = 0;
        for (double s : sends_) n += s > t;
        return n;
    }
    int sends() const {
        std::lock_guard g(lock_);
        return int(sends_.size());
    }
    int releases() const {
        std::lock_guard g(lock_);
        return releases_;
    }

  private:
    mutable std::mutex lock_;  // guards sends_ and releases_
    std::vector<double> sends_;
    int releases_ = 0;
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

    auto shared = std::make_shared<CountLink>();
    const auto board1 = testBoard("calibtest", "自测", 0, [shared] { return shared; });
    auto player = LightPlayer::make(board1);
    const auto& ambient = ReactiveEffect::ambientAll();
    const auto& reactive = ReactiveEffect::all();
    if (ambient.size() < 2 || reactive.empty()) {
        t.check(false, "灯效目录里没有可用的灯效");
        return t.finish();
    }
    const ReactiveEffect& a0 = ambient[0];
    const ReactiveEffect& a1 = ambient[1];
    const ReactiveEffect& r0 = reactive[0];
    KeyActivity& activity = KeyActivity::shared();

    const auto pressKeys = [&](double seconds, const std::function<void(int)>& action) {
        const double start = now();
        for (int i = 0; now() - start < seconds; ++i) {
            activity.touch("calibtest");
            if (action) action(i);
            sleepFor(0.05);
        }
    };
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

    activity.touch("calibtest");
    player->play(a0);
    sleepFor(0.5);
    const int first = shared->sends();
    t.check(first >= 6, "没校准时照常发(" + std::to_string(first) + " 帧)");

    const int releasesBefore = shared->releases();
    const bool held = player->hold(kReason);
    t.check(held, "挂起要等到播放线程确认");
    double t0 = now();
    t.check(shared->releases() > releasesBefore, "挂起时播放线程放掉自己的通道");

    pressKeys(1.5, commandCycle);
    const int whileHeld = shared->after(t0);
    t.check(whileHeld == 0,
            "挂起期间(按键 + 切灯效 + 只看叠加)一帧不发:实际 " + std::to_string(whileHeld) + " 帧");

    player->setOverlayOnly(false);
    player->play(a1);
    t.check(shared->after(t0) == 0 && player->heldBy().has_value() && player->playing() &&
                player->currentName() == std::optional<std::string>(a1.name),
            "挂起期间 play / stop 照常记状态、照样不发");

    t0 = now();
    (void)player->unhold();
    sleepFor(0.5);
    const int resumed = shared->after(t0);
    t.check(resumed >= 6, "放开后接着发(" + std::to_string(resumed) + " 帧)");

    sleepFor(1.8);
    t.check(player->idlePaused(), "1.2 秒没按键 → 闲置暂停");

    (void)player->hold(kReason);
    t0 = now();
    pressKeys(1.0, {});
    const int idleHeld = shared->after(t0);
    t.check(idleHeld == 0,
            "闲置暂停时挂起,校准里按键不恢复发送:实际 " + std::to_string(idleHeld) + " 帧");

    t0 = now();
    (void)player->unhold();
    activity.touch("calibtest");
    sleepFor(0.5);
    t.check(shared->after(t0) >= 6 && !player->idlePaused(), "放开后按过键就恢复发送");

    const auto board2 =
        testBoard("calibtest2", "自测2", 1, [] { return std::make_shared<CountLink>(); });
    auto player2 = LightPlayer::make(board2);
    t0 = now();
    const bool quick = player2->hold(kReason);
    const double took = now() - t0;
    t.check(quick && took < 0.1, "没播放过的键盘挂起不用等");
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
