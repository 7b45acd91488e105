/*
 * Computes how keys are assigned to trigger keys and how the program's pairs share a keyboard's
 * system mapping with foreign ones. allocate() chooses the triggers, merge() builds the mapping to
 * write from the one currently in place, and verify() judges what is read back afterwards. All of
 * it is plain calculation on the arguments: no device is touched here and no state is kept, so
 * remembered assignments, owned pairs and displaced pairs have to be passed in again by the
 * caller.
 */
#include "keymap/km_mapping.h"

#include <algorithm>
#include <cstdio>

#include "keymap/km_tables.h"

namespace ovik {

std::string KMDevice::vp() const {
    char buf[48];
    // The widths are minimums: 0x12 and 0xABCD give "0012:ABCD". Even two full 64-bit values need
    // only 34 bytes with the colon and the terminator.
    std::snprintf(buf, sizeof buf, "%04llX:%04llX", static_cast<unsigned long long>(vid),
                  static_cast<unsigned long long>(pid));
    return buf;
}

std::string KMDevice::key() const {
    return vp() + "@" + std::to_string(loc);
}

namespace KMTrigger {

const std::vector<int64_t>& pool() {
    // The three risky usages come last, so new assignments reach them only after the five before
    // them are used up.
    static const std::vector<int64_t> p{0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x68, 0x69, 0x6A};
    return p;
}

const std::set<int64_t>& risky() {
    static const std::set<int64_t> r{0x68, 0x69, 0x6A};
    return r;
}

int poolIndex(int64_t usage) {
    const auto& p = pool();
    const auto it = std::find(p.begin(), p.end(), usage);
    // 99 means "not in the pool" to the callers here too, so the pool has to stay shorter than
    // that.
    return it == p.end() ? 99 : int(it - p.begin());
}

Allocated allocate(const std::vector<KMNeed>& needs, const KMAllocation& previous,
                   const std::vector<int64_t>& pool) {
    Allocated out;
    // Shared by all profiles: a trigger stands for one key of one profile only.
    std::set<int64_t> taken;
    std::vector<KMNeed> rest;
    const auto assigned = [&](const KMNeed& n) {
        const auto it = out.assign.find(n.profile);
        return it != out.assign.end() && it->second.count(n.usage) != 0;
    };
    // Remembered triggers are settled for all needs before any new one is handed out. If A is new
    // and B remembers 0x6B, B keeps it and A gets 0x6C; in a single pass A would have taken it.
    for (const KMNeed& n : needs) {
        if (assigned(n)) continue;
        std::optional<int64_t> t;
        if (const auto p = previous.find(n.profile); p != previous.end()) {
            if (const auto u = p->second.find(n.usage); u != p->second.end()) t = u->second;
        }
        // A remembered trigger is dropped when the pool no longer has it or an earlier need
        // already holds it; that need then queues for a fresh one.
        if (t && std::find(pool.begin(), pool.end(), *t) != pool.end() && !taken.count(*t)) {
            out.assign[n.profile][n.usage] = *t;
            taken.insert(*t);
            continue;
        }
        rest.push_back(n);
    }
    std::vector<int64_t> free;
    for (const int64_t t : pool) {
        if (!taken.count(t)) free.push_back(t);
    }
    size_t next = 0;
    for (const KMNeed& n : rest) {
        // The same need can be queued twice; the second must not use up another trigger.
        if (assigned(n)) continue;
        if (next < free.size()) {
            out.assign[n.profile][n.usage] = free[next++];
        } else {
            out.overflow.push_back(n);
        }
    }
    return out;
}

std::string table(const std::map<int64_t, int64_t>& entry) {
    std::vector<std::pair<int64_t, int64_t>> rows(entry.begin(), entry.end());
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        const int ia = poolIndex(a.second);
        const int ib = poolIndex(b.second);
        if (ia != ib) return ia < ib;
        return a.first < b.first;
    });
    std::string out;
    for (const auto& [k, t] : rows) {
        if (!out.empty()) out += "、";
        out += KMKeys::name(k) + "→" + KMKeys::name(t);
    }
    return out;
}

}  // namespace KMTrigger

namespace KMMapping {

std::string Pair::display() const {
    return KMKeys::name(src & 0xFFFF) + "→" + KMKeys::name(dst & 0xFFFF);
}

std::string Pair::signature() const {
    return std::to_string(src) + ":" + std::to_string(dst);
}

bool isTrigger(int64_t v) {
    // The unsigned cast keeps the shift free of sign bits. 0x70000006B gives page 7 and usage
    // 0x6B, which is a trigger.
    if ((uint64_t(v) >> 32) != 7) return false;
    return KMTrigger::poolIndex(v & 0xFFFF) != 99;
}

bool ovikOwnsTrigger(int64_t v, const std::optional<std::set<int64_t>>& triggers) {
    if (!isTrigger(v)) return false;
    // No set and an empty set differ: without a set every pool trigger is ours, with an empty one
    // none is.
    return !triggers || triggers->count(v & 0xFFFF) != 0;
}

Merged merge(const std::vector<Pair>& cur, const std::vector<Pair>& mine,
             const std::vector<Pair>& owned, const std::vector<Pair>& displaced,
             const std::optional<std::set<int64_t>>& ovikTriggers) {
    const auto contains = [](const std::vector<Pair>& v, const Pair& p) {
        return std::find(v.begin(), v.end(), p) != v.end();
    };
    std::vector<Pair> foreign;
    for (const Pair& p : cur) {
        // Pairs onto our triggers are dropped even when `owned` does not list them.
        if (contains(owned, p) || ovikOwnsTrigger(p.dst, ovikTriggers)) continue;
        foreign.push_back(p);
    }
    // Earlier displaced pairs rejoin the foreign ones before the split below, so they are either
    // restored or handed back as displaced again. With CapsLock→Esc displaced, an empty `mine`
    // restores it, while a `mine` that maps CapsLock keeps it in out.displaced. A foreign pair now
    // in place for the same key wins over the old one.
    for (const Pair& d : displaced) {
        if (ovikOwnsTrigger(d.dst, ovikTriggers)) continue;
        const bool taken = std::any_of(foreign.begin(), foreign.end(),
                                       [&](const Pair& f) { return f.src == d.src; });
        if (!taken) foreign.push_back(d);
    }
    std::set<int64_t> mineSrc;
    for (const Pair& p : mine) mineSrc.insert(p.src);
    Merged out;
    for (const Pair& f : foreign) {
        if (mineSrc.count(f.src)) {
            out.displaced.push_back(f);
        } else {
            out.merged.push_back(f);
        }
    }
    out.merged.insert(out.merged.end(), mine.begin(), mine.end());
    // Sorted copies are compared, so order plays no part but duplicates still count.
    std::vector<Pair> a = out.merged;
    std::vector<Pair> b = cur;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    out.same = a == b;
    return out;
}

Checked verify(const std::vector<Pair>& readback, const std::vector<Pair>& mine,
               const std::map<int64_t, int64_t>& plan,
               const std::optional<std::set<int64_t>>& ovikTriggers) {
    Checked out;
    for (const Pair& p : mine) {
        if (std::find(readback.begin(), readback.end(), p) == readback.end()) {
            out.missing.push_back(p);
        }
    }
    for (const Pair& p : readback) {
        if ((uint64_t(p.dst) >> 32) != 7) continue;
        const int64_t u = p.dst & 0xFFFF;
        if (KMTrigger::poolIndex(u) == 99) continue;
        if (ovikTriggers && !ovikTriggers->count(u)) continue;
        const auto it = plan.find(u);
        // With plan 0x6B → 0x39, only source 0x700000039 may map onto 0x6B. A trigger of ours that
        // the plan lacks is wrong whatever its source.
        if (it != plan.end() && (page | it->second) == p.src) continue;
        out.wrong.push_back(p);
    }
    return out;
}

std::vector<Pair> pairs(const std::vector<std::vector<int64_t>>& stored) {
    std::vector<Pair> out;
    for (const auto& e : stored) {
        if (e.size() == 2) out.push_back(Pair{e[0], e[1]});
    }
    return out;
}

std::vector<std::vector<int64_t>> stored(const std::vector<Pair>& pairs) {
    std::vector<std::vector<int64_t>> out;
    out.reserve(pairs.size());
    for (const Pair& p : pairs) out.push_back({p.src, p.dst});
    return out;
}

}  // namespace KMMapping

}  // namespace ovik
