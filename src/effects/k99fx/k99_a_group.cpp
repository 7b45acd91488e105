// The A group of the K99 firmware modes: wavefronts carried by four bit masks
// per grid column, and a life per LED that sets its brightness.
#include <iterator>
#include <utility>

#include "effects/k99fx/k99_models.h"

namespace ovik::K99Core {

namespace {

// Brightness of a life value 0 to 64.
constexpr uint8_t kLife65[] = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  12,  14,
                               16,  18,  20,  22,  24,  27,  30,  33,  36,  39,  42,  45,  49,
                               53,  57,  61,  65,  69,  73,  77,  81,  85,  89,  94,  99,  104,
                               109, 114, 119, 124, 129, 134, 140, 146, 152, 158, 164, 170, 176,
                               182, 188, 194, 200, 206, 213, 220, 227, 234, 241, 248, 255, 255};
static_assert(std::size(kLife65) == 65);

}  // namespace

Rgb8 AGroup::colour(int led) const {
    const int l = life[static_cast<size_t>(led)];
    if (l == 0) return {};
    return sc(W(hue[static_cast<size_t>(led)]), kLife65[l]);
}

// Shows each LED before ageing it, so a life is seen at its full value once. Life 64 is held and
// never fades; a life smaller than k drops by 1, so with k = 2 a life of 1 ends at 0, not below.
void AGroup::render(int k) {
    for (int e = 0; e < kLeds; ++e) {
        put(out, e, colour(e));
        int& l = life[static_cast<size_t>(e)];
        if (l != 0 && l != 64) l = l >= k ? l - k : l - 1;
    }
}

// Life 1 climbs 11, 21, 31, 41, 51, 61, 62, 63, 64 in nine calls; 0 and 64 stay as they are.
void AGroup::renderGrow() {
    for (int e = 0; e < kLeds; ++e) {
        put(out, e, colour(e));
        int& l = life[static_cast<size_t>(e)];
        if (l >= 1 && l <= 53) {
            l += 10;
        } else if (l >= 54 && l <= 63) {
            l += 1;
        }
    }
}

void AGroup::stamp(int L, int mode, int delta) {
    // The base moves on every call, even one that hits no LED. It runs to 240 while hues fold at
    // 224, so bases 224 and 240 give hues 0 and 16, which bases 0 and 16 then give again.
    base = (base + 16) % 256;
    bool any = false;
    int last = 0;
    for (int c = 0; c < kCols; ++c) {
        const size_t ci = static_cast<size_t>(c);
        const int m = A[ci] | B[ci] | Cp[ci] | D[ci];
        for (int r = 0; r < kRows; ++r) {
            if (!(m & (1 << r))) continue;
            const uint8_t e = G(c, r);
            if (e == kNoLed) continue;
            life[e] = L;
            int& h = hue[e];
            if (mode == 1) {
                h = (h + delta) % 256;
            } else if (mode == 2) {
                h = base;
            }
            // The wheel has 224 hues; 224 to 255 fold back to its start.
            if (h >= 224) h = (h + 32) % 256;
            any = true;
            last = h;
        }
    }
    // A stamp that hits nothing keeps the former hue, which Ripple's background goes on drifting
    // to.
    if (any) lastHue = last;
}

// Each mask grows into its own quadrant: A and B towards row 0, Cp and D towards higher rows, A
// and D to lower columns, B and Cp to higher ones. A bit set in all four becomes, after n spreads,
// a diamond of cells n steps away. Results go to the second set of arrays because each column
// needs its neighbour's old mask.
void AGroup::spread() {
    auto at = [](const std::array<int, kCols>& m, int i) {
        return i < 0 || i >= kCols ? 0 : m[static_cast<size_t>(i)];
    };
    for (int i = 0; i < kCols; ++i) {
        const size_t ii = static_cast<size_t>(i);
        sA[ii] = ((A[ii] >> 1) | at(A, i + 1)) & 255;
        sD[ii] = ((D[ii] << 1) | at(D, i + 1)) & 255;
        sB[ii] = ((B[ii] >> 1) | at(B, i - 1)) & 255;
        sC[ii] = ((Cp[ii] << 1) | at(Cp, i - 1)) & 255;
    }
    std::swap(A, sA);
    std::swap(B, sB);
    std::swap(Cp, sC);
    std::swap(D, sD);
}

std::optional<Cell> AGroup::cell(int led) const {
    return keyCell(led);
}

void Bounce::step() {
    if (first) {
        first = false;
        B[0] = 255;
    }
    render(1);
    k4c2 += 1;
    if (k4c2 < 5) return;
    k4c2 = 0;
    // Life 63 fades, where 64 would stay lit. Five renders separate two stamps, so the column
    // behind is at 58 when the next one is stamped.
    stamp(63, 2, 16);
    for (size_t i = 0; i + 1 < kCols; ++i) A[i] = A[i + 1];
    A[kCols - 1] = 0;
    for (size_t i = kCols - 1; i > 0; --i) B[i] = B[i - 1];
    B[0] = 0;
    // The column turns at either edge.
    if (A[0] == 255) B[0] = 255;
    if (B[kCols - 1] == 255) A[kCols - 1] = 255;
}

void Tri::step() {
    if (first) {
        first = false;
        hue.fill(0);
    }
    render(1);
    k494 = (k494 + 1) % 256;
    // The counter wraps at an even number, so every second call acts without a break.
    if (k494 % 2 == 1) return;
    // Column 8 is where the waves start, so its bits tell how far they have got: seven spreads
    // take bit 1 to 128.
    const int u = A[8] | B[8] | Cp[8] | D[8];
    if (u == 128) {
        // The falling V has left the bottom: two waves rise from below.
        A[8] |= 128;
        B[8] |= 128;
    } else if (u == 0) {
        Cp[8] = 1;
        D[8] = 1;
    }
    stamp(63, 1, 24);
    spread();
}

void Ripple::step() {
    if (first) {
        first = false;
        // Starting at 1 instead of 0 lets renderGrow bring the whole board up to full.
        life.fill(1);
    }
    renderGrow();
    // Rings are dark: a hit LED falls back to life 1 and grows again.
    stamp(1, 2, 16);
    spread();
    // The fully lit background drifts towards the colour of the latest ring.
    for (size_t e = 0; e < kLeds; ++e) {
        if (life[e] != 64) continue;
        // The drift follows the numbers, not the wheel: from 216 to 8 it takes 208 calls
        // downwards.
        if (hue[e] < lastHue) {
            hue[e] += 1;
        } else if (hue[e] > lastHue) {
            hue[e] -= 1;
        }
    }
}

void Ripple::key(int led, bool down) {
    if (!down) return;
    const std::optional<Cell> c = cell(led);
    if (!c) return;
    const size_t ci = static_cast<size_t>(c->col);
    const int bit = 1 << c->row;
    A[ci] |= bit;
    B[ci] |= bit;
    Cp[ci] |= bit;
    D[ci] |= bit;
}

void KeyBurst::step() {
    // Stamping before rendering shows a key event in the same step. The masks are then cleared, so
    // each event is stamped once; life 63 fades out in 32 renders.
    stamp(63, 1, 16);
    render(2);
    A.fill(0);
    B.fill(0);
    Cp.fill(0);
    D.fill(0);
}

void KeyBurst::key(int led, bool down) {
    const std::optional<Cell> c = cell(led);
    if (!c) return;
    const size_t ci = static_cast<size_t>(c->col);
    // For a key in row 3, d is 8: the left column gets rows 3 and 4, the right one rows 2 and 3,
    // its own column rows 2 and 4. Bits shifted past the last row are ignored by stamp.
    const int d = 1 << c->row;
    if (down) {
        // The ring around the key; the key itself waits for its release.
        if (ci > 0) A[ci - 1] |= d | (d << 1);
        if (ci <= 21) A[ci + 1] |= d | (d >> 1);
        A[ci] |= (d >> 1) | (d << 1);
    } else {
        A[ci] |= d;
    }
}

}  // namespace ovik::K99Core
