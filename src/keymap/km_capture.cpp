/*
 * Takes raw key events from the tap and turns them into either one captured key or a stream of
 * macro steps. KMKeyFeed installs a sink, translates virtual key codes to usages and passes them
 * to a KMCapture or KMRecorder, which keep the state between events. While a feed runs, the
 * remapping is paused and the hot key guard is held; end() undoes both. The guard counts nested
 * holders and keeps the saved mode in the settings as well as in memory, so that a later start can
 * put it back.
 */
#include "keymap/km_capture.h"

#include <algorithm>

#include "log/lights_log.h"
#include "keymap/keymap_engine.h"
#include "keymap/km_mapping.h"
#include "keymap/km_tables.h"
#include "keymap/km_tap.h"
#include "keymap/km_tap_control.h"
#include "platform/files/settings.h"

namespace ovik {

namespace {

// The spare trigger keys are the remapping's own: never captured or recorded.
bool isTrigger(int64_t usage) {
    const auto& pool = KMTrigger::pool();
    return std::find(pool.begin(), pool.end(), usage) != pool.end();
}

bool isModifierKey(int64_t usage) {
    return KMModKeys::info().count(usage) > 0;
}

}  // namespace

// Two usages share each name, 0xE0 and 0xE4 both giving "ctrl", so a name cannot be turned back
// into one usage.
std::optional<std::string> kmModName(int64_t usage) {
    switch (usage) {
        case 0xE0:
        case 0xE4:
            return "ctrl";
        case 0xE1:
        case 0xE5:
            return "shift";
        case 0xE2:
        case 0xE6:
            return "alt";
        case 0xE3:
        case 0xE7:
            return "cmd";
        default:
            return std::nullopt;
    }
}

// ---------------------------------------------------------------- capture

std::optional<KMCapture::Result> KMCapture::feed(Kind kind, int64_t usage, uint64_t rawFlags,
                                                 bool rep) {
    if (isTrigger(usage)) return std::nullopt;
    switch (kind) {
        case Kind::down: {
            if (rep) return std::nullopt;
            // Any other key going down means the held modifier is not being tapped alone, so its
            // later release must not count as the result.
            pendingMod.reset();
            // Cancels only with no modifier held; together with one, 0x29 is captured like any
            // other key.
            if (usage == 0x29 && held.empty()) return Result::cancelled();
            if (isModifierKey(usage)) return std::nullopt;
            if (mode == Mode::single) return Result::doneWith(usage);
            // Combo mode needs at least one modifier; a bare key is ignored and the capture goes
            // on waiting.
            if (held.empty()) return std::nullopt;
            std::vector<std::string> mods;
            // Walking the fixed name list instead of `held` makes the result independent of press
            // order and free of duplicates: 0xE1, 0xE0 and 0xE4 held together give ctrl and shift
            // once each.
            for (const std::string& name : KMMods::all()) {
                const bool on = std::any_of(held.begin(), held.end(),
                                            [&](int64_t u) { return kmModName(u) == name; });
                if (on) mods.push_back(name);
            }
            return Result::doneWith(usage, std::move(mods));
        }
        case Kind::up:
            return std::nullopt;
        case Kind::flags: {
            // Decided on the event itself, without asking isDown or touching `held`, so it never
            // becomes part of a combination.
            if (usage == 0x39) {
                if (mode == Mode::single) return Result::doneWith(0x39);
                return std::nullopt;
            }
            const std::optional<bool> down = KMModKeys::isDown(usage, rawFlags);
            if (!down) return std::nullopt;
            if (*down) {
                if (std::find(held.begin(), held.end(), usage) == held.end()) held.push_back(usage);
                // Only a modifier pressed with no other down can be the answer. In single mode,
                // 0xE1 down and up gives 0xE1; 0xE1 down, 0xE0 down and both up gives nothing, and
                // the capture keeps waiting.
                if (mode == Mode::single && held.size() == 1) {
                    pendingMod = usage;
                } else {
                    pendingMod.reset();
                }
                return std::nullopt;
            }
            std::erase(held, usage);
            if (mode == Mode::single && pendingMod == usage) return Result::doneWith(usage);
            pendingMod.reset();
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- recorder

KMRecorder::KMRecorder(std::vector<int64_t> heldAtStart) : held(std::move(heldAtStart)) {}

std::optional<KMStep> KMRecorder::feed(Kind kind, int64_t usage, uint64_t rawFlags, bool rep) {
    if (isTrigger(usage)) return std::nullopt;
    const auto isHeld = [&] { return std::find(held.begin(), held.end(), usage) != held.end(); };
    switch (kind) {
        case Kind::down: {
            // A key held since before the recording stays silent until its up event removes it
            // from `held`. Ordinary keys are never added here, so later presses are recorded
            // normally.
            if (rep || isHeld()) return std::nullopt;
            KMStep s;
            s.usage = usage;
            return s;
        }
        // The release of an ordinary key makes no step: its down event already stands for the
        // whole stroke.
        case Kind::up:
            std::erase(held, usage);
            return std::nullopt;
        case Kind::flags: {
            const std::optional<bool> down = KMModKeys::isDown(usage, rawFlags);
            if (!down) return std::nullopt;
            // For a modifier held from the start, the release only clears it; recording its "up"
            // would leave a step without a matching "down".
            if (isHeld()) {
                if (!*down) std::erase(held, usage);
                return std::nullopt;
            }
            KMStep s;
            s.usage = usage;
            s.edge = *down ? "down" : "up";
            return s;
        }
    }
    return std::nullopt;
}

std::optional<std::pair<int64_t, int64_t>> KMRecorder::looseCombo(
    const std::vector<KMStep>& steps) {
    if (steps.size() < 3) return std::nullopt;
    // The bound is written as i + 2 < size so that all three steps exist. For 0xE1 down, 0xE1 up,
    // 0x04 the result is (0xE1, 0x04).
    for (size_t i = 0; i + 2 < steps.size(); ++i) {
        const KMStep& a = steps[i];
        const KMStep& b = steps[i + 1];
        const KMStep& c = steps[i + 2];
        if (a.edge == "down" && b.edge == "up" && a.usage == b.usage && isModifierKey(a.usage) &&
            !isModifierKey(c.usage)) {
            return std::make_pair(a.usage, c.usage);
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- hot keys

KMHotkeyGuard::KMHotkeyGuard(Get get, Set set, platform::Settings* store)
    : get_(std::move(get)), set_(std::move(set)), store_(store) {}

platform::Settings& KMHotkeyGuard::store() const {
    return store_ != nullptr ? *store_ : platform::settings();
}

void KMHotkeyGuard::begin() {
    // Counted even when no mode can be read, so each begin() still pairs with one end().
    const int before = count++;
    if (before > 0) return;  // nested: already off
    const std::optional<uint32_t> mode = get_ ? get_() : std::nullopt;
    if (!mode) return;
    saved = mode;
    // Stored before the switch is made: if the process dies in between, the next start still finds
    // the mode to restore.
    store().set(flagKey, static_cast<int64_t>(*mode));
    if (set_ && set_(1)) log("[改键·录宏] 暂停系统快捷键(原模式 " + std::to_string(*mode) + ")");
}

void KMHotkeyGuard::restore() {
    if (!saved) return;
    const uint32_t mode = *saved;
    // The mode is written back before the stored key is removed, so a crash between the two leaves
    // the key for recoverAfterCrash().
    if (set_) (void)set_(mode);
    saved.reset();
    store().remove(flagKey);
    log("[改键·录宏] 恢复系统快捷键(模式 " + std::to_string(mode) + ")");
}

void KMHotkeyGuard::end() {
    // A surplus end(), for instance after forceRestore(), must not take the count below zero, or
    // active() and the next begin() would go wrong.
    if (count == 0) return;
    --count;
    if (count == 0) restore();
}

void KMHotkeyGuard::forceRestore() {
    count = 0;
    restore();
}

void KMHotkeyGuard::recoverAfterCrash() {
    if (!store().contains(flagKey)) return;
    // The fallback lies outside the accepted range, so getting it back leads to the branch that
    // drops the key.
    const int64_t none = -1;
    const int64_t v = store().integer(flagKey, none);
    // Only a mode that fits a 32-bit value is written back; anything else
    // (a hand-edited setting) is dropped.
    if (v < 0 || v > int64_t(UINT32_MAX)) {
        store().remove(flagKey);
        return;
    }
    if (set_) (void)set_(static_cast<uint32_t>(v));
    store().remove(flagKey);
    log("[改键·录宏] 上次没恢复系统快捷键,启动时恢复(模式 " + std::to_string(v) + ")");
}

namespace KMHotkeys {

bool available() {
    return false;
}

KMHotkeyGuard& shared() {
    // With a getter that gives no mode, begin() returns before saving anything and restore() finds
    // nothing to do. The object is never deleted, so no destructor runs at exit while something
    // may still refer to it.
    static KMHotkeyGuard* g =
        new KMHotkeyGuard([] { return std::optional<uint32_t>{}; }, [](uint32_t) { return false; });
    return *g;
}

}  // namespace KMHotkeys

// ---------------------------------------------------------------- key feed

KMKeyFeed& KMKeyFeed::shared() {
    static KMKeyFeed* f = [] {
        Hooks h;
        h.setSink = [](Sink sink) {
            // An empty sink has to be passed on as empty. Wrapped in the lambda below it would
            // look installed, and calling it would throw.
            if (!sink) {
                Tap::shared().setRecordSink({});
                return;
            }
            Tap::shared().setRecordSink(
                [sink = std::move(sink)](Tap::RecordKind k, int64_t vk, uint64_t flags, bool rep) {
                    const Kind kind = k == Tap::RecordKind::down ? Kind::down
                                      : k == Tap::RecordKind::up ? Kind::up
                                                                 : Kind::flags;
                    sink(kind, vk, flags, rep);
                });
        };
        // On the tap's own queue, as every start: it takes the keyboards.
        h.tapStart = [] { KMTapControl::shared().want(true); };
        h.pause = [](bool on) { KeymapEngine::shared().pauseForRecording(on); };
        h.guard = &KMHotkeys::shared();
        return new KMKeyFeed(std::move(h));
    }();
    return *f;
}

void KMKeyFeed::begin(Feed feed) {
    if (on_) end();
    on_ = true;
    // Each capture gets its own number, because on_ alone cannot tell a late event of the previous
    // capture from one of the current capture.
    const uint64_t session = ++session_;
    // The sink is in place before the remapping pauses, so the pause keeps
    // the tap running for it.
    if (hooks_.setSink) {
        hooks_.setSink([this, session, feed = std::move(feed)](Kind kind, int64_t vk,
                                                               uint64_t flags, bool rep) {
            // Events of an ended capture still queued for the main thread.
            if (!on_ || session != session_) return;
            const std::optional<int64_t> usage = KMKeys::usage(vk);
            if (!usage) return;
            // A copy: the feed may end the capture, which drops this sink.
            const Feed f = feed;
            f(kind, *usage, flags, rep);
        });
    }
    if (hooks_.guard) hooks_.guard->begin();
    if (hooks_.pause) hooks_.pause(true);
    if (hooks_.tapStart) hooks_.tapStart();
}

void KMKeyFeed::end() {
    if (!on_) return;
    // Cleared first, so a nested end() returns at once and guard and pause are released only once
    // per begin().
    on_ = false;
    if (hooks_.setSink) hooks_.setSink({});
    if (hooks_.guard) hooks_.guard->end();
    if (hooks_.pause) hooks_.pause(false);
}

void KMKeyFeed::captureKey(KMCapture::Mode mode,
                           std::function<void(const KMCapture::Result&)> done) {
    // Shared rather than held by value: the sink copies the feed for each event, and a capture
    // copied along with it would forget held modifiers between events.
    auto capture = std::make_shared<KMCapture>(mode);
    begin([this, capture, done = std::move(done)](Kind kind, int64_t usage, uint64_t flags,
                                                  bool rep) {
        const auto result = capture->feed(kind, usage, flags, rep);
        if (!result) return;
        // Ends before calling `done`, so `done` can start a new capture without this one shutting
        // it down afterwards.
        end();
        if (done) done(*result);
    });
}

void KMKeyFeed::recordMacro(std::vector<int64_t> heldAtStart,
                            std::function<void(const KMStep&)> step) {
    // Shared for the same reason as in captureKey: changes to `held` must outlast the copy of the
    // feed that made them.
    auto recorder = std::make_shared<KMRecorder>(std::move(heldAtStart));
    begin([recorder, step = std::move(step)](Kind kind, int64_t usage, uint64_t flags, bool rep) {
        if (const auto s = recorder->feed(kind, usage, flags, rep); s && step) step(*s);
    });
}

}  // namespace ovik
