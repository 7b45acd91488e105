/*
 * Holds the tables and helpers behind the firmware modes, and draws the direct ones. A mode's row
 * in kInfo gives its name, its kind and its step periods, and every query about a mode reads that
 * row. A direct mode's frame is computed by directFrame from the step number alone, while make
 * builds a stateful Model for the others, which has to be stepped in order. Colours start as a hue
 * looked up with W, may be dimmed by sc, and are written by put. G and pos translate between grid
 * cells and LED numbers in opposite directions, both from kGrid.
 */
#include "effects/k99fx/k99_engine.h"

#include <iterator>

#include "effects/k99fx/k99_models.h"

namespace ovik::K99Core {

namespace {

// The LED grid, column after column: the cell of column c, row r is entry
// 6c + r. Columns 21 and 22 hold no LED but take part in every column loop.
constexpr uint8_t N = kNoLed;
// An LED number missing from this table has no position: pos returns nothing for it, and bottom
// and star, which walk the grid, leave it black.
constexpr uint8_t kGrid[] = {
    0,  1,   2,   3,   4,   5,    // column 0
    N,  N,   N,   N,   12,  13,   // 1
    N,  9,   10,  11,  20,  21,   // 2
    8,  17,  18,  19,  28,  N,    // 3
    16, 25,  26,  27,  36,  45,   // 4
    24, 33,  34,  35,  44,  61,   // 5
    32, 41,  42,  43,  52,  53,   // 6
    N,  49,  50,  51,  60,  69,   // 7
    40, 57,  58,  59,  68,  37,   // 8
    48, 65,  66,  67,  76,  N,    // 9
    56, 73,  74,  75,  84,  77,   // 10
    64, 81,  82,  83,  92,  85,   // 11
    72, 89,  90,  91,  N,   93,   // 12
    80, 97,  98,  N,   N,   101,  // 13
    88, N,   N,   N,   108, 109,  // 14
    96, N,   106, 107, 86,  87,   // 15
    6,  105, N,   N,   N,   95,   // 16
    14, 15,  54,  55,  94,  103,  // 17
    22, 23,  62,  63,  102, N,    // 18
    30, 31,  70,  71,  110, 111,  // 19
    38, 78,  N,   79,  N,   29,   // 20
    N,  N,   N,   N,   N,   N,    // 21
    N,  N,   N,   N,   N,   N,    // 22
};
static_assert(std::size(kGrid) == kCols * kRows);

// The wheel's rising and falling curves, 32 values each.
constexpr uint8_t kRise[] = {1,   3,   5,   7,   10,  14,  18,  22,  26,  32,  38,
                             44,  50,  57,  65,  73,  81,  89,  99,  109, 119, 129,
                             140, 152, 164, 176, 188, 200, 213, 227, 241, 255};
// The curves are offset so that neighbouring wheel segments don't repeat a colour at the join:
// kRise ends on 255 and kFall then starts at 248, kFall ends on 0 and kRise then starts at 1.
constexpr uint8_t kFall[] = {248, 234, 220, 206, 194, 182, 170, 158, 146, 134, 124,
                             114, 104, 94,  85,  77,  69,  61,  53,  47,  41,  35,
                             29,  24,  20,  16,  12,  8,   6,   4,   2,   0};
static_assert(std::size(kRise) == 32 && std::size(kFall) == 32);

// Start hue per LED of the disco mode.
constexpr uint8_t kDisco0[] = {
    58,  113, 172, 4,   12,  137, 7,   44,  71,  195, 19,  131, 5,   118, 149, 150, 11,  108, 162,
    4,   23,  43,  157, 169, 20,  94,  182, 44,  76,  144, 201, 218, 77,  182, 28,  118, 144, 192,
    57,  110, 139, 149, 200, 15,  76,  145, 179, 195, 12,  77,  98,  174, 27,  74,  120, 161, 30,
    134, 21,  64,  108, 122, 14,  16,  116, 222, 50,  128, 156, 14,  59,  145, 217, 21,  32,  55,
    134, 17,  137, 21,  108, 121, 124, 154, 203, 46,  169, 174, 213, 67,  73,  106, 201, 1,   39,
    48,  139, 139, 11,  133, 28,  95,  184, 188, 0,   52,  114, 199, 214, 39,  64,  173};
static_assert(std::size(kDisco0) == 112);

// Phase per LED of the star mode.
constexpr uint8_t kStar0[] = {
    86, 12, 40,  31,  68, 16, 71,  13, 89,  48,  18,  11, 32,  26, 30, 73,  0,  52,  93,
    17, 22, 43,  79,  16, 38, 83,  77, 85,  45,  13,  36, 7,   37, 76, 107, 0,  9,   104,
    43, 61, 39,  20,  0,  8,  25,  55, 15,  10,  82,  1,  74,  23, 14, 92,  75, 10,  20,
    47, 5,  15,  6,   97, 19, 84,  44, 38,  80,  58,  42, 102, 3,  28, 1,   33, 90,  85,
    48, 5,  108, 65,  95, 78, 50,  69, 103, 24,  60,  21, 95,  63, 8,  81,  34, 105, 99,
    33, 91, 70,  109, 6,  93, 108, 98, 103, 110, 110, 98, 70,  80, 88, 66,  3};
static_assert(std::size(kStar0) == 112);

// A rise-and-fall brightness curve (entry 27 stands out of line; that is how
// the firmware has it).
constexpr uint8_t kTri112[] = {
    22,  23,  24,  25,  27,  28,  30,  31,  33,  34,  36,  37,  39,  40,  42,  43,  45,  47,  49,
    51,  53,  55,  57,  59,  61,  63,  65,  76,  69,  71,  73,  75,  77,  81,  85,  89,  94,  99,
    104, 109, 114, 119, 124, 129, 134, 140, 146, 152, 158, 164, 170, 176, 182, 188, 194, 200, 206,
    213, 220, 227, 234, 241, 248, 255, 255, 248, 241, 234, 227, 220, 213, 206, 200, 194, 188, 182,
    176, 170, 164, 158, 152, 146, 140, 134, 129, 124, 119, 114, 109, 104, 99,  94,  89,  85,  81,
    77,  73,  69,  65,  61,  57,  53,  49,  45,  42,  39,  36,  33,  30,  27,  24,  22};
static_assert(std::size(kTri112) == 112);

// The brightness cycle of the bottom mode.
constexpr uint8_t kBot120[] = {
    22,  24,  27,  30,  33,  36,  39,  42,  45,  49,  53,  57,  61,  65,  69,  73,  77,  81,
    85,  89,  94,  99,  104, 109, 114, 119, 124, 129, 134, 140, 146, 152, 158, 164, 170, 176,
    182, 188, 194, 200, 206, 213, 220, 227, 234, 241, 248, 255, 255, 255, 255, 255, 255, 255,
    255, 255, 255, 253, 251, 249, 247, 245, 243, 241, 239, 237, 235, 233, 231, 229, 227, 225,
    223, 221, 219, 216, 213, 210, 208, 206, 200, 194, 188, 182, 176, 170, 164, 158, 152, 146,
    140, 134, 129, 124, 119, 114, 109, 104, 99,  94,  89,  85,  81,  77,  73,  69,  65,  61,
    57,  53,  49,  45,  42,  39,  36,  33,  30,  27,  24,  22};
static_assert(std::size(kBot120) == 120);

// The spiral's rings from the middle outwards: an LED in the low 7 bits,
// bit 7 (E) on the last LED of each ring.
constexpr uint8_t E = 0x80;
// For example, 74 | E is stored as 202: the low 7 bits give LED 74, and bit 7 closes the ring
// after it.
constexpr uint8_t kSpiral[] = {
    40,     48,  56,  64, 65,     73,  74 | E, 8,  16,     24,    32,     41,     49,     57,
    66 | E, 0,   1,   9,  17,     25,  33,     2,  10,     18,    26,     34,     42,     50,
    58 | E, 5,   4,   12, 20,     28,  11,     19, 27,     3,     35,     43,     51,     59 | E,
    13,     21,  36,  44, 52,     60,  67 | E, 53, 68,     61,    37,     76 | E, 77,     85,
    93,     101, 84,  92, 75 | E, 109, 87,     95, 103,    111,   100,    108,    83 | E, 86,
    94,     102, 110, 55, 63,     71,  107,    29, 91 | E, 14,    30,     15,     23,     31,
    78,     54,  62,  70, 79,     6,   22,     38, 106,    98,    90 | E, 96,     104,    7,
    47,     97,  105, 39, 82 | E, 72,  80,     88, 89,     81 | E

};
static_assert(std::size(kSpiral) == 108);

// The 224 hues run red, yellow, green, cyan, blue, magenta and back to red. From hue 64 on, each
// segment is 32 hues long and starts on a multiple of 32, so k indexes the curves directly. Hue
// 223 is {255, 0, 0} and hue 0 is {255, 1, 0}, so wrapping around shows no jump.
struct Wheel {
    std::array<Rgb8, 224> c{};
    constexpr Wheel() {
        for (int h = 0; h < 224; ++h) {
            const int k = h % 32;
            Rgb8& w = c[static_cast<size_t>(h)];
            if (h < 63) {
                w = {255, static_cast<uint8_t>(1 + 4 * h), 0};
            } else if (h == 63) {
                // The linear ramp gives 249 at hue 62 and would give 253 here; the table has 254
                // instead.
                w = {255, 254, 0};
            } else if (h < 96) {
                w = {kFall[k], 255, 0};
            } else if (h < 128) {
                w = {0, 255, kRise[k]};
            } else if (h < 160) {
                w = {0, kFall[k], 255};
            } else if (h < 192) {
                w = {kRise[k], 0, 255};
            } else {
                w = {255, 0, kFall[k]};
            }
        }
    }
};
constexpr Wheel kWheel;

// The inverse of kGrid, found by visiting every cell once. The test against kLeds keeps the array
// index in range, and an LED that no cell names stays empty.
struct PosTable {
    std::array<std::optional<Cell>, kLeds> at{};
    PosTable() {
        for (int c = 0; c < kCols; ++c) {
            for (int r = 0; r < kRows; ++r) {
                const uint8_t led = G(c, r);
                if (led < kLeds) at[led] = Cell{c, r};
            }
        }
    }
};

// Built on the first call; C++ makes the initialisation of a local static thread-safe, so render
// threads may share the table without a lock.
const PosTable& posTable() {
    static const PosTable table;
    return table;
}

struct FxInfo {
    Fx fx;
    std::string_view raw;
    bool reactive;
    bool direct;
    std::array<int, 5> periods;  // firmware ticks per step at levels 0 to 4
};

// clang-format off
constexpr FxInfo kInfo[] = {
    {Fx::disco,    "迪斯科",   false, true,  {5, 7, 9, 11, 13}},
    {Fx::bottom,   "底部升降", false, true,  {9, 14, 19, 24, 29}},
    {Fx::bounce,   "往复回弹", false, false, {2, 3, 4, 6, 8}},
    {Fx::tri,      "三角回弹", false, false, {5, 6, 7, 9, 11}},
    {Fx::spiral,   "中心回旋", false, true,  {4, 6, 8, 10, 12}},
    {Fx::rain,     "激光雨",   false, false, {9, 11, 13, 15, 17}},
    {Fx::dots,     "光点闪烁", false, false, {6, 8, 10, 12, 14}},
    {Fx::star,     "星光闪烁", false, true,  {13, 18, 23, 28, 33}},
    {Fx::burst,    "烟花绽放", false, false, {11, 13, 15, 17, 19}},
    {Fx::diag,     "斜向流光", false, false, {9, 11, 13, 15, 17}},
    {Fx::ripple,   "常亮涟漪", true,  false, {2, 4, 5, 7, 9}},
    {Fx::keyBurst, "按键烟花", true,  false, {8, 12, 16, 20, 24}},
    {Fx::beam,     "按键光柱", true,  false, {8, 11, 14, 17, 20}},
};
// clang-format on
static_assert(std::size(kInfo) == 13);

// Indexes by the enumerator's value, so the rows of kInfo must stand in the same order as the
// enumerators of Fx. A row out of place would give a mode another mode's name, kind and periods.
const FxInfo& info(Fx fx) {
    return kInfo[static_cast<size_t>(fx)];
}

}  // namespace

FwFrame blank() {
    return FwFrame{};
}

// The order is that of kInfo, and the effect lists built from it follow the same order.
const std::array<Fx, 13>& allCases() {
    static const std::array<Fx, 13> cases = [] {
        std::array<Fx, 13> out{};
        for (size_t i = 0; i < out.size(); ++i) out[i] = kInfo[i].fx;
        return out;
    }();
    return cases;
}

std::string_view rawValue(Fx fx) {
    return info(fx).raw;
}

// The name must match exactly; an unknown or empty one gives nullopt.
std::optional<Fx> fxNamed(std::string_view raw) {
    for (const FxInfo& i : kInfo) {
        if (i.raw == raw) return i.fx;
    }
    return std::nullopt;
}

bool reactive(Fx fx) {
    return info(fx).reactive;
}

bool direct(Fx fx) {
    return info(fx).direct;
}

// A level outside 0 to 4 throws std::out_of_range, and so does a negative one, since the cast
// makes it huge. For disco, level 2 gives 9 ticks.
int period(Fx fx, int level) {
    return info(fx).periods.at(static_cast<size_t>(level));
}

// The renderers multiply this by tick to get the length of one step at speed 1.
int period(Fx fx) {
    return period(fx, s);
}

// Any column or row outside the grid reads as a cell without an LED, so callers need no bounds
// checks of their own. G(4, 5) reads entry 29, which is LED 45.
uint8_t G(int col, int row) {
    if (col < 0 || col >= kCols || row < 0 || row >= kRows) return kNoLed;
    return kGrid[6 * col + row];
}

std::optional<Cell> pos(int led) {
    if (led < 0 || led >= kLeds) return std::nullopt;
    return posTable().at[static_cast<size_t>(led)];
}

// LED 45 is treated as if it sat in the cell of LED 38, column 20, row 0, although pos(45) is
// column 4, row 5. Every other LED keeps its own cell.
std::optional<Cell> keyCell(int led) {
    return pos(led == 45 ? 38 : led);
}

// There is no range check: hue must be 0 to 223. Callers here reduce it with pmod or pass 7 times
// a column, at most 154.
Rgb8 W(int hue) {
    return kWheel.c[static_cast<size_t>(hue)];
}

// Level 255 leaves a colour unchanged and level 0 turns it black, thanks to the + 1. At level 22,
// 255 becomes 255 * 23 >> 8 = 22. Levels must stay within 0 to 255 for the result to fit a byte.
Rgb8 sc(Rgb8 c, int level) {
    auto one = [level](uint8_t v) { return static_cast<uint8_t>((v * (level + 1)) >> 8); };
    return {one(c.r), one(c.g), one(c.b)};
}

void put(FwFrame& frame, int led, Rgb8 c) {
    if (led < 0 || led >= kLeds) return;
    const size_t at = 3 * static_cast<size_t>(led);
    frame[at] = c.r;
    frame[at + 1] = c.g;
    frame[at + 2] = c.b;
}

// The % operator keeps the sign of a, which would make a negative table index for steps run in
// reverse. With b positive the result is 0 to b - 1: pmod(-3, 224) is 221.
int64_t pmod(int64_t a, int64_t b) {
    const int64_t r = a % b;
    return r < 0 ? r + b : r;
}

// The count is raised before drawing, so out matches the step just reached.
void Direct::step() {
    n += 1;
    out = directFrame(fx, n);
}

// The caller owns the fresh model. The direct modes are listed rather than caught by a default, so
// a compiler can warn when a new mode is left out here.
std::unique_ptr<Model> make(Fx fx) {
    switch (fx) {
        case Fx::bounce:
            return std::make_unique<Bounce>();
        case Fx::tri:
            return std::make_unique<Tri>();
        case Fx::ripple:
            return std::make_unique<Ripple>();
        case Fx::keyBurst:
            return std::make_unique<KeyBurst>();
        case Fx::rain:
            return std::make_unique<Rain>();
        case Fx::dots:
            return std::make_unique<Dots>();
        case Fx::burst:
            return std::make_unique<Burst>();
        case Fx::diag:
            return std::make_unique<Diag>();
        case Fx::beam:
            return std::make_unique<Beam>();
        case Fx::disco:
        case Fx::bottom:
        case Fx::spiral:
        case Fx::star:
            break;
    }
    return std::make_unique<Direct>(fx);
}

// Keeps no state between calls, so steps may be asked for in any order, negative ones included. A
// mode that needs a model gets a black frame.
FwFrame directFrame(Fx fx, int64_t n) {
    FwFrame f{};
    switch (fx) {
        case Fx::disco:
            // LEDs without a grid cell are lit too.
            for (int i = 0; i < kLeds; ++i) {
                // Each step moves the hue by 3, and since 3 and 224 share no factor the pattern
                // repeats after 224 steps. LED 0 starts at 58: at n = 60 it shows 238 - 224 = 14.
                put(f, i, W(static_cast<int>(pmod(kDisco0[i] + 3 * n, 224))));
            }
            break;
        case Fx::bottom: {
            // The negated step reads the table from its end: n = 1 takes entry 119 (22), n = 2
            // entry 118 (24).
            const int b = kBot120[pmod(-n, 120)];
            for (int c = 0; c < kCols; ++c) {
                // The scaling compounds upwards, so the light fades towards
                // the top row.
                Rgb8 colour = W(7 * c);
                for (int r = kRows - 1; r >= 0; --r) {
                    // Scaled before the LED test, so a gap in the column still counts as one stage
                    // of the fade. At b = 129 a 255 component becomes 129 in the bottom row, then
                    // 65, then 33.
                    colour = sc(colour, b);
                    const uint8_t led = G(c, r);
                    if (led != kNoLed) put(f, led, colour);
                }
            }
            break;
        }
        case Fx::spiral: {
            // The start hue falls by 3 per step and rises by 18 per ring, so after 6 steps each
            // ring shows the hue of the ring inside it: the colours travel outwards.
            int64_t h = pmod(-3 * n, 224);
            for (const uint8_t entry : kSpiral) {
                const int led = entry & 127;
                if (led == 127) continue;
                if (led < kLeds) put(f, led, W(static_cast<int>(h)));
                // Advanced only after the LED is written, so the last LED of a ring still has its
                // own ring's hue.
                if (entry & E) h = (h + 18) % 224;
            }
            break;
        }
        case Fx::star:
            for (int c = 0; c < kCols; ++c) {
                for (int r = 0; r < kRows; ++r) {
                    const uint8_t e = G(c, r);
                    if (e == kNoLed) continue;
                    // The column fixes the hue and only the brightness moves, 3 entries per step.
                    // At n = 1 each LED shows its own start entry. LED 0 starts at 86, so at n =
                    // 10 it reaches 86 + 27 = 113, wraps to entry 1 and is scaled by 23.
                    put(f, e, sc(W(7 * c), kTri112[pmod(kStar0[e] + 3 * (n - 1), 112)]));
                }
            }
            break;
        default:
            break;
    }
    return f;
}

}  // namespace ovik::K99Core
