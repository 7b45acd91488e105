/*
 * Turns the canvas simulations into keyboard frames and adds two effects computed straight from
 * the time, the key slot and, for one of them, the key position. For a simulation, renderCanvas
 * finds the stage for the layout and flips, hands it to the calling thread's Runs, which advances
 * the simulation in fixed ticks, and then packs the sampled colours by key slot. Simulation state
 * is per thread and keyed by effect name, so it needs no lock, while stages are shared between
 * threads behind a mutex. starry and auroraRipple keep no state between calls: the hashes of slot
 * and event number make the same moment give the same colours again.
 */
#include "effects/vendor/ipi_effects.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <utility>

#include "boards/key_map.h"
#include "boards/render_board.h"
#include "effects/ambient_list.h"
#include "effects/meters.h"
#include "effects/render_context.h"
#include "effects/vendor/fgg_core.h"
#include "effects/vendor/ipi_canvas.h"

namespace ovik {

namespace IpiCore {

namespace {

// A whole number for hashing; values too large for 64 bits (never met at
// sane speeds) give 0 instead of undefined behaviour.
int64_t whole(double v) {
    const double f = std::floor(v);
    // Written as a negated range test so that NaN, which fails both comparisons, also gives 0.
    if (!(f > -9.2e18 && f < 9.2e18)) return 0;
    return static_cast<int64_t>(f);
}

Rgb scaled(const Rgb& c, double k) {
    return {c.r * k, c.g * k, c.b * k};
}

void addTo(Rgb& acc, const Rgb& c, double k) {
    acc.r += c.r * k;
    acc.g += c.g * k;
    acc.b += c.b * k;
}

}  // namespace

Runs& Runs::mine() {
    thread_local Runs runs;
    return runs;
}

// The result refers to the simulation's own buffer, so use it before the next call with the same
// key on this thread, which may replace the simulation.
const std::vector<Rgb>& Runs::frame(std::string_view key, bool live, double now, double speed,
                                    const Stage& stage, const RawFn& raw, const MakeFn& make) {
    auto it = runs.find(key);
    // A run starts over when it has no simulation, the stage tag differs, the clock went back or
    // the gap since the last frame is too long. One thread that alternates between two layouts
    // under one name therefore restarts at every switch.
    const bool rebuild = it == runs.end() || !it->second.sim ||
                         it->second.sim->st.tag != stage.tag || it->second.now > now ||
                         now - it->second.now > maxGap;
    if (rebuild) {
        if (it == runs.end()) it = runs.emplace(std::string(key), Run{}).first;
        Run& fresh = it->second;
        // The same layout again: let the simulation start over in the memory
        // it holds, so a restart allocates nothing.
        const bool reuse = fresh.sim && fresh.sim->st.tag == stage.tag && fresh.sim->restart();
        if (!reuse) {
            fresh.sim = make(stage);
            if (fresh.sim) fresh.sim->keepSampledOnly();
        }
        fresh.an = Analyser{};
        fresh.heard = false;
        fresh.now = fresh.simT = now;
        // A preview starts its tick clock behind simT, so the first frame already has ticks to run
        // and shows a picture in progress. A live run starts level and takes its first step on a
        // later frame.
        fresh.tickT = fresh.nextAudio = live ? now : now - previewLead;
    }
    Run& run = it->second;
    static const std::vector<Rgb> none;
    if (!run.sim) return none;

    // The floor of 0.05 keeps simulation time moving at zero or negative speed: 0.5 s at speed 0
    // still adds 0.025 s. Straight after a rebuild the difference is 0.
    run.simT += (now - run.now) * std::max(speed, 0.05);
    run.now = now;

    const bool listens = run.sim->wantsAudio();
    std::optional<Spectrum> heard;
    // Read at most once per frame, so the ticks caught up in this frame share one spectrum.
    if (live && listens) heard = raw();

    int steps = 0;
    // Time short of a whole tick stays in simT - tickT and counts towards the next frame, which
    // keeps the pace independent of the frame rate.
    while (steps < maxSteps && run.simT >= run.tickT + tick) {
        run.tickT += tick;
        if (listens && run.tickT >= run.nextAudio) {
            // Taking the later of the two times stops missed analyses from piling up after a jump
            // in tickT. Ticks between analyses get the previous AudioFrame again.
            run.nextAudio = std::max(run.tickT, run.nextAudio + 1.0 / 33);
            const Spectrum spectrum = heard ? *heard : FggCore::demoRaw(run.tickT);
            AudioFrame& f = run.frame;
            run.an.bytes(spectrum, f.bytes);
            double low = 0;
            for (size_t i = 0; i < std::min<size_t>(6, f.bytes.size()); ++i) low += f.bytes[i];
            f.time = run.tickT * 1000;
            // 1530 is 6 * 255, so six entries at 255 give a bass of 1.
            f.bass = low / 1530;
            run.heard = true;
        }
        // True just for the last step of this frame, either because the cap is reached or because
        // no further tick fits. It has to be set before step runs.
        run.sim->seen = steps + 1 >= maxSteps || run.simT < run.tickT + tick;
        run.sim->step(run.tickT * 1000, run.heard ? &run.frame : nullptr);
        // At the cap the remaining backlog is dropped. Otherwise a slow thread would carry it into
        // the next frame and keep running the maximum number of steps.
        if (++steps == maxSteps) run.tickT = run.simT;
    }
    // Without a step the picture is unchanged, so the colours sampled earlier are returned again.
    if (steps > 0) run.sim->sample();
    return run.sim->out;
}

const std::vector<Rgb>& starPal() {
    // Components are 0..1 here, unlike the canvas colours. starry limits its index to 6, so the
    // palette must keep at least seven entries.
    static const std::vector<Rgb> pal{{1.0, 0.42, 0.76}, {0.3, 0.92, 1.0}, {0.7, 0.45, 1.0},
                                      {0.42, 1.0, 0.58}, {1.0, 0.63, 0.3}, {1.0, 0.88, 0.38},
                                      {0.42, 0.62, 1.0}};
    return pal;
}

const std::vector<Rgb>& auroraPal() {
    static const std::vector<Rgb> pal{
        {0.2, 0.35, 1.0}, {0.55, 0.3, 1.0}, {1.0, 0.4, 0.78}, {0.22, 0.88, 1.0}};
    return pal;
}

const std::vector<Rgb>& ripplePal() {
    static const std::vector<Rgb> pal{{0.92, 0.95, 1.0}, {1.0, 0.5, 0.85},  {0.4, 1.0, 0.95},
                                      {0.75, 0.55, 1.0}, {1.0, 0.85, 0.45}, {0.5, 1.0, 0.62}};
    return pal;
}

// One unit of x goes once round the palette, with the last colour blending back into the first.
// With four colours, x = 1.375 gives v = 1.5, halfway between entries 1 and 2. A tiny negative x
// can round v up to n itself, which the modulo turns into entry 0.
Rgb cyc(const std::vector<Rgb>& pal, double x) {
    if (pal.empty()) return {};
    const size_t n = pal.size();
    const double v = (x - std::floor(x)) * static_cast<double>(n);
    const size_t i = static_cast<size_t>(std::trunc(v)) % n;
    const size_t j = (i + 1) % n;
    const double u = v - std::floor(v);
    const double s = u * u * (3 - 2 * u);
    const Rgb& a = pal[i];
    const Rgb& b = pal[j];
    return {a.r + (b.r - a.r) * s, a.g + (b.g - a.g) * s, a.b + (b.b - a.b) * s};
}

// Each slot runs its own cycle of 2.8 to 5.4 s, and the cycle number n feeds the hash, so lit
// share and colour change from cycle to cycle. With hashes of 0.5 the period is 4.1 s and lit is
// 0.7: full brightness at u = 0.35, black from u = 0.7 on. The squared sine is 0 at both ends, so
// the colour changes while the key is dark.
Rgb starry(double t, int64_t slot) {
    const double period = 2.8 + 2.6 * hash(slot, 11);
    const double a = 7 * hash(slot, 12) + t / period;
    const int64_t n = whole(a);
    const double u = a - std::floor(a);
    const double lit = 0.55 + 0.3 * hash(slot, 3 * n + 1);
    if (u >= lit) return {};
    const double s = std::sin(std::numbers::pi * u / lit);
    const size_t m = std::min<size_t>(6, static_cast<size_t>(7 * hash(slot, 3 * n + 2)));
    return scaled(starPal()[m], s * s);
}

Rgb auroraRipple(double t, int64_t slot, double x, double y) {
    const double s0 = std::sin(2 * y - 0.13 * t);
    const double s1 = std::sin(1.3 * x - 1.9 * y - 0.17 * t);
    const double s2 = std::sin(2.3 * x + 0.21 * t + 1.4 * s0);
    Rgb c = scaled(cyc(auroraPal(), 0.03 * t + 0.6 * x + 0.14 * s1 + 0.2 * s2),
                   0.55 + 0.18 * (0.5 + 0.5 * s2) + 0.08 * s1);

    // A ripple starts every 0.8 s and lives 2.4 s, so up to three overlap.
    const int64_t k = whole(t / 0.8);
    // Hashing the ripple number without the slot makes every key agree on centre and colour. At t
    // = 2.0, k is 2 and the ripples are 0.4, 1.2 and 2.0 s old.
    for (int64_t i = 0; i < 3; ++i) {
        const int64_t r = k - i;
        const double age = t - 0.8 * static_cast<double>(r);
        // Besides ending old ripples, this keeps the base of the pow below positive; a negative
        // base with exponent 1.2 would give NaN.
        if (!(age >= 0 && age < 2.4)) continue;
        const double cx = 0.05 + 0.9 * hash(r, 31);
        const double cy = 0.15 + 0.7 * hash(r, 32);
        // Distance in units of the key map's height.
        const double dx = (x - cx) * 655 / 240, dy = y - cy;
        const double d = std::sqrt(dx * dx + dy * dy);
        // The ring's radius grows by 0.55 per second with a soft edge of 0.09. At age 1.2 the
        // radius is 0.66, so a key at distance 0.75 has e = 1 and an amp of about 0.18.
        const double e = (d - 0.55 * age) / 0.09;
        const double amp = 1.1 * std::exp(-e * e) * std::pow(1 - age / 2.4, 1.2);
        addTo(c, ripplePal()[std::min<size_t>(5, static_cast<size_t>(6 * hash(r, 33)))], amp);
    }

    // Sparkles: each slot counts through 1.1 periods a second from its own offset, and about 6% of
    // the periods flash.
    const double v = 50 * hash(slot, 41) + 1.1 * t;
    const int64_t m = whole(v);
    if (hash(slot, m + 977) < 0.06) {
        // Rises over the first twentieth of the period and then decays to about 0.01, so there is
        // no visible jump when the next period begins.
        const double f = v - std::floor(v);
        const double e = std::exp(-4.5 * f) * std::min(1.0, 20 * f);
        addTo(c, ripplePal()[std::min<size_t>(5, static_cast<size_t>(6 * hash(slot, m + 31)))], e);
    }
    return {std::min(c.r, 1.0), std::min(c.g, 1.0), std::min(c.b, 1.0)};
}

namespace {

// Every layout's sampling map, built once for the process.
struct StageCache {
    std::mutex lock;  // guards stages
    std::map<std::string, std::shared_ptr<const Stage>, std::less<>> stages;
};

StageCache& stageCache() {
    static StageCache cache;
    return cache;
}

void appendNum(std::string& s, double v) {
    char buf[32];
    // Writes the shortest text that reads back as the same double, so different values give
    // different keys. That takes at most 24 characters, which fit the buffer.
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, res.ptr);
}

void appendRect(std::string& s, const Rect& r) {
    appendNum(s, r.x);
    s += ',';
    appendNum(s, r.y);
    s += ',';
    appendNum(s, r.w);
    s += ',';
    appendNum(s, r.h);
}

// The layout's identity: the key count, the first and last rectangle, a
// digest of the whole layout (layoutDigest, so layouts that agree at both
// ends still differ), and the flips. Built into the thread's own buffer, so a
// frame allocates nothing once the buffer has grown.
const std::string& layoutKey(const KeySlots& keys, bool flipH, bool flipV) {
    // The returned reference is overwritten by the next call on this thread. stageFor still uses
    // it after building the stage, so nothing in that build may call layoutKey.
    thread_local std::string key;
    key.clear();
    appendNum(key, static_cast<double>(keys.size()));
    key += '-';
    appendRect(key, keys.empty() ? Rect{} : keys.front().rect);
    key += '-';
    appendRect(key, keys.empty() ? Rect{} : keys.back().rect);
    key += '-';
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, RenderContext::digestOf(keys), 16);
    key.append(buf, res.ptr);
    key += flipH ? "-true" : "-false";
    key += flipV ? "-true" : "-false";
    return key;
}

}  // namespace

std::shared_ptr<const Stage> stageFor(const KeySlots& keys, bool flipH, bool flipV) {
    const std::string& key = layoutKey(keys, flipH, flipV);
    StageCache& cache = stageCache();
    {
        std::lock_guard<std::mutex> hold(cache.lock);
        if (auto it = cache.stages.find(key); it != cache.stages.end()) return it->second;
    }
    // Built outside the lock; two threads that miss at once build the same
    // stage and the later store wins.
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        const double x = keys[i].rect.midX(), y = keys[i].rect.midY();
        // The first key seeds the bounds; starting from 0 would stretch the box to the origin and
        // shift flipped keys.
        minX = i == 0 ? x : std::min(minX, x);
        maxX = i == 0 ? x : std::max(maxX, x);
        minY = i == 0 ? y : std::min(minY, y);
        maxY = i == 0 ? y : std::max(maxY, y);
    }
    std::vector<StageKey> entries;
    entries.reserve(keys.size());
    for (const KeySlot& k : keys) {
        const double x = k.rect.midX(), y = k.rect.midY();
        // Flipping mirrors the centres inside their own bounds: with centres from 10 to 90, a key
        // at 30 moves to 70.
        entries.push_back(
            {flipH ? minX + maxX - x : x, flipV ? minY + maxY - y : y, k.rect.w, k.rect.h, k.code});
    }
    auto built = std::make_shared<const Stage>(stage(entries, key));
    std::lock_guard<std::mutex> hold(cache.lock);
    cache.stages.insert_or_assign(key, built);
    return built;
}

}  // namespace IpiCore

namespace {

Frame renderCanvas(const std::string& name, bool music, const IpiCore::MakeFn& make, double t,
                   double speed, const KeySlots& keys, const Transform& transform) {
    // Only a board's player thread hears the live music; anything else
    // (previews, thumbnails) listens to the synthetic spectrum.
    const bool live = RenderContext::board().has_value();
    const std::shared_ptr<const IpiCore::Stage> st =
        IpiCore::stageFor(keys, transform.flipH, transform.flipV);
    // Time reversal does not apply to a simulation; music keeps its own pace.
    if (music) speed = 1;
    const std::vector<Rgb>& out = IpiCore::Runs::mine().frame(
        name, live, t, speed, *st, [t] { return AudioMeter::shared().read(t).raw; }, make);

    // Keys sharing a slot show the later key's colour.
    thread_local std::array<Rgb, KeyMap::slotCount> colour;
    thread_local std::array<bool, KeyMap::slotCount> set;
    // The arrays outlive the call, so slots set by an earlier frame or another layout must be
    // cleared first.
    set.fill(false);
    // When there is no simulation, out is empty, no slot is set and the frame is black.
    for (size_t i = 0; i < std::min(keys.size(), out.size()); ++i) {
        const int64_t s = keys[i].slot;
        if (s < 0 || s >= KeyMap::slotCount) continue;
        colour[static_cast<size_t>(s)] = out[i];
        set[static_cast<size_t>(s)] = true;
    }
    // The lambda reaches the thread_local arrays without capturing them, so it has to run on this
    // thread.
    return ReactiveEffect::pack(keys, [](const KeySlot& k) {
        if (k.slot < 0 || k.slot >= KeyMap::slotCount || !set[static_cast<size_t>(k.slot)]) {
            return Rgb{};
        }
        return colour[static_cast<size_t>(k.slot)];
    });
}

template <typename S>
IpiCore::MakeFn maker() {
    return [](const IpiCore::Stage& st) -> std::unique_ptr<IpiCore::Sim> {
        return std::make_unique<S>(st);
    };
}

}  // namespace

// The name is also the key of the run, so two canvas effects with the same name would take turns
// replacing or advancing one simulation.
ReactiveEffect ipiCanvas(std::string name, bool music, IpiCore::MakeFn make) {
    ReactiveEffect e;
    e.name = std::move(name);
    e.ambient = true;
    e.music = music;
    // Shared, so copies of the effect and of its two render functions use one factory.
    auto m = std::make_shared<const IpiCore::MakeFn>(std::move(make));
    e.renderT = [name = e.name, music, m](double t, double speed, const KeySlots& keys,
                                          const Transform& transform) {
        return renderCanvas(name, music, *m, t, speed, keys, transform);
    };
    // Copies renderT, which must be set before this. Presses and held keys have no influence, and
    // the layout is drawn unflipped.
    e.render = [renderT = e.renderT](double t, const Presses&, const HeldSlots&, double speed,
                                     const KeySlots& keys) {
        return renderT(t, speed, keys, Transform{});
    };
    return e;
}

const std::vector<ReactiveEffect>& ipiEffects() {
    static const std::vector<ReactiveEffect> list = [] {
        std::vector<ReactiveEffect> v;
        v.push_back(ipiCanvas("侧向扫动", false, maker<IpiCore::SideSim>()));
        v.push_back(ipiCanvas("硫火余烬", false, maker<IpiCore::BrimSim>()));
        v.push_back(ipiCanvas("狂欢派对", true, maker<IpiCore::PartySim>()));
        v.push_back(ipiCanvas("幻彩回廊", true, maker<IpiCore::PrismSim>()));
        v.push_back(amb("繁星点点", [](double p, const KeySlot& key, double, double) {
            return IpiCore::starry(p, key.slot);
        }));
        v.push_back(amb("极光涟漪", [](double p, const KeySlot& key, double x, double y) {
            return IpiCore::auroraRipple(p, key.slot, x, y);
        }));
        return v;
    }();
    return list;
}

}  // namespace ovik
