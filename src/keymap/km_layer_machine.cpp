/*
 * Decides what key events mean while a layer key is held. layerDown() opens the layer and key()
 * parks a key that has a layer action in pending; the key leaves it by its release, by tick() once
 * held long enough, or by being flushed as itself. For held and flushed keys, decided remembers
 * the choice, so that repeats and the release follow it even after layerUp() has closed the layer.
 * No timer runs here, so tick() has to be called repeatedly while keys are pending.
 */
#include "keymap/keymap_engine.h"
#include "keymap/km_layer_machine.h"
#include "platform/input/keytap_codes.h"

#include <algorithm>
#include <cstdio>

#include "boards/km_keys.h"
#include "keymap/km_tables.h"

namespace ovik {

namespace {

using Out = KMLayerMachine::Out;
using Flags = KMLayerMachine::Flags;

// Log lines name only keys the configuration gives a meaning: a key typed
// through an open layer is never named.
constexpr const char* kUnsetKey = "没设置的键";

Flags flagOf(int64_t usage) {
    const auto& info = KMModKeys::info();
    const auto it = info.find(usage);
    return it == info.end() ? 0 : it->second.flag;
}

Flags devOf(int64_t usage) {
    const auto& info = KMModKeys::info();
    const auto it = info.find(usage);
    return it == info.end() ? 0 : it->second.deviceBit;
}

void append(std::vector<Out>& to, std::vector<Out> more) {
    to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

Flags KMLayerMachine::modBits() {
    static const Flags bits = [] {
        Flags b = 0x1E0000;
        for (const auto& [usage, info] : KMModKeys::info()) b |= info.deviceBit;
        return b;
    }();
    return bits;
}

void KMLayerMachine::say(const std::string& line) const {
    if (log) log(line);
}

// The result points into plan, which may be replaced at the next event, so an action that must
// outlast this one is copied into decided.
const KMAction* KMLayerMachine::actionOf(const std::string& profile, int64_t usage) const {
    if (!plan) return nullptr;
    const auto p = plan->fn.find(profile);
    if (p == plan->fn.end()) return nullptr;
    const auto a = p->second.find(usage);
    return a == p->second.end() ? nullptr : &a->second;
}

// With both Shift keys down, stripping the left one clears its device bit but leaves the shared
// flag; with the left alone, both go.
Flags KMLayerMachine::strip(Flags flags, int64_t usage) {
    if (!KMKeys::isModifier(usage)) return flags;
    const Flags flag = flagOf(usage);
    Flags out = flags & ~devOf(usage);
    for (const auto& [other, info] : KMModKeys::info()) {
        // The key of the other side still holds the shared flag.
        if (other != usage && info.flag == flag && (out & info.deviceBit) != 0) return out;
    }
    return out & ~flag;
}

Flags KMLayerMachine::layerFlags(Flags flags) const {
    if (!layer || layer->heldMod) return flags;
    return strip(flags, layer->orig);
}

std::vector<Out> KMLayerMachine::tapOriginal(int64_t usage, Flags flags) {
    if (usage == 0x39) return {Out::capsToggle()};
    const auto vk = KMKeys::vk(usage);
    if (!vk) return {};
    // The tap carries the other modifiers held at the moment without the key's own bits, which a
    // modifier key adds for its press and drops for its release.
    const Flags d = strip(flags, usage) & modBits();
    if (KMKeys::isModifier(usage)) {
        return {Out::posting(*vk, KMMacro::Kind::flags, d | flagOf(usage) | devOf(usage)),
                Out::posting(*vk, KMMacro::Kind::flags, d)};
    }
    return {Out::posting(*vk, KMMacro::Kind::down, d), Out::posting(*vk, KMMacro::Kind::up, d)};
}

std::vector<Out> KMLayerMachine::flushPending(Flags extra) {
    // pending is ordered by key code, so the keys are sorted by press time first: code 50 at 1.05
    // goes out before code 40 at 1.10.
    std::vector<std::pair<int64_t, Pending>> keys(pending.begin(), pending.end());
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.second.t < b.second.t; });
    std::vector<Out> out;
    for (const auto& [vk, p] : keys) {
        out.push_back(Out::flushing(vk, p.flags | extra));
        // An empty entry marks the key as passed through, so step 2 of key() lets its repeats and
        // its release pass instead of looking for a layer action.
        decided[vk] = std::nullopt;
    }
    pending.clear();
    return out;
}

std::vector<Out> KMLayerMachine::layerDown(const std::string& profile, int64_t orig,
                                           bool viaFlags) {
    if (layer) return {};
    layer = Layer{profile, orig, false, false, false, viaFlags};
    say("层键按下 " + KMKeys::name(orig) + (viaFlags ? "(备用:系统映射没生效,按修饰键认)" : ""));
    return {};
}

std::vector<Out> KMLayerMachine::layerUp(Flags flags) {
    if (!layer) return {};
    const Layer l = *layer;
    std::vector<Out> out;
    const auto vk = KMKeys::vk(l.orig);
    if (l.heldMod && vk) {
        // Ends the modifier press that key() posted. pending is empty here, since key() flushed it
        // when it set heldMod and adds nothing while cancelled.
        out.push_back(Out::posting(*vk, KMMacro::Kind::flags, strip(flags, l.orig) & modBits()));
    } else {
        // The layer key went down first, so its own key is typed before those still waiting: layer
        // key down, J down, layer key up within the hold time types both, in that order.
        if (!l.used && !l.cancelled) out = tapOriginal(l.orig, flags);
        if (!pending.empty()) append(out, flushPending(0));
    }
    layer.reset();
    const char* outcome = l.used        ? "用了层"
                          : l.heldMod   ? "当修饰键用了"
                          : l.cancelled ? "打字(已补发)"
                                        : "单独点一下,补发原键";
    say("层键松开 " + KMKeys::name(l.orig) + ":" + outcome);
    return out;
}

std::optional<std::vector<Out>> KMLayerMachine::flagsChanged(int64_t vk, Flags flags) {
    if (plan) {
        const auto it = plan->modLayers.find(vk);
        if (it != plan->modLayers.end()) {
            const std::optional<bool> down = KMModKeys::isDown(it->second.orig, flags);
            if (down) {
                if (*down) return layerDown(it->second.profile, it->second.orig, true);
                return layerUp(flags);
            }
        }
    }
    if (layer && layer->viaFlags && !layer->heldMod) {
        // In a layer opened by flags, later modifier events still carry the layer key's bits, so
        // they are taken out here.
        return std::vector<Out>{Out::passing(strip(flags, layer->orig))};
    }
    return std::nullopt;
}

std::vector<Out> KMLayerMachine::key(int64_t vk, bool down, bool rep, Flags flags, double now) {
    // 1. A fresh press of a key still decided: its release was lost.
    if (down && !rep) {
        const auto stale = decided.find(vk);
        if (stale != decided.end()) {
            const std::optional<KMAction> entry = stale->second;
            decided.erase(stale);
            std::vector<Out> out;
            if (entry) {
                say("层键状态纠正:" + platform::KeyCodes::nameOfVk(vk) + " 上次的松开没收到,旧的「" +
                    entry->title() + "」作废");
                out.push_back(Out::acting(*entry, false, layerFlags(flags), layerProfile()));
            } else {
                say("层键状态纠正:一个键上次的松开没收到,旧的放行作废");
            }
            // The second call goes no deeper, as vk has just left decided. The old action's
            // release comes first in the list, so it does not stay held under the new press.
            append(out, key(vk, down, false, flags, now));
            return out;
        }
    }
    // 2. A decided key repeats or goes up.
    if (const auto d = decided.find(vk); d != decided.end()) {
        if (d->second) {
            const KMAction a = *d->second;
            if (down) {
                // Autorepeat reaches keys and combos only; another type of action would otherwise
                // start again while the key is held.
                if (a.type == "key" || a.type == "combo") {
                    return {Out::acting(a, true, layerFlags(flags), layerProfile())};
                }
                return {};
            }
            decided.erase(d);
            return {Out::acting(a, false, layerFlags(flags), layerProfile())};
        }
        const Flags lf = layerFlags(flags);
        if (!down) decided.erase(d);
        return {Out::passing(lf)};
    }
    // 3. No layer.
    if (!layer) return {Out::passing(flags)};
    // 4. Keys the layer cannot hold.
    const auto u = KMKeys::usage(vk);
    if (!u || KMKeys::isModifier(*u)) return {Out::passing(layerFlags(flags))};
    Layer& l = *layer;
    const Flags stripped = strip(flags, l.orig);
    // 5. The layer turned into typing or a plain modifier.
    if (l.cancelled) {
        // The layer key now acts as a held modifier, so its bits are added in case the event lacks
        // them.
        if (l.heldMod) return {Out::passing(flags | flagOf(l.orig) | devOf(l.orig))};
        return {Out::passing(stripped)};
    }
    // 6. Inside the layer.
    const KMAction* a = actionOf(l.profile, *u);
    if (down) {
        // An autorepeat is dropped here and leaves the first press time alone, so repeats cannot
        // put off the hold.
        if (pending.count(vk)) return {};
        if (a != nullptr) {
            pending[vk] = Pending{flags, now};
            say("Fn 层 " + KMKeys::name(*u) + ":挂起,等松开或按住 200ms");
            return {};
        }
        if (l.used) {
            say(std::string("Fn 层 ") + kUnsetKey + ":层里没设置,按普通键放行(去掉层键)");
            return {Out::passing(stripped)};
        }
        const auto origVk = KMKeys::vk(l.orig);
        if (KMKeys::isModifier(l.orig) && origVk) {
            l.cancelled = true;
            l.heldMod = true;
            const Flags m = flagOf(l.orig) | devOf(l.orig);
            // The modifier goes down first, then the waiting keys and this one follow with its
            // bits, so that they arrive as shortcuts in the order they were pressed.
            std::vector<Out> out{
                Out::posting(*origVk, KMMacro::Kind::flags, (flags & modBits()) | m)};
            append(out, flushPending(m));
            out.push_back(Out::passing(flags | m));
            say(std::string("Fn 层 ") + kUnsetKey + ":层里没设置 → " + KMKeys::name(l.orig) +
                " 当普通修饰键用");
            return out;
        }
        // cancelled also keeps layerUp() from typing the layer key a second time.
        l.cancelled = true;
        const int64_t orig = l.orig;
        std::vector<Out> out = tapOriginal(orig, flags);
        append(out, flushPending(0));
        out.push_back(Out::passing(flags));
        say(std::string("Fn 层 ") + kUnsetKey + ":层里没设置 → 当打字,先补发 " +
            KMKeys::name(orig));
        return out;
    }
    const bool wasPending = pending.erase(vk) > 0;
    if (wasPending && a != nullptr) {
        l.used = true;
        l.cancelled = false;
        say("Fn 层 " + KMKeys::name(*u) + ":按下又松开 → " + a->title());
        // Pressed at 5.00 and released at 5.12, the key never reached the limit in tick(), so the
        // action's press and release go out together.
        return {Out::acting(*a, true, stripped, l.profile),
                Out::acting(*a, false, stripped, l.profile)};
    }
    return {Out::passing(stripped)};
}

std::vector<Out> KMLayerMachine::tick(double now) {
    if (!layer || layer->cancelled) return {};
    std::vector<Out> out;
    for (auto it = pending.begin(); it != pending.end();) {
        // Copied out of the map, because the erase below ends the entry's life.
        const auto [vk, p] = *it;
        const auto u = KMKeys::usage(vk);
        const KMAction* a = u ? actionOf(layer->profile, *u) : nullptr;
        // The limit is 0.19 s: a key pressed at 5.00 still waits at 5.18 and fires at 5.20. A key
        // whose action has left the plan stays pending.
        if (now - p.t < 0.19 || a == nullptr) {
            ++it;
            continue;
        }
        it = pending.erase(it);
        decided[vk] = *a;
        layer->used = true;
        say("Fn 层 " + KMKeys::name(*u) + ":按住 200ms → " + a->title());
        out.push_back(Out::acting(*a, true, strip(p.flags, layer->orig), layer->profile));
    }
    return out;
}

std::vector<Out> KMLayerMachine::forceRelease(const std::string& reason) {
    const bool heldAction = std::any_of(decided.begin(), decided.end(),
                                        [](const auto& e) { return e.second.has_value(); });
    if (!layer && pending.empty() && !heldAction) return {};
    std::vector<Out> out;
    const std::string profile = layerProfile();
    if (layer && layer->heldMod) {
        if (const auto vk = KMKeys::vk(layer->orig)) {
            out.push_back(Out::posting(*vk, KMMacro::Kind::flags, 0));
        }
    }
    // Held actions get their release; entries for passed-through keys stay, so that their releases
    // still pass in step 2 of key().
    for (auto it = decided.begin(); it != decided.end();) {
        if (it->second) {
            out.push_back(Out::acting(*it->second, false, 0, profile));
            it = decided.erase(it);
        } else {
            ++it;
        }
    }
    append(out, flushPending(0));
    const std::optional<Layer> was = layer;
    layer.reset();
    say("层键状态纠正:" + reason +
        (was ? "," + KMKeys::name(was->orig) + " 的 Fn 层收掉" : std::string(",Fn 层动作收尾")));
    return out;
}

// Forgets without outputs, so a held action gets no release from here; forceRelease() is the one
// that sends it. plan and log stay.
void KMLayerMachine::reset() {
    layer.reset();
    pending.clear();
    decided.clear();
}

}  // namespace ovik
