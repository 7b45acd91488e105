#include "effects/showcase/hourglass_sim.h"

#include <algorithm>
#include <cstdlib>

#include "effects/frame_rules.h"

namespace ovik::ExtraCore {

namespace {

constexpr size_t kGrains = 40;
constexpr int64_t kNeck = 9;

}  // namespace

Hourglass::Hourglass() : Sim(0.075) {
    rnd.s = 41;
    gs_.reserve(kGrains);
    order_.reserve(kGrains);
    reset();
}

bool Hourglass::ok(int64_t r, int64_t c) {
    return r >= 0 && r < R && c >= 0 && c < C && hw[static_cast<size_t>(r)] >= std::abs(c - kNeck);
}

void Hourglass::reset() {
    gs_.clear();
    up_ = false;
    idle_ = 0;
    flips_ = 0;
    // The upper chamber fills from its bottom row up, each row left to right.
    struct Span {
        int64_t r, c0, c1;
    };
    constexpr Span spans[] = {{2, 5, 13}, {1, 2, 16}, {0, 1, 17}};
    for (const Span& s : spans) {
        for (int64_t c = s.c0; c <= s.c1 && gs_.size() < kGrains; ++c) {
            gs_.push_back({s.r, c, s.r, c, static_cast<double>(c) / C * 0.85 + s.r * 0.06});
        }
    }
}

void Hourglass::step() {
    std::array<bool, R * C> occ{};
    auto at = [](int64_t r, int64_t c) { return static_cast<size_t>(r * C + c); };
    for (Grain& g : gs_) {
        g.pr = g.r;
        g.pc = g.c;
        occ[at(g.r, g.c)] = true;
    }
    ++n_;

    // Lower grains first, each row in a fresh shuffled order; equal draws keep
    // the grains' own order. The index decides last, so the order is total
    // and a plain sort (which, unlike a stable one, needs no scratch memory
    // on the player thread) gives it.
    order_.clear();
    for (size_t i = 0; i < gs_.size(); ++i) order_.push_back(i);
    std::sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
        if (gs_[a].r != gs_[b].r) return gs_[a].r > gs_[b].r;
        const double ha = hash(static_cast<int64_t>(a), n_);
        const double hb = hash(static_cast<int64_t>(b), n_);
        if (ha != hb) return ha < hb;
        return a < b;
    });

    auto isFree = [&](int64_t r, int64_t c) { return ok(r, c) && !occ[at(r, c)]; };
    bool moved = false;
    for (size_t i : order_) {
        Grain& g = gs_[i];
        auto moveTo = [&](int64_t r, int64_t c) {
            occ[at(g.r, g.c)] = false;
            occ[at(r, c)] = true;
            g.r = r;
            g.c = c;
            moved = true;
        };
        // Only the neck lets sand down out of row 2.
        const bool throughNeck = g.r != 2 || g.c == kNeck;
        if (isFree(g.r + 1, g.c) && throughNeck) {
            moveTo(g.r + 1, g.c);
            continue;
        }
        const int64_t s = rnd.next() >= 0.5 ? 1 : -1;
        if (g.r != 2) {
            if (isFree(g.r + 1, g.c + s)) {
                moveTo(g.r + 1, g.c + s);
                continue;
            }
            if (isFree(g.r + 1, g.c - s)) {
                moveTo(g.r + 1, g.c - s);
                continue;
            }
        }
        if (g.r <= 2) {
            // Lying on sand: rest. Otherwise slide towards the neck.
            if (ok(g.r + 1, g.c) && throughNeck) continue;
            const int64_t c = g.c < kNeck ? g.c + 1 : g.c - 1;
            if (isFree(g.r, c)) moveTo(g.r, c);
        } else {
            // The lower chamber spreads outwards.
            const int64_t c = g.c < kNeck ? g.c - 1 : g.c > kNeck ? g.c + 1 : g.c + s;
            if (isFree(g.r, c)) moveTo(g.r, c);
        }
    }

    if (moved) {
        idle_ = 0;
        return;
    }
    idle_ += dt;
    const bool allBelow =
        std::all_of(gs_.begin(), gs_.end(), [](const Grain& g) { return g.r > 2; });
    if (idle_ > 1.1 && allBelow) {
        // Turn the glass: the sand is upside down in grid terms, while the
        // picture flips with it, so nothing jumps on the keys.
        for (Grain& g : gs_) {
            g.r = R - 1 - g.r;
            g.pr = g.r;
        }
        up_ = !up_;
        idle_ = 0;
        if (++flips_ == 12) reset();
    }
}

void Hourglass::draw(Grid& grid) {
    auto shown = [this](int64_t r) { return static_cast<size_t>(up_ ? R - 1 - r : r); };
    const double k = smooth(std::clamp(lag() / dt, 0.0, 1.0));

    // The glass: every outside cell touching the inside.
    for (int64_t r = 0; r < R; ++r) {
        for (int64_t c = 0; c < C; ++c) {
            if (ok(r, c)) continue;
            bool wall = false;
            for (int64_t dr = -1; dr <= 1 && !wall; ++dr) {
                for (int64_t dc = -1; dc <= 1 && !wall; ++dc) {
                    wall = (dr != 0 || dc != 0) && ok(r + dr, c + dc);
                }
            }
            if (wall) grid[shown(r)][static_cast<size_t>(c)] = {0.05, 0.07, 0.11};
        }
    }

    auto add = [&](int64_t r, int64_t c, const Rgb& v) {
        Rgb& cell = grid[shown(r)][static_cast<size_t>(c)];
        cell = cmax(cell, v);
    };
    for (const Grain& g : gs_) {
        const Rgb colour = hue(g.h, 0.85, 1);
        if (g.r != g.pr || g.c != g.pc) {
            // Cross-fade from the old cell to the new one.
            add(g.r, g.c, sc(colour, k));
            add(g.pr, g.pc, sc(colour, 1 - k));
        } else {
            add(g.r, g.c, colour);
        }
    }
}

}  // namespace ovik::ExtraCore
