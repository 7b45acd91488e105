// "连击": counts a run of presses with no gap above 1.2 s and spells the
// count in 3-column digits across the keyboard rows. The longer the run, the
// warmer, brighter and shakier the number; every tenth press flashes the
// board; each press sends out a faint shock ring and whitens its key.
//
// The run lives in the rendering context of a board's player thread, so each
// keyboard counts its own typing. Anywhere else (previews, exports) the count
// is read from the presses at hand and nothing is kept.
#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <vector>

#include "effects/color_routines.h"
#include "effects/effect_memory.h"
#include "effects/press_frame.h"
#include "effects/press_order.h"

namespace ovik {

using namespace pressfx;

namespace {

// Digits as rows of 3 bits, top row first; bit 2 is the left column.
constexpr std::array<std::array<uint8_t, 5>, 10> kDigits5 = {{
    {7, 5, 5, 5, 7},
    {2, 6, 2, 2, 7},
    {7, 1, 7, 4, 7},
    {7, 1, 7, 1, 7},
    {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7},
    {7, 1, 1, 1, 1},
    {7, 5, 7, 5, 7},
    {7, 5, 7, 1, 7},
}};
// The same in four rows, for boards with fewer key rows.
constexpr std::array<std::array<uint8_t, 4>, 10> kDigits4 = {{
    {7, 5, 5, 7},
    {6, 2, 2, 7},
    {7, 3, 4, 7},
    {7, 3, 1, 7},
    {5, 5, 7, 1},
    {7, 6, 1, 6},
    {4, 7, 5, 7},
    {7, 1, 2, 2},
    {7, 7, 5, 7},
    {7, 5, 7, 1},
}};

constexpr double kRunGap = 1.2;

uint8_t glyphRow(int digit, int row, int height) {
    return height == 5 ? kDigits5[digit][row] : kDigits4[digit][row];
}

// Everything the digits need that depends only on the board's keys, worked
// out once per layout on each thread: the rows the digits are drawn on (as
// indices into the key list), the cell width, the centre line and the
// keypad's place.
struct ComboLayout {
    KeySlots keys;                          // the layout this was made for
    std::vector<std::vector<size_t>> rows;  // display rows, glyph row i on row i
    int height = 5;                         // glyph rows: 5 or 4
    double w = 30;                          // cell width
    double cx = 0;                          // centre line of the number
    bool keypad = false;                    // the third digit can go on the keypad
    double kx = 0;                          // centre x of keypad 8
};

// The key of a display row whose centre x lies nearest x (the first of
// equally near keys), or none for an empty row.
std::optional<size_t> nearestInRow(const KeySlots& keys, const std::vector<size_t>& row, double x) {
    std::optional<size_t> best;
    double bestD = 0;
    for (size_t i : row) {
        const double d = std::abs(keys[i].rect.midX() - x);
        if (!best || d < bestD) {
            best = i;
            bestD = d;
        }
    }
    return best;
}

void buildLayout(ComboLayout& L, const KeySlots& keys) {
    L = ComboLayout{};
    L.keys = keys;

    // Rows, as indices into the key list.
    std::vector<std::vector<size_t>> all;
    for (const KeySlots& row : keyRows(keys)) {
        std::vector<size_t> idx;
        for (const KeySlot& k : row) {
            const auto it = std::find(keys.begin(), keys.end(), k);
            idx.push_back(static_cast<size_t>(it - keys.begin()));
        }
        all.push_back(std::move(idx));
    }
    L.height = all.size() >= 5 ? 5 : 4;
    const size_t from =
        all.size() > static_cast<size_t>(L.height) ? all.size() - static_cast<size_t>(L.height) : 0;
    L.rows.assign(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());

    // The cell width: a typical narrow key, a little widened.
    if (!keys.empty()) {
        std::vector<double> widths;
        for (const KeySlot& k : keys) widths.push_back(k.rect.w);
        std::sort(widths.begin(), widths.end());
        L.w = widths[keys.size() / 3] * 1.05;
    }

    // The centre line: between G and H, else the mean key centre.
    auto byCode = [&](int64_t code) -> const KeySlot* {
        for (const KeySlot& k : keys) {
            if (k.code == code) return &k;
        }
        return nullptr;
    };
    const KeySlot* g = byCode(10);
    const KeySlot* h = byCode(11);
    if (g && h) {
        L.cx = (g->rect.midX() + h->rect.midX()) / 2;
    } else if (!keys.empty()) {
        double sum = 0;
        for (const KeySlot& k : keys) sum += k.rect.midX();
        L.cx = sum / static_cast<double>(keys.size());
    }

    // The keypad can take the third digit when keypad 8 and its neighbours
    // give each glyph cell a key of its own in every glyph row.
    if (const KeySlot* k8 = byCode(96)) {
        L.kx = k8->rect.midX();
        std::vector<size_t> used;
        bool ok = true;
        for (int i = 0; i < L.height && ok; ++i) {
            if (static_cast<size_t>(i) >= L.rows.size()) {
                ok = false;
                break;
            }
            for (const double x : {L.kx - L.w, L.kx, L.kx + L.w}) {
                const auto near = nearestInRow(keys, L.rows[static_cast<size_t>(i)], x);
                if (!near || !(std::abs(keys[*near].rect.midX() - x) <= 0.5 * L.w) ||
                    std::find(used.begin(), used.end(), *near) != used.end()) {
                    ok = false;
                    break;
                }
                used.push_back(*near);
            }
        }
        L.keypad = ok;
    }
}

// The layout of this thread's board, rebuilt only when the keys change.
const ComboLayout& layoutFor(const KeySlots& keys) {
    thread_local ComboLayout layout;
    thread_local bool built = false;
    if (!built || layout.keys != keys) {
        buildLayout(layout, keys);
        built = true;
    }
    return layout;
}

struct Count {
    double last = 0;
    int64_t n = 0;
};

// The run as the board's player keeps it: each press counted once, a gap
// above 1.2 s starting again at 1.
Count countKept(ComboMemory& mem, std::span<const Press> ordered) {
    for (const Press& p : ordered) {
        if (p.t <= mem.last + 0.000001) continue;  // already counted
        mem.n = p.t - mem.last <= kRunGap ? mem.n + 1 : 1;
        mem.last = p.t;
    }
    return {mem.last, mem.n};
}

// The run as it stands in the presses alone: the newest press and those
// before it with gaps below 1.2 s.
Count countSeen(std::span<const Press> ordered, double t) {
    if (ordered.empty()) return {t, 0};
    Count c{ordered.back().t, 1};
    for (size_t i = ordered.size() - 1; i > 0; --i) {
        if (!(ordered[i].t - ordered[i - 1].t < kRunGap)) break;
        ++c.n;
    }
    return c;
}

Rgb tierColour(int64_t n, double t) {
    if (n < 10) {
        const double k = std::min(static_cast<double>(n) / 10 * 0.7, 1.0);
        return {1 - k, 1, 1};
    }
    if (n < 30) return {1, 0.802, 0.1};
    if (n < 60) return {1, 0.18, 0};
    return hsv(0.94 + 0.06 * std::sin(14 * t), 1, 1);
}

// Marks the keys that spell the count.
std::bitset<kFrameSlots> litKeys(const ComboLayout& L, const KeySlots& keys, int64_t shown,
                                 double dx) {
    std::array<int, 3> digits{};
    int count = 0;
    if (shown >= 100) digits[count++] = static_cast<int>(shown / 100);
    if (shown >= 10) digits[count++] = static_cast<int>(shown / 10 % 10);
    digits[count++] = static_cast<int>(shown % 10);

    std::bitset<kFrameSlots> lit;
    auto plot = [&](int digit, double x0, int start) {
        for (int i = 0; i < L.height; ++i) {
            if (static_cast<size_t>(i) >= L.rows.size()) break;  // no row for it
            const uint8_t bits = glyphRow(digit, i, L.height);
            for (int k = 0; k < 3; ++k) {
                if (!((bits >> (2 - k)) & 1)) continue;
                const double x = (start + k + 0.5) * L.w + x0;
                const auto near = nearestInRow(keys, L.rows[static_cast<size_t>(i)], x);
                if (!near) continue;
                const KeySlot& key = keys[*near];
                const bool hit = std::abs(key.rect.midX() - x) < 0.75 * L.w ||
                                 (x >= key.rect.x && x <= key.rect.x + key.rect.w);
                if (hit && key.slot >= 0 && key.slot < static_cast<int64_t>(kFrameSlots)) {
                    lit.set(static_cast<size_t>(key.slot));
                }
            }
        }
    };

    if (count <= 2) {
        const double x0 = L.cx + dx - (5.0 * count - 2) * L.w / 2;
        for (int d = 0; d < count; ++d) plot(digits[d], x0, 5 * d);
    } else if (L.keypad) {
        const double x0 = L.cx + dx - 4 * L.w;
        for (int d = 0; d < 2; ++d) plot(digits[d], x0, 5 * d);
        plot(digits[2], L.kx - 1.5 * L.w, 0);  // on the keypad, without shake
    } else {
        const double x0 = L.cx + dx - (4.0 * count - 1) * L.w / 2;
        for (int d = 0; d < count; ++d) plot(digits[d], x0, 4 * d);
    }
    return lit;
}

Frame comboFrame(double t, const Presses& presses, const KeySlots& keys) {
    const std::span<const Press> ordered = pressesInTimeOrder(presses);
    const Count run = EffectMemory::onBoardThread() ? countKept(EffectMemory::here().combo, ordered)
                                                    : countSeen(ordered, t);
    const int64_t n = run.n;
    const double age = t - run.last;

    // Shown in full for 1.2 s after the last press, gone 0.8 s later.
    double a = age < 1.2 ? 1 : std::max(0.0, 1 - (age - 1.2) / 0.8);
    if (n < 1) a = 0;

    const Rgb c = tierColour(n, t);
    const double f = std::exp(-9 * age);
    const double shake = n <= 4 ? 1 : std::min(0.45 * static_cast<double>(n) + 2, 24.0);
    const double j = hash01(std::floor(24 * t), 1);

    const ComboLayout& L = layoutFor(keys);
    const double dx = std::clamp((2 * j - 1) * (0.4 * f + 0.6) * shake * a * L.w * 0.03125,
                                 -0.3 * L.w, 0.3 * L.w);
    const bool showing = a > 0 && n >= 1;
    const std::bitset<kFrameSlots> lit =
        showing ? litKeys(L, keys, std::min<int64_t>(n, 999), dx) : std::bitset<kFrameSlots>{};

    const double b = (0.25 * f + 0.75) * std::min(static_cast<double>(n) / 50 * 0.3 + 0.7, 1.0) * a;
    const double B = (n >= 10 && n % 10 == 0 && age < 0.3) ? 0.55 * std::exp(-8 * age) : 0.0;

    // Presses young enough to send a shock ring, prepared once.
    struct Ring {
        double x, y, radius, strength, reach;
    };
    StackList<Ring, LivePresses::kCapacity> rings;
    if (showing) {
        for (const Press& p : presses) {
            const double pa = t - p.t;
            if (pa > 0.6) continue;
            const double strength = (1 - pa / 0.6) * 0.2 * a;
            // A ring below 1/255 cannot raise a byte; it is left out.
            if (255 * strength > 1)
                rings.push({p.x, p.y, 520 * pa, strength, std::log(255 * strength)});
        }
    }

    return packWith(keys, [&](const KeySlot& key) {
        const bool on = key.slot >= 0 && key.slot < static_cast<int64_t>(kFrameSlots) &&
                        lit.test(static_cast<size_t>(key.slot));
        Rgb colour = scaled(c, showing && on ? std::max(b, B) : B);
        if (showing) {
            const double kx = key.rect.midX(), ky = key.rect.midY();
            for (const Ring& r : rings) {
                const double d = std::hypot(kx - r.x, ky - r.y);
                const double q = (d - r.radius) * (d - r.radius) / 700;
                if (q > r.reach) continue;
                foldMax(colour, scaled(c, std::exp(-q) * r.strength));
            }
        }
        // The pressed key flashes white.
        for (const Press& p : presses) {
            if (p.slot == key.slot) foldWhite(colour, std::exp(-6 * (t - p.t)));
        }
        return colour;
    });
}

}  // namespace

const ReactiveEffect& ReactiveEffect::eCombo() {
    static const ReactiveEffect e =
        keyPress("连击", [](double t, const Presses& presses, const HeldSlots&, double,
                            const KeySlots& keys) { return comboFrame(t, presses, keys); });
    return e;
}

}  // namespace ovik
