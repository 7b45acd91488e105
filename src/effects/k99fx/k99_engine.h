#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace ovik {

// The lighting engine of the K99 V3 keyboard's firmware, redone in software:
// its 13 built-in modes, computed the way the firmware computes them, on the
// firmware's own LED numbering and time base. Every mode draws a firmware
// frame of 112 LEDs laid on a grid of 23 columns by 6 rows, moves in whole
// firmware steps and takes its colours from a fixed 224-step colour wheel
// and fixed brightness tables, so the modes do not depend on the keyboard
// that finally shows them (k99_effects.h maps a firmware frame onto any
// board). All tables are constants; only models carry state.
namespace K99Core {

// One firmware tick, in seconds.
inline constexpr double tick = 0.00375;
// The firmware speed level (0 to 4) every mode runs at here.
inline constexpr int s = 2;

inline constexpr int kLeds = 112;
inline constexpr int kCols = 23;
inline constexpr int kRows = 6;
// A grid cell without an LED.
inline constexpr uint8_t kNoLed = 255;

// LED n at bytes 3n (red), 3n + 1 (green), 3n + 2 (blue).
using FwFrame = std::array<uint8_t, 3 * kLeds>;
// A firmware frame with every byte 0.
FwFrame blank();

// The modes, in the firmware's order.
enum class Fx {
    disco,     // "迪斯科"
    bottom,    // "底部升降"
    bounce,    // "往复回弹"
    tri,       // "三角回弹"
    spiral,    // "中心回旋"
    rain,      // "激光雨"
    dots,      // "光点闪烁"
    star,      // "星光闪烁"
    burst,     // "烟花绽放"
    diag,      // "斜向流光"
    ripple,    // "常亮涟漪"
    keyBurst,  // "按键烟花"
    beam,      // "按键光柱"
};

// Every mode in declaration order.
const std::array<Fx, 13>& allCases();
// The mode's Chinese name, which is also its effect name.
std::string_view rawValue(Fx fx);
// The mode of that exact name; absent for any other text.
std::optional<Fx> fxNamed(std::string_view raw);
// Driven by key presses: ripple, keyBurst and beam.
bool reactive(Fx fx);
// Frame is a pure function of the step number: disco, bottom, spiral, star.
bool direct(Fx fx);
// Firmware ticks between two model steps at a speed level 0 to 4.
int period(Fx fx, int level);
// period(fx, s).
int period(Fx fx);

// A grid position: column 0 at the left, row 0 at the top.
struct Cell {
    int col = 0;
    int row = 0;
    bool operator==(const Cell&) const = default;
};

// The LED of a grid cell (column 0 to 22, row 0 to 5), kNoLed for none.
uint8_t G(int col, int row);
// The cell of an LED; absent for an LED without one (or outside 0 to 111).
std::optional<Cell> pos(int led);
// The cell a key handler uses for a pressed LED: as pos, except that LED 45
// counts as LED 38 (column 20, row 0).
std::optional<Cell> keyCell(int led);

struct Rgb8 {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb8&) const = default;
};

// The colour wheel entry of a hue 0 to 223.
Rgb8 W(int hue);
// A colour scaled by a brightness byte: (channel * (level + 1)) >> 8.
Rgb8 sc(Rgb8 c, int level);
// Writes an LED's colour; an LED outside 0 to 111 is ignored.
void put(FwFrame& frame, int led, Rgb8 c);
// a modulo b in 0 to b - 1, also for a negative a.
int64_t pmod(int64_t a, int64_t b);

// The running state of one mode. The owner makes it with make(), calls key()
// for every key event when it falls due, step() once per elapsed model step,
// and shows `out`. Models never look at the clock.
class Model {
  public:
    Model() = default;
    virtual ~Model() = default;
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    FwFrame out{};

    // Advances one firmware step.
    virtual void step() {}
    // A press (down) or release of the key on a firmware LED.
    virtual void key(int led, bool down) {
        (void)led;
        (void)down;
    }
};

// The model of a direct mode: it only counts steps.
class Direct : public Model {
  public:
    explicit Direct(Fx fx) : fx(fx) {}
    const Fx fx;
    int64_t n = 0;  // steps taken

    void step() override;
};

// A new model of the mode in its start state.
std::unique_ptr<Model> make(Fx fx);

// The frame of a direct mode after n steps (n may be 0 or negative); black
// for every other mode.
FwFrame directFrame(Fx fx, int64_t n);

}  // namespace K99Core

}  // namespace ovik
