#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "effects/showcase/extra_core.h"

namespace ovik::ExtraCore {

// Forty coloured grains of sand in an hourglass drawn on the key grid. They
// fall through a one-cell neck in column 9 between row 2 (upper chamber,
// rows 0..2) and row 3 (lower chamber, rows 3..5), pile up, and once all of
// them lie in the lower chamber and nothing has moved for 1.1 s the glass
// turns over. After 12 turns the sand is put back at the top.
class Hourglass : public Sim {
  public:
    struct Grain {
        int64_t r = 0, c = 0;    // grid row and column
        int64_t pr = 0, pc = 0;  // where it was before the current step
        double h = 0;            // hue
    };

    Hourglass();

    // The glass's half width per row around column 9.
    static constexpr std::array<int64_t, R> hw = {9, 7, 4, 4, 7, 9};
    // Whether the cell lies inside the glass.
    static bool ok(int64_t r, int64_t c);

    const std::vector<Grain>& grains() const { return gs_; }
    bool up() const { return up_; }
    int64_t flips() const { return flips_; }
    double idle() const { return idle_; }

  protected:
    void reset() override;
    void step() override;
    void draw(Grid& grid) override;

    std::vector<Grain> gs_;
    bool up_ = false;    // shown turned over
    double idle_ = 0;    // seconds since a grain last moved
    int64_t flips_ = 0;  // turns since the last reset
    int64_t n_ = 0;      // steps taken, to shuffle the processing order

  private:
    std::vector<size_t> order_;  // scratch: this step's processing order
};

}  // namespace ovik::ExtraCore
