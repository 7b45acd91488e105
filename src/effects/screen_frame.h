#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "effects/rgb.h"

namespace ovik {

// One averaged picture of the main display: a grid of colour cells and the
// picture's main colour. A plain value; the screen looks read copies of it.
struct ScreenFrame {
    int64_t gw = 0;  // grid columns
    int64_t gh = 0;  // grid rows
    // gw * gh cells, row by row from the top of the picture, left to right,
    // each red, green, blue in 0..1.
    std::vector<float> px;
    Rgb main;  // the picture's main colour (screenMainColor)

    // gw and gh above 0 and enough values for every cell.
    bool valid() const;
    // The colour of column x, row y of a valid frame; x and y are limited to
    // the grid.
    Rgb at(int64_t x, int64_t y) const;
    // A row weight for avg, given the row's centre as 0..1 of the height.
    using RowWeight = double (*)(double y);
    // The mean colour of the cells under a rectangle given as fractions of
    // the frame (x0..x1, y0..y1), each row weighted by wy at its centre (1 for
    // every row without wy). A rectangle reaching outside is clamped to the
    // grid and always covers at least one cell; black for an invalid frame or
    // a total weight that is not above 0.
    Rgb avg(double x0, double x1, double y0, double y1, RowWeight wy = nullptr) const;

    // The cells avg takes along one axis of n cells for the fractions lo..hi:
    // first to last, both inside the grid.
    struct Cells {
        int64_t first = 0, last = 0;
    };
    static Cells cells(double lo, double hi, int64_t n);
    // avg over cells already picked (cols along gw, rows along gh), row r
    // weighted by rowWeights[r] (1 for every row without them). For a caller
    // that averages the same spans or weights many times in one frame.
    Rgb mean(Cells cols, Cells rows, const double* rowWeights = nullptr) const;
};

// The dominant saturated hue of a grid's values (red, green, blue per cell):
// the weighted mean colour of the strongest of twelve hue bins and its two
// neighbours, cells weighted by saturation squared times brightness. A grid
// with hardly any saturated colour gives its plain mean colour; an empty one
// black.
Rgb screenMainColor(std::span<const float> px);

// The synthetic picture shown while the screen is not captured: four soft
// colour blobs drifting over a dark ground, 32 x 18 cells, at time t.
ScreenFrame screenDemo(double t);
// screenDemo's grid for t written into `out`, reusing its storage; out.main
// is left as it is.
void screenDemoCells(double t, ScreenFrame& out);

}  // namespace ovik
