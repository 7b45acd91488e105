// The B group of the K99 firmware modes, where LEDs are born one by one or in
// groups and run through a fixed fade curve, and the key beam.
#include <iterator>

#include "effects/k99fx/k99_models.h"

namespace ovik::K99Core {

namespace {

// The fade curve of life values 0 to 95: up to full at 32, down to dark at 95.
constexpr uint8_t kFade96[] = {0,   2,   4,   6,   8,   10,  14,  18,  22,  27,  33,  39,  45,  53,
                               61,  69,  77,  85,  94,  104, 114, 124, 134, 146, 158, 170, 182, 194,
                               206, 220, 234, 248, 255, 248, 241, 234, 227, 220, 213, 206, 200, 194,
                               188, 182, 176, 170, 164, 158, 152, 146, 140, 134, 129, 124, 119, 114,
                               109, 104, 99,  94,  89,  85,  81,  77,  73,  69,  65,  61,  57,  53,
                               49,  45,  42,  39,  36,  33,  30,  27,  24,  22,  20,  18,  16,  14,
                               12,  10,  9,   8,   7,   6,   5,   4,   3,   2,   1,   0};
static_assert(std::size(kFade96) == 96);

// The LED order of the dots mode; values of 112 and above are births that
// light nothing.
constexpr uint8_t kSeq160[] = {
    58,  55,  59,  56,  27,  124, 80,  112, 39, 110, 6,  33,  117, 97,  54,  66,  75, 74,  88,  118,
    115, 105, 70,  90,  29,  10,  51,  71,  73, 65,  21, 76,  49,  92,  40,  64,  93, 104, 111, 43,
    100, 106, 84,  78,  72,  60,  11,  23,  87, 13,  3,  30,  19,  20,  114, 12,  39, 110, 6,   33,
    91,  0,   96,  122, 61,  69,  34,  16,  36, 52,  62, 85,  7,   92,  40,  64,  44, 14,  116, 2,
    83,  50,  22,  63,  8,   125, 94,  37,  98, 113, 31, 1,   19,  20,  114, 12,  32, 68,  57,  17,
    149, 99,  123, 5,   26,  48,  121, 53,  61, 69,  34, 16,  77,  47,  46,  41,  44, 14,  116, 2,
    28,  82,  45,  86,  79,  107, 120, 108, 27, 124, 80, 112, 93,  104, 111, 43,  7,  99,  123, 5,
    95,  24,  38,  9,   119, 67,  89,  4,   15, 81,  25, 109, 18,  102, 103, 101, 49, 99,  123, 5};
static_assert(std::size(kSeq160) == 160);

// The spark groups of the burst mode: an LED in the low 7 bits, bit 7 when
// the group goes on with the next entry; 255 is a pause.
constexpr uint8_t kBurst158[] = {
    50,  255, 255, 177, 185, 186, 179, 171, 42,  255, 255, 169, 168, 176, 193, 194, 187, 188,
    180, 172, 163, 34,  106, 255, 255, 226, 233, 134, 235, 46,  255, 216, 224, 167, 150, 236,
    219, 218, 97,  55,  255, 255, 182, 190, 191, 94,  255, 255, 143, 151, 198, 199, 230, 231,
    255, 84,  255, 165, 204, 203, 211, 220, 77,  255, 221, 196, 195, 202, 210, 218, 219, 85,
    36,  173, 189, 156, 155, 163, 44,  255, 12,  148, 147, 154, 162, 170, 171, 180, 21,  72,
    255, 255, 192, 209, 217, 80,  255, 216, 184, 201, 202, 210, 218, 225, 96,  50,  255, 255,
    177, 185, 186, 179, 171, 42,  255, 255, 169, 168, 176, 193, 194, 187, 188, 180, 172, 163,
    34,  47,  255, 255, 135, 158, 15,  255, 255, 232, 142, 166, 182, 23,  17,  255, 255, 137,
    138, 146, 153, 8,   255, 255, 128, 129, 130, 139, 147, 154, 161, 16};
static_assert(std::size(kBurst158) == 158);

// The column order of new rain drops, read backwards.
constexpr uint8_t kCol33[] = {2,  12, 13, 4, 7,  6, 8,  17, 5,  10, 1,  16, 9,  18, 4, 5, 3,
                              19, 15, 6,  2, 20, 8, 12, 13, 11, 21, 14, 22, 10, 3,  9, 0};
static_assert(std::size(kCol33) == 33);

// The brightness of a life value: the fade curve, then (for the rare life
// above 95) the bytes of the dots sequence, as the firmware reads them.
struct FadeExt {
    std::array<uint8_t, 256> v{};
    constexpr FadeExt() {
        for (size_t i = 0; i < 96; ++i) v[i] = kFade96[i];
        for (size_t i = 0; i < 160; ++i) v[96 + i] = kSeq160[i];
    }
};
constexpr FadeExt kFadeExt;

// Dots and Burst act on every third call.
bool thirdCall(int& counter) {
    counter = (counter + 1) % 256;
    if (counter != 3) return false;
    counter = 0;
    return true;
}

}  // namespace

Rgb8 BGroup::colour(int led) const {
    const size_t e = static_cast<size_t>(led);
    return sc(W(hue[e]), kFadeExt.v[static_cast<size_t>(life[e])]);
}

void BGroup::clearLife() {
    for (size_t e = 0; e < kLeds; ++e) life[e] = 95;
}

void BGroup::fadeRender() {
    for (int e = 0; e < kLeds; ++e) {
        put(out, e, colour(e));
        int& l = life[static_cast<size_t>(e)];
        if (l < 94) {
            l += 2;
        } else if (l == 94) {
            l = 95;
        }
    }
}

void BGroup::life3(int i) {
    int& l = life[static_cast<size_t>(i)];
    if (l < 93) {
        l += 3;
    } else if (l == 93 || l == 94) {
        l += 1;
    }
}

template <typename HueOf>
void BGroup::gridPass(const std::array<int, kCols>& masks, HueOf hueOf) {
    for (int c = 0; c < kCols; ++c) {
        for (int r = 0; r < kRows; ++r) {
            const uint8_t e = G(c, r);
            if (e == kNoLed) continue;
            if (masks[static_cast<size_t>(c)] & (1 << r)) {
                life[e] = 0;
                hue[e] = hueOf(c);
            }
            put(out, e, colour(e));
            life3(e);
        }
    }
}

void Dots::step() {
    if (first) {
        first = false;
        clearLife();
    }
    fadeRender();
    if (!thirdCall(k494)) return;
    idx = (idx + 1) % 160;
    const int e = kSeq160[idx];
    life[static_cast<size_t>(e)] = 0;
    hue[static_cast<size_t>(e)] = hueG;
    // The firmware also writes the running hue into LED 21's life here.
    if (e == 149) life[21] = hueG;
    hueG = (hueG + 16) % 224;
}

void Burst::step() {
    if (first) {
        first = false;
        clearLife();
    }
    fadeRender();
    if (!thirdCall(k494)) return;
    for (;;) {
        idx = (idx + 1) % 158;
        const int b = kBurst158[idx];
        const int led = b & 127;
        if (led >= kLeds) break;
        hue[static_cast<size_t>(led)] = hueG;
        life[static_cast<size_t>(led)] = 0;
        if (!(b & 128)) break;
    }
    hueG = (hueG + 8) % 224;
}

void Diag::step() {
    if (first) {
        first = false;
        P[0] |= 1;
        clearLife();
    } else {
        // New rows start at column 0 as row 0's light passes columns 4, 8,
        // 12, 16 and 20; a new row 0 starts when the last one reaches 22.
        if (P[22] & 1) P[0] |= 1;
        if (P[4] & 1) P[0] |= 2;
        if (P[8] & 1) P[0] |= 4;
        if (P[12] & 1) P[0] |= 8;
        if (P[16] & 1) P[0] |= 16;
        if (P[20] & 1) {
            hueG = (hueG + 32) % 224;
            P[0] |= 32;
        }
    }
    gridPass(P, [this](int c) { return (hueG + 8 * c) % 224; });
    k = (k + 1) % 256;
    if (k % 3 != 0) return;
    for (size_t i = kCols - 1; i > 0; --i) P[i] = P[i - 1];
    P[0] = 0;
}

void Rain::step() {
    if (first) {
        first = false;
        clearLife();
        k = 8;
        for (size_t i = 0; i < kCols; ++i) colHue[i] = 8 * static_cast<int>(i);
    }
    gridPass(D, [this](int c) { return colHue[static_cast<size_t>(c)]; });
    const int old = k;
    k = (k + 1) % 256;
    if (old % 3 != 0) return;
    // Every drop falls a row; below the grid it still counts for two rows.
    for (int& d : D) d = (d * 2) % 256;
    idx = static_cast<int>(pmod(idx - 1, 33));
    const size_t c = kCol33[idx];
    // A column that starts a drop while it holds none gets a new colour.
    if (D[c] == 0 || D[c] == 1) colHue[c] = (colHue[c] + 32) % 224;
    D[c] |= 1;
}

void Beam::key(int led, bool down) {
    const std::optional<Cell> c = keyCell(led);
    if (!c) return;
    const size_t ci = static_cast<size_t>(c->col);
    if (down) {
        act[ci] = 255;
        beam[ci] |= 1;
    } else {
        act[ci] = 0;
    }
}

void Beam::step() {
    for (int i = 0; i < kCols; ++i) {
        const size_t ii = static_cast<size_t>(i);
        // The neighbours' beams glow on this column two rows lower; the left
        // neighbour has already moved on this step.
        int m = beam[ii];
        if (i > 0) m |= beam[ii - 1] >> 2;
        if (i <= 20) m |= beam[ii + 1] >> 2;
        for (int j = 0; j < kRows; ++j) {
            const uint8_t e = G(i, kRows - 1 - j);
            if (e >= kLeds) continue;
            put(out, e, (m & (1 << j)) ? W(8 * i) : Rgb8{});
        }
        if (act[ii] != 0) {
            beam[ii] = (beam[ii] & 31) * 2 + 1;
        } else if (++k4b0 > 2) {
            // One shared counter: only every third unheld column sinks a row.
            k4b0 = 0;
            beam[ii] = (beam[ii] >> 1) & 63;
        }
    }
}

}  // namespace ovik::K99Core
