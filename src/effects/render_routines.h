#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "boards/key_slot.h"
#include "boards/side_bar.h"
#include "effects/rgb.h"

namespace ovik {

// Small routines that the per-key colour functions of many looks call while a
// frame renders on a board's player thread. All are pure or read only cached
// options and the thread's published board geometry (KeyFit, MusGeo, the
// option prefix); none allocates. The one with memory, ReactiveEffect::dimBase,
// lives with the effect type.
//
// Coordinates x, y in 0..1 are key-map units divided by 655 and 240.

// HID usage -> centre of that key on the built-in K99 map (the first slot
// wins when two share a usage). Built once.
const std::unordered_map<int64_t, Point>& k99Pos();

// The six colours of the neon ring, in order.
inline constexpr std::array<Rgb, 6> NEON_RING = {{
    {0x00 / 255.0, 0xD2 / 255.0, 0xFF / 255.0},
    {0xFF / 255.0, 0xC8 / 255.0, 0x78 / 255.0},
    {0xFF / 255.0, 0x14 / 255.0, 0xB4 / 255.0},
    {0x8C / 255.0, 0x3C / 255.0, 0xFF / 255.0},
    {0x28 / 255.0, 0x78 / 255.0, 0xFF / 255.0},
    {0x3C / 255.0, 0xFF / 255.0, 0xB4 / 255.0},
}};

// Rows of keys repainted one after another by a moving front with a white
// edge, one pass per time unit, the hue moving on every pass. Kinds 0..7 pick
// the timing (row by row, staggered, all at once), serpentine rows and the
// hue step per row.
Rgb rowWipe(double x, double y, double t, int64_t kind);

// The heart colour of the heartbeat-line looks: the "lights.ecg.heart" colour,
// breathing (and shifting towards "lights.ecg.heart2") when those options are
// on, brightened by the pulse when one is given.
Rgb ecgHeartAt(double t, std::optional<double> pulse);

// A cartoon face over the whole keyboard: orange-yellow with two green eyes
// and black pupils, blinking on a 6 s loop and, with `look`, glancing around.
Rgb nailong(double t, const KeySlot& key, double x, double y, bool look);

// The neon ring at a position: one colour per unit, eased into the next,
// wrapping every six.
Rgb neonRing(double s);

// Whether a music bar's peak at a lies close enough above the row of b.
bool peakNear(double a, double b);

// The centre of a centred music figure on this thread's board, in the board's
// own music geometry (0..1 of the MusGeo box). The name is the figure's
// centre name; callers keep it as a constant so that no text is built per key.
Point musCenter(const std::string& name);

// The class of a key by its HID usage: 0 letters and punctuation, 1 digit row,
// 2 Escape and F-keys, 3 others, 4 arrows, 5 navigation block, 6 keypad,
// 7 no usage or the space bar.
int64_t keyKind(const KeySlot& key);

// A two-phase easing of a by the sign of cos(2 pi b): a slow power rise, or a
// steep step around 0.5.
double sineStep(double a, double b);

// A band that flows diagonally across the keys: where it is (pos) and how
// light it is there (band, 0 in the middle of each dark stripe). The edges
// wobble when "lights.flow.mode" is 1.
struct FlowBand {
    double pos = 0;
    double band = 0;
};
FlowBand flowBand(double t, double x, double y);

// The scale at which (x, y) lies on the heart curve: below 1 inside the
// heart of unit size, 1 on its outline, growing outwards.
double heartR(double x, double y);

// The heart scale of a key on this thread's board (heart centred in the
// middle of the board); 9 for a key the board leaves out of heart figures.
double heartK(const KeySlot& key);

struct Music;

// The soft spectrum: its own swing setting here, its per-board engine (band,
// music_builder.cpp) with the music looks.
class SoftBandMeter {
  public:
    // "lights.softspec.level" as an integer 0..2 (2 when it does not read).
    static int64_t level();
    // A number as a level: truncated, limited to 0..2; 2 when not a number.
    static int64_t levelOf(double value);

    SoftBandMeter();
    ~SoftBandMeter();
    SoftBandMeter(const SoftBandMeter&) = delete;
    SoftBandMeter& operator=(const SoftBandMeter&) = delete;
    // The soft spectrum level at x (0 = lowest, 1 = highest) at render time
    // t for this thread's board; off a player thread the frame's band(x).
    double band(const Music& music, double t, double x);

  private:
    struct Boards;
    std::unique_ptr<Boards> boards_;
};

}  // namespace ovik
