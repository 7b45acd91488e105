#pragma once

#include <array>
#include <optional>

#include "effects/k99fx/k99_engine.h"

namespace ovik::K99Core {

// The A group: moving wavefronts of lit cells on the LED grid and a life per
// LED that sets its brightness. Four bit masks per grid column carry the
// fronts, each spreading in its own direction: A up and left, B up and right,
// Cp down and right, D down and left (bit r = row r; bits 6 and 7 lie below
// the grid and let a wave enter from underneath). The state is public so
// that the owner and the tests can read it; only step() and key() change it.
class AGroup : public Model {
  public:
    // 0 off; 1 to 64 lit (an index into the brightness table); 64 is full
    // brightness held without decay.
    std::array<int, kLeds> life{};
    std::array<int, kLeds> hue{};  // wheel hue, 0 to 223
    std::array<int, kCols> A{}, B{}, Cp{}, D{};
    int base = 0;     // running hue counter, 0 to 255
    int lastHue = 0;  // hue of the LED stamped last
    int k494 = 0, k4c2 = 0;
    bool first = true;                              // until the first step
    std::array<int, kCols> sA{}, sB{}, sC{}, sD{};  // scratch of spread()

    // Draws `out` and decays every life that is neither 0 nor 64 by k (by 1
    // when it is below k).
    void render(int k);
    // Draws `out` and grows life 1 to 53 by 10, 54 to 63 by 1.
    void renderGrow();
    // Lights every cell of the masks' union with life L; mode 1 advances the
    // cell's hue by delta, mode 2 gives it `base`. Advances `base` by 16.
    void stamp(int L, int mode, int delta);
    // Moves every mask one cell in its two directions.
    void spread();
    // The cell of a pressed LED (keyCell).
    std::optional<Cell> cell(int led) const;

  private:
    Rgb8 colour(int led) const;
};

// "往复回弹": a full column runs right, turns at the right edge, runs left
// and turns again, leaving a fading trail.
class Bounce : public AGroup {
  public:
    void step() override;
};

// "三角回弹": a V falls from the top of column 8, leaves at the bottom and
// rises back, every lit cell moving on through the wheel.
class Tri : public AGroup {
  public:
    void step() override;
};

// "常亮涟漪": always lit; every press sends a ring outwards that drops the
// keys it passes to dim and repaints them in a new colour.
class Ripple : public AGroup {
  public:
    void step() override;
    void key(int led, bool down) override;
};

// "按键烟花": a press flashes the keys around the key, the release the key
// itself; both fade.
class KeyBurst : public AGroup {
  public:
    void step() override;
    void key(int led, bool down) override;
};

// The B group: LEDs are born (restarted at life 0) alone or in groups and
// then run through a fixed fade-in, fade-out curve. Life entries 112 to 255
// take the births of table values beyond the LEDs and are never drawn.
class BGroup : public Model {
  public:
    // 0 just born, 32 brightest, 95 dark and at rest.
    std::array<int, 256> life{};
    std::array<int, 256> hue{};       // wheel hue, 0 to 223
    int idx = 0;                      // position in the mode's sequence table
    int k494 = 0;                     // call counter of Dots and Burst
    int hueG = 0;                     // running hue, 0 to 223
    bool first = true;                // until the first step
    std::array<int, kCols> P{};       // Diag: lit rows per column
    std::array<int, kCols> D{};       // Rain: drops per column
    std::array<int, kCols> colHue{};  // Rain: hue per column
    int k = 0;                        // call counter of Diag and Rain

    // Every LED dark and at rest (entries 112 to 255 untouched).
    void clearLife();
    // Draws `out` and advances every LED's life by 2, up to 95.
    void fadeRender();
    // Advances one life entry by 3, near the end by 1, up to 95.
    void life3(int i);

  protected:
    Rgb8 colour(int led) const;
    // Draws every grid cell: cells whose row bit is set in masks[col] are
    // born with hueOf(col), then each is written and aged by life3.
    template <typename HueOf>
    void gridPass(const std::array<int, kCols>& masks, HueOf hueOf);
};

// "激光雨": drops fall down the columns, each column in its own colour.
class Rain : public BGroup {
  public:
    void step() override;
};

// "光点闪烁": keys light up one after another and fade.
class Dots : public BGroup {
  public:
    void step() override;
};

// "烟花绽放": groups of keys burst open around centre keys.
class Burst : public BGroup {
  public:
    void step() override;
};

// "斜向流光": diagonal bands sweep from left to right.
class Diag : public BGroup {
  public:
    void step() override;
};

// "按键光柱": a held key grows a light column from the bottom row of its grid
// column; after the release the column sinks again.
class Beam : public Model {
  public:
    // Bit j = the j-th row from the bottom (bit 0 = row 5, bit 5 = row 0).
    std::array<int, kCols> beam{};
    std::array<int, kCols> act{};  // 255 while a key of the column is held
    int k4b0 = 0;                  // decay counter shared by all columns

    void step() override;
    void key(int led, bool down) override;
};

}  // namespace ovik::K99Core
