#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "effects/grid_sim.h"
#include "effects/rgb.h"

namespace ovik {

// A falling-blocks game that plays itself on the key grid. Tetrominoes drop
// one row per step while a built-in player slides each towards the column it
// judged best; full rows flash, are wiped from the middle outwards and
// collapse; a tetromino that locks sticking out of the top turns the board
// red, which fades before the game starts again.
class TetrisSim : public GridSim {
  public:
    TetrisSim();

    static constexpr int64_t C = FcGrid::C;
    static constexpr int64_t R = FcGrid::R;
    // Seconds the flash and wipe of full rows take before the first of them goes.
    static constexpr double clearDur = 0.8;
    // Seconds the red glow of a lost game lasts.
    static constexpr double overDur = 1.4;

    // A cell of a tetromino as (row offset, column offset).
    using Cell = std::pair<int64_t, int64_t>;
    using Shape = std::array<Cell, 4>;
    // Locked cells: 0 empty, else the tetromino index + 1.
    using Board = std::array<std::array<int8_t, C>, R>;

    // The seven tetrominoes I O T S Z J L, and their colours.
    static const std::array<Shape, 7>& shapes();
    static const std::array<Rgb, 7>& colors();

  protected:
    void reset() override;
    void step() override;
    void draw(Grid& grid) override;

    // Whether `shape` fits with its origin at (row, col) on `board`: every
    // cell inside columns 0..18 and at most row 5, and empty where it lies on
    // the board. Cells above the board always fit.
    static bool fits(const Board& board, const Shape& shape, int64_t row, int64_t col);

    Board g_{};
    std::optional<Shape> cur_;       // the falling tetromino, offsets normalised to 0
    int64_t curCol_ = 0;             // its index 0..6
    int64_t pr_ = 0, pc_ = 0;        // grid row and column of its origin
    int64_t tc_ = 0;                 // the column the player aims for
    std::vector<int64_t> clearing_;  // full rows waiting to go; empty when none
    double clearLeft_ = 0;
    double overLeft_ = 0;

  private:
    void spawn();
    void lock();
};

}  // namespace ovik
