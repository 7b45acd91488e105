/*
 * Turns one press or release of a remapped key into its effect. `perform` picks the path by the
 * action's type: keys and combinations become events posted in order on `macroQ_`, media keys are
 * written at once, macros go to `player_`, and lighting commands and application launches become
 * main-thread jobs. The sets of held keys tell a first press from a repeat; they have no lock and
 * belong to the tap thread. Synthetic key events, the player's included, leave through `post`.
 */
#include "keymap/km_performer.h"

#include <linux/input-event-codes.h>

#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <utility>

#include "log/lights_log.h"
#include "keymap/km_ovik.h"
#include "keymap/km_tables.h"
#include "keymap/km_tap.h"
#include "platform/session/app_launch.h"
#include "platform/input/keytap_codes.h"
#include "platform/threads/main_queue.h"
#include "platform/session/sleep_watch.h"
#include "platform/session/will_terminate.h"

namespace ovik {

using KMMacro::Ev;
using KMMacro::Kind;
using platform::KeyEmit;

namespace {

// Keeps bits 17 to 20 of an event's flags and drops the rest: 0x120100 becomes 0x120000.
constexpr uint64_t kModMask = 0x1E0000;

std::string evText(const Ev& e) {
    const char* word = e.kind == Kind::flags ? "修饰键" : e.kind == Kind::down ? "按下" : "松开";
    return platform::KeyCodes::nameOfVk(e.vk) + " " + word + " " +
           platform::KeyFlags::heldText(e.flags);
}

}  // namespace

// Members are set up in the order of their declaration, so `env_` is ready before the others read
// it. The parameter `env` has been moved from by then, which is why each line reads `env_`.
KMPerformer::KMPerformer(Env env)
    : env_(std::move(env)),
      clock_(env_.clock != nullptr ? *env_.clock : platform::Clock::system()),
      player_(KMPlayer::Env{[this](const Ev& ev) { post(ev); }, env_.log, env_.macroWait, env_.hud,
                            env_.toMain}),
      macroQ_("ovik.keymap.macro", clock_) {}

KMPerformer::~KMPerformer() = default;

KMPerformer& KMPerformer::shared() {
    // Built on first use and never deleted: the sleep and quit callbacks below keep a plain
    // pointer to it. The static also makes sure they are registered just once.
    static KMPerformer* p = [] {
        Env env;
        env.write = [](const KeyEmit& e) { return Tap::shared().post(e); };
        env.klog = [](const std::string& line) { Tap::shared().klog(line); };
        env.log = [](const std::string& line) { LightsLog::write(line); };
        env.toMain = [](std::function<void()> fn) { platform::dispatchMain(std::move(fn)); };
        // A looping macro's start and end show on screen (the player hops to
        // the main thread first).
        env.hud = [](const std::string& title, const std::string& symbol, const std::string& text) {
            KMHudNote::show(title, symbol, text);
        };
        // Lighting commands go to the lights page through the command
        // catalogue's handler (the performer has logged them already).
        env.ovik = [](const std::string& id, const std::optional<std::string>& profile) {
            KMOvik::fire(id, profile, {});
        };
        auto* performer = new KMPerformer(std::move(env));
        platform::sleepWatch().add(
            {[performer] { performer->player().stopLoop("睡眠 / 锁屏", false); }, nullptr});
        // At quit the macros let go of their keys before the virtual
        // keyboard goes away.
        static platform::WillTerminate::Token quit = platform::WillTerminate::observe(
            [performer] { performer->player().stopLoop("Ovik 退出", true); });
        return performer;
    }();
    return *p;
}

// A type outside the table gives none, and `media` then writes nothing.
std::optional<uint16_t> KMPerformer::mediaCode(uint32_t nx) {
    switch (nx) {
        case 0:
            return KEY_VOLUMEUP;
        case 1:
            return KEY_VOLUMEDOWN;
        case 2:
            return KEY_BRIGHTNESSUP;
        case 3:
            return KEY_BRIGHTNESSDOWN;
        case 7:
            return KEY_MUTE;
        case 16:
            return KEY_PLAYPAUSE;
        case 17:
            return KEY_NEXTSONG;
        case 18:
            return KEY_PREVIOUSSONG;
        default:
            return std::nullopt;
    }
}

// Profile "p1", macro "m7" and no repeat setting give "p1/m7/count". Actions equal in all three
// parts share one owner, and so one held state and one running job.
std::string KMPerformer::ownerKey(const std::string& profile, const KMAction& a) {
    return profile + "/" + a.macroId.value_or("") + "/" + (a.repeat ? a.repeat->mode : "count");
}

void KMPerformer::post(const Ev& ev) const {
    // Codes outside 0 to 65535 are dropped here, before the narrowing cast to `int` could turn
    // them into another key.
    if (ev.vk < 0 || ev.vk > 0xFFFF) return;
    const KeyEmit::Kind k = ev.kind == Kind::flags  ? KeyEmit::Kind::modifier
                            : ev.kind == Kind::down ? KeyEmit::Kind::down
                                                    : KeyEmit::Kind::up;
    const std::optional<KeyEmit> e = KeyEmit::post(static_cast<int>(ev.vk), k, ev.flags);
    // No event is written when `KeyEmit::post` has none for this code. A failed write is ignored,
    // and the events that follow are still sent.
    if (e && env_.write) (void)env_.write(*e);
}

void KMPerformer::postEvs(std::vector<Ev> evs) {
    // One serial queue for all edges keeps a release behind its press. The job may use `this`
    // because `macroQ_` is destroyed before the other members.
    macroQ_.async([this, evs = std::move(evs)] {
        for (const Ev& e : evs) {
            // The wait comes before its own event: `waitMs` of 250 sleeps 0.25 s and then posts.
            // It blocks the macro queue, and with it later edges, but not the tap thread.
            if (e.waitMs > 0) clock_.sleepFor(static_cast<double>(e.waitMs) / 1000.0);
            post(e);
        }
    });
}

// Without this, a key held when the tap stopped would have its next press taken for a repeat.
// Running macros are not stopped here.
void KMPerformer::tapStopped() {
    heldCombo_.clear();
    macroHeld_.clear();
}

void KMPerformer::drain() {
    (void)macroQ_.sync([] {});
    // The empty job above returns once the posts queued before it are done; only then is the
    // player waited for.
    player_.drain();
}

// Keys, media keys and macros act on both edges, lighting commands and launches on the press
// alone. A type not listed does nothing.
void KMPerformer::perform(const KMAction& a, bool down, uint64_t flags,
                          const std::string& profile) {
    if (a.type == "key" || a.type == "combo") {
        keyOrCombo(a, down, flags);
    } else if (a.type == "media") {
        media(a, down, flags);
    } else if (a.type == "ovik") {
        if (!down || !a.action) return;
        const std::optional<std::string> prof =
            profile.empty() ? std::nullopt : std::optional<std::string>(profile);
        // The job holds copies, not references to `a` or `this`, because it runs later on the main
        // thread, when the caller's action may be gone.
        auto job = [id = *a.action, prof, log = env_.log, ovik = env_.ovik] {
            if (log) log("[改键] Ovik 功能 " + id + "(配置 " + prof.value_or("-") + ")");
            if (ovik) ovik(id, prof);
        };
        if (env_.toMain) env_.toMain(std::move(job));
    } else if (a.type == "app") {
        if (!down || !a.path) return;
        auto job = [path = *a.path, open = env_.openApp, log = env_.log] {
            if (open) {
                open(path);
            } else {
                KMOpenApp::open(path, log);
            }
        };
        if (env_.toMain) env_.toMain(std::move(job));
    } else if (a.type == "macro") {
        macro(a, down, profile);
    }
}

void KMPerformer::keyOrCombo(const KMAction& a, bool down, uint64_t flags) {
    std::vector<Ev> evs = keyEvents(a, down, flags);
    if (!evs.empty()) postEvs(std::move(evs));
}

// Changes `heldCombo_`, so it must see each edge once and in order; a caller that takes the events
// itself still has to pass them to `postEvs`.
std::vector<Ev> KMPerformer::keyEvents(const KMAction& a, bool down,
                                                    uint64_t flags) {
    if (!a.usage) return {};
    const uint64_t base = flags & kModMask;
    // Read before the set changes, or each press would look like a repeat. Press, press, release
    // gives `repeat` false, true, false, and the release clears the entry for the next press.
    const bool held = heldCombo_.count(*a.usage) != 0;
    if (down) {
        heldCombo_.insert(*a.usage);
    } else {
        heldCombo_.erase(*a.usage);
    }
    const bool combo = a.type == "combo";
    const std::vector<std::string> mods =
        combo ? a.mods.value_or(std::vector<std::string>{}) : std::vector<std::string>{};
    const bool repeat = held && down;
    std::vector<Ev> evs = KMMacro::comboEvents(*a.usage, mods, base, down, repeat);
    // Repeats are not logged, so a key held down leaves one line for the press and one for the
    // release.
    if (!repeat && env_.klog) {
        // Only the configured action's own keys are named.
        std::string line = std::string("[改键] ") + (combo ? "组合键" : "单键") + " " + a.title() +
                           " " + (down ? "按下" : "松开") + ":";
        for (size_t i = 0; i < evs.size(); ++i) {
            if (i > 0) line += ",";
            line += evText(evs[i]);
        }
        env_.klog(line);
    }
    return evs;
}

// Does not go through `macroQ_`, so a media key can reach the virtual keyboard ahead of key events
// still waiting there. An unknown id matches no row and nothing is sent.
void KMPerformer::media(const KMAction& a, bool down, uint64_t flags) {
    if (!a.media) return;
    for (const KMMedia::Row& r : KMMedia::list()) {
        if (r.id != *a.media) continue;
        const std::optional<uint16_t> code = mediaCode(r.nxKeyType);
        if (!code) return;
        // At once from the tap thread, with the modifiers the user holds.
        if (env_.write) {
            (void)env_.write(KeyEmit{down ? KeyEmit::Kind::down : KeyEmit::Kind::up, *code,
                                     flags & (kModMask | platform::KeyFlags::deviceBits)});
        }
        return;
    }
}

void KMPerformer::macro(const KMAction& a, bool down, const std::string& profile) {
    const std::string owner = ownerKey(profile, a);
    bool rep = false;
    if (down) {
        // `insert` reports false when the owner is already in the set, which marks a second press
        // without a release as a repeat.
        rep = !macroHeld_.insert(owner).second;
    } else {
        macroHeld_.erase(owner);
    }
    const bool running = player_.macroRunning(owner);
    // `onKey` alone decides, from the edge, the repeat mark, the repeat setting and whether a job
    // of this owner runs; the switch below only carries the decision out.
    const KMLoopLogic::Cmd cmd = KMLoopLogic::onKey(down, rep, a.repeat, running);
    switch (cmd.kind) {
        case KMLoopLogic::Cmd::Kind::start:
            player_.startMacro(a, owner);
            break;
        case KMLoopLogic::Cmd::Kind::stop:
            // The text is the reason for the stop: a stop on a press means pressed again, on a
            // release let go.
            player_.stopMacro(owner, down ? "再按一次" : "松开");
            break;
        case KMLoopLogic::Cmd::Kind::none:
            break;
    }
}

namespace KMOpenApp {

void open(const std::string& path, const std::function<void(const std::string&)>& log) {
    // The launch happens with or without a log; an empty `log` only drops the result line.
    const platform::AppLaunch r = platform::launchApp(path);
    if (!log) return;
    if (r.ok) {
        log("[改键] 打开应用 " + r.path + ":成功(pid " + std::to_string(r.pid) + ")");
    } else {
        log("[改键] 打开应用 " + r.path + ":失败 " + r.error);
    }
}

}  // namespace KMOpenApp

}  // namespace ovik
