#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "effects/showcase/extra_core.h"

namespace ovik::ExtraCore {

// The game of life on the key grid, its edges wrapping round (a torus).
// Cells are coloured; a newborn takes the mean hue of its three parents. Cells
// fade in and out between generations and dead cells leave an afterglow. A
// board that dies out (fewer than 4 cells) or stalls (5 generations repeating
// one of the two before) is reseeded with a glider, an R-pentomino or an
// acorn; after 240 generations the whole board is drawn anew.
class Life : public Sim {
  public:
    static constexpr int N = R * C;  // cell index = row * 19 + column
    using Cells = std::array<bool, N>;
    using Values = std::array<double, N>;

    Life();

    // The seed patterns, cells as (row, column) offsets.
    using Pattern = std::vector<std::pair<int, int>>;
    static const std::array<Pattern, 3>& patterns();  // glider, R-pentomino, acorn

    // Generations in a row that repeated one of the two before.
    int64_t stuck() const { return stuck_; }
    // Generations since the last reset.
    int64_t gen() const { return gen_; }
    const Cells& alive() const { return alive_; }
    const Values& hues() const { return hues_; }

  protected:
    void reset() override;
    void step() override;
    void draw(Grid& grid) override;

    Cells alive_{};
    Cells was_{};
    Values hues_{};
    Values ghost_{};
    Values ghostWas_{};
    std::array<Cells, 2> hist_{};  // the last histN_ generations (at most two), oldest first
    int histN_ = 0;
    int64_t stuck_ = 0;
    int64_t gen_ = 0;
    double base_ = 0;

  private:
    void seed();
};

}  // namespace ovik::ExtraCore
