#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "effects/grid_sim.h"

namespace ovik {

// A small space shooter on the key grid: a formation of 3 rows of 8 enemies
// sways at the top, single enemies break away and dive at the ship, the ship
// on the bottom row shoots upwards, hit enemies burst, and a cleared wave is
// followed by a rainbow sweep and a new wave. There is no game over.
//
// Interactive games are steered through input(); the others play themselves.
class GalagaSim : public GridSim {
  public:
    explicit GalagaSim(bool interactive);

    static constexpr int kCols = 8;  // enemies per formation row

    // Feeds key input gathered since the last call: net sideways taps (right
    // minus left), the held direction (-1, 0, 1), new shots (at most 4 wait)
    // and whether fire is held. Call before frame() on the same thread.
    void input(int64_t taps, int64_t dir, int64_t shots, bool holdFire);

    // Interactive games: press time of the newest key press already fed in.
    // Kept by the caller; a restart does not clear it, so old presses are
    // never replayed.
    double lastPress = -std::numeric_limits<double>::infinity();

    // What a test or the caller may look at.
    int64_t ship() const { return ship_; }
    int64_t pendingShots() const { return newShots_; }
    int64_t shotsFlying() const { return static_cast<int64_t>(shots_.size()); }
    int64_t enemiesAlive() const;

  protected:
    void reset() override;
    void step() override;
    void draw(Grid& grid) override;

  private:
    struct Shot {
        double r;
        int64_t c;
    };
    struct Boom {
        int64_t r, c;
        double age;
    };
    struct Diver {
        int64_t i, j;
        double r, c;
    };

    int64_t slotColumn(int64_t j) const;
    bool colAlive(int64_t c) const;
    bool hitAt(int64_t row, int64_t c);
    void moveShip();
    void playSelf();

    const bool interactive_;
    std::array<std::array<bool, kCols>, 3> alive_{};
    std::vector<Shot> shots_;
    std::vector<Boom> booms_;
    std::optional<Diver> diver_;
    double time_ = 0;
    double cool_ = 0;
    double clearLeft_ = 0;
    int64_t ship_ = 9;
    int64_t target_ = 9;
    int64_t taps_ = 0;
    int64_t dir_ = 0;
    int64_t newShots_ = 0;
    bool holdFire_ = false;
    double held_ = 0;
    double fireHeld_ = 0;
};

}  // namespace ovik
