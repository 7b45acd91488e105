#include "boards/key_fit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "boards/key_map.h"
#include "boards/layout_key.h"
#include "platform/threads/frame_path.h"

namespace ovik {

namespace {

using DropSet = std::set<int64_t>;
using AliasMap = std::map<int64_t, int64_t>;

std::mutex fitLock;  // guards fitCache, heartDropBy and heartAsBy
// Moves on with every change of the three tables (under fitLock): a thread
// that published a layout at the current count would publish the same again.
std::atomic<uint64_t> tablesGen{0};
std::map<LayoutKey, KeyFit>& fitCache() {
    static std::map<LayoutKey, KeyFit> m;
    return m;
}
// Shared pointers, so that publishing a table on a thread copies no set.
std::map<LayoutKey, std::shared_ptr<const DropSet>>& heartDropBy() {
    static std::map<LayoutKey, std::shared_ptr<const DropSet>> m;
    return m;
}
std::map<LayoutKey, std::shared_ptr<const AliasMap>>& heartAsBy() {
    static std::map<LayoutKey, std::shared_ptr<const AliasMap>> m;
    return m;
}

const std::shared_ptr<const DropSet>& noDrops() {
    static const auto empty = std::make_shared<const DropSet>();
    return empty;
}
const std::shared_ptr<const AliasMap>& noAliases() {
    static const auto empty = std::make_shared<const AliasMap>();
    return empty;
}

// What this thread's renderer published.
thread_local std::optional<KeyFit> publishedFit;
thread_local std::shared_ptr<const DropSet> publishedDrop;
thread_local std::shared_ptr<const AliasMap> publishedAs;
// The layout published last on this thread, and the table count it was read at.
thread_local std::optional<LayoutKey> publishedFor;
thread_local uint64_t publishedGen = 0;

bool referenceUsage(int64_t code) {
    return (code >= 4 && code <= 56) || (code >= 224 && code <= 231);
}

// Least-squares line v = a * u + b; (1, 0) when the pairs cannot carry one.
std::pair<double, double> line(const std::vector<std::pair<double, double>>& pairs) {
    if (pairs.size() <= 2) return {1, 0};
    double mu = 0, mv = 0;
    for (const auto& [u, v] : pairs) {
        mu += u;
        mv += v;
    }
    mu /= static_cast<double>(pairs.size());
    mv /= static_cast<double>(pairs.size());
    double suu = 0, suv = 0;
    for (const auto& [u, v] : pairs) {
        suu += (u - mu) * (u - mu);
        suv += (u - mu) * (v - mv);
    }
    if (!(suu > 0)) return {1, 0};
    const double a = suv / suu;
    return {a, mv - a * mu};
}

// Key names are compared without case; only ASCII letters have case in them.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsLower(std::string_view name, std::string_view lower) {
    if (name.size() != lower.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (lowerAscii(name[i]) != lower[i]) return false;
    }
    return true;
}

bool startsWithLight(std::string_view name) {
    return name.size() >= 5 && equalsLower(name.substr(0, 5), "light");
}

}  // namespace

KeyFit::KeyFit(double ax_, double bx_, double ay_, double by_)
    : ax(ax_), bx(bx_), ay(ay_), by(by_) {
    const double s = std::sqrt(std::abs(ax * ay));
    if (s < 0.01) {
        spread = 1.6;
    } else if (1 / s < 1.05) {
        spread = 1;
    } else {
        spread = std::min(1 / s, 1.6);
    }
}

const KeyFit& KeyFit::identity() {
    static const KeyFit fit(1, 0, 1, 0);
    return fit;
}

KeyFit KeyFit::fit(const KeySlots& keys, const KeySlots& reference) {
    std::map<int64_t, Rect> ref;
    for (const KeySlot& k : reference) {
        if (referenceUsage(k.code)) ref[k.code] = k.rect;
    }
    std::vector<std::pair<double, double>> xs, ys;
    std::set<int64_t> seen;
    for (const KeySlot& k : keys) {
        const auto r = ref.find(k.code);
        if (r == ref.end() || !seen.insert(k.code).second) continue;
        xs.emplace_back(k.rect.midX(), r->second.midX());
        ys.emplace_back(k.rect.midY(), r->second.midY());
    }
    const auto [ax, bx] = line(xs);
    const auto [ay, by] = line(ys);
    return KeyFit(ax, bx, ay, by);
}

KeyFit KeyFit::of(const KeySlots& keys) {
    if (keys.empty()) return identity();
    const LayoutKey key = LayoutKey::of(keys, false);
    {
        std::lock_guard lock(fitLock);
        const auto it = fitCache().find(key);
        if (it != fitCache().end()) return it->second;
    }
    // Computed outside the lock; two threads that miss together compute the
    // same fit and the later insert wins.
    const KeyFit computed = fit(keys, KeyMap::k99());
    std::lock_guard lock(fitLock);
    fitCache().insert_or_assign(key, computed);
    tablesGen.fetch_add(1, std::memory_order_release);
    return computed;
}

OVIK_FRAME_PATH void KeyFit::use(const KeySlots& keys) {
    // A renderer publishes the same layout frame after frame: unless a table
    // changed since, what this thread published for it still stands. The
    // count is read before the tables, so a change during the reads below
    // makes the next call read them again.
    const LayoutKey layout = LayoutKey::of(keys, false);
    const uint64_t gen = tablesGen.load(std::memory_order_acquire);
    if (publishedFor == layout && publishedGen == gen) return;
    publishedFit = of(keys);
    std::shared_ptr<const DropSet> drop = noDrops();
    std::shared_ptr<const AliasMap> as = noAliases();
    if (!keys.empty()) {
        std::lock_guard lock(fitLock);
        if (const auto d = heartDropBy().find(layout); d != heartDropBy().end()) drop = d->second;
        if (const auto a = heartAsBy().find(layout); a != heartAsBy().end()) as = a->second;
    }
    publishedDrop = std::move(drop);
    publishedAs = std::move(as);
    publishedFor = layout;
    publishedGen = gen;
}

const KeyFit& KeyFit::current() {
    return publishedFit ? *publishedFit : identity();
}

void KeyFit::dropHeart(const KeySlots& keys, std::set<int64_t> codes) {
    if (keys.empty()) return;
    auto table = std::make_shared<const DropSet>(std::move(codes));
    std::lock_guard lock(fitLock);
    heartDropBy().insert_or_assign(LayoutKey::of(keys, false), std::move(table));
    tablesGen.fetch_add(1, std::memory_order_release);
}

void KeyFit::heartAs(const KeySlots& keys, std::map<int64_t, int64_t> aliases) {
    if (keys.empty()) return;
    auto table = std::make_shared<const AliasMap>(std::move(aliases));
    std::lock_guard lock(fitLock);
    heartAsBy().insert_or_assign(LayoutKey::of(keys, false), std::move(table));
    tablesGen.fetch_add(1, std::memory_order_release);
}

const std::set<int64_t>& KeyFit::heartDrop() {
    return publishedDrop ? *publishedDrop : *noDrops();
}

int64_t KeyFit::heartCode(const KeySlot& key) {
    if (publishedAs) {
        const auto it = publishedAs->find(key.slot);
        if (it != publishedAs->end()) return it->second;
    }
    return key.code;
}

const std::set<int64_t>& KeyFit::finalHeartCodes() {
    static const std::set<int64_t> codes = {37, 38, 45, 46,          // 8 9 - =
                                            24, 12, 18, 19, 47, 48,  // U I O P [ ]
                                            13, 14, 15, 51, 52,      // J K L ; '
                                            16, 54, 55, 56};         // M , . /
    return codes;
}

KeyFit::Heart KeyFit::heartShape(const KeySlots& keys) {
    Heart heart;
    for (const KeySlot& k : keys) {
        if (finalHeartCodes().count(k.code)) heart.ledSlots.insert(k.slot);
    }

    const KeySlot* space = nullptr;
    for (const KeySlot& k : keys) {
        const bool candidate = k.code == 44 || equalsLower(k.name, "space") ||
                               equalsLower(k.name, "spacebar") || k.name == "空格";
        if (candidate && (!space || k.rect.w > space->rect.w)) space = &k;
    }
    if (!space) return heart;

    const double h = space->rect.h;
    const double cy = space->rect.midY();
    double right = space->rect.x + space->rect.w;
    // LEDs that sit in the space-bar row beside the bar push the tip outwards.
    for (const KeySlot& k : keys) {
        if (k.code == 0 && startsWithLight(k.name) && std::abs(k.rect.midY() - cy) < 0.45 * h) {
            right = std::max(right, k.rect.x + k.rect.w);
        }
    }
    right -= 0.12 * h;

    const KeySlot* tip = nullptr;
    for (const KeySlot& k : keys) {
        if (k.slot == space->slot || startsWithLight(k.name) || !(k.rect.w > 0)) continue;
        if (!(std::abs(k.rect.midY() - cy) < 0.45 * h) || k.rect.x < right) continue;
        if (!tip || k.rect.x < tip->rect.x) tip = &k;
    }
    if (!tip) return heart;
    heart.ledSlots.insert(tip->slot);
    heart.tip = tip->slot;
    return heart;
}

}  // namespace ovik
