/*
 * Plays a small space shooter on a grid, either by itself or from player input. In normal play
 * step() works in a fixed order: bursts age, shots climb, the diver starts or moves, the ship
 * moves and fires, and last the wave is checked for being cleared. input() only stores requests,
 * which moveShip() takes up during a step, and draw() turns the current state into colours. A
 * diving enemy keeps its alive_ flag, so diver_ is what tells that its slot is empty.
 */
#include "effects/galaga_sim.h"

#include <algorithm>
#include <cmath>

#include "effects/color_routines.h"

namespace ovik {

namespace {

constexpr int64_t kLastCol = FcGrid::C - 1;

// Formation row colours, top row first.
constexpr std::array<Rgb, 3> kFoe = {{{0.1, 1, 0.35}, {1, 0.1, 0.18}, {0.15, 0.45, 1}}};
constexpr Rgb kShot{1, 0.9, 0.1};
constexpr Rgb kShip{1, 1, 1};
constexpr Rgb kWing{0.8, 0.08, 0.08};

// Nearest integer, halves away from 0.
int64_t nearest(double v) {
    return static_cast<int64_t>(std::round(v));
}

int64_t clampCol(int64_t c) {
    return std::clamp<int64_t>(c, 0, kLastCol);
}

// Cells off the grid are dropped, which draw() relies on: a shot at r = -0.5 is still in the list
// and asks for row -1.
void put(Grid& g, int64_t r, int64_t c, const Rgb& colour) {
    if (r < 0 || r >= FcGrid::R || c < 0 || c > kLastCol) return;
    g[static_cast<size_t>(r)][static_cast<size_t>(c)] = colour;
}

void lighten(Grid& g, int64_t r, int64_t c, const Rgb& colour) {
    if (r < 0 || r >= FcGrid::R || c < 0 || c > kLastCol) return;
    Rgb& cell = g[static_cast<size_t>(r)][static_cast<size_t>(c)];
    cell = {std::max(cell.r, colour.r), std::max(cell.g, colour.g), std::max(cell.b, colour.b)};
}

}  // namespace

GalagaSim::GalagaSim(bool interactive) : GridSim(0.05), interactive_(interactive) {
    for (auto& row : alive_) row.fill(true);
    // Shots and bursts stay few (a shot leaves every other step at most and
    // crosses the grid in six); this room keeps the game from allocating
    // while it plays.
    shots_.reserve(32);
    booms_.reserve(32);
}

// Taps and shots add up until moveShip() takes them, so several calls before one step lose no
// taps. A changed direction restarts the hold timer, and letting go of fire restarts the other.
// The shot queue is capped here: 3 waiting plus 2 new leaves 4.
void GalagaSim::input(int64_t taps, int64_t dir, int64_t shots, bool holdFire) {
    taps_ += taps;
    if (dir != dir_) held_ = 0;
    dir_ = dir;
    newShots_ = std::min<int64_t>(newShots_ + shots, 4);
    if (!holdFire) fireHeld_ = 0;
    holdFire_ = holdFire;
}

int64_t GalagaSim::enemiesAlive() const {
    int64_t n = 0;
    for (const auto& row : alive_) n += std::count(row.begin(), row.end(), true);
    return n;
}

void GalagaSim::reset() {
    for (auto& row : alive_) row.fill(true);
    shots_.clear();
    booms_.clear();
    taps_ = 0;
    newShots_ = 0;
    diver_.reset();
    time_ = 0;
    ship_ = 9;
    target_ = 9;
}

// Enemies stand two columns apart, so j = 3 is at column 8 without sway and between 6 and 10 with
// it. Hits, aiming and drawing all use this function, which keeps them agreed on where an enemy
// is.
int64_t GalagaSim::slotColumn(int64_t j) const {
    // The whole formation sways by one whole-column offset from -2 to 2.
    return 2 * j + 2 + nearest(2 * std::sin(0.9 * time_));
}

bool GalagaSim::colAlive(int64_t c) const {
    for (const auto& row : alive_) {
        for (int64_t j = 0; j < kCols; ++j) {
            if (row[static_cast<size_t>(j)] && slotColumn(j) == c) return true;
        }
    }
    return false;
}

// Whether a shot in column c crossing grid row `row` hits something there;
// a hit destroys the enemy and leaves a burst.
bool GalagaSim::hitAt(int64_t row, int64_t c) {
    // The diver is tested first because it can be over any row, including the formation's. Its
    // alive_ flag must be cleared before diver_.reset(), which discards the i and j that locate
    // it.
    if (diver_ && row == nearest(diver_->r) && c == nearest(diver_->c)) {
        alive_[static_cast<size_t>(diver_->i)][static_cast<size_t>(diver_->j)] = false;
        diver_.reset();
        booms_.push_back({row, c, 0});
        return true;
    }
    if (row < 0 || row > 2) return false;
    for (int64_t j = 0; j < kCols; ++j) {
        if (!alive_[static_cast<size_t>(row)][static_cast<size_t>(j)]) continue;
        if (slotColumn(j) != c) continue;
        if (diver_ && diver_->i == row && diver_->j == j) continue;  // its slot is empty
        alive_[static_cast<size_t>(row)][static_cast<size_t>(j)] = false;
        booms_.push_back({row, c, 0});
        return true;
    }
    return false;
}

void GalagaSim::step() {
    time_ += dt;
    for (Boom& b : booms_) b.age += dt;
    // The 0.4 s limit matches the fade in draw(), where 1 - age / 0.4 would go negative for an
    // older burst.
    std::erase_if(booms_, [](const Boom& b) { return b.age > 0.4; });

    // A cleared wave pauses, then the formation is back whole.
    if (clearLeft_ > 0) {
        // The early return holds the ship still during the pause, while requests from input() wait
        // for the next wave.
        clearLeft_ -= dt;
        if (clearLeft_ <= 0) {
            for (auto& row : alive_) row.fill(true);
        }
        return;
    }

    // Shots climb a row per step and stop at the first thing they hit.
    std::erase_if(shots_, [&](Shot& s) {
        const double from = s.r;
        s.r -= dt / 0.05;
        // Tests every row touched during the step, lowest first, so a shot cannot pass over an
        // enemy. Moving from 4.5 to 3.5 tests rows 4 and 3, and the next step tests 3 and 2.
        for (int64_t row = static_cast<int64_t>(std::floor(from));
             row >= static_cast<int64_t>(std::floor(s.r)); --row) {
            if (hitAt(row, s.c)) return true;
        }
        return s.r < -1;
    });

    // About one enemy every 2.5 s breaks away and dives at the ship.
    if (!diver_) {
        const double u = rnd.next();
        const int64_t count = enemiesAlive();
        if (dt / 2.5 > u && count > 0) {
            // pick counts down over living enemies only, row by row, so a pick of 2 chooses the
            // third one alive. The outer loop ends through its !diver_ condition.
            int64_t pick = rnd.integer(count);
            for (int64_t i = 0; i < 3 && !diver_; ++i) {
                for (int64_t j = 0; j < kCols; ++j) {
                    if (!alive_[static_cast<size_t>(i)][static_cast<size_t>(j)]) continue;
                    if (pick-- == 0) {
                        diver_ =
                            Diver{i, j, static_cast<double>(i), static_cast<double>(slotColumn(j))};
                        break;
                    }
                }
            }
        }
    } else {
        // A dive falls about 0.23 rows per step, so from row 0 it passes 6.5 after roughly 1.4 s.
        // The sine weave is stronger than the 0.12 pull towards the ship, and the clamp keeps the
        // column on the grid.
        diver_->r += dt / 0.22;
        const int64_t toward = ship_ - nearest(diver_->c);
        const double sign = toward > 0 ? 1.0 : toward < 0 ? -1.0 : 0.0;
        diver_->c = std::clamp(diver_->c + 0.35 * std::sin(5 * time_) + 0.12 * sign, 0.0,
                               static_cast<double>(kLastCol));
        // Past the bottom the enemy is back in its place, still alive.
        if (diver_->r > 6.5) diver_.reset();
    }

    if (interactive_) {
        moveShip();
    } else {
        playSelf();
    }

    if (!diver_ && enemiesAlive() == 0) {
        clearLeft_ = 1.2;
        shots_.clear();
    }
}

void GalagaSim::moveShip() {
    ship_ = clampCol(ship_ + taps_);
    taps_ = 0;
    if (dir_ != 0) {
        // A repeat falls on the step where held_ / 0.08 reaches a new whole number. From 0.25 to
        // 0.30 the quotient stays at 3 and the ship waits; from 0.30 to 0.35 it goes from 3 to 4
        // and the ship moves one column.
        held_ += dt;
        // After a quarter second held, the ship repeats every 0.08 s.
        if (held_ > 0.25 &&
            static_cast<int64_t>(held_ / 0.08) != static_cast<int64_t>((held_ - dt) / 0.08)) {
            ship_ = clampCol(ship_ + dir_);
        }
    }
    if (holdFire_) {
        fireHeld_ += dt;
        if (fireHeld_ > 0.3) {
            fireHeld_ = 0;
            newShots_ += 1;
        }
    }
    cool_ -= dt;
    // One shot at most leaves per step, and the rest stay queued until the 0.1 s cooldown has run
    // out.
    if (newShots_ > 0 && cool_ <= 0) {
        shots_.push_back({4.5, ship_});
        newShots_ -= 1;
        cool_ = 0.1;
    }
}

void GalagaSim::playSelf() {
    cool_ -= dt;
    // The remainder is below dt only just after a multiple of 0.6 s, so a new target is chosen
    // about that often, or at once when the swaying formation has left the target column. A diver
    // below row 2.5 takes priority over a random column.
    if (dt > std::fmod(time_, 0.6) || !colAlive(target_)) {
        if (diver_ && diver_->r > 2.5) {
            target_ = nearest(diver_->c);
        } else {
            int64_t count = 0;
            for (int64_t c = 0; c <= kLastCol; ++c) count += colAlive(c) ? 1 : 0;
            if (count > 0) {
                int64_t pick = rnd.integer(count);
                for (int64_t c = 0; c <= kLastCol; ++c) {
                    if (colAlive(c) && pick-- == 0) {
                        target_ = c;
                        break;
                    }
                }
            }
        }
    }
    // The same remainder test limits the ship to one column about every 0.1 s.
    if (dt > std::fmod(time_, 0.1) && ship_ != target_) ship_ += ship_ < target_ ? 1 : -1;
    if (ship_ == target_ && cool_ <= 0) {
        shots_.push_back({4.5, target_});
        cool_ = 0.35;
    }
}

void GalagaSim::draw(Grid& grid) {
    if (clearLeft_ > 0) {
        // A rainbow band sweeps from the bottom row to the top.
        const double d = 1 - clearLeft_ / 1.2;
        for (int64_t i = 0; i < FcGrid::R; ++i) {
            // e is the row's distance from the centre of the band, which lies on row 5 at d = 1/7
            // and on row 0 at d = 6/7. Brightness falls from 1 at the centre to 0 at a distance of
            // 0.25.
            const double e = std::abs((5.0 - static_cast<double>(i)) / 5 - 1.4 * d + 0.2);
            if (!(e < 0.25)) continue;
            for (int64_t j = 0; j <= kLastCol; ++j) {
                const Rgb h = hsv(std::fmod(static_cast<double>(j) / 19 + d, 1.0), 1, 1);
                const double k = 1 - 4 * e;
                put(grid, i, j, {h.r * k, h.g * k, h.b * k});
            }
        }
        return;
    }

    const int64_t blink = static_cast<int64_t>(time_ / 0.3);
    for (int64_t i = 0; i < 3; ++i) {
        for (int64_t j = 0; j < kCols; ++j) {
            if (!alive_[static_cast<size_t>(i)][static_cast<size_t>(j)]) continue;
            if (diver_ && diver_->i == i && diver_->j == j) continue;
            // Neighbouring enemies blink in turn every 0.3 s.
            const double k = (j + blink) % 2 != 0 ? 1 : 0.55;
            const Rgb& c = kFoe[static_cast<size_t>(i)];
            put(grid, i, slotColumn(j), {c.r * k, c.g * k, c.b * k});
        }
    }
    if (diver_)
        put(grid, nearest(diver_->r), nearest(diver_->c), kFoe[static_cast<size_t>(diver_->i)]);
    // put() overwrites, so the order decides what shows: shots cover the formation and diver, and
    // the ship covers both.
    for (const Shot& s : shots_) put(grid, static_cast<int64_t>(std::floor(s.r)), s.c, kShot);
    put(grid, 5, ship_, kShip);
    if (ship_ > 0) put(grid, 5, ship_ - 1, kWing);
    if (ship_ <= 17) put(grid, 5, ship_ + 1, kWing);
    for (const Boom& b : booms_) {
        // o fades from 1 to 0, with green and blue falling faster than red. A burst starts white
        // and at o = 0.5 is {0.5, 0.375, 0.25}.
        const double o = 1 - b.age / 0.4;
        lighten(grid, b.r, b.c, {o, o * (0.5 + 0.5 * o), o * o});
        if (b.age > 0.08) {
            const Rgb spark{0.8 * o, 0.28 * o, 0};
            // Sparks reach the four neighbours without edge tests because lighten() ignores cells
            // off the grid, and its channel maximum never darkens what is already drawn.
            lighten(grid, b.r - 1, b.c, spark);
            lighten(grid, b.r + 1, b.c, spark);
            lighten(grid, b.r, b.c - 1, spark);
            lighten(grid, b.r, b.c + 1, spark);
        }
    }
}

}  // namespace ovik
