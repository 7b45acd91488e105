#include "keymap/keymap_engine.h"
#include "keymap/km_tap.h"
#include "platform/input/keytap_codes.h"

#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <vector>

#include "boards/keymap_layer_hint.h"
#include "boards/km_keys.h"
#include "log/lights_log.h"
#include "keymap/km_key_echo.h"
#include "keymap/km_perf.h"
#include "keymap/km_performer.h"
#include "platform/input/input_access.h"
#include "platform/threads/main_queue.h"
#include "platform/session/ovik_run.h"

namespace ovik {

namespace {

using platform::KeyEmit;
using platform::KeyTapEvent;
using Type = KeyTapEvent::Type;

constexpr const char* kFnTag = "[改键·Fn层] ";

}  // namespace

Tap::Tap(Env env)
    : env_(std::move(env)),
      clock_(env_.clock != nullptr ? *env_.clock : platform::Clock::system()) {}

Tap::~Tap() {
    stop();
}

Tap& Tap::shared() {
    static Tap* t = [] {
        Env env;
        env.plan = [] { return KeymapEngine::shared().plan(); };
        env.perform = [](const KMAction& a, bool down, uint64_t flags, const std::string& p) {
            KMPerformer::shared().perform(a, down, flags, p);
        };
        env.keyEvents = [](const KMAction& a, bool down, uint64_t flags) {
            return KMPerformer::shared().keyEvents(a, down, flags);
        };
        env.stopped = [] { KMPerformer::shared().tapStopped(); };
        // Said where a remapping that cannot run is said: the tray's warning
        // row and the keymap window.
        env.failed = [](const std::string& why) {
            platform::dispatchMain([why] { KeymapEngine::shared().tapFailed(why); });
        };
        env.keyboardGone = [] { KMPerformer::shared().player().stopLoop("设备拔掉", false); };
        env.escDown = [](double t) { (void)KMPerformer::shared().player().escPressed(t); };
        env.log = [](const std::string& line) { LightsLog::write(line); };
        env.toMain = [](std::function<void()> fn) { platform::dispatchMain(std::move(fn)); };
        env.timing = true;
        env.layerHint = &KeymapLayerHint::shared();
        return new Tap(std::move(env));
    }();
    return *t;
}

void Tap::start() {
    // Snapshot and self-test runs touch no keyboard.
    if (platform::OvikRun::snapshot()) return;
    std::lock_guard life(lifeLock_);
    std::shared_ptr<platform::KeyTap> ended;
    {
        std::lock_guard lock(portLock_);
        if (port_ && port_->running()) {
            startError_.clear();
            return;
        }
        // A thread left stuck shares the machine: no second one beside it.
        if (stuck_) {
            startError_ = "事件钩子线程卡住了,重启 Ovik 才能改键";
            return;
        }
        ended = std::move(port_);  // ended on an error: a fresh one
    }
    ended.reset();
    std::unique_ptr<platform::KeyTap> tap;
    if (env_.makeTap) {
        tap = env_.makeTap(*this);
    } else {
        const platform::KeyTapBackends b = platform::keyTapBackends();
        platform::KeyTap::Options o;
        o.clock = &clock_;
        o.log = env_.log;
        o.mappings = platform::keyMappingStore();
        // The key-press diagnostics see the keyboards' presses here, where
        // the tap reads them, instead of opening every keyboard again.
        o.observer = &KeyEcho::shared();
        o.failed = env_.failed;
        tap = std::make_unique<platform::KeyTap>(b.source(), b.sink(), *this, std::move(o));
    }
    std::string error;
    if (!tap->start(error)) {
        // The platform's reason names the node; the access check adds the
        // udev rule when it is a matter of rights.
        const std::string access = platform::inputAccessProblem();
        std::string why = error.empty() ? access : access.empty() ? error : error + ";" + access;
        if (why.empty()) why = "事件钩子建不起来";
        if (env_.log) env_.log("[改键] 事件钩子建不起来:" + why);
        std::lock_guard lock(portLock_);
        startError_ = std::move(why);
        return;
    }
    std::lock_guard lock(portLock_);
    startError_.clear();
    port_ = std::move(tap);
}

std::string Tap::startError() const {
    std::lock_guard lock(portLock_);
    return startError_;
}

std::vector<std::string> Tap::heldElsewhere() const {
    std::shared_ptr<platform::KeyTap> tap;
    {
        std::lock_guard lock(portLock_);
        tap = port_;
    }
    return tap ? tap->heldElsewhere() : std::vector<std::string>{};
}

void Tap::suspendGrab(bool on) {
    std::shared_ptr<platform::KeyTap> tap;
    {
        std::lock_guard lock(portLock_);
        tap = port_;
    }
    if (tap) tap->suspend(on);
}

void Tap::stop() {
    std::lock_guard life(lifeLock_);
    std::shared_ptr<platform::KeyTap> tap;
    {
        std::lock_guard lock(portLock_);
        tap = std::move(port_);
    }
    if (!tap) return;
    tap->stop();  // the reset runs on the tap thread (onStop) before it ends
    if (tap->abandoned()) {
        {
            std::lock_guard lock(portLock_);
            stuck_ = true;
        }
        // Its thread is stuck and may still run: it keeps its tap for good.
        static std::mutex keptMu;  // guards kept
        static std::vector<std::shared_ptr<platform::KeyTap>>* kept =
            new std::vector<std::shared_ptr<platform::KeyTap>>;
        std::lock_guard lock(keptMu);
        kept->push_back(std::move(tap));
    }
}

bool Tap::running() const {
    std::lock_guard lock(portLock_);
    return port_ && port_->running();
}

platform::KeyTap* Tap::port() const {
    std::lock_guard lock(portLock_);
    return port_.get();
}

bool Tap::post(const platform::KeyEmit& key) {
    std::shared_ptr<platform::KeyTap> tap;
    {
        std::lock_guard lock(portLock_);
        tap = port_;
    }
    return tap && tap->post(key);
}

Tap::RecordSink Tap::recordSink() const {
    std::lock_guard lock(sinkLock_);
    return recordSink_;
}

void Tap::setRecordSink(RecordSink sink) {
    std::lock_guard lock(sinkLock_);
    recordSink_ = std::move(sink);
}

void Tap::klog(const std::string& line) {
    std::string summary;
    bool write = false;
    {
        std::lock_guard lock(klogLock_);
        const double t = now();
        if (t - klogWindow_ >= 60.0) {
            if (klogDropped_ > 0) {
                summary =
                    "[改键] (上一分钟还有 " + std::to_string(klogDropped_) + " 行按键日志没写)";
            }
            klogWindow_ = t;
            klogN_ = 0;
            klogDropped_ = 0;
        }
        ++klogN_;
        if (klogN_ <= 60) {
            write = true;
        } else {
            ++klogDropped_;
        }
    }
    if (!env_.log) return;
    if (!summary.empty()) env_.log(summary);
    if (write) env_.log(line);
}

void Tap::resetState() {
    machine.reset();
    layerVK_.reset();
    copies_.clear();
    actionDown_.clear();
}

void Tap::onKeyboardGone(uint32_t device, platform::KeyVerdict& out) {
    // The trigger keys it held went up with it.
    releaseActions(device, &out);
    // So did the key holding its layer open: the layer closes without
    // typing the layer key, and what it holds down goes up.
    if (machine.layer && layerDevice_ == device) {
        std::optional<std::string> before = machine.layer->profile;
        const std::string name = layerVK_ ? platform::KeyCodes::nameOfVk(*layerVK_)
                                          : KMKeys::name(machine.layer->orig);
        layerVK_.reset();
        if (env_.log) {
            env_.log("[改键] 层键状态纠正:层键 " + name +
                     " 其实已经松开(它的键盘拔掉了),Fn 层收掉");
        }
        run(machine.forceRelease("层键的键盘拔掉了"), nullptr, out);
        noteLayer(before, nullptr);
    }
    if (env_.keyboardGone) env_.keyboardGone();
}

void Tap::releaseActions(std::optional<uint32_t> device, platform::KeyVerdict* out) {
    // Each action lets go, and a later press of its trigger starts it
    // afresh.
    for (auto it = actionDown_.begin(); it != actionDown_.end();) {
        if (device && it->second.device != *device) {
            ++it;
            continue;
        }
        const HeldAction held = it->second;
        it = actionDown_.erase(it);
        actionUp(held.action, 0, held.profile, out);
    }
}

void Tap::actionUp(const KMAction& a, uint64_t flags, const std::string& profile,
                   platform::KeyVerdict* out) {
    const bool keys = a.type == "key" || a.type == "combo";
    if (out == nullptr && keys && env_.keyEvents) {
        // Its keys are up on the virtual keyboard already: only the
        // performer's note of them goes.
        (void)env_.keyEvents(a, false, flags);
    } else if (out == nullptr || !emitKeys(a, false, flags, *out)) {
        perform(a, false, flags, profile);
    }
}

void Tap::onStop() {
    resetState();
    if (env_.layerHint) env_.layerHint->layerUp();
    if (env_.stopped) env_.stopped();
}

void Tap::perform(const KMAction& a, bool down, uint64_t flags, const std::string& profile) {
    if (env_.perform) env_.perform(a, down, flags, profile);
}

bool Tap::emitKeys(const KMAction& a, bool down, uint64_t flags, platform::KeyVerdict& out) {
    if ((a.type != "key" && a.type != "combo") || !env_.keyEvents) return false;
    for (const KMMacro::Ev& e : env_.keyEvents(a, down, flags)) {
        const KeyEmit::Kind k = e.kind == KMMacro::Kind::flags  ? KeyEmit::Kind::modifier
                                : e.kind == KMMacro::Kind::down ? KeyEmit::Kind::down
                                                                : KeyEmit::Kind::up;
        if (auto emit = KeyEmit::post(static_cast<int>(e.vk), k, e.flags))
            out.emits.push_back(*emit);
    }
    return true;
}

void Tap::onEvent(const KeyTapEvent& ev, platform::KeyVerdict& out) {
    std::optional<std::string> before;
    if (machine.layer) before = machine.layer->profile;
    const uint64_t start = env_.timing ? KMPerf::now() : 0;
    handle(ev, out);
    if (machine.layer && !before) layerDevice_ = ev.device;
    noteLayer(before, &ev);
    if (!env_.timing) return;
    // The event's own time is wall time: carried over to the monotonic
    // clock by its age.
    uint64_t stamp = 0;
    const double age = now() - ev.time;
    if (ev.time > 0 && age >= 0 && age * 1e9 < double(start)) stamp = start - uint64_t(age * 1e9);
    KMPerf::tapEvent(start, stamp, int(ev.type));
}

void Tap::onTick(double t, platform::KeyVerdict& out) {
    std::optional<std::string> before;
    if (machine.layer) before = machine.layer->profile;
    run(machine.tick(t), nullptr, out);
    noteLayer(before, nullptr);
}

void Tap::noteLayer(const std::optional<std::string>& before, const KeyTapEvent* ev) {
    KeymapLayerHint* hint = env_.layerHint;
    if (hint == nullptr) return;
    if (machine.layer) {
        if (!before || *before != machine.layer->profile) {
            hint->layerDown(machine.layer->profile);
        } else if (ev != nullptr && ev->type == Type::keyDown && !ev->repeat &&
                   ev->userData != platform::kSyntheticMarker) {
            hint->otherKey();
        }
    } else if (before) {
        hint->layerUp();
    }
}

void Tap::run(const Outs& outs, const KeyTapEvent* ev, platform::KeyVerdict& out) {
    using Kind = KMLayerMachine::Out::Kind;
    for (const KMLayerMachine::Out& o : outs) {
        switch (o.kind) {
            case Kind::pass:
                if (ev != nullptr) out.emits.push_back(KeyEmit::pass(o.flags));
                break;
            case Kind::post: {
                const KeyEmit::Kind k = o.post == KMMacro::Kind::flags  ? KeyEmit::Kind::modifier
                                        : o.post == KMMacro::Kind::down ? KeyEmit::Kind::down
                                                                        : KeyEmit::Kind::up;
                if (auto e = KeyEmit::post(static_cast<int>(o.vk), k, o.flags)) {
                    out.emits.push_back(*e);
                }
                break;
            }
            case Kind::flush: {
                const auto it = copies_.find(o.vk);
                if (it != copies_.end()) {
                    out.emits.push_back(KeyEmit{KeyEmit::Kind::down, it->second.code, o.flags});
                }
                break;
            }
            case Kind::act:
                // A key or combination goes out with this event's own
                // output: queued apart, it would reach the virtual keyboard
                // after keys typed after it.
                if (!emitKeys(o.action, o.down, o.flags, out))
                    perform(o.action, o.down, o.flags, o.profile);
                break;
            case Kind::caps:
                out.emits.push_back(KeyEmit{KeyEmit::Kind::down, 58 /* KEY_CAPSLOCK */, 0});
                out.emits.push_back(KeyEmit{KeyEmit::Kind::up, 58, 0});
                break;
        }
    }
}

void Tap::timedOut(platform::KeyVerdict& out) {
    if (env_.timing) {
        KMPerf::tapDisabled(true);
    } else if (env_.log) {
        env_.log("[卡顿] 改键钩子被系统判超时停用,已重新打开(这一下打字会卡)");
    }
    // The triggers held then went up on the desktop meanwhile, and the
    // tap let go of every key it held.
    releaseActions(std::nullopt, nullptr);
    const Outs outs = machine.forceRelease("事件钩子被系统停过(这期间的松开没收到)");
    layerVK_.reset();
    if (!outs.empty()) {
        if (env_.log) env_.log("[改键] 层键状态纠正:事件钩子被系统停过,Fn 层收掉");
        run(outs, nullptr, out);
    }
}

void Tap::record(const RecordSink& sink, const KeyTapEvent& ev, platform::KeyVerdict& out) {
    const int64_t vk = ev.vk;
    const RecordKind kind = ev.type == Type::keyDown ? RecordKind::down
                            : ev.type == Type::keyUp ? RecordKind::up
                                                     : RecordKind::flags;
    const bool rep = kind == RecordKind::down && ev.repeat;
    const uint64_t flags = ev.flags;
    auto call = [sink, kind, vk, flags, rep] { sink(kind, vk, flags, rep); };
    if (env_.toMain) {
        env_.toMain(call);
    } else {
        call();
    }
    // A trigger or layer key held when the recording began: what it
    // put down goes up with it, or it stays down on the desktop.
    if (ev.type == Type::keyUp) {
        if (const auto held = actionDown_.find(vk); held != actionDown_.end()) {
            const HeldAction h = held->second;
            actionDown_.erase(held);
            actionUp(h.action, ev.flags, h.profile, &out);
        }
        if (layerVK_ == vk) {
            layerVK_.reset();
            run(machine.forceRelease("录键时层键松开"), nullptr, out);
        }
    }
}

void Tap::trigger(const KeymapEngine::Plan::Trig& trig, const KeyTapEvent& ev,
                  platform::KeyVerdict& out) {
    const int64_t vk = ev.vk;
    const bool down = ev.type == Type::keyDown;
    if (trig.kind == KeymapEngine::Plan::Trig::Kind::layer) {
        if (!down) {
            layerVK_.reset();
            run(machine.layerUp(ev.flags), nullptr, out);
        } else if (!ev.repeat) {
            layerVK_ = vk;
            layerCode_ = ev.code;
            const platform::KeyTap* p = port();
            layerHidOK_ = p != nullptr && p->physicallyDown(ev.code);
            run(machine.layerDown(trig.profile, trig.orig, false), nullptr, out);
        }
        return;  // dropped
    }
    actionProfile_ = trig.profile;
    // Key and combination actions go out with this event, as the
    // layer's do: queued apart they would come after keys typed
    // after them.
    if (!down) {
        const auto held = actionDown_.find(vk);
        if (held != actionDown_.end()) {
            const KMAction a = held->second.action;
            actionDown_.erase(held);
            actionUp(a, ev.flags, trig.profile, &out);
        }
        return;
    }
    if (ev.repeat) {
        if ((trig.action.type == "key" || trig.action.type == "combo") &&
            !emitKeys(trig.action, true, ev.flags, out)) {
            perform(trig.action, true, ev.flags, trig.profile);
        }
        return;
    }
    actionDown_[vk] = HeldAction{trig.action, trig.profile, ev.device};
    klog("[改键] 触发键 " + platform::KeyCodes::evdevName(ev.code) + " → " + trig.action.title() +
         "(配置 " + trig.profile + ")");
    if (!emitKeys(trig.action, true, ev.flags, out))
        perform(trig.action, true, ev.flags, trig.profile);
}

void Tap::handle(const KeyTapEvent& ev, platform::KeyVerdict& out) {
    // 1. The tap was off for a while: releases may have been missed.
    if (ev.type == Type::disabledByTimeout) {
        timedOut(out);
        return;
    }
    // 3. Our own events pass unchanged.
    if (ev.userData == platform::kSyntheticMarker) {
        out.emits.push_back(KeyEmit::pass(ev.flags));
        return;
    }
    const int64_t vk = ev.vk;
    const bool down = ev.type == Type::keyDown;
    // Esc (virtual key 53) still reaches the desktop; three in a row stop
    // the macros.
    if (down && !ev.repeat && vk == 53 && env_.escDown) env_.escDown(ev.time);
    // 6. A recording takes every key event.
    if (RecordSink sink = recordSink()) {
        record(sink, ev, out);
        return;
    }
    // 7. The plan.
    const std::shared_ptr<const KeymapEngine::Plan> plan = env_.plan ? env_.plan() : nullptr;
    machine.plan = plan;
    if (!machine.log) machine.log = [this](const std::string& line) { klog(kFnTag + line); };
    // Keys the table lacks have no meaning in the plan: they pass.
    if (vk < 0) {
        out.emits.push_back(KeyEmit::pass(ev.flags));
        return;
    }
    // 8. Modifier changes.
    if (ev.type == Type::flagsChanged) {
        // Only a configured layer modifier is named in the log.
        if (plan && plan->modLayers.count(vk)) {
            klog(kFnTag + std::string("修饰键事件 ") + platform::KeyCodes::evdevName(ev.code) +
                 " 按住 " + platform::KeyFlags::heldText(ev.flags));
        }
        const std::optional<Outs> outs = machine.flagsChanged(vk, ev.flags);
        if (!outs) {
            out.emits.push_back(KeyEmit::pass(ev.flags));
            return;
        }
        run(*outs, &ev, out);
        return;
    }
    // 9. Trigger keys.
    if (plan) {
        const auto t = plan->triggers.find(vk);
        if (t != plan->triggers.end()) {
            trigger(t->second, ev, out);
            return;
        }
    }
    // 10. Every other key.
    if (down && !ev.repeat && machine.layer && layerVK_ && layerHidOK_) {
        const platform::KeyTap* p = port();
        if (p != nullptr && !p->physicallyDown(layerCode_)) {
            const int64_t old = *layerVK_;
            layerVK_.reset();
            if (env_.log) {
                env_.log("[改键] 层键状态纠正:层键 " + platform::KeyCodes::nameOfVk(old) +
                         " 其实已经松开(松开事件没收到),Fn 层收掉");
            }
            run(machine.forceRelease("层键其实已经松开"), nullptr, out);
        }
    }
    if (down && !ev.repeat && machine.layer) copies_[vk] = ev;
    const Outs outs = machine.key(vk, down, ev.repeat, ev.flags, ev.time);
    if (machine.hasPending()) out.tickAfter = KMLayerMachine::hold;
    if (!down && !machine.layer) copies_.erase(vk);
    run(outs, &ev, out);
}

}  // namespace ovik
