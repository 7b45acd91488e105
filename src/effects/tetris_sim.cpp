/*
 * Plays a falling-blocks game by itself and paints it onto a colour grid. A step does one thing,
 * in fixed priority: run down a lost game, remove a full row, move the falling shape, or spawn a
 * new one, so nothing falls while rows wait to go. spawn tries the turns and columns on copies of
 * the board and picks a target, step steers towards it, and lock writes the shape into g_ and
 * settles whether rows clear or the game is lost. draw reads that state without changing it.
 */
#include "effects/tetris_sim.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace ovik {

namespace {

using Shape = TetrisSim::Shape;
using Board = TetrisSim::Board;

constexpr int64_t kMid = TetrisSim::C / 2;  // the column the wipe starts from

// The shape turned a quarter, (r, c) -> (c, -r), moved back so that its
// smallest row and column offsets are 0.
Shape turned(const Shape& s) {
    // Example: the T cells (0,0) (0,1) (0,2) (1,1) become (0,0) (1,0) (2,0) (1,-1); the smallest
    // column is -1, so every column goes up by one. spawn relies on offsets that start at 0.
    Shape out;
    int64_t minR = std::numeric_limits<int64_t>::max(), minC = minR;
    for (size_t k = 0; k < s.size(); ++k) {
        out[k] = {s[k].second, -s[k].first};
        minR = std::min(minR, out[k].first);
        minC = std::min(minC, out[k].second);
    }
    for (auto& [r, c] : out) {
        r -= minR;
        c -= minC;
    }
    return out;
}

int64_t maxRow(const Shape& s) {
    int64_t m = 0;
    for (const auto& cell : s) m = std::max(m, cell.first);
    return m;
}

int64_t maxCol(const Shape& s) {
    int64_t m = 0;
    for (const auto& cell : s) m = std::max(m, cell.second);
    return m;
}

bool rowFull(const Board& b, size_t r) {
    return std::all_of(b[r].begin(), b[r].end(), [](int8_t v) { return v != 0; });
}

// How good a board is for the player: cleared lines count for it; holes,
// height and unevenness against it.
double judge(const Board& b) {
    int64_t lines = 0;
    for (size_t r = 0; r < b.size(); ++r) lines += rowFull(b, r) ? 1 : 0;
    int64_t holes = 0, heightSum = 0, bump = 0, prev = 0;
    for (size_t c = 0; c < static_cast<size_t>(TetrisSim::C); ++c) {
        int64_t height = 0;
        for (size_t r = 0; r < b.size(); ++r) {
            if (b[r][c] == 0) continue;
            height = TetrisSim::R - static_cast<int64_t>(r);
            for (size_t below = r + 1; below < b.size(); ++below) holes += b[below][c] == 0 ? 1 : 0;
            break;
        }
        heightSum += height;
        if (c > 0) bump += std::abs(height - prev);
        prev = height;
    }
    return 10.0 * static_cast<double>(lines) - 4.0 * static_cast<double>(holes) -
           0.5 * static_cast<double>(heightSum) - 0.35 * static_cast<double>(bump);
}

Rgb towardsWhite(const Rgb& c, double w) {
    return {c.r + (1 - c.r) * w, c.g + (1 - c.g) * w, c.b + (1 - c.b) * w};
}

Rgb scaled(const Rgb& c, double k) {
    return {c.r * k, c.g * k, c.b * k};
}

}  // namespace

const std::array<Shape, 7>& TetrisSim::shapes() {
    // The index here is the shape's identity: colors() follows the same order and g_ stores it
    // plus 1.
    static const std::array<Shape, 7> table = {{
        {{{0, 0}, {0, 1}, {0, 2}, {0, 3}}},  // I
        {{{0, 0}, {0, 1}, {1, 0}, {1, 1}}},  // O
        {{{0, 0}, {0, 1}, {0, 2}, {1, 1}}},  // T
        {{{0, 1}, {0, 2}, {1, 0}, {1, 1}}},  // S
        {{{0, 0}, {0, 1}, {1, 1}, {1, 2}}},  // Z
        {{{0, 0}, {1, 0}, {1, 1}, {1, 2}}},  // J
        {{{0, 2}, {1, 0}, {1, 1}, {1, 2}}},  // L
    }};
    return table;
}

const std::array<Rgb, 7>& TetrisSim::colors() {
    static const std::array<Rgb, 7> table = {{
        {0, 0.9, 1},
        {1, 0.85, 0},
        {0.7, 0.1, 1},
        {0.1, 1, 0.2},
        {1, 0.05, 0.1},
        {0.1, 0.25, 1},
        {1, 0.45, 0},
    }};
    return table;
}

TetrisSim::TetrisSim() : GridSim(0.2) {
    // At most every row is full at once; with this room a clear never
    // allocates on the player thread.
    clearing_.reserve(static_cast<size_t>(R));
    reset();
}

bool TetrisSim::fits(const Board& board, const Shape& shape, int64_t row, int64_t col) {
    for (const auto& [r, c] : shape) {
        const int64_t gr = row + r, gc = col + c;
        if (gc < 0 || gc >= C || gr >= R) return false;
        // Rows above the board are negative and must be ruled out before the cast, which would
        // make them huge indices.
        if (gr >= 0 && board[static_cast<size_t>(gr)][static_cast<size_t>(gc)] != 0) return false;
    }
    return true;
}

void TetrisSim::reset() {
    // The generator and the clear timer go on; the next clear sets its timer.
    g_ = Board{};
    cur_.reset();
    clearing_.clear();
    overLeft_ = 0;
}

void TetrisSim::step() {
    if (overLeft_ > 0) {
        overLeft_ -= dt;
        if (overLeft_ <= 0) reset();
        return;
    }
    if (!clearing_.empty()) {
        clearLeft_ -= dt;
        // Repeated subtraction can leave a rounding remnant just above 0, which must not cost
        // another step. The timer is not set again between rows, so further full rows follow one
        // per step.
        if (clearLeft_ > 0.000001) return;
        // The lowest full row goes first; the rows above it move down one.
        const auto lowest = std::max_element(clearing_.begin(), clearing_.end());
        const int64_t gone = *lowest;
        clearing_.erase(lowest);
        for (int64_t r = gone; r >= 1; --r) {
            g_[static_cast<size_t>(r)] = g_[static_cast<size_t>(r - 1)];
        }
        g_[0] = {};
        // The rows still listed lay above the removed one and moved down with it: of full rows 3
        // and 5, row 5 goes and 3 becomes 4.
        for (int64_t& r : clearing_) ++r;
        return;
    }
    if (cur_) {
        if (pc_ != tc_) {
            // Sideways comes first, at the current row, then down in the new column. A blocked
            // side move is tried again next step, and the shape may land before it reaches tc_.
            const int64_t side = pc_ + (tc_ > pc_ ? 1 : -1);
            if (fits(g_, *cur_, pr_, side)) pc_ = side;
        }
        if (fits(g_, *cur_, pr_ + 1, pc_)) {
            ++pr_;
            return;
        }
        lock();
        return;
    }
    spawn();
}

void TetrisSim::lock() {
    for (const auto& [r, c] : *cur_) {
        const int64_t row = pr_ + r;
        if (row < 0) {
            // One cell above the top loses the game; the cells on the board are still stored, so
            // they show in the red glow.
            overLeft_ = overDur;
        } else {
            g_[static_cast<size_t>(row)][static_cast<size_t>(pc_ + c)] =
                static_cast<int8_t>(curCol_ + 1);
        }
    }
    cur_.reset();
    if (overLeft_ > 0) return;  // lost: full rows in the same lock are not cleared
    clearing_.clear();
    for (int64_t r = 0; r < R; ++r) {
        if (rowFull(g_, static_cast<size_t>(r))) clearing_.push_back(r);
    }
    if (!clearing_.empty()) clearLeft_ = clearDur;
}

void TetrisSim::spawn() {
    const int64_t n = rnd.integer(7);
    double best = -std::numeric_limits<double>::infinity();
    Shape bestShape = shapes()[static_cast<size_t>(n)];
    int64_t bestCol = 0;

    Shape s = shapes()[static_cast<size_t>(n)];
    for (int k = 0; k < 4; ++k) {
        if (k > 0) s = turned(s);
        const int64_t maxR = maxRow(s), maxC = maxCol(s);
        for (int64_t j = 0; j <= C - 1 - maxC; ++j) {
            // Drop it from just above the board as far as it goes.
            int64_t h = -maxR - 1;
            // The first row tried puts the lowest cell in row 0. If even that fails, h keeps the
            // whole shape above the board.
            for (int64_t row = -maxR; fits(g_, s, row, j); ++row) h = row;

            Board placed = g_;
            bool overflow = false;
            for (const auto& [r, c] : s) {
                if (h + r < 0) {
                    overflow = true;
                } else {
                    placed[static_cast<size_t>(h + r)][static_cast<size_t>(j + c)] = 1;
                }
            }
            double score = judge(placed) + 0.8 * rnd.next();
            // Overflowing costs as much as ten lines earn, but the place stays eligible, so a
            // crowded board still yields a choice.
            if (overflow) score -= 100;
            if (score > best) {
                best = score;
                bestShape = s;
                bestCol = j;
            }
        }
    }

    const int64_t maxC = maxCol(bestShape);
    cur_ = bestShape;
    curCol_ = n;
    tc_ = bestCol;
    pr_ = -(maxRow(bestShape) + 1);
    pc_ = std::clamp<int64_t>(tc_ + rnd.integer(11) - 5, 0, C - 1 - maxC);
}

void TetrisSim::draw(Grid& grid) {
    for (size_t r = 0; r < static_cast<size_t>(R); ++r) {
        for (size_t c = 0; c < static_cast<size_t>(C); ++c) {
            if (const int8_t v = g_[r][c]; v != 0) {
                grid[r][c] = scaled(colors()[static_cast<size_t>(v - 1)], 0.8);
            }
        }
    }
    if (cur_) {
        for (const auto& [r, c] : *cur_) {
            const int64_t row = pr_ + r;
            if (row < 0) continue;
            grid[static_cast<size_t>(row)][static_cast<size_t>(pc_ + c)] =
                colors()[static_cast<size_t>(curCol_)];
        }
    }
    if (!clearing_.empty()) {
        // Progress runs on between steps, so the animation is smooth at any
        // frame rate.
        const double a = std::clamp(1 - (clearLeft_ - lag()) / clearDur, 0.0, 1.0);
        // With clearLeft_ at 0.6 and a lag of 0.1, a is 1 - 0.5 / 0.8 = 0.375. Once the timer has
        // run out a stays at its top, which keeps full rows awaiting removal dark.
        for (const int64_t row : clearing_) {
            auto& line = grid[static_cast<size_t>(row)];
            for (int64_t col = 0; col < C; ++col) {
                Rgb& cell = line[static_cast<size_t>(col)];
                const double i = static_cast<double>(std::abs(col - kMid));
                if (a < 0.3) {
                    // Two white flashes.
                    const double w = (1 - std::cos(a / 0.3 * 4 * std::numbers::pi)) * 0.55 * 0.5;
                    cell = towardsWhite(cell, w);
                } else if (a >= 0.8) {
                    cell = {};
                } else {
                    // A bright front runs out from the middle, leaving sparks.
                    const double e = 21 * (a - 0.3);
                    const double s = (1 - 2 * (a - 0.3)) * 0.5;
                    // At a = 0.5, e is 4.2: cells 5 or more from the middle keep their colour,
                    // those at 4 go nearly white, those at 3 may spark and nearer ones are dark.
                    // By 0.8, e has passed the farthest cell.
                    if (i > e + 0.5) continue;
                    if (i > e - 0.6) {
                        cell = towardsWhite(cell, 0.8);
                    } else if (i > e - 2 && (7 * col + static_cast<int64_t>(40 * a)) % 3 == 0) {
                        cell = {s, 0.85 * s, 0.5 * s};
                    } else {
                        cell = {};
                    }
                }
            }
        }
    }
    if (overLeft_ > 0) {
        const double a = overLeft_ / overDur;
        for (auto& line : grid) {
            for (Rgb& cell : line) {
                // Black cells stay black, so the stack keeps its outline while the red fades with
                // overLeft_.
                if (cell.r + cell.g + cell.b > 0) cell = {a, 0.05 * a, 0.05 * a};
            }
        }
    }
}

}  // namespace ovik
