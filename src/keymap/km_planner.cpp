/*
 * Works out which keys must move onto spare trigger keys, what each trigger then stands for, and
 * which pairs one keyboard's mapping should hold. plan() gathers the needs of the non-empty
 * profiles, has triggers allocated for them and builds the event tap's lookup tables; wanted()
 * turns the allocation it is given into pairs for a single device. Both have to see the same
 * configuration and boards, because each derives layer keys and sent usages afresh. Nothing is
 * remembered between calls: an earlier allocation comes in as an argument.
 */
#include "keymap/km_planner.h"

#include <algorithm>
#include <set>

#include "boards/board.h"
#include "keymap/km_tables.h"

namespace ovik {

namespace {

// Puts the "*" profile last. A plain comparison of ids would sort it before ids that begin with a
// letter or digit.
bool profileBefore(const KMProfile& a, const KMProfile& b) {
    const bool aw = a.id == "*";
    const bool bw = b.id == "*";
    if (aw != bw) return !aw;
    return a.id < b.id;
}

}  // namespace

std::optional<KMProfile> KMPlanner::profile(const std::string& id) const {
    for (const auto& p : config_.profiles) {
        if (p.id == id) return p;
    }
    return std::nullopt;
}

std::optional<KMProfile> KMPlanner::profileFor(const KMDevice& device) const {
    // The first hit wins and profiles are not merged, so "*" serves only devices that match
    // neither of the other two ids.
    for (const std::string& id : {device.key(), device.vp(), std::string("*")}) {
        if (auto p = profile(id)) return p;
    }
    return std::nullopt;
}

// A configured value wins over the board: 0 means no layer key and is passed through, and a value
// that is not allowed falls back to 0x35. With nothing configured the answer is 0x35, unless the
// board's key list is known and lacks it; then it is 0x39. An empty list counts as unknown.
int64_t KMPlanner::layerKey(const KMProfile& profile, const KeySlots* keys) const {
    if (profile.layerKey) {
        const int64_t k = *profile.layerKey;
        if (k == 0) return 0;
        return KMKeys::layerKeyAllowed(k) ? k : 0x35;
    }
    if (!keys || keys->empty()) return 0x35;
    const bool hasGrave =
        std::any_of(keys->begin(), keys->end(), [](const KeySlot& s) { return s.code == 0x35; });
    return hasGrave ? 0x35 : 0x39;
}

std::shared_ptr<const Board> KMPlanner::board(int64_t vid, int64_t pid) const {
    for (const auto& b : boards_) {
        if (b && b->vid == vid && b->pid == pid) return b;
    }
    return nullptr;
}

const KeySlots* KMPlanner::boardKeys(const KMProfile& profile) const {
    if (!profile.vendorId || !profile.productId) return nullptr;
    // The local shared_ptr ends with this call, so the result is borrowed from the board that
    // boards_ keeps alive. Don't hold it across setBoards().
    const auto b = board(*profile.vendorId, *profile.productId);
    return b ? &b->keys.list() : nullptr;
}

int64_t KMPlanner::real(const KMProfile& profile, int64_t usage) const {
    if (!profile.vendorId || !profile.productId) return usage;
    const auto b = board(*profile.vendorId, *profile.productId);
    if (!b) return usage;
    // keyAlias runs from sent to drawn, so it is searched backwards: with an entry {0x64, 0x35}, a
    // configured 0x35 becomes 0x64, the usage the mapping has to match. If two entries share a
    // drawn usage, the first one wins.
    for (const auto& [sent, drawn] : b->keyAlias) {
        if (drawn == usage) return sent;
    }
    return usage;
}

std::vector<KMNeed> KMPlanner::triggerNeeds() const {
    std::vector<const KMProfile*> order;
    for (const auto& p : config_.profiles) order.push_back(&p);
    std::stable_sort(order.begin(), order.end(),
                     [](const KMProfile* a, const KMProfile* b) { return profileBefore(*a, *b); });
    std::vector<KMNeed> needs;
    for (const KMProfile* p : order) {
        if (p->isEmpty()) continue;
        const int64_t lk = layerKey(*p, boardKeys(*p));
        // A set, so that key texts which parse to the same usage ask for one trigger, not two.
        std::set<int64_t> usages;
        if (!p->fn.empty() && lk != 0) usages.insert(lk);
        for (const auto& [k, action] : p->base) {
            if (!action.needsTap() || !config_.resolve(action)) continue;
            const auto u = kmParseKey(k);
            if (!u) continue;
            // When the profile has Fn actions the layer role takes this key, and its base action
            // asks for nothing.
            if (*u == lk && !p->fn.empty()) continue;
            usages.insert(*u);
        }
        for (const int64_t u : usages) needs.push_back(KMNeed{p->id, u});
    }
    return needs;
}

KMPlanner::Wanted KMPlanner::wanted(const KMDevice& device, bool active, bool trusted,
                                    const KMAllocation& alloc) const {
    Wanted w;
    if (active) w.profile = profileFor(device);
    if (!w.profile) return w;
    const KMProfile& prof = *w.profile;
    const int64_t lk = layerKey(prof, boardKeys(prof));
    w.layerKey = lk;
    const std::map<int64_t, int64_t>* entry = nullptr;
    if (const auto a = alloc.find(prof.id); a != alloc.end()) entry = &a->second;
    // True only if the layer key really got a trigger. If it did not, for example because the pool
    // ran out, a plain swap configured on that key is still written below.
    const bool layerTaken = !prof.fn.empty() && entry && entry->count(lk);
    // Without the tap a swap would sit in the mapping and change
    // nothing: it is not written, and apply() says why.
    for (const auto& [k, action] : prof.base) {
        if (!trusted) break;
        if (action.type != "key" || !action.usage) continue;
        const auto u = kmParseKey(k);
        if (!u || *u == *action.usage) continue;
        if (*u == lk && layerTaken) continue;
        w.pairs.push_back(KMMapping::pair(real(prof, *u), *action.usage));
        w.swaps = true;
    }
    if (entry) {
        for (const auto& [o, t] : *entry) {
            w.pairs.push_back(KMMapping::pair(real(prof, o), t));
            // The plan holds the sent usage, like the pair: for a key drawn as 0x35 but sent as
            // 0x64, trigPlan[t] is 0x64.
            w.trigPlan[t] = real(prof, o);
        }
        if (entry->count(lk) && KMKeys::isModifier(lk)) {
            w.layerTrigger = entry->at(lk);
            w.layerPair = KMMapping::pair(real(prof, lk), *w.layerTrigger);
        }
    }
    return w;
}

KMPlanner::Planned KMPlanner::plan(bool active, bool trusted, const std::string& factsProblem,
                                   const KMAllocation& memory) const {
    std::vector<KMIssue> issues;
    auto plan = std::make_shared<KMPlan>();
    KMAllocation alloc;
    bool allocated = false;
    std::string blocked;

    if (active) {
        const auto layerText = [&](const std::string& pid, int64_t usage) {
            const auto p = profile(pid);
            if (p && layerKey(*p, boardKeys(*p)) == usage && !p->fn.empty()) return "Fn 层键";
            return "默认层";
        };
        const std::vector<KMNeed> needs = triggerNeeds();
        if (trusted) {
            auto got = KMTrigger::allocate(needs, memory, KMTrigger::pool());
            alloc = std::move(got.assign);
            const std::string why =
                "触发键用完了(最多 " + std::to_string(KMTrigger::pool().size()) + " 个)";
            for (const KMNeed& n : got.overflow) {
                issues.push_back(KMIssue{n.profile, n.usage, layerText(n.profile, n.usage), why});
            }
            allocated = true;
        } else {
            // Nothing turns a key without the tap, plain swaps included:
            // each mapping says why it does not work.
            std::string problem = factsProblem;
            if (problem.empty()) problem = "没有权限接管键盘";
            const std::string why = "改键用不了:" + problem;
            for (const KMNeed& n : needs) {
                issues.push_back(KMIssue{n.profile, n.usage, layerText(n.profile, n.usage), why});
            }
            for (const auto& p : config_.profiles) {
                if (p.isEmpty()) continue;
                const int64_t lk = layerKey(p, boardKeys(p));
                for (const auto& [k, action] : p.base) {
                    if (action.type != "key" || !action.usage) continue;
                    const auto u = kmParseKey(k);
                    if (!u || *u == *action.usage || (*u == lk && !p.fn.empty())) continue;
                    issues.push_back(KMIssue{p.id, *u, "默认层", why});
                }
            }
            // Remapping is reported as blocked only if some mapping suffers from it; a
            // configuration that asks for nothing leaves this empty.
            if (!issues.empty()) blocked = problem;
        }

        for (const auto& p : config_.profiles) {
            if (p.isEmpty()) continue;
            const KeySlots* keys = boardKeys(p);
            const int64_t lk = layerKey(p, keys);
            const auto a = alloc.find(p.id);
            // Without trust alloc is still empty, so every profile drops out here and the plan
            // gets no triggers.
            if (a == alloc.end()) continue;
            for (const auto& [orig, t] : a->second) {
                const auto v = KMKeys::vk(t);
                if (!v) continue;
                if (orig == lk && !p.fn.empty()) {
                    plan->triggers[*v] = KMPlan::Trig{KMPlan::Trig::Kind::layer, p.id, orig, {}};
                    continue;
                }
                const auto b = p.base.find(kmKeyText(orig));
                if (b == p.base.end()) continue;
                const auto resolved = config_.resolve(b->second);
                if (!resolved) continue;
                plan->triggers[*v] = KMPlan::Trig{KMPlan::Trig::Kind::action, p.id, orig, *resolved};
            }
            // A profile whose layer key got no trigger gets neither an Fn table nor a modLayers
            // entry.
            if (!trusted || a->second.count(lk) == 0) continue;
            std::map<int64_t, KMAction> fnMap;
            for (const auto& [k, action] : p.fn) {
                const auto u = kmParseKey(k);
                if (!u || KMKeys::isModifier(*u) || *u == lk) continue;
                const auto resolved = config_.resolve(action);
                if (!resolved) continue;
                // The table is keyed by what the tap sees once the mapping has run. If the base
                // layer swaps 0x04 to 0x05, the Fn action on 0x04 is stored under 0x05; an
                // unswapped key goes under its sent usage. When two Fn entries end on the same
                // key, the later one replaces the earlier.
                int64_t key = real(p, *u);
                const auto b = p.base.find(k);
                if (b != p.base.end() && b->second.type == "key" && b->second.usage) {
                    key = *b->second.usage;
                }
                fnMap[key] = *resolved;
            }
            plan->fn[p.id] = std::move(fnMap);
            if (KMKeys::rightModLayerKeys().count(lk)) {
                const int64_t s = real(p, lk);
                const auto v = KMKeys::vk(s);
                // If several profiles come to the same key code, the first in configuration order
                // keeps it.
                if (v && !plan->modLayers.count(*v)) plan->modLayers[*v] = KMPlan::ModLayer{p.id, s};
            }
        }
    }

    std::vector<int64_t> used;
    for (const auto& [pid, entry] : alloc) {
        for (const auto& [k, t] : entry) {
            // A trigger found under more than one profile is listed once. The maps are walked
            // profile by profile, hence the sort into pool order below.
            if (std::find(used.begin(), used.end(), t) == used.end()) used.push_back(t);
        }
    }
    std::stable_sort(used.begin(), used.end(), [](int64_t a, int64_t b) {
        return KMTrigger::poolIndex(a) < KMTrigger::poolIndex(b);
    });

    Planned out;
    out.plan = std::move(plan);
    out.alloc = std::move(alloc);
    out.allocated = allocated;
    out.issues = std::move(issues);
    out.blocked = std::move(blocked);
    out.used = std::move(used);
    return out;
}

}  // namespace ovik
