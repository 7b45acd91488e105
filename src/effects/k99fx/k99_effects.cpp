#include "effects/k99fx/k99_effects.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "boards/frame_link.h"
#include "boards/key_map.h"
#include "effects/render_context.h"

namespace ovik {

using K99Core::FwFrame;
using K99Core::Fx;
using K99Core::Model;

namespace {

size_t mixHash(size_t seed, size_t v) {
    return seed ^ (v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

struct SigHash {
    size_t operator()(const K99Sig& s) const {
        return mixHash(std::hash<int64_t>{}(s.n), static_cast<size_t>(s.digest));
    }
};

// The key of the map cache: a layout and its mirroring.
struct K99MapKey {
    K99Sig sig;
    bool fh = false;
    bool fv = false;
    bool operator==(const K99MapKey&) const = default;
};

struct MapKeyHash {
    size_t operator()(const K99MapKey& k) const {
        return mixHash(SigHash{}(k.sig), (k.fh ? 1u : 0u) | (k.fv ? 2u : 0u));
    }
};

// The key of a thread's runners: a mode on a layout.
struct K99RunKey {
    Fx fx = Fx::disco;
    K99Sig sig;
    bool operator==(const K99RunKey&) const = default;
};

struct RunKeyHash {
    size_t operator()(const K99RunKey& k) const {
        return mixHash(SigHash{}(k.sig), static_cast<size_t>(k.fx));
    }
};

// One K99 key: its slot (its firmware LED) and the centre of its rectangle.
struct K99Pt {
    int slot = 0;
    double x = 0, y = 0;
};

const std::vector<K99Pt>& k99Pts() {
    static const std::vector<K99Pt> pts = [] {
        std::vector<K99Pt> out;
        for (const KeySlot& k : KeyMap::k99()) {
            out.push_back({static_cast<int>(k.slot), k.rect.midX(), k.rect.midY()});
        }
        return out;
    }();
    return pts;
}

// The slot of the K99 key nearest to (x, y); of equally near keys the first
// in map order; 0 without keys.
int nearestK99(double x, double y) {
    int best = 0;
    double bestD = std::numeric_limits<double>::infinity();
    for (const K99Pt& p : k99Pts()) {
        const double dx = p.x - x, dy = p.y - y;
        const double d = dx * dx + dy * dy;
        if (d < bestD) {
            bestD = d;
            best = p.slot;
        }
    }
    return best;
}

// The extremes of a layout's key centres.
struct Extent {
    double minX = 0, maxX = 0, minY = 0, maxY = 0;

    explicit Extent(const KeySlots& keys) {
        if (keys.empty()) return;
        minX = maxX = keys.front().rect.midX();
        minY = maxY = keys.front().rect.midY();
        for (const KeySlot& k : keys) {
            minX = std::min(minX, k.rect.midX());
            maxX = std::max(maxX, k.rect.midX());
            minY = std::min(minY, k.rect.midY());
            maxY = std::max(maxY, k.rect.midY());
        }
    }

    Point toBox(double x, double y) const {
        const Rect& box = ReactiveEffect::keyBox();
        const double u = minX < maxX ? (x - minX) / (maxX - minX) : 0.5;
        const double v = minY < maxY ? (y - minY) / (maxY - minY) : 0.5;
        return {box.x + box.w * u, box.y + box.h * v};
    }
};

// The K99 LED nearest to a point of the board, as a press reaches it when its
// slot is not in the layout.
int ledAt(const KeySlots& keys, double x, double y) {
    const Point p = toK99(keys, x, y);
    return nearestK99(p.x, p.y);
}

bool isK99(const KeySlots& keys) {
    const KeySlots& k99 = KeyMap::k99();
    if (keys.size() != k99.size()) return false;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].slot != k99[i].slot || !(keys[i].rect == k99[i].rect)) return false;
    }
    return true;
}

// The board frame of a firmware frame: each key shows the LED the map gives
// it. Keys outside the frame's keys are skipped; a later key on a slot wins;
// a map entry outside the firmware's LEDs shows black.
Frame onBoard(const FwFrame& fw, const KeySlots& keys, const std::vector<int>& map) {
    Frame frame(kFrameBytes, 0);
    for (size_t i = 0; i < keys.size() && i < map.size(); ++i) {
        const int64_t s = keys[i].slot;
        if (s < 0 || s >= KeyMap::slotCount) continue;
        const size_t at = 3 * static_cast<size_t>(s);
        const int m = map[i];
        if (m < 0 || m >= K99Core::kLeds) {
            frame[at] = frame[at + 1] = frame[at + 2] = 0;
            continue;
        }
        const size_t from = 3 * static_cast<size_t>(m);
        frame[at] = fw[from];
        frame[at + 1] = fw[from + 1];
        frame[at + 2] = fw[from + 2];
    }
    return frame;
}

// A step number that fits comfortably in 64 bits; absent for a time or speed
// that is not finite (or absurdly large).
std::optional<int64_t> wholeSteps(double x, double stepLen) {
    const double q = std::floor(x / stepLen);
    if (!std::isfinite(q) || std::abs(q) > 1e15) return std::nullopt;
    return static_cast<int64_t>(q);
}

// --- Per-thread runners -------------------------------------------------------

struct K99Runner {
    virtual ~K99Runner() = default;
};

// A time-driven mode on one layout: its model and the step number the model
// has reached.
struct K99AmbRunner : K99Runner {
    explicit K99AmbRunner(Fx fx) : fx(fx) {}
    const Fx fx;
    std::unique_ptr<Model> m;
    int64_t n = 0;
};

// A press (up = false) or release already handed to the model.
struct Seen {
    int64_t slot = 0;
    double t = 0;
    bool up = false;

    bool operator==(const Seen&) const = default;
    bool operator<(const Seen& o) const {
        if (slot != o.slot) return slot < o.slot;
        if (t != o.t) return t < o.t;
        return up < o.up;
    }
};

struct KeyEvent {
    double t = 0;
    int64_t bs = 0;  // board slot
    int ks = 0;      // firmware LED
    bool down = false;
};

// A key-reactive mode on one layout. The event lists keep their storage from
// frame to frame, so a frame allocates nothing once they have grown.
struct K99KeyRunner : K99Runner {
    explicit K99KeyRunner(Fx fx) : fx(fx), m(std::make_unique<Model>()) {
        seen.reserve(64);
        cur.reserve(64);
        ev.reserve(64);
        down.reserve(16);
    }
    const Fx fx;
    std::unique_ptr<Model> m;
    double simT = std::numeric_limits<double>::quiet_NaN();
    // Both sorted: the events handled in the previous frame, and those
    // listed in this one.
    std::vector<Seen> seen, cur;
    // Board slot -> firmware LED of every key the model holds pressed.
    std::vector<std::pair<int64_t, int>> down;
    std::optional<std::unordered_map<int64_t, int>> slotOf;
    std::vector<KeyEvent> ev;

    std::pair<int64_t, int>* held(int64_t bs) {
        for (auto& d : down) {
            if (d.first == bs) return &d;
        }
        return nullptr;
    }
    bool wasSeen(const Seen& s) const { return std::binary_search(seen.begin(), seen.end(), s); }

    void apply(const KeyEvent& e) {
        if (e.down) {
            if (auto* d = held(e.bs)) {
                d->second = e.ks;
            } else {
                down.emplace_back(e.bs, e.ks);
            }
            m->key(e.ks, true);
            return;
        }
        auto it =
            std::find_if(down.begin(), down.end(), [&](const auto& d) { return d.first == e.bs; });
        if (it == down.end()) {
            m->key(e.ks, false);
        } else {
            m->key(it->second, false);
            down.erase(it);
        }
    }
};

// This thread's runners, one per mode and layout. Confined to the thread, so
// nothing is locked.
struct K99Runners {
    std::unordered_map<K99RunKey, std::unique_ptr<K99Runner>, RunKeyHash> m;
};

template <typename R>
R& runner(Fx fx, const K99Sig& sig) {
    thread_local K99Runners runners;
    std::unique_ptr<K99Runner>& slot = runners.m[K99RunKey{fx, sig}];
    if (R* r = dynamic_cast<R*>(slot.get()); r && r->fx == fx) return *r;
    slot = std::make_unique<R>(fx);
    return static_cast<R&>(*slot);
}

// Stable insertion sort by time: a frame brings a handful of events, mostly
// in order already, and this never allocates.
void sortByTime(std::vector<KeyEvent>& ev) {
    for (size_t i = 1; i < ev.size(); ++i) {
        KeyEvent e = ev[i];
        size_t j = i;
        while (j > 0 && ev[j - 1].t > e.t) {
            ev[j] = ev[j - 1];
            --j;
        }
        ev[j] = e;
    }
}

Frame renderAmb(Fx fx, double t, double speed, const KeySlots& keys, const Transform& tr) {
    if (keys.empty()) return Frame(kFrameBytes, 0);
    const double stepLen = K99Core::period(fx) * K99Core::tick;
    double x = std::fmod(t, 100000.0) * speed;
    if (tr.reverse) x = -x;
    const std::optional<int64_t> steps = wholeSteps(x, stepLen);
    if (!steps) return Frame(kFrameBytes, 0);

    const K99Sig sig = K99Sig::of(keys);
    const std::vector<int>& map = k99Map(keys, sig, tr.flipH, tr.flipV);
    if (K99Core::direct(fx)) return onBoard(K99Core::directFrame(fx, *steps), keys, map);

    // Model modes only run forwards; going back, or jumping too far ahead,
    // starts a fresh model that is warmed up to the step shown.
    K99AmbRunner& r = runner<K99AmbRunner>(fx, sig);
    const int64_t H = *steps < 0 ? -*steps : *steps;
    if (!r.m || H < r.n || H > r.n + k99MaxJump) {
        r.m = K99Core::make(fx);
        r.n = H - k99Warm;
    }
    while (r.n < H) {
        r.m->step();
        r.n += 1;
    }
    return onBoard(r.m->out, keys, map);
}

Frame renderKey(Fx fx, double t, const Presses& presses, const HeldSlots& heldSlots, double speed,
                const KeySlots& keys) {
    if (keys.empty() || !std::isfinite(t) || !std::isfinite(speed)) return Frame(kFrameBytes, 0);
    const K99Sig sig = K99Sig::of(keys);
    const std::vector<int>& map = k99Map(keys, sig, false, false);
    K99KeyRunner& r = runner<K99KeyRunner>(fx, sig);

    const double d = K99Core::period(fx) * K99Core::tick / std::max(speed, 0.05);
    // A small step back keeps the model, which then waits until time passes
    // its clock again.
    if (std::isnan(r.simT) || r.simT - 0.5 > t || t > r.simT + k99MaxJump * d) {
        r.m = K99Core::make(fx);
        r.seen.clear();
        r.down.clear();
        for (int64_t i = 0; i < k99Warm; ++i) r.m->step();
        r.simT = t - d;
    }
    if (!r.slotOf) {
        r.slotOf.emplace();
        for (size_t i = 0; i < keys.size() && i < map.size(); ++i) {
            r.slotOf->try_emplace(keys[i].slot, map[i]);
        }
    }
    auto ledOf = [&](const Press& p) {
        const auto it = r.slotOf->find(p.slot);
        return it != r.slotOf->end() ? it->second : ledAt(keys, p.x, p.y);
    };

    r.ev.clear();
    r.cur.clear();
    for (const Press& p : presses) {
        // A press that cannot be placed in time never reaches the model.
        if (!std::isfinite(p.t)) continue;
        const Seen press{p.slot, p.t, false};
        r.cur.push_back(press);
        if (!r.wasSeen(press)) r.ev.push_back({p.t, p.slot, ledOf(p), true});
        if (p.up && std::isfinite(*p.up)) {
            const Seen release{p.slot, *p.up, true};
            r.cur.push_back(release);
            if (!r.wasSeen(release)) r.ev.push_back({*p.up, p.slot, ledOf(p), false});
        }
    }
    // Releases the player lost: a key the model still holds that is neither
    // held nor listed as pressed is released now.
    const bool lost = std::any_of(r.down.begin(), r.down.end(),
                                  [&](const auto& dn) { return !heldSlots.count(dn.first); });
    if (lost) {
        for (const auto& dn : r.down) {
            // Plain names, not a structured binding: the lambdas below take
            // them, which clang 14 (the fuzz builds) cannot do with a binding.
            const auto& bs = dn.first;
            const auto& led = dn.second;
            if (heldSlots.count(bs)) continue;
            const bool listed = std::any_of(presses.begin(), presses.end(),
                                            [&](const Press& p) { return p.slot == bs && !p.up; });
            const bool releasing = std::any_of(
                r.ev.begin(), r.ev.end(), [&](const KeyEvent& e) { return e.bs == bs && !e.down; });
            if (!listed && !releasing) r.ev.push_back({t, bs, led, false});
        }
    }
    std::sort(r.cur.begin(), r.cur.end());
    r.cur.erase(std::unique(r.cur.begin(), r.cur.end()), r.cur.end());
    std::swap(r.seen, r.cur);
    sortByTime(r.ev);

    // Every event reaches the model before the first step that ends after
    // it; the rest, after the last step due, still in this frame.
    size_t next = 0;
    if (t >= r.simT + d) {
        do {
            while (next < r.ev.size() && r.ev[next].t <= r.simT + d) r.apply(r.ev[next++]);
            r.m->step();
            r.simT += d;
        } while (t >= r.simT + d);
    }
    while (next < r.ev.size()) r.apply(r.ev[next++]);
    return onBoard(r.m->out, keys, map);
}

}  // namespace

K99Sig K99Sig::of(const KeySlots& keys) {
    if (keys.empty()) return {};
    return K99Sig{static_cast<int64_t>(keys.size()), RenderContext::digestOf(keys)};
}

Point toK99(const KeySlots& keys, double x, double y) {
    if (keys.empty()) return {x, y};
    return Extent(keys).toBox(x, y);
}

const std::vector<int>& k99Map(const KeySlots& keys, const K99Sig& sig, bool fh, bool fv) {
    static std::mutex k99Lock;  // guards cache
    // Entries are never removed or replaced, so references stay valid.
    static std::unordered_map<K99MapKey, std::vector<int>, MapKeyHash> cache;
    const K99MapKey key{sig, fh, fv};
    {
        std::lock_guard lock(k99Lock);
        if (auto it = cache.find(key); it != cache.end()) return it->second;
    }
    // Computed outside the lock: two threads may both compute a layout; the
    // first to store wins, with an equal value.
    std::vector<int> map;
    map.reserve(keys.size());
    if (!fh && !fv && isK99(keys)) {
        for (const KeySlot& k : keys) map.push_back(static_cast<int>(k.slot));
    } else {
        const Extent ext(keys);
        const Rect& box = ReactiveEffect::keyBox();
        for (const KeySlot& k : keys) {
            Point p = ext.toBox(k.rect.midX(), k.rect.midY());
            if (fh) p.x = box.x + (box.x + box.w) - p.x;
            if (fv) p.y = box.y + (box.y + box.h) - p.y;
            map.push_back(nearestK99(p.x, p.y));
        }
    }
    std::lock_guard lock(k99Lock);
    return cache.try_emplace(key, std::move(map)).first->second;
}

ReactiveEffect::RenderTFn k99Amb(Fx fx) {
    return [fx](double t, double speed, const KeySlots& keys, const Transform& tr) {
        return renderAmb(fx, t, speed, keys, tr);
    };
}

ReactiveEffect::RenderFn k99Key(Fx fx) {
    return [fx](double t, const Presses& presses, const HeldSlots& held, double speed,
                const KeySlots& keys) { return renderKey(fx, t, presses, held, speed, keys); };
}

const std::vector<ReactiveEffect>& k99Effects() {
    static const std::vector<ReactiveEffect> list = [] {
        std::vector<ReactiveEffect> out;
        for (Fx fx : K99Core::allCases()) {
            if (K99Core::reactive(fx)) continue;
            ReactiveEffect e;
            e.name = std::string(K99Core::rawValue(fx));
            e.ambient = true;
            e.renderT = k99Amb(fx);
            e.render = [fx](double t, const Presses&, const HeldSlots&, double speed,
                            const KeySlots& keys) {
                return renderAmb(fx, t, speed, keys, Transform{});
            };
            out.push_back(std::move(e));
        }
        return out;
    }();
    return list;
}

const std::vector<ReactiveEffect>& k99Reactive() {
    static const std::vector<ReactiveEffect> list = [] {
        std::vector<ReactiveEffect> out;
        for (Fx fx : K99Core::allCases()) {
            if (!K99Core::reactive(fx)) continue;
            ReactiveEffect e;
            e.name = std::string(K99Core::rawValue(fx));
            e.render = k99Key(fx);
            out.push_back(std::move(e));
        }
        return out;
    }();
    return list;
}

}  // namespace ovik
