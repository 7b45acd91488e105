/*
 * Runs a wrapping cellular automaton in coloured cells and blends its two latest generations on
 * screen. step() saves the board and the afterglow in was_ and ghostWas_ before it replaces them,
 * and draw() moves between the old and new values as lag() runs through dt. step() also watches
 * for boards that die out, repeat or grow old, and calls seed() or reset() to keep the show going.
 */
#include "effects/showcase/life_sim.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "effects/frame_rules.h"

namespace ovik::ExtraCore {

Life::Life() : Sim(0.38) {
    // Set before reset(), which draws the first board from this generator.
    rnd.s = 29;
    reset();
}

const std::array<Life::Pattern, 3>& Life::patterns() {
    static const std::array<Pattern, 3> list = {
        Pattern{{0, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}},                  // glider
        Pattern{{0, 1}, {0, 2}, {1, 0}, {1, 1}, {2, 1}},                  // R-pentomino
        Pattern{{0, 1}, {1, 3}, {2, 0}, {2, 1}, {2, 4}, {2, 5}, {2, 6}},  // acorn
    };
    return list;
}

void Life::reset() {
    base_ = rnd.next();
    for (int i = 0; i < N; ++i) {
        alive_[i] = rnd.next() < 0.36;
        was_[i] = false;
        ghost_[i] = 0;
        ghostWas_[i] = 0;
        // A hue gradient from left to right.
        hues_[i] = static_cast<double>(i % C) / C * 0.55 + base_;
    }
    histN_ = 0;
    stuck_ = 0;
    gen_ = 0;
}

void Life::seed() {
    const Pattern& pattern = patterns()[static_cast<size_t>(rnd.integer(3))];
    const int64_t row0 = rnd.integer(R);
    const int64_t col0 = rnd.integer(C);
    const double u = rnd.next();
    for (const auto& [dr, dc] : pattern) {
        // Adds to the board without clearing it. Both offsets wrap: row0 = 5 with dr = 2 lands in
        // row 1.
        const int64_t i = (dr + row0) % R * C + (dc + col0) % C;
        alive_[i] = true;
        hues_[i] = u + 0.02 * dc;
    }
}

void Life::step() {
    was_ = alive_;
    ghostWas_ = ghost_;

    Cells next{};
    // Starts as a copy so that dying cells keep their hue for the afterglow.
    Values nextHues = hues_;
    for (int r = 0; r < R; ++r) {
        for (int c = 0; c < C; ++c) {
            int count = 0;
            double sx = 0, sy = 0;
            for (int dr = -1; dr <= 1; ++dr) {
                for (int dc = -1; dc <= 1; ++dc) {
                    if (dr == 0 && dc == 0) continue;
                    // Adding R and C first keeps the remainder from going negative: row 0 with dr
                    // = -1 gives row 5.
                    const int j = (r + dr + R) % R * C + (c + dc + C) % C;
                    if (!alive_[j]) continue;
                    ++count;
                    const double a = 2 * std::numbers::pi * hues_[j];
                    sx += std::cos(a);
                    sy += std::sin(a);
                }
            }
            const int i = r * C + c;
            if (alive_[i]) {
                next[i] = count == 2 || count == 3;
            } else if (count == 3) {
                next[i] = true;
                // The circular mean of the parents' hues, nudged on.
                nextHues[i] = std::atan2(sy, sx) / (2 * std::numbers::pi) + 0.03;
            }
        }
    }

    for (int i = 0; i < N; ++i) {
        ghost_[i] = (was_[i] && !next[i]) ? 1.0 : ghost_[i] * 0.55;
    }
    alive_ = next;
    hues_ = nextHues;
    ++gen_;

    // Still lifes and period-2 oscillators repeat one of the last two boards.
    bool repeats = false;
    // Compared before the new board is stored, or it would match itself.
    for (int h = 0; h < histN_; ++h) repeats = repeats || hist_[h] == alive_;
    stuck_ = repeats ? stuck_ + 1 : 0;
    if (histN_ == 2) {
        hist_[0] = hist_[1];
        hist_[1] = alive_;
    } else {
        hist_[histN_++] = alive_;
    }

    if (gen_ > 240) {
        // Clears was_ too, so the new board fades in as births.
        reset();
        return;
    }
    const auto living = std::count(alive_.begin(), alive_.end(), true);
    if (living < 4 || stuck_ >= 5) {
        seed();
        stuck_ = 0;
    }
}

void Life::draw(Grid& grid) {
    const double k = smooth(std::clamp(lag() / dt, 0.0, 1.0));
    for (int r = 0; r < R; ++r) {
        for (int c = 0; c < C; ++c) {
            const int i = r * C + c;
            const Rgb base = hue(hues_[i], 0.85, 1);
            Rgb out;
            if (alive_[i] && was_[i]) {
                out = base;
            } else if (alive_[i]) {
                // Born: fades in from a white flash.
                const double w = (1 - k) * 0.7 * k;
                // The white share w is 0 at both ends and peaks at 0.175 when k = 0.5.
                out = {base.r * k + w, base.g * k + w, base.b * k + w};
            } else if (was_[i]) {
                // Ends at 0.35, where the afterglow starts next generation (ghostWas_ 1 times
                // 0.35), so brightness doesn't jump.
                out = sc(base, 1 - 0.65 * k);
            } else {
                out = sc(base, (ghostWas_[i] + (ghost_[i] - ghostWas_[i]) * k) * 0.35);
            }
            grid[static_cast<size_t>(r)][static_cast<size_t>(c)] = clip(out);
        }
    }
}

}  // namespace ovik::ExtraCore
