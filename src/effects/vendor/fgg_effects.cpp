#include "effects/vendor/fgg_effects.h"

#include <array>
#include <cmath>
#include <compare>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "boards/frame_link.h"
#include "boards/frame_pool.h"
#include "boards/key_fit.h"
#include "boards/render_board.h"
#include "effects/ambient_groups.h"
#include "effects/meters.h"
#include "effects/render_context.h"
#include "effects/vendor/fgg_sims.h"

namespace ovik {

namespace {

// What tells one layout and mirroring from another: the key count, a digest
// of the whole layout (every key's place, usage and slot) and the two flips.
struct GridSig {
    uint64_t n = 0;
    uint64_t digest = 0;
    bool flipH = false, flipV = false;

    auto operator<=>(const GridSig&) const = default;

    static GridSig of(const KeySlots& keys, bool fh, bool fv) {
        return GridSig{static_cast<uint64_t>(keys.size()), RenderContext::digestOf(keys), fh, fv};
    }

    std::string text() const {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%llu-%016llx-%s-%s", static_cast<unsigned long long>(n),
                      static_cast<unsigned long long>(digest), flipH ? "true" : "false",
                      flipV ? "true" : "false");
        return buf;
    }
};

struct GridCache {
    std::mutex lock;  // guards grids
    std::map<GridSig, std::shared_ptr<const FggCore::Grid>> grids;
};

GridCache& gridCache() {
    static GridCache cache;
    return cache;
}

std::shared_ptr<const FggCore::Grid> buildGrid(const KeySlots& keys, const GridSig& sig) {
    KeyFit::use(keys);
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        const double cx = keys[i].rect.midX(), cy = keys[i].rect.midY();
        minX = i == 0 ? cx : std::min(minX, cx);
        maxX = i == 0 ? cx : std::max(maxX, cx);
        minY = i == 0 ? cy : std::min(minY, cy);
        maxY = i == 0 ? cy : std::max(maxY, cy);
    }
    const std::set<int64_t>& drop = KeyFit::heartDrop();
    std::vector<FggCore::GridKey> list;
    list.reserve(keys.size());
    for (const KeySlot& k : keys) {
        const double cx = k.rect.midX(), cy = k.rect.midY();
        const int64_t hc = KeyFit::heartCode(k);
        list.push_back({sig.flipH ? minX + maxX - cx : cx, sig.flipV ? minY + maxY - cy : cy,
                        k.rect.w, k.rect.h, k.code,
                        FggCore::isHeartCode(hc) && drop.count(hc) == 0});
    }
    return std::make_shared<const FggCore::Grid>(FggCore::grid(list, sig.text()));
}

// This thread's runs, one set per board it rendered for (a player thread
// renders for one; a thread that renders for none has the unnamed set).
// Confined to the thread, so nothing is locked.
FggCore::Runs& threadRuns() {
    thread_local std::vector<std::pair<std::optional<std::string>, std::unique_ptr<FggCore::Runs>>>
        sets;
    const std::optional<std::string>& board = RenderContext::board();
    for (auto& [b, runs] : sets) {
        if (b == board) return *runs;
    }
    sets.emplace_back(board, std::make_unique<FggCore::Runs>());
    return *sets.back().second;
}

Frame renderFgg(const std::string& name, bool music, const FggCore::MakeSim& make, double t,
                double speed, const KeySlots& keys, const Transform& tr) {
    if (keys.empty()) return Frame(kFrameBytes, 0);
    // Only a board's player thread hears the music.
    const bool live = RenderContext::board().has_value();
    const std::shared_ptr<const FggCore::Grid> grid = fggGrid(keys, tr.flipH, tr.flipV);

    // Only a music effect asks the meter: the others draw the same without it.
    const FggCore::RawFn raw =
        music ? FggCore::RawFn([t] { return AudioMeter::shared().read(t).raw; }) : nullptr;
    const std::vector<Rgb>& out =
        threadRuns().frame(name, live, t, music ? 1.0 : speed, *grid, raw, make);

    // Key i takes colour i; of keys sharing a slot the last one with a
    // colour wins, and a slot no key has a colour for stays dark.
    KeyFit::use(keys);
    Frame frame = FramePool::take();
    const size_t n = std::min(keys.size(), out.size());
    const std::vector<int64_t>* slots = RenderContext::layoutSlots(keys);
    for (size_t i = 0; i < n; ++i) {
        const int64_t s = slots != nullptr ? (*slots)[i] : keys[i].slot;
        if (s < 0 || s >= static_cast<int64_t>(kFrameSlots)) continue;
        uint8_t* px = frame.data() + static_cast<size_t>(s) * 3;
        px[0] = ReactiveEffect::channelByte(out[i].r);
        px[1] = ReactiveEffect::channelByte(out[i].g);
        px[2] = ReactiveEffect::channelByte(out[i].b);
    }
    return frame;
}

}  // namespace

std::shared_ptr<const FggCore::Grid> fggGrid(const KeySlots& keys, bool flipH, bool flipV) {
    const GridSig sig = GridSig::of(keys, flipH, flipV);
    // A player asks for the same grid frame after frame: the last one this
    // thread was handed answers without the shared cache's lock.
    thread_local std::optional<GridSig> lastSig;
    thread_local std::shared_ptr<const FggCore::Grid> last;
    if (lastSig == sig) return last;
    GridCache& cache = gridCache();
    std::shared_ptr<const FggCore::Grid> grid;
    {
        std::lock_guard<std::mutex> hold(cache.lock);
        if (auto it = cache.grids.find(sig); it != cache.grids.end()) grid = it->second;
    }
    if (!grid) {
        // Built outside the lock; two threads that miss at once build equal grids.
        grid = buildGrid(keys, sig);
        std::lock_guard<std::mutex> hold(cache.lock);
        cache.grids[sig] = grid;
    }
    lastSig = sig;
    last = grid;
    return grid;
}

ReactiveEffect fggEffect(std::string name, bool music, FggCore::MakeSim make) {
    ReactiveEffect e;
    e.name = std::move(name);
    e.ambient = true;
    e.music = music;
    e.screen = false;
    e.renderT = [name = e.name, music, make](double t, double speed, const KeySlots& keys,
                                             const Transform& tr) {
        return renderFgg(name, music, make, t, speed, keys, tr);
    };
    e.render = [name = e.name, music, make](double t, const Presses&, const HeldSlots&,
                                            double speed, const KeySlots& keys) {
        return renderFgg(name, music, make, t, speed, keys, Transform{});
    };
    return e;
}

const std::vector<ReactiveEffect>& fggMusic() {
    static const std::vector<ReactiveEffect> list = [] {
        std::vector<ReactiveEffect> v;
        for (const FggTheme& theme : fggThemes()) {
            for (int m = 0; m < static_cast<int>(FggCore::modes().size()); ++m) {
                std::string name(FggCore::modes()[static_cast<size_t>(m)]);
                name += "·";
                name += theme.name;
                v.push_back(fggEffect(std::move(name), true, [m, theme](const FggCore::Grid& g) {
                    return FggCore::makeMusic(g, m, theme);
                }));
            }
        }
        v.push_back(fggEffect("等离子闪电", true, FggCore::makePlasma));
        return v;
    }();
    return list;
}

const std::vector<ReactiveEffect>& fggAmbient() {
    static const std::vector<ReactiveEffect> list = {
        fggEffect("霓虹极光", false, FggCore::makeAurora)};
    return list;
}

namespace FggCore {

std::unique_ptr<Sim> makeMusic(const Grid& g, int mode, const FggTheme& theme) {
    return std::make_unique<MusicSim>(g, mode, theme);
}

std::unique_ptr<Sim> makePlasma(const Grid& g) {
    return std::make_unique<PlasmaSim>(g);
}

std::unique_ptr<Sim> makeAurora(const Grid& g) {
    return std::make_unique<AuroraSim>(g);
}

}  // namespace FggCore

}  // namespace ovik
