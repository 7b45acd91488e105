#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "boards/key_fit.h"
#include "boards/key_slot.h"
#include "effects/rgb.h"

namespace ovik {

// The grid games paint a coarse picture of 6 rows by 19 columns laid over the
// keyboard; every key then takes the colour of the cell under it. Row 0 is
// the top of the keyboard, column 0 its left edge.
namespace FcGrid {
inline constexpr int C = 19;
inline constexpr int R = 6;
}  // namespace FcGrid

using Grid = std::array<std::array<Rgb, FcGrid::C>, FcGrid::R>;

// The games' random numbers: a 64-bit linear congruential generator.
struct FcRand {
    uint64_t s = 7;

    // A uniform value in [0, 1); advances the state once.
    double next();
    // An integer in 0..n-1; advances the state once.
    int64_t integer(int64_t n);
};

// A simulation that advances in fixed steps of `dt` seconds and draws one
// grid per render time. Confined to the thread that renders it.
class GridSim {
  public:
    explicit GridSim(double dt) : dt(dt) {}
    virtual ~GridSim() = default;
    GridSim(const GridSim&) = delete;
    GridSim& operator=(const GridSim&) = delete;

    const double dt;
    FcRand rnd;

    // Advances the simulation to render time t and answers the grid drawn for
    // it. The first call, a jump back of more than half a second or forward
    // of more than 30 s restarts the game with 8 s already played. Two calls
    // with the same t draw once.
    const Grid& frame(double t);

    double simT() const { return simT_; }
    // How far the render time is ahead of the simulation clock, 0..dt.
    double lag() const { return lag_; }

  protected:
    virtual void reset() {}
    virtual void step() {}
    virtual void draw(Grid& /*grid*/) {}

  private:
    double simT_ = std::numeric_limits<double>::quiet_NaN();
    double lag_ = 0;
    double frameT_ = std::numeric_limits<double>::quiet_NaN();
    Grid frame_{};
};

namespace FcGrid {

// The simulation kept under `key` for the calling thread, made by `make` on
// first use or when the one stored there is of another type. It lives as
// long as the thread, so each board's player plays its own game.
template <typename T, typename Make>
T& sim(std::string_view key, Make make);

// The grid cell (column, row) under a board point (key-map units), through
// the board's fit onto the K99 key box: 5 rows over the box's height, columns
// 0.925 of a row's height wide; halves round away from 0.
std::pair<int64_t, int64_t> cell(const KeyFit& fit, double x, double y);

// The colour under a key (through this thread's key fit): black outside the
// grid; a key more than one column wide takes the brightest cell it spans in
// the row of its centre.
Rgb at(const Grid& grid, const KeySlot& key);

// The thread's store behind sim(): the object under `key`, or null.
std::unique_ptr<GridSim>& slot(std::string_view key);

}  // namespace FcGrid

template <typename T, typename Make>
T& FcGrid::sim(std::string_view key, Make make) {
    std::unique_ptr<GridSim>& held = slot(key);
    if (T* same = dynamic_cast<T*>(held.get())) return *same;
    std::unique_ptr<T> made = make();
    T& ref = *made;
    held = std::move(made);
    return ref;
}

}  // namespace ovik
